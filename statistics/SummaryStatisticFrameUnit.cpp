#include "statistics/SummaryStatisticFrameUnit.h"

#include "base/LanguageManagerUnit.h"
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

namespace {

constexpr const char* kSummarySection = "SummaryStatisticFrame";

// The settings menu's check items, in the file's order.
const TBoolKey<TSummarySettings> kSettingsKeys[] = {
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

TStatisticFrames<TSummaryStatisticFrame>& Frames() {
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

void TSummaryStatisticFrame::SetPeriod(TDateTime aStart, TDateTime aEnd) {
  TStatisticTableFrame::SetPeriod(aStart, aEnd);
  FMemoryTableUpdateRequired = true;
}

void TSummaryStatisticFrame::SetAutoUpdateMode(bool aValue) {
  TStatisticTableFrame::SetAutoUpdateMode(aValue);
  FMemo.clear();
  FSummary.clear();
  FStartDataTimestamp = NowUnixMs();
}

bool TSummaryStatisticFrame::OwnView(const TStatisticView& aView) const {
  return dynamic_cast<const TStatisticViewSummary*>(&aView) != nullptr;
}

void TSummaryStatisticFrame::AddParameterFields(TStatisticItem& aItem, const TParameter& aParameter) {
  const bool integer = dynamic_cast<const IIntegerParameter*>(&aParameter) != nullptr;
  aItem.ValueField = AddField(aParameter.MeasureFieldName(), integer ? "INT64" : "REAL");
}

void TSummaryStatisticFrame::ItemsChanged() {
  FMemoryTableUpdateRequired = true;
  // The reports of objects gone go with them.
  std::erase_if(FSummary, [this](const TSummaryReport& aReport) {
    return std::none_of(FItems.begin(), FItems.end(), [&](const TStatisticItem& aItem) {
      return aReport.Source == aItem.Parameter || (aItem.View && aReport.Source == aItem.View);
    });
  });
}

void TSummaryStatisticFrame::LiveRowsChanged() {
  FEndDataTimestamp = NowUnixMs();
  if (FEndDataTimestamp - FStartDataTimestamp > AutoupdateSlidingFrame)
    FStartDataTimestamp = FEndDataTimestamp - AutoupdateSlidingFrame;
  // A poll is no one's command: a slice length the computation refuses leaves the summary empty
  // and goes into the journal once, not at every poll.
  try {
    SummarizeMemoryTable();
    FLiveRefused = false;
  } catch (const ESummaryChunkError& e) {
    FSummary.clear();
    if (!FLiveRefused && Journal) Journal->JournalAttachableFrameError(*this, e.what());
    FLiveRefused = true;
  }
  ShowSummary();
}

void TSummaryStatisticFrame::ReleaseRows() {
  TStatisticTableFrame::ReleaseRows();
  FMemoryTableUpdateRequired = true;
}

std::vector<TParameter*> TSummaryStatisticFrame::AttachedActiveParameters() const {
  std::vector<TParameter*> parameters;
  for (const TStatisticItem& item : FItems)
    if (item.Parameter && item.Checked) parameters.push_back(item.Parameter);
  return parameters;
}

void TSummaryStatisticFrame::UpdateMemoryTable() {
  FStartDataTimestamp = LocalDateTimeToUnixMs(StartDateTime());
  FEndDataTimestamp = LocalDateTimeToUnixMs(EndDateTime());
  int64_t earliest = 0;
  if (!ReadStoredRows(AttachedActiveParameters(), FStartDataTimestamp, FEndDataTimestamp, false, true, earliest))
    return;
  PrepareViews();
  FMemoryTableUpdateRequired = false;
}

void TSummaryStatisticFrame::SummarizeMemoryTable() {
  FSummary.clear();
  std::vector<TSummaryItem> items;
  for (const TStatisticItem& item : FItems) {
    if (!item.Checked) continue;
    if (item.Parameter) {
      items.push_back(SummaryItemOfParameter(*item.Parameter, item.ValueField));
      continue;
    }
    TSummaryItem view;
    view.Source = item.View;
    view.Kind = TSummaryItem::TKind::View;
    view.Field = item.ValueField;
    view.Header = item.View->Caption();
    auto* doubleView = dynamic_cast<TStatisticDoubleViewSummary*>(item.View);
    if (doubleView) view.Decimals = doubleView->Decimal();
    view.ViewValue = [this, doubleView, prepared = false](size_t aRow, double& aValue) mutable {
      if (!doubleView) return false;
      // Each item walks the rows in ascending time once per slice: the view starts afresh.
      if (!prepared) {
        doubleView->Prepare(FDataset);
        prepared = true;
      }
      FDataset.SetRecNo(aRow);
      return doubleView->CalculateValue(MemoryTable().Rows[aRow][DataDateTimeField].AsInt64(), aValue);
    };
    items.push_back(std::move(view));
  }
  FSummary =
      km::SummarizeMemoryTable(MemoryTable(), FStartDataTimestamp, FEndDataTimestamp, FTimeChunk, items, Settings);
}

void TSummaryStatisticFrame::ShowSummary() {
  std::vector<const void*> checked;
  for (const TStatisticItem& item : FItems)
    if (item.Checked) checked.push_back(item.Parameter ? static_cast<const void*>(item.Parameter) : item.View);
  FMemo = km::ShowSummary(FSummary, checked, Comment, Settings);
}

void TSummaryStatisticFrame::ExecuteUpdate() {
  AssertPermissionAndObjectIfPersistent(TUserPermission::upViewSummaryStatistic);
  SetUpdateGlowing(false);
  if (FMemoryTableUpdateRequired) UpdateMemoryTable();
  FMemoryTableUpdateRequired = true;
  SummarizeMemoryTable();
  ShowSummary();
}

TSummaryLines TSummaryStatisticFrame::ExportHeader(const TUser* aUser) const {
  return SummaryExportHeader(Caption(), FStartDataTimestamp, FEndDataTimestamp, FTimeChunk, aUser, Now());
}

std::string TSummaryStatisticFrame::ExportFile(TAutoreportFormat aFormat, const TUser* aUser) {
  if (aFormat == TAutoreportFormat::TXT) return SummaryTXT(ExportHeader(aUser), FMemo);
  if (aFormat == TAutoreportFormat::PDF) {
    const TMemoryStream stream = SummaryPDF(ExportHeader(aUser), FMemo);
    return std::string(stream.begin(), stream.end());
  }
  throw std::invalid_argument("The summary has no such export");
}

void TSummaryStatisticFrame::ExportSummaryHTMForWebInterface(std::vector<std::string>& aStringList) const {
  SummaryHTML(FMemo, aStringList);
}

void TSummaryStatisticFrame::UpdateSummaryFromWebInterface(TDateTime aStart, TDateTime aEnd, int64_t aTimeChunk) {
  if (auto* parameter = dynamic_cast<TParameter*>(RootObject()))
    if (TStatisticItem* item = FindItem(parameter->GUID())) item->Checked = true;
  FTimeChunk = aTimeChunk;
  UpdateSummaryFromAutoreport(aStart, aEnd);
}

void TSummaryStatisticFrame::UpdateFromWebInterface(TDateTime aStart, TDateTime aEnd, const TUser*,
                                                    int64_t aTimeChunk) {
  UpdateSummaryFromWebInterface(aStart, aEnd, aTimeChunk);
}

void TSummaryStatisticFrame::UpdateSummaryFromAutoreport(TDateTime aStart, TDateTime aEnd) {
  SetPeriod(aStart, aEnd);
  SetUpdateGlowing(false);
  UpdateMemoryTable();
  SummarizeMemoryTable();
  ShowSummary();
}

std::string TSummaryStatisticFrame::ConfigDirectory() { return SummaryStatisticConfigDirectory(); }

void TSummaryStatisticFrame::SaveSettings(TMemIniFile& aIni) const {
  const char* s = kSummarySection;
  aIni.WriteBool(s, "AutoUpdateMode", FAutoUpdateMode);
  aIni.WriteInt64(s, "TimeChunk", FTimeChunk);
  WriteBoolKeys(aIni, s, Settings, kSettingsKeys);
  aIni.WriteString(s, "Comment", Comment);
  aIni.WriteInt64(s, "AutoupdateSlidingFrame", AutoupdateSlidingFrame);
  SaveViews(aIni);
  SaveItems(aIni, "ListBoxItem");
}

void TSummaryStatisticFrame::LoadSettings(const TMemIniFile& aIni) {
  const char* s = kSummarySection;
  FAutoUpdateMode = aIni.ReadBool(s, "AutoUpdateMode", FAutoUpdateMode);
  FTimeChunk = ReadTimeSpanKey(aIni, s, "TimeChunk", FTimeChunk);
  ReadBoolKeys(aIni, s, Settings, kSettingsKeys);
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
  aItem.Checked = aIni.ReadBool(aSection, "Checked", true);
}

TSummaryStatisticFrameRef CreateSummaryStatisticFrame(bool aPersistent) {
  return Frames().Add(std::make_shared<TSummaryStatisticFrame>(aPersistent));
}

void FreeSummaryStatisticFrame(const TSummaryStatisticFrame* aFrame) { Frames().Remove(aFrame); }
void FreeSummaryStatisticFrames() { Frames().Clear(); }
std::vector<TSummaryStatisticFrameRef> SummaryStatisticFrames() { return Frames().Snapshot(); }
void LoadSummaryStatisticFrames() { Frames().Load(TSummaryStatisticFrame::ConfigDirectory()); }
void RegisterSummaryStatisticFrameWindows() { Frames().RegisterWindows(); }

void RegisterSummaryStatisticFrameTexts() { AddEnglishResourceStrings({{&SSummaryStatisticFrameCaption, "Summary"}}); }

}  // namespace km
