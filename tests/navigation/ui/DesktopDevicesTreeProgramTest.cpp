// The desktop program itself, offscreen and portable, over two devices-tree files and a device
// polled from the emulator: the program polls it, and over its whole run reads each tree file
// exactly once (the shared start loads them; the windows on the screen wrap what it loaded).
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
#include <spawn.h>
#include <sys/stat.h>

extern char** environ;

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int CountLinesWith(const std::string& aFile, const std::string& aText) {
  std::ifstream in(aFile);
  int count = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(aText) != std::string::npos) ++count;
  return count;
}

TEST(DesktopDevicesTreeProgram, ReadsEachTreeFileOnceAndPollsTheDevice) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed (scripts/deps.txt lists it)";
  auto emulator = test::StartEmulator(test::KavexUDPLink(), {"--set", "R:0000=0000AC41"});
  test::TTempFolder scratch;
  const std::string config = scratch.File("kavexmerovia");
  const std::string tree1 = "{A0000000-0000-4000-8000-000000000001}.ini";
  const std::string tree2 = "{B0000000-0000-4000-8000-000000000002}.ini";
  TGUID device;
  {
    // The device's file as the program writes it, made in a configuration of the test's own.
    test::TConfigurationScope configuration;
    auto polled = test::MakeStoringKavexDevice(test::TerminalFor(test::KavexUDPLink(), *emulator));
    SaveDevice(*polled);
    device = polled->GUID();
    configuration.Write("devicestrees/" + tree1, "[AttachableFrame]\nGUID={A0000000-0000-4000-8000-000000000001}\n"
                                                 "Caption=Цех 1\n[Device0]\nGUID=" + device.ToString() + "\n");
    configuration.Write("devicestrees/" + tree2,
                        "[AttachableFrame]\nGUID={B0000000-0000-4000-8000-000000000002}\nCaption=Склад\n");
    fs::copy(configuration.ConfigurationFolder(), config, fs::copy_options::recursive);
  }
  const std::string program = scratch.File("KavexMerovia");
  fs::copy_file(KM_DESKTOP_PATH, program);
  test::TTempFolder locks;
  chmod(locks.Path().c_str(), 0700);
  const std::string trace = scratch.File("openat.log");

  std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen", "KM_LOCK_FOLDER=" + locks.Path(), "HOME=" + scratch.Path()};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("QT_", 0) != 0 && std::string(*e).rfind("KM_LOCK", 0) != 0 &&
        std::string(*e).rfind("HOME=", 0) != 0)
      env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{"/usr/bin/strace", "-f", "-qq", "-e", "trace=openat", "-o", trace,
                                program,           "-portable", "-nosplash", "-russian"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  const std::string database = config + "/databases/" + device.ToString() + ".sqlite3";
  const bool polled = static_cast<bool>(test::WaitUntil(
      [&] {
        return fs::exists(database) &&
               test::Sqlite3Raw(database, "SELECT count(*) > 0 FROM STATISTIC").Output == "1\n";
      },
      "a polled row", 60s));
  // The stop request goes to the program; strace ends with it and gives its exit code.
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t traced = 0;
  children >> traced;
  if (traced > 0) kill(traced, SIGTERM);
  const int status = test::StopChildProcess(pid, traced > 0 ? 0 : SIGTERM);
  ASSERT_TRUE(polled);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(CountLinesWith(trace, tree1), 1);
  EXPECT_EQ(CountLinesWith(trace, tree2), 1);
  // Every device has its window: no lost-and-found window was made.
  EXPECT_EQ(std::distance(fs::directory_iterator(config + "/devicestrees"), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace km
