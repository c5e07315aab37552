/*
 * Shows a caller's tree of items in a modal dialog and hands back the one picked. The form owns
 * the items in FRootItems, while the tree nodes mirror them and hold bare pointers to them. A
 * selection is therefore resolved from node to item, which decides whether OK is enabled. On
 * acceptance TakeSelectedItem removes the node and then moves the item out of its owning list; the
 * rest of the tree dies with the form.
 */
#include "dialogs/ui/TreeViewSelectionFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

namespace km {

namespace {

KM_RESOURCESTRING(STreeUnfoldAll, "Развернуть все элементы");
KM_RESOURCESTRING(STreeFoldAll, "Свернуть все элементы");
KM_RESOURCESTRING(STreeView, "Элементы");

// AddNodes writes the item pointer under this role in column 0, and ItemOf must read the same role
// and column.
constexpr int ItemRole = Qt::UserRole + 1;

TTreeViewSelectionItem* ItemOf(const QTreeWidgetItem* aNode) {
  return aNode ? static_cast<TTreeViewSelectionItem*>(aNode->data(0, ItemRole).value<void*>()) : nullptr;
}

// Takes aItem out of aList; null when it is not there.
std::unique_ptr<TTreeViewSelectionItem> Detach(TTreeViewSelectionItems& aList, const TTreeViewSelectionItem* aItem) {
  // Searches depth first, each item's children before its next sibling. With roots A (children B,
  // C) and D, looking for C tests A, then B, then C, erases it from A's Children and returns
  // without reaching D.
  for (auto it = aList.begin(); it != aList.end(); ++it) {
    if (it->get() == aItem) {
      // Ownership is moved out before erase, which would otherwise destroy the item. Returning
      // straight away matters too, as erase invalidates the iterator.
      std::unique_ptr<TTreeViewSelectionItem> item = std::move(*it);
      aList.erase(it);
      return item;
    }
    if (auto found = Detach((*it)->Children, aItem)) return found;
  }
  return nullptr;
}

}  // namespace

TTreeViewSelectionForm::TTreeViewSelectionForm(const std::string& aCaption, TTreeViewSelectionItems aRootItems,
                                               QWidget* aParent)
    : TOkCancelDialog(aParent), FCaption(aCaption), FRootItems(std::move(aRootItems)) {
  setObjectName("TTreeViewSelectionForm");
  resize(420, 480);
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  UnfoldAllSpeedButton = new QToolButton(Body());
  UnfoldAllSpeedButton->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  FoldAllSpeedButton = new QToolButton(Body());
  FoldAllSpeedButton->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
  bar->addWidget(UnfoldAllSpeedButton);
  bar->addWidget(FoldAllSpeedButton);
  bar->addStretch(1);
  layout->addLayout(bar);
  TreeView = new QTreeWidget(Body());
  TreeView->setHeaderHidden(true);
  // The handler below toggles the node itself. With Qt's own double-click expansion left on, the
  // two would cancel each other out.
  TreeView->setExpandsOnDoubleClick(false);
  layout->addWidget(TreeView, 1);
  for (auto& item : FRootItems) AddNodes(nullptr, *item);
  CancelButton->setShortcut(Qt::Key_Escape);
  // Runs only after the buttons and the tree exist, since it sets texts on them.
  TTreeViewSelectionForm::RetranslateUi();
  connect(UnfoldAllSpeedButton, &QToolButton::clicked, TreeView, &QTreeWidget::expandAll);
  connect(FoldAllSpeedButton, &QToolButton::clicked, TreeView, &QTreeWidget::collapseAll);
  connect(TreeView, &QTreeWidget::itemDoubleClicked, this,
          [](QTreeWidgetItem* aNode) { aNode->setExpanded(!aNode->isExpanded()); });
  connect(TreeView, &QTreeWidget::currentItemChanged, this, [this] { UpdateOK(); });
  // The current item and the selection can change separately: a Ctrl+click may deselect a node
  // that stays current. UpdateOK reads the selection, so this signal is needed as well.
  connect(TreeView, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateOK(); });
  UpdateOK();
}

void TTreeViewSelectionForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  // The caption comes from the caller and is shown as given, whatever the language.
  setWindowTitle(QString::fromStdString(FCaption));
  SetAccessibleHint(UnfoldAllSpeedButton, Q(STreeUnfoldAll));
  SetAccessibleHint(FoldAllSpeedButton, Q(STreeFoldAll));
  TreeView->setAccessibleName(Q(STreeView));
}

// A null aParent makes a top-level node. The node keeps the address of aItem, so the item must
// outlive it; the constructor passes items already held in FRootItems for that reason.
void TTreeViewSelectionForm::AddNodes(QTreeWidgetItem* aParent, TTreeViewSelectionItem& aItem) {
  auto* node = aParent ? new QTreeWidgetItem(aParent) : new QTreeWidgetItem(TreeView);
  node->setText(0, QString::fromStdString(aItem.Text));
  // Color is read as ARGB with alpha in the top byte: 0xFF000000 is opaque black.
  node->setForeground(0, QColor::fromRgba(aItem.Color));
  node->setData(0, ItemRole, QVariant::fromValue(static_cast<void*>(&aItem)));
  for (auto& child : aItem.Children) AddNodes(node, *child);
}

const TTreeViewSelectionItem* TTreeViewSelectionForm::SelectedItem() const {
  const QList<QTreeWidgetItem*> selected = TreeView->selectedItems();
  return selected.isEmpty() ? nullptr : ItemOf(selected.first());
}

// Scans the nodes one by one and compares item pointers, not texts, so items with equal texts stay
// distinct. Gives null when no node matches.
QTreeWidgetItem* TTreeViewSelectionForm::NodeOf(const TTreeViewSelectionItem* aItem) const {
  for (QTreeWidgetItemIterator it(TreeView); *it; ++it)
    if (ItemOf(*it) == aItem) return *it;
  return nullptr;
}

// The selected item is remembered first, because deleting its node changes the selection. The node
// goes before the item: the deletion may trigger UpdateOK, which reads items through the remaining
// nodes, and at that point all items are still alive.
std::unique_ptr<TTreeViewSelectionItem> TTreeViewSelectionForm::TakeSelectedItem() {
  const TTreeViewSelectionItem* selected = SelectedItem();
  if (selected == nullptr) return nullptr;
  delete NodeOf(selected);
  return Detach(FRootItems, selected);
}

void TTreeViewSelectionForm::UpdateOK() {
  // Items that can be chosen show in black, the others greyed.
  const TTreeViewSelectionItem* selected = SelectedItem();
  ApplyControlState(OKButton, ControlState(selected != nullptr && selected->Selectable, SelectBlackElementReason()));
}

// On cancel aChosen keeps its previous value. On acceptance it is overwritten, and the result is
// false if nothing was selected.
bool ShowTreeViewSelectionForm(const std::string& aCaption, TTreeViewSelectionItems aRootItems,
                               std::unique_ptr<TTreeViewSelectionItem>& aChosen) {
  TTreeViewSelectionForm form(aCaption, std::move(aRootItems), QApplication::activeWindow());
  if (form.exec() != QDialog::Accepted) return false;
  aChosen = form.TakeSelectedItem();
  return aChosen != nullptr;
}

void RegisterTreeViewSelectionFormTexts() {
  AddEnglishResourceStrings({{&STreeUnfoldAll, "Unfold all"}, {&STreeFoldAll, "Fold all"}, {&STreeView, "Items"}});
}

}  // namespace km
