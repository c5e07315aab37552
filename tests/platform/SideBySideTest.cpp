// Work shared out to helper threads: every item done once, whatever number of threads the system
// gives, the calling thread alone included, and a refused thread reported once, never an abort.
#include "platform/SideBySide.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace km {
namespace {

// Runs aWork(i) side by side and answers whether each i ran exactly once and on how many threads.
struct TRun {
  bool EachOnce = true;
  size_t Threads = 0;
};

TRun RunCounted(size_t aCount, size_t aThreads) {
  std::vector<std::atomic<int>> done(aCount);
  std::mutex lock;
  std::set<std::thread::id> threads;
  RunSideBySide(aCount, aThreads, [&](size_t i) {
    ++done[i];
    // A little work each, so that every helper gets a share.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::lock_guard guard(lock);
    threads.insert(std::this_thread::get_id());
  });
  TRun result;
  for (const auto& d : done) result.EachOnce = result.EachOnce && d == 1;
  result.Threads = threads.size();
  return result;
}

TEST(SideBySide, EveryItemRunsOnceOnAtMostTheThreadsAsked) {
  struct TCase {
    size_t Count, Threads, MostThreads;
  } cases[] = {{0, 4, 0}, {1, 4, 1}, {3, 8, 3}, {200, 1, 1}, {200, 4, 4}, {200, 0, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Count) + " items on " + std::to_string(c.Threads));
    const TRun run = RunCounted(c.Count, c.Threads);
    EXPECT_TRUE(run.EachOnce);
    EXPECT_LE(run.Threads, c.MostThreads);
    EXPECT_GE(run.Threads, c.Count == 0 ? 0u : 1u);
  }
}

// In a child process under a user of its own with a task limit that lets it make aAllowed
// threads: two runs side by side asking for four, their items all done, one report of the
// refusal. The child's exit code: 0 when all held, 9 and up for the check that failed; an abort
// shows as a signal.
int UnderTaskLimit(uid_t aUser, rlim_t aAllowed) {
  const pid_t child = fork();
  if (child == 0) {
    // The user's only task is this one, so the limit counts the helpers alone.
    const rlimit limit{1 + aAllowed, 1 + aAllowed};
    if (setresgid(aUser, aUser, aUser) != 0 || setresuid(aUser, aUser, aUser) != 0 ||
        setrlimit(RLIMIT_NPROC, &limit) != 0)
      _exit(9);
    std::vector<std::string> reports;
    SetHelperThreadReport([&](const std::string& aReason) { reports.push_back(aReason); });
    const TRun first = RunCounted(100, 4), second = RunCounted(100, 4);
    if (!first.EachOnce || !second.EachOnce) _exit(10);
    // A helper's task may still count for a moment after it is joined: the second run may get fewer.
    if (first.Threads > 1 + aAllowed || second.Threads > 1 + aAllowed) _exit(11);
    if (reports.size() != 1) _exit(12);
    if (reports[0] != "Resource temporarily unavailable") _exit(13);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(SideBySide, ARefusedThreadLeavesItsShareToTheOthersAndIsReportedOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user of its own under a task limit";
  // A user no other process has, whatever else runs on the machine.
  std::random_device device;
  const uid_t user = 2000000000u + device() % 1000000000u;
  // No helper at all (the calling thread does everything), and one helper made before the next
  // is refused: the case that once destroyed the made helper unjoined.
  for (rlim_t allowed : {0, 1}) {
    SCOPED_TRACE(std::to_string(allowed) + " helper threads allowed");
    const int status = UnderTaskLimit(user, allowed);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace km
