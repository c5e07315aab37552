#pragma once
// The main menu as one table of commands. Each family of commands (windows, users, service
// control, backup and restore, configuration, help) registers its rows; the menu bar is rendered
// from the rows and translated again from them. Adding a command is one row and one handler.
#include "model/UserUnit.h"
#include "platform/ResourceString.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;

namespace km {

class TMainForm;

struct TMainMenuCommand {
  // The item's name, and the Component of the menu it stands in (empty: a menu of the bar).
  std::string Component;
  std::string Menu;
  // Its place among the rows of its menu, smaller first.
  int Order = 0;
  // The text with its English twin; a row without Text shows Literal in every language.
  const TResourceString* Text = nullptr;
  const char* English = nullptr;
  std::string Literal;
  // Index into the main window's image list; -1 for none.
  int ImageIndex = -1;
  // Asserted before the handler runs: a user without it gets the rights message instead.
  std::optional<TUserPermission> Right;
  // Asked each time its menu opens; empty: always.
  std::function<bool(TMainForm&)> Visible;
  std::function<bool(TMainForm&)> Enabled;
  // The item's hint, asked when its menu opens; empty: none.
  std::function<std::string(TMainForm&)> Hint;
  // A check mark, asked when its menu opens, after its handler and when the language changes.
  std::function<bool(TMainForm&)> Checked;
  bool SeparatorBefore = false;
  // Disabled in the failed start-up state: it needs the running system.
  bool NeedsSystem = false;
  // The rows of a menu that follows another registry (a new window of each kind), made when the
  // menu bar is rendered; a row with Items is a menu even while they are none.
  std::function<std::vector<TMainMenuCommand>()> Items;
  std::function<void(TMainForm&)> OnClick;
};

// Adds rows to the table and their English twins to the translator. A component registered
// twice raises.
void RegisterMainMenuCommands(const std::vector<TMainMenuCommand>& aRows);
// Takes a row out of the table (menu bars rendered later lack it).
void UnregisterMainMenuCommand(const std::string& aComponent);
std::vector<TMainMenuCommand> MainMenuCommands();

// The menu bar of a main window, rendered from the rows registered when it is made.
class TMainMenuBar {
 public:
  TMainMenuBar(TMainForm& aForm, QMenuBar& aBar);

  // The item's action (a menu's own action for a menu), or null.
  QAction* Action(const std::string& aComponent) const;
  QMenu* Menu(const std::string& aComponent) const;
  // Asserts the row's right and runs its handler; a failure is shown.
  void Execute(const std::string& aComponent);
  void Retranslate();
  // The failed start-up state: the rows that need the running system are disabled.
  void DisableSystemCommands();

 private:
  void Render(QMenu& aMenu, const std::string& aComponent);
  // The visibility, enabled state and check marks of a menu's rows, asked again.
  void Refresh(const std::string& aMenu);
  std::vector<const TMainMenuCommand*> RowsOf(const std::string& aMenu) const;
  const TMainMenuCommand* Find(const std::string& aComponent) const;

  TMainForm& FForm;
  std::vector<TMainMenuCommand> FRows;
  std::map<std::string, QAction*> FActions;
  std::map<std::string, QMenu*> FMenus;
  bool FSystemMissing = false;
};

}  // namespace km
