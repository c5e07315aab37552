// A command's long operation in a thread of its own behind a progress form: one at a time, its end
// handed to the main thread, and its owner's end cancels it and waits for it.
#include "ShellTestSupport.h"

#include "model/ProgressInterfaceUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "shell/RunWithProgressUnit.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace km {
namespace {

using namespace std::chrono_literals;

class RunWithProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThreadDispatcher(FDispatcher);
    SetUserDialogs(FDialogs);
  }
  void TearDown() override {
    FDispatcher->ProcessPending();
    SetUserDialogs(nullptr);
    SetMainThreadDispatcher(nullptr);
  }
  // Pumps the main thread until the run has ended there.
  bool Finish(const TProgressRun& aRun) {
    return static_cast<bool>(test::WaitUntil([&] { return !aRun.Running(); }, "the operation's end", 10s,
                                             [&] { FDispatcher->ProcessFor(10ms); }));
  }

  std::shared_ptr<THeadlessDispatcher> FDispatcher = std::make_shared<THeadlessDispatcher>();
  std::shared_ptr<test::TRecordingDialogs> FDialogs = std::make_shared<test::TRecordingDialogs>();
};

// What the work returns runs on the main thread after the end; a failure is shown after the end;
// a cancellation shows nothing.
TEST_F(RunWithProgress, TheEndRunsOnTheMainThread) {
  struct TCase {
    const char* Name;
    std::function<void()> Throw;  // empty: the work succeeds
    std::vector<std::string> Steps;
    std::vector<std::string> Messages;
  };
  const TCase cases[] = {
      {"success", {}, {"ended", "then"}, {}},
      {"failure", [] { throw std::runtime_error("Нет связи"); }, {"ended"}, {"Нет связи"}},
      {"cancelled", [] { throw EAbort("cancelled"); }, {"ended"}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FDialogs->Messages.clear();
    std::vector<std::string> steps;
    std::thread::id worker;
    TProgressRun run;
    run.RunWithProgress(
        "Операция", "",
        [&](const std::shared_ptr<IProgressForm>&, const std::atomic<bool>&) -> std::function<void()> {
          worker = std::this_thread::get_id();
          if (c.Throw) c.Throw();
          return [&] {
            EXPECT_TRUE(MainThread().IsMainThread());
            steps.push_back("then");
          };
        },
        [&] { steps.push_back("ended"); });
    ASSERT_TRUE(Finish(run));
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(steps, c.Steps);
    EXPECT_EQ(FDialogs->Messages, c.Messages);
  }
}

// A second operation while one is under way is refused; the owner's end cancels the one under way
// through its progress form, waits for it, and nothing of it runs on the main thread afterwards.
TEST_F(RunWithProgress, OneAtATimeAndTheEndOfTheOwnerCancels) {
  std::atomic<bool> started{false}, sawCancel{false};
  int ended = 0, second = 0;
  {
    TProgressRun run;
    run.RunWithProgress(
        "Операция", "",
        [&](const std::shared_ptr<IProgressForm>& aProgress, const std::atomic<bool>& aStop) -> std::function<void()> {
          started = true;
          // Bounded: the test fails rather than hangs when nobody cancels.
          for (int i = 0; i < 1000 && !aProgress->Cancelled(); ++i) std::this_thread::sleep_for(10ms);
          sawCancel = aProgress->Cancelled() && aStop.load();
          return [&] { ++ended; };
        },
        [&] { ++ended; });
    ASSERT_TRUE(test::WaitUntil([&] { return started.load(); }, "the operation's start", 10s));
    run.RunWithProgress("Вторая", "", [&](const std::shared_ptr<IProgressForm>&, const std::atomic<bool>&) {
      ++second;
      return std::function<void()>();
    });
    EXPECT_TRUE(run.Running());
  }
  EXPECT_TRUE(sawCancel.load());
  FDispatcher->ProcessPending();
  EXPECT_EQ(ended, 0) << "the end ran after its owner went";
  EXPECT_EQ(second, 0);
}

}  // namespace
}  // namespace km
