// The one start/stop sequence both programs run: its recorded order, and a start that fails
// part-way, which must leave no thread of its own running, undo what it had started in the stop
// order and say why.
#include "base/IniFilesClassHelperUnit.h"
#include "comm/DeviceCommunicationThreadUnit.h"
#include "comm/KavexPassiveJSONUDPServerUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/AutobackupUnit.h"
#include "model/DevicesUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/JournalUnit.h"
#include "model/ScheduleHandoverUnit.h"
#include "model/SchedulerUnit.h"
#include "model/UserUnit.h"
#include "navigation/MonitoringFrameUnit.h"
#include "notify/GSMClientUnit.h"
#include "notify/NotificationTaskRunnerUnit.h"
#include "notify/SMTPClientUnit.h"
#include "notify/SoundClientUnit.h"
#include "notify/TelegramClientUnit.h"
#include "notify/ViberClientUnit.h"
#include "servers/MQTTExporterUnit.h"
#include "servers/OPCServerSettingsUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebServerUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/StopRequest.h"
#include "service/ApplicationCoreUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include "MQTTTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TSteps = std::vector<std::string>;

// Every step of the start in its order, and every stop in the stop order: extend them with every
// part the sequence gains.
const TSteps kStarts = {"start LeftoverFiles",
                        "start Users",
                        "start NotificationClients",
                        "start MQTTExporter",
                        "start PollingThreads",
                        "start Journal",
                        "start KavexPassiveJSONUDPServer",
                        "start OPCServer",
                        "start Devices",
                        "start Windows",
                        "start DocumentWindows",
                        "start Autobackup",
                        "start Scheduler",
                        "start TCPServer",
                        "start WebServer",
                        "start LostAndFound",
                        "start ScheduleHandover"};
const TSteps kStopOrder = {"stop OPCServer",    "stop ScheduleHandover",
                           "stop Scheduler",    "stop DocumentWindows",
                           "stop WebServer",    "stop TCPServer",
                           "stop Devices",      "stop PollingThreads",
                           "stop MQTTExporter", "stop NotificationClients",
                           "stop Windows",      "stop KavexPassiveJSONUDPServer",
                           "stop Journal",      "stop Users"};

// The first aReached starts, then the stops of what they started, in the stop order.
TSteps StartedThenStopped(size_t aReached) {
  TSteps steps(kStarts.begin(), kStarts.begin() + static_cast<long>(aReached));
  for (const std::string& stop : kStopOrder)
    if (std::find(steps.begin(), steps.end(), "start " + stop.substr(5)) != steps.end()) steps.push_back(stop);
  return steps;
}

const std::string kServiceStarted = "0|Служба запущена";
const std::string kServiceStopped = "0|Служба остановлена";
const std::string kPollStarted = "0|Опрос прибора \"Склад\" {00000001} запущен";
const std::string kPollStopped = "0|Опрос прибора \"Склад\" {00000001} остановлен";

size_t ThreadCount() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// The service's start in a configuration folder of its own, holding one active autostart device
// on the emulated instrument, so that the start runs a polling thread, the journal's writer and
// the scheduler's timer. The test thread is the main thread.
class ApplicationCore : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThreadDispatcher(FDispatcher);
    FEmulator = test::StartEmulator(test::KavexUDPLink(), {"--set", "R:0000=0000000000000000"});
    auto device =
        test::MakeKavexDevice("Склад", test::TerminalFor(test::KavexUDPLink(), *FEmulator), {test::KavexDouble(0)});
    device->SetTechNumber("00000001");
    device->SetActive(true);
    device->SetAutostart(true);
    device->SetPollPeriod(1000);  // a period the settings give: no load warning in the journal
    SaveDevice(*device);
    // A thread started and joined first: a runtime that keeps a helper thread of its own from the
    // first thread on (ThreadSanitizer's) has it before the count is taken.
    std::thread([] {}).join();
    FThreadsBefore = ThreadCount();
  }
  void TearDown() override {
    FDispatcher->ProcessPending();
    SetMainThreadDispatcher(nullptr);
  }

  // A service core that records its steps and raises at aFailingStep.
  TApplicationCore::TOptions Options(const std::string& aFailingStep = "") {
    TApplicationCore::TOptions options;
    options.Service = true;
    options.JournalInitializationFailed = [this](const std::string& aMessage) { FJournalFailures.push_back(aMessage); };
    options.OnStep = [this, aFailingStep](const std::string& aStep) {
      FSteps.push_back(aStep);
      if (aStep == aFailingStep) throw std::runtime_error("injected failure at " + aStep);
    };
    return options;
  }

  // The start threw aReason and left nothing running: no thread of its own (joined threads leave
  // the task list within moments), no process-wide part.
  void ExpectNothingLeft(TApplicationCore& aCore) {
    EXPECT_FALSE(aCore.Initialized());
    // At most as many: a helper thread that was there before may have ended meanwhile.
    EXPECT_TRUE(test::WaitUntil([&] { return ThreadCount() <= FThreadsBefore; },
                                "the thread count to come back to " + std::to_string(FThreadsBefore), 10s))
        << "threads now: " << ThreadCount();
    EXPECT_EQ(Scheduler, nullptr);
    EXPECT_EQ(DeviceCommunicationThreads, nullptr);
    EXPECT_EQ(Devices().Count(), 0u);
    EXPECT_EQ(Journal, nullptr);
    EXPECT_EQ(Users, nullptr);
    EXPECT_EQ(KavexPassiveJSONUDPServer, nullptr);
    EXPECT_EQ(GlobalSMTPClient(), nullptr);
    EXPECT_EQ(GlobalGSMClient(), nullptr);
    EXPECT_EQ(GlobalNotificationTaskRunner(), nullptr);
    EXPECT_EQ(GlobalMQTTExporter(), nullptr);
    EXPECT_EQ(GlobalSoundClient(), nullptr);
    EXPECT_EQ(GlobalTelegramClient(), nullptr);
    EXPECT_EQ(GlobalViberClient(), nullptr);
    EXPECT_TRUE(DevicesTreeFrames().empty());
    EXPECT_TRUE(MonitoringFrames().empty());
    EXPECT_EQ(GlobalTCPServer, nullptr);
    EXPECT_EQ(GlobalWebServer, nullptr);
  }

  // The journal's entries as "severity|text" lines; empty when there is no journal.
  std::string JournalEntries() const {
    const std::string file = FConfiguration.File("databases/journal.sqlite3");
    if (!fs::is_regular_file(file)) return "";
    return test::Sqlite3(file, "SELECT Severity, Text FROM Events ORDER BY rowid");
  }

  test::TConfigurationScope FConfiguration;
  test::TPrivateLockFolder FLocks;
  test::TPauseHook FPauses{[](uint32_t) {}};
  std::shared_ptr<THeadlessDispatcher> FDispatcher = std::make_shared<THeadlessDispatcher>();
  std::unique_ptr<test::TEmulatorProcess> FEmulator;
  size_t FThreadsBefore = 0;
  TSteps FSteps;
  std::vector<std::string> FJournalFailures;
};

// The service says from the moment it took the folder that it is starting; its scheduler ticks
// only once the whole start is up, when the file names the next moments of its schedules; once the
// stop begins, before the scheduler goes, the file says it stopped, and it stays so.
TEST_F(ApplicationCore, TheServiceHandsItsSchedulesOverOnceEverythingIsUp) {
  FConfiguration.Write("autobackup.ini",
                       "[Autobackup]\nActive=1\nScheduleActive0=1\nSchedulePeriodicity0=2\nScheduleWeekDay0=1\n"
                       "ScheduleMonthDay0=1\nScheduleDayTime0=0\nSaveFolder=" +
                           FConfiguration.File("backups") + "\nCount=1\n");
  const std::string file = ScheduleHandoverFile(FConfiguration.ConfigurationFolder());
  const auto state = [&] {
    const std::optional<TScheduleHandover> handover = TScheduleHandover::Parse(ReadFileToString(file));
    return handover ? std::string(handover->Text().substr(handover->Text().find("state"))) : std::string("none");
  };
  auto writer = std::make_unique<TScheduleHandoverWriter>(FConfiguration.ConfigurationFolder());
  TApplicationCore::TOptions options = Options();
  options.ScheduleHandover = writer.get();
  std::vector<std::string> seen;
  options.OnStep = [&](const std::string& aStep) {
    if (aStep == "start ScheduleHandover" || aStep == "stop Scheduler")
      seen.push_back(aStep + ": " + state() + (Scheduler && Scheduler->Enabled() ? "ticking" : "waiting"));
  };
  TApplicationCore core(std::move(options));
  core.Initialize();
  const TDateTime midnight = DateOf(Now()) + 1;
  const std::string next = "next autobackup#0 " + std::to_string(DateTimeToUnixMs(midnight)) + "\n";
  EXPECT_EQ(state(), "state ready\n" + next);
  EXPECT_TRUE(Scheduler->Enabled());
  core.Finalize();
  EXPECT_EQ(seen, (std::vector<std::string>{"start ScheduleHandover: state starting\nwaiting",
                                            "stop Scheduler: state stopped\n" + next + "ticking"}));
  writer.reset();
  EXPECT_EQ(state(), "state stopped\n" + next);
}

// The first start after restoring a backup of another system leaves autostart polling off.
TEST_F(ApplicationCore, SkipAutostartLeavesTheAutostartDevicesIdle) {
  for (bool skip : {true, false}) {
    SCOPED_TRACE(skip);
    fs::remove_all(FConfiguration.File("databases/journal.sqlite3"));
    {
      TApplicationCore::TOptions options = Options();
      options.SkipAutostart = skip;
      TApplicationCore core(std::move(options));
      core.Initialize();
      ASSERT_EQ(Devices().Count(), 1u);
    }
    EXPECT_EQ(JournalEntries().find(kPollStarted) != std::string::npos, !skip) << JournalEntries();
  }
}

// The users' window count is that of the persistent devices-tree windows the start loaded or
// made (here two files and the lost-and-found window of the device no file holds).
TEST_F(ApplicationCore, TheUsersWindowCountIsThatOfThePersistentWindows) {
  for (const char* guid : {"{A0000000-0000-4000-8000-000000000001}", "{B0000000-0000-4000-8000-000000000002}"})
    FConfiguration.Write(std::string("devicestrees/") + guid + ".ini",
                         std::string("[AttachableFrame]\nGUID=") + guid + "\nCaption=Цех\n");
  TApplicationCore core(Options());
  core.Initialize();
  ASSERT_EQ(DevicesTreeFrames().size(), 3u);
  EXPECT_EQ(TUser::GetUserObjectsTotalCount(), 3);
  TUser user;
  user.SetObjects({DevicesTreeFrames()[0]->GUID()});
  EXPECT_EQ(user.ObjectsText(), "Объекты: 1/3");
  // A window of one device only (opened from a node) is no object of the rights.
  auto transient = CreateDevicesTreeFrame(false);
  EXPECT_EQ(TUser::GetUserObjectsTotalCount(), 3);
  FreeDevicesTreeFrame(transient.get());
}

// The recorded order: extend it with every part the sequence gains.
TEST_F(ApplicationCore, StartsAndStopsInTheRecordedOrder) {
  {
    TApplicationCore core(Options());
    core.Initialize();
    EXPECT_GT(ThreadCount(), FThreadsBefore);
    ASSERT_NE(FindDeviceCommunicationThread(*Devices().Snapshot().at(0)), nullptr) << "the device is not polled";
    core.Finalize();
    ExpectNothingLeft(core);
  }
  EXPECT_EQ(FSteps, StartedThenStopped(kStarts.size()));
  EXPECT_EQ(JournalEntries(), kServiceStarted + "\n" + kPollStarted + "\n" + kPollStopped + "\n" + kServiceStopped);
  // The order is the table's: walked down at the start, up once per stage at the stop.
  std::cout << TApplicationCore::StepTable();
  EXPECT_EQ(FSteps, TApplicationCore::StepOrder(true));
  // The service alone hands the schedules over; the desktop program runs every other step.
  TSteps service = TApplicationCore::StepOrder(true);
  std::erase_if(service, [](const std::string& aStep) { return aStep.ends_with(" ScheduleHandover"); });
  EXPECT_EQ(TApplicationCore::StepOrder(false), service);
}

// A failure at each step in turn: what the start had reached is stopped in the stop order, and
// the reason is journalled between start and stop once the journal is up.
TEST_F(ApplicationCore, AStepThatFailsStopsWhatWasStartedAndIsJournalled) {
  for (size_t failing = 0; failing < kStarts.size(); ++failing) {
    SCOPED_TRACE(kStarts[failing]);
    FSteps.clear();
    fs::remove_all(FConfiguration.File("databases"));
    TApplicationCore core(Options(kStarts[failing]));
    try {
      core.Initialize();
      ADD_FAILURE() << "the start went through";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "injected failure at " + kStarts[failing]);
    }
    ExpectNothingLeft(core);

    EXPECT_EQ(FSteps, StartedThenStopped(failing + 1));

    const std::string reason = "2|injected failure at " + kStarts[failing];
    if (failing <= 5) {  // before the journal was made
      EXPECT_EQ(JournalEntries(), "");
    } else if (failing <= 8) {  // before the devices were loaded
      EXPECT_EQ(JournalEntries(), kServiceStarted + "\n" + reason + "\n" + kServiceStopped);
    } else {
      EXPECT_EQ(JournalEntries(),
                kServiceStarted + "\n" + kPollStarted + "\n" + reason + "\n" + kPollStopped + "\n" + kServiceStopped);
    }
  }
}

// A stop asked during the start (a SIGTERM while it loads many devices) ends it after the step
// at hand: the steps after it are not taken, no device file is read once the stop is asked, and
// what was started is stopped in the stop order.
TEST_F(ApplicationCore, AStopAskedDuringTheStartEndsItAfterTheStepAtHand) {
  const struct {
    std::string Step;
    TSteps Expected;
  } cases[] = {
      {"start Journal", StartedThenStopped(6)},
      {"start Devices", StartedThenStopped(9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Step);
    FSteps.clear();
    fs::remove_all(FConfiguration.File("databases"));
    TApplicationCore::TOptions options = Options();
    options.OnStep = [&](const std::string& aStep) {
      FSteps.push_back(aStep);
      if (aStep == c.Step) RequestProcessStop();
    };
    {
      TApplicationCore core(std::move(options));
      core.Initialize();
      EXPECT_EQ(Devices().Count(), 0u);
      core.Finalize();
      ExpectNothingLeft(core);
    }
    ResetProcessStop();
    EXPECT_EQ(FSteps, c.Expected);
    EXPECT_EQ(JournalEntries(), kServiceStarted + "\n" + kServiceStopped);
  }
}

// Real failures, no injected step: a file the start cannot read after polling began, and a
// devices folder that cannot be made while the journal itself could not open, whose reason
// then goes to the caller only.
TEST_F(ApplicationCore, ARealFailurePartWayLeavesNothingRunning) {
  {
    SCOPED_TRACE("autobackup settings unreadable");
    fs::create_directories(FConfiguration.File("autobackup.ini"));
    TApplicationCore core(Options());
    try {
      core.Initialize();
      ADD_FAILURE() << "the start went through";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("autobackup.ini"), std::string::npos) << e.what();
      EXPECT_EQ(JournalEntries(), kServiceStarted + "\n" + kPollStarted + "\n2|" + e.what() + "\n" + kPollStopped +
                                      "\n" + kServiceStopped);
    }
    ExpectNothingLeft(core);
    EXPECT_EQ(FSteps.back(), "stop Users");
    fs::remove_all(FConfiguration.File("autobackup.ini"));
  }
  {
    SCOPED_TRACE("journal and devices folder unusable");
    fs::remove_all(FConfiguration.File("databases"));
    FConfiguration.Write("databases", "not a folder");
    const std::string devices = FConfiguration.File("devices");
    fs::rename(devices, FConfiguration.File("devices.kept"));
    FConfiguration.Write("devices", "not a folder");
    TApplicationCore core(Options());
    EXPECT_THROW(
        {
          try {
            core.Initialize();
          } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(devices), std::string::npos) << e.what();
            throw;
          }
        },
        std::runtime_error);
    ExpectNothingLeft(core);
    ASSERT_EQ(FJournalFailures.size(), 1u);
    EXPECT_NE(FJournalFailures[0].find("databases"), std::string::npos) << FJournalFailures[0];
  }
}

// The notification clients are loaded before any device polls; the stop ends a delivery still
// under way.
TEST_F(ApplicationCore, NotificationClientsLiveFromTheStartToTheStop) {
  FConfiguration.Write("smtpclient.ini",
                       "[SMTPClient]\nServer=mail.example.com\nPort=25\n[EmailRecipientsList0]\nName=duty\n"
                       "Email0=a@example.com\n");
  FConfiguration.Write("telegramclient.ini", "[TelegramClient]\nToken=t\n[TelegramRecipientsList0]\nName=duty\n");
  FConfiguration.Write("viberclient.ini", "[ViberClient]\nAuthToken=v\n");
  FConfiguration.Write("gsmclient.ini",
                       "[GSMClient]\nCOMPort=ttyUSB7\nCOMSpeed=9600\n[SMSRecipientsList0]\nName=duty\n"
                       "Number0=+123\n");
  TApplicationCore::TOptions options = Options();
  options.NotificationsGrace = 0ms;
  TApplicationCore core(options);
  core.Initialize();
  std::shared_ptr<TSMTPClient> client = GlobalSMTPClient();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->Server, "mail.example.com");
  EXPECT_EQ(client->EmailRecipientsLists.size(), 1u);
  ASSERT_TRUE(GlobalSoundClient());
  ASSERT_TRUE(GlobalTelegramClient());
  EXPECT_EQ(GlobalTelegramClient()->Token, "t");
  EXPECT_EQ(GlobalTelegramClient()->RecipientsLists.size(), 1u);
  ASSERT_TRUE(GlobalViberClient());
  EXPECT_EQ(GlobalViberClient()->Token, "v");
  std::shared_ptr<TGSMClient> gsm = GlobalGSMClient();
  ASSERT_TRUE(gsm);
  EXPECT_EQ(gsm->COMport, "ttyUSB7");
  EXPECT_EQ(gsm->PDUDataEncoding, TGSMClient::TPDUDataEncoding::pdeUCS2);
  EXPECT_EQ(gsm->SMSRecipientsLists.size(), 1u);
  std::shared_ptr<TNotificationTaskRunner> runner = GlobalNotificationTaskRunner();
  ASSERT_TRUE(runner);
  // A delivery that would wait for ever, but for the stop.
  std::atomic<bool> stopped = false;
  ASSERT_TRUE(runner->Start([&](std::stop_token aStop) {
    while (!aStop.stop_requested()) std::this_thread::sleep_for(1ms);
    stopped = true;
  }));
  auto start = std::chrono::steady_clock::now();
  core.Finalize();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(stopped);
  ExpectNothingLeft(core);
  EXPECT_FALSE(runner->Start([](std::stop_token) {}));
}

// An OPC client in the same process: the switches are loaded at the start, and the stop tells the
// client's first shutdown sink, once, before anything else stops; the desktop program gives its
// own reason.
TEST_F(ApplicationCore, OPCClientsHearTheStopFirst) {
  FConfiguration.Write("opcserver.ini", "[OPCServer]\nDA2Active=1\n");
  TXMVOPCCOMServer::RegisterXMVOPCCOMServer(false);
  class TSink final : public TObjectImpl<IOPCShutdown> {
   public:
    explicit TSink(TSteps& aSteps) : FSteps(aSteps) {}
    HRESULT ShutdownRequest(const std::string& aReason) override {
      FSteps.push_back("told " + aReason);
      return S_OK;
    }

   private:
    TSteps& FSteps;
  };
  for (bool service : {true, false}) {
    SCOPED_TRACE(service);
    FSteps.clear();
    TApplicationCore::TOptions options = Options();
    options.Service = service;
    TApplicationCore core(options);
    core.Initialize();
    EXPECT_TRUE(OPCServerSettings().DA2Active);
    TComPtr<IConnectionPointContainer> server;
    ASSERT_EQ(
        CreateInstance(CLASS_XMVOPCCOMServer, "", IConnectionPointContainer::IID, server.ReleaseAndGetAddressOf()),
        S_OK);
    TComPtr<IConnectionPoint> point;
    ASSERT_EQ(server->FindConnectionPoint(IOPCShutdown::IID, point), S_OK);
    uint32_t cookie = 0;
    for (int i = 0; i < 2; ++i) ASSERT_EQ(point->Advise(MakeObject<TSink>(FSteps).Get(), cookie), S_OK);
    core.Finalize();
    const std::string told = std::string("told ") + (service ? OPCShutdownServiceStopped : OPCShutdownClosedByUser);
    const auto stopStart = std::find(FSteps.begin(), FSteps.end(), "stop OPCServer");
    ASSERT_NE(stopStart, FSteps.end());
    EXPECT_EQ(std::find(FSteps.begin(), FSteps.end(), "stop OPCServer") - FSteps.begin(),
              std::find(FSteps.begin(), FSteps.end(), told) - FSteps.begin() - 1);
    EXPECT_EQ(std::count(FSteps.begin(), FSteps.end(), told), 1);
    EXPECT_EQ(std::find_if(FSteps.begin(), FSteps.end(), [](const auto& s) { return s.rfind("stop", 0) == 0; }),
              stopStart)
        << "the notice is the first stop step";
    server.Reset();
    point.Reset();
    EXPECT_TRUE(XMVOPCCOMServers().empty());
    SetOPCServerSettings({});
    ExpectNothingLeft(core);
  }
}

// The exporter is loaded before any device polls; a device that exports takes its client when it
// starts polling and gives it back to the pool when it stops.
TEST_F(ApplicationCore, TheMQTTExporterServesExportingDevicesFromTheStartToTheStop) {
  if (!test::MosquittoPresent()) GTEST_SKIP() << "mosquitto is not installed (scripts/deps.txt lists it)";
  test::TMosquittoBroker broker;
  FConfiguration.Write("mqttexporter.ini",
                       "[MQTTExporter]\nHost=127.0.0.1\nPort=" + std::to_string(broker.Port()) + "\n");
  const int clientsBefore = TMQTTClient::RunningThreads();
  TApplicationCore core(Options());
  core.Initialize();
  auto exporter = std::dynamic_pointer_cast<TMQTTExporter>(GlobalMQTTExporter());
  ASSERT_TRUE(exporter);
  EXPECT_EQ(exporter->Port(), broker.Port());
  const auto device = Devices().Snapshot().at(0);
  EXPECT_FALSE(exporter->HoldsClient()) << "a device that does not export took the client";

  device->StopPolling();
  device->SetDataExportMQTT(true);
  device->SetDataExportMQTTQoS(2);
  device->StartPolling();
  ASSERT_TRUE(test::WaitUntil([&] { return exporter->HoldsClient(); }, "the exporter to take a client"));
  {
    TMQTTClient subscriber(true, "127.0.0.1", broker.Port(), false, "", "", true);
    subscriber.Start();
    subscriber.Subscribe("KAVEX/#", 2);
    ASSERT_TRUE(test::WaitUntil([&] { return subscriber.PeekPublications("KAVEX/00000001/full") > 0; },
                                "the device's document at the broker"));
    const auto received = subscriber.ExtractPublications("KAVEX/00000001/full");
    EXPECT_EQ(received.front().QoS, 2);
    EXPECT_NE(received.front().PayloadAsString().find("\"techNumber\""), std::string::npos);
  }

  device->StopPolling();
  EXPECT_EQ(exporter->UseCount(), 0);
  EXPECT_FALSE(exporter->HoldsClient());
  EXPECT_TRUE(
      test::WaitUntil([&] { return TMQTTClient::RunningThreads() == clientsBefore; }, "the exporter's client to end"));
  core.Finalize();
  ExpectNothingLeft(core);
}

// Link locks another local user or a member of the programs' group tampered with, before the
// start or while polling: each refusal is journalled once and polling goes on with a lock of the
// program's own (the emulator keeps getting requests); when even the private folder is refused
// the links are locked inside the program, journalled once as an error, and its end once.
class ApplicationCoreLinkLocks : public ApplicationCore {
 protected:
  void SetUp() override {
    ApplicationCore::SetUp();
    std::string pattern = (fs::temp_directory_path() / "km-links-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FBase = pattern;
    chmod(FBase.c_str(), 01777);  // like /run/lock: anyone may make the folder first
    SetNamedMutexFolder(Shared());
    SetNamedMutexPrivateFolder(Private());
  }
  void TearDown() override {
    SetNamedMutexPrivateFolder("");
    SetNamedMutexFolder(FLocks.Path());
    fs::remove_all(FBase);
    ApplicationCore::TearDown();
  }
  std::string Shared() const { return (FBase / "kavexmerovia").string(); }
  std::string Private() const { return (FBase / "private").string(); }

  static void MakeFolderAsNobody(const std::string& aFolder) {
    const TProcessResult made = RunProcess(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "mkdir", "-m", "0777", aFolder}, true);
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
  }
  // Overwrites every byte of every lock file in aFolder, keeping its size.
  static void OverwriteLockFiles(const std::string& aFolder) {
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(aFolder)) {
      const int fd = open(entry.path().c_str(), O_WRONLY);
      ASSERT_GE(fd, 0) << entry.path();
      const std::string junk(fs::file_size(entry.path()), 'x');
      ASSERT_EQ(pwrite(fd, junk.data(), junk.size(), 0), static_cast<ssize_t>(junk.size()));
      close(fd);
      ++files;
    }
    ASSERT_GT(files, 0u) << "no lock file in " << aFolder;
  }
  // Lets the device be polled aPolls more times: its requests reach the instrument.
  void ExpectPolls(size_t aPolls) {
    const size_t before = FEmulator->LogLines().size();
    EXPECT_GE(FEmulator->WaitForLogLines(before + aPolls).size(), before + aPolls) << "polling stopped";
  }
  size_t Count(const std::string& aText) const {
    const std::string entries = JournalEntries();
    size_t count = 0;
    for (size_t at = entries.find(aText); at != std::string::npos; at = entries.find(aText, at + 1)) ++count;
    return count;
  }

  fs::path FBase;
};

const std::string kRefused = "1|Блокировка линий связи отклонена (";
const std::string kInProcessOnly = "2|Линии связи блокируются только внутри программы: ";
const std::string kFileLocksBack = "0|Линии связи снова блокируются файлами блокировки";
const std::string kPollFailed = "Во время опроса прибора";

TEST_F(ApplicationCoreLinkLocks, ARefusedLockIsJournalledOnceAndTheLinkIsLockedPrivately) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  struct TCase {
    const char* What;
    std::function<void()> BeforeStart;
    std::function<void()> WhilePolling;
  };
  const TCase cases[] = {
      {"another local user made the lock folder before the start", [&] { MakeFolderAsNobody(Shared()); }, nullptr},
      {"a member of the group overwrote the lock file before the start",
       [&] {
         // In a process of its own, so this one has not mapped the file yet.
         const pid_t pid = fork();
         if (pid == 0)
           _exit(AcquireNamedMutex("XMV_UDP_" + FEmulator->Host() + ":" + std::to_string(FEmulator->Port()), 5s) ? 0
                                                                                                                 : 1);
         int status = 0;
         waitpid(pid, &status, 0);
         ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         OverwriteLockFiles(Shared());
       },
       nullptr},
      {"a member of the group overwrote the lock file while it was polled", nullptr,
       [&] { OverwriteLockFiles(Shared()); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    fs::remove_all(FConfiguration.File("databases"));
    fs::remove_all(Shared());
    fs::remove_all(Private());
    if (c.BeforeStart) c.BeforeStart();
    {
      TApplicationCore core(Options());
      core.Initialize();
      ExpectPolls(2);
      if (c.WhilePolling) c.WhilePolling();
      ExpectPolls(4);
    }
    EXPECT_EQ(Count(kRefused), 1u) << JournalEntries();
    EXPECT_EQ(Count(kPollFailed), 0u) << JournalEntries();
    EXPECT_FALSE(fs::is_empty(Private())) << "the link was not locked in the private folder";
  }
}

TEST_F(ApplicationCoreLinkLocks, WithoutAnyLockFileTheLinkIsLockedInTheProgramJournalledOnceWithItsEnd) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  MakeFolderAsNobody(Shared());
  MakeFolderAsNobody(Private());
  {
    TApplicationCore core(Options());
    core.Initialize();
    ExpectPolls(4);
    EXPECT_EQ(Count(kRefused), 1u) << JournalEntries();
    EXPECT_EQ(Count(kInProcessOnly), 1u) << JournalEntries();
    EXPECT_EQ(Count(kFileLocksBack), 0u) << JournalEntries();
    fs::remove_all(Private());  // the administrator's mend
    ExpectPolls(4);
  }
  EXPECT_EQ(Count(kRefused), 1u) << JournalEntries();
  EXPECT_EQ(Count(kInProcessOnly), 1u) << JournalEntries();
  EXPECT_EQ(Count(kFileLocksBack), 1u) << JournalEntries();
  EXPECT_EQ(Count(kPollFailed), 0u) << JournalEntries();
}

}  // namespace
}  // namespace km
