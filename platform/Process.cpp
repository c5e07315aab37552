#include "platform/Process.h"
#include "platform/ResourceString.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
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

// What a child starts with: no signal blocked and every signal at its default. The programs block
// the stop signals on every thread (one thread waits for them) and pass over SIGPIPE; a child
// inheriting that could not be stopped with SIGTERM or Ctrl+C, nor end on a closed pipe.
class TSpawnAttributes {
 public:
  TSpawnAttributes() {
    posix_spawnattr_init(&FAttributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&FAttributes, &none);
    posix_spawnattr_setsigdefault(&FAttributes, &all);
    posix_spawnattr_setflags(&FAttributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~TSpawnAttributes() { posix_spawnattr_destroy(&FAttributes); }
  TSpawnAttributes(const TSpawnAttributes&) = delete;
  TSpawnAttributes& operator=(const TSpawnAttributes&) = delete;
  const posix_spawnattr_t* Get() const { return &FAttributes; }

 private:
  posix_spawnattr_t FAttributes;
};

}  // namespace

TProcessResult RunProcess(const std::vector<std::string>& aArgs, bool aMergeStderr) {
  auto argv = Argv(aArgs);
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
  if (aMergeStderr) posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const TSpawnAttributes attributes;
  int rc = posix_spawnp(&pid, argv[0], &actions, attributes.Get(), argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipefd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    throw std::runtime_error(LoadResStringFormat(SProgramStartError, {aArgs[0], std::strerror(rc)}));
  }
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

int StartProcess(const std::vector<std::string>& aArgs) {
  auto argv = Argv(aArgs);
  pid_t pid = 0;
  const TSpawnAttributes attributes;
  int rc = posix_spawnp(&pid, argv[0], nullptr, attributes.Get(), argv.data(), environ);
  if (rc != 0) throw std::runtime_error(LoadResStringFormat(SProgramStartError, {aArgs[0], std::strerror(rc)}));
  return pid;
}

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

// The file execv would run for aName: as given when it holds a slash, else the first executable
// of that name in PATH; empty when there is none.
std::string ResolveProgram(const std::string& aName) {
  if (aName.empty()) return {};
  if (aName.find('/') != std::string::npos) return aName;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + aName;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

}  // namespace

void StartDetachedProcess(const std::vector<std::string>& aArgs, bool aHidden) {
  auto argv = Argv(aArgs);
  const std::string program = ResolveProgram(aArgs[0]);
  if (program.empty())
    throw std::runtime_error(LoadResStringFormat(SProgramStartError, {aArgs[0], std::strerror(ENOENT)}));
  // The grandchild reports a failed exec through this pipe; a successful exec closes it empty.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  // Everything the children use is made before the fork: after it only async-signal-safe calls.
  const char* file = program.c_str();
  pid_t child = fork();
  if (child < 0) {
    int error = errno;
    close(report[0]);
    close(report[1]);
    throw std::runtime_error(LoadResStringFormat(SProgramStartError, {aArgs[0], std::strerror(error)}));
  }
  if (child == 0) {
    close(report[0]);
    if (aHidden) setsid();
    pid_t grandchild = fork();
    if (grandchild == 0) {
      if (aHidden) {
        int null = open("/dev/null", O_RDWR);
        if (null >= 0)
          for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, stream);
        if (null > STDERR_FILENO) close(null);
      }
      execve(file, argv.data(), environ);
      int error = errno;
      ssize_t n = write(report[1], &error, sizeof error);
      (void)n;
      _exit(127);
    }
    if (grandchild < 0) {
      int error = errno;
      ssize_t n = write(report[1], &error, sizeof error);
      (void)n;
    }
    _exit(0);
  }
  close(report[1]);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error))
    throw std::runtime_error(LoadResStringFormat(SProgramStartError, {aArgs[0], std::strerror(error)}));
}

}  // namespace km
