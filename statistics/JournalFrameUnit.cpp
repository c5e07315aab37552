/*
 * Reads one period of the event journal from the database, keeps the events in memory and turns
 * them into filtered rows for display and export. UpdateTable fills FEvents oldest first, then
 * calls ShowTable, which stores in FRowPositions the indexes of the events that pass the current
 * settings. A change of filter or order therefore needs ShowTable alone, while a change of period
 * needs UpdateTable. CellText reads through those indexes, and Snapshot gathers captions, cells
 * and header into the table that the file and web exports share. The functions at the end pass the
 * application's journal windows through one registry.
 */
#include "statistics/JournalFrameUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/DocumentListUnit.h"
#include "model/JournalUnit.h"
#include "model/ParameterUnit.h"
#include "model/WindowFilesUnit.h"
#include "platform/ConfigurationFolder.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <ostream>

namespace km {

KM_RESOURCESTRING(SJournalFrameCaption, "Журнал событий");
// Stands in for a name that can no longer be looked up. The filters match against this text too,
// so typing part of it finds events whose source is gone.
KM_RESOURCESTRING(SDeletedSource, "<объект удалён>");
KM_RESOURCESTRING(SDeletedUser, "<пользователь удалён>");
KM_RESOURCESTRING(SJournalExcludedEvents, "Исключённые события: %s");
KM_RESOURCESTRING(SJournalInfoEvents, "информационные");
KM_RESOURCESTRING(SJournalWarningEvents, "предупреждения");
KM_RESOURCESTRING(SJournalErrorEvents, "ошибки");
KM_RESOURCESTRING(SJournalFilters, "Фильтры: %s");
KM_RESOURCESTRING(SJournalSourceFilter, "объект (%s)");
KM_RESOURCESTRING(SJournalUserFilter, "пользователь (%s)");
KM_RESOURCESTRING(SJournalTextFilter, "сообщение (%s)");
KM_RESOURCESTRING(SJournalDateTimeColumn, "Дата/время");
KM_RESOURCESTRING(SJournalSourceColumn, "Объект");
KM_RESOURCESTRING(SJournalUserColumn, "Пользователь");
KM_RESOURCESTRING(SJournalTextColumn, "Сообщение");

namespace {

constexpr const char* kJournalSection = "JournalFrame";
constexpr const char* kWidthsSection = "ColumnsWidth";
// Parallel to TJournalFrame::ColumnsWidth: saving and loading use one index for both, so the two
// must keep the same length and order.
constexpr const char* kWidthKeys[4] = {"DateTime", "Source", "User", "Text"};

// The event types' check items, in the file's order.
const TBoolKey<TJournalFrame> kSeverityKeys[] = {{"InfoSeverity", &TJournalFrame::InfoSeverity},
                                                 {"WarningSeverity", &TJournalFrame::WarningSeverity},
                                                 {"ErrorSeverity", &TJournalFrame::ErrorSeverity}};

// The function-local static is built on first call, so callers do not depend on the order in which
// global objects are initialised.
TStatisticFrames<TJournalFrame>& JournalFrameRegistry() {
  static TStatisticFrames<TJournalFrame> frames("TJournalFrame");
  return frames;
}

// Lowers the text but not the filter: the caller must pass the filter already in lower case, or a
// capital in it would never match.
bool Contains(const std::string& aText, const std::string& aLowerFilter) {
  return LowerCaseText(aText).find(aLowerFilter) != std::string::npos;
}

// Looked up anew on each call, unlike source names, which EventSourceName caches.
std::string UserName(const TGUID& aUser) {
  if (TUserPtr user = FindUserByGUID(aUser)) return user->Name();
  return LoadResString(SDeletedUser);
}

}  // namespace

// The widths shared here are provisional: FColumnsWidthSettled stays false, so
// ShareColumnsWidthOnce or a loaded file can still replace them.
TJournalFrame::TJournalFrame(bool aPersistent)
    : TStatisticFrame(aPersistent, nullptr, SJournalFrameCaption, "journals", 760, 420) {
  SetAutoreport(std::make_unique<TAutoreportJournal>(this));
  ShareColumnsWidth(Width());
}

TJournalFrame::~TJournalFrame() = default;

void TJournalFrame::UpdateTable() {
  const int64_t start = PeriodBoundMs(StartDateTime());
  const int64_t end = PeriodBoundMs(EndDateTime());
  if (!Journal) throw std::runtime_error("The journal is not open");
  // The reading loop below addresses columns by position, 0 to 4 in this order, so the two must
  // change together. The rowid is there for the ordering: it settles the order of events with
  // equal times.
  const std::string sql = JoinStrings(
      {"SELECT", "[DateTime],", "[Severity],", "[Source],", "[User],", "[Text],", "[rowid]", "FROM", "[Events]",
       "WHERE", "([DateTime]>=?)", "AND", "([DateTime]<=?)", "ORDER BY", "[DateTime],", "[rowid]"},
      "\n");
  const TSQLiteTable table = Journal->FDConnection().Query(sql, {start, end});
  std::vector<TEvent> events;
  events.reserve(table.RowCount());
  for (const TSQLiteValues& row : table.Rows) {
    TEvent event;
    event.DateTime = row[0].IsNull() ? 0 : row[0].AsInt64();
    // A missing severity becomes -1, which none of the three event type switches matches, so such
    // an event stays visible whatever they are set to and carries no glyph.
    event.Severity = row[1].IsNull() ? -1 : static_cast<int>(row[1].AsInt64());
    // A value that is not text or does not parse as a GUID leaves the GUID empty. The cell is then
    // blank, and the event fails any filter on that column.
    if (row[2].Kind() == TSQLiteValue::TKind::Text) event.Source = TryStringToGUID(row[2].AsString()).value_or(TGUID{});
    if (row[3].Kind() == TSQLiteValue::TKind::Text) event.User = TryStringToGUID(row[3].AsString()).value_or(TGUID{});
    if (!row[4].IsNull()) event.Text = row[4].AsString();
    events.push_back(std::move(event));
  }
  // The old events are replaced after the whole result has been converted, so an exception earlier
  // in the method leaves the previous rows intact. FOpen must be set before ShowTable, which
  // otherwise returns at once.
  FEvents = std::move(events);
  FOpen = true;
  ShowTable();
}

void TJournalFrame::ShowTable() {
  if (!FOpen) return;
  // Dropping the cached names makes each pass look them up again, so an object renamed since the
  // last pass appears under its new name.
  FSources.clear();
  FRowPositions.clear();
  FRowPositions.reserve(FEvents.size());
  const std::string source = LowerCaseText(SourceFilter);
  const std::string user = LowerCaseText(UserFilter);
  const std::string text = LowerCaseText(TextFilter);
  // Tests run from the cheap severity comparison to the name lookups, and a name is looked up only
  // when its filter is set. Severities outside 0 to 2 pass the first test.
  const auto passes = [&](const TEvent& aEvent) {
    if ((aEvent.Severity == 0 && !InfoSeverity) || (aEvent.Severity == 1 && !WarningSeverity) ||
        (aEvent.Severity == 2 && !ErrorSeverity))
      return false;
    // An empty GUID cannot match: the event has no source at all, which differs from a source that
    // was deleted and matches by its placeholder text.
    if (!source.empty() && (aEvent.Source.IsEmpty() || !Contains(EventSourceName(aEvent.Source), source))) return false;
    if (!user.empty() && (aEvent.User.IsEmpty() || !Contains(UserName(aEvent.User), user))) return false;
    return text.empty() || Contains(aEvent.Text, text);
  };
  const size_t count = FEvents.size();
  for (size_t i = 0; i < count; ++i) {
    // FEvents stays oldest first, and descending order is made by walking it backwards: with 5
    // events, i = 0 gives position 4 and i = 4 gives position 0.
    const size_t position = Ascending() ? i : count - 1 - i;
    if (passes(FEvents[position])) FRowPositions.push_back(static_cast<uint32_t>(position));
  }
  // Room was reserved for all events, but a narrow filter may keep just a few; this asks for the
  // surplus back.
  FRowPositions.shrink_to_fit();
}

void TJournalFrame::ReleaseExportedData() {
  // With FOpen false, ShowTable does nothing until UpdateTable has read the events again, so a
  // filter change in between cannot rebuild rows from released data.
  FOpen = false;
  FEvents = {};
  FRowPositions = {};
  FSources.clear();
}

// Informational and unknown severities have no glyph. The values 10 and 11 are also the keys of
// the marks in Snapshot and must match them.
int TJournalFrame::SeverityGlyph(int aSeverity) {
  switch (aSeverity) {
    case 1: return 10;
    case 2: return 11;
    default: return -1;
  }
}

std::string TJournalFrame::ColumnHeader(TJournalColumn aColumn) {
  switch (aColumn) {
    case TJournalColumn::DateTime: return LoadResString(SJournalDateTimeColumn);
    case TJournalColumn::Source: return LoadResString(SJournalSourceColumn);
    case TJournalColumn::User: return LoadResString(SJournalUserColumn);
    case TJournalColumn::Text: return LoadResString(SJournalTextColumn);
    // The severity column has no caption; it leaves the switch for the empty string below.
    case TJournalColumn::Severity: break;
  }
  return {};
}

bool TJournalFrame::UserColumnVisible() { return Users && !Users->Empty(); }

// Searches persistent windows first, then devices, channels and parameters, and falls back to the
// deleted text. Devices read as "name {number}", while channels and parameters have their path in
// front.
std::string TJournalFrame::EventSourceName(const TGUID& aSource) {
  if (auto found = FSources.find(aSource); found != FSources.end()) return found->second;
  std::string name;
  // A separate flag is needed because a window that was found may have an empty caption, which
  // must not be taken for a failed search.
  bool named = false;
  for (const TPersistentWindow& window : PersistentWindows())
    if (window.GUID == aSource) {
      name = window.Caption;
      named = true;
      break;
    }
  if (!named) {
    if (TDeviceRef device = FindDevice(aSource))
      name = Format("%s {%s}", device->Name().c_str(), device->TechNumber().c_str());
    else if (auto channel = FindChannel(aSource))
      name = channel->FullPath() + channel->Name();
    else if (auto parameter = FindParameter(aSource))
      name = parameter->ShortPath() + parameter->Name();
    else
      name = LoadResString(SDeletedSource);
  }
  // The fallback text is cached as well, so many events of one deleted source cost a single search
  // through the configuration.
  FSources.emplace(aSource, name);
  return name;
}

std::string TJournalFrame::CellText(TJournalColumn aColumn, size_t aRow, TLocalTimeZone* aZone) {
  // There is no range check: aRow must be below RowCount(), and it counts shown rows, not
  // positions in FEvents.
  const TEvent& event = RowEvent(aRow);
  switch (aColumn) {
    case TJournalColumn::Severity: return std::to_string(SeverityGlyph(event.Severity));
    case TJournalColumn::DateTime: return StatisticTimeText(event.DateTime, aZone);
    case TJournalColumn::Source: return event.Source.IsEmpty() ? std::string() : EventSourceName(event.Source);
    case TJournalColumn::User: return event.User.IsEmpty() ? std::string() : UserName(event.User);
    case TJournalColumn::Text: return event.Text;
  }
  return {};
}

// The first line gives the times of the first and last events read, whatever the filters hide and
// whichever order is shown. Switched-off event types and non-empty filters follow, so a reader of
// an export can tell that rows were left out.
std::string TJournalFrame::HeaderText(const TUser* aUser) const {
  std::vector<std::string> lines;
  if (!FEvents.empty())
    lines.push_back(StatisticTimeText(FEvents.front().DateTime) + " - " + StatisticTimeText(FEvents.back().DateTime));
  else
    lines.push_back(NoDataForPeriodLine());
  std::vector<std::string> excluded;
  if (!InfoSeverity) excluded.push_back(LoadResString(SJournalInfoEvents));
  if (!WarningSeverity) excluded.push_back(LoadResString(SJournalWarningEvents));
  if (!ErrorSeverity) excluded.push_back(LoadResString(SJournalErrorEvents));
  if (!excluded.empty()) lines.push_back(LoadResStringFormat(SJournalExcludedEvents, {JoinStrings(excluded, ", ")}));
  std::vector<std::string> filters;
  if (!SourceFilter.empty()) filters.push_back(LoadResStringFormat(SJournalSourceFilter, {SourceFilter}));
  if (!UserFilter.empty()) filters.push_back(LoadResStringFormat(SJournalUserFilter, {UserFilter}));
  if (!TextFilter.empty()) filters.push_back(LoadResStringFormat(SJournalTextFilter, {TextFilter}));
  if (!filters.empty()) lines.push_back(LoadResStringFormat(SJournalFilters, {JoinStrings(filters, ", ")}));
  if (aUser) lines.push_back(ReportCreatedByLine(*aUser));
  return JoinStrings(lines, "\r\n");
}

// Works on the rows as they stand and does not query the database, so the caller has to update
// first.
TTableExport TJournalFrame::Snapshot(const TUser* aUser) {
  TTableExport table;
  table.Caption = Caption();
  table.HeaderText = HeaderText(aUser);
  const bool users = UserColumnVisible();
  // The cast relies on the TJournalColumn values running from 0 to JournalColumnCount - 1 without
  // gaps. A hidden user column is flagged invisible but still gets its cells, which keeps rows and
  // columns aligned.
  for (int c = 0; c < JournalColumnCount; ++c) {
    const auto column = static_cast<TJournalColumn>(c);
    table.Columns.push_back(
        {ColumnHeader(column), column != TJournalColumn::User || users, column == TJournalColumn::Severity});
  }
  table.Rows.reserve(RowCount());
  // One zone object serves all rows, so it need not be read again for each time cell.
  TLocalTimeZone zone;
  for (size_t r = 0; r < RowCount(); ++r) {
    std::vector<std::string> row;
    row.reserve(JournalColumnCount);
    for (int c = 0; c < JournalColumnCount; ++c) row.push_back(CellText(static_cast<TJournalColumn>(c), r, &zone));
    table.Rows.push_back(std::move(row));
  }
  // Keyed by the glyph numbers that CellText writes into the severity column: a warning's "10"
  // corresponds to "!" and an error's "11" to "!!!".
  table.Marks = {{10, "!"}, {11, "!!!"}};
  table.RightAligned = false;
  table.HTMLTableId = "journal";
  table.HTMLMarkClass = "severity";
  table.WindowGUID = GUID();
  table.ImageListName = "ImageList";
  table.HTMLTextMarks = !Persistent();
  return table;
}

std::string TJournalFrame::ExportFile(TAutoreportFormat aFormat, const TUser* aUser) {
  return TableExportBytes(aFormat, Snapshot(aUser));
}

// Without a user the header omits the line that tells who created the report.
void TJournalFrame::ExportJournalHTMForWebInterface(std::vector<std::string>& aStringList) {
  TableExportHTML(Snapshot(nullptr), aStringList);
}

void TJournalFrame::UpdateJournalFromWebInterface(TDateTime aStart, TDateTime aEnd) {
  UpdateJournalFromAutoreport(aStart, aEnd);
}

// The period has to be set first because UpdateTable takes its bounds from it. If the read throws,
// Changed() is not reached.
void TJournalFrame::UpdateJournalFromAutoreport(TDateTime aStart, TDateTime aEnd) {
  SetPeriod(aStart, aEnd);
  UpdateTable();
  Changed();
}

void TJournalFrame::UpdateFromWebInterface(TDateTime aStart, TDateTime aEnd, const TUser*, int64_t) {
  UpdateJournalFromWebInterface(aStart, aEnd);
}

// Both access checks precede the query. The period is left as it was set.
void TJournalFrame::ExecuteUpdate() {
  AssertUserPermission(TUserPermission::upViewJournal);
  // A persistent window closed to the logged user is not refreshed either.
  if (Persistent()) AssertUserObjectAccessible(GUID(), Caption());
  UpdateTable();
}

double TJournalFrame::AutoResizeWidth(double aGridWidth, double aGlyphWidth, bool aGlyphVisible, int aVisibleColumns) {
  return AutoResizeColumnWidth(aGridWidth, aGlyphWidth, aGlyphVisible, aVisibleColumns);
}

// With a grid 760 wide and a glyph column of 22, four text columns get (760 - 22 - 18 - 9) / 4 =
// 177.75 each; with the user column hidden, three get (760 - 22 - 18 - 7) / 3, about 237.67.
void TJournalFrame::ShareColumnsWidth(double aGridWidth) {
  // Every text column, the user column too when it is hidden, takes the share.
  ColumnsWidth.fill(AutoResizeWidth(aGridWidth, 22, true, UserColumnVisible() ? 4 : 3));
}

bool TJournalFrame::ShareColumnsWidthOnce(double aGridWidth) {
  if (FColumnsWidthSettled) return false;
  // Set before the file is written, so a failed save does not make the next showing share the
  // widths again.
  FColumnsWidthSettled = true;
  ShareColumnsWidth(aGridWidth);
  if (!Persistent()) return true;
  // Showing the window made the shares, no command of the operator: a file that cannot be
  // written goes into the journal, not through the window's showing.
  try {
    SaveStatisticFrame();
  } catch (const std::exception& e) {
    if (Journal) Journal->JournalAttachableFrameError(*this, e.what());
  }
  return true;
}

std::string TJournalFrame::ConfigDirectory() { return ConfigurationSubdirectory("journals"); }

void TJournalFrame::SaveSettings(TMemIniFile& ini) const {
  WriteBoolKeys(ini, kJournalSection, *this, kSeverityKeys);
  WriteSortKeys(ini, kJournalSection);
  ini.WriteBool(kJournalSection, "AutoResizeColumns", AutoResizeColumns);
  ini.WriteString(kJournalSection, "SourceFilter", SourceFilter);
  ini.WriteString(kJournalSection, "UserFilter", UserFilter);
  ini.WriteString(kJournalSection, "TextFilter", TextFilter);
  for (size_t i = 0; i < ColumnsWidth.size(); ++i) ini.WriteFloat(kWidthsSection, kWidthKeys[i], ColumnsWidth[i]);
}

// The current values serve as defaults, so a key absent from the file leaves its setting
// unchanged.
void TJournalFrame::LoadSettings(const TMemIniFile& ini) {
  ReadBoolKeys(ini, kJournalSection, *this, kSeverityKeys);
  ReadSortKeys(ini, kJournalSection);
  AutoResizeColumns = ini.ReadBool(kJournalSection, "AutoResizeColumns", AutoResizeColumns);
  SourceFilter = ini.ReadString(kJournalSection, "SourceFilter", SourceFilter);
  UserFilter = ini.ReadString(kJournalSection, "UserFilter", UserFilter);
  TextFilter = ini.ReadString(kJournalSection, "TextFilter", TextFilter);
  for (size_t i = 0; i < ColumnsWidth.size(); ++i)
    ColumnsWidth[i] = ini.ReadFloat(kWidthsSection, kWidthKeys[i], ColumnsWidth[i]);
  // The section's presence alone settles the widths, even if some keys are absent; those columns
  // keep the shares made by the constructor.
  if (ini.SectionExists(kWidthsSection)) FColumnsWidthSettled = true;
}

TJournalFrameRef CreateJournalFrame(bool aPersistent) {
  return JournalFrameRegistry().Add(std::make_shared<TJournalFrame>(aPersistent));
}

void FreeJournalFrame(const TJournalFrame* aFrame) { JournalFrameRegistry().Remove(aFrame); }
void FreeJournalFrames() { JournalFrameRegistry().Clear(); }
// The returned vector holds shared references, so a window in it stays alive for the caller even
// if it is freed from the registry meanwhile.
std::vector<TJournalFrameRef> JournalFrames() { return JournalFrameRegistry().Snapshot(); }
void LoadJournalFrames() { JournalFrameRegistry().Load(TJournalFrame::ConfigDirectory()); }
void RegisterJournalFrameWindows() { JournalFrameRegistry().RegisterWindows(); }

// A string added at the top needs its English pair here. Those with %s must keep it in both
// languages, since HeaderText inserts its values there.
void RegisterJournalFrameTexts() {
  AddEnglishResourceStrings({
      {&SJournalFrameCaption, "Event journal"},
      {&SDeletedSource, "<deleted source>"},
      {&SDeletedUser, "<deleted user>"},
      {&SJournalExcludedEvents, "Excluded events: %s"},
      {&SJournalInfoEvents, "informational"},
      {&SJournalWarningEvents, "warnings"},
      {&SJournalErrorEvents, "errors"},
      {&SJournalFilters, "Filters: %s"},
      {&SJournalSourceFilter, "source (%s)"},
      {&SJournalUserFilter, "user (%s)"},
      {&SJournalTextFilter, "text (%s)"},
      {&SJournalDateTimeColumn, "Datetime"},
      {&SJournalSourceColumn, "Source"},
      {&SJournalUserColumn, "User"},
      {&SJournalTextColumn, "Text"},
  });
}

}  // namespace km
