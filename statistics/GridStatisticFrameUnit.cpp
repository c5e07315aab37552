/*
 * Keeps a table of stored or live measurements, one row per time, and turns it into cell texts,
 * headers and export files. UpdateTable reads the period into the dataset, then ShowTable picks
 * and orders the rows and has the calculated views filled in. FRowPositions holds dataset indices
 * in display order, so the positions must be dropped whenever the rows are. FOpen tells an empty
 * table from one that has not been read: while it is false, ShowTable does nothing and cells are
 * empty. Live rows arrive through the base class and join the same path at ShowTable. The free
 * functions at the end manage one shared registry of windows.
 */
#include "statistics/GridStatisticFrameUnit.h"

#include "base/FormatSettingsUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "base/WholeSecondsUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "model/IntegerThresholdUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "model/WindowSettingsFoldersUnit.h"
#include "model/WindowFilesUnit.h"
#include "platform/Clock.h"
#include "platform/ConfigurationFolder.h"
#include "statistics/GridFileExportUnit.h"

#include <algorithm>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SGridStatisticFrameCaption, "Таблица");
KM_RESOURCESTRING(SGridNoMeasurementsHint,
                  "База данных программы не содержит измерений за выбранный период!\r\nЕсли вы только подключили "
                  "прибор к компьютеру, загрузите накопленную им статистику в программу, а также проверьте настройки "
                  "записи в БД результата опроса прибора в реальном времени.");
KM_RESOURCESTRING(SGridFilteredOutHint,
                  "Данные за выбранный период существуют, но не были выведены в таблицу из-за выставленных "
                  "настроек!\r\nПроверьте настройки этого окна просмотра статистики в табличном виде.");

namespace {

// Section names are part of the settings file format: renaming one makes existing files fall back
// to the values already in the window.
constexpr const char* kGridSection = "GridStatisticFrame";
constexpr const char* kDateTimeSection = "DataDateTimeColumn";
constexpr double kGlyphColumnWidth = 22;
// The time column's header in every language: the exports other programs read name it so.
constexpr const char* kDateTimeColumnHeader = "Дата/время";

// The settings menu's check items, in the file's order.
const TBoolKey<TGridStatisticFrame> kGridSettingsKeys[] = {
    {"ShowDataSource", &TGridStatisticFrame::ShowDataSource},
    {"HighlightThresholds", &TGridStatisticFrame::HighlightThresholds},
    {"ShowErrorWarningString", &TGridStatisticFrame::ShowErrorWarningString},
    {"RelativeDateTime", &TGridStatisticFrame::RelativeDateTime},
    {"RealTimeData", &TGridStatisticFrame::RealTimeData},
    {"AutomaticStatisticData", &TGridStatisticFrame::AutomaticStatisticData},
    {"ManualStatisticData", &TGridStatisticFrame::ManualStatisticData}};

// Copied into FShownNowhere by the constructor, so it has to be set before windows are created or
// loaded; a later change does not reach existing ones.
bool GGridWindowsShownNowhere = false;

// Built on the first call rather than at program start, so it does not depend on the order in
// which static objects are initialised.
TStatisticFrames<TGridStatisticFrame>& GridFrameRegistry() {
  static TStatisticFrames<TGridStatisticFrame> frames("TGridStatisticFrame");
  return frames;
}

// The first of the parameter's thresholds, active or not, that the value violates: its mark.
std::string ThresholdMark(const TParameter& aParameter, const TSQLiteValue& aValue) {
  // List order decides, not severity: if a low threshold stands before a high one and the value
  // violates both, the mark is "!".
  for (const auto& owned : aParameter.Thresholds()) {
    const TThreshold* threshold = owned.get();
    bool violated = false;
    // The threshold's type, not the parameter's, decides how the cell is read. A threshold of
    // neither type counts as not violated.
    if (const auto* d = dynamic_cast<const TDoubleThreshold*>(threshold))
      violated = d->IsViolates(aValue.AsFloat());
    else if (const auto* i = dynamic_cast<const TIntegerThreshold*>(threshold))
      violated = i->IsViolates(aValue.AsInt64());
    if (!violated) continue;
    switch (threshold->Significance()) {
      case TThreshold::TSignificance::Low: return "!";
      case TThreshold::TSignificance::Medium: return "!!";
      case TThreshold::TSignificance::High: return "!!!";
    }
  }
  return {};
}

}  // namespace

TGridStatisticFrame::TGridStatisticFrame(bool aPersistent) : TGridStatisticFrame(aPersistent, nullptr) {}

// A window with a root object is not persistent; the public constructors offer no way to ask for
// both.
TGridStatisticFrame::TGridStatisticFrame(TVisualObject* aRootObject) : TGridStatisticFrame(false, aRootObject) {}

TGridStatisticFrame::TGridStatisticFrame(bool aPersistent, TVisualObject* aRootObject)
    : TStatisticTableFrame(aPersistent, aRootObject, SGridStatisticFrameCaption, "gridstatistics", 21600000),
      FShownNowhere(GGridWindowsShownNowhere) {
  SetAutoreport(std::make_unique<TAutoreportGrid>(this));
}

// This body runs before the base class destructor, so the flag is already set while the base part
// is torn down.
TGridStatisticFrame::~TGridStatisticFrame() { FDestroying = true; }

// Stored and live rows share one table, so a change of mode empties it; otherwise rows of one mode
// would appear under the header of the other. This happens even when the value stays the same.
void TGridStatisticFrame::SetAutoUpdateMode(bool aValue) {
  TStatisticTableFrame::SetAutoUpdateMode(aValue);
  CloseTable();
  FHint = nullptr;
}

// Rows and positions go together, since a position left behind would index a row that no longer
// exists. The hint and RelativeOrigin are left to the callers.
void TGridStatisticFrame::CloseTable() {
  ClearRows();
  FRowPositions.clear();
  FOpen = false;
}

void TGridStatisticFrame::ReleaseRows() {
  TStatisticTableFrame::ReleaseRows();
  CloseTable();
  // clear() keeps the vector's capacity, so the memory is given back by a separate request.
  FRowPositions.shrink_to_fit();
}

// Cells are addressed by field index, so rows laid out for the old fields cannot be read with the
// new ones.
void TGridStatisticFrame::FieldsChanging() { CloseTable(); }

bool TGridStatisticFrame::OwnView(const TStatisticView& aView) const {
  return dynamic_cast<const TStatisticViewGrid*>(&aView) != nullptr;
}

void TGridStatisticFrame::AddParameterFields(TStatisticItem& aItem, const TParameter& aParameter) {
  // A parameter that is neither floating-point nor integer gets a comment field alone.
  // ParameterCellText therefore tests ValueField before using it.
  if (dynamic_cast<const IDoubleParameter*>(&aParameter) || dynamic_cast<const IIntegerParameter*>(&aParameter))
    aItem.ValueField = AddField(aParameter.MeasureFieldName(), "");
  aItem.CommentField = AddField(aParameter.CommentFieldName(), "TEXT");
}

void TGridStatisticFrame::LiveRowStarting(int64_t aTimestamp, bool aTableEmpty) {
  // The first live row becomes time zero for relative times; later rows keep that origin for as
  // long as the table is not empty.
  if (aTableEmpty) RelativeOrigin = aTimestamp;
  // Without this ShowTable would return at once and the live row would never be displayed.
  FOpen = true;
}

void TGridStatisticFrame::UpdateTable() {
  CloseTable();
  FOpen = true;
  FHint = nullptr;
  int64_t earliest = 0;
  // When the read reports false, the method leaves before ShowTable: no positions and no hint are
  // set, and the update glow stays as it was.
  if (!ReadStoredRows(AttachedParameters(), PeriodBoundMs(StartDateTime()), PeriodBoundMs(EndDateTime()), true, false,
                      earliest))
    return;
  // This is the earliest row read, not the earliest shown, so with a data source filtered out the
  // first visible row may start later than 00:00:00.
  RelativeOrigin = earliest;
  SetUpdateGlowing(false);
  ShowTable();
}

// Runs over the shown rows only, so it needs FRowPositions filled first. Rows hidden by the filter
// take no part in the calculated values.
void TGridStatisticFrame::CalculateViews() {
  if (FStatisticViews.empty()) return;
  PrepareViews();
  // A sorted copy feeds the views in record order even when the grid shows the newest row first,
  // so the display direction does not change the order of evaluation.
  std::vector<size_t> ascending = FRowPositions;
  std::sort(ascending.begin(), ascending.end());
  auto& rows = FDataset.Table().Rows;
  for (size_t record : ascending) {
    // The dataset's current record is moved to the row before its views are calculated, once for
    // all the view columns.
    FDataset.SetRecNo(record);
    const int64_t time = rows[record][DataDateTimeField].AsInt64();
    for (const TStatisticItem& column : FItems) {
      if (!column.View) continue;
      TSQLiteValue& cell = rows[record][static_cast<size_t>(column.ValueField)];
      // Reset first, so that a view without a result leaves an empty cell instead of the value
      // from an earlier ShowTable.
      cell = nullptr;
      double value = 0;
      if (CalculateView(*column.View, time, value)) cell = value;
    }
  }
}

// Rebuilds the display from rows already in memory, so a change of filter or order needs no new
// read.
void TGridStatisticFrame::ShowTable() {
  if (!FOpen) return;
  FHint = nullptr;
  const auto& rows = Table().Rows;
  const size_t n = rows.size();
  FRowPositions.clear();
  FRowPositions.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Records are stored in ascending time, so descending order just counts back: with three rows
    // the records visited are 2, 1, 0.
    const size_t record = Ascending() ? i : n - 1 - i;
    if (RowShown(rows[record], *this)) FRowPositions.push_back(record);
  }
  CalculateViews();
  // The two hints separate a period without rows from rows that were all filtered out. With no
  // attached parameters an empty table gets no hint.
  if (n == 0 && !AttachedParameters().empty())
    FHint = &SGridNoMeasurementsHint;
  else if (n > 0 && FRowPositions.empty())
    FHint = &SGridFilteredOutHint;
}

std::string TGridStatisticFrame::Hint() const { return FHint ? LoadResString(*FHint) : std::string(); }

// These glyph numbers are also the keys of the marks in ExportHead, so the two lists must change
// together. A null or other source gives -1, which has no mark there.
int TGridStatisticFrame::DataSourceGlyph(const TSQLiteValue& aDataSource) {
  if (aDataSource.IsNull()) return -1;
  switch (aDataSource.AsInt64()) {
    case 0: return 7;
    case 1: return 6;
    case 2: return 17;
    default: return -1;
  }
}

bool TGridStatisticFrame::RowShown(const TSQLiteValues& aRow, const TGridRowSettings& aSettings) {
  // The one case in which a row with a null source is shown.
  if (aSettings.RealTimeData && aSettings.AutomaticStatisticData && aSettings.ManualStatisticData) return true;
  // With a data type left out, a row of no source is left out too; merged rows (-1) stay.
  const TSQLiteValue& source = aRow[DataSourceField];
  if (source.IsNull()) return false;
  const int64_t value = source.AsInt64();
  // With only ManualStatisticData off, source 2 is hidden, while 0, 1 and -1 match no active
  // clause and stay.
  return !((value == 0 && !aSettings.RealTimeData) || (value == 1 && !aSettings.AutomaticStatisticData) ||
           (value == 2 && !aSettings.ManualStatisticData));
}

// Joins value, threshold mark and comment, each optional. An integer 25 that violates a medium
// threshold and carries the note E1 gives "25 (!!) {E1}"; with a null value the same note gives
// "{E1}".
std::string TGridStatisticFrame::ParameterCellText(const TStatisticItem& aColumn, const TSQLiteValues& aRow,
                                                   const TGridRowSettings& aSettings) {
  std::string text;
  // Without a parameter the value is left out, since its number format comes from there, but a
  // stored comment can still be shown.
  if (aColumn.ValueField >= 0 && aColumn.Parameter) {
    const TSQLiteValue& value = aRow[static_cast<size_t>(aColumn.ValueField)];
    if (!value.IsNull()) {
      if (auto* d = dynamic_cast<IDoubleParameter*>(aColumn.Parameter))
        text = FormatFloatLocale(value.AsFloat(), d->GetDecimal());
      else
        text = std::to_string(value.AsInt64());
      if (aSettings.HighlightThresholds) {
        const std::string mark = ThresholdMark(*aColumn.Parameter, value);
        if (!mark.empty()) text = Format("%s (%s)", text.c_str(), mark.c_str());
      }
    }
  }
  if (aSettings.ShowErrorWarningString && aColumn.CommentField >= 0) {
    const TSQLiteValue& note = aRow[static_cast<size_t>(aColumn.CommentField)];
    if (!note.IsNull())
      text = text.empty() ? Format("{%s}", note.AsString().c_str())
                          : Format("%s {%s}", text.c_str(), note.AsString().c_str());
  }
  return text;
}

// aRow counts shown rows and is mapped to a dataset record through FRowPositions. It must be below
// RowCount(), as the lookup is not range-checked.
std::string TGridStatisticFrame::CellText(size_t aColumn, size_t aRow, TLocalTimeZone* aZone) const {
  if (!FOpen) return {};
  return RowCellText(aColumn, Table().Rows[FRowPositions[aRow]], FItems, *this, aZone);
}

// Static, with row, columns and settings passed in, so that text can be made for rows that are not
// in the window's table.
std::string TGridStatisticFrame::RowCellText(size_t aColumn, const TSQLiteValues& aRow,
                                             const std::vector<TStatisticItem>& aColumns,
                                             const TGridRowSettings& aSettings, TLocalTimeZone* aZone) {
  if (aColumn == GlyphColumn) return std::to_string(DataSourceGlyph(aRow[DataSourceField]));
  const int64_t time = aRow[DataDateTimeField].AsInt64();
  if (aColumn == DateTimeColumn) {
    if (aSettings.RelativeDateTime) {
      // A row 3725000 ms after the origin is 3725 s and prints as "01:02:05". Hours are not
      // wrapped into days: 90000 s gives "25:00:00".
      const auto s = static_cast<long long>(RoundMsToSeconds(time - aSettings.RelativeOrigin));
      return Format("%.02lld:%.02lld:%.02lld", s / 3600, (s % 3600) / 60, s % 60);
    }
    return StatisticTimeText(time, aZone);
  }
  // Grid column 2 is aColumns[0]; an index past the last column makes at() throw.
  const TStatisticItem& column = aColumns.at(aColumn - FixedColumns);
  if (column.Parameter || !column.View) return ParameterCellText(column, aRow, aSettings);
  const TSQLiteValue& value = aRow[static_cast<size_t>(column.ValueField)];
  // View columns print only when the view has a number of decimals to offer; any other view, or a
  // null result, gives an empty cell.
  if (auto* view = dynamic_cast<TStatisticDoubleViewGrid*>(column.View); view && !value.IsNull())
    return FormatFloatLocale(value.AsFloat(), view->Decimal());
  return {};
}

std::string TGridStatisticFrame::DateTimeColumnHeader() { return kDateTimeColumnHeader; }

std::string TGridStatisticFrame::HeaderText(const TUser* aUser) const {
  const std::string user = aUser ? ReportCreatedByLine(*aUser) : std::string();
  if (!FAutoUpdateMode) return HeaderText(StartDateTime(), EndDateTime(), RowCount() > 0, Comment, user);
  // A window following live polls holds the rows of its sliding frame, not those of the period
  // its edits keep from before: its header names the times of the first and last rows it shows,
  // as their cells write them, and without a row the frame up to now.
  if (RowCount() == 0) {
    const int64_t now = NowUnixMs();
    return HeaderText(UnixMsToLocalDateTime(now - AutoupdateSlidingFrame), UnixMsToLocalDateTime(now), false, Comment,
                      user);
  }
  // The front position is the latest row when the order is descending, so minmax puts the two ends
  // in time order. Both names refer to elements of FRowPositions, which must not change while they
  // are used.
  const auto [first, last] = std::minmax(FRowPositions.front(), FRowPositions.back());
  const auto time = [this](size_t aRecord) {
    return UnixMsToLocalDateTime(RoundMsToWholeSecondMs(Table().Rows[aRecord][DataDateTimeField].AsInt64()));
  };
  return HeaderText(time(first), time(last), true, Comment, user);
}

// Empty lines are not added, so a missing comment or user leaves no blank line in the header.
std::string TGridStatisticFrame::HeaderText(TDateTime aStart, TDateTime aEnd, bool aRows, const std::string& aComment,
                                            const std::string& aUserLine) {
  std::vector<std::string> lines;
  if (aRows)
    lines.push_back(FormatDateTime(StatisticDateTimeFormat, aStart) + " - " +
                    FormatDateTime(StatisticDateTimeFormat, aEnd));
  else
    lines.push_back(km::NoDataForPeriodLine(aStart, aEnd));
  if (!aComment.empty()) lines.push_back(aComment);
  if (!aUserLine.empty()) lines.push_back(aUserLine);
  return JoinStrings(lines, "\r\n");
}

// Columns must stand in the order RowCellText numbers them: glyph, time, then FItems. Hidden ones
// are listed as not visible rather than skipped, which keeps the indices aligned.
TTableExport TGridStatisticFrame::ExportHead(const std::string& aHeaderText) const {
  TTableExport table;
  table.Caption = Caption();
  table.HeaderText = aHeaderText;
  table.Columns.push_back({"", ShowDataSource, true});
  table.Columns.push_back({DateTimeColumnHeader()});
  for (const TStatisticItem& column : FItems) table.Columns.push_back({column.Text, column.Visible});
  table.Marks = {{7, "RT"}, {6, "AS"}, {17, "MS"}};
  table.RightAligned = true;
  table.HTMLTableId = "grid";
  table.HTMLMarkClass = "datasource";
  table.WindowGUID = GUID();
  table.ImageListName = "ImageList";
  return table;
}

TTableExport TGridStatisticFrame::Snapshot(const TUser* aUser) const {
  TTableExport table = ExportHead(HeaderText(aUser));
  table.Rows.reserve(RowCount());
  // One zone object serves all rows, so the system's zone is not looked up for each cell.
  TLocalTimeZone zone;
  for (size_t r = 0; r < RowCount(); ++r) {
    std::vector<std::string> row;
    row.reserve(table.Columns.size());
    // Hidden columns get an empty string, so that cell and column positions still match in the
    // exporter.
    for (size_t c = 0; c < table.Columns.size(); ++c)
      row.push_back(table.Columns[c].Visible ? CellText(c, r, &zone) : std::string());
    table.Rows.push_back(std::move(row));
  }
  return table;
}

// In auto-update mode a closed table is not read: the file then has no rows and its header names
// the sliding frame.
std::string TGridStatisticFrame::ExportFile(TAutoreportFormat aFormat, const TUser* aUser) {
  // A window that has not read its period (one waiting for its update) reads it first: its file
  // must neither put other rows under that period nor say the period has none.
  if (!FOpen && !FAutoUpdateMode) UpdateGridFromAutoreport(StartDateTime(), EndDateTime());
  return TableExportBytes(aFormat, Snapshot(aUser));
}

void TGridStatisticFrame::ExportGridHTMForWebInterface(std::vector<std::string>& aStringList) const {
  TableExportHTML(Snapshot(nullptr), aStringList);
}

// The root parameter's column is made visible before the read, so the web page gets it even if the
// saved settings hide it.
void TGridStatisticFrame::UpdateGridFromWebInterface(TDateTime aStart, TDateTime aEnd) {
  ShowRootParameterColumn();
  UpdateGridFromAutoreport(aStart, aEnd);
}

void TGridStatisticFrame::ShowRootParameterColumn() {
  // Windows of a device or channel fail the cast and are left unchanged, as is a parameter that
  // has no column.
  if (auto* parameter = dynamic_cast<TParameter*>(RootObject()))
    if (TStatisticItem* column = FindItem(parameter->GUID())) column->Visible = true;
}

void TGridStatisticFrame::SetPeriodFromWebInterface(TDateTime aStart, TDateTime aEnd) {
  ShowRootParameterColumn();
  AwaitUpdateFor(aStart, aEnd);
}

// Leaves the table closed, which is how ExportFile later knows that the period has still to be
// read. The old hint goes because nothing is known yet about the new period, and Changed comes
// last so that it announces the finished state.
void TGridStatisticFrame::AwaitUpdateFor(TDateTime aStart, TDateTime aEnd) {
  SetPeriod(aStart, aEnd);
  // Rows of another period would be shown, and saved, under this one.
  ReleaseRows();
  FHint = nullptr;
  SetUpdateGlowing(true);
  Changed();
}

void TGridStatisticFrame::UpdateFromWebInterface(TDateTime aStart, TDateTime aEnd, const TUser*, int64_t) {
  UpdateGridFromWebInterface(aStart, aEnd);
}

// The period must be set first, since UpdateTable takes its bounds from StartDateTime and
// EndDateTime.
void TGridStatisticFrame::UpdateGridFromAutoreport(TDateTime aStart, TDateTime aEnd) {
  SetPeriod(aStart, aEnd);
  SetUpdateGlowing(false);
  UpdateTable();
  Changed();
}

void TGridStatisticFrame::UpdatePeriodFromAutoreport(TDateTime aStart, TDateTime aEnd) {
  if (!FShownNowhere) {
    UpdateGridFromAutoreport(aStart, aEnd);
    return;
  }
  // A month of rows would sit in memory until the next report: the file is made from the stored
  // rows instead, and what the window shows awaits its update.
  AwaitUpdateFor(aStart, aEnd);
}

// Counterpart of UpdatePeriodFromAutoreport: a window shown nowhere has let its rows go there, so
// its file cannot come from a snapshot of the table.
void TGridStatisticFrame::ExportAutoreport(TAutoreportFormat aFormat, std::ostream& aStream) {
  // A window following live data is exported with the rows it holds.
  if (FShownNowhere && !FAutoUpdateMode)
    WriteGridFileInPieces(*this, aFormat, aStream);
  else
    TStatisticTableFrame::ExportAutoreport(aFormat, aStream);
}

void TGridStatisticFrame::ExecuteUpdate() {
  // Checked before anything changes, so a refusal by exception leaves the rows and the glow as
  // they were.
  AssertPermissionAndObjectIfPersistent(TUserPermission::upViewGridStatistic);
  SetUpdateGlowing(false);
  UpdateTable();
}

double TGridStatisticFrame::AutoResizeWidth(double aGridWidth) const {
  // Starts at one because the time column cannot be hidden. The glyph column has a fixed width and
  // is passed separately.
  int visible = 1;  // the time column
  for (const TStatisticItem& column : FItems) visible += column.Visible ? 1 : 0;
  return AutoResizeColumnWidth(aGridWidth, kGlyphColumnWidth, ShowDataSource, visible);
}

std::string TGridStatisticFrame::ConfigDirectory() { return GridStatisticConfigDirectory(); }

void TGridStatisticFrame::SaveSettings(TMemIniFile& aIni) const {
  aIni.WriteBool(kGridSection, "AutoUpdateMode", FAutoUpdateMode);
  // The same key table drives saving and loading, so a new check item needs one new entry there.
  WriteBoolKeys(aIni, kGridSection, *this, kGridSettingsKeys);
  WriteSortKeys(aIni, kGridSection);
  aIni.WriteBool(kGridSection, "AutoResizeColumns", AutoResizeColumns);
  aIni.WriteString(kGridSection, "Comment", Comment);
  aIni.WriteInt64(kGridSection, "AutoupdateSlidingFrame", AutoupdateSlidingFrame);
  SaveViews(aIni);
  aIni.WriteFloat(kDateTimeSection, "Width", DataDateTimeColumnWidth);
  SaveItems(aIni, "Column");
}

// Each plain read passes the current value as its default, so a key absent from the file leaves
// that setting unchanged.
void TGridStatisticFrame::LoadSettings(const TMemIniFile& aIni) {
  // Assigned directly rather than through SetAutoUpdateMode, so loading does not itself close the
  // table.
  FAutoUpdateMode = aIni.ReadBool(kGridSection, "AutoUpdateMode", FAutoUpdateMode);
  AutoupdateSlidingFrame = ReadTimeSpanKey(aIni, kGridSection, "AutoupdateSlidingFrame", AutoupdateSlidingFrame);
  ReadBoolKeys(aIni, kGridSection, *this, kGridSettingsKeys);
  ReadSortKeys(aIni, kGridSection);
  Comment = aIni.ReadString(kGridSection, "Comment", Comment);
  AutoResizeColumns = aIni.ReadBool(kGridSection, "AutoResizeColumns", AutoResizeColumns);
  LoadViews(aIni);
  DataDateTimeColumnWidth = aIni.ReadFloat(kDateTimeSection, "Width", DataDateTimeColumnWidth);
  LoadItems(aIni, "Column");
}

void TGridStatisticFrame::SaveItem(TMemIniFile& aIni, const std::string& aSection, const TStatisticItem& aItem) const {
  aIni.WriteFloat(aSection, "Width", aItem.Width);
  aIni.WriteBool(aSection, "Visible", aItem.Visible);
}

void TGridStatisticFrame::LoadItem(const TMemIniFile& aIni, const std::string& aSection, TStatisticItem& aItem) {
  aItem.Width = aIni.ReadFloat(aSection, "Width", aItem.Width);
  aItem.Visible = aIni.ReadBool(aSection, "Visible", aItem.Visible);
}

void SetGridWindowsShownNowhere(bool aValue) { GGridWindowsShownNowhere = aValue; }

TGridStatisticFrameRef CreateGridStatisticFrame(bool aPersistent) {
  return GridFrameRegistry().Add(std::make_shared<TGridStatisticFrame>(aPersistent));
}

// The window is found by address. Its object lives on while another shared reference to it is
// held.
void FreeGridStatisticFrame(const TGridStatisticFrame* aFrame) { GridFrameRegistry().Remove(aFrame); }
void FreeGridStatisticFrames() { GridFrameRegistry().Clear(); }
// The returned references keep their windows alive, so a caller can go through the list even if a
// window is removed meanwhile.
std::vector<TGridStatisticFrameRef> GridStatisticFrames() { return GridFrameRegistry().Snapshot(); }
void LoadGridStatisticFrames() { GridFrameRegistry().Load(TGridStatisticFrame::ConfigDirectory()); }
void RegisterGridStatisticFrameWindows() { GridFrameRegistry().RegisterWindows(); }

// Texts are registered by the address of the resource string; the Russian ones in the declarations
// are the built-in defaults.
void RegisterGridStatisticFrameTexts() {
  AddEnglishResourceStrings({
      {&SGridStatisticFrameCaption, "Grid"},
      {&SGridNoMeasurementsHint,
       "The database does not contain measurements for the selected period!\r\nIf you have just connected the device "
       "to your computer, download its accumulated measurements to the program and check the settings for writting "
       "the device real-time polling results to the database."},
      {&SGridFilteredOutHint,
       "The database does contanin measurements for the selected period, but they are not displayed in the grid due "
       "to its settings!\r\nCheck the settings of the grid and ensure they are correct."},
  });
}

}  // namespace km
