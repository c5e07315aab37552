// Delegate calls reach windows on the main thread, in tree order, and never for dead objects.
#include "ModelTestSupport.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "tests/support/WaitUntil.h"

#include <chrono>
#include <future>

namespace km::test {
namespace {

using namespace std::chrono_literals;

class VisualDelegates : public ::testing::Test {
 protected:
  void SetUp() override {
    Dispatcher = std::make_shared<THeadlessDispatcher>();
    SetMainThreadDispatcher(Dispatcher);
    Device = std::make_unique<TTestDevice>();
    Channel = Device->AddChannel(std::make_unique<TChannel>(Device.get()));
    Parameter = Channel->AddParameter(std::make_unique<TMeasuredDoubleParameter>(Channel));
  }
  void TearDown() override { SetMainThreadDispatcher(nullptr); }

  // Runs aWork on a worker thread and waits for it without pumping the main queue.
  static void OnWorker(const std::function<void()>& aWork) {
    auto done = std::async(std::launch::async, aWork);
    ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
    done.get();
  }

  std::shared_ptr<THeadlessDispatcher> Dispatcher;
  // Windows outlive the device they show (members are destroyed in reverse order).
  TRecordingDelegate window, a, b, polite, forgetful, data;
  std::unique_ptr<TTestDevice> Device;
  TChannel* Channel = nullptr;
  TParameter* Parameter = nullptr;
};

TEST_F(VisualDelegates, UpdateFromAWorkerRunsLaterOnTheMainThread) {
  Device->VisualDelegates().Add(&window);
  Parameter->VisualDelegates().Add(&window);

  OnWorker([&] { Device->SynchronizedUpdateVisualDelegates(); });
  EXPECT_TRUE(window.Calls().empty());  // handed over, not waited for

  EXPECT_EQ(Dispatcher->ProcessPending(), 1u);
  auto calls = window.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Object, Device.get());
  EXPECT_EQ(calls[1].Object, Parameter);
  for (const auto& call : calls) {
    EXPECT_EQ(call.Kind, "Update");
    EXPECT_EQ(call.Thread, std::this_thread::get_id());
  }
}

// The service has no windows: a poll's update must not cost a turn of the main thread. Once a
// window attaches anywhere, updates reach it again; when the last one leaves, they stop.
TEST_F(VisualDelegates, UpdatesAskForTheMainThreadOnlyWhileSomeDelegateIsAttached) {
  OnWorker([&] { Device->SynchronizedUpdateVisualDelegates(); });
  EXPECT_EQ(Dispatcher->ProcessPending(), 0u);

  auto other = std::make_unique<TTestDevice>();
  other->VisualDelegates().Add(&window);
  OnWorker([&] { Device->SynchronizedUpdateVisualDelegates(); });
  EXPECT_EQ(Dispatcher->ProcessPending(), 1u);
  EXPECT_TRUE(window.Calls().empty());  // not this device's delegate

  Parameter->VisualDelegates().Add(&a);
  OnWorker([&] { Device->SynchronizedUpdateVisualDelegates(); });
  EXPECT_EQ(Dispatcher->ProcessPending(), 1u);
  ASSERT_EQ(a.Calls().size(), 1u);

  other.reset();  // a list that goes with its object takes its delegates out of the count
  Parameter->VisualDelegates().Remove(&a);
  OnWorker([&] { Device->SynchronizedUpdateVisualDelegates(); });
  EXPECT_EQ(Dispatcher->ProcessPending(), 0u);
}

// The service's windows are data sides that guard themselves: a poll reaches them on its own
// thread and asks for no turn of the main thread; a window that needs the main thread still
// gets its call there, and a deletion for good goes through the main thread for all.
TEST_F(VisualDelegates, DelegatesThatGuardThemselvesAreCalledOnTheCallersThread) {
  data.AnyThread = true;
  Device->VisualDelegates().Add(&data);
  Parameter->VisualDelegates().Add(&data);
  std::thread::id worker;
  OnWorker([&] {
    worker = std::this_thread::get_id();
    Device->SynchronizedUpdateVisualDelegates();
    Device->SynchronizedAttachVisualDelegates();
  });
  EXPECT_EQ(Dispatcher->ProcessPending(), 0u);
  std::vector<std::string> kinds;
  for (const auto& call : data.Calls()) {
    kinds.push_back(call.Kind);
    EXPECT_EQ(call.Thread, worker);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"Update", "Update", "Attach", "Attach"}));

  Channel->VisualDelegates().Add(&window);
  OnWorker([&] { Device->SynchronizedUpdateVisualDelegates(); });
  EXPECT_EQ(data.Calls().size(), 6u);
  EXPECT_TRUE(window.Calls().empty());
  EXPECT_EQ(Dispatcher->ProcessPending(), 1u);
  ASSERT_EQ(window.Calls().size(), 1u);
  EXPECT_EQ(data.Calls().size(), 6u) << "not called a second time from the main thread";

  OnWorker([&] { Parameter->SynchronizedRemoveForeverVisualDelegates(); });
  EXPECT_EQ(data.Calls().size(), 6u);
  EXPECT_EQ(Dispatcher->ProcessPending(), 1u);
  ASSERT_EQ(data.Calls().size(), 7u);
  EXPECT_EQ(data.Calls().back().Kind, "RemoveForever");
}

// A devices tree's data side follows a channel added at a poll, with the main thread idle.
TEST_F(VisualDelegates, ADevicesTreeFollowsAPollWithoutTheMainThread) {
  TDevicesTreeFrame tree(false);
  tree.Attach(Device.get());
  TChannel* added = nullptr;
  OnWorker([&] {
    TMonitorLock lock(Device->Monitor());
    added = Device->AddChannel(std::make_unique<TChannel>(Device.get()));
    Device->SynchronizedUpdateVisualDelegates();
  });
  EXPECT_EQ(Dispatcher->ProcessPending(), 0u);
  EXPECT_TRUE(tree.HoldsNode(added->GUID()));
  EXPECT_EQ(tree.Nodes().size(), 4u);  // device, two channels, the parameter
}

// A delegate on any thread that follows the structure only (a window's data side without a
// screen) is walked to again only when something below the object or some delegate list changed,
// or while some delegate follows values; a poll's repeated updates then cost no walk.
TEST_F(VisualDelegates, StructureOnlyDelegatesAreUpdatedWhenTheChildrenOrTheListsChange) {
  data.AnyThread = true;
  data.StructureOnly = true;
  Device->VisualDelegates().Add(&data);
  Parameter->VisualDelegates().Add(&data);
  auto update = [&] { OnWorker([&] { Device->SynchronizedUpdateVisualDelegates(); }); };
  struct TCase {
    const char* Change;
    std::function<void()> Make;
    size_t Calls;  // of Update, device and parameter, after the change and two updates
  };
  TParameter* added = nullptr;
  std::unique_ptr<TParameter> extracted;  // kept alive: its list stays as it was
  const std::vector<TCase> cases = {
      {"first update", [] {}, 2},
      {"nothing changed", [] {}, 0},
      {"a parameter added below a channel",
       [&] { added = Channel->AddParameter(std::make_unique<TMeasuredDoubleParameter>(Channel)); }, 2},
      {"a delegate joined a list", [&] { added->VisualDelegates().Add(&data); }, 3},
      {"a parameter taken out", [&] { extracted = Channel->ExtractParameter(added); }, 2},
      {"a channel added", [&] { Device->AddChannel(std::make_unique<TChannel>(Device.get())); }, 2},
      {"nothing changed again", [] {}, 0},
  };
  for (const TCase& c : cases) {
    const size_t before = data.Calls().size();
    c.Make();
    update();
    update();
    EXPECT_EQ(data.Calls().size() - before, c.Calls) << c.Change;
  }
  // Some window follows values for a while: every update is walked meanwhile.
  TVisualDelegates::FollowValues(true);
  size_t before = data.Calls().size();
  update();
  update();
  EXPECT_EQ(data.Calls().size() - before, 4u);
  TVisualDelegates::FollowValues(false);
  before = data.Calls().size();
  update();
  EXPECT_EQ(data.Calls().size(), before);
  EXPECT_EQ(Dispatcher->ProcessPending(), 0u);
}

// A devices tree with a screen's listener hears of every update; without one it still follows a
// parameter added below a channel, or taken out, at a poll.
TEST_F(VisualDelegates, ADevicesTreeHearsEveryUpdateWithAListenerAndFollowsTheStructureWithout) {
  TDevicesTreeFrame tree(false);
  tree.Attach(Device.get());
  auto pollUpdate = [&](const std::function<void()>& aChange) {
    OnWorker([&] {
      TMonitorLock lock(Device->Monitor());
      aChange();
      Device->SynchronizedUpdateVisualDelegates();
    });
  };
  TParameter* added = nullptr;
  std::unique_ptr<TParameter> extracted;  // destroyed before the tree
  pollUpdate([&] { added = Channel->AddParameter(std::make_unique<TMeasuredDoubleParameter>(Channel)); });
  EXPECT_TRUE(tree.HoldsNode(added->GUID()));

  std::atomic<int> told{0};
  tree.SetChangeListener([&](const TGUID&, TVisualObject*) { ++told; });
  pollUpdate([] {});
  pollUpdate([] {});
  EXPECT_GE(told.load(), 2) << "a screen repaints at every poll";
  tree.SetChangeListener(nullptr);
  // A poll that changes nothing first: the next walk is made for the parameter taken out alone.
  pollUpdate([] {});
  pollUpdate([&] { extracted = Channel->ExtractParameter(added); });
  EXPECT_FALSE(tree.HoldsNode(added->GUID()));
  EXPECT_EQ(tree.Nodes().size(), 3u);
}

TEST_F(VisualDelegates, OnTheMainThreadTheCallRunsAtOnceInTreeOrder) {
  TChannel* second = Device->AddChannel(std::make_unique<TChannel>(Device.get()));
  TParameter* last = second->AddParameter(std::make_unique<TMeasuredDoubleParameter>(second));
  for (TVisualObject* o : std::vector<TVisualObject*>{last, second, Parameter, Channel, Device.get()})
    o->VisualDelegates().Add(&window);
  EXPECT_FALSE(Device->VisualDelegates().Add(&window));  // never twice

  Device->SynchronizedAttachVisualDelegates();
  std::vector<TVisualObject*> order;
  for (const auto& call : window.Calls()) order.push_back(call.Object);
  EXPECT_EQ(order, (std::vector<TVisualObject*>{Device.get(), Channel, Parameter, second, last}));
}

TEST_F(VisualDelegates, AWorkerHoldingTheDeviceMonitorNeverWaitsForTheMainThread) {
  Device->VisualDelegates().Add(&window);
  std::promise<void> monitorHeld, mainHasMonitor;
  auto worker = std::async(std::launch::async, [&] {
    std::lock_guard lock(Device->Monitor());
    monitorHeld.set_value();
    Device->SynchronizedUpdateVisualDelegates();  // would deadlock if it waited for the main thread
  });
  monitorHeld.get_future().wait();
  {
    // The main thread takes the monitor (as a settings dialog does) while the poll holds it.
    std::unique_lock lock(Device->Monitor(), std::defer_lock);
    ASSERT_TRUE(WaitUntil([&] { return lock.try_lock(); }, "the main thread to take the device monitor", 60s,
                          [] { std::this_thread::yield(); }));
  }
  ASSERT_EQ(worker.wait_for(60s), std::future_status::ready);
  Dispatcher->ProcessPending();
  EXPECT_EQ(window.Calls().size(), 1u);
}

TEST_F(VisualDelegates, AnObjectDestroyedBeforeTheHandOverIsSkipped) {
  Device->VisualDelegates().Add(&window);
  Parameter->VisualDelegates().Add(&window);
  OnWorker([&] { Device->SynchronizedUpdateVisualDelegates(); });
  OnWorker([&] { Channel->ExtractParameter(Parameter); });  // the parameter dies on the worker
  Parameter = nullptr;

  Dispatcher->ProcessPending();
  auto calls = window.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Kind, "Deattach");  // on the destroying thread, at once
  EXPECT_NE(calls[0].Thread, std::this_thread::get_id());
  EXPECT_EQ(calls[1].Kind, "Update");
  EXPECT_EQ(calls[1].Object, Device.get());

  OnWorker([&] { Device->SynchronizedUpdateVisualDelegates(); });
  Device.reset();
  Dispatcher->ProcessPending();
  EXPECT_EQ(window.Calls().back().Kind, "Deattach");
}

TEST_F(VisualDelegates, DestructionDeattachesFromTheLastDelegateToTheFirst) {
  Channel->VisualDelegates().Add(&a);
  Channel->VisualDelegates().Add(&b);
  Parameter->VisualDelegates().Add(&a);
  std::vector<std::string> order;
  struct TOrderDelegate : TRecordingDelegate {
    std::vector<std::string>* Order;
    std::string Name;
    void Deattach(TVisualObject* aObject) override {
      Order->push_back(Name + (dynamic_cast<TChannel*>(aObject) ? " channel" : " parameter"));
    }
  } first, second;
  first.Order = second.Order = &order;
  first.Name = "first";
  second.Name = "second";
  Channel->VisualDelegates().Add(&first);
  Channel->VisualDelegates().Add(&second);
  Parameter->VisualDelegates().Add(&first);
  Device->ExtractChannel(Channel);
  Channel = nullptr;
  // Children die first (the parameter), then the channel's delegates from last to first.
  EXPECT_EQ(order, (std::vector<std::string>{"first parameter", "second channel", "first channel"}));
}

TEST_F(VisualDelegates, RemoveForeverEndsEvenWhenADelegateForgetsToLeave) {
  forgetful.RemoveItself = false;
  Parameter->VisualDelegates().Add(&forgetful);
  Parameter->VisualDelegates().Add(&polite);
  Channel->VisualDelegates().Add(&polite);

  Channel->SynchronizedRemoveForeverVisualDelegates();
  EXPECT_TRUE(Channel->VisualDelegates().Empty());
  EXPECT_TRUE(Parameter->VisualDelegates().Empty());
  EXPECT_EQ(forgetful.Calls().size(), 1u);
  ASSERT_EQ(polite.Calls().size(), 2u);
  EXPECT_EQ(polite.Calls()[0].Object, Channel);
  EXPECT_EQ(polite.Calls()[1].Object, Parameter);
}

}  // namespace
}  // namespace km::test
