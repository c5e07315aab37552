#pragma once
// Running other programs without a shell: arguments go to the program as they are. Every child
// of either program, however it is started, starts through SpawnProcess: with no signal blocked
// and every signal at its default, whatever the starting thread blocks or ignores (the programs
// block their stop signals on every thread and pass over SIGPIPE), so a child can always be
// stopped with SIGTERM or Ctrl+C and ends on a closed pipe.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace km {

struct TProcessResult {
  int ExitCode = -1;   // exit status, or -1 when the program could not run or was killed
  std::string Output;  // standard output (and standard error when merged)
};

// What a child gets for its standard streams and session.
struct TChildStart {
  // A stream the child shares with this process.
  static constexpr int Inherit = -1;
  // A stream on /dev/null.
  static constexpr int Null = -2;
  // Any other value: a descriptor of ours that becomes the child's stream.
  int Input = Inherit;
  int Output = Inherit;
  int Error = Inherit;
  // A session of its own: no controlling terminal is attached, none is opened for it.
  bool NewSession = false;
};

// The one start of a child: aArgs[0] (searched in PATH unless it holds a slash) with the rest as
// arguments; returns its process id, which the caller waits for (or hands to WatchProcess).
// Throws with the system's message when the program cannot be started.
int SpawnProcess(const std::vector<std::string>& aArgs, const TChildStart& aStart = {});

// Runs aArgs[0] (searched in PATH) with the rest as arguments and waits for it.
// Throws std::runtime_error when the program cannot be started.
TProcessResult RunProcess(const std::vector<std::string>& aArgs, bool aMergeStderr = false);

// Runs aArgs[0] (searched in PATH) on this process's own standard streams, so that what it says
// reaches our caller, and waits for it; its exit status, -1 when it was killed. Throws
// std::runtime_error when the program cannot be started.
int RunProcessAttached(const std::vector<std::string>& aArgs);

// Starts a program and does not wait for it; returns its process id. Throws on failure.
int StartProcess(const std::vector<std::string>& aArgs);

// The end of a child started by StartProcess, watched without waiting: a descriptor that becomes
// readable when the child has ended, -1 when the system offers none (then ask ProcessExitCode
// from time to time). The caller closes it.
int ProcessEndDescriptor(int aPid);
// The exit status of an ended child, reaped now: -1 when it was killed; nothing while it runs.
std::optional<int> ProcessExitCode(int aPid);

// Called once a watched child has ended, with its exit status (-1 when it was killed or its
// status was lost).
using TProcessEnded = std::function<void(int aExitCode)>;

// Watches a child of ours until it ends and reaps it, on one thread of the process shared by
// every watched child, so that nobody waits for it and it never stays a zombie. aEnded (may be
// empty) is called on that thread and must not wait for long. Watching ends with the process: a
// child still running then is left to the system.
void WatchProcess(int aPid, TProcessEnded aEnded);

// Starts a program that is never waited for: the watching thread reaps it when it ends and then
// calls aEnded (may be empty) with its exit status. aArgs[0] is a path or is searched in PATH.
// Hidden, it runs in a session of its own (no controlling terminal is attached, none is opened
// for it) with standard input, output and error on /dev/null; otherwise it inherits our session
// and streams. Throws with the system's message when the program cannot be started (missing,
// not executable, ...).
void StartDetachedProcess(const std::vector<std::string>& aArgs, bool aHidden, TProcessEnded aEnded = nullptr);

// The file execve would run for aName: as given when it holds a slash, else the first
// executable of that name in PATH; empty when there is none.
std::string ResolveProgram(const std::string& aName);

}  // namespace km
