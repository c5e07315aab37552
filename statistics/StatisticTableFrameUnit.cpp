/*
 * Holds one table of rows in ascending time, where each item, a parameter or a calculated view,
 * owns columns behind the two fixed ones. Items refer to their columns by number, so adding or
 * dropping a column has to keep rows, items and views in step. ReadStoredRows fills the table from
 * stored data, while in auto-update mode Update hands finished polls to LiveRow, which writes one
 * row and recalculates its views. LoadViews must run before LoadItems, since item sections find
 * their views by GUID. The free functions at the end carry unreadable file sections through a
 * save.
 */
#include "statistics/StatisticTableFrameUnit.h"

#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/JournalUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"

#include <algorithm>

namespace km {

TStatisticTableFrame::TStatisticTableFrame(bool aPersistent, TVisualObject* aRootObject,
                                           const TResourceString& aCaption, std::string aFolder,
                                           int64_t aAutoupdateSlidingFrame)
    : TStatisticFrame(aPersistent, aRootObject, aCaption, std::move(aFolder), 760, 420),
      AutoupdateSlidingFrame(aAutoupdateSlidingFrame) {
  // The order must match DataSourceField (0) and DataDateTimeField (1), because rows are addressed
  // by those numbers and not by column name.
  FDataset.Table().Columns = {{"DataSource", "SMALLINT"}, {"DataDateTime", "INT64"}};
}

TStatisticTableFrame::~TStatisticTableFrame() {
  // The parameters hold this window as a delegate, so it has to leave their lists before it is
  // gone. Items of views have a null Parameter and are skipped.
  for (const TStatisticItem& item : FItems)
    if (item.Parameter) item.Parameter->VisualDelegates().Remove(this);
}

void TStatisticTableFrame::SetAutoUpdateMode(bool aValue) {
  FAutoUpdateMode = aValue;
  SetUpdateGlowing(false);
  // Stored rows and live rows never share the table: a switch in either direction starts from an
  // empty one.
  ClearRows();
  PrepareViews();
}

// The pointer goes into FItems, so it holds only until an item is added, erased or reordered.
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
  // Clearing alone keeps the vector's capacity; this request is what lets the memory go.
  FDataset.Table().Rows.shrink_to_fit();
}

// Returns the number of the new last column: 2 for the first field added behind the two fixed
// ones.
int TStatisticTableFrame::AddField(const std::string& aName, const std::string& aType) {
  // Called before the columns change, so that a kind which drops its rows here does so while rows
  // and columns still agree.
  FieldsChanging();
  FDataset.Table().Columns.push_back({aName, aType});
  // Rows still in the table get a cell as well, since each row must have as many cells as there
  // are columns.
  for (TSQLiteValues& row : FDataset.Table().Rows) row.emplace_back();
  return static_cast<int>(FDataset.Table().Columns.size()) - 1;
}

void TStatisticTableFrame::RemoveFields(std::vector<int> aFields) {
  // Highest first, so that erasing one column does not shift the others still to be erased. The -1
  // of an absent field sorts to the end and is skipped.
  std::sort(aFields.begin(), aFields.end(), std::greater<>());
  FieldsChanging();
  auto& table = FDataset.Table();
  for (int field : aFields) {
    if (field < 0) continue;
    table.Columns.erase(table.Columns.begin() + field);
    for (TSQLiteValues& row : table.Rows) row.erase(row.begin() + field);
    // Items behind the erased column move down with it. Removing fields 2 and 3 takes an item at
    // field 5 to 4 and then to 3; a field of -1 is never greater than an erased one and stays.
    for (TStatisticItem& item : FItems)
      for (int* f : {&item.ValueField, &item.CommentField})
        if (*f > field) --*f;
  }
}

void TStatisticTableFrame::AttachParameter(TParameter& aParameter) {
  aParameter.VisualDelegates().Add(this);
  // A parameter whose GUID already has an item keeps that item and its columns; just the text is
  // refreshed below.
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

// Finds the view's item by GUID or creates it with one REAL column, and refreshes its text either
// way. The reference points into FItems and goes stale when another item is added.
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
  // In auto-update mode this shows the last completed poll at once instead of waiting for the next
  // one.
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
    // Parameters of one device share its data timestamp, so their values meet in the same row.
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
               // With a frame of 3000 and a value at 10000, rows before 7000 leave and a row at
               // exactly 7000 stays. When no row is recent enough, the whole table is emptied.
               return aRow[DataDateTimeField].AsInt64() >= t - AutoupdateSlidingFrame;
             }));
  // Comes before the search for the row's place, so that rows an override adds or removes cannot
  // make that place wrong.
  LiveRowStarting(t, rows.empty());
  const size_t at = LowerBound(t);
  // Another parameter may already have made the row of this time; it is then filled in further
  // rather than doubled.
  const bool found = at < rows.size() && rows[at][DataDateTimeField].AsInt64() == t;
  if (!found) rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), TSQLiteValues(Table().ColumnCount()));
  // Taken after the insert, which can move the rows in memory.
  TSQLiteValues& row = rows[at];
  row[DataSourceField] = 0;
  row[DataDateTimeField] = static_cast<long long>(t);
  if (aItem.ValueField >= 0) {
    TSQLiteValue& value = row[static_cast<size_t>(aItem.ValueField)];
    // Emptied first, so that a parameter in error, or one that is neither double nor integer,
    // leaves null and not the value written earlier for the same time.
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
    // Without a note the comment stays null rather than becoming an empty string.
    if (!note.empty()) comment = note;
  }
  // An existing row recalculates the views that read this parameter, a new row every view.
  std::vector<const TStatisticItem*> views;
  for (const TStatisticItem& item : FItems)
    if (item.View && (!found || item.View->FormulaVariable(aParameter.GUID()))) views.push_back(&item);
  if (views.empty()) return;
  LiveViewsStarting();
  // The views read their variables from the dataset's current row, so it must stand on this row,
  // with the parameter's cells already written.
  FDataset.SetRecNo(at);
  for (const TStatisticItem* view : views) {
    TSQLiteValue& cell = row[static_cast<size_t>(view->ValueField)];
    // A calculation that fails leaves null in place of an earlier result.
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
  EraseItem(found);
  // The erased columns shifted the fields behind them, so the views must be prepared on the new
  // layout.
  PrepareViews();
}

void TStatisticTableFrame::EraseItem(std::vector<TStatisticItem>::iterator aItem) {
  // The item's index and its field numbers are both read before the erase, which invalidates the
  // iterator.
  KeptSectionsOwnRemoved(FKeptItemSections, static_cast<size_t>(aItem - FItems.begin()));
  const std::vector<int> fields{aItem->ValueField, aItem->CommentField};
  FItems.erase(aItem);
  // Runs once the item is out of FItems, so that only the remaining items are renumbered.
  RemoveFields(fields);
}

void TStatisticTableFrame::Deattach(TVisualObject* aObject) {
  for (TParameter* parameter : ParametersOf(aObject)) DeattachParameter(parameter);
  ItemsChanged();
  BecameMeaninglessIfEmpty(FItems.empty());
}

void TStatisticTableFrame::RemoveForever(TVisualObject* aObject) {
  Deattach(aObject);
  // Saved after the detach, so that the items written no longer include those of the object.
  SaveStatisticFrame();
}

TStatisticDatasetView* TStatisticTableFrame::AddStatisticView(std::unique_ptr<TStatisticDatasetView> aView) {
  // Taken before the move. The address stays good while the window owns the view, even when
  // FStatisticViews grows, because the vector holds pointers.
  TStatisticDatasetView* view = aView.get();
  FStatisticViews.push_back(std::move(aView));
  ViewItem(*view);
  PrepareViews();
  return view;
}

void TStatisticTableFrame::DeattachStatisticView(TStatisticDatasetView* aView) {
  const auto found =
      std::find_if(FItems.begin(), FItems.end(), [&](const TStatisticItem& aItem) { return aItem.View == aView; });
  // The item goes before the view it points to is destroyed below; aView must not be used after
  // that.
  if (found != FItems.end()) EraseItem(found);
  const auto owned = std::find_if(FStatisticViews.begin(), FStatisticViews.end(),
                                  [&](const auto& aOwned) { return aOwned.get() == aView; });
  if (owned != FStatisticViews.end()) {
    KeptSectionsOwnRemoved(FKeptViewSections, static_cast<size_t>(owned - FStatisticViews.begin()));
    FStatisticViews.erase(owned);
  }
  PrepareViews();
  ItemsChanged();
  BecameMeaninglessIfEmpty(FItems.empty());
}

void TStatisticTableFrame::StatisticViewChanged(TStatisticDatasetView& aView) {
  ViewItem(aView);
  PrepareViews();
}

// Items A, B, C with the order C, A become C, A, B; GUIDs without an item are ignored. The table's
// columns stay where they are, as each item carries its field numbers along.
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

// Returns false with aValue untouched for a view of neither kind, which LiveRow shows as a null
// cell.
bool TStatisticTableFrame::CalculateView(TStatisticDatasetView& aView, int64_t aTimestamp, double& aValue) {
  if (auto* grid = dynamic_cast<TStatisticDoubleViewGrid*>(&aView)) return grid->CalculateValue(aTimestamp, aValue);
  if (auto* summary = dynamic_cast<TStatisticDoubleViewSummary*>(&aView))
    return summary->CalculateValue(aTimestamp, aValue);
  return false;
}

// For rows at 100, 200 and 300, the time 200 gives 1, 250 gives 2 and 400 gives 3. The last is the
// row count, so callers must check the bound before reading the row.
size_t TStatisticTableFrame::LowerBound(int64_t aDataDateTime) const {
  const auto& rows = Table().Rows;
  return static_cast<size_t>(std::lower_bound(rows.begin(), rows.end(), aDataDateTime,
                                              [](const TSQLiteValues& aRow, int64_t aTime) {
                                                return aRow[DataDateTimeField].AsInt64() < aTime;
                                              }) -
                             rows.begin());
}

std::unique_ptr<TStoredRowPieces> TStatisticTableFrame::OpenStoredRows(const std::vector<TParameter*>& aParameters,
                                                                       int64_t aStart, int64_t aEnd, bool aComments,
                                                                       bool aConvert, size_t aPieceRows) const {
  // Lists what to read for one parameter and the table field each value goes to. A parameter
  // without an item yields nothing.
  const auto columns = [&](const TParameter& aParameter) {
    std::vector<TStoredRowColumn> result;
    for (const TStatisticItem& item : FItems) {
      if (item.Parameter != &aParameter) continue;
      TStoredValueKind kind = TStoredValueKind::AsStored;
      // Only measures are converted, to integer or otherwise to double; comments are taken as
      // stored.
      if (aConvert)
        kind =
            dynamic_cast<const IIntegerParameter*>(&aParameter) ? TStoredValueKind::Integer : TStoredValueKind::Double;
      if (item.ValueField >= 0) result.push_back({aParameter.MeasureFieldName(), item.ValueField, kind});
      if (aComments && item.CommentField >= 0)
        result.push_back({aParameter.CommentFieldName(), item.CommentField, TStoredValueKind::AsStored});
    }
    return result;
  };
  // The width and field numbers are those of this moment, so fields must not be added or removed
  // while the pieces are being read.
  return std::make_unique<TStoredRowPieces>(StoredRowDevices(aParameters, columns), Table().ColumnCount(), aStart, aEnd,
                                            aPieceRows);
}

bool TStatisticTableFrame::ReadStoredRows(const std::vector<TParameter*>& aParameters, int64_t aStart, int64_t aEnd,
                                          bool aComments, bool aConvert, int64_t& aEarliest) {
  ClearRows();
  std::unique_ptr<TStoredRowPieces> pieces = OpenStoredRows(aParameters, aStart, aEnd, aComments, aConvert);
  auto& rows = FDataset.Table().Rows;
  std::vector<TSQLiteValues> piece;
  bool read = false;
  // Piece by piece: the rows of the period are never held twice.
  while (pieces->Next(piece)) {
    read = true;
    // The cells are moved, not copied, and the piece is then refilled by the next call.
    rows.insert(rows.end(), std::make_move_iterator(piece.begin()), std::make_move_iterator(piece.end()));
  }
  // Rows ascend in time, so the first is the earliest. With no rows aEarliest keeps the caller's
  // value.
  if (!rows.empty()) aEarliest = rows.front()[DataDateTimeField].AsInt64();
  return read;
}

void TStatisticTableFrame::SaveViews(TMemIniFile& aIni) const {
  WriteNumberedSections(
      aIni, "StatisticView", FStatisticViews.size(), FKeptViewSections,
      [&](size_t aIndex, const std::string& aSection) { FStatisticViews[aIndex]->SaveStatisticView(aIni, aSection); });
}

void TStatisticTableFrame::LoadViews(const TMemIniFile& aIni) {
  // A damaged view is passed over alone: the window, its other views and its autoreport load. Its
  // section is kept as read, so that a save never takes the caption, formula and variables that
  // the window could not read out of the file.
  LoadStatisticViewSections<TStatisticDatasetView>(
      aIni, FStatisticViews, [this](const TStatisticDatasetView& aView) { return OwnView(aView); },
      [this, &aIni](const std::string& aSection, const std::string& aReason) {
        // The place is the number of views loaded so far: with section 0 good and section 1
        // damaged, it is 1. An unreadable identifier is stored as the empty GUID, which LoadItems
        // never matches.
        KeepSection(FKeptViewSections, FStatisticViews.size(), aIni, aSection,
                    TryStringToGUID(aIni.ReadString(aSection, "GUID", "")).value_or(TGUID::Empty()));
        return StatisticViewDamaged(aSection, aReason, false);
      });
}

void TStatisticTableFrame::SaveItems(TMemIniFile& aIni, const char* aPrefix) const {
  WriteNumberedSections(aIni, aPrefix, FItems.size(), FKeptItemSections,
                        [&](size_t aIndex, const std::string& aSection) {
                          aIni.WriteGUID(aSection, "GUID", FItems[aIndex].GUID);
                          SaveItem(aIni, aSection, FItems[aIndex]);
                        });
}

void TStatisticTableFrame::LoadItems(const TMemIniFile& aIni, const char* aPrefix) {
  for (int i = 0;; ++i) {
    const std::string section = aPrefix + std::to_string(i);
    // The first missing number ends the list, so sections must be numbered without gaps, as
    // WriteNumberedSections does.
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
    // A section whose GUID names no parameter, view or kept view makes no item and is not kept.
    if (item) {
      LoadItem(aIni, section, *item);
    } else if (!guid.IsEmpty() && std::any_of(FKeptViewSections.begin(), FKeptViewSections.end(),
                                              [&](const TKeptSection& aKept) { return aKept.GUID == guid; })) {
      // The item of a view kept as read keeps its place, width and check with it.
      KeepSection(FKeptItemSections, FItems.size(), aIni, section, guid);
    }
  }
  // A view whose item was lost in the file still gets one.
  for (const auto& view : FStatisticViews) ViewItem(*view);
  PrepareViews();
}

void KeepSection(std::vector<TKeptSection>& aKept, size_t aBefore, const TMemIniFile& aIni, const std::string& aSection,
                 const TGUID& aGUID) {
  TKeptSection& kept = aKept.emplace_back();
  kept.Before = aBefore;
  // WriteNumberedSections copies the lines back from this same section name.
  kept.Lines.CopySection(aIni, aSection, "Kept");
  kept.GUID = aGUID;
}

// Before counts the own sections in front, so only a removal at a lower index changes it. With
// Before at 2, removing index 1 makes it 1, while removing index 2 leaves it.
void KeptSectionsOwnRemoved(std::vector<TKeptSection>& aKept, size_t aIndex) {
  for (TKeptSection& kept : aKept)
    if (kept.Before > aIndex) --kept.Before;
}

void WriteNumberedSections(TMemIniFile& aIni, const std::string& aPrefix, size_t aCount,
                           const std::vector<TKeptSection>& aKept,
                           const std::function<void(size_t aIndex, const std::string& aSection)>& aWriteOwn) {
  size_t number = 0;
  // Own and kept sections draw on one counter, which keeps the numbering free of gaps.
  const auto next = [&] { return aPrefix + std::to_string(number++); };
  size_t kept = 0;
  // Two own sections and one kept with Before 1 come out as own 0, kept, own 1, numbered 0 to 2.
  // The extra pass at aCount writes the kept ones that stand behind the last own section,
  // including those whose place is now past the end.
  for (size_t own = 0; own <= aCount; ++own) {
    // The kept ones stay in the order they were read, which is the order of their places.
    for (; kept < aKept.size() && (aKept[kept].Before <= own || own == aCount); ++kept)
      aIni.CopySection(aKept[kept].Lines, "Kept", next());
    if (own < aCount) aWriteOwn(own, next());
  }
}

// Copies by saving into an ini held in memory and loading a new instance from it, so the copy has
// exactly what the view's save and load carry. It gets no item here and is not prepared on a
// dataset.
std::unique_ptr<TStatisticDatasetView> CopyStatisticView(const TStatisticDatasetView& aView) {
  TMemIniFile ini;
  aView.SaveStatisticView(ini, "View");
  std::unique_ptr<TStatisticView> copy = aView.NewInstance();
  copy->LoadStatisticView(ini, "View");
  return std::unique_ptr<TStatisticDatasetView>(dynamic_cast<TStatisticDatasetView*>(copy.release()));
}

}  // namespace km
