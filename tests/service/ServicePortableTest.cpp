// The service core polling a DOLM-3 K-1 served by the fake HID backend from its kavex-emu profile:
// the channel is learnt at the first poll inside the polling thread, and the heat-load indexes are
// calculated and stored with the measured values.
#include "FakeHIDBackend.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "instruments/DeviceDOLM3K1Unit.h"
#include "model/DeviceConfigFileUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "service/ApplicationCoreUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"
#include "tools/emulator/EmulatorProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace km {
namespace {

namespace fs = std::filesystem;

// Saves a configured device, lets an application core poll it until rows exist, then checks what
// the core left on disk. The two halves meet in the device file and the SQLite table, since the
// test's own device object is not handed to the core. The dispatcher and the plugged instrument
// have to be in place before the core initializes.
TEST(ServicePortable, DOLM3K1LearnsItsSensorsInThePollingThreadAndStoresItsIndexes) {
  test::TConfigurationScope configuration;
  test::TPrivateLockFolder locks;
  test::TFakeHIDScope hid;
  auto dispatcher = std::make_shared<THeadlessDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  auto instrument = std::make_shared<test::TFakeHIDInstrument>();
  emulator::ApplyProfile(instrument->Memory, emulator::ReadProfile("dolm3-k1", ""));
  instrument->PID = 4359;
  hid.Backend->Plug("/dev/hidraw3", instrument);

  auto device = std::make_unique<TDeviceDOLM3K1>();
  auto terminal = std::make_shared<TCommunicationTerminalKavexUSB>();
  terminal->SetTechNumber("10000000");
  device->SetName("Цех");
  device->SetTechNumber("10000000");
  device->SetCommunicationTerminal(terminal);
  device->SetActive(true);
  device->SetAutostart(true);
  device->SetPollPeriod(1000);
  device->SetWriteStatistic(true);
  device->SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
  SaveDevice(*device);
  const std::string file = ConfigFile(*device);
  const std::string database = configuration.File("databases/" + device->GUID().ToString() + ".sqlite3");
  auto rows = [&] {
    // The file test comes first so that no query runs before the database exists. Output that is
    // not a number becomes 0 in atoi, which just keeps the wait going.
    return fs::exists(database) &&
           std::atoi(test::Sqlite3Raw(database, "SELECT count(*) FROM STATISTIC").Output.c_str()) >= 2;
  };
  {
    TApplicationCore::TOptions options;
    options.Service = true;
    TApplicationCore core(options);
    core.Initialize();
    EXPECT_TRUE(test::WaitUntil(rows, "two rows stored"));
    core.Finalize();
  }
  dispatcher->ProcessPending();
  SetMainThreadDispatcher(nullptr);

  // Read back from the file because the object saved above was never polled; the learnt parameters
  // are in the file.
  auto built = LoadDevice(file);
  ASSERT_TRUE(built);
  ASSERT_EQ(built->Parameters().size(), 7u);  // T, sphere, H, P, TL1, TL2, battery
  std::string measured, indexes;
  for (size_t i : {0, 1, 2, 3, 6})
    measured += (measured.empty() ? "" : ", ") + ("[" + built->Parameters()[i]->MeasureFieldName() + "]");
  // Positions 4 and 5 are the calculated indexes, so they get a range instead of an exact value.
  for (size_t i : {4, 5})
    indexes +=
        (indexes.empty() ? "" : " AND ") + ("[" + built->Parameters()[i]->MeasureFieldName() + "] BETWEEN 15 AND 30");
  // DISTINCT folds equal rows into one, so a single differing row would add a second line and fail
  // the comparison.
  EXPECT_EQ(test::Sqlite3(database, "SELECT DISTINCT " + measured + " FROM STATISTIC"), "21.5|30.0|45.0|745.0|87");
  // Yields 1 only when every row passes. A NULL index fails BETWEEN: with 3 rows and one NULL the
  // query compares 2 with 3 and gives 0.
  EXPECT_EQ(
      test::Sqlite3(database, "SELECT count(*) = (SELECT count(*) FROM STATISTIC) FROM STATISTIC WHERE " + indexes),
      "1");
}

}  // namespace
}  // namespace km
