// A device deleted while its statistics are being downloaded from kavex-emu: the download is
// cancelled, the main thread goes on answering, and the device is freed only once its worker
// has let it go (the sanitizer builds run this too).
#include "navigation/DeviceCommandsModelUnit.h"

#include "tests/instruments/TestInstrument.h"

#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesUnit.h"
#include "platform/MainThreadDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

namespace km::test {
namespace {

using namespace std::chrono_literals;

TEST(DeviceDeletionDuringDownload, CancelsTheDownloadWhileTheMainThreadKeepsAnswering) {
  TInstrumentScope scope;
  TExchangeTimeouts timeouts;
  timeouts.UDPReceiveMs = 2000;
  TTimeoutsScope slowAnswers(timeouts);
  // Each request answers 0.4 s late: the download of 4096 bytes would take thirteen.
  auto emulator = StartEmulator(KavexUDPLink(), {"--profile", "generic-status-block", "--set", "R:10=0800", "--fault",
                                                 "slow", "--slow-ms", "400"});
  std::shared_ptr<TTestKavexInstrument> device = MakeDeviceRef(std::make_unique<TTestKavexInstrument>());
  device->SetName("Стенд");
  device->SetCommunicationTerminal(TerminalFor(KavexUDPLink(), *emulator));
  ASSERT_TRUE(device->InitializeDevice());
  device->InitializeDatabase();
  Devices().Add(device);
  const std::string database = DatabaseFile(*device);
  ASSERT_TRUE(std::filesystem::exists(database));
  // The worker stays inside its second progress report until the test lets it go (ten seconds
  // at most): a deletion that waited for it would find it there that long.
  std::atomic<int> reports{0};
  std::atomic<bool> released{false}, waitedOut{false};
  device->OnDownloadProgress = [&](int) {
    if (++reports != 2) return;
    waitedOut = !static_cast<bool>(WaitUntil([&] { return released.load(); }, "the deletion to return", 10s));
  };
  scope.Dialogs().Answers = {true};
  device->DownloadStatisticMenuItemOnClick();
  ASSERT_TRUE(device->StatisticOperationRunning());
  ASSERT_TRUE(WaitUntil([&] { return reports >= 2; }, "the download under way", 30s));

  std::weak_ptr<TDevice> freed = device;
  DeleteDeviceForever(std::move(device));
  released = true;
  // The main thread runs what is queued to it while the download ends.
  std::atomic<int> answered{0};
  ASSERT_TRUE(WaitUntil(
      [&] {
        MainThread().Queue([&] { ++answered; });
        MainThread().ProcessPending();
        return freed.expired();
      },
      "the device freed", 30s));
  EXPECT_GE(answered.load(), 1);
  EXPECT_FALSE(waitedOut.load()) << "the deletion waited for the download";
  ASSERT_TRUE(WaitForAnonymousThreads(10s));
  MainThread().ProcessPending();
  EXPECT_FALSE(std::filesystem::exists(database));
  // The download ended as cancelled, not as done: no rows, no success message.
  EXPECT_TRUE(scope.Dialogs().Messages.empty());
  EXPECT_LT(reports.load(), 32);
  Devices().Clear();
}

}  // namespace
}  // namespace km::test
