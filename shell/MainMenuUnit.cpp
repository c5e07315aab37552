/*
 * Keeps one process-wide table of main-menu commands and turns it into the menus of a window's
 * bar. Command families add or remove rows under a lock; a bar copies the table when it is built,
 * so later changes to the table don't reach it. From then on everything is found by component
 * name: opening a menu refreshes its rows, and a click runs the row's handler against the main
 * form.
 */
#include "shell/MainMenuUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/ImageListIconsUnit.h"
#include "shell/MainFormUnit.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <mutex>
#include <set>
#include <stdexcept>

namespace km {

namespace {

struct TMainMenuTable {
  std::mutex Lock;
  std::vector<TMainMenuCommand> Rows;
  // Twins the table gave the translator: a row taken out and put back does not give its twin again.
  std::set<const TResourceString*> Twins;
};

// The table is built on the first call, so registration works even during static initialization,
// whatever the order of the units.
TMainMenuTable& Table() {
  static TMainMenuTable table;
  return table;
}

}  // namespace

void RegisterMainMenuCommands(const std::vector<TMainMenuCommand>& aRows) {
  TMainMenuTable& table = Table();
  std::lock_guard lock(table.Lock);
  // Rows go in one at a time, so a duplicate inside the same batch is caught too; the rows before
  // it are then already in the table.
  for (const TMainMenuCommand& row : aRows) {
    for (const TMainMenuCommand& other : table.Rows)
      if (other.Component == row.Component) throw std::logic_error("Duplicate main menu command: " + row.Component);
    if (row.Text && row.English && table.Twins.insert(row.Text).second)
      AddEnglishResourceStrings({{row.Text, row.English}});
    table.Rows.push_back(row);
  }
}

void UnregisterMainMenuCommand(const std::string& aComponent) {
  TMainMenuTable& table = Table();
  std::lock_guard lock(table.Lock);
  std::erase_if(table.Rows, [&](const TMainMenuCommand& aRow) { return aRow.Component == aComponent; });
}

std::vector<TMainMenuCommand> MainMenuCommands() {
  TMainMenuTable& table = Table();
  std::lock_guard lock(table.Lock);
  return table.Rows;
}

TMainMenuBar::TMainMenuBar(TMainForm& aForm, QMenuBar& aBar) : FForm(aForm), FRows(MainMenuCommands()) {
  // The count is taken before the loop, so generated rows are not expanded themselves: with 10
  // rows, those appended from index 10 on are not visited.
  for (size_t i = 0, n = FRows.size(); i < n; ++i) {
    if (!FRows[i].Items) continue;
    // A copy, because push_back may reallocate FRows. For the same reason no row may be added once
    // rendering works with pointers into FRows.
    const std::string menu = FRows[i].Component;
    for (TMainMenuCommand& item : FRows[i].Items()) {
      item.Menu = menu;
      FRows.push_back(std::move(item));
    }
  }
  for (const TMainMenuCommand* row : RowsOf("")) {
    QMenu* menu = aBar.addMenu(QString());
    menu->setObjectName(QString::fromStdString(row->Component));
    menu->menuAction()->setProperty("ImageIndex", row->ImageIndex);
    FMenus[row->Component] = menu;
    // A menu is entered under its own action as well, so code that goes through Action() covers
    // menus and items alike.
    FActions[row->Component] = menu->menuAction();
    Render(*menu, row->Component);
  }
  // A menu of the bar is never opened by another: its visibility is asked once, here; so is
  // that of the items made hidden for good.
  for (const TMainMenuCommand& row : FRows)
    if (row.Visible)
      if (QAction* action = Action(row.Component)) action->setVisible(row.Visible(FForm));
  Retranslate();
}

void TMainMenuBar::Render(QMenu& aMenu, const std::string& aComponent) {
  for (const TMainMenuCommand* row : RowsOf(aComponent)) {
    if (row->SeparatorBefore) aMenu.addSeparator();
    const std::string component = row->Component;
    // A row with Items becomes a submenu even if it produced no rows. Its OnClick is not
    // connected.
    if (row->Items || !RowsOf(component).empty()) {
      QMenu* menu = aMenu.addMenu(QString());
      menu->setObjectName(QString::fromStdString(component));
      menu->menuAction()->setProperty("ImageIndex", row->ImageIndex);
      if (row->ImageIndex >= 0) menu->setIcon(CommonImage(row->ImageIndex));
      FMenus[component] = menu;
      FActions[component] = menu->menuAction();
      Render(*menu, component);
      continue;
    }
    QAction* action = aMenu.addAction(QString());
    action->setObjectName(QString::fromStdString(component));
    action->setProperty("ImageIndex", row->ImageIndex);
    if (row->ImageIndex >= 0) action->setIcon(CommonImage(row->ImageIndex));
    action->setCheckable(static_cast<bool>(row->Checked));
    // QMenu hides tool tips by default; one row with a hint turns them on for the whole menu.
    if (row->Hint) aMenu.setToolTipsVisible(true);
    QObject::connect(action, &QAction::triggered, &aMenu, [this, component] { Execute(component); });
    FActions[component] = action;
  }
  QObject::connect(&aMenu, &QMenu::aboutToShow, &aMenu, [this, aComponent] { Refresh(aComponent); });
}

std::vector<const TMainMenuCommand*> TMainMenuBar::RowsOf(const std::string& aMenu) const {
  std::vector<const TMainMenuCommand*> rows;
  for (const TMainMenuCommand& row : FRows)
    if (row.Menu == aMenu) rows.push_back(&row);
  // Rows of equal Order keep their table order, generated ones last: orders 20, 10, 20 give 10,
  // the first 20, the second 20.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const TMainMenuCommand* a, const TMainMenuCommand* b) { return a->Order < b->Order; });
  return rows;
}

const TMainMenuCommand* TMainMenuBar::Find(const std::string& aComponent) const {
  for (const TMainMenuCommand& row : FRows)
    if (row.Component == aComponent) return &row;
  return nullptr;
}

QAction* TMainMenuBar::Action(const std::string& aComponent) const {
  auto it = FActions.find(aComponent);
  return it == FActions.end() ? nullptr : it->second;
}

QMenu* TMainMenuBar::Menu(const std::string& aComponent) const {
  auto it = FMenus.find(aComponent);
  return it == FMenus.end() ? nullptr : it->second;
}

void TMainMenuBar::Execute(const std::string& aComponent) {
  const TMainMenuCommand* row = Find(aComponent);
  if (!row || !row->OnClick) return;
  try {
    // Checked inside the try at each run, so an exception from it skips OnClick and is shown
    // instead of escaping into Qt's event loop.
    if (row->Right) AssertUserPermission(*row->Right);
    row->OnClick(FForm);
  } catch (const std::exception& e) {
    UserDialogs().ShowException(e);
  }
  // A check mark follows what the command did, not the click.
  if (QAction* action = Action(aComponent); action && row->Checked) action->setChecked(row->Checked(FForm));
}

void TMainMenuBar::Refresh(const std::string& aMenu) {
  for (const TMainMenuCommand* row : RowsOf(aMenu)) {
    QAction* action = Action(row->Component);
    if (!action) continue;
    if (row->Visible) action->setVisible(row->Visible(FForm));
    // A missing system wins, and Enabled isn't even asked then. A row with neither condition keeps
    // its present state.
    if (row->Enabled || (row->NeedsSystem && FSystemMissing))
      action->setEnabled(!(row->NeedsSystem && FSystemMissing) && (!row->Enabled || row->Enabled(FForm)));
    if (row->Checked) action->setChecked(row->Checked(FForm));
    if (row->Hint) {
      const QString hint = QString::fromStdString(row->Hint(FForm));
      // An empty hint falls back to the item's text as tool tip, while the status tip becomes
      // empty.
      action->setToolTip(hint.isEmpty() ? action->text() : hint);
      action->setStatusTip(hint);
    }
  }
}

void TMainMenuBar::Retranslate() {
  for (const TMainMenuCommand& row : FRows) {
    const QString text = QString::fromStdString(row.Text ? LoadResString(*row.Text) : row.Literal);
    // The menu is tried first because Action() would also find a menu's action.
    if (QMenu* menu = Menu(row.Component))
      menu->setTitle(text);
    else if (QAction* action = Action(row.Component))
      action->setText(text);
    if (QAction* action = Action(row.Component); action && row.Checked) action->setChecked(row.Checked(FForm));
  }
}

void TMainMenuBar::DisableSystemCommands() {
  // Refresh reads this flag; without it, an Enabled that returns true would switch the item on
  // again at the next opening.
  FSystemMissing = true;
  for (const TMainMenuCommand& row : FRows) {
    if (!row.NeedsSystem) continue;
    if (QMenu* menu = Menu(row.Component))
      menu->setEnabled(false);
    else if (QAction* action = Action(row.Component))
      action->setEnabled(false);
  }
}

}  // namespace km
