/*
 * Runs a summary window: it turns the checked items into computation input, summarizes their rows
 * slice by slice and keeps both the reports and the text made from them. A stored period is read
 * in pieces through an accumulator, while auto-update mode summarizes the rows already in memory.
 * Both ways fill FSummary and set FSummarized, and ShowSummary must follow, since the exports read
 * only FMemo. The two data timestamps must be set before a computation, because they bound the
 * slices and also appear in the export header. The end of the code saves and loads the settings
 * and keeps the registry of open windows.
 */
#include "statistics/SummaryStatisticFrameUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/WholeSecondsUnit.h"
#include "model/JournalUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "model/WindowSettingsFoldersUnit.h"
#include "model/WindowFilesUnit.h"
#include "platform/Clock.h"

#include <algorithm>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SSummaryStatisticFrameCaption, "Сводка");
// The arguments are the file, section, key, value and reason, in that order; TimeChunkFor passes
// them so, and the English text below must keep the same placeholders.
KM_RESOURCESTRING(SSummaryFileTimeChunkRefused, "Файл окна \"%s\": значение [%s] %s=\"%d\" не годится: %s");

namespace {

constexpr const char* kSummarySection = "SummaryStatisticFrame";

// The settings menu's check items, in the file's order.
const TBoolKey<TSummarySettings> kSummarySettingsKeys[] = {
    {"SummaryFactorMinimum", &TSummarySettings::Minimum},
    {"SummaryFactorMaximum", &TSummarySettings::Maximum},
    {"SummaryFactorAverage", &TSummarySettings::Average},
    {"SummaryFactorLowSignificanceThresholds", &TSummarySettings::LowSignificanceThresholds},
    {"SummaryFactorMediumSignificanceThresholds", &TSummarySettings::MediumSignificanceThresholds},
    {"SummaryFactorHighSignificanceThresholds", &TSummarySettings::HighSignificanceThresholds},
    {"RelativeDateTime", &TSummarySettings::RelativeDateTime},
    {"RealTimeData", &TSummarySettings::RealTimeData},
    {"AutomaticStatisticData", &TSummarySettings::AutomaticStatisticData},
    {"ManualStatisticData", &TSummarySettings::ManualStatisticData},
    {"Ascending", &TSummarySettings::Ascending},
    {"Descending", &TSummarySettings::Descending}};

// The registry is built on the first call, so it does not depend on the order in which other
// files' globals are initialized.
TStatisticFrames<TSummaryStatisticFrame>& SummaryFrameRegistry() {
  static TStatisticFrames<TSummaryStatisticFrame> frames("TSummaryStatisticFrame");
  return frames;
}

}  // namespace

TSummaryStatisticFrame::TSummaryStatisticFrame(bool aPersistent) : TSummaryStatisticFrame(aPersistent, nullptr) {}

TSummaryStatisticFrame::TSummaryStatisticFrame(TVisualObject* aRootObject)
    : TSummaryStatisticFrame(false, aRootObject) {}

TSummaryStatisticFrame::TSummaryStatisticFrame(bool aPersistent, TVisualObject* aRootObject)
    : TStatisticTableFrame(aPersistent, aRootObject, SSummaryStatisticFrameCaption, "summarystatistics",
                           DefaultTimeChunk) {
  SetAutoreport(std::make_unique<TAutoreportSummary>(this));
}

TSummaryStatisticFrame::~TSummaryStatisticFrame() { FDestroying = true; }

// Drops the results even when the mode stays the same. The live period starts at this moment and
// grows until LiveRowsChanged caps its length.
void TSummaryStatisticFrame::SetAutoUpdateMode(bool aValue) {
  TStatisticTableFrame::SetAutoUpdateMode(aValue);
  FMemo.clear();
  FSummary.clear();
  FSummarized = false;
  FStartDataTimestamp = NowUnixMs();
}

bool TSummaryStatisticFrame::OwnView(const TStatisticView& aView) const {
  return dynamic_cast<const TStatisticViewSummary*>(&aView) != nullptr;
}

void TSummaryStatisticFrame::AddParameterFields(TStatisticItem& aItem, const TParameter& aParameter) {
  const bool integer = dynamic_cast<const IIntegerParameter*>(&aParameter) != nullptr;
  // The column type follows the parameter's interface; the returned index later reaches the
  // computation as the item's Field.
  aItem.ValueField = AddField(aParameter.MeasureFieldName(), integer ? "INT64" : "REAL");
}

void TSummaryStatisticFrame::ItemsChanged() {
  // The reports of objects gone go with them.
  std::erase_if(FSummary, [this](const TSummaryReport& aReport) {
    // Source is only compared as an address, not dereferenced, so a report can be tested after its
    // object is gone.
    return std::none_of(FItems.begin(), FItems.end(), [&](const TStatisticItem& aItem) {
      return aReport.Source == aItem.Parameter || (aItem.View && aReport.Source == aItem.View);
    });
  });
}

void TSummaryStatisticFrame::LiveRowsChanged() {
  FEndDataTimestamp = NowUnixMs();
  // The start moves only once the period outgrows the sliding frame. With a frame of 60000 ms, a
  // start of 1000000 and an end of 1090000, the length is 90000, so the start becomes 1030000.
  if (FEndDataTimestamp - FStartDataTimestamp > AutoupdateSlidingFrame)
    FStartDataTimestamp = FEndDataTimestamp - AutoupdateSlidingFrame;
  // A poll is no one's command: a slice length the computation refuses leaves the summary empty
  // and goes into the journal once, not at every poll.
  try {
    SummarizeMemoryTable();
    // A success rearms the flag, so a later refusal is written to the journal again.
    FLiveRefused = false;
  } catch (const ESummaryChunkError& e) {
    FSummary.clear();
    if (!FLiveRefused && Journal) Journal->JournalAttachableFrameError(*this, e.what());
    FLiveRefused = true;
  }
  // Runs after a refusal too, so the text is rebuilt from the emptied summary and does not keep
  // the figures of the previous poll.
  ShowSummary();
}

// Checked views are left out, although SummaryItems includes them; this list only tells
// OpenStoredRows which parameters to read.
std::vector<TParameter*> TSummaryStatisticFrame::AttachedActiveParameters() const {
  std::vector<TParameter*> parameters;
  for (const TStatisticItem& item : FItems)
    if (item.Parameter && item.Checked) parameters.push_back(item.Parameter);
  return parameters;
}

// The item keeps the address of the view and a reference to the dataset, so both must outlive it
// and its copies.
TSummaryItem SummaryItemOfView(TStatisticDatasetView& aView, int aField, TStatisticDataset& aDataset) {
  TSummaryItem view;
  view.Source = &aView;
  view.Kind = TSummaryItem::TKind::View;
  view.Field = aField;
  view.Header = aView.Caption();
  auto* doubleView = dynamic_cast<TStatisticDoubleViewSummary*>(&aView);
  // For a view of another class Decimals stays 0 and the callback below returns false for each
  // row, so it contributes no values.
  if (doubleView) view.Decimals = doubleView->Decimal();
  // Shared by the item's copies: a computation in pieces hands a copy to each.
  auto prepared = std::make_shared<bool>(false);
  view.ViewValue = [&aDataset, doubleView, prepared](size_t aRow, double& aValue) {
    if (!doubleView) return false;
    // Each item walks the rows in ascending time once: the view starts afresh.
    if (!*prepared) {
      doubleView->Prepare(aDataset);
      *prepared = true;
    }
    // The dataset is moved to the row before the view calculates; aRow is an index into the rows
    // the dataset holds now, not into the whole period.
    aDataset.SetRecNo(aRow);
    return doubleView->CalculateValue(aDataset.Table().Rows[aRow][TStatisticTableFrame::DataDateTimeField].AsInt64(),
                                      aValue);
  };
  return view;
}

// Keeps the order of FItems. An item without a parameter must have a view, as the pointer is
// dereferenced unchecked.
std::vector<TSummaryItem> TSummaryStatisticFrame::SummaryItems(TStatisticDataset& aDataset) const {
  std::vector<TSummaryItem> items;
  for (const TStatisticItem& item : FItems) {
    if (!item.Checked) continue;
    if (item.Parameter)
      items.push_back(SummaryItemOfParameter(*item.Parameter, item.ValueField));
    else
      items.push_back(SummaryItemOfView(*item.View, item.ValueField, aDataset));
  }
  return items;
}

void TSummaryStatisticFrame::SetTimeChunk(int64_t aTimeChunk) {
  // The file name is kept only while the slice length is the one loaded from it, so that a refusal
  // blames the file only for its own value.
  if (aTimeChunk != FTimeChunkFileValue) FTimeChunkFile.clear();
  FTimeChunk = aTimeChunk;
}

void TSummaryStatisticFrame::SetTimeChunkFromWebInterface(int64_t aTimeChunk) {
  // Compared in whole seconds, so a difference that disappears in rounding still counts as the
  // file's value. FTimeChunk itself takes the length as passed.
  if (RoundMsToSeconds(aTimeChunk) != RoundMsToSeconds(FTimeChunkFileValue)) FTimeChunkFile.clear();
  FTimeChunk = aTimeChunk;
}

int64_t TSummaryStatisticFrame::TimeChunkFor(int64_t aStart, int64_t aEnd) const {
  try {
    // Called only for its check; the count is discarded. Over a day of 86400000 ms, slices of
    // 10000 ms make 8640 and pass, while slices of 1000 ms make 86400, above the limit of 10000,
    // and raise.
    SummaryChunkCount(aStart, aEnd, FTimeChunk);
  } catch (const ESummaryChunkError& e) {
    if (FTimeChunkFile.empty()) throw;
    // The new error has the same type, so the handler in LiveRowsChanged catches it as well.
    throw ESummaryChunkError(LoadResStringFormat(
        SSummaryFileTimeChunkRefused, {FTimeChunkFile, kSummarySection, "TimeChunk", FTimeChunkFileValue, e.what()}));
  }
  return FTimeChunk;
}

void TSummaryStatisticFrame::SummarizeStoredRows() {
  FStartDataTimestamp = LocalDateTimeToUnixMs(StartDateTime());
  FEndDataTimestamp = LocalDateTimeToUnixMs(EndDateTime());
  ClearRows();
  const std::vector<TSummaryItem> items = SummaryItems(FDataset);
  // Built before the stored rows are opened, so a refused slice length raises before any reading
  // starts.
  TSummaryAccumulator summary(Table().Columns, FStartDataTimestamp, FEndDataTimestamp,
                              TimeChunkFor(FStartDataTimestamp, FEndDataTimestamp), items.size(), Settings);
  // Each piece goes into the dataset's own table, because the view callbacks look up rows there by
  // index. Add must finish with one piece before the next is fetched.
  std::unique_ptr<TStoredRowPieces> pieces =
      OpenStoredRows(AttachedActiveParameters(), FStartDataTimestamp, FEndDataTimestamp, false, true);
  while (pieces->Next(FDataset.Table().Rows)) summary.Add(Table().Rows, items);
  ReleaseRows();
  // Needs no rows any more: the accumulator holds the running figures, and the items only identify
  // and describe the reports.
  FSummary = summary.Reports(items);
  FSummarized = true;
}

void TSummaryStatisticFrame::SummarizeMemoryTable() {
  // Cleared first because TimeChunkFor may raise before the assignment, and old reports must not
  // survive that.
  FSummary.clear();
  // The km:: prefix is required: the member of the same name hides the free function.
  FSummary =
      km::SummarizeMemoryTable(MemoryTable(), FStartDataTimestamp, FEndDataTimestamp,
                               TimeChunkFor(FStartDataTimestamp, FEndDataTimestamp), SummaryItems(FDataset), Settings);
  FSummarized = true;
}

void TSummaryStatisticFrame::ShowSummary() {
  std::vector<const void*> checked;
  for (const TStatisticItem& item : FItems)
    if (item.Checked) checked.push_back(item.Parameter ? static_cast<const void*>(item.Parameter) : item.View);
  // Only picks and formats existing reports; an item checked since the last computation has none
  // until the next one.
  FMemo = km::ShowSummary(FSummary, checked, Comment, Settings);
}

void TSummaryStatisticFrame::ExecuteUpdate() {
  AssertPermissionAndObjectIfPersistent(TUserPermission::upViewSummaryStatistic);
  SetUpdateGlowing(false);
  if (FAutoUpdateMode)
    SummarizeMemoryTable();
  else
    SummarizeStoredRows();
  ShowSummary();
}

TSummaryLines TSummaryStatisticFrame::ExportHeader(const TUser* aUser) const {
  return ExportHeader(FStartDataTimestamp, FEndDataTimestamp, aUser);
}

std::string TSummaryStatisticFrame::ExportFile(TAutoreportFormat aFormat, const TUser* aUser) {
  // A window that has not computed its period (one waiting for its update) computes it first.
  if (!FSummarized && !FAutoUpdateMode) UpdateSummaryFromAutoreport(StartDateTime(), EndDateTime());
  // In auto-update mode the current text is exported as it stands, without a new computation.
  return SummaryFileBytes(aFormat, ExportHeader(aUser), FMemo);
}

std::string SummaryFileBytes(TAutoreportFormat aFormat, const TSummaryLines& aHeader, const TSummaryLines& aMemo) {
  if (aFormat == TAutoreportFormat::TXT) return SummaryTXT(aHeader, aMemo);
  if (aFormat == TAutoreportFormat::PDF) {
    const TMemoryStream stream = SummaryPDF(aHeader, aMemo);
    // Built from the iterator range, so zero bytes inside the PDF do not cut it short.
    return std::string(stream.begin(), stream.end());
  }
  throw std::invalid_argument("The summary has no such export");
}

void TSummaryStatisticFrame::ExportSummaryHTMForWebInterface(std::vector<std::string>& aStringList) const {
  SummaryHTML(FMemo, aStringList);
}

// Does nothing when the root object is absent, is not a parameter or has no item here.
void TSummaryStatisticFrame::CheckRootParameterItem() {
  if (auto* parameter = dynamic_cast<TParameter*>(RootObject()))
    if (TStatisticItem* item = FindItem(parameter->GUID())) item->Checked = true;
}

void TSummaryStatisticFrame::UpdateSummaryFromWebInterface(TDateTime aStart, TDateTime aEnd, int64_t aTimeChunk) {
  CheckRootParameterItem();
  // Must precede the update, which reads FTimeChunk while summarizing.
  SetTimeChunkFromWebInterface(aTimeChunk);
  UpdateSummaryFromAutoreport(aStart, aEnd);
}

void TSummaryStatisticFrame::SetPeriodFromWebInterface(TDateTime aStart, TDateTime aEnd, int64_t aTimeChunk) {
  CheckRootParameterItem();
  SetTimeChunkFromWebInterface(aTimeChunk);
  SetPeriod(aStart, aEnd);
  // The figures of the period before would be shown, and saved, beside this one.
  FSummary.clear();
  FMemo.clear();
  // Computes nothing itself: with the flag down, ExportFile computes the period on demand unless
  // auto-update is on.
  FSummarized = false;
  FStartDataTimestamp = LocalDateTimeToUnixMs(aStart);
  FEndDataTimestamp = LocalDateTimeToUnixMs(aEnd);
  SetUpdateGlowing(true);
  Changed();
}

TSummaryLines TSummaryStatisticFrame::ExportHeader(int64_t aStart, int64_t aEnd, const TUser* aUser) const {
  return SummaryExportHeader(Caption(), aStart, aEnd, FTimeChunk, aUser, Now());
}

void TSummaryStatisticFrame::UpdateFromWebInterface(TDateTime aStart, TDateTime aEnd, const TUser*,
                                                    int64_t aTimeChunk) {
  UpdateSummaryFromWebInterface(aStart, aEnd, aTimeChunk);
}

void TSummaryStatisticFrame::UpdateSummaryFromAutoreport(TDateTime aStart, TDateTime aEnd) {
  // The period comes first because SummarizeStoredRows takes its bounds from StartDateTime and
  // EndDateTime. Stored rows are used here whatever the auto-update mode.
  SetPeriod(aStart, aEnd);
  SetUpdateGlowing(false);
  SummarizeStoredRows();
  ShowSummary();
  Changed();
}

std::string TSummaryStatisticFrame::ConfigDirectory() { return SummaryStatisticConfigDirectory(); }

void TSummaryStatisticFrame::SaveSettings(TMemIniFile& aIni) const {
  const char* s = kSummarySection;
  aIni.WriteBool(s, "AutoUpdateMode", FAutoUpdateMode);
  aIni.WriteInt64(s, "TimeChunk", FTimeChunk);
  WriteBoolKeys(aIni, s, Settings, kSummarySettingsKeys);
  aIni.WriteString(s, "Comment", Comment);
  aIni.WriteInt64(s, "AutoupdateSlidingFrame", AutoupdateSlidingFrame);
  SaveViews(aIni);
  SaveItems(aIni, "ListBoxItem");
}

// Each value read here has the current one as its default, so a missing key leaves the setting
// unchanged.
void TSummaryStatisticFrame::LoadSettings(const TMemIniFile& aIni) {
  const char* s = kSummarySection;
  FAutoUpdateMode = aIni.ReadBool(s, "AutoUpdateMode", FAutoUpdateMode);
  FTimeChunk = ReadTimeSpanKey(aIni, s, "TimeChunk", FTimeChunk);
  // The name is remembered only if the file really holds the key; otherwise the length is not the
  // file's and a refusal is passed on without naming it.
  FTimeChunkFile = aIni.ValueExists(s, "TimeChunk") ? aIni.FileName() : std::string();
  FTimeChunkFileValue = FTimeChunk;
  ReadBoolKeys(aIni, s, Settings, kSummarySettingsKeys);
  Comment = aIni.ReadString(s, "Comment", Comment);
  AutoupdateSlidingFrame = ReadTimeSpanKey(aIni, s, "AutoupdateSlidingFrame", AutoupdateSlidingFrame);
  LoadViews(aIni);
  LoadItems(aIni, "ListBoxItem");
}

void TSummaryStatisticFrame::SaveItem(TMemIniFile& aIni, const std::string& aSection,
                                      const TStatisticItem& aItem) const {
  aIni.WriteBool(aSection, "Checked", aItem.Checked);
}

void TSummaryStatisticFrame::LoadItem(const TMemIniFile& aIni, const std::string& aSection, TStatisticItem& aItem) {
  // An item saved without this key counts as checked.
  aItem.Checked = aIni.ReadBool(aSection, "Checked", true);
}

TSummaryStatisticFrameRef CreateSummaryStatisticFrame(bool aPersistent) {
  return SummaryFrameRegistry().Add(std::make_shared<TSummaryStatisticFrame>(aPersistent));
}

void FreeSummaryStatisticFrame(const TSummaryStatisticFrame* aFrame) { SummaryFrameRegistry().Remove(aFrame); }
void FreeSummaryStatisticFrames() { SummaryFrameRegistry().Clear(); }
std::vector<TSummaryStatisticFrameRef> SummaryStatisticFrames() { return SummaryFrameRegistry().Snapshot(); }
void LoadSummaryStatisticFrames() { SummaryFrameRegistry().Load(TSummaryStatisticFrame::ConfigDirectory()); }
void RegisterSummaryStatisticFrameWindows() { SummaryFrameRegistry().RegisterWindows(); }

void RegisterSummaryStatisticFrameTexts() {
  AddEnglishResourceStrings(
      {{&SSummaryStatisticFrameCaption, "Summary"},
       {&SSummaryFileTimeChunkRefused, "Window file \"%s\": the value [%s] %s=\"%d\" cannot be used: %s"}});
}

}  // namespace km
