// The users, user-settings and login dialogs: the first user, the administrator guard, the
// administrator who cannot be deleted while others exist, a wrong password, an old unsalted
// password hash replaced at login; pictures of each dialog in both languages.
#include "ShellTestSupport.h"

#include "base/IniFilesClassHelperUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "shell/QtMainThreadDispatcherUnit.h"
#include "shell/ShellRegistrationUnit.h"
#include "shell/UsersFormUnit.h"
#include "tests/support/ConfigurationScope.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace km {
namespace {

const char kOnlyAdministrator[] = "Только администратор может управлять списком пользователей!";

// Makes a user in memory only; it reaches the users file when a test adds it to Users and saves.
// The hash is stored as given, so a test can put in an old form or a mere marker.
TUserPtr MakeUser(const std::string& aName, bool aAdmin, bool aLogged, const std::string& aHash = "") {
  auto user = std::make_shared<TUser>();
  user->SetName(aName);
  user->SetAdmin(aAdmin);
  user->SetLogged(aLogged);
  user->SetPasswordHash(aHash);
  return user;
}

class UsersDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SetLanguage(TLanguageManager::TLanguage::Russian);
    FDispatcher = InstallQtServices();
    SetUserDialogs(FDialogs);
    // A new empty list for each test, so users from an earlier one cannot decide who is the first
    // or who is logged in.
    Users = std::make_unique<TUsers>();
  }
  void TearDown() override {
    // The list is released before the queue is emptied, so calls that its end may leave behind
    // still run while the services are installed.
    Users.reset();
    FDispatcher->ProcessPending();
    UninstallQtServices();
  }
  // The settings step answered without a dialog: a name, no password typed.
  static bool NameOnly(TUser& aUser, bool) {
    // The number is taken from the user's own GUID, so two users usually, but not certainly, get
    // different names. The tests therefore do not look at these names.
    aUser.SetName("Оператор " + std::to_string(aUser.GUID().Id() % 100));
    return true;
  }

  test::TConfigurationScope FConfiguration;
  std::shared_ptr<TQtMainThreadDispatcher> FDispatcher;
  std::shared_ptr<test::TRecordingDialogs> FDialogs = std::make_shared<test::TRecordingDialogs>();
};

TEST_F(UsersDialogs, TheFirstUserIsAdministratorAndLoggedIn) {
  TUserForm form({});
  // Replaces the settings dialog, which would otherwise wait for someone to answer it.
  form.OnEditUser = &NameOnly;
  form.AddUser();
  ASSERT_EQ(form.EditedUsers().size(), 1u);
  EXPECT_TRUE(form.EditedUsers()[0]->Admin());
  EXPECT_TRUE(form.EditedUsers()[0]->Logged());
  EXPECT_EQ(FDialogs->Messages, std::vector<std::string>{"Первый создаваемый пользователь является администратором и "
                                                         "имеет полные права на действия с программой"});
  // The second is neither, and needs the first logged in.
  form.AddUser();
  ASSERT_EQ(form.EditedUsers().size(), 2u);
  EXPECT_FALSE(form.EditedUsers()[1]->Admin());
  EXPECT_FALSE(form.EditedUsers()[1]->Logged());
  // Column 3 holds the user's state. It is read after the second user was added, so it also shows
  // that the first one kept the login and the rights.
  EXPECT_EQ(form.UsersAndPermissionsStringGrid->item(0, 3)->text().toStdString(), "Совершён вход, Администратор");
}

// With users and no logged-in administrator: every change is refused; logging in and out work.
TEST_F(UsersDialogs, ANonAdministratorIsRefused) {
  // An administrator exists but is logged out, and the one logged in is no administrator. Neither
  // half is enough: the same user must be both.
  TUserForm form({MakeUser("Администратор", true, false), MakeUser("Оператор", false, true)});
  form.OnEditUser = &NameOnly;
  int logins = 0;
  // Only counts the request and refuses it, so the list stays without a logged-in administrator.
  // The name checks that row 0 is the one offered for login.
  form.OnLogin = [&](const std::vector<TUserPtr>&, const std::string& aName) {
    EXPECT_EQ(aName, "Администратор");
    ++logins;
    return false;
  };
  // Index 1 is the logged-in operator, so editing, deleting and changing the password are refused
  // even for the user's own entry.
  const std::vector<std::function<void()>> changes{[&] { form.AddUser(); }, [&] { form.EditUser(1); },
                                                   [&] { form.DeleteUser(1); },
                                                   [&] { form.ChangePassword(1, "a", "a"); }};
  for (const auto& change : changes) {
    try {
      change();
      // Reached only when change() did not throw. It records the failure and lets the loop go on
      // to the other changes.
      ADD_FAILURE() << "a change went through";
    } catch (const EUserAccessDenied& e) {
      EXPECT_STREQ(e.what(), kOnlyAdministrator);
    }
  }
  EXPECT_EQ(form.EditedUsers().size(), 2u);
  form.LoginUser(0);
  EXPECT_EQ(logins, 1);
  // Logging out is not guarded, so it works although no administrator is logged in.
  form.LogoutUsers();
  EXPECT_FALSE(form.EditedUsers()[1]->Logged());
}

TEST_F(UsersDialogs, TheAdministratorIsNotDeletedWhileOthersExist) {
  // The administrator is logged in, so the refusal below comes from the other user in the list and
  // not from missing rights.
  TUserForm form({MakeUser("Администратор", true, true), MakeUser("Оператор", false, false)});
  try {
    form.DeleteUser(0);
    ADD_FAILURE() << "the administrator was deleted";
  } catch (const EUserAccessDenied& e) {
    EXPECT_STREQ(e.what(), "Нельзя удалить администратора пока в списке остаются другие пользователи!");
  }
  // Answers the confirmation with no: the list must keep both users, and only the later yes
  // removes one.
  FDialogs->Yes = false;
  form.DeleteUser(1);
  EXPECT_EQ(form.EditedUsers().size(), 2u);
  FDialogs->Yes = true;
  form.DeleteUser(1);
  EXPECT_EQ(FDialogs->Questions.back(), "Удалить пользователя \"Оператор\"?");
  ASSERT_EQ(form.EditedUsers().size(), 1u);
  // A removed user moves to a second list. One entry after two attempts shows that the declined
  // one left no trace.
  EXPECT_EQ(form.DeletedUsers().size(), 1u);
  // No other user is left, so the rule that protected the administrator no longer applies.
  form.DeleteUser(0);  // the last one
  EXPECT_TRUE(form.EditedUsers().empty());
}

TEST_F(UsersDialogs, DifferingPasswordsAreRefusedAndKeepTheOldHash) {
  TUserForm form({MakeUser("Администратор", true, true, "OLD")});
  // The two passwords are compared before anything is stored. "OLD" is no real hash, just a marker
  // that would be gone if the new password had been applied.
  EXPECT_THROW(form.ChangePassword(0, "один", "два"), std::runtime_error);
  EXPECT_EQ(form.EditedUsers()[0]->PasswordHash(), "OLD");
}

// A user of an old file, whose hash is the unsalted SHA-1 form: a wrong password leaves everything
// as it was; the right one logs in, the hash becomes the salted form and the file is saved.
TEST_F(UsersDialogs, ALegacyUserLogsInAndIsUpgraded) {
  Users->Add(MakeUser("Петров", false, false, TUser::LegacyPasswordHash("пароль")));
  Users->Add(MakeUser("Иванов", true, false, TUser::LegacyPasswordHash("другой")));
  // Puts the old hashes into the file before the login, so the check of the file at the end proves
  // that the login itself rewrote it.
  SaveUsers();
  bool done = false;
  // ExecuteLogin() blocks in the dialog's own event loop, so the steps are queued beforehand and
  // run from inside that loop once the dialog is the active modal window.
  QTimer::singleShot(0, [&] {
    auto* form = dynamic_cast<TLoginForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->UserComboBox->currentText().toStdString(), "Петров");  // the last user preselected
    form->PasswordEdit->setText("неверный");
    form->TryLogin();
    EXPECT_EQ(form->ErrorLabel->text().toStdString(), "Неверный пароль!");
    EXPECT_TRUE(form->PasswordEdit->text().isEmpty()) << "the password stayed in the edit";
    EXPECT_TRUE(form->isVisible());
    test::SavePicture(*form, "LoginFormWrongPassword-ru");
    // The refusal as an English interface shows it, then the window back in Russian.
    for (auto language : {TLanguageManager::TLanguage::English, TLanguageManager::TLanguage::Russian}) {
      test::SetLanguage(language);
      QEvent change(QEvent::LanguageChange);
      // The event is sent straight to the form so that its texts change at once. Russian comes
      // last in the loop, which leaves the window in the language the test began with.
      QCoreApplication::sendEvent(form, &change);
      if (language == TLanguageManager::TLanguage::English) {
        form->PasswordEdit->setText("wrong");
        form->TryLogin();
        EXPECT_EQ(form->ErrorLabel->text().toStdString(), "Incorrect password!");
        test::SavePicture(*form, "LoginFormWrongPassword-en");
      }
    }
    form->PasswordEdit->setText("пароль");
    // The right password closes the dialog, which lets ExecuteLogin() return true.
    form->TryLogin();
    done = true;
  });
  EXPECT_TRUE(ExecuteLogin(Users->Items(), "Петров"));
  // Shows that the queued steps ran to their end; an early return from an ASSERT in the lambda
  // would leave this false.
  EXPECT_TRUE(done);
  TUserPtr user = Users->Items()[0];
  EXPECT_TRUE(user->Logged());
  EXPECT_FALSE(Users->Items()[1]->Logged());
  EXPECT_FALSE(user->LegacyPasswordHashStored());
  EXPECT_TRUE(user->CheckPassword("пароль"));
  // Read from the file and not from the user in memory, to show that the new hash was saved. Only
  // the beginning is compared, because the rest depends on the salt.
  const std::string stored = TMemIniFile(TUser::UsersConfigFile()).ReadString("User0", "PasswordHash", "");
  EXPECT_EQ(stored.rfind("PBKDF2-SHA256$", 0), 0u) << stored;
}

TEST_F(UsersDialogs, LoginPreselection) {
  const std::vector<TUserPtr> users{MakeUser("А", false, false), MakeUser("Б", false, false)};
  // An empty name selects the first user and a known name its own row. An unknown name selects
  // nobody, and the OK button is then disabled, so no login can be tried without a user.
  EXPECT_EQ(TLoginForm(users, "").UserComboBox->currentIndex(), 0);
  EXPECT_EQ(TLoginForm(users, "Б").UserComboBox->currentIndex(), 1);
  TLoginForm none(users, "Никто");
  EXPECT_EQ(none.UserComboBox->currentIndex(), -1);
  EXPECT_FALSE(none.OKButton->isEnabled());
}

// The objects picker lists the persistent windows the main window hands over, checks those the
// user may open, and OK keeps exactly the checked ones in the window order.
TEST_F(UsersDialogs, TheObjectsPickerGivesTheCheckedWindows) {
  const TGUID first = TGUID::NewGUID(), second = TGUID::NewGUID(), third = TGUID::NewGUID();
  // The source captures the three local identifiers by reference, so it must be taken away again
  // before this test ends.
  SetUserObjectsSource([&] {
    return std::vector<TUserObject>{{first, "Склад 1"}, {second, "Склад 2"}, {third, "Цех"}};
  });
  TUser user;
  user.SetName("Оператор");
  user.SetObjects({third});
  TUserSettingsForm form(user, false);
  ASSERT_TRUE(form.ObjectsButton->isEnabled());
  EXPECT_EQ(form.ObjectsButton->text().toStdString(), user.ObjectsText());
  // The picker as each language opens it (its column header is given when it opens), cancelled;
  // then the operator's choice, confirmed.
  test::SavePicturesInBothLanguages("UserObjectsPicker", [&](const std::string& aName) {
    bool shown = false;
    // The click below blocks while the picker is open, so the picker is handled from a queued
    // call. The shown flag catches a click that opened nothing, in which case the checks inside
    // would not have run.
    QTimer::singleShot(0, [&] {
      auto* picker = dynamic_cast<TStringGridSelectionForm*>(QApplication::activeModalWidget());
      ASSERT_NE(picker, nullptr);
      EXPECT_EQ(picker->StringGrid->horizontalHeaderItem(1)->text().toStdString(),
                aName.ends_with("-ru") ? "Объект" : "Object");
      // The marks are changed before the cancel on purpose: a picker that wrote them back anyway
      // would be caught after the loop.
      picker->SetChecked({true, false, true});
      picker->StringGrid->selectRow(2);
      test::SavePicture(*picker, aName);
      shown = true;
      picker->reject();
    });
    form.ObjectsButton->click();
    EXPECT_TRUE(shown) << aName;
  });
  EXPECT_EQ(user.Objects(), (std::vector<TGUID>{third})) << "a cancelled picker changed the choice";
  bool shown = false;
  QTimer::singleShot(0, [&] {
    auto* picker = dynamic_cast<TStringGridSelectionForm*>(QApplication::activeModalWidget());
    ASSERT_NE(picker, nullptr);
    // The picker opens with the user's stored choice, the third window alone, and not with the
    // marks left in the cancelled one.
    EXPECT_EQ(picker->Checked(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(picker->StringGrid->rowCount(), 3);
    picker->SetChecked({true, false, true});
    shown = true;
    picker->accept();
  });
  form.ObjectsButton->click();
  EXPECT_TRUE(shown);
  form.Apply();
  // Windows 1 and 3 were checked, and the result follows the order of the source, not the order of
  // choosing: the third was there first but comes last.
  EXPECT_EQ(user.Objects(), (std::vector<TGUID>{first, third}));
  // Counts the windows the source offers, not the two this user may open.
  EXPECT_EQ(TUser::GetUserObjectsTotalCount(), 3);

  form.AllObjectsCheckBox->setChecked(true);
  // With access to all objects there is nothing to pick, so the button is disabled.
  EXPECT_FALSE(form.ObjectsButton->isEnabled());
  // Takes away the lambda before its captured locals are gone. Without a source the total is 0.
  SetUserObjectsSource(nullptr);
  EXPECT_EQ(TUser::GetUserObjectsTotalCount(), 0);
}

// The forms are built from users made on the spot, so the pictures do not depend on a users file.
TEST_F(UsersDialogs, Pictures) {
  test::SavePicturesInBothLanguages("LoginForm", [](const std::string& aName) {
    TLoginForm form({MakeUser("Администратор", true, false), MakeUser("Оператор смены", false, false)},
                    "Оператор смены");
    test::SavePicture(form, aName);
  });
  test::SavePicturesInBothLanguages("UserSettingsForm", [](const std::string& aName) {
    TUser user;
    user.SetName("Оператор смены");
    user.SetPermissions({TUserPermission::upViewChartStatistic, TUserPermission::upViewGridStatistic});
    TUserSettingsForm form(user, true);
    test::SavePicture(form, aName);
  });
  test::SavePicturesInBothLanguages("UserForm", [](const std::string& aName) {
    auto admin = MakeUser("Администратор", true, true);
    auto operatorUser = MakeUser("Оператор смены", false, false);
    operatorUser->SetPermissions({TUserPermission::upViewChartStatistic});
    TUserForm form({admin, operatorUser});
    test::SavePicture(form, aName);
  });
}

}  // namespace
}  // namespace km
