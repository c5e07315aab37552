#pragma once
// Work shared out to a few threads beside the calling one: reading many device files, opening or
// closing many databases. The threads only make such work quicker: one the system refuses (a task
// limit near its bound, as a service manager sets) leaves its share to the threads there are,
// down to the calling thread alone, and the first refusal is reported once per process.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

namespace km {

// A thread running aWork; one that is not joinable when the system refuses a new thread (the
// refusal is reported, the first one only). Other failures raise as std::thread's own.
std::thread StartHelperThread(std::function<void()> aWork);

// A thread the program cannot do without (a polling thread, the scheduler's timer). When the
// system refuses it, the program's own helpers are often what holds the task limit, and they end
// once their share is done: it is asked for again every few milliseconds for up to
// NeededThreadPatience (a stop request ends the wait). Still refused, it raises std::system_error
// as std::thread does.
inline constexpr std::chrono::milliseconds NeededThreadPatience{2000};
std::thread StartNeededThread(const std::function<void()>& aWork);

// Runs aWork(i) for every i below aCount on up to aThreads threads, the calling thread's among
// them, and returns when all are done. aWork must not raise.
void RunSideBySide(size_t aCount, size_t aThreads, const std::function<void(size_t)>& aWork);

// Who hears of the first refused helper thread from now on, with the system's reason; without
// anyone the standard error stream does. nullptr removes it.
using THelperThreadReport = std::function<void(const std::string& aReason)>;
void SetHelperThreadReport(THelperThreadReport aReport);

}  // namespace km
