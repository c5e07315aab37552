#include "statistics/SummaryStatisticFrameUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/DocumentListUnit.h"
#include "model/JournalUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "model/StatisticQueryUnit.h"
#include "model/WindowSettingsFoldersUnit.h"
#include "model/WindowFilesUnit.h"
#include "platform/Clock.h"
#include "platform/ConfigurationFolder.h"
#include "statistics/StatisticFrameFilesUnit.h"
#include "statistics/TableExportUnit.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unordered_map>

namespace km {

KM_RESOURCESTRING(SSummaryStatisticFrameCaption, "Сводка");

namespace {

constexpr const char* kFrameSection = "AttachableFrame";
constexpr const char* kSummarySection = "SummaryStatisticFrame";
constexpr const char* kAutoreportSection = "Autoreport0";

TDocumentList<TSummaryStatisticFrame>& Frames() {
  static TDocumentList<TSummaryStatisticFrame> frames;
  return frames;
}

std::vector<TParameter*> ParametersOf(TVisualObject* aObject) {
  std::vector<TParameter*> parameters;
  if (auto* device = dynamic_cast<TDevice*>(aObject)) {
    parameters = device->Parameters();
  } else if (auto* channel = dynamic_cast<TChannel*>(aObject)) {
    for (const auto& parameter : channel->Parameters()) parameters.push_back(parameter.get());
  } else if (auto* parameter = dynamic_cast<TParameter*>(aObject)) {
    parameters.push_back(parameter);
  }
  return parameters;
}

// A stored value as the parameter's column holds it: floating-point or 64-bit integer.
TSQLiteValue ColumnValue(const TParameter& aParameter, const TSQLiteValue& aValue) {
  if (aValue.IsNull()) return {};
  if (dynamic_cast<const IIntegerParameter*>(&aParameter))
    return TSQLiteValue(static_cast<long long>(aValue.AsInt64()));
  return TSQLiteValue(aValue.AsFloat());
}

}  // namespace

TSummaryStatisticFrame::TSummaryStatisticFrame(bool aPersistent)
    : FPersistent(aPersistent), FGUID(TGUID::NewGUID()), FCaption(LoadResString(SSummaryStatisticFrameCaption)) {
  const TDateTime today = DateOf(Now());
  FStartDateTime = today;
  FEndDateTime = today + EncodeTime(23, 59, 59, 0);
  FMemoryTable.Table().Columns = {{"DataSource", "SMALLINT"}, {"DataDateTime", "INT64"}};
  FAutoreportSummary = std::make_unique<TAutoreportSummary>(this);
}

TSummaryStatisticFrame::TSummaryStatisticFrame(TVisualObject* aRootObject) : TSummaryStatisticFrame(false) {
  FRootObject = aRootObject;
}

TSummaryStatisticFrame::~TSummaryStatisticFrame() {
  FDestroying = true;
  FAutoreportSummary.reset();
  for (const TItem& item : FItems)
    if (item.Parameter) item.Parameter->VisualDelegates().Remove(this);
}

void TSummaryStatisticFrame::SetPeriod(TDateTime aStart, TDateTime aEnd) {
  FStartDateTime = aStart;
  FEndDateTime = aEnd;
  FMemoryTableUpdateRequired = true;
}

void TSummaryStatisticFrame::SetAutoUpdateMode(bool aValue) {
  FAutoUpdateMode = aValue;
  FMemoryTable.Table().Rows.clear();
  FMemo.clear();
  FSummary.clear();
  PrepareViews();
  FStartDataTimestamp = NowUnixMs();
}

TSummaryStatisticFrame::TItem* TSummaryStatisticFrame::FindItem(const TGUID& aGUID) {
  for (TItem& item : FItems)
    if (item.GUID == aGUID) return &item;
  return nullptr;
}

int TSummaryStatisticFrame::AddField(const std::string& aName, const std::string& aType) {
  FMemoryTable.Table().Columns.push_back({aName, aType});
  for (TSQLiteValues& row : FMemoryTable.Table().Rows) row.emplace_back();
  return static_cast<int>(FMemoryTable.Table().Columns.size()) - 1;
}

void TSummaryStatisticFrame::RemoveField(int aField) {
  if (aField < 0) return;
  auto& table = FMemoryTable.Table();
  table.Columns.erase(table.Columns.begin() + aField);
  for (TSQLiteValues& row : table.Rows) row.erase(row.begin() + aField);
  for (TItem& item : FItems)
    if (item.Field > aField) --item.Field;
}

void TSummaryStatisticFrame::AttachParameter(TParameter& aParameter) {
  aParameter.VisualDelegates().Add(this);
  if (FindItem(aParameter.GUID())) return;
  TItem item;
  item.GUID = aParameter.GUID();
  item.Parameter = &aParameter;
  item.Text = FPersistent ? aParameter.ShortPath() + aParameter.ShortName() : aParameter.Label();
  const bool integer = dynamic_cast<IIntegerParameter*>(&aParameter) != nullptr;
  item.Field = AddField(aParameter.MeasureFieldName(), integer ? "INT64" : "REAL");
  FItems.push_back(std::move(item));
}

TSummaryStatisticFrame::TItem& TSummaryStatisticFrame::ViewItem(TStatisticViewSummary& aView) {
  TItem* item = FindItem(aView.GUID());
  if (!item) {
    TItem added;
    added.GUID = aView.GUID();
    added.View = &aView;
    added.Field = AddField(aView.ViewFieldName(), "REAL");
    FItems.push_back(std::move(added));
    item = &FItems.back();
  }
  item->Text = aView.Caption();
  return *item;
}

void TSummaryStatisticFrame::Attach(TVisualObject* aObject) {
  for (TParameter* parameter : ParametersOf(aObject)) AttachParameter(*parameter);
  Update(aObject);
}

void TSummaryStatisticFrame::Update(TVisualObject* aObject) {
  if (!FAutoUpdateMode) return;
  bool accepted = false;
  for (TParameter* parameter : ParametersOf(aObject)) {
    TItem* item = FindItem(parameter->GUID());
    TDevice* device = parameter->OwnerDevice();
    // A value of a poll still running, or from before the first completed poll, is not yet one.
    if (!item || !device || !parameter->IsActive() || device->PollInProcess() || device->LastPoll() == 0) continue;
    const int64_t t = device->CurrentDataTimestamp();
    auto& rows = FMemoryTable.Table().Rows;
    std::erase_if(rows, [&](const TSQLiteValues& aRow) {
      return aRow[DataDateTimeField].AsInt64() < t - AutoupdateSlidingFrame;
    });
    const auto at = std::lower_bound(rows.begin(), rows.end(), t, [](const TSQLiteValues& aRow, int64_t aTime) {
      return aRow[DataDateTimeField].AsInt64() < aTime;
    });
    const bool found = at != rows.end() && (*at)[DataDateTimeField].AsInt64() == t;
    const size_t index = static_cast<size_t>(at - rows.begin());
    if (!found) rows.insert(at, TSQLiteValues(MemoryTable().ColumnCount()));
    TSQLiteValues& row = rows[index];
    row[DataSourceField] = 0;
    row[DataDateTimeField] = static_cast<long long>(t);
    row[static_cast<size_t>(item->Field)] = nullptr;
    if (!parameter->IsError()) {
      if (auto* d = dynamic_cast<IDoubleParameter*>(parameter))
        row[static_cast<size_t>(item->Field)] = d->GetValue();
      else if (auto* i = dynamic_cast<IIntegerParameter*>(parameter))
        row[static_cast<size_t>(item->Field)] = static_cast<long long>(i->GetValue());
    }
    FMemoryTable.SetRecNo(index);
    for (TItem& view : FItems) {
      if (!view.View || (found && !view.View->FormulaVariable(parameter->GUID()))) continue;
      PrepareViews();
      FMemoryTable.SetRecNo(index);
      double value = 0;
      row[static_cast<size_t>(view.Field)] = nullptr;
      if (auto* d = dynamic_cast<TStatisticDoubleViewSummary*>(view.View); d && d->CalculateValue(t, value))
        row[static_cast<size_t>(view.Field)] = value;
    }
    FEndDataTimestamp = NowUnixMs();
    if (FEndDataTimestamp - FStartDataTimestamp > AutoupdateSlidingFrame)
      FStartDataTimestamp = FEndDataTimestamp - AutoupdateSlidingFrame;
    accepted = true;
  }
  if (!accepted) return;
  SummarizeMemoryTable();
  ShowSummary();
}

void TSummaryStatisticFrame::DeattachParameter(TParameter* aParameter) {
  aParameter->VisualDelegates().Remove(this);
  const auto found =
      std::find_if(FItems.begin(), FItems.end(), [&](const TItem& aItem) { return aItem.Parameter == aParameter; });
  if (found == FItems.end()) return;
  const int field = found->Field;
  FItems.erase(found);
  RemoveField(field);
  std::erase_if(FSummary, [&](const TSummaryReport& aReport) { return aReport.Source == aParameter; });
  PrepareViews();
}

void TSummaryStatisticFrame::BecameMeaninglessIfEmpty() {
  if (!FDestroying && !FPersistent && FItems.empty() && NonPersistentFrameBecameMeaninglessEvent)
    NonPersistentFrameBecameMeaninglessEvent();
}

void TSummaryStatisticFrame::Deattach(TVisualObject* aObject) {
  for (TParameter* parameter : ParametersOf(aObject)) DeattachParameter(parameter);
  BecameMeaninglessIfEmpty();
}

void TSummaryStatisticFrame::RemoveForever(TVisualObject* aObject) {
  Deattach(aObject);
  SaveSummaryStatistic();
}

TStatisticViewSummary* TSummaryStatisticFrame::AddStatisticView(std::unique_ptr<TStatisticViewSummary> aView) {
  TStatisticViewSummary* view = aView.get();
  FStatisticViews.push_back(std::move(aView));
  ViewItem(*view);
  PrepareViews();
  return view;
}

void TSummaryStatisticFrame::DeattachStatisticView(TStatisticViewSummary* aView) {
  const auto found =
      std::find_if(FItems.begin(), FItems.end(), [&](const TItem& aItem) { return aItem.View == aView; });
  if (found != FItems.end()) {
    const int field = found->Field;
    FItems.erase(found);
    RemoveField(field);
  }
  std::erase_if(FSummary, [&](const TSummaryReport& aReport) { return aReport.Source == aView; });
  std::erase_if(FStatisticViews, [&](const auto& aOwned) { return aOwned.get() == aView; });
  PrepareViews();
  BecameMeaninglessIfEmpty();
}

void TSummaryStatisticFrame::StatisticViewChanged(TStatisticViewSummary& aView) {
  ViewItem(aView);
  PrepareViews();
  FMemoryTableUpdateRequired = true;
}

void TSummaryStatisticFrame::SetItemsOrder(const std::vector<TGUID>& aOrder) {
  std::vector<TItem> ordered;
  for (const TGUID& guid : aOrder)
    if (TItem* item = FindItem(guid)) ordered.push_back(*item);
  for (const TItem& item : FItems)
    if (std::find(aOrder.begin(), aOrder.end(), item.GUID) == aOrder.end()) ordered.push_back(item);
  FItems = std::move(ordered);
}

std::vector<TParameter*> TSummaryStatisticFrame::AttachedParameters() const {
  std::vector<TParameter*> parameters;
  for (const TItem& item : FItems)
    if (item.Parameter) parameters.push_back(item.Parameter);
  return parameters;
}

std::vector<TParameter*> TSummaryStatisticFrame::AttachedActiveParameters() const {
  std::vector<TParameter*> parameters;
  for (const TItem& item : FItems)
    if (item.Parameter && item.Checked) parameters.push_back(item.Parameter);
  return parameters;
}

void TSummaryStatisticFrame::PrepareViews() {
  for (const auto& view : FStatisticViews) view->Prepare(FMemoryTable);
}

void TSummaryStatisticFrame::UpdateMemoryTable() {
  FStartDataTimestamp = LocalDateTimeToUnixMs(FStartDateTime);
  FEndDataTimestamp = LocalDateTimeToUnixMs(FEndDateTime);
  const std::vector<TParameter*> parameters = AttachedActiveParameters();
  TStatisticQuery query(parameters, FStartDataTimestamp, FEndDataTimestamp, false, true, true, false);
  query.OrderBy("DataDateTime", "A");
  auto& rows = FMemoryTable.Table().Rows;
  rows.clear();
  const std::vector<TStatisticDeviceQuery*> queries = query.GetQueries();
  const auto hasKeys = [](const TStatisticTable& aTable) {
    return aTable.FieldIndex("DataSource") >= 0 && aTable.FieldIndex("DataDateTime") >= 0;
  };
  if (queries.empty() || !hasKeys(queries[0]->Table())) return;

  const size_t width = MemoryTable().ColumnCount();
  std::unordered_map<int64_t, size_t> rowOfTime;
  for (size_t q = 0; q < queries.size(); ++q) {
    const TStatisticTable& source = queries[q]->Table();
    if (!hasKeys(source)) continue;
    const int sourceField = source.FieldIndex("DataSource");
    const int timeField = source.FieldIndex("DataDateTime");
    // (query column, table column, parameter) of every checked parameter this device has.
    struct TCopy {
      int From;
      int To;
      const TParameter* Parameter;
    };
    std::vector<TCopy> copies;
    for (const TItem& item : FItems) {
      if (!item.Parameter || !item.Checked) continue;
      const int from = source.FieldIndex(item.Parameter->MeasureFieldName());
      if (from >= 0) copies.push_back({from, item.Field, item.Parameter});
    }
    for (const TSQLiteValues& from : source.Rows) {
      const TSQLiteValue& dataSource = from[static_cast<size_t>(sourceField)];
      const int64_t time = from[static_cast<size_t>(timeField)].AsInt64();
      size_t at;
      // The first device's rows are appended one by one, so two of its rows at one time stay two.
      if (auto found = q == 0 ? rowOfTime.end() : rowOfTime.find(time); found != rowOfTime.end()) {
        at = found->second;
        TSQLiteValue& own = rows[at][DataSourceField];
        if (own.IsNull())
          own = dataSource;
        else if (!dataSource.IsNull() && own.AsInt64() != dataSource.AsInt64())
          own = -1;
      } else {
        at = rows.size();
        rows.emplace_back(width);
        rows.back()[DataSourceField] = dataSource.IsNull() ? TSQLiteValue() : TSQLiteValue(dataSource.AsInt64());
        rows.back()[DataDateTimeField] = static_cast<long long>(time);
        rowOfTime.emplace(time, at);
      }
      for (const TCopy& copy : copies)
        rows[at][static_cast<size_t>(copy.To)] = ColumnValue(*copy.Parameter, from[static_cast<size_t>(copy.From)]);
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const TSQLiteValues& a, const TSQLiteValues& b) {
    return a[DataDateTimeField].AsInt64() < b[DataDateTimeField].AsInt64();
  });
  PrepareViews();
  FMemoryTableUpdateRequired = false;
}

void TSummaryStatisticFrame::SummarizeMemoryTable() {
  FSummary.clear();
  std::vector<TSummaryItem> items;
  for (const TItem& item : FItems) {
    if (!item.Checked) continue;
    if (item.Parameter) {
      items.push_back(SummaryItemOfParameter(*item.Parameter, item.Field));
      continue;
    }
    TSummaryItem view;
    view.Source = item.View;
    view.Kind = TSummaryItem::TKind::View;
    view.Field = item.Field;
    view.Header = item.View->Caption();
    auto* doubleView = dynamic_cast<TStatisticDoubleViewSummary*>(item.View);
    if (doubleView) view.Decimals = doubleView->Decimal();
    view.ViewValue = [this, doubleView, prepared = false](size_t aRow, double& aValue) mutable {
      if (!doubleView) return false;
      // Each item walks the rows in ascending time once per slice: the view starts afresh.
      if (!prepared) {
        doubleView->Prepare(FMemoryTable);
        prepared = true;
      }
      FMemoryTable.SetRecNo(aRow);
      return doubleView->CalculateValue(MemoryTable().Rows[aRow][DataDateTimeField].AsInt64(), aValue);
    };
    items.push_back(std::move(view));
  }
  FSummary =
      km::SummarizeMemoryTable(MemoryTable(), FStartDataTimestamp, FEndDataTimestamp, FTimeChunk, items, Settings);
}

void TSummaryStatisticFrame::ShowSummary() {
  std::vector<const void*> checked;
  for (const TItem& item : FItems)
    if (item.Checked) checked.push_back(item.Parameter ? static_cast<const void*>(item.Parameter) : item.View);
  FMemo = km::ShowSummary(FSummary, checked, Comment, Settings);
}

void TSummaryStatisticFrame::AssertPermissionAndObjectIfPersistent(TUserPermission aPermission) const {
  if (!FPersistent) return;
  AssertUserPermission(aPermission);
  AssertUserObjectAccessible(FGUID, FCaption);
}

void TSummaryStatisticFrame::ExecuteUpdate() {
  AssertPermissionAndObjectIfPersistent(TUserPermission::upViewSummaryStatistic);
  if (FMemoryTableUpdateRequired) UpdateMemoryTable();
  FMemoryTableUpdateRequired = true;
  SummarizeMemoryTable();
  ShowSummary();
}

void TSummaryStatisticFrame::SettingsChanged(const std::string& aComment) {
  SaveSummaryStatistic();
  if (FPersistent && Journal) Journal->JournalAttachableFrameSettingsChanged(*this, aComment, LoggedUser().get());
}

TSummaryLines TSummaryStatisticFrame::ExportHeader(const TUser* aUser) const {
  return SummaryExportHeader(FCaption, FStartDataTimestamp, FEndDataTimestamp, FTimeChunk, aUser, Now());
}

std::string TSummaryStatisticFrame::SaveSummaryTXT(const TUser* aUser) const {
  return SummaryTXT(ExportHeader(aUser), FMemo);
}

TMemoryStream TSummaryStatisticFrame::SaveSummaryPDF(const TUser* aUser) const {
  return SummaryPDF(ExportHeader(aUser), FMemo);
}

void TSummaryStatisticFrame::SaveSummaryTXT(const std::string& aFile, const TUser* aUser) const {
  WriteTableExportFile(aFile, SaveSummaryTXT(aUser));
}

void TSummaryStatisticFrame::SaveSummaryPDF(const std::string& aFile, const TUser* aUser) const {
  const TMemoryStream stream = SaveSummaryPDF(aUser);
  WriteTableExportFile(aFile, std::string(stream.begin(), stream.end()));
}

void TSummaryStatisticFrame::ExportSummaryHTMForWebInterface(std::vector<std::string>& aStringList) const {
  SummaryHTML(FMemo, aStringList);
}

void TSummaryStatisticFrame::UpdateSummaryFromWebInterface(TDateTime aStart, TDateTime aEnd, int64_t aTimeChunk) {
  if (auto* parameter = dynamic_cast<TParameter*>(FRootObject))
    if (TItem* item = FindItem(parameter->GUID())) item->Checked = true;
  FTimeChunk = aTimeChunk;
  UpdateSummaryFromAutoreport(aStart, aEnd);
}

void TSummaryStatisticFrame::UpdateSummaryFromAutoreport(TDateTime aStart, TDateTime aEnd) {
  SetPeriod(aStart, aEnd);
  UpdateMemoryTable();
  SummarizeMemoryTable();
  ShowSummary();
}

std::string TSummaryStatisticFrame::ConfigDirectory() { return SummaryStatisticConfigDirectory(); }

std::string TSummaryStatisticFrame::ConfigFile() const {
  return IncludeTrailingPathDelimiter(ConfigDirectory()) + FGUID.ToString() + ".ini";
}

std::string TSummaryStatisticFrame::NonPersistentFrameConfigFile(const TUser* aUser) const {
  return km::NonPersistentFrameConfigFile(ConfigDirectory(), aUser, FRootObject);
}

void TSummaryStatisticFrame::SaveSummaryStatistic() const {
  if (FPersistent) return SaveSummaryStatistic(ConfigFile());
  const TUserPtr user = LoggedUser();
  const std::string file = NonPersistentFrameConfigFile(user.get());
  if (!file.empty()) SaveSummaryStatistic(file);
}

void TSummaryStatisticFrame::SaveSummaryStatistic(const std::string& aFile) const {
  TMemIniFile ini(aFile);
  ini.Clear();
  ini.WriteGUID(kFrameSection, "GUID", FGUID);
  ini.WriteString(kFrameSection, "Caption", FCaption);
  ini.WriteBool(kSummarySection, "AutoUpdateMode", FAutoUpdateMode);
  ini.WriteInt64(kSummarySection, "TimeChunk", FTimeChunk);
  ini.WriteBool(kSummarySection, "SummaryFactorMinimum", Settings.Minimum);
  ini.WriteBool(kSummarySection, "SummaryFactorMaximum", Settings.Maximum);
  ini.WriteBool(kSummarySection, "SummaryFactorAverage", Settings.Average);
  ini.WriteBool(kSummarySection, "SummaryFactorLowSignificanceThresholds", Settings.LowSignificanceThresholds);
  ini.WriteBool(kSummarySection, "SummaryFactorMediumSignificanceThresholds", Settings.MediumSignificanceThresholds);
  ini.WriteBool(kSummarySection, "SummaryFactorHighSignificanceThresholds", Settings.HighSignificanceThresholds);
  ini.WriteBool(kSummarySection, "RelativeDateTime", Settings.RelativeDateTime);
  ini.WriteBool(kSummarySection, "RealTimeData", Settings.RealTimeData);
  ini.WriteBool(kSummarySection, "AutomaticStatisticData", Settings.AutomaticStatisticData);
  ini.WriteBool(kSummarySection, "ManualStatisticData", Settings.ManualStatisticData);
  ini.WriteBool(kSummarySection, "Ascending", Settings.Ascending);
  ini.WriteBool(kSummarySection, "Descending", Settings.Descending);
  ini.WriteString(kSummarySection, "Comment", Comment);
  ini.WriteInt64(kSummarySection, "AutoupdateSlidingFrame", AutoupdateSlidingFrame);
  for (size_t i = 0; i < FStatisticViews.size(); ++i)
    FStatisticViews[i]->SaveStatisticView(ini, Format("StatisticView%zu", i));
  for (size_t i = 0; i < FItems.size(); ++i) {
    const std::string section = Format("ListBoxItem%zu", i);
    ini.WriteGUID(section, "GUID", FItems[i].GUID);
    ini.WriteBool(section, "Checked", FItems[i].Checked);
  }
  FAutoreportSummary->SaveAutoreport(ini, kAutoreportSection);
  ini.UpdateFile();
}

void TSummaryStatisticFrame::LoadSummaryStatistic(const std::string& aFile) {
  const TMemIniFile ini(aFile);
  FGUID = ini.ReadGUID(kFrameSection, "GUID", FGUID);
  FCaption = ini.ReadString(kFrameSection, "Caption", FCaption);
  FAutoUpdateMode = ini.ReadBool(kSummarySection, "AutoUpdateMode", FAutoUpdateMode);
  FTimeChunk = ini.ReadInt64(kSummarySection, "TimeChunk", FTimeChunk);
  Settings.Minimum = ini.ReadBool(kSummarySection, "SummaryFactorMinimum", Settings.Minimum);
  Settings.Maximum = ini.ReadBool(kSummarySection, "SummaryFactorMaximum", Settings.Maximum);
  Settings.Average = ini.ReadBool(kSummarySection, "SummaryFactorAverage", Settings.Average);
  Settings.LowSignificanceThresholds =
      ini.ReadBool(kSummarySection, "SummaryFactorLowSignificanceThresholds", Settings.LowSignificanceThresholds);
  Settings.MediumSignificanceThresholds =
      ini.ReadBool(kSummarySection, "SummaryFactorMediumSignificanceThresholds", Settings.MediumSignificanceThresholds);
  Settings.HighSignificanceThresholds =
      ini.ReadBool(kSummarySection, "SummaryFactorHighSignificanceThresholds", Settings.HighSignificanceThresholds);
  Settings.RelativeDateTime = ini.ReadBool(kSummarySection, "RelativeDateTime", Settings.RelativeDateTime);
  Settings.RealTimeData = ini.ReadBool(kSummarySection, "RealTimeData", Settings.RealTimeData);
  Settings.AutomaticStatisticData =
      ini.ReadBool(kSummarySection, "AutomaticStatisticData", Settings.AutomaticStatisticData);
  Settings.ManualStatisticData = ini.ReadBool(kSummarySection, "ManualStatisticData", Settings.ManualStatisticData);
  Settings.Ascending = ini.ReadBool(kSummarySection, "Ascending", Settings.Ascending);
  Settings.Descending = ini.ReadBool(kSummarySection, "Descending", Settings.Descending);
  Comment = ini.ReadString(kSummarySection, "Comment", Comment);
  AutoupdateSlidingFrame = ini.ReadInt64(kSummarySection, "AutoupdateSlidingFrame", AutoupdateSlidingFrame);
  const std::vector<TStatisticViewSummary*> loaded = LoadStatisticViewSections(ini, FStatisticViews);
  for (int i = 0;; ++i) {
    const std::string section = Format("ListBoxItem%d", i);
    if (!ini.SectionExists(section)) break;
    const TGUID guid = ini.ReadGUID(section, "GUID", TGUID::Empty());
    TItem* item = nullptr;
    if (std::shared_ptr<TParameter> parameter = guid.IsEmpty() ? nullptr : FindParameter(guid)) {
      AttachParameter(*parameter);
      item = FindItem(guid);
    } else {
      for (TStatisticViewSummary* view : loaded)
        if (view->GUID() == guid) item = &ViewItem(*view);
    }
    if (item) item->Checked = ini.ReadBool(section, "Checked", true);
  }
  PrepareViews();
  FAutoreportSummary->LoadAutoreport(ini, kAutoreportSection);
}

void TSummaryStatisticFrame::UpdateFromAutoreport(int64_t aStartMs, int64_t aEndMs) {
  UpdateSummaryFromAutoreport(UnixMsToLocalDateTime(aStartMs), UnixMsToLocalDateTime(aEndMs));
}

void TSummaryStatisticFrame::ExportAutoreport(TAutoreportFormat aFormat, std::ostream& aStream) {
  if (aFormat == TAutoreportFormat::TXT) {
    aStream << SaveSummaryTXT(nullptr);
  } else if (aFormat == TAutoreportFormat::PDF) {
    const TMemoryStream stream = SaveSummaryPDF(nullptr);
    aStream.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  } else {
    throw std::invalid_argument("The summary has no such autoreport format");
  }
}

TSummaryStatisticFrameRef CreateSummaryStatisticFrame(bool aPersistent) {
  return Frames().Add(std::make_shared<TSummaryStatisticFrame>(aPersistent));
}

void FreeSummaryStatisticFrame(const TSummaryStatisticFrame* aFrame) { Frames().Remove(aFrame); }
void FreeSummaryStatisticFrames() { Frames().Clear(); }
std::vector<TSummaryStatisticFrameRef> SummaryStatisticFrames() { return Frames().Snapshot(); }

void LoadSummaryStatisticFrames() {
  LoadWindowFiles(
      TSummaryStatisticFrame::ConfigDirectory(), [] { return CreateSummaryStatisticFrame(true); },
      &TSummaryStatisticFrame::LoadSummaryStatistic, FreeSummaryStatisticFrame);
}

void RegisterSummaryStatisticFrameTexts() { AddEnglishResourceStrings({{&SSummaryStatisticFrameCaption, "Summary"}}); }

void RegisterSummaryStatisticFrameWindows() {
  RegisterPersistentWindowsSource("TSummaryStatisticFrame", [] {
    std::vector<TPersistentWindow> windows;
    for (const TSummaryStatisticFrameRef& frame : SummaryStatisticFrames())
      if (frame->Persistent()) windows.push_back({frame->GUID(), frame->Caption()});
    return windows;
  });
}

}  // namespace km
