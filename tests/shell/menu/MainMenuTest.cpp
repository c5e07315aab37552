// The main menu of the desktop program over a running main window: its menus, items, texts,
// icons and separators; the rights of its commands; the users, language, save-configuration and
// full-screen commands; the tabs order and the middle click on a tab; the web server's busy mark.
// Pictures of the menu bar with each menu open, in both languages.
#include "DialogTestSupport.h"
#include "ShellTestSupport.h"

#include "base/IniFilesClassHelperUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/UserUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Process.h"
#include "servers/OPCServerSettingsUnit.h"
#include "servers/WebRequestsUnit.h"
#include "servers/WebServerUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"
#include "shell/CommonFormsUnit.h"
#include "shell/ImageListIconsUnit.h"
#include "shell/ListOrderingUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/MainMenuUnit.h"
#include "shell/QtMainThreadDispatcherUnit.h"
#include "shell/ShellRegistrationUnit.h"
#include "shell/UsersFormUnit.h"
#include "statistics/ui/InputDialogsUnit.h"
#include "tests/servers/OPCServerTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>

#include <filesystem>
#include <future>
#include <map>
#include <thread>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TNames = std::vector<std::string>;

class MainMenu : public test::TDesktopTest {
 protected:
  // aSelectLanguage: the language comes from "language.ini", as at a real start.
  std::unique_ptr<TMainForm> Start(bool aSelectLanguage = false) {
    TMainFormOptions options;
    options.SelectLanguage = aSelectLanguage;
    auto form = std::make_unique<TMainForm>(std::move(options));
    EXPECT_FALSE(form->StartupFailed()) << form->StartupFailureText();
    return form;
  }

  // A persistent test window with that caption, taken in and docked.
  test::TTestFrame* AddFrame(TMainForm& aForm, const std::string& aCaption) {
    return test::AddTestFrame(aForm, aCaption);
  }

  std::string JournalEntries() const {
    return test::Sqlite3(FConfiguration.File("databases/journal.sqlite3"), "SELECT Text FROM Events ORDER BY rowid");
  }
  bool WaitForJournal(const std::string& aText) {
    return test::WaitUntil(
        [&] {
          FDispatcher->ProcessPending();
          return JournalEntries().find(aText) != std::string::npos;
        },
        "\"" + aText + "\" in the journal", 10s);
  }

  // The files of the configuration, the journal's database aside (it is written by its thread
  // whenever something happens), with their modification times.
  std::map<std::string, fs::file_time_type> ConfigurationFiles() const {
    std::map<std::string, fs::file_time_type> files;
    for (const auto& entry : fs::recursive_directory_iterator(FConfiguration.ConfigurationFolder())) {
      if (!entry.is_regular_file()) continue;
      const std::string relative = fs::relative(entry.path(), FConfiguration.ConfigurationFolder()).string();
      if (relative.rfind("databases/", 0) == 0) continue;
      files[relative] = entry.last_write_time();
    }
    return files;
  }
  // Every file of the configuration made an hour older, so that a rewrite shows.
  void AgeConfigurationFiles() const {
    for (const auto& [file, time] : ConfigurationFiles())
      fs::last_write_time(FConfiguration.File(file), time - std::chrono::hours(1));
  }

  // The components of a menu's items as shown: "-" for a separator, hidden items left out, and
  // separators tidied as a shown menu has them (none first, last or doubled).
  static TNames Shown(const TNames& aItems) {
    TNames shown;
    for (const std::string& item : aItems) {
      if (item == "-" && (shown.empty() || shown.back() == "-")) continue;
      shown.push_back(item);
    }
    if (!shown.empty() && shown.back() == "-") shown.pop_back();
    return shown;
  }
  static TNames MenuItems(const QMenu& aMenu) {
    TNames items;
    for (QAction* action : aMenu.actions()) {
      if (!action->isVisible()) continue;
      if (action->isSeparator()) {
        items.push_back("-");
        continue;
      }
      const QString name = action->menu() ? action->menu()->objectName() : action->objectName();
      // The View menu's items of the windows have no component.
      if (!name.isEmpty()) items.push_back(name.toStdString());
    }
    return Shown(items);
  }
  // The items of the list this program has: items another library adds and that are not linked
  // here are left out.
  static TNames Registered(const TMainForm& aForm, const TNames& aItems) {
    TNames registered;
    for (const std::string& item : aItems)
      if (item == "-" || aForm.MenuItem(item)) registered.push_back(item);
    return Shown(registered);
  }

  // The main window with one of its menus open, as the operator sees it.
  static void SaveMenuPicture(TMainForm& aForm, const std::string& aMenu, const std::string& aName) {
    QMenu* menu = aForm.Menu(aMenu);
    ASSERT_NE(menu, nullptr);
    aForm.resize(900, 560);
    aForm.show();
    QApplication::processEvents();
    QMenuBar* bar = aForm.menuBar();
    const QRect item = bar->actionGeometry(menu->menuAction());
    emit menu->aboutToShow();
    menu->adjustSize();
    QImage picture = aForm.grab().toImage();
    QPoint at = bar->mapTo(&aForm, item.bottomLeft());
    // A submenu opens beside its item of the first menu.
    if (QMenu* parent = aMenu == "LanguageMenuItem" ? aForm.Menu("XMVMenuItem") : nullptr) {
      emit parent->aboutToShow();
      parent->adjustSize();
      const QRect parentItem = bar->actionGeometry(parent->menuAction());
      const QPoint parentAt = bar->mapTo(&aForm, parentItem.bottomLeft());
      QPainter(&picture).drawImage(parentAt, parent->grab().toImage());
      at = parentAt + QPoint(parent->width(), parent->actionGeometry(menu->menuAction()).top());
    }
    QPainter(&picture).drawImage(at, menu->grab().toImage());
    const std::string folder = std::string(KM_BINARY_DIR) + "/pictures/shell";
    fs::create_directories(folder);
    EXPECT_TRUE(picture.save(QString::fromStdString(folder + "/" + aName + ".png"), "PNG"));
  }

  test::TConfigurationScope FConfiguration;
  test::TPrivateLockFolder FLocks;
};

struct TMenuCase {
  const char* Menu;
  TNames Items;
};

// The menus in the bar's order, each with its items in order and its separators.
const std::vector<TMenuCase> kMenus = {
    {"XMVMenuItem",
     {"JournalMenuItem", "UsersMenuItem", "ServiceDaemonMenuItem", "-", "LanguageMenuItem", "-", "CloseMenuItem"}},
    {"ConfigurationMenuItem",
     {"SMTPMenuItem", "GSMMenuItem", "TelegramMenuItem", "ViberMenuItem", "MQTTMenuItem", "-", "WebServerMenuItem",
      "TCPServerMenuItem", "OPCServerMenuItem", "-", "SaveConfigurationMenuItem", "-", "BackupMenuItem",
      "RestoreMenuItem", "BackupScheduleMenuItem"}},
    {"NewFormMenuItem",
     {"NewDevicesTreeFormMenuItem", "NewChartStatisticFormMenuItem", "NewGridStatisticFormMenuItem",
      "NewSummaryStatisticFormMenuItem", "NewMonitoringFormMenuItem", "NewJournalFormMenuItem"}},
    {"ViewMenuItem",
     {"FullScreenModeMenuItem", "-", "DeattachAllMenuItem", "AttachAllMenuItem", "-", "TabsOrderMenuItem", "-"}},
    {"HelpMenuItem", {"ManualMenuItem", "ChangeLogMenuItem", "CheckForUpdatesMenuItem", "-", "AboutMenuItem"}},
    {"LanguageMenuItem", {"RussianLanguageMenuItem", "EnglishLanguageMenuItem"}},
    {"ServiceDaemonMenuItem",
     {"ServiceDaemonStartMenuItem", "ServiceDaemonStopMenuItem", "-", "ServiceDaemonActivateMenuItem",
      "ServiceDaemonDeactivateMenuItem"}},
};

TEST_F(MainMenu, MenusHoldTheirItemsInOrderWithTheirSeparators) {
  auto form = Start();
  TNames bar;
  for (QAction* action : form->menuBar()->actions())
    if (action->isVisible()) bar.push_back(action->menu()->objectName().toStdString());
  EXPECT_EQ(bar, (TNames{"XMVMenuItem", "ConfigurationMenuItem", "NewFormMenuItem", "ViewMenuItem", "HelpMenuItem"}));
  for (const TMenuCase& c : kMenus) {
    SCOPED_TRACE(c.Menu);
    QMenu* menu = form->Menu(c.Menu);
    ASSERT_NE(menu, nullptr);
    TNames shown = MenuItems(*menu);
    // The tests' own window kind comes first.
    std::erase(shown, "NewTestFormMenuItem");
    EXPECT_EQ(shown, Registered(*form, c.Items));
    // The settings commands of the servers and clients belong to the dialogs' library.
    if (std::string(c.Menu) == "ConfigurationMenuItem") continue;
    for (const std::string& item : c.Items)
      if (item != "-") {
        EXPECT_NE(form->MenuItem(item), nullptr) << item;
      }
  }
  // Made, and never shown.
  for (const char* hidden : {"AdditionalMenuItem", "RestrictFormsMenuItem"}) {
    ASSERT_NE(form->MenuItem(hidden), nullptr) << hidden;
    EXPECT_FALSE(form->MenuItem(hidden)->isVisible()) << hidden;
  }
  // Gone: the login is the users dialog's and the start's.
  EXPECT_EQ(form->MenuItem("LoginMenuItem"), nullptr);
}

// Each item's text in both languages and its icon; a menu's text is its title.
TEST_F(MainMenu, ItemsCarryTheirTextsAndIconsInBothLanguages) {
  struct TCase {
    const char* Component;
    const char* Russian;
    const char* English;
    int Image;
  };
  const TCase cases[] = {
      {"XMVMenuItem", "XMV+", "XMV+", -1},
      {"JournalMenuItem", "Журнал событий", "Event journal", 14},
      {"UsersMenuItem", "Пользователи и права", "Users and permissions", 10},
      {"ServiceDaemonMenuItem", "Служба Windows", "Windows service", 29},
      {"LanguageMenuItem", "Язык (Language)", "Language", 41},
      {"RussianLanguageMenuItem", "Русский", "Русский", 42},
      {"EnglishLanguageMenuItem", "English", "English", 43},
      {"CloseMenuItem", "Выйти из программы", "Exit", 4},
      {"ConfigurationMenuItem", "Конфигурация", "Configuration", -1},
      {"SaveConfigurationMenuItem", "Сохранить конфигурацию", "Save configuration", 5},
      {"BackupMenuItem", "Создать резервную копии конфигурации и баз данных",
       "Create backup of configuration and databases", 19},
      {"RestoreMenuItem", "Восстановить конфигурацию и базы данных из резервной копии",
       "Restore configuration and databases from backup file", 20},
      {"AdditionalMenuItem", "Дополнительные действия", "Additional", -1},
      {"NewFormMenuItem", "Новое окно", "New form", -1},
      {"NewDevicesTreeFormMenuItem", "Окно списка устройств", "Device tree", 0},
      {"NewChartStatisticFormMenuItem", "Окно просмотра статистики в графическом виде", "Chart", 6},
      {"NewGridStatisticFormMenuItem", "Окно просмотра статистики в табличном виде", "Grid", 7},
      {"NewSummaryStatisticFormMenuItem", "Окно просмотра сводки статистики", "Summary", 38},
      {"NewMonitoringFormMenuItem", "Окно мониторинга", "Monitoring", 15},
      {"NewJournalFormMenuItem", "Окно журнала событий", "Event journal", 14},
      {"ViewMenuItem", "Вид", "View", -1},
      {"FullScreenModeMenuItem", "Полноэкранный режим", "Fullscreen mode", -1},
      {"DeattachAllMenuItem", "Отсоединить все окна", "Detach all forms from the main window", 2},
      {"AttachAllMenuItem", "Присоединить все окна", "Attach all form to the main window", 3},
      {"TabsOrderMenuItem", "Порядок вкладок", "Tabs order", 37},
      {"RestrictFormsMenuItem", "Запретить перемещение и изменение размера окон",
       "Restrict moving and resizing windows", -1},
      {"HelpMenuItem", "Помощь", "Help", -1},
      {"ManualMenuItem", "Руководство пользователя", "User manual", 8},
      {"ChangeLogMenuItem", "Список изменений", "Changelog", 34},
      {"CheckForUpdatesMenuItem", "Проверить обновления", "Check for updates", 33},
      {"AboutMenuItem", "О программе", "About XMV", 1},
  };
  for (auto language : {TLanguageManager::TLanguage::Russian, TLanguageManager::TLanguage::English}) {
    const bool english = language == TLanguageManager::TLanguage::English;
    test::SetLanguage(language);
    auto form = Start();
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Component);
      QAction* item = form->MenuItem(c.Component);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->text().toStdString(), english ? c.English : c.Russian);
      EXPECT_EQ(item->property("ImageIndex").toInt(), c.Image);
      if (c.Image >= 0) {
        EXPECT_EQ(item->icon().pixmap(16, 16).toImage(), CommonImage(c.Image).pixmap(16, 16).toImage());
      }
    }
  }
}

// A user without a command's right gets the rights message; nothing is asked, nothing opens and
// no file of the configuration changes.
TEST_F(MainMenu, AGuardedCommandWithoutItsRightShowsTheRightsMessageAndChangesNoFile) {
  auto form = Start();
  auto user = std::make_shared<TUser>();
  user->SetName("Оператор");
  user->SetLogged(true);
  Users->Add(user);
  int orderings = 0;
  ListOrderingDialog() = [&](const std::string&, std::vector<TOrderingItem>&) { return ++orderings, true; };
  AddFrame(*form, "A");
  form->SaveMainForm();
  AgeConfigurationFiles();
  const auto before = ConfigurationFiles();
  int guarded = 0;
  for (const TMainMenuCommand& row : MainMenuCommands()) {
    if (!row.Right || !row.OnClick) continue;
    SCOPED_TRACE(row.Component);
    ++guarded;
    FDialogs->Messages.clear();
    form->ExecuteMenuCommand(row.Component);
    EXPECT_EQ(FDialogs->Messages, TNames{PermissionNotAllowedText(*row.Right)});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
  EXPECT_GE(guarded, 8);
  EXPECT_TRUE(FDialogs->Questions.empty());
  EXPECT_TRUE(FDialogs->Prompts.empty());
  EXPECT_EQ(orderings, 0);
  EXPECT_EQ(TLanguageManager::GetInstance().Language(), TLanguageManager::TLanguage::Russian);
  EXPECT_EQ(ConfigurationFiles(), before);
  ListOrderingDialog() = ExecuteListBoxOrdering;
}

// The users dialog replacing the logged-in user: the list change and the login are journalled,
// the caption names the new user and "mainform.ini" keeps the name for the next login. Without
// an OPC client no OPC question is asked; with one, and users defined, it is.
TEST_F(MainMenu, ReplacingTheLoggedInUserJournalsTheLoginAndKeepsItsName) {
  auto form = Start();
  auto add = [](const std::string& aName, bool aAdmin, bool aLogged) {
    auto user = std::make_shared<TUser>();
    user->SetName(aName);
    user->SetAdmin(aAdmin);
    user->SetLogged(aLogged);
    Users->Add(user);
  };
  add("Администратор", true, true);
  add("Сменщик", false, false);
  auto loginAs = [](const std::string& aName) {
    test::WhenShown<TUserForm>([aName](TUserForm& aForm) {
      aForm.OnLogin = [](const std::vector<TUserPtr>& aUsers, const std::string& aLogin) {
        for (const TUserPtr& user : aUsers) user->SetLogged(user->Name() == aLogin);
        return true;
      };
      for (int row = 0; row < static_cast<int>(aForm.EditedUsers().size()); ++row)
        if (aForm.EditedUsers()[static_cast<size_t>(row)]->Name() == aName) aForm.LoginUser(row);
      aForm.accept();
    });
  };
  loginAs("Сменщик");
  form->ExecuteMenuCommand("UsersMenuItem");
  EXPECT_TRUE(WaitForJournal("Изменён список пользователей"));
  EXPECT_TRUE(WaitForJournal("Пользователь \"Сменщик\" вошёл в систему"));
  EXPECT_NE(form->windowTitle().toStdString().find("Сменщик"), std::string::npos);
  EXPECT_EQ(TMemIniFile(TMainForm::MainFormConfigFile()).ReadString("MainForm", "LastUser", ""), "Сменщик");
  EXPECT_TRUE(FDialogs->Questions.empty()) << "an OPC question without an OPC client";

  // An OPC client is connected and the OPC user checks are on: the question comes, No keeps the
  // sessions.
  ASSERT_TRUE(OPCServerSettings().SPActive);
  test::TShutdownListeningClient client = test::ConnectShutdownListeningClient();
  ASSERT_FALSE(HasFailure());
  const auto& sink = client.Sink;
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    FDialogs->Yes = yes;
    FDialogs->Questions.clear();
    test::WhenShown<TUserForm>([](TUserForm& aForm) { aForm.accept(); });
    form->ExecuteMenuCommand("UsersMenuItem");
    ASSERT_EQ(FDialogs->Questions.size(), 1u);
    EXPECT_EQ(
        FDialogs->Questions[0].rfind("Внимание! В данный момент программа используется в качестве OPC-сервера.", 0), 0u)
        << FDialogs->Questions[0];
    EXPECT_EQ(sink->Reasons(), yes ? TNames{"Kavex Merovia settings changed"} : TNames{});
  }
  // The same login again is no new login.
  auto count = [&](const std::string& aLike) {
    return test::Sqlite3(FConfiguration.File("databases/journal.sqlite3"),
                         "SELECT COUNT(*) FROM Events WHERE Text LIKE '" + aLike + "'");
  };
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        FDispatcher->ProcessPending();
        return count("Изменён список пользователей") == "3";
      },
      "the second list change in the journal", 10s));
  EXPECT_EQ(count("%Сменщик%вошёл%"), "1");
  client.Client.Reset();
}

// "English" chosen in Russian: the message in English, the choice in "language.ini", the open
// windows keep their Russian texts, and the next start is English.
TEST_F(MainMenu, AChosenLanguageIsKeptForTheNextStartAndOpenWindowsKeepTheirTexts) {
  struct TCase {
    TLanguageManager::TLanguage From;
    const char* Command;
    const char* Message;
    int Stored;
    const char* ViewBefore;
    const char* ViewAfterRestart;
  };
  const TCase cases[] = {
      {TLanguageManager::TLanguage::Russian, "EnglishLanguageMenuItem",
       "The English language will be used in the program after its restart", 1, "Вид", "View"},
      {TLanguageManager::TLanguage::English, "RussianLanguageMenuItem",
       "Русский язык будет использоваться в программе после её перезапуска", 0, "View", "Вид"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Command);
    FDialogs->Messages.clear();
    // Other keys of the file stay.
    FConfiguration.Write("language.ini", "[Other]\nKey=5\n");
    test::SetLanguage(c.From);
    auto form = Start();
    auto memo = std::make_unique<TMemoForm>("Журнал", "текст", true, form.get());
    memo->show();
    const QString cancel = memo->CancelButton->text();
    form->ExecuteMenuCommand(c.Command);
    EXPECT_EQ(FDialogs->Messages, TNames{c.Message});
    const TMemIniFile ini(FConfiguration.File("language.ini"));
    EXPECT_EQ(ini.ReadInteger("LanguageManager", "Language", -1), c.Stored);
    EXPECT_EQ(ini.ReadInteger("Other", "Key", 0), 5);
    EXPECT_EQ(form->Menu("ViewMenuItem")->title().toStdString(), c.ViewBefore);
    EXPECT_EQ(memo->CancelButton->text(), cancel);
    emit form->Menu("LanguageMenuItem")->aboutToShow();
    EXPECT_TRUE(form->MenuItem(c.Command)->isChecked());
    memo.reset();
    form.reset();
    auto restarted = Start(true);
    EXPECT_EQ(restarted->Menu("ViewMenuItem")->title().toStdString(), c.ViewAfterRestart);
  }
}

// "Сохранить конфигурацию" writes every file anew even when nothing changed: the main window's,
// every persistent window's, the users', the clients', the exporter's, every device's, the
// autobackup's and the servers'.
TEST_F(MainMenu, SavingTheConfigurationRewritesEveryFile) {
  // A device of the configuration, loaded at the start.
  ASSERT_FALSE(DeviceClasses().empty());
  std::unique_ptr<TDevice> device = DeviceClasses().front()->Create();
  device->SetName("Пост");
  SaveDevice(*device);
  const std::string deviceFile = fs::relative(ConfigFile(*device), FConfiguration.ConfigurationFolder()).string();
  device.reset();
  auto form = Start();
  ASSERT_EQ(Devices().Count(), 1u);
  AddFrame(*form, "A");
  AddFrame(*form, "B");
  form->ExecuteMenuCommand("SaveConfigurationMenuItem");
  const auto written = ConfigurationFiles();
  for (const std::string& file :
       {std::string("mainform.ini"), std::string("users.ini"), std::string("opcserver.ini"), deviceFile})
    EXPECT_TRUE(written.count(file)) << file << " was not written";
  EXPECT_GE(written.size(), 10u);
  AgeConfigurationFiles();
  const auto aged = ConfigurationFiles();
  form->ExecuteMenuCommand("SaveConfigurationMenuItem");
  EXPECT_TRUE(FDialogs->Messages.empty()) << FDialogs->Messages.front();
  const auto after = ConfigurationFiles();
  for (const auto& [file, time] : aged) {
    // Not the configuration: the language choice, the instance lock and the secrets key.
    if (file == "language.ini" || file.find(".lock") != std::string::npos || file.find("key") != std::string::npos)
      continue;
    EXPECT_GT(after.at(file), time) << file << " was not rewritten";
  }
}

TEST_F(MainMenu, FullScreenModeFollowsItsItemAndIsKept) {
  auto form = Start();
  QAction* item = form->MenuItem("FullScreenModeMenuItem");
  ASSERT_NE(item, nullptr);
  for (bool expected : {true, false}) {
    item->trigger();
    EXPECT_EQ(form->isFullScreen(), expected);
    EXPECT_EQ(item->isChecked(), expected);
    EXPECT_EQ(TMemIniFile(TMainForm::MainFormConfigFile()).ReadBool("MainForm", "FullScreen", !expected), expected);
  }
}

// "Порядок вкладок" through its dialog: the third tab moved first reorders the tabs and the View
// menu's items, and the next start has the same order.
TEST_F(MainMenu, TheTabsOrderMovesTabsAndViewItemsAndSurvivesARestart) {
  auto form = Start();
  AddFrame(*form, "A");
  AddFrame(*form, "B");
  AddFrame(*form, "C");
  auto captions = [](const TMainForm& aForm) {
    TNames tabs;
    for (TAttachableFrame* frame : aForm.TabFrames()) tabs.push_back(frame->Caption());
    return tabs;
  };
  auto viewItems = [](const TMainForm& aForm) {
    TNames items;
    bool windows = false;
    for (QAction* action : aForm.Menu("ViewMenuItem")->actions()) {
      if (action->objectName() == "RestrictFormsMenuItem") windows = true;
      if (windows && !action->isSeparator() && action->objectName().isEmpty())
        items.push_back(action->text().toStdString());
    }
    return items;
  };
  const TNames before = captions(*form);
  ASSERT_EQ(before.size(), 4u);  // the devices tree made at the first start, then A, B, C
  ASSERT_EQ(before[3], "C");
  std::string caption;
  test::WhenShown<TListBoxOrderingForm>([&](TListBoxOrderingForm& aDialog) {
    caption = aDialog.windowTitle().toStdString();
    aDialog.ListBox->setCurrentRow(3);
    for (int i = 0; i < 3; ++i) aDialog.MoveSelected(-1);
    aDialog.accept();
  });
  form->ExecuteMenuCommand("TabsOrderMenuItem");
  EXPECT_EQ(caption, "Порядок вкладок");
  const TNames expected{"C", before[0], "A", "B"};
  EXPECT_EQ(captions(*form), expected);
  EXPECT_EQ(viewItems(*form), expected);
  // Cancel changes nothing.
  test::WhenShown<TListBoxOrderingForm>([](TListBoxOrderingForm& aDialog) {
    aDialog.ListBox->setCurrentRow(0);
    aDialog.MoveSelected(1);
    aDialog.reject();
  });
  form->ExecuteMenuCommand("TabsOrderMenuItem");
  EXPECT_EQ(captions(*form), expected);
  form.reset();
  auto restarted = Start();
  EXPECT_EQ(captions(*restarted), expected);
  EXPECT_EQ(viewItems(*restarted), expected);
}

// A middle-button press on a tab asks the delete question of its window; Yes deletes it, No keeps
// it. Other buttons delete nothing.
TEST_F(MainMenu, AMiddleClickOnATabAsksToDeleteItsWindow) {
  auto form = Start();
  form->show();
  test::TTestFrame* frame = AddFrame(*form, "Склад");
  QTabBar* tabs = form->TabControl->tabBar();
  auto press = [&](Qt::MouseButton aButton) {
    const QPoint at = tabs->tabRect(form->TabIndexOf(frame)).center();
    QMouseEvent event(QEvent::MouseButtonPress, at, tabs->mapToGlobal(at), aButton, aButton, Qt::NoModifier);
    QApplication::sendEvent(tabs, &event);
    FDispatcher->ProcessPending();
  };
  const size_t windows = form->AttachableFrames().size();
  press(Qt::LeftButton);
  EXPECT_TRUE(FDialogs->Prompts.empty());
  FDialogs->ConfirmDelete = false;
  press(Qt::MiddleButton);
  ASSERT_EQ(FDialogs->Prompts.size(), 1u);
  EXPECT_NE(FDialogs->Prompts[0].find("\"Склад\""), std::string::npos) << FDialogs->Prompts[0];
  EXPECT_EQ(form->AttachableFrames().size(), windows);
  const std::string file = frame->ConfigFile();
  FDialogs->ConfirmDelete = true;
  press(Qt::MiddleButton);
  EXPECT_EQ(FDialogs->Prompts.size(), 2u);
  EXPECT_EQ(form->AttachableFrames().size(), windows - 1);
  EXPECT_FALSE(fs::exists(file));
}

// While a web request's work holds the main thread the web mark shows the "active" picture, and
// "idle" again once it is done.
TEST_F(MainMenu, TheWebMarkIsActiveWhileARequestWorksOnTheMainThread) {
  auto form = Start();
  ASSERT_TRUE(GlobalWebServer);
  QLabel* mark = form->WebServerImage;
  int imageDuringWork = -1;
  QImage pictureDuringWork;
  // The page's work holds the main thread; what the mark shows then is what the operator sees.
  RegisterWebRequestHandler("x-slow", [&](TWebServer& aServer, const TWebQuery&) {
    TWebAnswer answer;
    aServer.SynchronizeWork([&] {
      imageDuringWork = mark->property("ImageIndex").toInt();
      pictureDuringWork = mark->pixmap().toImage();
      answer.Body = "done";
    });
    return answer;
  });
  GlobalWebServer->SetPort(0);
  GlobalWebServer->SetShouldBeActive(true);
  GlobalWebServer->Activate();
  ASSERT_TRUE(GlobalWebServer->Listening());
  form->UpdateStatusBar();
  EXPECT_EQ(mark->property("ImageIndex").toInt(), 16);
  const std::string url = "http://127.0.0.1:" + std::to_string(GlobalWebServer->ListeningPort()) + "/?request=x-slow";
  auto answer = std::async(std::launch::async, [url] { return RunProcess({"curl", "-s", "--max-time", "30", url}); });
  ASSERT_TRUE(test::WaitUntil([&] { return answer.wait_for(0ms) == std::future_status::ready; }, "the page", 30s,
                              [&] {
                                FDispatcher->ProcessPending();
                                std::this_thread::sleep_for(5ms);
                              }));
  FDispatcher->ProcessPending();
  EXPECT_EQ(answer.get().Output, "done");
  EXPECT_EQ(imageDuringWork, 17);
  EXPECT_EQ(pictureDuringWork, CommonImage(17).pixmap(16, 16).toImage());
  EXPECT_EQ(mark->property("ImageIndex").toInt(), 16);
  EXPECT_EQ(mark->pixmap().toImage(), CommonImage(16).pixmap(16, 16).toImage());
  GlobalWebServer->Deactivate();
}

TEST_F(MainMenu, PicturesOfEachMenuOpenInBothLanguages) {
  for (auto language : {TLanguageManager::TLanguage::Russian, TLanguageManager::TLanguage::English}) {
    // A configuration of its own: the windows the first start makes are named in its language.
    test::TConfigurationScope configuration;
    test::SetLanguage(language);
    auto form = Start();
    AddFrame(*form, language == TLanguageManager::TLanguage::English ? "Store" : "Склад");
    const std::string suffix = language == TLanguageManager::TLanguage::English ? "-en" : "-ru";
    for (const char* menu : {"XMVMenuItem", "LanguageMenuItem", "ConfigurationMenuItem", "NewFormMenuItem",
                             "ViewMenuItem", "HelpMenuItem"})
      SaveMenuPicture(*form, menu, std::string("MainMenu-") + menu + suffix);
    // Every button of the window is named as it reads, or by its hint where it shows a sign; the
    // toolkit's own overflow buttons ("qt_…") aside, and its tab scroll buttons carry its names.
    for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
      if (button->objectName().startsWith("qt_")) continue;
      const QString name = button->accessibleName();
      EXPECT_FALSE(name.isEmpty()) << button->objectName().toStdString();
      const bool scroll = qobject_cast<QTabBar*>(button->parentWidget()) && button->toolTip().isEmpty();
      EXPECT_TRUE(name == button->text() || name == button->toolTip() || scroll) << name.toStdString();
    }
  }
}

}  // namespace
}  // namespace km
