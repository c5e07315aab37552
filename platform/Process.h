#pragma once
// Running other programs without a shell: arguments go to the program as they are.
#include <optional>
#include <string>
#include <vector>

namespace km {

struct TProcessResult {
  int ExitCode = -1;   // exit status, or -1 when the program could not run or was killed
  std::string Output;  // standard output (and standard error when merged)
};

// Runs aArgs[0] (searched in PATH) with the rest as arguments and waits for it.
// Throws std::runtime_error when the program cannot be started.
TProcessResult RunProcess(const std::vector<std::string>& aArgs, bool aMergeStderr = false);

// Starts a program and does not wait for it; returns its process id. Throws on failure.
int StartProcess(const std::vector<std::string>& aArgs);

// The end of a child started by StartProcess, watched without waiting: a descriptor that becomes
// readable when the child has ended, -1 when the system offers none (then ask ProcessExitCode
// from time to time). The caller closes it.
int ProcessEndDescriptor(int aPid);
// The exit status of an ended child, reaped now: -1 when it was killed; nothing while it runs.
std::optional<int> ProcessExitCode(int aPid);

// Starts a program that is never waited for and never becomes this process's zombie: it runs as
// the child of a short-lived child of ours, reaped at once, and the system adopts it. aArgs[0]
// is a path or is searched in PATH. Hidden, it runs in a session of its own (no controlling
// terminal is attached, none is opened for it) with standard input, output and error on
// /dev/null; otherwise it inherits our session and streams. Throws with the system's message
// when the program cannot be started (missing, not executable, ...).
void StartDetachedProcess(const std::vector<std::string>& aArgs, bool aHidden);

}  // namespace km
