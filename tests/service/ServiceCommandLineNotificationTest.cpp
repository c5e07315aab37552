// XMVService polls the emulated instrument, a threshold is violated and two command-line rules
// start a program that hangs (one hidden, one not): each begins with no signal blocked or
// ignored, so SIGTERM and Ctrl+C's SIGINT end it, and the service reaps it.
#include "model/DeviceConfigFileUnit.h"
#include "notify/CommandLineNotificationUnit.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/AlarmingKavexDevice.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/FileContents.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The value of a "Name:\t..." line of a /proc status text; -1 when it is missing or no number, so
// a short file fails an expectation instead of ending the test program with the hanging child left.
long long StatusValue(const std::string& aStatus, const std::string& aName, int aBase) {
  const std::string lines = "\n" + aStatus;
  const size_t at = lines.find("\n" + aName + ":\t");
  if (at == std::string::npos) return -1;
  const char* begin = lines.c_str() + at + aName.size() + 3;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(begin, &end, aBase);
  return end == begin || errno != 0 ? -1 : value;
}

TEST(ServiceCommandLineNotification, AHangingProgramEndsOnSIGTERMAndSIGINT) {
  test::TConfigurationScope configuration;
  test::TTempFolder folder;
  // Tells its process number and signal masks, then hangs as "sleep" in the same process.
  const std::string program = folder.File("hang");
  std::ofstream(program) << "#!/bin/sh\nout=\"$(dirname \"$0\")/$1\"\n"
                            "{ grep -E '^(Pid|SigBlk|SigIgn):' /proc/$$/status; } > \"$out.tmp\" && "
                            "mv \"$out.tmp\" \"$out.status\"\nexec sleep 120\n";
  chmod(program.c_str(), 0755);
  test::TEmulatorProcess emulator({"--link", "udp", "--port", "0", "--set", "R:0000=00009A41"});
  auto [device, limit] = test::MakeAlarmingKavexDevice(emulator);
  for (const char* argument : {"term", "int"}) {
    auto rule = std::make_shared<TCommandLineNotification>(device.get());
    rule->Sources() = {{limit->GUID(), TNotification::TEventType::Threshold}};
    rule->SetCommandLine(program);
    rule->SetUserArgument(argument);
    rule->SetHideWindow(std::string(argument) == "term");
    device->AddNotification(rule);
  }
  SaveDevice(*device);

  test::TServiceRun service(configuration.DataHome());
  for (const auto& [argument, signal] : {std::pair{"term", SIGTERM}, std::pair{"int", SIGINT}}) {
    SCOPED_TRACE(argument);
    const fs::path file = folder.File(std::string(argument) + ".status");
    ASSERT_TRUE(test::WaitUntil([&] { return fs::exists(file); }, "the program to start", 60s))
        << service.StandardError();
    const std::string status = test::ReadWholeFile(file);
    EXPECT_EQ(StatusValue(status, "SigBlk", 16), 0) << status;
    EXPECT_EQ(StatusValue(status, "SigIgn", 16), 0) << status;
    const long long pid = StatusValue(status, "Pid", 10);
    ASSERT_GT(pid, 1) << status;
    const fs::path proc = "/proc/" + std::to_string(pid);
    ASSERT_TRUE(fs::exists(proc)) << "the program did not hang";
    ASSERT_EQ(kill(static_cast<pid_t>(pid), signal), 0);
    // Ended, and reaped by the service: no zombie is left.
    EXPECT_TRUE(test::WaitUntil([&] { return !fs::exists(proc); }, "the program to end and be reaped", 5s))
        << test::ReadWholeFile(proc / "status");
  }
  EXPECT_EQ(service.Signal(SIGTERM), 0);
}

}  // namespace
}  // namespace km
