// How the service program stops: promptly whatever the instruments do, on SIGTERM, SIGINT and
// SIGHUP alike with its stop journalled, at once on a second stop signal; and it refuses to run
// twice on one configuration folder.
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/DeviceKavexProtocolUnit.h"
#include "model/ChannelUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "model/DeviceConfigFileUnit.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/service/ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/syscall.h>
#include <utility>
#include <vector>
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
      auto* p =
          static_cast<TKavexDoubleParameter*>(channel->AddParameter(std::make_unique<TKavexDoubleParameter>(channel)));
      p->InitializeParameter('R', 4 * i, 4, false);
    }
    SaveDevice(device);
  }
  std::string Events() { return Sql(FJournal, "SELECT Severity, Text FROM Events ORDER BY rowid"); }

  fs::path FHome, FJournal;
  std::unique_ptr<test::TEmulatorProcess> FEmulator;
};

// Whether a thread of aPid waits for the mutex in aLockFile: it is in a futex call on an address
// of that file's mapping.
bool WaitsForLockFile(pid_t aPid, const std::string& aLockFile) {
  const std::string proc = "/proc/" + std::to_string(aPid);
  std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
  std::ifstream maps(proc + "/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.size() > aLockFile.size() &&
        line.compare(line.size() - aLockFile.size(), aLockFile.size(), aLockFile) == 0)
      ranges.emplace_back(std::stoull(line.substr(0, line.find('-')), nullptr, 16),
                          std::stoull(line.substr(line.find('-') + 1), nullptr, 16));
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(proc + "/task", ec)) {
    std::ifstream syscall(task.path() / "syscall");
    std::string number, address;
    syscall >> number >> address;
    if (number != std::to_string(SYS_futex) || address.rfind("0x", 0) != 0) continue;
    const uintptr_t at = std::stoull(address, nullptr, 16);
    for (const auto& [begin, end] : ranges)
      if (at >= begin && at < end) return true;
  }
  return false;
}

const std::string kStarted = "0|Служба запущена\n";
const std::string kStopped = "0|Служба остановлена\n";
const std::string kBoilerHousePollStarted = "0|Опрос прибора \"Котельная\" {00000002} запущен\n";
const std::string kBoilerHousePollStopped = "0|Опрос прибора \"Котельная\" {00000002} остановлен\n";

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
    EXPECT_EQ(Events(), kStarted + kBoilerHousePollStarted + kBoilerHousePollStopped + kStopped);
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
  EXPECT_EQ(Events(), kStarted + kBoilerHousePollStarted + kBoilerHousePollStopped + kStopped);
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
  EXPECT_EQ(Events(), kStarted + kBoilerHousePollStarted + kBoilerHousePollStopped + kStopped);
  test::TServiceRun again(FHome, {"-russian"}, "again.log");
  ASSERT_TRUE(again.WaitStarted());
  EXPECT_EQ(again.Signal(SIGTERM), 0);
}

// Another process holds the instrument's link (the desktop program mid-exchange, or stuck): the
// stop does not wait out the service's wait for the link.
TEST_F(ServiceStop, AStopEndsAWaitForALinkAnotherProcessHolds) {
  MakeDevice({});
  const std::string name = "XMV_UDP_" + FEmulator->Host() + ":" + std::to_string(FEmulator->Port());
  TNamedMutexHandle held = AcquireNamedMutex(name, 5s);
  test::TServiceRun service(FHome);
  ASSERT_TRUE(service.WaitStarted());
  ASSERT_TRUE(test::WaitUntil([&] { return WaitsForLockFile(service.Pid(), NamedMutexFileName(name)); },
                              "the service's poll to wait for the link", 20s));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(service.Signal(SIGTERM), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "the stop waited for the link";
  ReleaseNamedMutex(held);
  // The wait the stop cut short is no error of the device's.
  EXPECT_EQ(Events(), kStarted + kBoilerHousePollStarted + kBoilerHousePollStopped + kStopped);
  EXPECT_TRUE(FEmulator->LogLines().empty()) << "the service used the link another process held";
}

// A configuration folder the service may not write (read-only, or another user's) is said to be
// so, not taken for a second service: the remedies differ.
TEST_F(ServiceStop, AConfigurationFolderTheServiceCannotWriteIsSaidSo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the service as another user";
  MakeDevice({});
  // The service as a user who may read the folder (root's, 0755) but not write to it.
  const TProcessResult run = RunProcess(
      {"timeout", "60", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", KM_SERVICE_PATH, "-russian"},
      true);
  EXPECT_EQ(run.ExitCode, 1) << run.Output;
  EXPECT_NE(run.Output.find("Служба не может писать в папку настроек \"" + (FHome / "kavexmerovia").string() + "\""),
            std::string::npos)
      << run.Output;
  EXPECT_EQ(run.Output.find("уже работает"), std::string::npos) << run.Output;
}

}  // namespace
}  // namespace km
