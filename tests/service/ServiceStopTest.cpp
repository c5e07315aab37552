// How the service program stops: promptly whatever the instruments do, on SIGTERM, SIGINT and
// SIGHUP alike with its stop journalled, at once on a second stop signal; and it refuses to run
// twice on one configuration folder.
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/DeviceKavexProtocolUnit.h"
#include "model/ChannelUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "platform/Process.h"
#include "model/DeviceConfigFileUnit.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/service/ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Sql(const fs::path& aDatabase, const std::string& aSQL) {
  return RunProcess({"sqlite3", "-batch", aDatabase.string(), aSQL}, true).Output;
}

// A configuration folder of its own with one device of 16 parameters on the emulated instrument
// over UDP, started at start-up. With the instrument silent one poll takes 16 parameters × 3
// attempts × the 2 s reply wait: a stop that waited for it would take 96 s.
class ServiceStop : public ::testing::Test {
 protected:
  void SetUp() override {
    FHome = fs::temp_directory_path() / ("km_service_stop_" + std::to_string(getpid()));
    fs::remove_all(FHome);
    fs::create_directories(FHome);
    setenv("XDG_DATA_HOME", FHome.c_str(), 1);
    FJournal = FHome / "kavexmerovia" / "databases" / "journal.sqlite3";
  }
  void TearDown() override {
    FEmulator.reset();
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(FHome);
  }
  void MakeDevice(const std::vector<std::string>& aEmulatorOptions) {
    std::vector<std::string> options{"--link", "udp", "--port", "0"};
    options.insert(options.end(), aEmulatorOptions.begin(), aEmulatorOptions.end());
    FEmulator = std::make_unique<test::TEmulatorProcess>(options);
    TDeviceKavexProtocol device;
    device.SetName("Котельная");
    device.SetTechNumber("00000002");
    device.SetActive(true);
    device.SetAutostart(true);
    device.SetPollPeriod(1000);
    auto terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
    terminal->SetHost(FEmulator->Host());
    terminal->SetPort(FEmulator->Port());
    device.SetCommunicationTerminal(terminal);
    TChannel* channel = device.AddChannel(std::make_unique<TChannel>(&device));
    for (int i = 0; i < 16; ++i) {
      auto* p = static_cast<TKavexDoubleParameter*>(
          channel->AddParameter(std::make_unique<TKavexDoubleParameter>(channel)));
      p->InitializeParameter('R', 4 * i, 4, false);
    }
    SaveDevice(device);
  }
  std::string Events() { return Sql(FJournal, "SELECT Severity, Text FROM Events ORDER BY rowid"); }

  fs::path FHome, FJournal;
  std::unique_ptr<test::TEmulatorProcess> FEmulator;
};

const std::string kStarted = "0|Служба запущена\n";
const std::string kStopped = "0|Служба остановлена\n";
const std::string kPollStarted = "0|Опрос прибора \"Котельная\" {00000002} запущен\n";
const std::string kPollStopped = "0|Опрос прибора \"Котельная\" {00000002} остановлен\n";

TEST_F(ServiceStop, EveryStopSignalEndsAPollOfASilentInstrumentWithinSecondsAndJournalsTheStop) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sigabbrev_np(signal));
    MakeDevice({"--fault", "silence"});
    test::TServiceRun service(FHome);
    ASSERT_TRUE(service.WaitStarted());
    // The poll is under way: the instrument has had its first requests and answers none.
    ASSERT_GE(FEmulator->WaitForLogLines(2).size(), 2u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(service.Signal(signal), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // A poll cut short by the stop is no connection failure: nothing but the road is journalled.
    EXPECT_EQ(Events(), kStarted + kPollStarted + kPollStopped + kStopped);
    EXPECT_EQ(Sql(FJournal, "PRAGMA integrity_check"), "ok\n");
    fs::remove_all(FHome / "kavexmerovia");
  }
}

TEST_F(ServiceStop, ASlowInstrumentDoesNotHoldTheStopEither) {
  // Every reply comes after 1.5 s: a whole poll takes 24 s.
  MakeDevice({"--fault", "slow", "--slow-ms", "1500"});
  test::TServiceRun service(FHome);
  ASSERT_TRUE(service.WaitStarted());
  ASSERT_GE(FEmulator->WaitForLogLines(2).size(), 2u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(service.Signal(SIGTERM), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(Events(), kStarted + kPollStarted + kPollStopped + kStopped);
}

// The operator's way out of a stop that would hang: a second stop signal while stopping ends the
// process at once with 128 + the signal; committed data stay sound.
TEST_F(ServiceStop, ASecondStopSignalWhileStoppingEndsAtOnce) {
  MakeDevice({"--fault", "silence"});
  test::TServiceRun service(FHome);
  ASSERT_TRUE(service.WaitStarted());
  ASSERT_GE(FEmulator->WaitForLogLines(2).size(), 2u);
  // Both may be pending together, and pending signals are taken lowest first: SIGINT before SIGTERM.
  kill(service.Pid(), SIGINT);
  EXPECT_EQ(service.Signal(SIGTERM), 128 + SIGTERM);
  EXPECT_NE(service.StandardError().find("second stop signal (TERM)"), std::string::npos) << service.StandardError();
  EXPECT_EQ(Sql(FJournal, "PRAGMA integrity_check"), "ok\n");
}

// Two services on one folder would poll every instrument twice and write every row twice.
TEST_F(ServiceStop, ASecondServiceOnTheSameConfigurationFolderRefusesToStart) {
  MakeDevice({});
  test::TServiceRun first(FHome);
  ASSERT_TRUE(first.WaitStarted());
  {
    test::TServiceRun second(FHome, {"-russian"}, "second.log");
    EXPECT_EQ(second.Exit(), 1);
    const std::string log = second.StandardError();
    EXPECT_NE(log.find("Служба уже работает с папкой настроек \"" + (FHome / "kavexmerovia").string()),
              std::string::npos)
        << log;
  }
  EXPECT_EQ(first.Signal(SIGTERM), 0);
  // Only the first one ran: one start, one stop. The lock goes with the process.
  EXPECT_EQ(Events(), kStarted + kPollStarted + kPollStopped + kStopped);
  test::TServiceRun again(FHome, {"-russian"}, "again.log");
  ASSERT_TRUE(again.WaitStarted());
  EXPECT_EQ(again.Signal(SIGTERM), 0);
}

}  // namespace
}  // namespace km
