/*
 * Shares numbered pieces of work among the calling thread and its helpers, and copes with a system
 * that refuses new threads. The threads draw their numbers from one counter, so a missing helper
 * merely leaves more for the others. A refused helper is reported and done without; a needed
 * thread is asked for again until it starts or the wait ends in an exception. The report and its
 * flag share one lock, released before the report is called.
 */
#include "platform/SideBySide.h"

#include "platform/StopRequest.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <vector>

namespace km {

namespace {

std::mutex GReportLock;
THelperThreadReport GHelperThreadReport;
bool GHelperThreadReported = false;

void ReportThreadRefusal(const std::system_error& aError) {
  THelperThreadReport report;
  {
    // Flag and report are handled in one step, so of several threads refused together one reports.
    // Calling the copy after unlocking lets a report call SetHelperThreadReport without a
    // deadlock.
    std::lock_guard lock(GReportLock);
    if (GHelperThreadReported) return;
    GHelperThreadReported = true;
    report = GHelperThreadReport;
  }
  if (report)
    report(aError.code().message());
  else
    std::fprintf(stderr, "%s: a helper thread was refused (%s): the work goes on with fewer threads\n",
                 program_invocation_short_name, aError.code().message().c_str());
}

}  // namespace

std::thread StartHelperThread(std::function<void()> aWork) {
  try {
    return std::thread(std::move(aWork));
  } catch (const std::system_error& e) {
    // EAGAIN is the task limit (or the system's own); anything else is no shortage.
    if (e.code() != std::errc::resource_unavailable_try_again) throw;
    ReportThreadRefusal(e);
    // The work was moved into the attempt and has not run; the caller must see that it gets done.
    return {};
  }
}

std::thread StartNeededThread(const std::function<void()>& aWork) {
  const auto deadline = std::chrono::steady_clock::now() + NeededThreadPatience;
  for (;;) {
    try {
      // Copies aWork, since a moved one would be gone for the next attempt.
      return std::thread(aWork);
    } catch (const std::system_error& e) {
      if (e.code() != std::errc::resource_unavailable_try_again || ProcessStopRequested() ||
          std::chrono::steady_clock::now() >= deadline)
        throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void RunSideBySide(size_t aCount, size_t aThreads, const std::function<void(size_t)>& aWork) {
  std::atomic<size_t> next{0};
  auto work = [&] {
    // Each index is handed out once. Every thread takes one number past the end before it stops.
    for (size_t i = next++; i < aCount; i = next++) aWork(i);
  };
  // The calling thread is one of the count: 3 threads for 5 pieces need 2 helpers, and 0 threads
  // count as 1. No pieces are handled apart, because 0 - 1 would wrap to a huge size.
  const size_t wanted = aCount == 0 ? 0 : std::min(std::max<size_t>(aThreads, 1), aCount) - 1;
  std::vector<std::thread> helpers;
  // Room for all first: a helper is never left unjoined by a failed append.
  helpers.reserve(wanted);
  for (size_t i = 0; i < wanted; ++i) {
    std::thread helper = StartHelperThread(work);
    if (!helper.joinable()) break;
    helpers.push_back(std::move(helper));
  }
  work();
  // The helpers use the counter and aWork by reference, so they must have ended before this
  // function returns.
  for (std::thread& helper : helpers) helper.join();
}

void SetHelperThreadReport(THelperThreadReport aReport) {
  std::lock_guard lock(GReportLock);
  // Whoever listens from now on hears of the next refusal.
  if (aReport) GHelperThreadReported = false;
  GHelperThreadReport = std::move(aReport);
}

}  // namespace km
