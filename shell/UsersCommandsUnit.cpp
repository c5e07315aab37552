#include "shell/UsersCommandsUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/JournalUnit.h"
#include "model/UserUnit.h"
#include "servers/WebServerUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/MainMenuUnit.h"
#include "shell/UsersFormUnit.h"

namespace km {

namespace {

KM_RESOURCESTRING(SUsersMenu, "Пользователи");
KM_RESOURCESTRING(SLoginMenu, "Вход в систему");

void UsersMenuItemClick(TMainForm& aForm) {
  if (!ExecuteUsers()) return;
  if (Journal) Journal->JournalUserListChanged(LoggedUser().get());
  // Web sessions carry the rights of their login: everyone logs in again under the new list.
  if (GlobalWebServer) GlobalWebServer->Restart();
  aForm.UpdateCaption();
}

}  // namespace

void Login(TMainForm& aForm) {
  if (!Users || Users->Empty()) return;
  if (!ExecuteLogin(Users->Items(), aForm.LastUser())) {
    aForm.UpdateCaption();
    return;
  }
  if (TUserPtr user = LoggedUser()) {
    if (Journal) Journal->JournalUserLoggedIn(user.get());
    aForm.SetLastUser(user->Name());
    aForm.SaveMainForm();
  }
  aForm.UpdateCaption();
}

void RegisterUsersCommands() {
  RegisterMainMenuCommands({
      {.Component = "UsersMenuItem",
       .Menu = "XMVMenuItem",
       .Order = 20,
       .Text = &SUsersMenu,
       .English = "Users",
       .ImageIndex = 10,
       .SeparatorBefore = true,
       .NeedsSystem = true,
       .OnClick = UsersMenuItemClick},
      {.Component = "LoginMenuItem",
       .Menu = "XMVMenuItem",
       .Order = 30,
       .Text = &SLoginMenu,
       .English = "Log in",
       .ImageIndex = 10,
       .OnClick = Login},
  });
}

}  // namespace km
