// The background task runner: bounded, tracked, and every task ends when stop is asked.
#include "notify/NotificationTaskRunnerUnit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace km {
namespace {

using namespace std::chrono_literals;

// A task that waits until released or stopped, and tells whether it saw the stop.
struct TGate {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Open = false;
  int Started = 0;
  int Stopped = 0;

  TNotificationTaskRunner::TTask Task() {
    return [this](std::stop_token aStop) {
      std::unique_lock lock(Lock);
      ++Started;
      Changed.notify_all();
      // Ends on release or on stop, whichever comes first.
      while (!Open && !aStop.stop_requested()) Changed.wait_for(lock, 1ms);
      if (aStop.stop_requested()) ++Stopped;
    };
  }
  void WaitStarted(int aCount) {
    std::unique_lock lock(Lock);
    Changed.wait_for(lock, 10s, [&] { return Started >= aCount; });
  }
  void Release() {
    std::lock_guard lock(Lock);
    Open = true;
    Changed.notify_all();
  }
};

TEST(NotificationTaskRunner, RunsEveryTaskInTheBackground) {
  TNotificationTaskRunner runner(2, 100);
  std::atomic<int> done = 0;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(runner.Start([&](std::stop_token) { ++done; }));
  EXPECT_TRUE(runner.WaitIdle(10s));
  EXPECT_EQ(done.load(), 50);
  EXPECT_EQ(runner.Pending(), 0u);
}

TEST(NotificationTaskRunner, TheQueueIsBoundedAndStopEndsEveryTask) {
  TGate gate;
  TNotificationTaskRunner runner(1, 2);
  ASSERT_TRUE(runner.Start(gate.Task()));
  gate.WaitStarted(1);
  EXPECT_TRUE(runner.Start(gate.Task()));
  EXPECT_TRUE(runner.Start(gate.Task()));
  EXPECT_FALSE(runner.Start(gate.Task()));  // one running, two waiting: full
  EXPECT_EQ(runner.Pending(), 3u);
  EXPECT_FALSE(runner.WaitIdle(1ms));
  runner.Stop();
  // The running task saw the stop, and the waiting ones ran with it already asked.
  EXPECT_EQ(gate.Started, 3);
  EXPECT_EQ(gate.Stopped, 3);
  EXPECT_EQ(runner.Pending(), 0u);
  EXPECT_FALSE(runner.Start([](std::stop_token) {}));
}

TEST(NotificationTaskRunner, WorkersGrowWithTheWorkUpToTheirLimit) {
  TGate gate;
  TNotificationTaskRunner runner(3, 10);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(runner.Start(gate.Task()));
  gate.WaitStarted(3);
  {
    std::lock_guard lock(gate.Lock);
    EXPECT_EQ(gate.Started, 3);
  }
  gate.Release();
  EXPECT_TRUE(runner.WaitIdle(10s));
  EXPECT_EQ(gate.Started, 5);
  EXPECT_EQ(gate.Stopped, 0);
}

TEST(NotificationTaskRunner, TasksOfOneKeyRunInOrderAndNeverOverlap) {
  TGate gate;
  TNotificationTaskRunner runner(4, 10);
  int key = 0, other = 0;
  std::vector<int> order;
  std::mutex orderLock;
  auto record = [&](int aStep) {
    return [&, aStep](std::stop_token) {
      std::lock_guard lock(orderLock);
      order.push_back(aStep);
    };
  };
  ASSERT_TRUE(runner.Start(gate.Task(), &key));
  ASSERT_TRUE(runner.Start(record(1), &key));
  ASSERT_TRUE(runner.Start(record(2), &other));
  ASSERT_TRUE(runner.Start(record(3), &key));
  gate.WaitStarted(1);
  for (int i = 0; i < 1000 && runner.Pending() > 3; ++i) std::this_thread::sleep_for(1ms);
  {
    std::lock_guard lock(orderLock);
    EXPECT_EQ(order, (std::vector<int>{2}));  // the other key went past the held one
  }
  gate.Release();
  EXPECT_TRUE(runner.WaitIdle(10s));
  EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));
}

TEST(NotificationTaskRunner, WhatATaskHoldsIsReleasedBeforeItCountsAsDone) {
  TNotificationTaskRunner runner(1, 10);
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  ASSERT_TRUE(runner.Start([held = std::move(held)](std::stop_token) {}));
  EXPECT_TRUE(runner.WaitIdle(10s));
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace km
