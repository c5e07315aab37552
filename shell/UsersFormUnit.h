#pragma once
// The users dialog (the whole list, on copies until OK), the user-settings dialog and the login
// dialog. The login dialog never keeps a password: it checks the typed text against the stored
// hash and clears the edit; an old unsalted hash that matches is replaced by the salted form.
#include "model/UserUnit.h"
#include "shell/CommonFormsUnit.h"

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class QToolButton;

namespace km {

class TLoginForm : public TOkCancelDialog {
 public:
  TLoginForm(std::vector<TUserPtr> aUsers, const std::string& aLastUser, QWidget* aParent = nullptr);
  // Checks the typed password of the chosen user; on a match the dialog accepts, else it shows
  // "Неверный пароль!" and stays. The edit is cleared either way.
  void TryLogin();
  TUserPtr SelectedUser() const;
  // Whether the check replaced an old unsalted hash (the caller saves the list).
  bool HashUpgraded() const { return FHashUpgraded; }

  QComboBox* UserComboBox;
  QLineEdit* PasswordEdit;
  QToolButton* ShowPasswordButton;
  QLabel* ErrorLabel;

 protected:
  void RetranslateUi() override;

 private:
  std::vector<TUserPtr> FUsers;
  bool FHashUpgraded = false;
  QLabel* FUserLabel;
  QLabel* FPasswordLabel;
};

// Modal; on OK the chosen user is the only one logged in. True on OK.
bool ExecuteLogin(const std::vector<TUserPtr>& aUsers, const std::string& aLastUser);

class TUserSettingsForm : public TOkCancelDialog {
 public:
  TUserSettingsForm(TUser& aUser, bool aShowPassword, QWidget* aParent = nullptr);
  // Writes the dialog's values into the user (what OK does).
  void Apply();

  QLineEdit* NameEdit;
  QLineEdit* PasswordEdit;
  QCheckBox* AllPermissionsCheckBox;
  QCheckBox* AllObjectsCheckBox;
  QPushButton* PermissionsButton;
  QPushButton* ObjectsButton;

 protected:
  void RetranslateUi() override;

 private:
  // The lists of rights and of windows, chosen row by row.
  void ChoosePermissions();
  void ChooseObjects();
  void UpdateButtons();
  TUser& FTarget;
  TUser FUser;
  bool FShowPassword;
  QLabel* FNameLabel;
  QLabel* FPasswordLabel;
};

bool ExecuteUserSettings(TUser& aUser, bool aShowPassword);

// The windows a user may be given: the persistent document windows, in the main window's order.
struct TUserObject {
  TGUID GUID;
  std::string Caption;
};
// Tests may set their own; unset, the windows the data sides of the window kinds hold.
void SetUserObjectsSource(std::function<std::vector<TUserObject>()> aSource);
std::vector<TUserObject> UserObjects();

class TUserForm : public TOkCancelDialog {
 public:
  explicit TUserForm(const std::vector<TUserPtr>& aUsers, QWidget* aParent = nullptr);

  // The commands; each raises its refusal (the buttons show it in a message box).
  void AddUser();
  void EditUser(int aRow);
  void DeleteUser(int aRow);
  void ChangePassword(int aRow, const std::string& aPassword, const std::string& aRepeated);
  void LoginUser(int aRow);
  void LogoutUsers();
  // The dialog's list as OK leaves it, and the users deleted meanwhile.
  const std::vector<TUserPtr>& EditedUsers() const { return FUsers; }
  const std::vector<TGUID>& DeletedUsers() const { return FDeletedUsersGUIDs; }

  // The user-settings step (a dialog unless a test answers it) and the login step.
  std::function<bool(TUser& aUser, bool aShowPassword)> OnEditUser = &ExecuteUserSettings;
  std::function<bool(const std::vector<TUserPtr>&, const std::string&)> OnLogin = &ExecuteLogin;

  QTableWidget* UsersAndPermissionsStringGrid;
  QToolButton* AddUserSpeedButton;
  QToolButton* EditUserSpeedButton;
  QToolButton* ChangePasswordSpeedButton;
  QToolButton* DeleteUserSpeedButton;
  QToolButton* LoginUserSpeedButton;
  QToolButton* LogoutUserSpeedButton;

 protected:
  void RetranslateUi() override;

 private:
  void AssertAdministrator() const;
  void Refresh();
  int SelectedRow() const;
  std::vector<TUserPtr> FUsers;
  std::vector<TGUID> FDeletedUsersGUIDs;
};

// Modal; on OK the global users list becomes the dialog's, the per-user window folders of deleted
// users go, and the list is saved. True on OK.
bool ExecuteUsers();

}  // namespace km
