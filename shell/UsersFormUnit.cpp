/*
 * Runs three modal dialogs around the user list: login, the settings of one user, and the list
 * itself. ExecuteLogin works on the very user objects it is given, while TUserForm edits copies
 * that ExecuteUsers puts into the global Users and saves after OK. The list dialog reaches the
 * other two through OnEditUser and OnLogin, so a login started there changes the copies' logged
 * flags. Those flags then decide in AssertAdministrator whether the list may be changed.
 * TUserSettingsForm keeps a working copy as well and writes to its target in Apply.
 */
#include "shell/UsersFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/ControlStateUnit.h"
#include "base/LanguageManagerUnit.h"
#include "model/AttachableFrameInterfaceUnit.h"
#include "model/JournalUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "model/WindowSettingsFoldersUnit.h"
#include "platform/ConfigurationFolder.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace km {

namespace {

KM_RESOURCESTRING(SLoginCaption, "Вход в систему");
KM_RESOURCESTRING(SUserLabel, "Пользователь");
KM_RESOURCESTRING(SPasswordLabel, "Пароль");
KM_RESOURCESTRING(SShowPassword, "Показать пароль");
KM_RESOURCESTRING(SWrongPassword, "Неверный пароль!");
KM_RESOURCESTRING(SUserSettingsCaption, "Пользователь");
KM_RESOURCESTRING(SUserNameLabel, "Пользователь");
KM_RESOURCESTRING(SAllPermissions, "Все права");
KM_RESOURCESTRING(SAllObjects, "Все объекты");
KM_RESOURCESTRING(SUserPermissionsCaption, "Права пользователя");
KM_RESOURCESTRING(SPermissionColumn, "Действие");
KM_RESOURCESTRING(SUserObjectsCaption, "Объекты пользователя");
KM_RESOURCESTRING(SObjectColumn, "Объект");
KM_RESOURCESTRING(SAdministratorHoldsAll, "Администратору доступны все права и все объекты");
KM_RESOURCESTRING(SNoUserObjects, "В программе нет окон, к которым можно открыть доступ");
KM_RESOURCESTRING(SUsersCaption, "Пользователи и права");
KM_RESOURCESTRING(SUserColumn, "Пользователь");
KM_RESOURCESTRING(SAdditionalColumn, "Дополнительно");
KM_RESOURCESTRING(SLoggedIn, "Совершён вход");
KM_RESOURCESTRING(SAdministrator, "Администратор");
KM_RESOURCESTRING(SAddUser, "Добавить пользователя");
KM_RESOURCESTRING(SEditUser, "Редактировать пользователя");
KM_RESOURCESTRING(SChangePassword, "Сменить пароль пользователя");
KM_RESOURCESTRING(SDeleteUser, "Удалить пользователя");
KM_RESOURCESTRING(SLoginUser, "Войти в систему под выбранным пользователем");
KM_RESOURCESTRING(SLogoutUser, "Выйти из системы");
KM_RESOURCESTRING(SOnlyAdministrator, "Только администратор может управлять списком пользователей!");
KM_RESOURCESTRING(SCannotDeleteAdministrator,
                  "Нельзя удалить администратора пока в списке остаются другие пользователи!");
// The %s takes the user's name in DeleteUser, so a translation has to keep exactly one.
KM_RESOURCESTRING(SDeleteUserQuestion, "Удалить пользователя \"%s\"?");
KM_RESOURCESTRING(SFirstUserIsAdministrator,
                  "Первый создаваемый пользователь является администратором и имеет полные права на действия с "
                  "программой");
KM_RESOURCESTRING(SPasswordsDiffer, "Введённые пароли не совпадают!");
KM_RESOURCESTRING(SChangePasswordCaption, "Смена пароля");
KM_RESOURCESTRING(SNewPassword, "Новый пароль");
KM_RESOURCESTRING(SNewPasswordAgain, "Новый пароль ещё раз");

// The glyph is UTF-8 and the same in every language; the words for a button come as its hint from
// the form's RetranslateUi. The parent widget owns the button.
QToolButton* ToolButton(QWidget* aParent, const char* aGlyph) {
  auto* button = new QToolButton(aParent);
  button->setText(QString::fromUtf8(aGlyph));
  button->setMinimumSize(28, 28);
  return button;
}

// Tells the global user objects from copies by comparing pointers, not names or GUIDs. Looking at
// the first user is enough here, since a caller hands over either the global objects or the copies
// of TUserForm. An empty list or a missing Users gives false.
bool IsGlobalList(const std::vector<TUserPtr>& aUsers) {
  if (!Users || aUsers.empty()) return false;
  auto global = Users->Items();
  return std::find(global.begin(), global.end(), aUsers.front()) != global.end();
}

}  // namespace

// ---- login

TLoginForm::TLoginForm(std::vector<TUserPtr> aUsers, const std::string& aLastUser, QWidget* aParent)
    : TOkCancelDialog(aParent), FUsers(std::move(aUsers)) {
  // FUsers shares the caller's user objects, so a password rehashed in TryLogin changes the
  // caller's user, and ExecuteLogin can find the chosen one by pointer.
  setObjectName("TLoginForm");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setMinimumWidth(360);
  auto* layout = new QFormLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  FUserLabel = new QLabel(Body());
  UserComboBox = new QComboBox(Body());
  for (const TUserPtr& user : FUsers) UserComboBox->addItem(Q(user->Name()));
  // Without a last user the first entry is preselected; with one, the first user of that name. For
  // users A and B, an empty name gives 0, "B" gives 1, and "C" leaves -1: nothing is selected and
  // OK stays closed until a user is picked.
  int selected = -1;
  if (aLastUser.empty() && !FUsers.empty()) selected = 0;
  for (size_t i = 0; i < FUsers.size() && !aLastUser.empty(); ++i)
    if (FUsers[i]->Name() == aLastUser) {
      selected = static_cast<int>(i);
      break;
    }
  UserComboBox->setCurrentIndex(selected);
  layout->addRow(FUserLabel, UserComboBox);
  FPasswordLabel = new QLabel(Body());
  auto* passwordRow = new QHBoxLayout;
  PasswordEdit = new QLineEdit(Body());
  PasswordEdit->setEchoMode(QLineEdit::Password);
  ShowPasswordButton = ToolButton(Body(), "\u25C9");
  ShowPasswordButton->setCheckable(true);
  passwordRow->addWidget(PasswordEdit, 1);
  passwordRow->addWidget(ShowPasswordButton);
  layout->addRow(FPasswordLabel, passwordRow);
  ErrorLabel = new QLabel(Body());
  ErrorLabel->setStyleSheet("QLabel { color: #c00000; }");
  layout->addRow(ErrorLabel);
  connect(ShowPasswordButton, &QToolButton::toggled, this,
          [this](bool aShown) { PasswordEdit->setEchoMode(aShown ? QLineEdit::Normal : QLineEdit::Password); });
  // The index was set before this connection exists, so the first state of OK has to be worked out
  // by the direct call below.
  auto updateOK = [this] { OKButton->setEnabled(UserComboBox->currentIndex() >= 0); };
  connect(UserComboBox, &QComboBox::currentIndexChanged, this, updateOK);
  updateOK();
  // A click must not reach accept directly, or the dialog would close without the password being
  // checked. From here on the click goes through TryLogin, which accepts on a match.
  disconnect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(OKButton, &QPushButton::clicked, this, [this] { TryLogin(); });
  PasswordEdit->setFocus();
  // Comes last because it fills the labels and edits created above and would meet unset pointers
  // earlier.
  RetranslateUi();
}

void TLoginForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(Q(SLoginCaption));
  SetAccessibleCaption(FUserLabel, UserComboBox, Q(SUserLabel));
  SetAccessibleCaption(FPasswordLabel, PasswordEdit, Q(SPasswordLabel));
  SetAccessibleHint(ShowPasswordButton, Q(SShowPassword));
  // A text in the label means an attempt has failed, so it is loaded again in the new language; an
  // empty label must stay empty.
  if (!ErrorLabel->text().isEmpty()) ErrorLabel->setText(Q(SWrongPassword));
}

// The combo box was filled in the order of FUsers, so its index is also the index there. Sorting
// the box or adding an entry to it would break that match. Without a selection the result is null.
TUserPtr TLoginForm::SelectedUser() const {
  const int index = UserComboBox->currentIndex();
  return index >= 0 && index < static_cast<int>(FUsers.size()) ? FUsers[static_cast<size_t>(index)] : nullptr;
}

void TLoginForm::TryLogin() {
  TUserPtr user = SelectedUser();
  if (!user) return;
  // Taken out before the edit is cleared, because both the check and a possible rehash still need
  // the text.
  std::string password = PasswordEdit->text().toStdString();
  PasswordEdit->clear();
  const bool matches = user->CheckPassword(password);
  if (matches && user->LegacyPasswordHashStored()) {
    // The old unsalted form goes at the first login that knows the password.
    user->SetPassword(password);
    // Remembered for ExecuteLogin, which saves after the dialog closes; nothing is written to disk
    // from here.
    FHashUpgraded = true;
  }
  std::fill(password.begin(), password.end(), '\0');
  if (!matches) {
    ErrorLabel->setText(Q(SWrongPassword));
    PasswordEdit->setFocus();
    return;
  }
  accept();
}

// Cancelling returns before any logged flag is touched, so whoever was logged in stays so. After
// OK each user of the list gets a flag, true for the chosen object and false for the others, which
// also logs out the previous user.
bool ExecuteLogin(const std::vector<TUserPtr>& aUsers, const std::string& aLastUser) {
  TLoginForm form(aUsers, aLastUser, QApplication::activeWindow());
  if (form.exec() != QDialog::Accepted) return false;
  TUserPtr chosen = form.SelectedUser();
  if (!chosen) return false;
  for (const TUserPtr& user : aUsers) user->SetLogged(user == chosen);
  // A rehash on the global users is saved at once. On the copies of TUserForm it is not: it waits
  // there and is saved with the rest of the list if that dialog ends with OK.
  if (form.HashUpgraded() && IsGlobalList(aUsers)) {
    try {
      SaveUsers();
    } catch (const std::exception& e) {
      // The login already holds at this point, so a failed save is journalled and the function
      // still returns true. Without a journal the exception goes on to the caller, since it would
      // otherwise leave no trace.
      if (!Journal) throw;
      Journal->JournalUserListSaveException(e.what());
    }
  }
  return true;
}

// ---- user settings

TUserSettingsForm::TUserSettingsForm(TUser& aUser, bool aShowPassword, QWidget* aParent)
    : TOkCancelDialog(aParent), FTarget(aUser), FUser(aUser.GUID()), FShowPassword(aShowPassword) {
  setObjectName("TUserSettingsForm");
  setMinimumWidth(400);
  // The check boxes and the two pickers change this copy, so cancelling the dialog leaves the
  // target as it was.
  FUser.Assign(aUser);
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  auto* form = new QFormLayout;
  FNameLabel = new QLabel(Body());
  NameEdit = new QLineEdit(Q(FUser.Name()), Body());
  form->addRow(FNameLabel, NameEdit);
  FPasswordLabel = new QLabel(Body());
  PasswordEdit = new QLineEdit(Body());
  PasswordEdit->setEchoMode(QLineEdit::Password);
  form->addRow(FPasswordLabel, PasswordEdit);
  // The row exists even when hidden, so that RetranslateUi and Apply need no null checks; Apply
  // skips its value by the same flag.
  FPasswordLabel->setVisible(aShowPassword);
  PasswordEdit->setVisible(aShowPassword);
  layout->addLayout(form);
  auto* permissions = new QGroupBox(Body());
  permissions->setObjectName("PermissionsGroupBox");
  auto* permissionsLayout = new QVBoxLayout(permissions);
  AllPermissionsCheckBox = new QCheckBox(permissions);
  PermissionsButton = new QPushButton(permissions);
  permissionsLayout->addWidget(AllPermissionsCheckBox);
  permissionsLayout->addWidget(PermissionsButton);
  auto* objects = new QGroupBox(Body());
  objects->setObjectName("ObjectsGroupBox");
  auto* objectsLayout = new QVBoxLayout(objects);
  AllObjectsCheckBox = new QCheckBox(objects);
  ObjectsButton = new QPushButton(objects);
  objectsLayout->addWidget(AllObjectsCheckBox);
  objectsLayout->addWidget(ObjectsButton);
  layout->addWidget(permissions);
  layout->addWidget(objects);
  // Set before the toggled handlers are connected. Otherwise the ticks shown for an administrator
  // would already be written into FUser as set flags while the form is being built.
  AllPermissionsCheckBox->setChecked(FUser.Admin() || FUser.AllPermissions());
  AllObjectsCheckBox->setChecked(FUser.Admin() || FUser.AllObjects());
  // The copy is changed first, because UpdateButtons takes the text of the button from it.
  connect(AllPermissionsCheckBox, &QCheckBox::toggled, this, [this](bool aOn) {
    FUser.SetAllPermissions(aOn);
    UpdateButtons();
  });
  connect(AllObjectsCheckBox, &QCheckBox::toggled, this, [this](bool aOn) {
    FUser.SetAllObjects(aOn);
    UpdateButtons();
  });
  connect(PermissionsButton, &QPushButton::clicked, this, [this] { ChoosePermissions(); });
  connect(ObjectsButton, &QPushButton::clicked, this, [this] { ChooseObjects(); });
  NameEdit->setFocus();
  RetranslateUi();
}

// Shows all permissions with those of FUser ticked and, on OK, replaces its set by the ticked
// ones. Rows, ticks and AllUserPermissions share one order, so ticks of {true, false, true} mean
// the first and the third permission. Cancelling changes nothing.
void TUserSettingsForm::ChoosePermissions() {
  TStringRows rows;
  std::vector<bool> checked;
  for (TUserPermission p : AllUserPermissions()) {
    rows.push_back({UserPermissionText(p)});
    checked.push_back(FUser.PermissionPresent(p));
  }
  // The ticks go in as the present state and hold the user's choice afterwards.
  if (!SelectStringGridRows(LoadResString(SUserPermissionsCaption), {LoadResString(SPermissionColumn)}, rows, checked))
    return;
  TUserPermissions chosen;
  for (size_t i = 0; i < checked.size(); ++i)
    if (checked[i]) chosen.Include(AllUserPermissions()[i]);
  FUser.SetPermissions(chosen);
  UpdateButtons();
}

void TUserSettingsForm::ChooseObjects() {
  // Fetched once and kept across the modal picker. The ticks are matched to GUIDs by index
  // afterwards, and a second call to UserObjects could return a different list by then.
  const std::vector<TUserObject> objects = UserObjects();
  TStringRows rows;
  std::vector<bool> checked;
  for (const TUserObject& object : objects) {
    rows.push_back({object.Caption});
    checked.push_back(FUser.ObjectAccessible(object.GUID));
  }
  if (!SelectStringGridRows(LoadResString(SUserObjectsCaption), {LoadResString(SObjectColumn)}, rows, checked)) return;
  std::vector<TGUID> chosen;
  for (size_t i = 0; i < checked.size(); ++i)
    if (checked[i]) chosen.push_back(objects[i].GUID);
  FUser.SetObjects(std::move(chosen));
  UpdateButtons();
}

// Brings the button texts and the open or closed state of the controls in line with FUser and the
// ticks; it has to run after each change to either. For an ordinary user with "all permissions"
// ticked, the permissions button closes while the objects button still follows its own box and the
// number of windows. For an administrator all four controls close.
void TUserSettingsForm::UpdateButtons() {
  // What keeps a control closed is named in its hint: an administrator holds everything, a ticked
  // "all" box stands for the list, and without windows there is no object to choose.
  const TControlState notAdministrator = ControlState(!FUser.Admin(), SAdministratorHoldsAll);
  ApplyControlState({AllPermissionsCheckBox, AllObjectsCheckBox}, notAdministrator);
  SetAccessibleText(PermissionsButton, Q(FUser.PermissionsText()));
  ApplyControlState(
      PermissionsButton,
      AllOf({notAdministrator, ControlState(!AllPermissionsCheckBox->isChecked(),
                                            UntickReason(AllPermissionsCheckBox->text().toStdString()))}));
  SetAccessibleText(ObjectsButton, Q(FUser.ObjectsText()));
  ApplyControlState(
      ObjectsButton,
      AllOf({notAdministrator,
             ControlState(!AllObjectsCheckBox->isChecked(), UntickReason(AllObjectsCheckBox->text().toStdString())),
             ControlState(TUser::GetUserObjectsTotalCount() > 0, SNoUserObjects)}));
}

void TUserSettingsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(Q(SUserSettingsCaption));
  SetAccessibleCaption(FNameLabel, NameEdit, Q(SUserNameLabel));
  SetAccessibleCaption(FPasswordLabel, PasswordEdit, Q(SPasswordLabel));
  // The group boxes are not fields and are found by object name. The names must match those set in
  // the constructor, since findChild returns null for an unknown one and the result is used
  // unchecked.
  findChild<QGroupBox*>("PermissionsGroupBox")->setTitle(Q(SPermissions));
  findChild<QGroupBox*>("ObjectsGroupBox")->setTitle(Q(SObjects));
  SetAccessibleText(AllPermissionsCheckBox, Q(SAllPermissions));
  SetAccessibleText(AllObjectsCheckBox, Q(SAllObjects));
  // Runs after the check boxes have their new texts, because the reasons shown for a closed button
  // quote them.
  UpdateButtons();
}

// The name and the two "all" flags are read from the controls, the lists from FUser, where the
// pickers left them. The edit is cleared once its password has been handed over.
void TUserSettingsForm::Apply() {
  FTarget.SetName(NameEdit->text().toStdString());
  // Without this condition the empty hidden edit would overwrite the password of a user who is
  // only being edited.
  if (FShowPassword) {
    FTarget.SetPassword(PasswordEdit->text().toStdString());
    PasswordEdit->clear();
  }
  FTarget.SetPermissions(FUser.Permissions());
  FTarget.SetAllPermissions(AllPermissionsCheckBox->isChecked());
  FTarget.SetObjects(FUser.Objects());
  FTarget.SetAllObjects(AllObjectsCheckBox->isChecked());
}

namespace {
// A local static is built on first use, so the source can be set or read during start-up
// regardless of the order in which other globals are built. The reference lets
// SetUserObjectsSource assign through it.
std::function<std::vector<TUserObject>()>& UserObjectsSource() {
  static std::function<std::vector<TUserObject>()> source;
  return source;
}
}  // namespace

// Keeps the counter in TUser in step with the source: an empty function removes both. The counter
// asks UserObjects anew on each call, so the count follows a source whose list changes later.
void SetUserObjectsSource(std::function<std::vector<TUserObject>()> aSource) {
  UserObjectsSource() = std::move(aSource);
  if (!UserObjectsSource()) {
    TUser::SetUserObjectsTotalCounter(nullptr);
    return;
  }
  TUser::SetUserObjectsTotalCounter([] { return static_cast<int>(UserObjects().size()); });
}

// A source that is set replaces the window list entirely, even when it returns no objects.
// Otherwise each persistent window gives one object, in the order of PersistentWindows.
std::vector<TUserObject> UserObjects() {
  const auto& source = UserObjectsSource();
  if (source) return source();
  std::vector<TUserObject> objects;
  for (const TPersistentWindow& window : PersistentWindows()) objects.push_back({window.GUID, window.Caption});
  return objects;
}

// The user is written to only after OK; on false it is unchanged.
bool ExecuteUserSettings(TUser& aUser, bool aShowPassword) {
  TUserSettingsForm form(aUser, aShowPassword, QApplication::activeWindow());
  if (form.exec() != QDialog::Accepted) return false;
  form.Apply();
  return true;
}

// ---- users

TUserForm::TUserForm(const std::vector<TUserPtr>& aUsers, QWidget* aParent) : TOkCancelDialog(aParent) {
  setObjectName("TUserForm");
  resize(640, 320);
  for (const TUserPtr& user : aUsers) {
    // The copy is built with the GUID of the original, because the folders of a deleted user are
    // found by that GUID in ExecuteUsers.
    auto copy = std::make_shared<TUser>(user->GUID());
    copy->Assign(*user);
    FUsers.push_back(copy);
  }
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  AddUserSpeedButton = ToolButton(Body(), "+");
  EditUserSpeedButton = ToolButton(Body(), "\u270E");
  ChangePasswordSpeedButton = ToolButton(Body(), "\u2022\u2022");
  DeleteUserSpeedButton = ToolButton(Body(), "\u2212");
  LoginUserSpeedButton = ToolButton(Body(), "\u2192");
  LogoutUserSpeedButton = ToolButton(Body(), "\u2190");
  for (QToolButton* b : {AddUserSpeedButton, EditUserSpeedButton, ChangePasswordSpeedButton, DeleteUserSpeedButton,
                         LoginUserSpeedButton, LogoutUserSpeedButton})
    bar->addWidget(b);
  bar->addStretch(1);
  layout->addLayout(bar);
  UsersAndPermissionsStringGrid = new QTableWidget(0, 4, Body());
  // Whole rows and one at a time: SelectedRow relies on this when it takes the first selected row
  // as the only one.
  UsersAndPermissionsStringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  UsersAndPermissionsStringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  UsersAndPermissionsStringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  UsersAndPermissionsStringGrid->verticalHeader()->hide();
  UsersAndPermissionsStringGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  layout->addWidget(UsersAndPermissionsStringGrid, 1);
  // The commands refuse by throwing, and an exception must not leave a Qt slot, so each handler
  // runs its command inside RunGuarded.
  connect(AddUserSpeedButton, &QToolButton::clicked, this, [this] { RunGuarded([this] { AddUser(); }); });
  connect(EditUserSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { EditUser(SelectedRow()); }); });
  connect(DeleteUserSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { DeleteUser(SelectedRow()); }); });
  connect(ChangePasswordSpeedButton, &QToolButton::clicked, this, [this] {
    RunGuarded([this] {
      const int row = SelectedRow();
      if (row < 0) return;
      // Asked before the prompts, so that nobody types a password twice just to be refused.
      // ChangePassword checks again, as it can also be called directly.
      AssertAdministrator();
      // Both entries masked; the texts live only for this call.
      bool ok = false;
      // The flag, not the text, tells a cancelled prompt from an empty entry; cancelling either
      // prompt leaves the password alone.
      const QString first =
          QInputDialog::getText(this, Q(SChangePasswordCaption), Q(SNewPassword), QLineEdit::Password, QString(), &ok);
      if (!ok) return;
      const QString second = QInputDialog::getText(this, Q(SChangePasswordCaption), Q(SNewPasswordAgain),
                                                   QLineEdit::Password, QString(), &ok);
      if (!ok) return;
      ChangePassword(row, first.toStdString(), second.toStdString());
    });
  });
  connect(LoginUserSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { LoginUser(SelectedRow()); }); });
  connect(LogoutUserSpeedButton, &QToolButton::clicked, this, [this] { RunGuarded([this] { LogoutUsers(); }); });
  // A double click edits the user while an administrator is logged in and otherwise offers the
  // login for that row. On a user who is already logged in, LoginUser does nothing.
  connect(UsersAndPermissionsStringGrid, &QTableWidget::cellDoubleClicked, this, [this](int aRow, int) {
    RunGuarded([this, aRow] {
      const bool admin =
          std::any_of(FUsers.begin(), FUsers.end(), [](const TUserPtr& u) { return u->Logged() && u->Admin(); });
      if (admin)
        EditUser(aRow);
      else
        LoginUser(aRow);
    });
  });
  RetranslateUi();
}

void TUserForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(Q(SUsersCaption));
  UsersAndPermissionsStringGrid->setHorizontalHeaderLabels(
      {Q(SUserColumn), Q(SPermissions), Q(SObjects), Q(SAdditionalColumn)});
  SetAccessibleHint(AddUserSpeedButton, Q(SAddUser));
  SetAccessibleHint(EditUserSpeedButton, Q(SEditUser));
  SetAccessibleHint(ChangePasswordSpeedButton, Q(SChangePassword));
  SetAccessibleHint(DeleteUserSpeedButton, Q(SDeleteUser));
  SetAccessibleHint(LoginUserSpeedButton, Q(SLoginUser));
  SetAccessibleHint(LogoutUserSpeedButton, Q(SLogoutUser));
  UsersAndPermissionsStringGrid->setAccessibleName(Q(SUsersCaption));
  // Some cells hold translated words, such as the mark of a logged-in user, so the rows are
  // rebuilt too. This call also fills the table for the first time.
  Refresh();
}

// Rebuilds the table from FUsers, row r showing FUsers[r]; the commands depend on that match. The
// selection is kept by row number, not by user: with three users and row 1 deleted, row 1 is
// selected again and now shows the former row 2. If the last row was deleted, its number is out of
// range and is not selected again.
void TUserForm::Refresh() {
  const int selected = SelectedRow();
  UsersAndPermissionsStringGrid->setRowCount(static_cast<int>(FUsers.size()));
  for (int r = 0; r < static_cast<int>(FUsers.size()); ++r) {
    const TUser& user = *FUsers[static_cast<size_t>(r)];
    std::vector<std::string> additional;
    if (user.Logged()) additional.push_back(LoadResString(SLoggedIn));
    if (user.Admin()) additional.push_back(LoadResString(SAdministrator));
    std::string extra;
    for (const std::string& a : additional) extra += (extra.empty() ? "" : ", ") + a;
    const std::string cells[] = {user.Name(), user.PermissionsText(), user.ObjectsText(), extra};
    // The table owns its items and deletes the old one when a cell is set again, so repeated
    // refreshes do not pile them up.
    for (int c = 0; c < 4; ++c) UsersAndPermissionsStringGrid->setItem(r, c, new QTableWidgetItem(Q(cells[c])));
  }
  if (selected >= 0 && selected < UsersAndPermissionsStringGrid->rowCount())
    UsersAndPermissionsStringGrid->selectRow(selected);
}

// Gives -1 without a selection; the commands take that as "no row" and return quietly.
int TUserForm::SelectedRow() const {
  const auto rows = UsersAndPermissionsStringGrid->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

// Lets a command through if some user in the dialog's own list is both logged in and an
// administrator. A login made inside the dialog therefore counts at once, before OK. An empty list
// passes, since nobody could otherwise create the first user.
void TUserForm::AssertAdministrator() const {
  if (FUsers.empty()) return;
  if (std::none_of(FUsers.begin(), FUsers.end(), [](const TUserPtr& u) { return u->Logged() && u->Admin(); }))
    throw EUserAccessDenied(LoadResString(SOnlyAdministrator));
}

void TUserForm::AddUser() {
  AssertAdministrator();
  auto user = std::make_shared<TUser>();
  // The first user is marked as administrator and logged in before the settings open, so the
  // dialog already shows full rights. The logged flag matters afterwards too: with one user in the
  // list, the next AddUser would be refused without it.
  if (FUsers.empty()) {
    UserDialogs().ShowMessage(LoadResString(SFirstUserIsAdministrator));
    user->SetAdmin(true);
    user->SetLogged(true);
  }
  // Cancelling drops the new user here, before it has entered the list.
  if (!OnEditUser(*user, true)) return;
  FUsers.push_back(user);
  Refresh();
  UsersAndPermissionsStringGrid->selectRow(static_cast<int>(FUsers.size()) - 1);
}

void TUserForm::EditUser(int aRow) {
  if (aRow < 0 || aRow >= static_cast<int>(FUsers.size())) return;
  AssertAdministrator();
  if (OnEditUser(*FUsers[static_cast<size_t>(aRow)], false)) Refresh();
}

// An administrator can be deleted only as the last user left, so the remaining users are never
// without one through this command. With two users the attempt throws; with one, the question is
// asked and the list may become empty, which opens AddUser to anyone again.
void TUserForm::DeleteUser(int aRow) {
  if (aRow < 0 || aRow >= static_cast<int>(FUsers.size())) return;
  AssertAdministrator();
  const TUserPtr user = FUsers[static_cast<size_t>(aRow)];
  if (user->Admin() && FUsers.size() > 1) throw EUserAccessDenied(LoadResString(SCannotDeleteAdministrator));
  if (!UserDialogs().AskYesNo(LoadResStringFormat(SDeleteUserQuestion, {user->Name()}))) return;
  // Only noted for now, as the folders go after OK. A user added and deleted in the same session
  // is noted too, which does no harm: removing a folder that does not exist is not an error.
  FDeletedUsersGUIDs.push_back(user->GUID());
  FUsers.erase(FUsers.begin() + aRow);
  Refresh();
}

// Throws on differing entries before anything is set, so the old password stays valid. The table
// shows nothing of a password and needs no refresh.
void TUserForm::ChangePassword(int aRow, const std::string& aPassword, const std::string& aRepeated) {
  if (aRow < 0 || aRow >= static_cast<int>(FUsers.size())) return;
  AssertAdministrator();
  if (aPassword != aRepeated) throw std::runtime_error(LoadResString(SPasswordsDiffer));
  FUsers[static_cast<size_t>(aRow)]->SetPassword(aPassword);
}

// Needs no administrator, because this is how one logs in to gain the rights. The row only
// preselects a name: another user may be chosen in the login dialog, so the whole table is
// refreshed.
void TUserForm::LoginUser(int aRow) {
  if (aRow < 0 || aRow >= static_cast<int>(FUsers.size()) || FUsers[static_cast<size_t>(aRow)]->Logged()) return;
  OnLogin(FUsers, FUsers[static_cast<size_t>(aRow)]->Name());
  Refresh();
}

// Afterwards AssertAdministrator refuses every change to a list that is not empty, until an
// administrator logs in again.
void TUserForm::LogoutUsers() {
  for (const TUserPtr& user : FUsers) user->SetLogged(false);
  Refresh();
}

bool ExecuteUsers() {
  if (!Users) return false;
  TUserForm form(Users->Items(), QApplication::activeWindow());
  if (form.exec() != QDialog::Accepted) return false;
  // The edited copies now become the global user objects. A TUserPtr taken from the list before
  // this call points to a user that is no longer in it.
  Users->Clear();
  for (const TUserPtr& user : form.EditedUsers()) Users->Add(user);
  for (const TGUID& guid : form.DeletedUsers())
    for (const std::string& folder :
         {GridStatisticConfigDirectory(), ChartStatisticConfigDirectory(), SummaryStatisticConfigDirectory()}) {
      // With an error code remove_all reports a failure instead of throwing, so a folder that
      // cannot be removed does not keep the list from being saved.
      std::error_code ignored;
      std::filesystem::remove_all(IncludeTrailingPathDelimiter(folder) + guid.ToString(), ignored);
    }
  SaveUsers();
  return true;
}

// Each text is tied to its resource string by address, so a renamed or new string has to be
// entered here as well to have an English form.
void RegisterUsersFormTexts() {
  AddEnglishResourceStrings({
      {&SLoginCaption, "Log in"},
      {&SUserLabel, "User"},
      {&SPasswordLabel, "Password"},
      {&SWrongPassword, "Incorrect password!"},
      {&SUserSettingsCaption, "User"},
      {&SUserNameLabel, "Username"},
      {&SAllPermissions, "All permissions"},
      {&SAllObjects, "All objects"},
      {&SUserPermissionsCaption, "User permissions"},
      {&SPermissionColumn, "Permission"},
      {&SUserObjectsCaption, "User objects"},
      {&SObjectColumn, "Object"},
      {&SAdministratorHoldsAll, "An administrator holds every permission and every object"},
      {&SNoUserObjects, "The program has no windows to give access to"},
      {&SUsersCaption, "Users and permissions"},
      {&SUserColumn, "User"},
      {&SAdditionalColumn, "Additional"},
      {&SLoggedIn, "Logged in"},
      {&SAdministrator, "Administrator"},
      {&SAddUser, "Add user"},
      {&SEditUser, "Edit user"},
      {&SChangePassword, "Change user password"},
      {&SDeleteUser, "Delete user"},
      {&SLoginUser, "Login"},
      {&SLogoutUser, "Logout"},
      {&SOnlyAdministrator, "Only administrator can manage user list!"},
      {&SCannotDeleteAdministrator, "Cannot delete the administrator while there are other users left in the list!"},
      {&SDeleteUserQuestion, "Delete user \"%s\"?"},
      {&SFirstUserIsAdministrator,
       "The first user created is an administrator and has full permissions to operate the program"},
      {&SPasswordsDiffer, "The entered passwords do not match!"},
      {&SChangePasswordCaption, "Change password"},
      {&SNewPassword, "New password"},
      {&SNewPasswordAgain, "Repeat new password"},
  });
}

}  // namespace km
