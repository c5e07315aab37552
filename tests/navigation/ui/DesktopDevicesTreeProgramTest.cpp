// The desktop program itself, offscreen and portable, over two devices-tree files, two monitoring
// window files and a device polled from the emulator: the program polls it, and over its whole run
// reads each window file exactly once (the shared start loads them; the windows on the screen
// wrap what it loaded).
#include "model/DeviceConfigFileUnit.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/Sqlite3.h"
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

TEST(DesktopDevicesTreeProgram, ReadsEachTreeFileOnceAndPollsTheDevice) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed (scripts/deps.txt lists it)";
  auto emulator = test::StartEmulator(test::KavexUDPLink(), {"--set", "R:0000=0000AC41"});
  test::TTempFolder scratch;
  const std::string config = scratch.File("kavexmerovia");
  const std::string tree1 = "{A0000000-0000-4000-8000-000000000001}.ini";
  const std::string tree2 = "{B0000000-0000-4000-8000-000000000002}.ini";
  const std::string monitorings[] = {"{C1000000-0000-4000-8000-000000000001}",
                                     "{C2000000-0000-4000-8000-000000000002}"};
  TGUID device;
  {
    // The device's file as the program writes it, made in a configuration of the test's own.
    test::TConfigurationScope configuration;
    auto polled = test::MakeStoringKavexDevice(test::TerminalFor(test::KavexUDPLink(), *emulator));
    SaveDevice(*polled);
    device = polled->GUID();
    configuration.Write("devicestrees/" + tree1,
                        "[AttachableFrame]\nGUID={A0000000-0000-4000-8000-000000000001}\n"
                        "Caption=Цех 1\n[Device0]\nGUID=" +
                            device.ToString() + "\n");
    configuration.Write("devicestrees/" + tree2,
                        "[AttachableFrame]\nGUID={B0000000-0000-4000-8000-000000000002}\nCaption=Склад\n");
    for (const std::string& guid : monitorings)
      configuration.Write("monitorings/" + guid + ".ini",
                          "[AttachableFrame]\nGUID=" + guid +
                              "\nCaption=Щит\n[MonitoringElement0]\n"
                              "Identifier={D9AE6476-09C4-429B-AC56-28E04FF1A1B8}\nText=Котельная\n");
    fs::copy(configuration.ConfigurationFolder(), config, fs::copy_options::recursive);
  }
  const std::string program = scratch.File("KavexMerovia");
  fs::copy_file(KM_DESKTOP_PATH, program);
  test::TTempFolder locks;
  chmod(locks.Path().c_str(), 0700);
  const std::string trace = scratch.File("openat.log");

  const pid_t pid = test::SpawnDesktopProgramTracingOpens(trace, program, locks.Path(), scratch.Path());
  ASSERT_NE(pid, 0);
  const std::string database = config + "/databases/" + device.ToString() + ".sqlite3";
  const bool polled = static_cast<bool>(test::WaitUntil(
      [&] {
        return fs::exists(database) && test::Sqlite3Raw(database, "SELECT count(*) > 0 FROM STATISTIC").Output == "1\n";
      },
      "a polled row", 60s));
  const int status = test::StopTracedProgram(pid);
  ASSERT_TRUE(polled);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test::CountLinesWith(trace, tree1), 1);
  EXPECT_EQ(test::CountLinesWith(trace, tree2), 1);
  for (const std::string& guid : monitorings) EXPECT_EQ(test::CountLinesWith(trace, guid + ".ini"), 1) << guid;
  // Every device has its window: no lost-and-found window was made.
  EXPECT_EQ(std::distance(fs::directory_iterator(config + "/devicestrees"), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace km
