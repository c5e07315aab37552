// A DOLM-3 M 3-E polled by XMVService over UDP from its kavex-emu profile: the first poll learns
// the sensors from the configuration word, the service saves the built device and stores rows of
// the profile's values.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"
#include "instruments/DeviceDOLM3M3EUnit.h"
#include "model/DeviceConfigFileUnit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace km {
namespace {

namespace fs = std::filesystem;
using test::Sqlite3;
using test::WaitUntil;

TEST(ServiceDOLM3M3E, LearnsItsSensorsOverUDPAndStoresItsValues) {
  test::TConfigurationScope configuration;
  // The emulator comes first because the device's terminal is made from the running process.
  auto emulator = test::StartEmulator(test::KavexUDPLink(), {"--profile", "dolm3-m3e"});
  auto device = std::make_unique<TDeviceDOLM3M3E>();
  device->SetName("Лаборатория");
  device->SetTechNumber("00000003");
  device->SetCommunicationTerminal(test::TerminalFor(test::KavexUDPLink(), *emulator));
  device->SetActive(true);
  device->SetAutostart(true);
  device->SetPollPeriod(1000);
  device->SetWriteStatistic(true);
  device->SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
  SaveDevice(*device);
  const std::string file = ConfigFile(*device);
  const std::string database = configuration.File("databases/" + device->GUID().ToString() + ".sqlite3");
  // Output that does not begin with a number counts as 0 rows, so the wait goes on while the table
  // cannot be read yet.
  auto rows = [&] { return std::atoi(test::Sqlite3Raw(database, "SELECT count(*) FROM STATISTIC").Output.c_str()); };
  {
    test::TServiceRun service(configuration.DataHome());
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(database) && rows() >= 2; }, "two rows stored"))
        << service.StandardError();
    EXPECT_EQ(service.Signal(SIGTERM), 0);
  }
  // The service is a separate process, so the device object above knows nothing of what was
  // learned; the channels and parameters are read back from the file saved under the same name.
  auto built = LoadDevice(file);
  ASSERT_TRUE(built);
  ASSERT_EQ(built->Channels().size(), 1u);
  EXPECT_EQ(built->Channels()[0]->Name(), "Канал 1");
  ASSERT_EQ(built->Parameters().size(), 3u);
  // Builds "[a], [b], [c]" from the learned parameters, so their order sets the order of the
  // values compared below.
  std::string columns;
  for (TParameter* parameter : built->Parameters())
    columns += (columns.empty() ? "" : ", ") + ("[" + parameter->MeasureFieldName() + "]");
  // DISTINCT folds equal rows into one line, so the comparison holds for any number of stored
  // rows, while a single row with other values would add a line and fail it.
  EXPECT_EQ(Sqlite3(database, "SELECT DISTINCT " + columns + " FROM STATISTIC"), "21.5|45.0|750.0");
}

}  // namespace
}  // namespace km
