// The databases of loaded devices are opened (and made when missing) beside the start: whoever
// asks for a connection first gets it ready, a stop leaves no database half made, and the next
// load opens the rest.
#include "comm/DeviceCommunicationThreadUnit.h"
#include "comm/DeviceKavexProtocolUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesUnit.h"
#include "model/VisualDelegateUnit.h"
#include "platform/Clock.h"
#include "tests/service/ManyDevices.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace km {
namespace {

namespace fs = std::filesystem;

constexpr int kOpenedDevices = 24;

class DatabaseOpening : public ::testing::Test {
 protected:
  void SetUp() override {
    Devices().Clear();
    test::SaveUnreachableDevices(kOpenedDevices, FSilent);
  }
  void TearDown() override { Devices().Clear(); }

  static std::vector<std::string> Files() {
    std::vector<std::string> files;
    for (const TDeviceRef& device : Devices().Snapshot()) files.push_back(DatabaseFile(*device));
    return files;
  }

  test::TConfigurationScope FConfiguration;
  test::TSilentPorts FSilent{1};
};

TEST_F(DatabaseOpening, AConnectionAskedForRightAfterTheLoadIsReady) {
  LoadDevices();
  ASSERT_EQ(Devices().Count(), static_cast<size_t>(kOpenedDevices));
  // The last in the queue: opened on the asking thread, not after all the others.
  const TDeviceRef last = Devices().Snapshot().back();
  const auto connection = last->FDConnection();
  ASSERT_TRUE(connection->Connected());
  EXPECT_TRUE(connection->SchemaObjectExists("table", "STATISTIC"));
}

TEST_F(DatabaseOpening, AStopLeavesNoneHalfMadeAndTheNextLoadOpensTheRest) {
  LoadDevices();
  // One freed while it may still wait is taken out of the queue first.
  Devices().Extract(Devices().Snapshot()[kOpenedDevices / 2].get()).reset();
  StopOpeningDatabases();
  for (const TDeviceRef& device : Devices().Snapshot()) {
    // Asked after the stop, a connection is as the stop left it: open with its table, or not
    // begun and without a file.
    const std::string file = DatabaseFile(*device);
    if (device->FDConnection()->Connected()) {
      EXPECT_TRUE(test::HasStatisticTable(file)) << file;
    } else {
      EXPECT_FALSE(fs::exists(file)) << file;
    }
  }

  Devices().Clear();
  LoadDevices();
  const std::vector<std::string> files = Files();
  ASSERT_EQ(files.size(), static_cast<size_t>(kOpenedDevices));
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        for (const std::string& file : files)
          if (!test::HasStatisticTable(file)) return false;
        return true;
      },
      "every database made by the threads of the load"));
}

// A window hears of each database opened (its device's structure may only now be readable) from
// the thread that opened it, while that thread still holds the device's monitor: a delegate called
// on any thread reads the structure as a poll's update lets it, never while another thread may
// change it.
TEST_F(DatabaseOpening, TheUpdateAfterADatabaseIsOpenedComesUnderTheDevicesMonitor) {
  // Told on the opening thread; whether anybody holds the monitor is asked from another thread.
  class TWatcher : public IVisualDelegate {
   public:
    explicit TWatcher(TDevice& aDevice) : FDevice(aDevice) {}
    void Attach(TVisualObject*) override {}
    void Update(TVisualObject*) override {
      const bool free = std::async(std::launch::async, [this] {
                          if (!FDevice.Monitor().try_lock()) return false;
                          FDevice.Monitor().unlock();
                          return true;
                        }).get();
      (free ? Unheld : Held)++;
    }
    void Deattach(TVisualObject*) override {}
    void RemoveForever(TVisualObject*) override {}
    bool CalledOnAnyThread() const override { return true; }
    std::atomic<int> Held{0}, Unheld{0};

   private:
    TDevice& FDevice;
  };
  LoadDevices();
  // A device whose database is not open yet, held meanwhile, so that it stays so: the threads of
  // the load open it once it is let go.
  TDeviceRef device;
  TMonitorLock held;
  const std::vector<TDeviceRef> devices = Devices().Snapshot();
  for (auto it = devices.rbegin(); it != devices.rend() && !device; ++it) {
    held = TMonitorLock((*it)->Monitor());
    if (!fs::exists(DatabaseFile(**it))) device = *it;
  }
  if (!device) GTEST_SKIP() << "every database was opened before the test could hold one";
  TWatcher watcher(*device);
  device->VisualDelegates().Add(&watcher);
  held.unlock();
  EXPECT_TRUE(test::WaitUntil([&] { return watcher.Held + watcher.Unheld > 0; }, "the update of the opened database"));
  EXPECT_EQ(watcher.Unheld, 0) << "the update came after the monitor was let go";
  EXPECT_GT(watcher.Held, 0);
  device->VisualDelegates().Remove(&watcher);
}

// A polling turn that writes the first row of a device whose database the load has not opened
// yet opens it first: the row is not lost.
TEST(DatabaseOpeningWhilePolled, TheFirstRowOfADeviceWaitingForItsDatabaseIsStored) {
  Devices().Clear();
  test::TConfigurationScope configuration;
  // Devices without a link: each poll fails at once, and its row (with the failure) is due.
  for (int d = 0; d < kOpenedDevices; ++d) {
    TDeviceKavexProtocol device;
    device.SetName("Щит " + std::to_string(d));
    device.SetWriteStatistic(true);
    device.SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
    SaveDevice(device);
  }
  // A clock that stands still: each device polls once.
  SetClock(std::make_shared<TFakeClock>(1'800'000'000'000));
  TDeviceCommunicationThreads pool;
  SetDevicePollingPool(&pool);
  LoadDevices();
  // The last of the queue polls at once, long before the threads of the load reach it.
  const TDeviceRef last = Devices().Snapshot().back();
  last->StartPolling();
  const std::string file = DatabaseFile(*last);
  EXPECT_TRUE(test::WaitUntil([&] { return test::StatisticRowCount(file) == 1; }, "the first row stored"));
  pool.Clear();
  Devices().Clear();
  SetDevicePollingPool(nullptr);
  SetClock(nullptr);
}

}  // namespace
}  // namespace km
