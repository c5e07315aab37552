// The desktop program's main window: its start and stop through the shared sequence (recorded,
// and as a real process), the failed state of a second instance, the journal that cannot start,
// the window manager's rules and the layout kept in "mainform.ini", language switching.
#include "ShellTestSupport.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "comm/KavexPassiveJSONUDPServerUnit.h"
#include "model/JournalUnit.h"
#include "notify/TelegramClientUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Process.h"
#include "platform/ServiceUtilityUnit.h"
#include "platform/Socket.h"
#include "platform/SystemLog.h"
#include "model/UserUnit.h"
#include "model/AutobackupUnit.h"
#include "base/DateUtils.h"
#include "servers/TCPServerUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"
#include "servers/WebServerUnit.h"
#include "shell/CommonFormsUnit.h"
#include "shell/ImageListIconsUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/MainMenuUnit.h"
#include "shell/QtMainThreadDispatcherUnit.h"
#include "shell/ServiceDaemonCommandsUnit.h"
#include "shell/ShellRegistrationUnit.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <thread>
#include <memory>
#include <sys/stat.h>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TSteps = std::vector<std::string>;
using test::TStateServiceManager;

class MainWindow : public test::TDesktopTest {
 protected:
  std::unique_ptr<TMainForm> Start(TSteps* aSteps = nullptr) {
    TMainFormOptions options;
    options.SelectLanguage = false;
    if (aSteps) options.OnStep = [aSteps](const std::string& aStep) { aSteps->push_back(aStep); };
    options.OnClosed = [this] { ++FClosed; };
    return std::make_unique<TMainForm>(std::move(options));
  }

  std::string JournalEntries() const {
    return test::Sqlite3(FConfiguration.File("databases/journal.sqlite3"),
                         "SELECT Severity, Text FROM Events ORDER BY rowid");
  }

  // The main window as each language starts it: a window switched at run time keeps the events
  // journalled before in the language they were written in, so each picture starts afresh in its
  // own language (a configuration of its own each) and its status bar shows that language's
  // "started" entry; aShow then brings the window into the state the picture shows.
  // aPrepare readies each configuration before its start; with it the start entry is not waited
  // for (a journal it breaks writes none).
  void PicturesFromEachLanguagesStart(const std::string& aName,
                                      const std::function<void(TMainForm&, bool aEnglish)>& aShow,
                                      const std::function<void(test::TConfigurationScope&)>& aPrepare = {}) {
    for (auto language : {TLanguageManager::TLanguage::Russian, TLanguageManager::TLanguage::English}) {
      const bool english = language == TLanguageManager::TLanguage::English;
      test::TConfigurationScope configuration;
      if (aPrepare) aPrepare(configuration);
      test::SetLanguage(language);
      auto form = Start();
      ASSERT_FALSE(form->StartupFailed());
      EXPECT_TRUE(aPrepare || test::WaitUntil(
                                  [&] {
                                    FDispatcher->ProcessPending();
                                    return form->LastEventLabel->text().toStdString().find(
                                               english ? "started" : "запущена") != std::string::npos;
                                  },
                                  "the start in the status bar", 10s))
          << form->LastEventLabel->text().toStdString();
      aShow(*form, english);
      test::SavePicture(*form, aName + (english ? "-en" : "-ru"));
      form.reset();
    }
  }

  // A persistent test window with that caption, taken in and docked.
  test::TTestFrame* AddFrame(TMainForm& aForm, const std::string& aCaption) {
    return test::AddTestFrame(aForm, aCaption);
  }

  test::TConfigurationScope FConfiguration;
  test::TPrivateLockFolder FLocks;
  int FClosed = 0;
};

// The tab popup menu shows each command with its picture of the tab menu's list.
TEST_F(MainWindow, TabMenuItemsShowTheirPictures) {
  for (auto language : {TLanguageManager::TLanguage::Russian, TLanguageManager::TLanguage::English}) {
    const bool english = language == TLanguageManager::TLanguage::English;
    test::SetLanguage(language);
    auto form = Start();
    AddFrame(*form, "Склад №1");
    AddFrame(*form, "Цех");
    form->show();
    int pictures = 0;
    QTimer::singleShot(0, form.get(), [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_TRUE(menu);
      for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible()) continue;
        SCOPED_TRACE(action->text().toStdString());
        const QVariant index = action->property("ImageIndex");
        ASSERT_TRUE(index.isValid());
        EXPECT_EQ(action->icon().pixmap(16, 16).toImage(),
                  AttachableFramePopupMenuImage(index.toInt()).pixmap(16, 16).toImage());
        ++pictures;
      }
      // The last tab cannot move right, and its item says why.
      for (QAction* action : menu->actions())
        if (action->property("ImageIndex").toInt() == tab_menu_image::Right) {
          EXPECT_FALSE(action->isEnabled());
          EXPECT_EQ(action->toolTip().toStdString(), english ? "The tab is the last already" : "Вкладка уже последняя");
        }
      const std::string folder = std::string(KM_BINARY_DIR) + "/pictures/shell";
      fs::create_directories(folder);
      const std::string name = language == TLanguageManager::TLanguage::English ? "en" : "ru";
      EXPECT_TRUE(menu->grab().save(QString::fromStdString(folder + "/MainWindowTabMenu-" + name + ".png")));
      menu->close();
    });
    // A right click on the last tab asks for its menu: the same state in both languages, although
    // the second start finds the first one's windows as well.
    QTabBar* bar = form->TabControl->tabBar();
    emit bar->customContextMenuRequested(bar->tabRect(bar->count() - 1).center());
    EXPECT_EQ(pictures, 6);
    form.reset();
  }
  test::SetLanguage(TLanguageManager::TLanguage::Russian);
}

TEST_F(MainWindow, PicturesOfEachLanguageFromItsStart) {
  PicturesFromEachLanguagesStart("MainWindow", [&](TMainForm& aForm, bool) {
    AddFrame(aForm, "Склад №1");
    AddFrame(aForm, "Цех");
    aForm.DeattachFromMainForm(AddFrame(aForm, "Котельная"));
  });
  // The journal's marks: a warning and an error after the events.
  PicturesFromEachLanguagesStart("MainWindowJournalMarks", [&](TMainForm& aForm, bool aEnglish) {
    aForm.JournalEvent(
        TJournalEntry(TJournalEntry::TSeverity::Warning, aEnglish ? "Threshold passed" : "Порог превышен"));
    aForm.JournalEvent(TJournalEntry(TJournalEntry::TSeverity::Error,
                                     aEnglish ? "No link to the instrument" : "Нет связи с прибором"));
    EXPECT_TRUE(aForm.JournalWarningImage->isVisibleTo(&aForm));
    EXPECT_TRUE(aForm.JournalErrorImage->isVisibleTo(&aForm));
    // Pictures, as the journal window marks its warnings and errors.
    EXPECT_EQ(aForm.JournalWarningImage->pixmap().toImage(),
              CommonImage(JournalWarningImageIndex).pixmap(16, 16).toImage());
    EXPECT_EQ(aForm.JournalErrorImage->pixmap().toImage(),
              CommonImage(JournalErrorImageIndex).pixmap(16, 16).toImage());
  });
  // Each kind's icon on its tab; the devices tree's is the first.
  PicturesFromEachLanguagesStart("MainWindowTabIcons", [&](TMainForm& aForm, bool aEnglish) {
    for (int icon : {0, 6, 7, 14, 15, 38}) {
      auto* frame = new test::TTestFrame(true);
      frame->IconIndex = icon;
      frame->SetCaption(Format(aEnglish ? "Window %d" : "Окно %d", icon));
      aForm.WireAttachableFrame(frame);
      aForm.AttachFrame(frame, true);
    }
    aForm.TabControl->setCurrentIndex(0);
  });
  // The web server's mark while it listens.
  PicturesFromEachLanguagesStart("MainWindowServerMarks", [&](TMainForm& aForm, bool) {
    ASSERT_TRUE(GlobalWebServer);
    GlobalWebServer->SetPort(0);
    GlobalWebServer->SetShouldBeActive(true);
    GlobalWebServer->Activate();
    ASSERT_TRUE(GlobalWebServer->Listening());
    aForm.UpdateStatusBar();
    EXPECT_FALSE(aForm.WebServerImage->isHidden());
  });
  // A journal that cannot be kept: its lasting mark.
  PicturesFromEachLanguagesStart(
      "MainWindowJournalError",
      [&](TMainForm& aForm, bool aEnglish) {
        EXPECT_NE(aForm.JournalErrorLabel->text().toStdString().find(aEnglish ? "not kept" : "не ведётся"),
                  std::string::npos)
            << aForm.JournalErrorLabel->text().toStdString();
      },
      [](test::TConfigurationScope& aConfiguration) { aConfiguration.Write("databases", "not a folder"); });
  // The pushed-JSON receiver's mark while it listens.
  PicturesFromEachLanguagesStart("MainWindowPushedJSONMark", [&](TMainForm& aForm, bool) {
    ASSERT_TRUE(KavexPassiveJSONUDPServer);
    KavexPassiveJSONUDPServer->SetDefaultPort(0);
    KavexPassiveJSONUDPServer->Activate();
    FDispatcher->ProcessPending();
    aForm.UpdateStatusBar();
    EXPECT_FALSE(aForm.KavexPassiveJSONUDPServerImage->isHidden());
    // The receiver's idle picture, not a coloured word.
    EXPECT_TRUE(aForm.KavexPassiveJSONUDPServerImage->text().isEmpty());
    EXPECT_EQ(aForm.KavexPassiveJSONUDPServerImage->pixmap().toImage(), CommonImage(22).pixmap(16, 16).toImage());
  });
  // The service panel while the service runs.
  auto manager = std::make_shared<TStateServiceManager>();
  SetServiceManager(manager);
  PicturesFromEachLanguagesStart("MainWindowServiceRunning", [&](TMainForm& aForm, bool) {
    manager->Installed = true;
    manager->State = ssRunning;
    aForm.ServiceDaemonLayout->UpdateServiceDaemonPanel();
    EXPECT_FALSE(aForm.ServiceDaemonLayout->isHidden());
  });
  SetServiceManager(nullptr);
}

// The recorded order of the start and of the stop: the window's own steps around the shared
// sequence, whose document-window step loads the windows of the configuration.
TEST_F(MainWindow, StartsAndStopsInTheRecordedOrder) {
  TSteps steps;
  auto form = Start(&steps);
  ASSERT_FALSE(form->StartupFailed());
  EXPECT_EQ(steps,
            (TSteps{"start SingleInstance", "start LeftoverFiles", "start Users", "start NotificationClients",
                    "start MQTTExporter", "start PollingThreads", "start Journal", "start KavexPassiveJSONUDPServer",
                    "start OPCServer", "start Devices", "start Windows", "start DocumentWindows", "start Autobackup",
                    "start Scheduler", "start TCPServer", "start WebServer", "start LostAndFound", "start Layout"}));
  AddFrame(*form, "Склад №1");
  AddFrame(*form, "Цех");
  form->DeattachFromMainForm(AddFrame(*form, "Котельная"));

  steps.clear();
  FDialogs->Yes = false;
  form->close();
  EXPECT_EQ(FClosed, 0) << "closed although the operator said no";
  FDialogs->Yes = true;
  form->close();
  EXPECT_EQ(FClosed, 1);
  EXPECT_EQ(FDialogs->Questions,
            (std::vector<std::string>{"Завершить работу программы?", "Завершить работу программы?"}));
  form.reset();
  EXPECT_EQ(steps,
            (TSteps{"stop OPCServer", "stop Scheduler", "stop DocumentWindows", "stop WebServer", "stop TCPServer",
                    "stop Devices", "stop PollingThreads", "stop MQTTExporter", "stop NotificationClients",
                    "stop Windows", "stop KavexPassiveJSONUDPServer", "stop Journal", "stop Users"}));
  EXPECT_EQ(JournalEntries(), "0|Программа запущена\n0|Выход из программы");
  EXPECT_TRUE(FDialogs->Messages.empty()) << FDialogs->Messages.front();
}

// Calls other threads queued for the main thread while it was busy run before the stop frees
// what they refer to, and nothing of them runs after the window is gone.
TEST_F(MainWindow, QueuedCallsRunBeforeTheStopEnds) {
  auto form = Start();
  int ran = 0;
  std::thread([&] { MainThread().Queue([&] { ++ran; }); }).join();
  form.reset();
  EXPECT_EQ(ran, 1);
  // What the journal's writer queued for the window after the last pump finds it gone.
  FDispatcher->ProcessPending();
}

// A second instance: the message, then the failed state with the same text; the first goes on.
TEST_F(MainWindow, ASecondInstanceShowsTheFailedState) {
  auto first = Start();
  ASSERT_FALSE(first->StartupFailed());
  const std::string text =
      "Мьютекс программы существует!\r\nЕдиновременно на одном компьютере может быть запущена только одна копия "
      "Kavex Merovia!";
  {
    auto second = Start();
    EXPECT_TRUE(second->StartupFailed());
    EXPECT_EQ(second->StartupFailureText(), text);
    EXPECT_EQ(FDialogs->Messages, std::vector<std::string>{text});
    EXPECT_TRUE(second->TabControl->isHidden());
    EXPECT_FALSE(second->Menu("NewFormMenuItem")->isEnabled());
    EXPECT_FALSE(second->MenuItem("DeattachAllMenuItem")->isEnabled());
    EXPECT_TRUE(second->MenuItem("CloseMenuItem")->isEnabled());
    EXPECT_TRUE(second->Menu("LanguageMenuItem")->isEnabled());
    test::SavePicture(*second, "MainWindowSecondInstance-ru");
  }
  test::SetLanguage(TLanguageManager::TLanguage::English);
  {
    auto second = Start();
    EXPECT_EQ(second->StartupFailureText(),
              "The program mutex already exists!\r\nOnly one copy of Kavex Merovia can be running on one computer at "
              "a time!");
    test::SavePicture(*second, "MainWindowSecondInstance-en");
  }
  EXPECT_FALSE(first->StartupFailed());
  test::SetLanguage(TLanguageManager::TLanguage::Russian);
  first.reset();
  EXPECT_EQ(JournalEntries(), "0|Программа запущена\n0|Выход из программы") << "the second instance journalled";
}

// A journal whose database cannot open: the message once, an indicator that stays, and the
// journal's warnings and errors in the system log under the program's name meanwhile.
TEST_F(MainWindow, AJournalThatCannotStartIsShownAsALastingError) {
  std::mutex lock;
  std::vector<std::string> logged;
  SetSystemLogWriter([&](const TSystemLogIdentity& aIdentity, TSystemLogLevel aLevel, const std::string& aText) {
    std::lock_guard guard(lock);
    logged.push_back(std::string(aIdentity.Ident) + (aLevel == TSystemLogLevel::Error ? " E " : " W ") + aText);
  });
  struct TRestore {
    ~TRestore() { SetSystemLogWriter(nullptr); }
  } restore;
  FConfiguration.Write("databases", "not a folder");
  auto form = Start();
  EXPECT_FALSE(form->StartupFailed());
  ASSERT_EQ(FDialogs->Messages.size(), 1u);
  EXPECT_TRUE(form->JournalErrorLabel->isVisibleTo(form.get()));
  EXPECT_NE(form->JournalErrorLabel->text().toStdString().find("Журнал событий не ведётся"), std::string::npos);
  QApplication::processEvents();
  EXPECT_TRUE(form->JournalErrorLabel->isVisibleTo(form.get()));

  Journal->AddEntry("Порог превышен", TJournalEntry::TSeverity::Warning, nullptr);
  Journal->AddEntry("Опрос запущен", TJournalEntry::TSeverity::Info, nullptr);
  std::lock_guard guard(lock);
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "KavexMerovia W Порог превышен"), 1);
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                          [](const std::string& aLine) { return aLine.find("Опрос запущен") != std::string::npos; }),
            0);
}

TEST_F(MainWindow, ProposedCaptionsTakeTheFirstFreeNumber) {
  auto form = Start();
  AddFrame(*form, "Тестовое окно #1");
  AddFrame(*form, "Тестовое окно #3");
  AddFrame(*form, "Своё");
  EXPECT_EQ(form->ProposedCaption("Тестовое окно"), "Тестовое окно #2");

  // The command proposes it, takes what was typed, saves, docks and journals.
  FDialogs->Typed = "";
  TAttachableFrame* made = form->NewAttachableFrame("TTestFrame");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(FDialogs->Proposed.back(), "Тестовое окно #2");
  EXPECT_EQ(made->Caption(), "Тестовое окно #2");
  EXPECT_EQ(form->ActiveFrame(), made);
  EXPECT_TRUE(fs::exists(made->ConfigFile()));
  EXPECT_EQ(form->ProposedCaption("Тестовое окно"), "Тестовое окно #4");
  FDialogs->InputOK = false;
  EXPECT_EQ(form->NewAttachableFrame("TTestFrame"), nullptr);
  EXPECT_EQ(form->AttachableFrames().size(), 4u);
  form.reset();
  EXPECT_NE(JournalEntries().find("Тестовое окно #2"), std::string::npos) << JournalEntries();
}

// Deleting the active tab activates the one active before it by the history, not its neighbour.
TEST_F(MainWindow, DeletingTheActiveTabActivatesTheOneBeforeItInTheHistory) {
  struct TCase {
    const char* Name;
    std::vector<int> Activations;  // tab indices activated in turn after A, B, C were docked
    int Deleted;
    const char* Expected;
  };
  const TCase cases[] = {
      {"middle tab", {0, 2, 1}, 1, "C"},
      {"first tab", {2, 0}, 0, "C"},
      {"last tab, not its neighbour", {2, 0, 2}, 2, "A"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(FConfiguration.File("testframes"));
    auto form = Start();
    std::vector<TAttachableFrame*> frames{AddFrame(*form, "A"), AddFrame(*form, "B"), AddFrame(*form, "C")};
    for (int index : c.Activations) form->TabControl->setCurrentIndex(index);
    TAttachableFrame* deleted = frames[static_cast<size_t>(c.Deleted)];
    ASSERT_EQ(form->ActiveFrame(), deleted);
    form->DeleteForm(deleted);
    ASSERT_NE(form->ActiveFrame(), nullptr);
    EXPECT_EQ(form->ActiveFrame()->Caption(), c.Expected);
    for (TAttachableFrame* f : form->TabItemHistory()) EXPECT_NE(f, deleted);
    EXPECT_EQ(form->AttachableFrames().size(), 2u);
  }
  EXPECT_EQ(FDialogs->Prompts.size(), 3u);
}

TEST_F(MainWindow, ADeclinedDeletionChangesNothing) {
  auto form = Start();
  TAttachableFrame* frame = AddFrame(*form, "A");
  FDialogs->ConfirmDelete = false;
  form->DeleteForm(frame);
  EXPECT_EQ(form->AttachableFrames().size(), 1u);
  EXPECT_TRUE(fs::exists(frame->ConfigFile()));
  EXPECT_NE(FDialogs->Prompts.at(0).find("\"A\""), std::string::npos);
}

// Detached windows and the tab order come back from "mainform.ini" at the next start; the file
// is UTF-8.
TEST_F(MainWindow, DetachAndRestartRestoreTheLayout) {
  TGUID a, b, c;
  {
    auto form = Start();
    a = AddFrame(*form, "Окно А")->GetGUID();
    b = AddFrame(*form, "Окно Б")->GetGUID();
    c = AddFrame(*form, "Окно В")->GetGUID();
    form->show();
    form->MoveTab(form->FindAttachableFrame(c), -1);  // A, C, B
    form->DeattachFromMainForm(form->FindAttachableFrame(b));
    TContainerForm* container = form->FindContainerForm(form->FindAttachableFrame(b));
    ASSERT_NE(container, nullptr);
    container->setGeometry(40, 50, 300, 330);
    form->SaveMainForm();
    // The detached window shows the frame and its caption, nothing of the journal.
    test::SavePicturesInBothLanguages("ContainerForm", [&](const std::string& aName) {
      QEvent change(QEvent::LanguageChange);
      QCoreApplication::sendEvent(container, &change);
      test::SavePicture(*container, aName);
    });
  }
  TMemIniFile ini(TMainForm::MainFormConfigFile());
  EXPECT_EQ(ini.ReadString("TabItems", "GUID0", ""), a.ToString());
  EXPECT_EQ(ini.ReadString("TabItems", "GUID1", ""), c.ToString());
  EXPECT_FALSE(ini.ValueExists("TabItems", "GUID2"));
  EXPECT_EQ(ini.ReadString("Window0", "GUID", ""), b.ToString());

  auto form = Start();
  form->show();
  // The detached windows come up once the main window is on the screen.
  FDispatcher->ProcessPending();
  std::vector<std::string> tabs;
  for (TAttachableFrame* f : form->TabFrames()) tabs.push_back(f->Caption());
  EXPECT_EQ(tabs, (std::vector<std::string>{"Окно А", "Окно В"}));
  TContainerForm* container = form->FindContainerForm(form->FindAttachableFrame(b));
  ASSERT_NE(container, nullptr);
  EXPECT_TRUE(container->isVisible());
  EXPECT_EQ(container->geometry().size(), QSize(300, 330));

  // Closing the container docks its window again as the active tab.
  container->close();
  QApplication::processEvents();
  EXPECT_EQ(form->FindContainerForm(form->FindAttachableFrame(b)), nullptr);
  ASSERT_NE(form->ActiveFrame(), nullptr);
  EXPECT_EQ(form->ActiveFrame()->GetGUID(), b);
  // Detach all, then attach all.
  form->DeattachAll();
  EXPECT_EQ(form->TabControl->count(), 0);
  EXPECT_FALSE(TMemIniFile(TMainForm::MainFormConfigFile()).SectionExists("TabItems"));
  form->AttachAll();
  EXPECT_EQ(form->TabControl->count(), 3);
  EXPECT_TRUE(form->ContainerForms().empty());
}

// Where a window of the layout file goes: on a desktop of 1600 x 1000 (and one of two displays
// that reaches left of zero), a window whose frame would start above or left of it comes down or
// right until its title bar shows; one beyond the right or bottom edge comes back to the first
// column or row; the file's Top and Left place the client area, so a window on the desktop stays
// where it is. The size never changes.
TEST(WindowPlacement, AWindowIsMovedUntilItsFrameIsOnTheDesktop) {
  const QRect desktop(0, 0, 1600, 1000);
  // A frame of a window manager: one pixel of border, a title bar of 20.
  auto framed = [](const QRect& aWindow) { return aWindow.adjusted(-1, -20, 1, 1); };
  struct TCase {
    const char* Name;
    QRect Window;
    bool Framed;
    QRect Desktop;
    QRect Fitted;
  };
  const TCase cases[] = {
      {"at 0,0 framed", {0, 0, 640, 480}, true, desktop, {1, 20, 640, 480}},
      {"at 0,0 unframed", {0, 0, 640, 480}, false, desktop, {0, 0, 640, 480}},
      {"above and left", {-40, -30, 300, 200}, true, desktop, {1, 20, 300, 200}},
      {"above only", {500, -5, 300, 200}, true, desktop, {500, 20, 300, 200}},
      {"unframed left", {-40, 100, 300, 200}, false, desktop, {0, 100, 300, 200}},
      {"on the desktop", {200, 150, 300, 200}, true, desktop, {200, 150, 300, 200}},
      {"at the frame's edge", {1, 20, 300, 200}, true, desktop, {1, 20, 300, 200}},
      {"beyond right and bottom", {1700, 1200, 300, 200}, true, desktop, {1, 20, 300, 200}},
      {"beyond right only", {1600, 300, 300, 200}, false, desktop, {0, 300, 300, 200}},
      {"partly over the right edge", {1500, 900, 300, 200}, true, desktop, {1500, 900, 300, 200}},
      {"on a display left of zero", {-1000, 100, 300, 200}, true, QRect(-1280, 0, 2880, 1000), {-1000, 100, 300, 200}},
      {"left of that display", {-1400, 100, 300, 200}, true, QRect(-1280, 0, 2880, 1000), {-1279, 100, 300, 200}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FittedWindowGeometry(c.Window, c.Framed ? framed(c.Window) : c.Window, c.Desktop), c.Fitted);
  }
}

// A [TabItems] with a gap docks by file only up to the gap; the rest is docked afterwards.
TEST_F(MainWindow, ALayoutWithAGapStopsAtTheGap) {
  TGUID a, b, c;
  {
    auto form = Start();
    a = AddFrame(*form, "A")->GetGUID();
    b = AddFrame(*form, "B")->GetGUID();
    c = AddFrame(*form, "C")->GetGUID();
  }
  TMemIniFile ini(TMainForm::MainFormConfigFile());
  ini.Clear();
  ini.WriteGUID("TabItems", "GUID0", c);
  ini.WriteGUID("TabItems", "GUID2", a);
  ini.UpdateFile();
  auto form = Start();
  ASSERT_EQ(form->TabFrames().size(), 3u);
  EXPECT_EQ(form->TabFrames()[0]->GetGUID(), c);
}

// The language chosen is kept for the next start; the open windows, dialogs included, keep their
// texts until then, and the check mark follows the choice at once.
TEST_F(MainWindow, TheLanguageChoiceIsKeptAndOpenWindowsKeepTheirTexts) {
  auto form = Start();
  TMemoForm memo("Журнал", "текст", true, form.get());
  memo.show();
  EXPECT_EQ(form->Menu("ViewMenuItem")->title().toStdString(), "Вид");
  form->ExecuteMenuCommand("EnglishLanguageMenuItem");
  EXPECT_EQ(form->Menu("ViewMenuItem")->title().toStdString(), "Вид");
  EXPECT_EQ(form->MenuItem("CloseMenuItem")->text().toStdString(), "Выйти из программы");
  EXPECT_EQ(memo.CancelButton->text().toStdString(), "Отмена");
  EXPECT_TRUE(form->MenuItem("EnglishLanguageMenuItem")->isChecked());
  EXPECT_EQ(TMemIniFile(FConfiguration.File("language.ini")).ReadInteger("LanguageManager", "Language", -1), 1);
  form->ExecuteMenuCommand("RussianLanguageMenuItem");
  EXPECT_EQ(memo.CancelButton->text().toStdString(), "Отмена");
  EXPECT_EQ(TMemIniFile(FConfiguration.File("language.ini")).ReadInteger("LanguageManager", "Language", -1), 0);
}

KM_RESOURCESTRING(STestCommand, "Проверочная команда");

// A command is one row and one handler: registered, it is rendered in its menu at its place, its
// text follows the language, and a user without its right gets the rights message instead.
TEST_F(MainWindow, AMenuCommandIsOneRow) {
  int runs = 0;
  bool shown = true;
  RegisterMainMenuCommands({{.Component = "TestCommandMenuItem",
                             .Menu = "HelpMenuItem",
                             .Order = 35,
                             .Text = &STestCommand,
                             .English = "Test command",
                             .ImageIndex = 33,
                             .Right = TUserPermission::upBackup,
                             .Visible = [&shown](TMainForm&) { return shown; },
                             .OnClick = [&runs](TMainForm&) { ++runs; }}});
  struct TRowScope {
    ~TRowScope() { UnregisterMainMenuCommand("TestCommandMenuItem"); }
  } scope;
  auto form = Start();
  QAction* item = form->MenuItem("TestCommandMenuItem");
  ASSERT_NE(item, nullptr);
  const QList<QAction*> help = form->Menu("HelpMenuItem")->actions();
  const qsizetype at = help.indexOf(item);
  ASSERT_GT(at, 0);
  ASSERT_LT(at + 1, help.size());
  EXPECT_EQ(help[at - 1], form->MenuItem("CheckForUpdatesMenuItem"));
  EXPECT_TRUE(help[at + 1]->isSeparator()) << "the separator before the about item";
  EXPECT_EQ(item->text().toStdString(), "Проверочная команда");
  test::SetLanguage(TLanguageManager::TLanguage::English);
  QEvent change(QEvent::LanguageChange);
  QCoreApplication::sendEvent(form.get(), &change);
  EXPECT_EQ(item->text().toStdString(), "Test command");
  test::SetLanguage(TLanguageManager::TLanguage::Russian);

  item->trigger();  // nobody is defined: every right passes
  EXPECT_EQ(runs, 1);
  auto user = std::make_shared<TUser>();
  user->SetName("Оператор");
  user->SetLogged(true);
  Users->Add(user);
  item->trigger();
  EXPECT_EQ(runs, 1) << "the handler ran without its right";
  ASSERT_EQ(FDialogs->Messages.size(), 1u);
  EXPECT_NE(FDialogs->Messages[0].find("Создание резервной копии конфигурации и баз данных"), std::string::npos)
      << FDialogs->Messages[0];
  // Its visibility is asked each time its menu opens.
  shown = false;
  emit form->Menu("HelpMenuItem")->aboutToShow();
  EXPECT_FALSE(item->isVisible());
  shown = true;
  emit form->Menu("HelpMenuItem")->aboutToShow();
  EXPECT_TRUE(item->isVisible());
  form.reset();
  UnregisterMainMenuCommand("TestCommandMenuItem");
  EXPECT_EQ(Start()->MenuItem("TestCommandMenuItem"), nullptr) << "a row taken out is still rendered";
}

// The service menu's items follow the service's state each time the menu opens; the failed
// start-up state disables the commands that need the running system and keeps the others.
TEST_F(MainWindow, MenuItemsFollowTheStateWhenTheirMenuOpens) {
  auto manager = std::make_shared<TStateServiceManager>();
  SetServiceManager(manager);
  auto form = Start();
  struct TCase {
    const char* Name;
    bool Installed;
    int State;
    std::vector<bool> Enabled;  // start, stop, install, uninstall
  };
  const TCase cases[] = {
      {"not installed", false, ssStopped, {false, false, true, false}},
      {"stopped", true, ssStopped, {true, false, false, true}},
      {"running", true, ssRunning, {false, true, false, false}},
      {"changing", true, ssStartPending, {false, false, false, false}},
  };
  QMenu* menu = form->Menu("ServiceDaemonMenuItem");
  ASSERT_NE(menu, nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    manager->Installed = c.Installed;
    manager->State = c.State;
    emit menu->aboutToShow();
    std::vector<bool> enabled;
    for (const char* item : {"ServiceDaemonStartMenuItem", "ServiceDaemonStopMenuItem", "ServiceDaemonActivateMenuItem",
                             "ServiceDaemonDeactivateMenuItem"})
      enabled.push_back(form->MenuItem(item)->isEnabled());
    EXPECT_EQ(enabled, c.Enabled);
  }
  auto second = Start();
  ASSERT_TRUE(second->StartupFailed());
  emit second->Menu("XMVMenuItem")->aboutToShow();
  emit second->Menu("ConfigurationMenuItem")->aboutToShow();
  for (const char* item : {"UsersMenuItem", "ServiceDaemonMenuItem", "BackupMenuItem", "RestoreMenuItem"})
    EXPECT_FALSE(second->MenuItem(item)->isEnabled()) << item;
  for (const char* item : {"FullScreenModeMenuItem", "CloseMenuItem", "ManualMenuItem", "RussianLanguageMenuItem"})
    EXPECT_TRUE(second->MenuItem(item)->isEnabled()) << item;
  second.reset();
  form.reset();
  SetServiceManager(nullptr);
}

// A last event too long for the status bar keeps its beginning: it is drawn as the same text cut
// at the right with an ellipsis would be, and its hint holds it whole.
TEST_F(MainWindow, ALongLastEventIsCutAtTheRightWithTheWholeTextInItsHint) {
  auto form = Start();
  form->resize(420, 300);
  form->show();
  const QString whole = "Начало события " + QString(300, QChar('x')) + " конец события";
  form->JournalEvent(TJournalEntry(TJournalEntry::TSeverity::Info, whole.toStdString()));
  QLabel* label = form->LastEventLabel;
  EXPECT_EQ(label->toolTip(), whole);
  EXPECT_EQ(label->text(), whole);
  QLabel reference;
  reference.setFont(label->font());
  reference.setPalette(label->palette());
  reference.setStyleSheet(label->styleSheet());
  reference.setAlignment(label->alignment());
  reference.setContentsMargins(label->contentsMargins());
  reference.resize(label->size());
  reference.setText(label->fontMetrics().elidedText(whole, Qt::ElideRight, label->contentsRect().width()));
  ASSERT_TRUE(reference.text().startsWith("Начало события"));
  // The label stands on the status bar, the reference on its own: compared without transparency.
  EXPECT_EQ(label->grab().toImage().convertToFormat(QImage::Format_RGB32),
            reference.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

// The last events, warnings and errors: at most 100 each, newest first; viewing the warnings or
// the errors empties that list and hides its mark.
TEST_F(MainWindow, JournalIndicatorsKeepTheLastHundred) {
  auto form = Start();
  for (int i = 1; i <= 150; ++i)
    form->JournalEvent(TJournalEntry(TJournalEntry::TSeverity::Info, "Событие " + std::to_string(i)));
  EXPECT_EQ(form->LastEventLabel->text().toStdString(), "Событие 150");
  const std::string events = form->TakeJournalListText(TMainForm::TJournalList::Events);
  EXPECT_EQ(std::count(events.begin(), events.end(), '\n'), 100);
  EXPECT_EQ(events.find("] Событие 150\r\n"), 20u) << events.substr(0, 60);  // "[dd.MM.yyyy HH:mm:ss" first
  EXPECT_LT(events.find("] Событие 150\r\n"), events.find("] Событие 149\r\n"));
  EXPECT_NE(events.find("Событие 51\r\n"), std::string::npos);
  EXPECT_EQ(events.find("Событие 50\r\n"), std::string::npos);

  form->JournalEvent(TJournalEntry(TJournalEntry::TSeverity::Warning, "Порог превышен"));
  form->JournalEvent(TJournalEntry(TJournalEntry::TSeverity::Error, "Нет связи с прибором"));
  EXPECT_EQ(form->LastEventLabel->text().toStdString(), "Нет связи с прибором (!!!)");
  EXPECT_TRUE(form->JournalWarningImage->isVisibleTo(form.get()));
  EXPECT_TRUE(form->JournalErrorImage->isVisibleTo(form.get()));
  const std::string errors = form->TakeJournalListText(TMainForm::TJournalList::Errors);
  EXPECT_NE(errors.find("] Нет связи с прибором (!!!)\r\n"), std::string::npos) << errors;
  EXPECT_FALSE(form->JournalErrorImage->isVisibleTo(form.get()));
  EXPECT_TRUE(form->JournalWarningImage->isVisibleTo(form.get()));
  EXPECT_EQ(form->TakeJournalListText(TMainForm::TJournalList::Errors), "");
}

// Every new event flashes the label: yellow-green at once, black after a second.
TEST_F(MainWindow, TheLastEventFlashesForEveryEvent) {
  auto form = Start();
  QVariantAnimation& flash = *form->LastEventLabelColorAnimation;
  auto colour = [&] { return form->LastEventLabel->palette().color(QPalette::WindowText); };
  for (const char* text : {"Первое", "Второе"}) {
    form->JournalEvent(TJournalEntry(TJournalEntry::TSeverity::Info, text));
    EXPECT_EQ(flash.state(), QAbstractAnimation::Running);
    EXPECT_EQ(flash.duration(), 1000);
    EXPECT_EQ(colour(), QColor(0x9A, 0xCD, 0x32));
    flash.setCurrentTime(1000);
    EXPECT_EQ(colour(), QColor(Qt::black));
  }
}

// The web and TCP servers' marks show while they listen and tell their ports.
TEST_F(MainWindow, TheServerMarksFollowTheServers) {
  auto form = Start();
  ASSERT_TRUE(GlobalWebServer);
  ASSERT_TRUE(GlobalTCPServer);
  form->UpdateStatusBar();
  EXPECT_TRUE(form->WebServerImage->isHidden());  // not configured active
  GlobalWebServer->SetPort(0);
  GlobalWebServer->SetShouldBeActive(true);
  GlobalWebServer->Activate();
  ASSERT_TRUE(GlobalWebServer->Listening());
  form->UpdateStatusBar();
  EXPECT_FALSE(form->WebServerImage->isHidden());
  EXPECT_EQ(form->WebServerImage->toolTip().toStdString(),
            "Веб-сервер принимает соединения на порту " + std::to_string(GlobalWebServer->ListeningPort()));
  GlobalWebServer->Deactivate();
  form->UpdateStatusBar();
  EXPECT_TRUE(form->WebServerImage->isHidden());
}

// While an OPC client in the process holds a server object, the OPC mark shows and closing warns
// that the client loses its data; once it lets go, the mark goes at the next status pass and the
// plain question is back.
TEST_F(MainWindow, AnOPCClientShowsItsMarkAndWarnsOnClose) {
  auto form = Start();
  TXMVOPCCOMServer::RegisterXMVOPCCOMServer(false);
  std::string classID;
  ASSERT_EQ(CLSIDFromProgID(XMVOPCCOMServerProgID, classID), S_OK);
  TComPtr<IUnknown> client;
  ASSERT_EQ(CreateInstance(classID, "", IUnknown::IID, client.ReleaseAndGetAddressOf()), S_OK);
  form->UpdateStatusBar();
  EXPECT_FALSE(form->OPCServerImage->isHidden());
  EXPECT_EQ(form->OPCServerImage->toolTip().toStdString(), "OPC-сервер активен");
  FDialogs->Yes = false;
  form->close();
  client.Reset();
  form->UpdateStatusBar();
  EXPECT_TRUE(form->OPCServerImage->isHidden());
  form->close();
  EXPECT_EQ(FClosed, 0);
  EXPECT_EQ(FDialogs->Questions,
            (std::vector<std::string>{"Внимание! Программа используется в качестве OPC-сервера. Закрытие Kavex "
                                      "Merovia приведёт к прекращению получения информации стронними "
                                      "программами.\r\nЗавершить работу программы?",
                                      "Завершить работу программы?"}));
  form.reset();
  PicturesFromEachLanguagesStart("main-window-opc-client", [&](TMainForm& aForm, bool aEnglish) {
    client.Reset();
    TXMVOPCCOMServer::RegisterXMVOPCCOMServer(false);
    ASSERT_EQ(CreateInstance(classID, "", IUnknown::IID, client.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_TRUE(test::WaitUntil(
        [&] {
          FDispatcher->ProcessPending();
          return aForm.LastEventLabel->text().toStdString() ==
                 (aEnglish ? "OPC server started" : "OPC-сервер программы запущен");
        },
        "the server object's start in the status bar", 10s))
        << aForm.LastEventLabel->text().toStdString();
    aForm.UpdateStatusBar();
    EXPECT_FALSE(aForm.OPCServerImage->isHidden());
  });
  client.Reset();
}

// The pushed-JSON receiver's mark follows whether it listens and tells its port; a document an
// instrument sends shows in the received-data window, newest first, as plain text.
TEST_F(MainWindow, TheReceivedDataWindowShowsWhatInstrumentsPushed) {
  KavexPassiveJSONStore().Clear();
  auto form = Start();
  ASSERT_TRUE(KavexPassiveJSONUDPServer);
  form->UpdateStatusBar();
  EXPECT_TRUE(form->KavexPassiveJSONUDPServerImage->isHidden());  // no device uses it
  EXPECT_EQ(form->ReceivedDataForm()->Memo->toPlainText().toStdString(), "");

  KavexPassiveJSONUDPServer->SetDefaultPort(0);
  KavexPassiveJSONUDPServer->Activate();
  const uint16_t port = KavexPassiveJSONUDPServer->BoundPort();
  TSocket sender;
  ASSERT_TRUE(sender.BindUDP("127.0.0.1", 0));
  // Instruments send in their single-byte code page; the window shows it as text.
  for (const std::string& document : {UTF8ToCP1251(R"({"techNumber":"А-17","deviceName":"Датчик","timestamp":100})"),
                                      std::string(R"({"techNumber":"B-2","timestamp":200})")}) {
    ASSERT_TRUE(sender.SendTo(std::span(reinterpret_cast<const uint8_t*>(document.data()), document.size()),
                              "127.0.0.1", port));
    ASSERT_TRUE(WaitForSocket(sender.Handle(), POLLIN, 10000));  // answered: stored
    uint8_t reply[256];
    ASSERT_GT(sender.Receive(reply), 0);
  }
  FDispatcher->ProcessPending();  // the busy mark's start and end, queued by the receiver
  form->UpdateStatusBar();
  EXPECT_FALSE(form->KavexPassiveJSONUDPServerImage->isHidden());
  EXPECT_EQ(form->KavexPassiveJSONUDPServerImage->toolTip().toStdString(),
            "UDP-сервер принимает данные от приборов на порту 0");

  const std::string text = form->ReceivedDataForm()->Memo->toPlainText().toStdString();
  const size_t newest = text.find(R"({"techNumber":"B-2","timestamp":200})");
  const size_t older = text.find(R"({"techNumber":"А-17","deviceName":"Датчик","timestamp":100})");
  ASSERT_NE(newest, std::string::npos) << text;
  ASSERT_NE(older, std::string::npos) << text;
  EXPECT_LT(newest, older);
  EXPECT_EQ(text.rfind("127.0.0.1 @ ", 0), 0u) << text;
  EXPECT_EQ(form->ReceivedDataForm()->windowTitle().toStdString(), "Принятые данные");

  test::SavePicturesInBothLanguages("ReceivedDataForm", [&](const std::string& aName) {
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(form.get(), &change);
    test::SavePicture(*form->ReceivedDataForm(), aName);
  });
  test::SetLanguage(TLanguageManager::TLanguage::English);
  EXPECT_EQ(form->ReceivedDataForm()->windowTitle().toStdString(), "Received data");
  form.reset();
  KavexPassiveJSONStore().Clear();
}

// A Telegram message under way shows its mark (the client's busy callback, queued to the main
// thread) until the send ends; here the peer accepts and never answers the TLS greeting, and
// the stop ends the send.
TEST_F(MainWindow, ANotificationUnderWayShowsItsMark) {
  // Each language from its own start, so the picture's status bar is in that language.
  for (auto language : {TLanguageManager::TLanguage::Russian, TLanguageManager::TLanguage::English}) {
    const bool english = language == TLanguageManager::TLanguage::English;
    test::TConfigurationScope configuration;
    test::SetLanguage(language);
    auto form = Start();
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    auto client = GlobalTelegramClient();
    ASSERT_TRUE(client);
    {
      std::lock_guard lock(client->Monitor());
      client->Token = "1:x";
      client->BaseAddress = Format("https://127.0.0.1:%d", static_cast<int>(ntohs(address.sin_port)));
    }
    EXPECT_TRUE(form->TelegramImage->isHidden());
    std::jthread sender([client](std::stop_token aStop) {
      try {
        client->SendMessage("1", "text", aStop);
      } catch (const std::exception&) {
        // cut short by the stop: what this test wants
      }
    });
    ASSERT_TRUE(test::WaitUntil([&] { return !form->TelegramImage->isHidden(); }, "the Telegram mark",
                                std::chrono::seconds(30), [&] { FDispatcher->ProcessPending(); }));
    form->show();  // the status bar lays a mark out once its window is shown
    QApplication::processEvents();
    EXPECT_FALSE(form->TelegramImage->isHidden());
    test::SavePicture(*form, english ? "MainWindowTelegramMark-en" : "MainWindowTelegramMark-ru");
    sender.request_stop();
    sender.join();
    FDispatcher->ProcessPending();
    EXPECT_TRUE(form->TelegramImage->isHidden());
    ::close(listener);
  }
}

// The service panel follows the service's state; a user without the right is refused.
TEST_F(MainWindow, TheServicePanelFollowsTheServiceState) {
  auto manager = std::make_shared<TStateServiceManager>();
  SetServiceManager(manager);
  auto form = Start();
  form->ServiceDaemonLayout->UpdateServiceDaemonPanel();
  EXPECT_TRUE(form->ServiceDaemonLayout->isHidden());
  manager->Installed = true;
  manager->State = ssRunning;  // the start skipped the autostart polling because of it already
  form->ServiceDaemonLayout->UpdateServiceDaemonPanel();
  EXPECT_FALSE(form->ServiceDaemonLayout->isHidden());
  EXPECT_TRUE(form->ServiceDaemonLayout->StopServiceDaemonSpeedButton->isEnabled());
  EXPECT_FALSE(form->ServiceDaemonLayout->StartServiceDaemonSpeedButton->isEnabled());
  manager->State = ssStartPending;
  form->ServiceDaemonLayout->UpdateServiceDaemonPanel();
  EXPECT_FALSE(form->ServiceDaemonLayout->StopServiceDaemonSpeedButton->isEnabled());
  EXPECT_EQ(form->ServiceDaemonLayout->ServiceDaemonLabel->text().toStdString(),
            "Состояние службы Kavex Merovia изменяется...");

  auto user = std::make_shared<TUser>();
  user->SetName("Оператор");
  user->SetLogged(true);
  Users->Add(user);
  form->ExecuteMenuCommand("ServiceDaemonStopMenuItem");
  ASSERT_EQ(FDialogs->Messages.size(), 1u);
  EXPECT_NE(FDialogs->Messages[0].find("Запуск и остановка службы Kavex Merovia"), std::string::npos)
      << FDialogs->Messages[0];
  form.reset();
  SetServiceManager(nullptr);
}

// A service start from the window runs in a thread of its own with a progress window that
// disables the other windows; its end is queued back, and the window is usable again.
TEST_F(MainWindow, AServiceStartRunsBesideTheWindow) {
  auto manager = std::make_shared<TStateServiceManager>();
  manager->Installed = true;
  manager->State = ssRunning;  // comes up at once
  SetServiceManager(manager);
  auto form = Start();
  form->show();
  form->ExecuteMenuCommand("ServiceDaemonStartMenuItem");
  EXPECT_FALSE(form->isEnabled()) << "the progress window did not disable the main window";
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        QApplication::processEvents();
        return form->isEnabled();
      },
      "the service start to end", 10s));
  EXPECT_TRUE(FDialogs->Messages.empty()) << FDialogs->Messages.front();
  EXPECT_FALSE(form->ServiceDaemonLayout->StartServiceDaemonSpeedButton->isEnabled());
  EXPECT_TRUE(form->ServiceDaemonLayout->StopServiceDaemonSpeedButton->isEnabled());
  form.reset();
  SetServiceManager(nullptr);
}

// The program itself, offscreen, with -portable in a scratch folder: it starts, journals its
// start, and on the system's stop request journals its stop and exits 0.
TEST(DesktopProgram, StartsPortableAndStopsOnRequest) {
  test::TTempFolder scratch;
  const std::string program = scratch.File("KavexMerovia");
  fs::copy_file(KM_DESKTOP_PATH, program);
  test::TTempFolder locks;
  chmod(locks.Path().c_str(), 0700);
  const std::string journal = scratch.File("kavexmerovia/databases/journal.sqlite3");

  const pid_t pid = test::SpawnChildProcess({program, "-portable", "-nosplash", "-russian"},
                                            test::DesktopProgramEnvironment(locks.Path(), scratch.Path()),
                                            test::DesktopProgramDroppedVariables);
  ASSERT_NE(pid, 0);
  const bool started = static_cast<bool>(test::WaitUntil(
      [&] {
        // The table may not be there yet, or the file busy, while the program makes it.
        return fs::exists(journal) && test::Sqlite3Raw(journal, "SELECT count(*) FROM Events").Output == "1\n";
      },
      "the start entry", 30s));
  const int status = test::StopChildProcess(pid, SIGTERM);
  ASSERT_TRUE(started);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test::Sqlite3(journal, "SELECT Severity, Text FROM Events ORDER BY rowid"),
            "0|Программа запущена\n0|Выход из программы");
}

QImage IconImage(const QIcon& aIcon) { return aIcon.pixmap(16, 16).toImage(); }

// Each kind's tab and View menu item show the kind's icon of the common image list; the devices
// tree's is image 0.
TEST_F(MainWindow, TabsAndViewMenuItemsShowTheirKindsIcon) {
  auto form = Start();
  for (int icon : {0, 6, 7, 14, 15, 38}) {
    SCOPED_TRACE(icon);
    auto* frame = new test::TTestFrame(true);
    frame->IconIndex = icon;
    frame->SetCaption(Format("Окно %d", icon));
    form->WireAttachableFrame(frame);
    const int tab = form->AttachFrame(frame, true);
    ASSERT_FALSE(CommonImage(icon).isNull());
    EXPECT_EQ(IconImage(form->TabControl->tabIcon(tab)), IconImage(CommonImage(icon)));
    QAction* item = nullptr;
    for (QAction* action : form->Menu("ViewMenuItem")->actions())
      if (action->text() == QString::fromStdString(frame->Caption())) item = action;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(IconImage(item->icon()), IconImage(CommonImage(icon)));
  }
}

// An automatic backup the scheduler starts shows its mark, with its hint, while its thread runs,
// and hides it after; a double click on the mark opens nothing.
TEST_F(MainWindow, AnAutobackupShowsItsMarkWhileItRuns) {
  auto form = Start();
  form->show();
  // Every change of the mark, as it happens: a fast backup may start and end in one turn.
  struct TMarkRecorder : QObject {
    std::vector<std::string> Changes;
    bool eventFilter(QObject* aWatched, QEvent* aEvent) override {
      if (aEvent->type() == QEvent::Show)
        Changes.push_back("shown: " + static_cast<QWidget*>(aWatched)->toolTip().toStdString());
      else if (aEvent->type() == QEvent::Hide)
        Changes.push_back("hidden");
      return false;
    }
  } recorder;
  form->AutobackupActiveImage->installEventFilter(&recorder);
  EXPECT_TRUE(form->AutobackupActiveImage->isHidden());

  test::TTempFolder folder;
  ASSERT_TRUE(Autobackup);
  Autobackup->Active = true;
  Autobackup->SaveFolder = folder.Path();
  Autobackup->Count = 3;
  auto schedule = std::make_unique<TSchedule>();
  schedule->Active = true;
  schedule->Periodicity = TSchedulePeriodicity::Daily;
  schedule->Upcoming = Now() - 1.0 / 86400;  // due a second ago
  Autobackup->Schedules.push_back(std::move(schedule));

  ASSERT_TRUE(test::WaitUntil([&] { return recorder.Changes.size() >= 2; }, "the autobackup mark shown and hidden",
                              std::chrono::seconds(60),
                              [&] {
                                FDispatcher->ProcessPending();
                                QApplication::processEvents();
                              }));
  EXPECT_EQ(recorder.Changes,
            (std::vector<std::string>{
                "shown: Выполняется автоматическое резервное копирование конфигурации и баз данных", "hidden"}));
  EXPECT_TRUE(fs::exists(fs::path(folder.Path()) / "xmv_autobackup_1.xmvzip"));
  EXPECT_TRUE(form->AutobackupActiveImage->isHidden());

  const auto windowsBefore = QApplication::topLevelWidgets().size();
  form->AutobackupActiveImage->show();
  QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(form->AutobackupActiveImage, &click);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(FDialogs->Messages.empty());
  form->AutobackupActiveImage->removeEventFilter(&recorder);
}

// The OPC server's registration switches of the desktop program: records written and taken away
// without any window, in the program's language, and the failure's own exit code when the
// configuration cannot be written.
TEST(DesktopProgram, RegistersAndUnregistersTheOPCServer) {
  test::TConfigurationScope configuration;
  const std::string records = configuration.File("registry.ini");
  const TProcessResult registered = RunProcess({KM_DESKTOP_PATH, "-regserver", "-english"}, true);
  ASSERT_EQ(registered.ExitCode, 0) << registered.Output;
  EXPECT_EQ(registered.Output, "Kavex Merovia OPC server was successfully registered!\n");
  EXPECT_EQ(TMemIniFile(records).ReadString(
                "HKEY_CLASSES_ROOT\\CLSID\\{B3DF26E2-91DA-4870-B310-3A97914F73A8}\\LocalServer32", "@", ""),
            fs::canonical(KM_DESKTOP_PATH).string());
  const TProcessResult silent = RunProcess({KM_DESKTOP_PATH, "/UNREGSERVER", "/silent"}, true);
  EXPECT_EQ(silent.ExitCode, 0);
  EXPECT_EQ(silent.Output, "");
  EXPECT_FALSE(TMemIniFile(records).SectionExists("HKEY_CLASSES_ROOT\\Kavex.XMV.OPC"));
  fs::remove(records);
  fs::create_directories(records + "/blocked");
  const TProcessResult failed = RunProcess({KM_DESKTOP_PATH, "-regserver", "-silent"}, true);
  EXPECT_EQ(failed.ExitCode, XMVOPCCOMServerRegistrationFailed);
  EXPECT_EQ(failed.Output, "");
}

}  // namespace
}  // namespace km
