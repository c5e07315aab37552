// A Block357 display block polled by XMVService from its kavex-emu profile over UDP and over a
// serial line (a pty): the first poll builds the channels from the block's tables and the rows
// hold the profile's values.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"
#include "instruments/DeviceBlock2014Unit.h"
#include "model/DeviceConfigFileUnit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace km {
namespace {

namespace fs = std::filesystem;
using test::Sqlite3;
using test::WaitUntil;

class ServiceBlock357 : public ::testing::TestWithParam<size_t> {};

TEST_P(ServiceBlock357, BuildsFromTheBlockAndStoresItsValues) {
  test::TConfigurationScope configuration;
  const test::TKavexLink& link = test::KavexLinks()[GetParam()];
  auto emulator = test::StartEmulator(link, {"--profile", "block357"});
  auto device = std::make_unique<TDeviceBlock357>();
  device->SetName("Щит");
  device->SetTechNumber("00000002");
  device->SetCommunicationTerminal(test::TerminalFor(link, *emulator));
  device->SetActive(true);
  device->SetAutostart(true);
  device->SetPollPeriod(1000);
  device->SetWriteStatistic(true);
  device->SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
  SaveDevice(*device);
  const std::string file = ConfigFile(*device);
  const std::string database = configuration.File("databases/" + device->GUID().ToString() + ".sqlite3");
  auto rows = [&] { return std::atoi(test::Sqlite3Raw(database, "SELECT count(*) FROM STATISTIC").Output.c_str()); };
  {
    test::TServiceRun service(configuration.DataHome());
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(database) && rows() >= 2; }, "two rows stored"))
        << service.StandardError();
    EXPECT_EQ(service.Signal(SIGTERM), 0);
  }
  // The device file the service saved after the build names the parameters.
  auto built = LoadDevice(file);
  ASSERT_TRUE(built);
  ASSERT_EQ(built->Channels().size(), 2u);
  EXPECT_EQ(built->Channels()[0]->Name(), "Канал 1");
  EXPECT_EQ(built->Channels()[1]->Name(), "Канал 3");
  std::string columns;
  for (TParameter* parameter : built->Parameters())
    columns += (columns.empty() ? "" : ", ") + ("[" + parameter->MeasureFieldName() + "]");
  ASSERT_EQ(built->Parameters().size(), 3u);
  // Each value rounded to the decimals of its attribute (45.25 % with one decimal).
  EXPECT_EQ(Sqlite3(database, "SELECT DISTINCT " + columns + " FROM STATISTIC"), "21.5|45.3|101.33");
}

INSTANTIATE_TEST_SUITE_P(Links, ServiceBlock357, ::testing::Values(0, 1),
                         [](const auto& aInfo) { return std::string(test::KavexLinks()[aInfo.param].Name); });

}  // namespace
}  // namespace km
