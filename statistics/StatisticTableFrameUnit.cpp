#include "statistics/StatisticTableFrameUnit.h"

#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/JournalUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "model/StatisticQueryUnit.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace km {

namespace {

// A stored value as the parameter's column holds it: floating-point or 64-bit integer.
TSQLiteValue ParameterValue(const TParameter& aParameter, const TSQLiteValue& aValue) {
  if (aValue.IsNull()) return {};
  if (dynamic_cast<const IIntegerParameter*>(&aParameter))
    return TSQLiteValue(static_cast<long long>(aValue.AsInt64()));
  return TSQLiteValue(aValue.AsFloat());
}

bool HasKeys(const TStatisticTable& aTable) {
  return aTable.FieldIndex("DataSource") >= 0 && aTable.FieldIndex("DataDateTime") >= 0;
}

}  // namespace

TStatisticTableFrame::TStatisticTableFrame(bool aPersistent, TVisualObject* aRootObject,
                                           const TResourceString& aCaption, std::string aFolder,
                                           int64_t aAutoupdateSlidingFrame)
    : TStatisticFrame(aPersistent, aRootObject, aCaption, std::move(aFolder), 760, 420),
      AutoupdateSlidingFrame(aAutoupdateSlidingFrame) {
  FDataset.Table().Columns = {{"DataSource", "SMALLINT"}, {"DataDateTime", "INT64"}};
}

TStatisticTableFrame::~TStatisticTableFrame() {
  for (const TStatisticItem& item : FItems)
    if (item.Parameter) item.Parameter->VisualDelegates().Remove(this);
}

void TStatisticTableFrame::SetAutoUpdateMode(bool aValue) {
  FAutoUpdateMode = aValue;
  SetUpdateGlowing(false);
  ClearRows();
  PrepareViews();
}

TStatisticItem* TStatisticTableFrame::FindItem(const TGUID& aGUID) {
  for (TStatisticItem& item : FItems)
    if (item.GUID == aGUID) return &item;
  return nullptr;
}

void TStatisticTableFrame::ClearRows() { FDataset.Table().Rows.clear(); }

void TStatisticTableFrame::ReleaseExportedData() {
  if (!FAutoUpdateMode) ReleaseRows();
}

void TStatisticTableFrame::ReleaseRows() {
  ClearRows();
  FDataset.Table().Rows.shrink_to_fit();
}

int TStatisticTableFrame::AddField(const std::string& aName, const std::string& aType) {
  FieldsChanging();
  FDataset.Table().Columns.push_back({aName, aType});
  for (TSQLiteValues& row : FDataset.Table().Rows) row.emplace_back();
  return static_cast<int>(FDataset.Table().Columns.size()) - 1;
}

void TStatisticTableFrame::RemoveFields(std::vector<int> aFields) {
  std::sort(aFields.begin(), aFields.end(), std::greater<>());
  FieldsChanging();
  auto& table = FDataset.Table();
  for (int field : aFields) {
    if (field < 0) continue;
    table.Columns.erase(table.Columns.begin() + field);
    for (TSQLiteValues& row : table.Rows) row.erase(row.begin() + field);
    for (TStatisticItem& item : FItems)
      for (int* f : {&item.ValueField, &item.CommentField})
        if (*f > field) --*f;
  }
}

void TStatisticTableFrame::AttachParameter(TParameter& aParameter) {
  aParameter.VisualDelegates().Add(this);
  TStatisticItem* item = FindItem(aParameter.GUID());
  if (!item) {
    FItems.push_back({});
    item = &FItems.back();
    item->GUID = aParameter.GUID();
    item->Parameter = &aParameter;
    AddParameterFields(*item, aParameter);
    ItemsChanged();
  }
  item->Text = ParameterItemText(aParameter, Persistent());
}

TStatisticItem& TStatisticTableFrame::ViewItem(TStatisticDatasetView& aView) {
  TStatisticItem* item = FindItem(aView.GUID());
  if (!item) {
    FItems.push_back({});
    item = &FItems.back();
    item->GUID = aView.GUID();
    item->View = &aView;
    item->ValueField = AddField(aView.ViewFieldName(), "REAL");
    ItemsChanged();
  }
  item->Text = aView.Caption();
  return *item;
}

void TStatisticTableFrame::Attach(TVisualObject* aObject) {
  for (TParameter* parameter : ParametersOf(aObject)) AttachParameter(*parameter);
  Update(aObject);
}

void TStatisticTableFrame::Update(TVisualObject* aObject) {
  if (!FAutoUpdateMode) return;
  bool accepted = false;
  for (TParameter* parameter : ParametersOf(aObject)) {
    const TStatisticItem* item = FindItem(parameter->GUID());
    TDevice* device = parameter->OwnerDevice();
    // A value of a poll still running, or from before the first completed poll, is not yet one.
    if (!item || !device || !parameter->IsActive() || device->PollInProcess() || device->LastPoll() == 0) continue;
    LiveRow(*item, *parameter, device->CurrentDataTimestamp());
    accepted = true;
  }
  if (!accepted) return;
  LiveRowsChanged();
  Changed();
}

void TStatisticTableFrame::LiveRowStarting(int64_t, bool) {}

void TStatisticTableFrame::LiveRow(const TStatisticItem& aItem, TParameter& aParameter, int64_t aTimestamp) {
  const int64_t t = aTimestamp;
  auto& rows = FDataset.Table().Rows;
  // Rows leave by time, oldest first, whatever order they are shown in.
  rows.erase(rows.begin(), std::find_if(rows.begin(), rows.end(), [&](const TSQLiteValues& aRow) {
               return aRow[DataDateTimeField].AsInt64() >= t - AutoupdateSlidingFrame;
             }));
  LiveRowStarting(t, rows.empty());
  const size_t at = LowerBound(t);
  const bool found = at < rows.size() && rows[at][DataDateTimeField].AsInt64() == t;
  if (!found) rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), TSQLiteValues(Table().ColumnCount()));
  TSQLiteValues& row = rows[at];
  row[DataSourceField] = 0;
  row[DataDateTimeField] = static_cast<long long>(t);
  if (aItem.ValueField >= 0) {
    TSQLiteValue& value = row[static_cast<size_t>(aItem.ValueField)];
    value = nullptr;
    if (!aParameter.IsError()) {
      if (auto* d = dynamic_cast<IDoubleParameter*>(&aParameter))
        value = d->GetValue();
      else if (auto* i = dynamic_cast<IIntegerParameter*>(&aParameter))
        value = static_cast<long long>(i->GetValue());
    }
  }
  if (aItem.CommentField >= 0) {
    TSQLiteValue& comment = row[static_cast<size_t>(aItem.CommentField)];
    comment = nullptr;
    const std::string note = aParameter.ErrorAndWarningAndInfoString();
    if (!note.empty()) comment = note;
  }
  // An existing row recalculates the views that read this parameter, a new row every view.
  std::vector<const TStatisticItem*> views;
  for (const TStatisticItem& item : FItems)
    if (item.View && (!found || item.View->FormulaVariable(aParameter.GUID()))) views.push_back(&item);
  if (views.empty()) return;
  LiveViewsStarting();
  FDataset.SetRecNo(at);
  for (const TStatisticItem* view : views) {
    TSQLiteValue& cell = row[static_cast<size_t>(view->ValueField)];
    cell = nullptr;
    double value = 0;
    if (CalculateView(*view->View, t, value)) cell = value;
  }
}

void TStatisticTableFrame::DeattachParameter(TParameter* aParameter) {
  aParameter->VisualDelegates().Remove(this);
  const auto found = std::find_if(FItems.begin(), FItems.end(),
                                  [&](const TStatisticItem& aItem) { return aItem.Parameter == aParameter; });
  if (found == FItems.end()) return;
  const std::vector<int> fields{found->ValueField, found->CommentField};
  FItems.erase(found);
  RemoveFields(fields);
  PrepareViews();
}

void TStatisticTableFrame::Deattach(TVisualObject* aObject) {
  for (TParameter* parameter : ParametersOf(aObject)) DeattachParameter(parameter);
  ItemsChanged();
  BecameMeaninglessIfEmpty(FItems.empty());
}

void TStatisticTableFrame::RemoveForever(TVisualObject* aObject) {
  Deattach(aObject);
  SaveStatisticFrame();
}

TStatisticDatasetView* TStatisticTableFrame::AddStatisticView(std::unique_ptr<TStatisticDatasetView> aView) {
  TStatisticDatasetView* view = aView.get();
  FStatisticViews.push_back(std::move(aView));
  ViewItem(*view);
  PrepareViews();
  return view;
}

void TStatisticTableFrame::DeattachStatisticView(TStatisticDatasetView* aView) {
  const auto found =
      std::find_if(FItems.begin(), FItems.end(), [&](const TStatisticItem& aItem) { return aItem.View == aView; });
  if (found != FItems.end()) {
    const int field = found->ValueField;
    FItems.erase(found);
    RemoveFields({field});
  }
  std::erase_if(FStatisticViews, [&](const auto& aOwned) { return aOwned.get() == aView; });
  PrepareViews();
  ItemsChanged();
  BecameMeaninglessIfEmpty(FItems.empty());
}

void TStatisticTableFrame::StatisticViewChanged(TStatisticDatasetView& aView) {
  ViewItem(aView);
  PrepareViews();
}

void TStatisticTableFrame::SetItemsOrder(const std::vector<TGUID>& aOrder) {
  std::vector<TStatisticItem> ordered;
  for (const TGUID& guid : aOrder)
    if (TStatisticItem* item = FindItem(guid)) ordered.push_back(*item);
  for (const TStatisticItem& item : FItems)
    if (std::find(aOrder.begin(), aOrder.end(), item.GUID) == aOrder.end()) ordered.push_back(item);
  FItems = std::move(ordered);
}

std::vector<TParameter*> TStatisticTableFrame::AttachedParameters() const {
  std::vector<TParameter*> parameters;
  for (const TStatisticItem& item : FItems)
    if (item.Parameter) parameters.push_back(item.Parameter);
  return parameters;
}

void TStatisticTableFrame::PrepareViews() {
  for (const auto& view : FStatisticViews) view->Prepare(FDataset);
}

bool TStatisticTableFrame::CalculateView(TStatisticDatasetView& aView, int64_t aTimestamp, double& aValue) {
  if (auto* grid = dynamic_cast<TStatisticDoubleViewGrid*>(&aView)) return grid->CalculateValue(aTimestamp, aValue);
  if (auto* summary = dynamic_cast<TStatisticDoubleViewSummary*>(&aView))
    return summary->CalculateValue(aTimestamp, aValue);
  return false;
}

size_t TStatisticTableFrame::LowerBound(int64_t aDataDateTime) const {
  const auto& rows = Table().Rows;
  return static_cast<size_t>(std::lower_bound(rows.begin(), rows.end(), aDataDateTime,
                                              [](const TSQLiteValues& aRow, int64_t aTime) {
                                                return aRow[DataDateTimeField].AsInt64() < aTime;
                                              }) -
                             rows.begin());
}

bool TStatisticTableFrame::ReadStoredRows(const std::vector<TParameter*>& aParameters, int64_t aStart, int64_t aEnd,
                                          bool aComments, bool aConvert, int64_t& aEarliest) {
  TStatisticQuery query(aParameters, aStart, aEnd, false, true, true, aComments);
  query.OrderBy("DataDateTime", "A");
  ClearRows();
  const std::vector<TStatisticDeviceQuery*> queries = query.GetQueries();
  if (queries.empty() || !HasKeys(queries[0]->Table())) return false;

  const std::unordered_set<const TParameter*> taken(aParameters.begin(), aParameters.end());
  auto& rows = FDataset.Table().Rows;
  const size_t width = Table().ColumnCount();
  std::unordered_map<int64_t, size_t> rowOfTime;
  bool any = false;
  for (size_t q = 0; q < queries.size(); ++q) {
    const TStatisticTable& source = queries[q]->Table();
    if (!HasKeys(source)) continue;
    const int sourceField = source.FieldIndex("DataSource");
    const int timeField = source.FieldIndex("DataDateTime");
    // (query column, table field, parameter whose kind the value takes, or none) of every
    // field of the items read that this device has.
    struct TCopy {
      int From;
      int To;
      const TParameter* Convert;
    };
    std::vector<TCopy> copies;
    for (const TStatisticItem& item : FItems) {
      if (!item.Parameter || !taken.contains(item.Parameter)) continue;
      if (item.ValueField >= 0)
        if (const int from = source.FieldIndex(item.Parameter->MeasureFieldName()); from >= 0)
          copies.push_back({from, item.ValueField, aConvert ? item.Parameter : nullptr});
      if (item.CommentField >= 0)
        if (const int from = source.FieldIndex(item.Parameter->CommentFieldName()); from >= 0)
          copies.push_back({from, item.CommentField, nullptr});
    }
    if (!source.Rows.empty()) {
      const int64_t first = source.Rows.front()[static_cast<size_t>(timeField)].AsInt64();
      aEarliest = any ? std::min(aEarliest, first) : first;
      any = true;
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
        else if (!(own == dataSource))
          own = -1;
      } else {
        at = rows.size();
        rows.emplace_back(width);
        rows.back()[DataSourceField] = dataSource.IsNull() ? TSQLiteValue() : TSQLiteValue(dataSource.AsInt64());
        rows.back()[DataDateTimeField] = static_cast<long long>(time);
        rowOfTime.emplace(time, at);
      }
      for (const TCopy& copy : copies) {
        const TSQLiteValue& value = from[static_cast<size_t>(copy.From)];
        rows[at][static_cast<size_t>(copy.To)] = copy.Convert ? ParameterValue(*copy.Convert, value) : value;
      }
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const TSQLiteValues& a, const TSQLiteValues& b) {
    return a[DataDateTimeField].AsInt64() < b[DataDateTimeField].AsInt64();
  });
  return true;
}

void TStatisticTableFrame::SaveViews(TMemIniFile& aIni) const { SaveStatisticViewSections(aIni, FStatisticViews); }

void TStatisticTableFrame::LoadViews(const TMemIniFile& aIni) {
  // A damaged view is passed over alone: the window, its other views and its autoreport load.
  LoadStatisticViewSections<TStatisticDatasetView>(
      aIni, FStatisticViews, [this](const TStatisticDatasetView& aView) { return OwnView(aView); },
      [this](const std::string& aSection, const std::string& aReason) {
        return StatisticViewDamaged(aSection, aReason, false);
      });
}

void TStatisticTableFrame::SaveItems(TMemIniFile& aIni, const char* aPrefix) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    const std::string section = aPrefix + std::to_string(i);
    aIni.WriteGUID(section, "GUID", FItems[i].GUID);
    SaveItem(aIni, section, FItems[i]);
  }
}

void TStatisticTableFrame::LoadItems(const TMemIniFile& aIni, const char* aPrefix) {
  for (int i = 0;; ++i) {
    const std::string section = aPrefix + std::to_string(i);
    if (!aIni.SectionExists(section)) break;
    const TGUID guid = aIni.ReadGUID(section, "GUID", TGUID::Empty());
    TStatisticItem* item = nullptr;
    if (std::shared_ptr<TParameter> parameter = guid.IsEmpty() ? nullptr : FindParameter(guid)) {
      AttachParameter(*parameter);
      item = FindItem(guid);
    } else {
      for (const auto& view : FStatisticViews)
        if (view->GUID() == guid) item = &ViewItem(*view);
    }
    if (item) LoadItem(aIni, section, *item);
  }
  // A view whose item was lost in the file still gets one.
  for (const auto& view : FStatisticViews) ViewItem(*view);
  PrepareViews();
}

}  // namespace km
