#pragma once
// Whether the work on the calling thread should give up as soon as it can: the program is
// stopping, or the polling turn the thread runs was stopped. Long loops (the parameters of a
// read, the blocks and attempts of an exchange, a wait for a reply) consult it between steps, so
// a stop never waits for a whole poll of a slow or silent instrument.
#include <atomic>
#include <chrono>

namespace km {

bool StopRequested();

// The whole program is stopping (a stop signal, or the stop sequence under way). Safe in any
// thread; a signal's request stays set.
void RequestProcessStop();
bool ProcessStopRequested();
// When the stop was first requested (the epoch of the steady clock while it was not).
std::chrono::steady_clock::time_point ProcessStopRequestTime();
// Clears the request: a stop the program made itself (not a signal) ends with its sequence, and
// tests stop and start the system again in one process.
void ResetProcessStop();

// The calling thread's own stop flag, consulted by StopRequested (a polling thread installs the
// flag of its turn); nullptr removes it. The flag must outlive its use on the thread.
void SetThreadStopFlag(const std::atomic<bool>* aFlag);

}  // namespace km
