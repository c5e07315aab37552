#pragma once
// A general modal tree picker: the caller hands over the tree, the operator picks an item that
// may be chosen (OK is enabled only on such an item), and the picked item comes back detached
// from the tree. A double click expands or collapses an item and never closes the picker.
#include "dialogs/TreeViewSelectionItemUnit.h"
#include "shell/CommonFormsUnit.h"

#include <memory>
#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class QToolButton;

namespace km {

class TTreeViewSelectionForm : public TOkCancelDialog {
 public:
  // Takes the items over.
  TTreeViewSelectionForm(const std::string& aCaption, TTreeViewSelectionItems aRootItems, QWidget* aParent = nullptr);

  // The selected item's data; null when none is selected.
  const TTreeViewSelectionItem* SelectedItem() const;
  // Detaches the selected item (with its children) and hands it over; null when none.
  std::unique_ptr<TTreeViewSelectionItem> TakeSelectedItem();
  // The node of an item of the tree.
  QTreeWidgetItem* NodeOf(const TTreeViewSelectionItem* aItem) const;

  QToolButton* UnfoldAllSpeedButton;
  QToolButton* FoldAllSpeedButton;
  QTreeWidget* TreeView;

 protected:
  void RetranslateUi() override;

 private:
  void AddNodes(QTreeWidgetItem* aParent, TTreeViewSelectionItem& aItem);
  void UpdateOK();
  std::string FCaption;
  TTreeViewSelectionItems FRootItems;
};

// True on OK with aChosen the picked item (the caller owns it); false on cancel.
bool ShowTreeViewSelectionForm(const std::string& aCaption, TTreeViewSelectionItems aRootItems,
                               std::unique_ptr<TTreeViewSelectionItem>& aChosen);

}  // namespace km
