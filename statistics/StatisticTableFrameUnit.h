#pragma once
// What the grid and summary windows share without a screen: their items (parameters and
// calculated views, each with its fields in the window's table), the stored rows of every
// involved device merged by measurement time into that table, the views evaluated over it, and
// auto-update mode, in which the live polls of the attached devices write the table within a
// sliding frame. A kind adds the fields of a parameter, what an item keeps in the file and what
// it makes of the table. Main thread only: the model calls the delegate there.
#include "model/StatisticDatasetUnit.h"
#include "model/StatisticViewUnit.h"
#include "model/VisualDelegateUnit.h"
#include "statistics/StatisticFrameUnit.h"
#include "statistics/StoredRowPiecesUnit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km {

// One parameter or calculated view of a grid or summary window.
struct TStatisticItem {
  TGUID GUID;
  TParameter* Parameter = nullptr;
  TStatisticDatasetView* View = nullptr;
  // The column header (grid) or the list text (summary).
  std::string Text;
  // The grid's column is shown, and as wide.
  bool Visible = true;
  double Width = 100;
  // The summary's item is checked.
  bool Checked = true;
  // Fields of the table: the parameter's measure (-1 for a kind without one) or the view's
  // value, and the parameter's comment (-1: none).
  int ValueField = -1;
  int CommentField = -1;
};

// A numbered section of a window's file that the window could not read (a damaged view, and the
// item naming it), kept as it was read: the window writes it again among the sections of its kind
// at the place it had, so that what the file held stays in it until someone mends it.
struct TKeptSection {
  // How many of the window's own sections of the kind stand in front of it.
  size_t Before = 0;
  // Its lines as read, under the name "Kept".
  TMemIniFile Lines;
  // The identifier the section names (empty when none can be read): a kept view's, which its item
  // names.
  TGUID GUID;
};

// aSection of aIni kept with aBefore own sections in front of it.
void KeepSection(std::vector<TKeptSection>& aKept, size_t aBefore, const TMemIniFile& aIni, const std::string& aSection,
                 const TGUID& aGUID);
// The own section at aIndex went: the kept ones behind it move up with the others.
void KeptSectionsOwnRemoved(std::vector<TKeptSection>& aKept, size_t aIndex);
// aCount own sections and the kept ones, numbered aPrefix + "0", "1", ... in their order, each kept
// one in front of the own section it stood in front of (at the end when fewer are left); aWriteOwn
// writes own section aIndex under aSection.
void WriteNumberedSections(TMemIniFile& aIni, const std::string& aPrefix, size_t aCount,
                           const std::vector<TKeptSection>& aKept,
                           const std::function<void(size_t aIndex, const std::string& aSection)>& aWriteOwn);

class TStatisticTableFrame : public TStatisticFrame, public IVisualDelegate {
 public:
  // Table fields in front of the items' fields.
  static constexpr int DataSourceField = 0;
  static constexpr int DataDateTimeField = 1;

  ~TStatisticTableFrame() override;

  // Comment printed in the exports, and the span of rows kept in auto-update mode (ms).
  std::string Comment;
  int64_t AutoupdateSlidingFrame;
  bool AutoUpdateMode() const { return FAutoUpdateMode; }
  bool AutoUpdate() const override { return FAutoUpdateMode; }
  // Either way the table is emptied; with it on only live polls fill it.
  virtual void SetAutoUpdateMode(bool aValue);
  // A window in auto-update mode keeps its live rows; any other lets go of the rows read for the
  // file and of their memory (ReleaseRows), and its next read fills them again.
  void ReleaseExportedData() override;

  // IVisualDelegate: a device attaches every parameter of every channel, a channel its
  // parameters, a parameter itself; Update is the live step of auto-update mode.
  void Attach(TVisualObject* aObject) override;
  void Update(TVisualObject* aObject) override;
  void Deattach(TVisualObject* aObject) override;
  void RemoveForever(TVisualObject* aObject) override;

  const std::vector<TStatisticItem>& Items() const { return FItems; }
  TStatisticItem* FindItem(const TGUID& aGUID);
  // New order of the items, given as their GUIDs; items not named keep their order after them.
  void SetItemsOrder(const std::vector<TGUID>& aOrder);
  std::vector<TParameter*> AttachedParameters() const;
  // A new view, owned by the window, with its item.
  TStatisticDatasetView* AddStatisticView(std::unique_ptr<TStatisticDatasetView> aView);
  void DeattachStatisticView(TStatisticDatasetView* aView);
  // The view's settings were edited: its item's text again.
  void StatisticViewChanged(TStatisticDatasetView& aView);
  const std::vector<std::unique_ptr<TStatisticDatasetView>>& StatisticViews() const { return FStatisticViews; }
  // The view sections of the file that could not be read, and the items naming them, kept as read.
  const std::vector<TKeptSection>& KeptViewSections() const { return FKeptViewSections; }
  const std::vector<TKeptSection>& KeptItemSections() const { return FKeptItemSections; }

  const TSQLiteTable& Table() const { return FDataset.Table(); }
  // A view of a double kind calculated at its dataset's current row.
  static bool CalculateView(TStatisticDatasetView& aView, int64_t aTimestamp, double& aValue);

  // The stored rows of [aStart, aEnd] (Unix ms) of aParameters' items in the table's layout,
  // piece by piece (TStoredRowPieces): the measure fields (as the parameter's kind holds them with
  // aConvert), and the comment fields with aComments. Raises when a database cannot be read.
  std::unique_ptr<TStoredRowPieces> OpenStoredRows(const std::vector<TParameter*>& aParameters, int64_t aStart,
                                                   int64_t aEnd, bool aComments, bool aConvert,
                                                   size_t aPieceRows = TStoredRowPieces::DefaultPieceRows) const;

 protected:
  TStatisticTableFrame(bool aPersistent, TVisualObject* aRootObject, const TResourceString& aCaption,
                       std::string aFolder, int64_t aAutoupdateSlidingFrame);

  // Whether a view of the registered classes belongs to the kind.
  virtual bool OwnView(const TStatisticView& aView) const = 0;
  // The fields of a new parameter's item.
  virtual void AddParameterFields(TStatisticItem& aItem, const TParameter& aParameter) = 0;
  // The table's shape is to change: a kind that shows rows only as read drops them first.
  virtual void FieldsChanging() {}
  // An item came or went, or a view's settings changed: what is shown waits for a read.
  virtual void ItemsChanged() {}
  bool ParameterAttached() const override { return !AttachedParameters().empty(); }
  // The live rows changed (rows are in ascending time): show them.
  virtual void LiveRowsChanged() = 0;
  // Before a live row is written into a table that is empty (or closed).
  virtual void LiveRowStarting(int64_t aTimestamp, bool aTableEmpty);
  // Before the views are calculated on a live row.
  virtual void LiveViewsStarting() {}
  // What an item keeps in its section besides its GUID.
  virtual void SaveItem(TMemIniFile& aIni, const std::string& aSection, const TStatisticItem& aItem) const = 0;
  virtual void LoadItem(const TMemIniFile& aIni, const std::string& aSection, TStatisticItem& aItem) = 0;

  // "StatisticView%d" sections of the views, and the items' sections aPrefix + "%d", the kept
  // sections among them.
  void SaveViews(TMemIniFile& aIni) const;
  void LoadViews(const TMemIniFile& aIni);
  void SaveItems(TMemIniFile& aIni, const char* aPrefix) const;
  void LoadItems(const TMemIniFile& aIni, const char* aPrefix);

  // A new field of the table, after the kind's FieldsChanging.
  int AddField(const std::string& aName, const std::string& aType);
  // The table emptied.
  void ClearRows();
  // The table emptied and its memory given back.
  virtual void ReleaseRows();
  void PrepareViews();
  // Reads [aStart, aEnd] (Unix ms) of aParameters into the table, merged by time
  // (OpenStoredRows). False (the table empty) when no parameter has a device. aEarliest: the
  // earliest time read, when a row was read.
  bool ReadStoredRows(const std::vector<TParameter*>& aParameters, int64_t aStart, int64_t aEnd, bool aComments,
                      bool aConvert, int64_t& aEarliest);
  // The row of that time (rows are kept in ascending time), or where it would go.
  size_t LowerBound(int64_t aDataDateTime) const;

  std::vector<TStatisticItem> FItems;
  std::vector<std::unique_ptr<TStatisticDatasetView>> FStatisticViews;
  // The merged rows in ascending time; the views read their variables from it.
  TStatisticDataset FDataset;
  bool FAutoUpdateMode = false;

 private:
  void AttachParameter(TParameter& aParameter);
  void DeattachParameter(TParameter* aParameter);
  TStatisticItem& ViewItem(TStatisticDatasetView& aView);
  void RemoveFields(std::vector<int> aFields);
  // The parameter's value at aTimestamp written into the table (rows older than the frame
  // leave first) and the views of that row recalculated.
  void LiveRow(const TStatisticItem& aItem, TParameter& aParameter, int64_t aTimestamp);
  // The item at that place goes, with its fields.
  void EraseItem(std::vector<TStatisticItem>::iterator aItem);

  std::vector<TKeptSection> FKeptViewSections;
  std::vector<TKeptSection> FKeptItemSections;
};

// A view of its own with the same settings, for work that must leave the window's views as they
// are.
std::unique_ptr<TStatisticDatasetView> CopyStatisticView(const TStatisticDatasetView& aView);

}  // namespace km
