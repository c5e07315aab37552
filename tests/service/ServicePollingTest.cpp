// The first main road end to end: XMVService loads a device file, polls the emulated instrument
// over UDP and fills the measurement database and the journal; a killed service loses nothing
// it had committed.
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/DeviceKavexProtocolUnit.h"
#include "model/ChannelUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/KavexIntegerParameterUnit.h"
#include "model/DevicesUnit.h"
#include "platform/Process.h"
#include "tests/comm/CommTestSupport.h"
#include "tests/service/ServiceTestSupport.h"
#include "model/DeviceConfigFileUnit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Sql(const fs::path& aDatabase, const std::string& aSQL) {
  return RunProcess({"sqlite3", "-batch", aDatabase.string(), aSQL}, true).Output;
}

template <class F>
bool Eventually(F aCondition, std::chrono::seconds aLimit = 60s) {
  auto end = std::chrono::steady_clock::now() + aLimit;
  while (!aCondition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::vector<uint8_t> LiveMemory() {
  // 19.25 as a little-endian single, then 0x1234.
  return {0x00, 0x00, 0x9A, 0x41, 0x34, 0x12};
}

// A configuration folder with one generic device reading two live values from the emulator,
// active, started at start-up, polled every second, writing every poll.
class ServicePolling : public ::testing::Test {
 protected:
  void SetUp() override {
    FHome = fs::temp_directory_path() / ("km_service_poll_" + std::to_string(getpid()));
    fs::remove_all(FHome);
    fs::create_directories(FHome);
    setenv("XDG_DATA_HOME", FHome.c_str(), 1);
    FEmulator = std::make_unique<test::TEmulatorProcess>(
        std::vector<std::string>{"--link", "udp", "--port", "0", "--set", "R:0000=" + test::HexOf(LiveMemory())});

    TDeviceKavexProtocol device;
    device.SetName("Склад");
    device.SetTechNumber("00000001");
    device.SetActive(true);
    device.SetAutostart(true);
    device.SetPollPeriod(1000);
    device.SetWriteStatistic(true);
    device.SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
    auto terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
    terminal->SetHost(FEmulator->Host());
    terminal->SetPort(FEmulator->Port());
    device.SetCommunicationTerminal(terminal);
    TChannel* channel = device.AddChannel(std::make_unique<TChannel>(&device));
    auto* temperature = static_cast<TKavexDoubleParameter*>(
        channel->AddParameter(std::make_unique<TKavexDoubleParameter>(channel)));
    temperature->InitializeParameter('R', 0, 4, false);
    temperature->SetDecimal(2);
    auto* counter = static_cast<TKavexIntegerParameter*>(
        channel->AddParameter(std::make_unique<TKavexIntegerParameter>(channel)));
    counter->InitializeParameter('R', 4, 2, false);
    SaveDevice(device);
    FGUID = device.GUID().ToString();
    FColumns = "[" + temperature->MeasureFieldName() + "], [" + counter->MeasureFieldName() + "]";
    FDatabase = FHome / "kavexmerovia" / "databases" / (FGUID + ".sqlite3");
    FJournal = FHome / "kavexmerovia" / "databases" / "journal.sqlite3";
  }
  void TearDown() override {
    FEmulator.reset();
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(FHome);
  }
  int RowCount() {
    std::string out = Sql(FDatabase, "SELECT count(*) FROM STATISTIC");
    return std::atoi(out.c_str());
  }

  fs::path FHome, FDatabase, FJournal;
  std::unique_ptr<test::TEmulatorProcess> FEmulator;
  std::string FGUID, FColumns;
};

TEST_F(ServicePolling, PollsTheInstrumentStoresRowsAndJournalsTheRoad) {
  test::TServiceRun service(FHome);
  ASSERT_TRUE(Eventually([&] { return fs::exists(FDatabase) && RowCount() >= 3; }))
      << Sql(FJournal, "SELECT Text FROM Events");
  EXPECT_EQ(service.Signal(SIGTERM), 0);

  // Every row holds the instrument's values; one row a second at most (whole-second times).
  std::string rows = Sql(FDatabase, "SELECT DISTINCT " + FColumns + " FROM STATISTIC");
  EXPECT_EQ(rows, "19.25|4660\n");
  EXPECT_EQ(Sql(FDatabase, "SELECT count(*) = count(DISTINCT DataDateTime) FROM STATISTIC"), "1\n");
  EXPECT_EQ(Sql(FDatabase, "PRAGMA integrity_check"), "ok\n");

  std::string start = "Опрос прибора \"Склад\" {00000001} запущен";
  std::string stop = "Опрос прибора \"Склад\" {00000001} остановлен";
  EXPECT_EQ(Sql(FJournal, "SELECT Text FROM Events WHERE Severity = 0 ORDER BY rowid"),
            "Служба запущена\n" + start + "\n" + stop + "\nСлужба остановлена\n");
  EXPECT_EQ(Sql(FJournal, "SELECT count(*) FROM Events WHERE Severity > 0"), "0\n")
      << Sql(FJournal, "SELECT Text FROM Events");
}

TEST_F(ServicePolling, AKilledServiceLeavesSoundDatabasesAndKeepsItsRows) {
  int before = 0;
  {
    test::TServiceRun service(FHome);
    ASSERT_TRUE(Eventually([&] { return fs::exists(FDatabase) && RowCount() >= 2; }));
    EXPECT_EQ(service.Signal(SIGKILL), -1);
    before = RowCount();  // what was committed before the kill
  }
  EXPECT_EQ(Sql(FDatabase, "PRAGMA integrity_check"), "ok\n");
  EXPECT_EQ(Sql(FJournal, "PRAGMA integrity_check"), "ok\n");

  test::TServiceRun again(FHome);
  ASSERT_TRUE(Eventually([&] { return RowCount() > before; }));
  EXPECT_EQ(again.Signal(SIGTERM), 0);
  EXPECT_GE(RowCount(), before + 1);
  EXPECT_EQ(Sql(FDatabase, "PRAGMA integrity_check"), "ok\n");
  // The second run journals its own start after the first run's entries.
  EXPECT_EQ(Sql(FJournal, "SELECT count(*) FROM Events WHERE Text = 'Служба запущена'"), "2\n");
}

}  // namespace
}  // namespace km
