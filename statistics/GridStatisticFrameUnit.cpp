#include "statistics/GridStatisticFrameUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/FormatSettingsUnit.h"
#include "base/StringUtils.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/DocumentListUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "model/IntegerThresholdUnit.h"
#include "model/JournalUnit.h"
#include "statistics/JournalFrameUnit.h"
#include "statistics/StatisticFrameFilesUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "model/StatisticQueryUnit.h"
#include "model/WindowSettingsFoldersUnit.h"
#include "platform/ConfigurationFolder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <unordered_map>

namespace km {

KM_RESOURCESTRING(SGridStatisticFrameCaption, "Таблица");
KM_RESOURCESTRING(SGridDateTimeColumn, "Дата/время");
KM_RESOURCESTRING(SGridNoMeasurementsHint,
                  "База данных программы не содержит измерений за выбранный период!\r\nЕсли вы только подключили "
                  "прибор к компьютеру, загрузите накопленную им статистику в программу, а также проверьте настройки "
                  "записи в БД результата опроса прибора в реальном времени.");
KM_RESOURCESTRING(SGridFilteredOutHint,
                  "Данные за выбранный период существуют, но не были выведены в таблицу из-за выставленных "
                  "настроек!\r\nПроверьте настройки этого окна просмотра статистики в табличном виде.");

namespace {

constexpr const char* kFrameSection = "AttachableFrame";
constexpr const char* kGridSection = "GridStatisticFrame";
constexpr const char* kDateTimeSection = "DataDateTimeColumn";
constexpr const char* kAutoreportSection = "Autoreport0";
constexpr double kGlyphColumnWidth = 22;

TDocumentList<TGridStatisticFrame>& Frames() {
  static TDocumentList<TGridStatisticFrame> frames;
  return frames;
}

const char* kDateTimeFormat = "dd.mm.yyyy hh:nn:ss";

int64_t PeriodBound(TDateTime aLocal) {
  const int64_t ms = LocalDateTimeToUnixMs(aLocal);
  return (ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000)) * 1000;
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

// The first of the parameter's thresholds, active or not, that the value violates: its mark.
std::string ThresholdMark(const TParameter& aParameter, const TSQLiteValue& aValue) {
  for (const auto& owned : aParameter.Thresholds()) {
    const TThreshold* threshold = owned.get();
    bool violated = false;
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

TGridStatisticFrame::TGridStatisticFrame(bool aPersistent)
    : FPersistent(aPersistent), FGUID(TGUID::NewGUID()), FCaption(LoadResString(SGridStatisticFrameCaption)) {
  const TDateTime today = DateOf(Now());
  FStartDateTime = today;
  FEndDateTime = today + EncodeTime(23, 59, 59, 0);
  FDataset.Table().Columns = {{"DataSource", "SMALLINT"}, {"DataDateTime", "INT64"}};
  FAutoreportGrid = std::make_unique<TAutoreportGrid>(this);
}

TGridStatisticFrame::TGridStatisticFrame(TVisualObject* aRootObject) : TGridStatisticFrame(false) {
  FRootObject = aRootObject;
}

TGridStatisticFrame::~TGridStatisticFrame() {
  FDestroying = true;
  FAutoreportGrid.reset();
  for (const TColumn& column : FColumns)
    if (column.Parameter) column.Parameter->VisualDelegates().Remove(this);
}

void TGridStatisticFrame::SetPeriod(TDateTime aStart, TDateTime aEnd) {
  FStartDateTime = aStart;
  FEndDateTime = aEnd;
}

void TGridStatisticFrame::SetAutoUpdateMode(bool aValue) {
  FAutoUpdateMode = aValue;
  FUpdateRequired = false;
  CloseTable();
  PrepareViews();
  FHint.clear();
}

void TGridStatisticFrame::CloseTable() {
  FDataset.Table().Rows.clear();
  FRowPositions.clear();
  FOpen = false;
}

int TGridStatisticFrame::AddField(const std::string& aName, const std::string& aType) {
  CloseTable();
  FDataset.Table().Columns.push_back({aName, aType});
  return static_cast<int>(FDataset.Table().Columns.size()) - 1;
}

void TGridStatisticFrame::RemoveFields(std::vector<int> aFields) {
  std::sort(aFields.begin(), aFields.end(), std::greater<>());
  CloseTable();
  auto& columns = FDataset.Table().Columns;
  for (int field : aFields) {
    if (field < 0) continue;
    columns.erase(columns.begin() + field);
    for (TColumn& column : FColumns)
      for (int* f : {&column.MeasureField, &column.CommentField, &column.ViewField})
        if (*f > field) --*f;
  }
}

TGridStatisticFrame::TColumn* TGridStatisticFrame::FindColumn(const TGUID& aGUID) {
  for (TColumn& column : FColumns)
    if (column.GUID == aGUID) return &column;
  return nullptr;
}

void TGridStatisticFrame::AttachParameter(TParameter& aParameter) {
  aParameter.VisualDelegates().Add(this);
  TColumn* column = FindColumn(aParameter.GUID());
  if (!column) {
    FColumns.push_back({});
    column = &FColumns.back();
    column->GUID = aParameter.GUID();
    FUpdateRequired = true;
  }
  column->Parameter = &aParameter;
  column->Header = FPersistent ? aParameter.ShortPath() + aParameter.ShortName() : aParameter.Label();
  const bool numeric = dynamic_cast<IDoubleParameter*>(&aParameter) != nullptr ||
                       dynamic_cast<IIntegerParameter*>(&aParameter) != nullptr;
  auto& fields = FDataset.Table().Columns;
  if (numeric && (column->MeasureField < 0 || fields[column->MeasureField].Name != aParameter.MeasureFieldName())) {
    if (column->MeasureField >= 0) RemoveFields({column->MeasureField});
    column = FindColumn(aParameter.GUID());
    column->MeasureField = AddField(aParameter.MeasureFieldName(), "");
  }
  if (column->CommentField < 0 || fields[column->CommentField].Name != aParameter.CommentFieldName()) {
    if (column->CommentField >= 0) RemoveFields({column->CommentField});
    column = FindColumn(aParameter.GUID());
    column->CommentField = AddField(aParameter.CommentFieldName(), "TEXT");
  }
}

TGridStatisticFrame::TColumn& TGridStatisticFrame::ViewColumn(TStatisticViewGrid& aView) {
  TColumn* column = FindColumn(aView.GUID());
  if (!column) {
    FColumns.push_back({});
    column = &FColumns.back();
    column->GUID = aView.GUID();
    column->View = &aView;
    column->ViewField = AddField(aView.ViewFieldName(), "REAL");
    FUpdateRequired = true;
  }
  column->Header = aView.Caption();
  return *column;
}

void TGridStatisticFrame::Attach(TVisualObject* aObject) {
  for (TParameter* parameter : ParametersOf(aObject)) AttachParameter(*parameter);
  Update(aObject);
}

void TGridStatisticFrame::Update(TVisualObject* aObject) {
  if (!FAutoUpdateMode) return;
  for (TParameter* parameter : ParametersOf(aObject)) {
    TColumn* column = FindColumn(parameter->GUID());
    TDevice* device = parameter->OwnerDevice();
    if (!column || !device || !parameter->IsActive() || device->LastPoll() == 0) continue;
    const int64_t t = device->CurrentDataTimestamp();
    // Rows leave by time, oldest first, whatever order the grid shows them in.
    auto& rows = FDataset.Table().Rows;
    const auto keep = std::find_if(rows.begin(), rows.end(), [&](const TSQLiteValues& aRow) {
      return aRow[DataDateTimeField].AsInt64() >= t - AutoupdateSlidingFrame;
    });
    rows.erase(rows.begin(), keep);
    if (!FOpen || rows.empty()) {
      if (rows.empty()) FStartDateTime0 = t;
      FOpen = true;
    }
    size_t at = LowerBound(t);
    const bool found = at < rows.size() && rows[at][DataDateTimeField].AsInt64() == t;
    if (!found) rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), TSQLiteValues(Table().ColumnCount()));
    TSQLiteValues& row = rows[at];
    row[DataSourceField] = 0;
    row[DataDateTimeField] = t;
    if (column->MeasureField >= 0) {
      row[column->MeasureField] = nullptr;
      if (!parameter->IsError()) {
        if (auto* d = dynamic_cast<IDoubleParameter*>(parameter))
          row[column->MeasureField] = d->GetValue();
        else if (auto* i = dynamic_cast<IIntegerParameter*>(parameter))
          row[column->MeasureField] = static_cast<long long>(i->GetValue());
      }
    }
    row[column->CommentField] = nullptr;
    const std::string note = parameter->ErrorAndWarningAndInfoString();
    if (!note.empty()) row[column->CommentField] = note;
    FDataset.SetRecNo(at);
    for (TColumn& view : FColumns) {
      if (!view.View || (found && !view.View->FormulaVariable(parameter->GUID()))) continue;
      double value = 0;
      row[view.ViewField] = nullptr;
      if (auto* d = dynamic_cast<TStatisticDoubleViewGrid*>(view.View); d && d->CalculateValue(t, value))
        row[view.ViewField] = value;
    }
  }
  ShowTable();
}

void TGridStatisticFrame::DeattachParameter(TParameter* aParameter) {
  aParameter->VisualDelegates().Remove(this);
  const auto found = std::find_if(FColumns.begin(), FColumns.end(),
                                  [&](const TColumn& aColumn) { return aColumn.Parameter == aParameter; });
  if (found == FColumns.end()) return;
  const std::vector<int> fields{found->MeasureField, found->CommentField};
  FColumns.erase(found);
  RemoveFields(fields);
  PrepareViews();
}

void TGridStatisticFrame::Deattach(TVisualObject* aObject) {
  for (TParameter* parameter : ParametersOf(aObject)) DeattachParameter(parameter);
  if (!FDestroying && !FPersistent && FColumns.empty() && NonPersistentFrameBecameMeaninglessEvent)
    NonPersistentFrameBecameMeaninglessEvent();
}

void TGridStatisticFrame::RemoveForever(TVisualObject* aObject) {
  Deattach(aObject);
  SaveGridStatistic();
}

TStatisticViewGrid* TGridStatisticFrame::AddStatisticView(std::unique_ptr<TStatisticViewGrid> aView) {
  TStatisticViewGrid* view = aView.get();
  FStatisticViews.push_back(std::move(aView));
  ViewColumn(*view);
  PrepareViews();
  return view;
}

void TGridStatisticFrame::DeattachStatisticView(TStatisticViewGrid* aView) {
  const auto found =
      std::find_if(FColumns.begin(), FColumns.end(), [&](const TColumn& aColumn) { return aColumn.View == aView; });
  if (found != FColumns.end()) {
    const int field = found->ViewField;
    FColumns.erase(found);
    RemoveFields({field});
  }
  std::erase_if(FStatisticViews, [&](const auto& aOwned) { return aOwned.get() == aView; });
  PrepareViews();
}

void TGridStatisticFrame::SetColumnsOrder(const std::vector<TGUID>& aOrder) {
  std::vector<TColumn> ordered;
  for (const TGUID& guid : aOrder)
    if (TColumn* column = FindColumn(guid)) ordered.push_back(*column);
  for (const TColumn& column : FColumns)
    if (std::find(aOrder.begin(), aOrder.end(), column.GUID) == aOrder.end()) ordered.push_back(column);
  FColumns = std::move(ordered);
}

void TGridStatisticFrame::SetColumnVisible(size_t aColumn, bool aVisible) { FColumns.at(aColumn).Visible = aVisible; }
void TGridStatisticFrame::SetColumnWidth(size_t aColumn, double aWidth) { FColumns.at(aColumn).Width = aWidth; }

std::vector<TParameter*> TGridStatisticFrame::AttachedParameters() const {
  std::vector<TParameter*> parameters;
  for (const TColumn& column : FColumns)
    if (column.Parameter) parameters.push_back(column.Parameter);
  return parameters;
}

void TGridStatisticFrame::PrepareViews() {
  for (const auto& view : FStatisticViews) view->Prepare(FDataset);
}

size_t TGridStatisticFrame::LowerBound(int64_t aDataDateTime) const {
  const auto& rows = Table().Rows;
  return static_cast<size_t>(std::lower_bound(rows.begin(), rows.end(), aDataDateTime,
                                              [](const TSQLiteValues& aRow, int64_t aTime) {
                                                return aRow[DataDateTimeField].AsInt64() < aTime;
                                              }) -
                             rows.begin());
}

void TGridStatisticFrame::UpdateTable() {
  const int64_t start = PeriodBound(FStartDateTime);
  const int64_t end = PeriodBound(FEndDateTime);
  const std::vector<TParameter*> parameters = AttachedParameters();
  TStatisticQuery query(parameters, start, end, false, true, true, true);
  query.OrderBy("DataDateTime", "A");
  CloseTable();
  FOpen = true;
  FHint.clear();
  const std::vector<TStatisticDeviceQuery*> queries = query.GetQueries();
  if (queries.empty()) return;
  const auto hasKeys = [](const TStatisticTable& aTable) {
    return aTable.FieldIndex("DataSource") >= 0 && aTable.FieldIndex("DataDateTime") >= 0;
  };
  if (!hasKeys(queries[0]->Table())) return;

  auto& rows = FDataset.Table().Rows;
  const size_t width = Table().ColumnCount();
  std::unordered_map<int64_t, size_t> rowOfTime;
  bool sorted = true;
  int64_t earliest = 0;
  bool any = false;
  for (size_t q = 0; q < queries.size(); ++q) {
    const TStatisticTable& source = queries[q]->Table();
    if (!hasKeys(source)) continue;
    const int sourceField = source.FieldIndex("DataSource");
    const int timeField = source.FieldIndex("DataDateTime");
    // The table field each of the query's columns of an attached parameter goes to.
    std::vector<std::pair<int, int>> copies;
    for (const TColumn& column : FColumns) {
      if (!column.Parameter) continue;
      if (column.MeasureField >= 0) {
        const int from = source.FieldIndex(column.Parameter->MeasureFieldName());
        if (from >= 0) copies.emplace_back(from, column.MeasureField);
      }
      const int from = source.FieldIndex(column.Parameter->CommentFieldName());
      if (from >= 0) copies.emplace_back(from, column.CommentField);
    }
    if (!source.Rows.empty()) {
      const int64_t first = source.Rows.front()[static_cast<size_t>(timeField)].AsInt64();
      earliest = any ? std::min(earliest, first) : first;
      any = true;
    }
    for (const TSQLiteValues& from : source.Rows) {
      const TSQLiteValue& dataSource = from[static_cast<size_t>(sourceField)];
      const int64_t time = from[static_cast<size_t>(timeField)].AsInt64();
      size_t at;
      if (auto found = q == 0 ? rowOfTime.end() : rowOfTime.find(time); found != rowOfTime.end()) {
        at = found->second;
        TSQLiteValue& own = rows[at][DataSourceField];
        if (own.IsNull())
          own = dataSource;
        else if (!(own == dataSource))
          own = -1;
      } else {
        at = rows.size();
        if (q > 0 && !rows.empty() && rows.back()[DataDateTimeField].AsInt64() > time) sorted = false;
        rows.emplace_back(width);
        rows.back()[DataSourceField] = dataSource.IsNull() ? TSQLiteValue() : TSQLiteValue(dataSource.AsInt64());
        rows.back()[DataDateTimeField] = time;
        rowOfTime.emplace(time, at);
      }
      for (const auto& [fromField, toField] : copies)
        rows[at][static_cast<size_t>(toField)] = from[static_cast<size_t>(fromField)];
    }
  }
  if (!sorted)
    std::stable_sort(rows.begin(), rows.end(), [](const TSQLiteValues& a, const TSQLiteValues& b) {
      return a[DataDateTimeField].AsInt64() < b[DataDateTimeField].AsInt64();
    });
  FStartDateTime0 = earliest;
  FUpdateRequired = false;
  ShowTable();
}

void TGridStatisticFrame::CalculateViews() {
  if (FStatisticViews.empty()) return;
  PrepareViews();
  std::vector<size_t> ascending = FRowPositions;
  std::sort(ascending.begin(), ascending.end());
  auto& rows = FDataset.Table().Rows;
  for (size_t record : ascending) {
    FDataset.SetRecNo(record);
    const int64_t time = rows[record][DataDateTimeField].AsInt64();
    for (TColumn& column : FColumns) {
      if (!column.View) continue;
      rows[record][static_cast<size_t>(column.ViewField)] = nullptr;
      double value = 0;
      if (auto* view = dynamic_cast<TStatisticDoubleViewGrid*>(column.View); view && view->CalculateValue(time, value))
        rows[record][static_cast<size_t>(column.ViewField)] = value;
    }
  }
}

void TGridStatisticFrame::ShowTable() {
  if (!FOpen) return;
  FHint.clear();
  const auto& rows = Table().Rows;
  const size_t n = rows.size();
  FRowPositions.clear();
  FRowPositions.reserve(n);
  const bool filtered = !RealTimeData || !AutomaticStatisticData || !ManualStatisticData;
  for (size_t i = 0; i < n; ++i) {
    const size_t record = FAscending ? i : n - 1 - i;
    if (filtered) {
      const TSQLiteValue& source = rows[record][DataSourceField];
      if (source.IsNull()) continue;
      const int64_t value = source.AsInt64();
      if ((value == 0 && !RealTimeData) || (value == 1 && !AutomaticStatisticData) ||
          (value == 2 && !ManualStatisticData))
        continue;
    }
    FRowPositions.push_back(record);
  }
  CalculateViews();
  if (n == 0 && !AttachedParameters().empty())
    FHint = LoadResString(SGridNoMeasurementsHint);
  else if (n > 0 && FRowPositions.empty())
    FHint = LoadResString(SGridFilteredOutHint);
}

int TGridStatisticFrame::DataSourceGlyph(const TSQLiteValue& aDataSource) {
  if (aDataSource.IsNull()) return -1;
  switch (aDataSource.AsInt64()) {
    case 0: return 7;
    case 1: return 6;
    case 2: return 17;
    default: return -1;
  }
}

std::string TGridStatisticFrame::ParameterCellText(const TColumn& aColumn, const TSQLiteValues& aRow) const {
  std::string text;
  if (aColumn.MeasureField >= 0) {
    const TSQLiteValue& value = aRow[static_cast<size_t>(aColumn.MeasureField)];
    if (!value.IsNull()) {
      if (auto* d = dynamic_cast<IDoubleParameter*>(aColumn.Parameter))
        text = FormatFloatLocale(value.AsFloat(), d->GetDecimal());
      else
        text = std::to_string(value.AsInt64());
      if (HighlightThresholds) {
        const std::string mark = ThresholdMark(*aColumn.Parameter, value);
        if (!mark.empty()) text = Format("%s (%s)", text.c_str(), mark.c_str());
      }
    }
  }
  if (ShowErrorWarningString && aColumn.CommentField >= 0) {
    const TSQLiteValue& note = aRow[static_cast<size_t>(aColumn.CommentField)];
    if (!note.IsNull())
      text = text.empty() ? Format("{%s}", note.AsString().c_str())
                          : Format("%s {%s}", text.c_str(), note.AsString().c_str());
  }
  return text;
}

std::string TGridStatisticFrame::CellText(size_t aColumn, size_t aRow, TLocalTimeZone* aZone) const {
  if (!FOpen) return {};
  const TSQLiteValues& row = Table().Rows[FRowPositions[aRow]];
  if (aColumn == GlyphColumn) return std::to_string(DataSourceGlyph(row[DataSourceField]));
  const int64_t time = row[DataDateTimeField].AsInt64();
  if (aColumn == DateTimeColumn) {
    if (RelativeDateTime) {
      const auto s = static_cast<long long>(std::llround(static_cast<double>(time - FStartDateTime0) / 1000.0));
      return Format("%.02lld:%.02lld:%.02lld", s / 3600, (s % 3600) / 60, s % 60);
    }
    const int64_t seconds = std::llround(static_cast<double>(time) / 1000.0);
    return FormatDateTime(kDateTimeFormat,
                          aZone ? aZone->UnixMsToLocalDateTime(seconds * 1000) : UnixMsToLocalDateTime(seconds * 1000));
  }
  const TColumn& column = FColumns.at(aColumn - FixedColumns);
  if (column.Parameter) return ParameterCellText(column, row);
  const TSQLiteValue& value = row[static_cast<size_t>(column.ViewField)];
  if (auto* view = dynamic_cast<TStatisticDoubleViewGrid*>(column.View); view && !value.IsNull())
    return FormatFloatLocale(value.AsFloat(), view->Decimal());
  return {};
}

std::string TGridStatisticFrame::DateTimeColumnHeader() { return LoadResString(SGridDateTimeColumn); }

std::string TGridStatisticFrame::HeaderText(const TUser* aUser) const {
  const std::string start = FormatDateTime(kDateTimeFormat, FStartDateTime);
  const std::string end = FormatDateTime(kDateTimeFormat, FEndDateTime);
  std::vector<std::string> lines;
  if (RowCount() > 0)
    lines.push_back(start + " - " + end);
  else
    lines.push_back(LoadResStringFormat(SNoDataForPeriod, {start, end}));
  if (!Comment.empty()) lines.push_back(Comment);
  if (aUser)
    lines.push_back(LoadResStringFormat(SReportCreatedByUser, {aUser->Name(), FormatDateTime(kDateTimeFormat, Now())}));
  return JoinStrings(lines, "\r\n");
}

TTableExport TGridStatisticFrame::Snapshot(const TUser* aUser) const {
  TTableExport table;
  table.Caption = FCaption;
  table.HeaderText = HeaderText(aUser);
  table.Columns.push_back({"", ShowDataSource, true});
  table.Columns.push_back({DateTimeColumnHeader()});
  for (const TColumn& column : FColumns) table.Columns.push_back({column.Header, column.Visible});
  table.Rows.reserve(RowCount());
  TLocalTimeZone zone;
  for (size_t r = 0; r < RowCount(); ++r) {
    std::vector<std::string> row;
    row.reserve(table.Columns.size());
    for (size_t c = 0; c < table.Columns.size(); ++c)
      row.push_back(table.Columns[c].Visible ? CellText(c, r, &zone) : std::string());
    table.Rows.push_back(std::move(row));
  }
  table.Marks = {{7, "RT"}, {6, "AS"}, {17, "MS"}};
  table.RightAligned = true;
  table.HTMLTableId = "grid";
  table.HTMLMarkClass = "datasource";
  table.WindowGUID = FGUID;
  table.ImageListName = "ImageList";
  return table;
}

std::string TGridStatisticFrame::SaveGridTXT(const TUser* aUser) const { return TableExportTXT(Snapshot(aUser)); }
std::string TGridStatisticFrame::SaveGridCSV(const TUser* aUser) const { return TableExportCSV(Snapshot(aUser)); }
TMemoryStream TGridStatisticFrame::SaveGridPDF(const TUser* aUser) const { return TableExportPDF(Snapshot(aUser)); }

void TGridStatisticFrame::SaveGridTXT(const std::string& aFile, const TUser* aUser) const {
  WriteTableExportFile(aFile, SaveGridTXT(aUser));
}
void TGridStatisticFrame::SaveGridCSV(const std::string& aFile, const TUser* aUser) const {
  WriteTableExportFile(aFile, SaveGridCSV(aUser));
}
void TGridStatisticFrame::SaveGridPDF(const std::string& aFile, const TUser* aUser) const {
  const TMemoryStream stream = SaveGridPDF(aUser);
  WriteTableExportFile(aFile, std::string(stream.begin(), stream.end()));
}

void TGridStatisticFrame::ExportGridHTMForWebInterface(std::vector<std::string>& aStringList) const {
  TableExportHTML(Snapshot(nullptr), aStringList);
}

void TGridStatisticFrame::UpdateGridFromWebInterface(TDateTime aStart, TDateTime aEnd) {
  if (auto* parameter = dynamic_cast<TParameter*>(FRootObject))
    if (TColumn* column = FindColumn(parameter->GUID())) column->Visible = true;
  UpdateGridFromAutoreport(aStart, aEnd);
}

void TGridStatisticFrame::UpdateGridFromAutoreport(TDateTime aStart, TDateTime aEnd) {
  SetPeriod(aStart, aEnd);
  FUpdateRequired = false;
  UpdateTable();
}

void TGridStatisticFrame::AssertPermissionAndObjectIfPersistent(TUserPermission aPermission) const {
  if (!FPersistent) return;
  AssertUserPermission(aPermission);
  AssertUserObjectAccessible(FGUID, FCaption);
}

void TGridStatisticFrame::ExecuteUpdate() {
  AssertPermissionAndObjectIfPersistent(TUserPermission::upViewGridStatistic);
  FUpdateRequired = false;
  UpdateTable();
}

void TGridStatisticFrame::SettingsChanged(const std::string& aComment) {
  SaveGridStatistic();
  if (FPersistent && Journal) Journal->JournalAttachableFrameSettingsChanged(*this, aComment, LoggedUser().get());
}

double TGridStatisticFrame::AutoResizeWidth(double aGridWidth) const {
  int visible = 1;  // the time column
  for (const TColumn& column : FColumns) visible += column.Visible ? 1 : 0;
  return AutoResizeColumnWidth(aGridWidth, kGlyphColumnWidth, ShowDataSource, visible);
}

std::string TGridStatisticFrame::ConfigDirectory() { return GridStatisticConfigDirectory(); }

std::string TGridStatisticFrame::ConfigFile() const {
  return IncludeTrailingPathDelimiter(ConfigDirectory()) + FGUID.ToString() + ".ini";
}

std::string TGridStatisticFrame::NonPersistentFrameConfigFile(const TUser* aUser) const {
  return km::NonPersistentFrameConfigFile(ConfigDirectory(), aUser, FRootObject);
}

void TGridStatisticFrame::SaveGridStatistic() const {
  if (FPersistent) return SaveGridStatistic(ConfigFile());
  const TUserPtr user = LoggedUser();
  const std::string file = NonPersistentFrameConfigFile(user.get());
  if (!file.empty()) SaveGridStatistic(file);
}

void TGridStatisticFrame::SaveGridStatistic(const std::string& aFile) const {
  TMemIniFile ini(aFile);
  ini.Clear();
  ini.WriteGUID(kFrameSection, "GUID", FGUID);
  ini.WriteString(kFrameSection, "Caption", FCaption);
  ini.WriteBool(kGridSection, "AutoUpdateMode", FAutoUpdateMode);
  ini.WriteBool(kGridSection, "ShowDataSource", ShowDataSource);
  ini.WriteBool(kGridSection, "HighlightThresholds", HighlightThresholds);
  ini.WriteBool(kGridSection, "ShowErrorWarningString", ShowErrorWarningString);
  ini.WriteBool(kGridSection, "RelativeDateTime", RelativeDateTime);
  ini.WriteBool(kGridSection, "RealTimeData", RealTimeData);
  ini.WriteBool(kGridSection, "AutomaticStatisticData", AutomaticStatisticData);
  ini.WriteBool(kGridSection, "ManualStatisticData", ManualStatisticData);
  ini.WriteBool(kGridSection, "Ascending", FAscending);
  ini.WriteBool(kGridSection, "Descending", !FAscending);
  ini.WriteBool(kGridSection, "AutoResizeColumns", AutoResizeColumns);
  ini.WriteString(kGridSection, "Comment", Comment);
  ini.WriteInt64(kGridSection, "AutoupdateSlidingFrame", AutoupdateSlidingFrame);
  for (size_t i = 0; i < FStatisticViews.size(); ++i)
    FStatisticViews[i]->SaveStatisticView(ini, Format("StatisticView%zu", i));
  ini.WriteFloat(kDateTimeSection, "Width", DataDateTimeColumnWidth);
  for (size_t i = 0; i < FColumns.size(); ++i) {
    const std::string section = Format("Column%zu", i);
    ini.WriteGUID(section, "GUID", FColumns[i].GUID);
    ini.WriteFloat(section, "Width", FColumns[i].Width);
    ini.WriteBool(section, "Visible", FColumns[i].Visible);
  }
  FAutoreportGrid->SaveAutoreport(ini, kAutoreportSection);
  ini.UpdateFile();
}

void TGridStatisticFrame::LoadGridStatistic(const std::string& aFile) {
  const TMemIniFile ini(aFile);
  FGUID = ini.ReadGUID(kFrameSection, "GUID", FGUID);
  FCaption = ini.ReadString(kFrameSection, "Caption", FCaption);
  FAutoUpdateMode = ini.ReadBool(kGridSection, "AutoUpdateMode", FAutoUpdateMode);
  AutoupdateSlidingFrame = ini.ReadInt64(kGridSection, "AutoupdateSlidingFrame", AutoupdateSlidingFrame);
  ShowDataSource = ini.ReadBool(kGridSection, "ShowDataSource", ShowDataSource);
  HighlightThresholds = ini.ReadBool(kGridSection, "HighlightThresholds", HighlightThresholds);
  ShowErrorWarningString = ini.ReadBool(kGridSection, "ShowErrorWarningString", ShowErrorWarningString);
  RelativeDateTime = ini.ReadBool(kGridSection, "RelativeDateTime", RelativeDateTime);
  RealTimeData = ini.ReadBool(kGridSection, "RealTimeData", RealTimeData);
  AutomaticStatisticData = ini.ReadBool(kGridSection, "AutomaticStatisticData", AutomaticStatisticData);
  ManualStatisticData = ini.ReadBool(kGridSection, "ManualStatisticData", ManualStatisticData);
  // Both or neither sort item set in a file leaves the radio group as it was.
  const bool ascending = ini.ReadBool(kGridSection, "Ascending", FAscending);
  const bool descending = ini.ReadBool(kGridSection, "Descending", !FAscending);
  if (ascending != descending) FAscending = ascending;
  Comment = ini.ReadString(kGridSection, "Comment", Comment);
  AutoResizeColumns = ini.ReadBool(kGridSection, "AutoResizeColumns", AutoResizeColumns);
  const std::vector<TStatisticViewGrid*> loaded = LoadStatisticViewSections(ini, FStatisticViews);
  DataDateTimeColumnWidth = ini.ReadFloat(kDateTimeSection, "Width", DataDateTimeColumnWidth);
  for (int i = 0;; ++i) {
    const std::string section = Format("Column%d", i);
    if (!ini.SectionExists(section)) break;
    const TGUID guid = ini.ReadGUID(section, "GUID", TGUID::Empty());
    TColumn* column = nullptr;
    if (std::shared_ptr<TParameter> parameter = guid.IsEmpty() ? nullptr : FindParameter(guid)) {
      AttachParameter(*parameter);
      column = FindColumn(guid);
    } else {
      for (TStatisticViewGrid* view : loaded)
        if (view->GUID() == guid) column = &ViewColumn(*view);
    }
    if (!column) continue;
    column->Width = ini.ReadFloat(section, "Width", column->Width);
    column->Visible = ini.ReadBool(section, "Visible", column->Visible);
  }
  // A view whose column was lost in the file still gets one.
  for (TStatisticViewGrid* view : loaded) ViewColumn(*view);
  PrepareViews();
  FAutoreportGrid->LoadAutoreport(ini, kAutoreportSection);
}

void TGridStatisticFrame::UpdateFromAutoreport(int64_t aStartMs, int64_t aEndMs) {
  UpdateGridFromAutoreport(UnixMsToLocalDateTime(aStartMs), UnixMsToLocalDateTime(aEndMs));
}

void TGridStatisticFrame::ExportAutoreport(TAutoreportFormat aFormat, std::ostream& aStream) {
  WriteTableExport(aFormat, Snapshot(nullptr), aStream);
}

TGridStatisticFrameRef CreateGridStatisticFrame(bool aPersistent) {
  return Frames().Add(std::make_shared<TGridStatisticFrame>(aPersistent));
}

void FreeGridStatisticFrame(const TGridStatisticFrame* aFrame) { Frames().Remove(aFrame); }

void FreeGridStatisticFrames() { Frames().Clear(); }

std::vector<TGridStatisticFrameRef> GridStatisticFrames() { return Frames().Snapshot(); }

void LoadGridStatisticFrames() {
  for (const std::string& file : GUIDIniFiles(TGridStatisticFrame::ConfigDirectory()))
    CreateGridStatisticFrame(true)->LoadGridStatistic(file);
}

void RegisterGridStatisticFrameWindows() {
  RegisterPersistentWindowsSource("TGridStatisticFrame", [] {
    std::vector<TPersistentWindow> windows;
    for (const TGridStatisticFrameRef& frame : GridStatisticFrames())
      if (frame->Persistent()) windows.push_back({frame->GUID(), frame->Caption()});
    return windows;
  });
}

void RegisterGridStatisticFrameTexts() {
  AddEnglishResourceStrings({
      {&SGridStatisticFrameCaption, "Grid"},
      {&SGridDateTimeColumn, "Datetime"},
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
