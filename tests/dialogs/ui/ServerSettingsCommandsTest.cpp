// The configuration menu's settings commands over a started main window: each guarded by its
// right, each cancelled dialog leaving every file and the journal as they were, OK saving and
// journalling, the web server moved, stopped, and refused a taken port in front of the operator.
#include "dialogs/ui/TCPServerSettingsFormUnit.h"
#include "dialogs/ui/WebServerSettingsFormUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "model/JournalUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/DevicesUnit.h"
#include "model/UserUnit.h"
#include "platform/ServiceUtilityUnit.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebServerUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"
#include "tests/servers/OPCServerTestSupport.h"
#include "shell/MainFormUnit.h"
#include "shell/QtMainThreadDispatcherUnit.h"
#include "shell/ShellRegistrationUnit.h"

#include "DialogTestSupport.h"
#include "ServerSettingsTestSupport.h"
#include "ShellTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/FixedPort.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace km {
namespace {

namespace fs = std::filesystem;
using test::WhenShown;

const char* const kSettingsCommands[] = {"SMTPMenuItem",      "GSMMenuItem",       "TelegramMenuItem",
                                         "ViberMenuItem",     "MQTTMenuItem",      "WebServerMenuItem",
                                         "TCPServerMenuItem", "OPCServerMenuItem", "BackupScheduleMenuItem"};

// Every modal dialog shown while it lives is noted by its object name and cancelled.
class TModalCanceller {
 public:
  TModalCanceller() {
    FTimer.setInterval(5);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible()) return;
      Shown.push_back(dialog->objectName().toStdString());
      dialog->reject();
    });
    FTimer.start();
  }
  std::vector<std::string> Shown;

 private:
  QTimer FTimer;
};

class ServerSettingsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SetLanguage(TLanguageManager::TLanguage::Russian);
    FDispatcher = InstallQtServices();
    SetUserDialogs(FDialogs);
    SetServiceManager(FServiceManager);
    FForm = Start();
    ASSERT_FALSE(FForm->StartupFailed()) << FForm->StartupFailureText();
  }
  void TearDown() override {
    FForm.reset();
    FDispatcher->ProcessPending();
    UninstallQtServices();
    SetServiceManager(nullptr);
  }
  std::unique_ptr<TMainForm> Start() {
    TMainFormOptions options;
    options.SelectLanguage = false;
    return std::make_unique<TMainForm>(std::move(options));
  }
  // Each file of the configuration folder with its modification time, once the journal wrote
  // what it was given; the journal's shared-memory index is touched by every reader (the sqlite3
  // reads of the test included) and is left out.
  std::map<std::string, fs::file_time_type> Files() {
    WaitForJournal();
    std::map<std::string, fs::file_time_type> files;
    for (const auto& entry : fs::recursive_directory_iterator(FConfiguration.ConfigurationFolder()))
      if (entry.is_regular_file() && !entry.path().string().ends_with("-shm"))
        files[entry.path().string()] = entry.last_write_time();
    return files;
  }
  // The journal's writer hands each entry to the main window on the main thread: it is pumped.
  void WaitForJournal() {
    if (!Journal) return;
    EXPECT_TRUE(test::WaitUntil([] { return Journal->WaitUntilWritten(std::chrono::milliseconds(0)); },
                                "the journal's writer", std::chrono::seconds(30),
                                [this] {
                                  FDispatcher->ProcessPending();
                                  QApplication::processEvents(QEventLoop::AllEvents, 10);
                                }));
  }
  std::string JournalTexts() {
    WaitForJournal();
    return test::Sqlite3(FConfiguration.File("databases/journal.sqlite3"), "SELECT Text FROM Events");
  }
  size_t Count(const std::string& aText, const std::string& aWhat) {
    size_t count = 0;
    for (size_t at = aText.find(aWhat); at != std::string::npos; at = aText.find(aWhat, at + 1)) ++count;
    return count;
  }

  test::TConfigurationScope FConfiguration;
  test::TPrivateLockFolder FLocks;
  std::shared_ptr<TQtMainThreadDispatcher> FDispatcher;
  std::shared_ptr<test::TRecordingDialogs> FDialogs = std::make_shared<test::TRecordingDialogs>();
  std::shared_ptr<test::TStateServiceManager> FServiceManager = std::make_shared<test::TStateServiceManager>();
  std::unique_ptr<TMainForm> FForm;
};

TEST_F(ServerSettingsCommands, TheCommandsStandInTheConfigurationMenuInTheirOrder) {
  const QList<QAction*> items = FForm->Menu("ConfigurationMenuItem")->actions();
  std::vector<qsizetype> at;
  for (const char* component : kSettingsCommands) {
    SCOPED_TRACE(component);
    QAction* item = FForm->MenuItem(component);
    ASSERT_NE(item, nullptr);
    at.push_back(items.indexOf(item));
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
  EXPECT_TRUE(items[at[5] - 1]->isSeparator()) << "no separator after the MQTT item";
  EXPECT_EQ(FForm->MenuItem("TelegramMenuItem")->text().toStdString(), "Телеграм");
  EXPECT_EQ(FForm->MenuItem("BackupScheduleMenuItem")->text().toStdString(), "Расписание резервного копирования");
}

TEST_F(ServerSettingsCommands, WithoutItsRightACommandShowsTheRightsMessageOpensNothingAndTouchesNoFile) {
  auto user = std::make_shared<TUser>();
  user->SetName("Оператор");
  user->SetLogged(true);
  Users->Add(user);
  const auto before = Files();
  TModalCanceller canceller;
  for (const char* component : kSettingsCommands) {
    SCOPED_TRACE(component);
    FDialogs->Messages.clear();
    FForm->ExecuteMenuCommand(component);
    EXPECT_EQ(FDialogs->Messages.size(), 1u);
  }
  EXPECT_TRUE(canceller.Shown.empty()) << canceller.Shown.front();
  EXPECT_EQ(Files(), before);
}

TEST_F(ServerSettingsCommands, CancellingAnyDialogWritesNoFileAndNoJournalEntry) {
  const auto before = Files();
  const std::string journal = JournalTexts();
  TModalCanceller canceller;
  for (const char* component : kSettingsCommands) FForm->ExecuteMenuCommand(component);
  EXPECT_EQ(canceller.Shown,
            (std::vector<std::string>{"TSMTPSettingsForm", "TGSMSettingsForm", "TTelegramSettingsForm",
                                      "TViberSettingsForm", "TMQTTExporterSettingsForm", "TWebServerSettingsForm",
                                      "TTCPServerSettingsForm", "TOPCServerSettingsForm", "TAutobackupSettingsForm"}));
  EXPECT_TRUE(FDialogs->Messages.empty()) << FDialogs->Messages.front();
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(JournalTexts(), journal);
}

// OK saves the object's file and journals the change with the logged-in user.
TEST_F(ServerSettingsCommands, OKSavesTheFileAndJournals) {
  struct TCase {
    const char* Component;
    const char* File;
    const char* Entry;
  } cases[] = {
      {"TCPServerMenuItem", "tcpserver.ini", "Изменены настройки TCP-сервера"},
      {"OPCServerMenuItem", "opcserver.ini", "Изменены настройки OPC-сервера"},
      {"MQTTMenuItem", "mqttexporter.ini",
       "Изменены настройки подключения к MQTT-брокеру для экспорта данных приборов"},
      {"BackupScheduleMenuItem", "autobackup.ini", "Изменены настройки автоматического резервного копирования"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Component);
    fs::remove(FConfiguration.File(c.File));
    WhenShown<QDialog>([](QDialog& aDialog) { aDialog.accept(); });
    FForm->ExecuteMenuCommand(c.Component);
    EXPECT_TRUE(fs::exists(FConfiguration.File(c.File)));
    EXPECT_EQ(Count(JournalTexts(), c.Entry), 1u);
  }
  EXPECT_TRUE(FDialogs->Messages.empty()) << FDialogs->Messages.front();
  EXPECT_TRUE(FDialogs->Questions.empty()) << "asked without an OPC client: " << FDialogs->Questions.front();
}

// The TCP command starts and stops the server on its fixed port, with the status bar's mark.
TEST_F(ServerSettingsCommands, TCPServerStartsAndStopsWithItsMark) {
  test::TFixedPort port(TTCPServer::DefaultPort);
  ASSERT_TRUE(port.Held());
  for (const bool active : {true, false}) {
    WhenShown<TTCPServerSettingsForm>([active](TTCPServerSettingsForm& aForm) {
      aForm.ActiveCheckBox->setChecked(active);
      aForm.FullAccessCheckBox->setChecked(true);
      aForm.OKButton->click();
    });
    FForm->ExecuteMenuCommand("TCPServerMenuItem");
    EXPECT_EQ(GlobalTCPServer->Listening(), active);
    EXPECT_EQ(FForm->TCPServerImage->isVisibleTo(FForm.get()), active);
  }
  EXPECT_TRUE(FDialogs->Messages.empty()) << FDialogs->Messages.front();
  const std::string journal = JournalTexts();
  EXPECT_EQ(Count(journal, "Изменены настройки TCP-сервера"), 2u);
  EXPECT_EQ(Count(journal, "TCP-сервер запущен на порту 15445"), 1u);
  EXPECT_EQ(Count(journal, "TCP-сервер остановлен"), 1u);
  EXPECT_TRUE(TMemIniFile(FConfiguration.File("tcpserver.ini")).ReadBool("TCPServer", "FullAccess", false));
}

// After the broker settings change every devices-list window goes over each of its devices, so
// that the nodes' export marks follow.
TEST_F(ServerSettingsCommands, MQTTSettingsRefreshTheNodesOfEveryDevicesList) {
  // Not polled: only the command updates its node.
  auto device = MakeDeviceRef(test::MakeTestDevice(0, "T-101", "101"));
  device->SetActive(false);
  Devices().Add(device);
  TDevicesTreeFrameRef window = CreateDevicesTreeFrame(false);
  window->Attach(device.get());
  std::vector<TGUID> told;
  window->SetChangeListener([&told](const TGUID& aObject, TVisualObject*) { told.push_back(aObject); });
  // What the attachment queued for the main thread is done first.
  FDispatcher->ProcessPending();
  QApplication::processEvents();
  told.clear();
  WhenShown<QDialog>([](QDialog& aDialog) { aDialog.reject(); });
  FForm->ExecuteMenuCommand("MQTTMenuItem");
  EXPECT_TRUE(told.empty()) << "refreshed after Cancel";
  WhenShown<QDialog>([](QDialog& aDialog) { aDialog.accept(); });
  FForm->ExecuteMenuCommand("MQTTMenuItem");
  EXPECT_EQ(told, std::vector<TGUID>{device->GUID()});
  window->SetChangeListener({});
  FreeDevicesTreeFrame(window.get());
  Devices().Extract(device.get());
}

// With a client holding the program's OPC server, OK asks whether to drop the sessions; Yes
// tells the client's shutdown sink, No leaves it be.
TEST_F(ServerSettingsCommands, OPCSettingsAskLiveClientsToDisconnectOnlyOnYes) {
  const test::TShutdownListeningClient client = test::ConnectShutdownListeningClient();
  ASSERT_FALSE(HasFailure());
  const auto& sink = client.Sink;
  for (const bool yes : {false, true}) {
    FDialogs->Yes = yes;
    WhenShown<QDialog>([](QDialog& aDialog) { aDialog.accept(); });
    FForm->ExecuteMenuCommand("OPCServerMenuItem");
  }
  const std::string question =
      "Внимание! В данный момент программа используется в качестве OPC-сервера. Некоторые изменения в настройках не "
      "могут быть применены в рамках существующих сессий.\r\nРазорвать текущие подключения?";
  EXPECT_EQ(FDialogs->Questions, (std::vector<std::string>{question, question}));
  EXPECT_EQ(sink->Reasons(), std::vector<std::string>{"Kavex Merovia settings changed"});
  client.Point->Unadvise(client.Cookie);
}

// The web command: OK moves the server to the new port at once, with the hint; unchecking Active
// stops it; a port another listener holds is told after OK, the settings saved and journalled.
TEST_F(ServerSettingsCommands, WebServerMovesStopsAndTellsATakenPort) {
  const uint16_t port = test::FreeLoopbackPort();
  auto settings = [](bool aActive, uint16_t aPort) {
    WhenShown<TWebServerSettingsForm>([aActive, aPort](TWebServerSettingsForm& aForm) {
      aForm.ActiveCheckBox->setChecked(aActive);
      aForm.PortSpinBox->setValue(aPort);
      aForm.OKButton->click();
    });
  };
  settings(true, port);
  FForm->ExecuteMenuCommand("WebServerMenuItem");
  EXPECT_TRUE(FDialogs->Messages.empty()) << FDialogs->Messages.front();
  EXPECT_EQ(test::CurlExitCode(port), 0);
  EXPECT_NE(FForm->WebServerImage->toolTip().toStdString().find(std::to_string(port)), std::string::npos)
      << FForm->WebServerImage->toolTip().toStdString();

  settings(false, port);
  FForm->ExecuteMenuCommand("WebServerMenuItem");
  EXPECT_EQ(test::CurlExitCode(port), 7) << "curl still connects";
  std::string journal = JournalTexts();
  EXPECT_EQ(Count(journal, "Изменены настройки веб-сервера"), 2u);
  EXPECT_EQ(Count(journal, "Веб-сервер остановлен"), 1u);

  test::TListeningSocket taken;
  settings(true, taken.Port());
  FForm->ExecuteMenuCommand("WebServerMenuItem");
  EXPECT_EQ(FDialogs->Messages,
            std::vector<std::string>{"Веб-сервер не запущен на порту " + std::to_string(taken.Port()) +
                                     ": порт занят или недоступен. Подробности записаны в журнал событий."});
  EXPECT_EQ(Count(JournalTexts(), "Изменены настройки веб-сервера"), 3u);
  TMemIniFile saved(FConfiguration.File("webserver.ini"));
  EXPECT_EQ(saved.ReadInteger("WebServer", "Port", 0), taken.Port());
  EXPECT_TRUE(saved.ReadBool("WebServer", "Active", false));
}

}  // namespace
}  // namespace km
