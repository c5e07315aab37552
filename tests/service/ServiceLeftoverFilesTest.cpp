// Temporary files that writers killed on the way left in the configuration folder go when the
// service starts; one whose writer is still saving, in a PID namespace of its own, stays, and
// that save then takes its place.
#include "platform/TemporaryFile.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/TemporaryFileWriters.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace km {
namespace {

namespace fs = std::filesystem;

TEST(ServiceLeftoverFiles, TheStartRemovesLeftoversAndKeepsASaveUnderWay) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a PID namespace";
  test::TConfigurationScope configuration;
  const std::string devices = configuration.File("devices");
  const std::string leftovers[] = {
      test::LeftoverTemporaryFile(devices, "{A0000000-0000-4000-8000-0000000000C1}.ini"),
      test::LeftoverTemporaryFile(configuration.File("devicestrees"), "{A0000000-0000-4000-8000-0000000000C2}.ini"),
      test::LeftoverTemporaryFile(configuration.ConfigurationFolder(), "smtpclient.ini"),
      configuration.File("gridstatistics/{A0000000-0000-4000-8000-0000000000C3}.ini.tmp4242"),  // an earlier shape
  };
  fs::create_directories(configuration.File("gridstatistics"));
  std::ofstream(leftovers[3]) << "half a file";
  const std::string notOne = devices + "/notes.tmp-abcdef";
  std::ofstream(notOne) << "keep";
  const std::string name = "{A0000000-0000-4000-8000-0000000000C4}.ini";
  test::THalfWayWriter writer(devices, name, "[Device]\r\n", true);
  ASSERT_FALSE(writer.Path().empty());
  ASSERT_EQ(writer.InnerPid(), 1);

  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  for (const std::string& leftover : leftovers) EXPECT_FALSE(fs::exists(leftover)) << leftover;
  EXPECT_TRUE(fs::exists(notOne));
  EXPECT_TRUE(fs::exists(writer.Path())) << "a save under way in another PID namespace was taken";
  EXPECT_EQ(writer.Commit(), "committed");
  std::ifstream saved(devices + "/" + name);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(saved)), {}), "[Device]\r\n");
  EXPECT_EQ(service.Signal(SIGTERM), 0);
}

}  // namespace
}  // namespace km
