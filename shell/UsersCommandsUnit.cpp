#include "shell/UsersCommandsUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/JournalUnit.h"
#include "model/UserUnit.h"
#include "servers/OPCServerSettingsUnit.h"
#include "servers/WebServerUnit.h"
#include "shell/ConfigurationCommandsUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/MainMenuUnit.h"
#include "shell/UsersFormUnit.h"

namespace km {

namespace {

KM_RESOURCESTRING(SUsersMenu, "Пользователи и права");

TGUID LoggedUserGUID() {
  const TUserPtr user = Users ? LoggedUser() : nullptr;
  return user ? user->GUID() : TGUID();
}

void UsersMenuItemClick(TMainForm& aForm) {
  const TGUID before = LoggedUserGUID();
  if (!ExecuteUsers()) return;
  aForm.UpdateCaption();
  if (Journal) Journal->JournalUserListChanged(LoggedUser().get());
  // Someone else logged in through the dialog: as a login at the start would be.
  if (const TUserPtr user = LoggedUser(); user && user->GUID() != before) {
    if (Journal) Journal->JournalUserLoggedIn(user.get());
    aForm.SetLastUser(user->Name());
    aForm.SaveMainForm();
  }
  // Web sessions carry the rights of their login: everyone logs in again under the new list.
  if (GlobalWebServer) GlobalWebServer->Restart();
  // OPC clients logged on under the old list keep their sessions until asked to leave.
  if (OPCServerSettings().SPActive && Users && !Users->Empty()) AskOPCSessionsShutdown();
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
       .Order = 25,
       .Text = &SUsersMenu,
       .English = "Users and permissions",
       .ImageIndex = 10,
       .NeedsSystem = true,
       .OnClick = UsersMenuItemClick},
  });
}

}  // namespace km
