#include "platform/Process.h"
#include "platform/ResourceString.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace km {
namespace {

std::vector<char*> Argv(const std::vector<std::string>& aArgs) {
  if (aArgs.empty()) throw std::runtime_error("RunProcess: no program given");
  std::vector<char*> argv;
  for (const auto& a : aArgs) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The files execve would try for aName: itself when it holds a slash, else the name in each
// folder of PATH in turn.
std::vector<std::string> ProgramCandidates(const std::string& aName) {
  if (aName.find('/') != std::string::npos) return {aName};
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> candidates;
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(start, end - start);
    candidates.push_back((folder.empty() ? std::string(".") : folder) + "/" + aName);
    start = end + 1;
  }
  return candidates;
}

// What the child of a spawn does before it runs the program; it shares the caller's memory until
// then and writes nothing but Error.
struct TSpawnChild {
  std::vector<const char*> Files;
  char* const* Argv;
  int Streams[3];  // a descriptor of ours per standard stream, or -1 to keep it
  bool NewSession;
  int Error = 0;  // why no file could be run
};

// The kernel's signal sets, all 64 signals: the C library's calls leave out the two it keeps for
// itself (and its own spawn leaves those ignored in the child), but a child must not start with
// them blocked or ignored either.
constexpr int KernelSignals = 64;
constexpr size_t KernelSigsetSize = KernelSignals / 8;

// Not instrumented by the sanitizers, and it calls the kernel itself rather than the C library: it
// runs on a stack of its own but with the calling thread's thread-local state, which a sanitizer
// keeps its record of the thread in. Its interceptors would change that record for the waiting
// thread (an execve that succeeds never leaves its interceptor; _exit's finalises the sanitizer),
// and ThreadSanitizer then no longer sees that thread's locks.
__attribute__((no_sanitize("address", "thread"))) int SpawnChildMain(void* aChild) {
  auto* child = static_cast<TSpawnChild*>(aChild);
  // Every signal at its default (SIG_DFL, no flags, no mask: all zero in every layout the kernel
  // knows), then none blocked. The caller blocked all of them before the clone, so none of its
  // handlers can run here meanwhile.
  const unsigned long defaults[4] = {};
  for (int signal = 1; signal <= KernelSignals; ++signal)
    if (signal != SIGKILL && signal != SIGSTOP) syscall(SYS_rt_sigaction, signal, defaults, nullptr, KernelSigsetSize);
  const uint64_t none = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, KernelSigsetSize);
  if (child->NewSession) syscall(SYS_setsid);
  for (int stream = 0; stream < 3; ++stream) {
    const int source = child->Streams[stream];
    if (source < 0) continue;
    // dup2 onto itself would keep the close-on-exec mark.
    if ((source == stream ? syscall(SYS_fcntl, stream, F_SETFD, 0) : syscall(SYS_dup2, source, stream)) < 0) {
      child->Error = errno;
      syscall(SYS_exit_group, 127);
    }
  }
  // As execvp searches: a file that is not there, or not ours to run, passes to the next.
  int error = ENOENT;
  bool denied = false;
  for (const char* file : child->Files) {
    syscall(SYS_execve, file, child->Argv, environ);
    error = errno;
    if (error == EACCES) denied = true;
    if (error != ENOENT && error != ENOTDIR && error != EACCES) break;
  }
  child->Error = denied && (error == ENOENT || error == ENOTDIR) ? EACCES : error;
  syscall(SYS_exit_group, 127);
  return 127;
}

// The C library's clone. ThreadSanitizer takes every clone for a fork: the child resets the
// sanitizer's record of the process, which with CLONE_VM is this process's own record, and the
// sanitizer then no longer sees this thread's locks (every later hand-over under a lock reads as a
// race). The child here runs nothing the sanitizer needs to know of.
using TClone = int (*)(int (*)(void*), void*, int, void*, ...);
TClone SystemClone() {
#if defined(__SANITIZE_THREAD__)
  static const TClone system = [] {
    void* library = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    void* found = library ? dlsym(library, "clone") : nullptr;
    return found ? reinterpret_cast<TClone>(found) : &clone;
  }();
  return system;
#else
  return &clone;
#endif
}

}  // namespace

int SpawnProcess(const std::vector<std::string>& aArgs, const TChildStart& aStart) {
  auto argv = Argv(aArgs);
  const std::vector<std::string> candidates = ProgramCandidates(aArgs[0]);
  TSpawnChild child{.Argv = argv.data(), .Streams = {-1, -1, -1}, .NewSession = aStart.NewSession};
  for (const std::string& candidate : candidates) child.Files.push_back(candidate.c_str());
  int null = -1;
  const int asked[3] = {aStart.Input, aStart.Output, aStart.Error};
  for (int stream = 0; stream < 3; ++stream) {
    if (asked[stream] == TChildStart::Null) {
      if (null < 0) null = open("/dev/null", O_RDWR | O_CLOEXEC);
      child.Streams[stream] = null;
    } else {
      child.Streams[stream] = asked[stream];
    }
  }
  // The child runs on a stack of its own in our memory, as the C library's spawn does, with this
  // thread held until the program runs or cannot.
  constexpr size_t StackSize = 256 * 1024;
  void* stack = mmap(nullptr, StackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  int error = stack == MAP_FAILED ? errno : 0;
  pid_t pid = -1;
  if (!error) {
    const uint64_t all = ~uint64_t(0);
    uint64_t before = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, &before, KernelSigsetSize);
    pid =
        SystemClone()(SpawnChildMain, static_cast<char*>(stack) + StackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &child);
    error = pid < 0 ? errno : 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &before, nullptr, KernelSigsetSize);
    munmap(stack, StackSize);
  }
  if (null >= 0) close(null);
  if (!error && child.Error) {
    error = child.Error;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (error) throw std::runtime_error(LoadResStringFormat(SProgramStartError, {aArgs[0], std::strerror(error)}));
  return pid;
}

TProcessResult RunProcess(const std::vector<std::string>& aArgs, bool aMergeStderr) {
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  pid_t pid = 0;
  try {
    pid = SpawnProcess(
        aArgs,
        {.Input = TChildStart::Null, .Output = pipefd[1], .Error = aMergeStderr ? pipefd[1] : TChildStart::Inherit});
  } catch (...) {
    close(pipefd[0]);
    close(pipefd[1]);
    throw;
  }
  close(pipefd[1]);
  TProcessResult result;
  char buf[4096];
  for (;;) {
    ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n > 0) {
      result.Output.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(pipefd[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

int RunProcessAttached(const std::vector<std::string>& aArgs) {
  const pid_t pid = SpawnProcess(aArgs);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int StartProcess(const std::vector<std::string>& aArgs) { return SpawnProcess(aArgs); }

int ProcessEndDescriptor(int aPid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, aPid, 0));
#else
  (void)aPid;
  return -1;
#endif
}

std::optional<int> ProcessExitCode(int aPid) {
  int status = 0;
  pid_t ended = 0;
  do {
    ended = waitpid(aPid, &status, WNOHANG);
  } while (ended < 0 && errno == EINTR);
  if (ended == 0) return std::nullopt;
  // Reaped by someone else already: its status is lost, which is no success.
  if (ended < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// The thread that reaps the children nobody waits for. Each child's end is watched through a
// descriptor where the system offers one, up to a bound (a program that hangs at every poll
// must not take every descriptor of the process); the others are looked at a few times a second.
class TProcessWatcher {
 public:
  static TProcessWatcher& Instance() {
    static TProcessWatcher watcher;
    return watcher;
  }

  void Add(int aPid, TProcessEnded aEnded) {
    std::lock_guard lock(FLock);
    if (!FThread.joinable()) FThread = std::thread([this] { Run(); });
    FAdded.push_back({aPid, -1, std::move(aEnded)});
    Wake();
  }

  ~TProcessWatcher() {
    {
      std::lock_guard lock(FLock);
      FStopping = true;
      Wake();
    }
    if (FThread.joinable()) FThread.join();
    if (FWake >= 0) close(FWake);
  }

 private:
  struct TWatched {
    int Pid;
    int EndDescriptor;
    TProcessEnded Ended;
  };
  static constexpr size_t MaxEndDescriptors = 64;
  static constexpr int LookInterval = 200;  // ms, for children watched without a descriptor

  TProcessWatcher() : FWake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  void Wake() {
    if (FWake < 0) return;
    const uint64_t one = 1;
    ssize_t n = write(FWake, &one, sizeof one);
    (void)n;
  }

  // Takes the children added since the last round; false when the process ends.
  bool TakeAdded(std::vector<TWatched>& aWatched) {
    std::lock_guard lock(FLock);
    if (FStopping) return false;
    size_t descriptors = 0;
    for (const TWatched& w : aWatched) descriptors += w.EndDescriptor >= 0 ? 1 : 0;
    for (TWatched& added : FAdded) {
      if (descriptors < MaxEndDescriptors) added.EndDescriptor = ProcessEndDescriptor(added.Pid);
      descriptors += added.EndDescriptor >= 0 ? 1 : 0;
      aWatched.push_back(std::move(added));
    }
    FAdded.clear();
    return true;
  }

  void Run() {
    std::vector<TWatched> watched;
    while (TakeAdded(watched)) {
      std::vector<pollfd> fds{{FWake, POLLIN, 0}};
      bool looked = false;
      for (const TWatched& w : watched) {
        if (w.EndDescriptor >= 0)
          fds.push_back({w.EndDescriptor, POLLIN, 0});
        else
          looked = true;
      }
      // Without an eventfd nothing wakes the thread: it looks as often as for a child without
      // a descriptor.
      const int timeout = looked || FWake < 0 ? LookInterval : -1;
      if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
        std::this_thread::sleep_for(std::chrono::milliseconds(LookInterval));
      uint64_t count = 0;
      if (FWake >= 0) {
        ssize_t n = read(FWake, &count, sizeof count);
        (void)n;
      }
      for (auto it = watched.begin(); it != watched.end();) {
        const std::optional<int> code = ProcessExitCode(it->Pid);
        if (!code) {
          ++it;
          continue;
        }
        if (it->EndDescriptor >= 0) close(it->EndDescriptor);
        if (it->Ended) it->Ended(*code);
        it = watched.erase(it);
      }
    }
    for (const TWatched& w : watched)
      if (w.EndDescriptor >= 0) close(w.EndDescriptor);
  }

  std::mutex FLock;
  std::vector<TWatched> FAdded;
  bool FStopping = false;
  const int FWake;
  std::thread FThread;
};

}  // namespace

void WatchProcess(int aPid, TProcessEnded aEnded) { TProcessWatcher::Instance().Add(aPid, std::move(aEnded)); }

std::string ResolveProgram(const std::string& aName) {
  if (aName.empty()) return {};
  for (const std::string& candidate : ProgramCandidates(aName))
    if (candidate == aName || access(candidate.c_str(), X_OK) == 0) return candidate;
  return {};
}

void StartDetachedProcess(const std::vector<std::string>& aArgs, bool aHidden, TProcessEnded aEnded) {
  TChildStart start;
  if (aHidden)
    start = {.Input = TChildStart::Null, .Output = TChildStart::Null, .Error = TChildStart::Null, .NewSession = true};
  WatchProcess(SpawnProcess(aArgs, start), std::move(aEnded));
}

}  // namespace km
