// The desktop program over a configuration with two chart windows: the shared start reads each
// window file once and the main window wraps what it read.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(DesktopChartProgram, ReadsEachChartFileOnce) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed (scripts/deps.txt lists it)";
  test::TTempFolder scratch;
  const std::string config = scratch.File("kavexmerovia");
  const std::string chart1 = "{C0000000-0000-4000-8000-000000000001}.ini";
  const std::string chart2 = "{C0000000-0000-4000-8000-000000000002}.ini";
  fs::create_directories(config + "/chartstatistics");
  std::ofstream(config + "/chartstatistics/" + chart1)
      << "[AttachableFrame]\nGUID={C0000000-0000-4000-8000-000000000001}\nCaption=Котельная\n";
  std::ofstream(config + "/chartstatistics/" + chart2)
      << "[AttachableFrame]\nGUID={C0000000-0000-4000-8000-000000000002}\nCaption=Склад\n"
         "[ChartStatisticFrame]\nExportWidth=0\n";
  const std::string program = scratch.File("KavexMerovia");
  fs::copy_file(KM_DESKTOP_PATH, program);
  test::TTempFolder locks;
  chmod(locks.Path().c_str(), 0700);
  const std::string trace = scratch.File("openat.log");

  const pid_t pid = test::SpawnDesktopProgramTracingOpens(trace, program, locks.Path(), scratch.Path());
  ASSERT_NE(pid, 0);
  // The layout step, after every window was loaded and wrapped, gives a fresh configuration its
  // devices-tree window and saves the main window.
  const bool started = static_cast<bool>(test::WaitUntil(
      [&] {
        return fs::exists(config + "/mainform.ini") && fs::exists(config + "/devicestrees") &&
               !fs::is_empty(config + "/devicestrees");
      },
      "the main window's layout", 60s));
  const int status = test::StopTracedProgram(pid);
  ASSERT_TRUE(started);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test::CountLinesWith(trace, chart1), 1);
  EXPECT_EQ(test::CountLinesWith(trace, chart2), 1);
}

}  // namespace
}  // namespace km
