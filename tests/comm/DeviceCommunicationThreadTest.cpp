#include "tests/support/JournalCapture.h"
#include "comm/CommunicationTerminalUnit.h"
#include "comm/DeviceCommunicationThreadUnit.h"
#include "model/DeviceUnit.h"
#include "model/JournalUnit.h"
#include "platform/Clock.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

namespace km {
namespace {

using namespace std::chrono_literals;

// A terminal that names its link to the pool and nothing else.
class TLinkTerminal : public TCommunicationTerminal, public IPollingLink {
 public:
  TLinkTerminal(TKind aKind, std::string aKey, TGUID aSource = {})
      : FKind(aKind), FKey(std::move(aKey)), FSource(aSource) {}
  TKind PollingLinkKind() const override { return FKind; }
  std::string PollingLinkKey() const override { return FKey; }
  TGUID PollingDataSource() const override { return FSource; }
  // The operator edits the port or host while the device polls.
  void SetKey(std::string aKey) {
    FKey = std::move(aKey);
    PollingLinksChanged();
  }

 private:
  TKind FKind;
  std::string FKey;
  TGUID FSource;
};

class TCountingDevice : public TDevice {
 public:
  // A turn must not run in a device class whose part of the object is already gone: device
  // classes stop polling before they are taken apart.
  ~TCountingDevice() override { StopPolling(); }
  bool ReadDevice() override {
    ++Reads;
    if (StopInRead) StopPolling();
    if (InRead) InRead();
    if (ThrowInRead) throw std::runtime_error("read failed");
    return true;
  }
  void OnStartPoll(TDeviceCommunicationThread* aThread) override {
    ++StartPolls;
    TDevice::OnStartPoll(aThread);
  }
  bool Pollable() const override { return IsPollable; }
  bool Statisticable() const override { return false; }
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TCountingDevice>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override { return {}; }
  TDeviceType DeviceType() const override { return {}; }

  std::atomic<int> Reads{0};
  std::atomic<int> StartPolls{0};
  std::atomic<bool> ThrowInRead{false};
  std::atomic<bool> StopInRead{false};
  std::function<void()> InRead;  // runs on the polling thread during the read
  bool IsPollable = true;
};

std::unique_ptr<TCountingDevice> MakeDevice(int64_t aPeriod, std::shared_ptr<ICommunicationTerminal> aTerminal = {}) {
  auto d = std::make_unique<TCountingDevice>();
  d->SetPollPeriod(aPeriod);
  d->SetCommunicationTerminal(std::move(aTerminal));
  return d;
}

std::shared_ptr<ICommunicationTerminal> Port(const std::string& aName) {
  return std::make_shared<TLinkTerminal>(IPollingLink::TKind::SerialPort, aName);
}
std::shared_ptr<ICommunicationTerminal> Host(const std::string& aName) {
  return std::make_shared<TLinkTerminal>(IPollingLink::TKind::Host, aName);
}

// Waits (bounded) until aCondition holds; the threads run on their own.
template <class F>
::testing::AssertionResult Eventually(F aCondition) {
  return test::WaitUntil(aCondition, "the polling threads to reach the state", 20s,
                         [] { std::this_thread::sleep_for(1ms); });
}

// The same, spinning instead of sleeping, for loops of thousands of turns.
template <class F>
bool SoonSpinning(F aCondition, std::chrono::milliseconds aLimit = 20s) {
  auto end = std::chrono::steady_clock::now() + aLimit;
  while (!aCondition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

class PollingThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A clock that stands still: devices fall due only when the test moves it.
    FClock = std::make_shared<TFakeClock>(1'800'000'000'000);
    SetClock(FClock);
    SetDevicePollingPool(&FPool);
  }
  void TearDown() override {
    FPool.Clear();
    SetDevicePollingPool(nullptr);
    SetClock(nullptr);
  }
  int ThreadOf(const TDevice& aDevice) {
    TDeviceCommunicationThread* t = FPool.Find(aDevice.GUID());
    return t ? t->Index() : -1;
  }
  // A new device of aTerminal attached to the pool: the thread it went to.
  int AttachNew(std::shared_ptr<ICommunicationTerminal> aTerminal) {
    FDevices.push_back(MakeDevice(1000, std::move(aTerminal)));
    FPool.Attach(*FDevices.back());
    return ThreadOf(*FDevices.back());
  }
  struct TChoice {
    std::shared_ptr<ICommunicationTerminal> Terminal;
    int ExpectedThread;
    const char* Why;
  };
  void ExpectChoices(std::initializer_list<TChoice> aCases) {
    for (const TChoice& c : aCases) EXPECT_EQ(AttachNew(c.Terminal), c.ExpectedThread) << c.Why;
  }
  std::shared_ptr<TFakeClock> FClock;
  TDeviceCommunicationThreads FPool;
  std::vector<std::unique_ptr<TCountingDevice>> FDevices;
};

TEST_F(PollingThreadsTest, DevicesSharingALinkShareAThread) {
  ExpectChoices({
      {Port("/dev/ttyUSB0"), 0, "empty pool: a new thread"},
      {Port("/dev/ttyUSB0"), 0, "same port"},
      {Port("/dev/ttyUSB1"), 1, "another port, fewer than four threads: a new thread"},
      {Host("10.0.0.5"), 2, "a host: a new thread"},
      {Host("10.0.0.5"), 2, "same host"},
      {Port("/dev/ttyusb0"), 3, "port names compare exactly"},
      {nullptr, 1, "no rule, four threads: the first with the fewest devices (2 1 2 1)"},
      {Port("/dev/ttyUSB1"), 1, "same port again"},
      {Host("10.0.0.6"), 3, "new host, four threads: fewest devices (2 3 2 1)"},
  });
  EXPECT_EQ(FPool.Count(), 4u);
}

TEST_F(PollingThreadsTest, AnEditedLinkCountsUnderItsNewHostOrPort) {
  auto edited = std::make_shared<TLinkTerminal>(IPollingLink::TKind::Host, "10.0.0.1");
  ASSERT_EQ(AttachNew(edited), 0);
  ASSERT_EQ(AttachNew(Host("10.0.0.2")), 1);
  TCountingDevice& second = *FDevices.back();

  // The host of the first device changes while it polls, the second device gets another terminal.
  edited->SetKey("10.0.0.9");
  second.SetCommunicationTerminal(Port("/dev/ttyS3"));
  ExpectChoices({
      {Host("10.0.0.9"), 0, "the new host is served by the first thread"},
      {Host("10.0.0.1"), 2, "the old host is served by none: a new thread"},
      {Port("/dev/ttyS3"), 1, "the replaced terminal's port is served by the second thread"},
      {Host("10.0.0.2"), 3, "the replaced terminal's host is served by none: a new thread"},
  });

  // The device that joined leaves; the edited one still holds the host until it is edited again.
  FPool.Detach(*FDevices[2]);
  EXPECT_TRUE(FPool[0].HasDeviceWithHost("10.0.0.9"));
  edited->SetKey("10.0.0.5");
  EXPECT_FALSE(FPool[0].HasDeviceWithHost("10.0.0.9"));
  EXPECT_TRUE(FPool[0].HasDeviceWithHost("10.0.0.5"));
  EXPECT_FALSE(FPool[1].HasDeviceWithHost("10.0.0.2"));
}

TEST_F(PollingThreadsTest, NewLinkJoinsTheThreadWithFewestDevices) {
  // Four threads holding 3, 1, 1 and 2 devices: a device on a new link joins the second.
  std::vector<std::unique_ptr<TCountingDevice>> devices;
  const char* ports[] = {"A", "A", "A", "B", "C", "D", "D"};
  for (const char* p : ports) {
    devices.push_back(MakeDevice(1000, Port(p)));
    FPool.Attach(*devices.back());
  }
  ASSERT_EQ(FPool.Count(), 4u);
  EXPECT_EQ(FPool[0].DevicesCount(), 3u);
  EXPECT_EQ(FPool[1].DevicesCount(), 1u);
  EXPECT_EQ(FPool[3].DevicesCount(), 2u);
  auto newcomer = MakeDevice(1000, Port("E"));
  FPool.Attach(*newcomer);
  EXPECT_EQ(ThreadOf(*newcomer), 1);
}

TEST_F(PollingThreadsTest, AttachTwiceDetachLastAndDataSource) {
  auto modem = MakeDevice(1000, Port("/dev/ttyS0"));
  auto other = MakeDevice(1000, Port("/dev/ttyS1"));
  TDeviceCommunicationThread* first = FPool.Attach(*modem);
  FPool.Attach(*other);
  EXPECT_EQ(FPool.Attach(*modem), first);
  EXPECT_EQ(modem->StartPolls, 1);  // not started a second time

  // A radio-modem client goes to the thread of its data source.
  auto client = MakeDevice(1000, std::make_shared<TLinkTerminal>(IPollingLink::TKind::DataSource, "", modem->GUID()));
  EXPECT_EQ(FPool.Attach(*client), first);

  EXPECT_EQ(FPool.Count(), 2u);
  FPool.Detach(*other);
  EXPECT_EQ(FPool.Count(), 1u);  // its thread had no device left
  EXPECT_EQ(other->DeviceCommunicationThread(), nullptr);
  FPool.Detach(*other);  // not attached: nothing happens
  EXPECT_EQ(FPool.Count(), 1u);
}

TEST_F(PollingThreadsTest, EachDevicePolledAtItsOwnPeriod) {
  auto fast = MakeDevice(1000, Port("P"));
  auto slow = MakeDevice(10000, Port("P"));
  auto once = MakeDevice(1000, Port("P"));
  once->IsPollable = false;
  TDeviceCommunicationThread* thread = FPool.Attach(*fast);
  FPool.Attach(*slow);
  FPool.Attach(*once);
  ASSERT_TRUE(Eventually([&] { return fast->Reads == 1 && slow->Reads == 1 && once->Reads == 1; }));
  for (int second = 1; second <= 10; ++second) {
    FClock->Advance(1000);
    thread->Wakeup();
    ASSERT_TRUE(Eventually([&] { return fast->Reads == 1 + second; })) << second;
  }
  ASSERT_TRUE(Eventually([&] { return slow->Reads == 2; }));
  EXPECT_EQ(once->Reads, 1);  // not pollable: once after each start only
  EXPECT_EQ(fast->Reads, 11);
}

TEST_F(PollingThreadsTest, AFailingPollMarksTheDeviceAndItStays) {
  auto device = MakeDevice(1000, Port("P"));
  device->ThrowInRead = true;
  TDeviceCommunicationThread* thread = FPool.Attach(*device);
  ASSERT_TRUE(Eventually([&] { return device->Reads == 1; }));
  ASSERT_TRUE(Eventually([&] { return device->Error(); }));
  EXPECT_EQ(device->ErrorString(), "read failed");
  FClock->Advance(1000);
  thread->Wakeup();
  EXPECT_TRUE(Eventually([&] { return device->Reads == 2; }));
  EXPECT_EQ(thread->FatalException(), nullptr);
}

// The same error at every poll is journalled once; another error once more; the first poll
// that succeeds journals the end once; a new start of the device journals its errors afresh.
TEST_F(PollingThreadsTest, ARepeatingPollErrorIsJournalledOnceAndItsEndOnce) {
  std::mutex lock;  // the failure's message, changed while the thread reads it
  test::TJournalCapture journal;
  auto device = MakeDevice(1000, Port("P"));
  device->SetName("D");
  std::string message = "read failed";
  auto say = [&](const std::string& aMessage) {
    std::lock_guard guard(lock);
    message = aMessage;
  };
  device->InRead = [&] {
    if (!device->ThrowInRead) return;
    std::lock_guard guard(lock);
    throw std::runtime_error(message);
  };
  device->ThrowInRead = true;
  const std::string failed = "критическая ошибка: \"read failed\"";
  TDeviceCommunicationThread* thread = FPool.Attach(*device);
  // The clock is moved on until the next read comes: a step taken while a turn is under way
  // times that turn's end, and the next poll falls due only a step later.
  auto pollTo = [&](int aReads) {
    while (device->Reads < aReads) {
      const int before = device->Reads;
      ASSERT_TRUE(test::WaitUntil([&] { return device->Reads > before; }, "the next read", 20s,
                                  [&] {
                                    FClock->Advance(1000);
                                    thread->Wakeup();
                                    std::this_thread::sleep_for(5ms);
                                  }));
    }
  };
  auto count = [&](const std::string& aPart) { return static_cast<int>(journal.CountContaining(aPart)); };
  pollTo(5);
  say("other failure");
  pollTo(7);
  device->ThrowInRead = false;
  pollTo(10);
  const std::string restored = "снова проходит без ошибок";
  ASSERT_TRUE(Eventually([&] { return count(restored) == 1; }));
  EXPECT_EQ(count(failed), 1);
  EXPECT_EQ(count("\"other failure\""), 1);
  // Stopped and started again while failing: the error is told again.
  device->ThrowInRead = true;
  say("read failed");
  pollTo(11);
  FPool.Detach(*device);
  thread = FPool.Attach(*device);
  pollTo(13);
  ASSERT_TRUE(Eventually([&] { return count(failed) == 3; }));
  FPool.Detach(*device);
  EXPECT_EQ(count(restored), 1);
  Journal.reset();
}

TEST_F(PollingThreadsTest, StoppingWaitsForTheTurnAndTerminationEndsTheWait) {
  auto device = MakeDevice(1000, Port("P"));
  FPool.Attach(*device);
  ASSERT_TRUE(Eventually([&] { return device->Reads == 1; }));
  {
    // Whoever stops a device may hold its monitor: the thread must give the device up.
    std::lock_guard lock(device->Monitor());
    FClock->Advance(5000);
    FPool.Find(device->GUID())->Wakeup();
    std::this_thread::sleep_for(100ms);  // let the thread reach the monitor and wait for it
    FPool.Detach(*device);
  }
  EXPECT_EQ(FPool.Count(), 0u);
  EXPECT_EQ(device->Reads, 1);

  // A thread that waits without a due device ends at once when terminated.
  auto idle = MakeDevice(1000, Port("Q"));
  idle->IsPollable = false;
  FPool.Attach(*idle);
  ASSERT_TRUE(Eventually([&] { return idle->Reads == 1; }));
  auto start = std::chrono::steady_clock::now();
  FPool.Clear();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(idle->DeviceCommunicationThread(), nullptr);
}

TEST_F(PollingThreadsTest, ADeviceStoppingItselfLeavesItsEmptyThreadForTheNext) {
  auto device = MakeDevice(1000, Port("P"));
  device->StopInRead = true;
  TDeviceCommunicationThread* thread = FPool.Attach(*device);
  ASSERT_TRUE(Eventually([&] { return device->DeviceCommunicationThread() == nullptr && device->Reads == 1; }));
  EXPECT_EQ(FPool.Count(), 1u);  // a thread cannot free itself
  EXPECT_EQ(thread->DevicesCount(), 0u);
  auto next = MakeDevice(1000, Port("Q"));
  EXPECT_EQ(FPool.Attach(*next), thread);
}

// The thread's first turn may stop its device before whoever started the thread has stored it:
// the thread must know itself from its first instruction on. Many fresh threads make the race
// likely on one or two processors.
TEST_F(PollingThreadsTest, ADeviceStoppingItselfOnAFreshThreadNeverWaitsForItself) {
  for (int i = 0; i < 3000; ++i) {
    auto device = MakeDevice(1000, Port("P"));
    device->StopInRead = true;
    TDeviceCommunicationThread* thread = FPool.Attach(*device);
    ASSERT_TRUE(SoonSpinning([&] { return device->DeviceCommunicationThread() == nullptr && device->Reads == 1; }))
        << "turn " << i;
    ASSERT_EQ(FPool.Count(), 1u);
    ASSERT_EQ(thread->DevicesCount(), 0u);
    FPool.Clear();
  }
}

// Two turns on two threads, each stopping the other's device first: neither may wait for the
// other. Stopping another device of the same thread, or itself, does not wait either.
TEST_F(PollingThreadsTest, TurnsStoppingEachOthersDevicesNeverWaitForEachOther) {
  for (int i = 0; i < 1000; ++i) {
    auto a = MakeDevice(1000, Port("A"));
    auto a2 = MakeDevice(1000, Port("A"));
    auto b = MakeDevice(1000, Port("B"));
    std::atomic<bool> armed{false};
    a->InRead = [&] {
      if (!armed) return;
      b->StopPolling();
      a2->StopPolling();
      a->StopPolling();
    };
    b->InRead = [&] {
      if (!armed) return;
      a->StopPolling();
      a2->StopPolling();
      b->StopPolling();
    };
    FPool.Attach(*a);
    FPool.Attach(*a2);
    FPool.Attach(*b);
    ASSERT_EQ(FPool.Count(), 2u);
    ASSERT_TRUE(SoonSpinning([&] { return a->Reads == 1 && a2->Reads == 1 && b->Reads == 1; }));
    // Both threads fall due together.
    armed = true;
    FClock->Advance(1000);
    FPool[0].Wakeup();
    FPool[1].Wakeup();
    // Every device ends up stopped, whichever turn came first.
    ASSERT_TRUE(SoonSpinning([&] {
      return FPool.Find(a->GUID()) == nullptr && FPool.Find(a2->GUID()) == nullptr && FPool.Find(b->GUID()) == nullptr;
    })) << "turn "
        << i << ": a " << a->Reads << ", b " << b->Reads;
    FPool.Clear();
  }
}

TEST_F(PollingThreadsTest, FreeingAPolledDeviceDetachesIt) {
  auto device = MakeDevice(1000, Port("P"));
  FPool.Attach(*device);
  ASSERT_TRUE(Eventually([&] { return device->Reads == 1; }));
  device.reset();
  EXPECT_EQ(FPool.Count(), 0u);
}

}  // namespace
}  // namespace km
