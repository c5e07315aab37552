#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ConfigurationFolder.h"
#include "platform/StopRequest.h"
#include <set>

namespace km {

using TClock = std::chrono::steady_clock;

// The mutex a lock file holds. A process-shared robust mutex in a shared mapping: taking and
// giving it back costs no system call while nobody else wants it, and a holder that dies leaves it
// to the next taker instead of holding it for ever.
struct TSharedLock {
  uint64_t Magic;
  pthread_mutex_t Mutex;
};
constexpr uint64_t kSharedLockMagic = 0x314B434F4C564D58ull;  // "XMVLOCK1"
constexpr off_t kSharedLockSize = sizeof(TSharedLock);

struct TNamedMutexState {
  std::mutex Lock;
  std::condition_variable Released;
  std::thread::id Owner;
  unsigned Count = 0;
  // The lock file stays open and mapped between acquisitions: the path it was opened at, and
  // the fork generation that mapped it.
  int Fd = -1;
  std::string FdFolder;
  unsigned FdGeneration = 0;
  // The settings (folders, report handler) the open file was last found right for.
  unsigned FdSettings = 0;
  TSharedLock* Shared = nullptr;
  // When the open file was last found still linked under its name.
  TClock::time_point LinkedAt;
  // Locked inside this process only: no lock file could be used (with a report handler).
  bool InProcessOnly = false;
};

namespace {

constexpr const char* kLockFolderName = "kavexmerovia";
constexpr const char* kSystemLockFolder = "/run/lock";

// States live as long as the process: there is one per physical link, a handful at most.
std::mutex GRegistryLock;
std::map<std::string, std::unique_ptr<TNamedMutexState>, std::less<>> GRegistry;
std::string GFolderOverride;
std::string GPrivateFolderOverride;
TNamedMutexReport GNamedMutexReport;
// Counts the changes of the three above: an open lock file found right since the last change is
// kept without reading them again, as every exchange of a link would.
std::atomic<unsigned> GSettingsGeneration{1};
// The refusals told already, and how many names are locked inside this process only.
std::set<std::string> GNamedMutexReported;
unsigned GInProcessOnly = 0;

// A wait for a lock looks at the stop request this often.
constexpr std::chrono::milliseconds kStopSlice{50};

TNamedMutexReport Report() {
  std::lock_guard<std::mutex> guard(GRegistryLock);
  return GNamedMutexReport;
}

void ReportLockRefusal(const TNamedMutexReport& aReport, const std::string& aRefusal) {
  {
    std::lock_guard<std::mutex> guard(GRegistryLock);
    if (!GNamedMutexReported.insert(aRefusal).second) return;
  }
  aReport(TNamedMutexEvent::neRefused, aRefusal);
}

[[noreturn]] void Stopped(std::string_view aName) {
  throw ENamedMutexError(ENamedMutexError::TKind::bkBusy,
                         "stop requested while waiting for \"" + std::string(aName) + "\"");
}

// A forked child maps its lock files anew: it may have changed its user since, and the files
// must be checked for the user it is now, not reached through its parent's mapping.
std::atomic<unsigned> GForkGeneration{1};
void CountFork() { GForkGeneration.fetch_add(1, std::memory_order_relaxed); }
const bool GForkHandler = [] { return pthread_atfork(nullptr, nullptr, CountFork) == 0; }();

TNamedMutexState& StateOf(std::string_view aName) {
  // A polling thread asks for the same link at every exchange: its last answer is kept (states
  // are never freed), so the registry's lock, which every thread shares, is taken only when the
  // thread turns to another link.
  thread_local std::string lastName;
  thread_local TNamedMutexState* lastState = nullptr;
  if (lastState != nullptr && lastName == aName) return *lastState;
  std::lock_guard<std::mutex> guard(GRegistryLock);
  auto it = GRegistry.find(aName);
  if (it == GRegistry.end()) it = GRegistry.emplace(std::string(aName), std::make_unique<TNamedMutexState>()).first;
  lastName = aName;
  lastState = it->second.get();
  return *lastState;
}

bool WritableFolder(const std::string& aFolder) {
  std::error_code ec;
  return std::filesystem::is_directory(aFolder, ec) && access(aFolder.c_str(), W_OK | X_OK) == 0;
}

[[noreturn]] void Unusable(const std::string& aWhat, const std::string& aPath) {
  throw ENamedMutexError(ENamedMutexError::TKind::bkUnusable, aWhat + " \"" + aPath + "\"");
}

[[noreturn]] void UnusableErrno(const std::string& aWhat, const std::string& aPath) {
  const int error = errno;
  throw ENamedMutexError(ENamedMutexError::TKind::bkUnusable, aWhat + " \"" + aPath + "\": " + std::strerror(error));
}

// The group the operators of this installation share: the configuration folder's.
gid_t SharedGroup() {
  struct stat st {};
  try {
    if (stat(ConfigurationDirectory().c_str(), &st) == 0) return st.st_gid;
  } catch (const std::exception&) {
    // No configuration folder to take a group from: the lock folder stays private.
  }
  return getegid();
}

// A new folder is private until its group is set, so nobody else can get in meanwhile; a
// private one stays so.
void CreateLockFolder(const std::string& aFolder, bool aPrivate) {
  if (mkdir(aFolder.c_str(), 0700) != 0) {
    if (errno == EEXIST) return;  // checked by the caller like any existing folder
    UnusableErrno("cannot create the lock folder", aFolder);
  }
  if (aPrivate) return;
  const gid_t group = SharedGroup();
  // Set-group-ID so the lock files get the shared group; sticky so no member can delete a lock
  // file another member created (a deleted file held open no longer serialises anyone).
  if (chown(aFolder.c_str(), static_cast<uid_t>(-1), group) == 0) chmod(aFolder.c_str(), 03770);
}

// Opens the lock folder, creating it when missing, and accepts it only when nobody outside
// the system's own users can change its entries: a real folder (no symbolic link), owned by
// this user or root, not writable by others, group-writable only for the shared group. A
// private folder: this user's, and nobody else's to enter.
int OpenLockFolder(const std::string& aFolder, bool aPrivate) {
  CreateLockFolder(aFolder, aPrivate);
  int fd = open(aFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) UnusableErrno("cannot open the lock folder", aFolder);
  struct stat st {};
  std::string refusal;
  if (fstat(fd, &st) != 0)
    refusal = "cannot examine the lock folder";
  else if (!S_ISDIR(st.st_mode))
    refusal = "not a folder";
  else if (st.st_uid != geteuid() && (aPrivate || st.st_uid != 0))
    refusal = "the lock folder belongs to another user";
  else if (aPrivate && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    refusal = "the private lock folder is open to other users";
  else if ((st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != SharedGroup()))
    refusal = "the lock folder is writable by other users";
  if (!refusal.empty()) {
    close(fd);
    Unusable(refusal, aFolder);
  }
  return fd;
}

// Makes a lock file complete under a private name and only then links it under its own name,
// so nobody ever opens a lock file whose mutex is not ready. False when another process linked
// its file first (that one is used).
bool CreateLockFile(int aFolder, const std::string& aName, const std::string& aPath) {
  const std::string draft = aName + ".new-" + std::to_string(getpid()) + "-" +
                            std::to_string(reinterpret_cast<uintptr_t>(&aName) ^ static_cast<uintptr_t>(gettid()));
  int fd = openat(aFolder, draft.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
  // A draft of the same name can only be left by a process of the same number that died while
  // making it.
  if (fd < 0 && errno == EEXIST && unlinkat(aFolder, draft.c_str(), 0) == 0)
    fd = openat(aFolder, draft.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
  if (fd < 0) UnusableErrno("cannot create the lock file", aPath);
  fchmod(fd, 0660);  // the other program opens it through the shared group
  void* memory = MAP_FAILED;
  bool made = ftruncate(fd, kSharedLockSize) == 0;
  if (made) memory = mmap(nullptr, kSharedLockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  made = memory != MAP_FAILED;
  if (made) {
    auto* lock = static_cast<TSharedLock*>(memory);
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    made = pthread_mutex_init(&lock->Mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    lock->Magic = kSharedLockMagic;
    munmap(memory, kSharedLockSize);
  }
  const int error = errno;
  bool linked = made && linkat(aFolder, draft.c_str(), aFolder, aName.c_str(), 0) == 0;
  const int linkError = errno;
  unlinkat(aFolder, draft.c_str(), 0);
  close(fd);
  if (!made) {
    errno = error;
    UnusableErrno("cannot create the lock file", aPath);
  }
  if (!linked && linkError != EEXIST) {
    errno = linkError;
    UnusableErrno("cannot create the lock file", aPath);
  }
  return linked;
}

// Opens the lock file, creating it when missing. O_NOFOLLOW keeps planted links out and
// O_NONBLOCK a planted FIFO from stalling the open. The file must be ours (or the other
// program's, through the shared group) and hold a mutex made by us.
int OpenLockFile(int aFolder, const std::string& aName, const std::string& aPath, const struct stat& aFolderStat) {
  int fd = -1;
  for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
    fd = openat(aFolder, aName.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) break;
    if (errno != ENOENT) UnusableErrno("cannot open the lock file", aPath);
    CreateLockFile(aFolder, aName, aPath);
  }
  if (fd < 0) Unusable("cannot open the lock file", aPath);
  struct stat st {};
  std::string refusal;
  if (fstat(fd, &st) != 0)
    refusal = "cannot examine the lock file";
  else if (!S_ISREG(st.st_mode))
    refusal = "the lock file is not a regular file";
  else if (st.st_uid != geteuid() && st.st_uid != 0 && st.st_uid != aFolderStat.st_uid &&
           !((aFolderStat.st_mode & S_IWGRP) != 0 && st.st_gid == aFolderStat.st_gid))
    refusal = "the lock file belongs to another user";
  else if (st.st_size != kSharedLockSize)
    refusal = "the lock file is not a lock file of ours";
  if (!refusal.empty()) {
    close(fd);
    Unusable(refusal, aPath);
  }
  return fd;
}

std::string EncodedName(std::string_view aName) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : aName) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    }
  }
  // File names end at 255 bytes; long names keep a readable head and a hash of the whole.
  constexpr size_t kMaxEncoded = 200;
  if (encoded.size() > kMaxEncoded) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : aName) hash = (hash ^ c) * 1099511628211ull;
    std::string tail = "~";
    for (int shift = 60; shift >= 0; shift -= 4) tail += kHex[(hash >> shift) & 0x0F];
    encoded = encoded.substr(0, kMaxEncoded - tail.size()) + tail;
  }
  return encoded + ".mutex";
}

// Opens the lock file of aPath's folder after checking the folder and the file.
int OpenCheckedLockFile(const std::string& aFolder, const std::string& aFile, const std::string& aPath, bool aPrivate) {
  int folderFd = OpenLockFolder(aFolder, aPrivate);
  struct stat folderStat {};
  fstat(folderFd, &folderStat);
  int fd = -1;
  try {
    fd = OpenLockFile(folderFd, aFile, aPath, folderStat);
  } catch (...) {
    close(folderFd);
    throw;
  }
  close(folderFd);
  return fd;
}

void CloseLockFile(TNamedMutexState& aState) {
  if (aState.Shared != nullptr) munmap(aState.Shared, kSharedLockSize);
  if (aState.Fd >= 0) close(aState.Fd);
  aState.Shared = nullptr;
  aState.Fd = -1;
  aState.FdFolder.clear();
}

// A lock file removed since it was opened (a cleaner of the temporary folder, a test) no longer
// serialises anyone who opens the name now; looked at no more than once a second.
bool StillLinked(TNamedMutexState& aState) {
  const auto now = TClock::now();
  if (now - aState.LinkedAt < std::chrono::seconds(1)) return true;
  struct stat st {};
  if (fstat(aState.Fd, &st) != 0 || st.st_nlink == 0) return false;
  aState.LinkedAt = now;
  return true;
}

// Opens, checks and maps the lock file of aName.
void MapLockFile(TNamedMutexState& aState, std::string_view aName, const std::string& aFolder, bool aPrivate) {
  const std::string file = EncodedName(aName);
  const std::string path = (std::filesystem::path(aFolder) / file).string();
  const int fd = OpenCheckedLockFile(aFolder, file, path, aPrivate);
  void* memory = mmap(nullptr, kSharedLockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    const int error = errno;
    close(fd);
    errno = error;
    UnusableErrno("cannot map the lock file", path);
  }
  auto* shared = static_cast<TSharedLock*>(memory);
  if (shared->Magic != kSharedLockMagic) {
    munmap(memory, kSharedLockSize);
    close(fd);
    Unusable("the lock file is not a lock file of ours", path);
  }
  aState.Fd = fd;
  aState.Shared = shared;
  aState.FdFolder = aFolder;
  aState.FdGeneration = GForkGeneration.load(std::memory_order_relaxed);
  aState.LinkedAt = TClock::now();
}

// A file lock is had again after a spell inside the process only: told when the last such name
// has one.
void FileLockHad(TNamedMutexState& aState, const TNamedMutexReport& aReport) {
  if (!aState.InProcessOnly) return;
  aState.InProcessOnly = false;
  bool last = false;
  {
    std::lock_guard<std::mutex> guard(GRegistryLock);
    last = GInProcessOnly > 0 && --GInProcessOnly == 0;
  }
  if (last && aReport) aReport(TNamedMutexEvent::neFileLocksBack, "");
}

// After aRefusal of the shared lock file: the private folder's, else the process alone. False
// when the lock is to be had inside the process only.
bool MapPrivateLockFile(TNamedMutexState& aState, std::string_view aName, const TNamedMutexReport& aReport,
                        const std::string& aRefusal) {
  ReportLockRefusal(aReport, aRefusal);
  try {
    MapLockFile(aState, aName, NamedMutexPrivateFolder(), true);
    FileLockHad(aState, aReport);
    return true;
  } catch (const ENamedMutexError& e) {
    if (aState.InProcessOnly) return false;
    aState.InProcessOnly = true;
    bool first = false;
    {
      std::lock_guard<std::mutex> guard(GRegistryLock);
      first = GInProcessOnly++ == 0;
    }
    if (first) aReport(TNamedMutexEvent::neInProcessOnly, e.what());
    return false;
  }
}

// Opens and maps the lock file of aName: the shared folder's, or with a report handler after a
// refusal the private one. False when the lock is to be had inside the process only.
bool MapAnyLockFile(TNamedMutexState& aState, std::string_view aName, const std::string& aFolder) {
  const TNamedMutexReport report = Report();
  try {
    MapLockFile(aState, aName, aFolder, false);
  } catch (const ENamedMutexError& e) {
    if (!report) throw;
    return MapPrivateLockFile(aState, aName, report, e.what());
  }
  FileLockHad(aState, report);
  return true;
}

timespec MonotonicTimespec(TClock::time_point aTime) {
  const auto sinceEpoch = aTime.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
  return {static_cast<time_t>(seconds.count()),
          static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count())};
}

// Takes the shared mutex of aState by aDeadline, opening (and checking) the lock file only when
// it is not open from an earlier acquisition. Returns with no file lock when the lock is had
// inside the process only.
void LockFile(TNamedMutexState& aState, std::string_view aName, TClock::time_point aDeadline) {
  const unsigned settings = GSettingsGeneration.load();
  if (aState.Fd >= 0 && aState.FdGeneration != GForkGeneration.load(std::memory_order_relaxed)) CloseLockFile(aState);
  if (aState.Fd >= 0 && aState.FdSettings != settings) {
    const std::string folder = NamedMutexFolder();
    const bool keep = aState.FdFolder == folder || (Report() && aState.FdFolder == NamedMutexPrivateFolder());
    if (keep)
      aState.FdSettings = settings;
    else
      CloseLockFile(aState);
  }
  for (;;) {
    if (aState.Fd < 0) {
      if (!MapAnyLockFile(aState, aName, NamedMutexFolder())) return;
      aState.FdSettings = settings;
    }
    // Overwritten since it was mapped (by a member of the shared group): no mutex of ours left.
    if (aState.Shared->Magic != kSharedLockMagic) {
      const std::string path = (std::filesystem::path(aState.FdFolder) / EncodedName(aName)).string();
      CloseLockFile(aState);
      const TNamedMutexReport report = Report();
      if (!report) Unusable("the lock file is not a lock file of ours", path);
      if (!MapPrivateLockFile(aState, aName, report, "the lock file is not a lock file of ours \"" + path + "\""))
        return;
      continue;
    }
    // In slices, so that a stop request ends the wait for a holder that keeps the link.
    const timespec slice = MonotonicTimespec(std::min(aDeadline, TClock::now() + kStopSlice));
    int result = pthread_mutex_clocklock(&aState.Shared->Mutex, CLOCK_MONOTONIC, &slice);
    // Its holder died with it: what it guarded is a link, which the next exchange starts afresh.
    if (result == EOWNERDEAD) result = pthread_mutex_consistent(&aState.Shared->Mutex);
    if (result == 0) {
      if (StillLinked(aState)) return;
      pthread_mutex_unlock(&aState.Shared->Mutex);
      CloseLockFile(aState);
      continue;
    }
    if (result == ETIMEDOUT) {
      if (TClock::now() < aDeadline && !StopRequested()) continue;
      if (StopRequested()) Stopped(aName);
      throw ENamedMutexError(ENamedMutexError::TKind::bkBusy,
                             "held by another process: \"" + NamedMutexFileName(aName) + "\"");
    }
    const std::string path = (std::filesystem::path(aState.FdFolder) / EncodedName(aName)).string();
    CloseLockFile(aState);
    const std::string refusal = std::string("cannot lock the lock file \"") + path + "\": " + std::strerror(result);
    const TNamedMutexReport report = Report();
    if (!report) throw ENamedMutexError(ENamedMutexError::TKind::bkUnusable, refusal);
    if (!MapPrivateLockFile(aState, aName, report, refusal)) return;
  }
}

}  // namespace

std::string NamedMutexFolder() {
  {
    std::lock_guard<std::mutex> guard(GRegistryLock);
    if (!GFolderOverride.empty()) return GFolderOverride;
  }
  // Whether /run/lock is ours to use does not change while the program runs: asked once.
  static const std::string folder = [] {
    if (WritableFolder(kSystemLockFolder)) return NamedMutexSystemFolder();
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    return ((ec ? std::filesystem::path("/tmp") : temp) / kLockFolderName).string();
  }();
  return folder;
}

std::string NamedMutexSystemFolder() { return (std::filesystem::path(kSystemLockFolder) / kLockFolderName).string(); }

void SetNamedMutexFolder(std::string aFolder) {
  std::lock_guard<std::mutex> guard(GRegistryLock);
  GFolderOverride = std::move(aFolder);
  GSettingsGeneration.fetch_add(1);
}

std::string NamedMutexPrivateFolder() {
  {
    std::lock_guard<std::mutex> guard(GRegistryLock);
    if (!GPrivateFolderOverride.empty()) return GPrivateFolderOverride;
  }
  if (geteuid() == 0) return "/run/kavexmerovia";
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/')
    return (std::filesystem::path(runtime) / kLockFolderName).string();
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  return ((ec ? std::filesystem::path("/tmp") : temp) /
          (std::string(kLockFolderName) + "-" + std::to_string(geteuid())))
      .string();
}

void SetNamedMutexPrivateFolder(std::string aFolder) {
  std::lock_guard<std::mutex> guard(GRegistryLock);
  GPrivateFolderOverride = std::move(aFolder);
  GSettingsGeneration.fetch_add(1);
}

void SetNamedMutexReport(TNamedMutexReport aReport) {
  std::lock_guard<std::mutex> guard(GRegistryLock);
  GNamedMutexReport = std::move(aReport);
  GSettingsGeneration.fetch_add(1);
  // A new handler hears of every refusal again.
  GNamedMutexReported.clear();
}

std::string InstanceLockFileName(std::string_view aName, std::string& aRefusal) {
  aRefusal.clear();
  const std::string file = EncodedName(aName);
  try {
    const std::string folder = NamedMutexFolder();
    close(OpenLockFolder(folder, false));
    return (std::filesystem::path(folder) / file).string();
  } catch (const ENamedMutexError& e) {
    aRefusal = e.what();
  }
  const std::string folder = NamedMutexPrivateFolder();
  close(OpenLockFolder(folder, true));
  return (std::filesystem::path(folder) / file).string();
}

std::string NamedMutexFileName(std::string_view aName) {
  return (std::filesystem::path(NamedMutexFolder()) / EncodedName(aName)).string();
}

TNamedMutexHandle AcquireNamedMutex(std::string_view aName, std::chrono::milliseconds aTimeout) {
  const auto deadline = TClock::now() + aTimeout;
  TNamedMutexState& state = StateOf(aName);
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(state.Lock);
  if (state.Count > 0 && state.Owner == self) {
    ++state.Count;
    return &state;
  }
  // In slices, so that a stop request ends the wait for a thread that keeps the link; a slice is
  // waited first, so a caller that tries again at once never spins.
  while (state.Count != 0) {
    if (TClock::now() >= deadline)
      throw ENamedMutexError(ENamedMutexError::TKind::bkBusy, "held by another thread: \"" + std::string(aName) + "\"");
    state.Released.wait_until(lock, std::min(deadline, TClock::now() + kStopSlice));
    if (state.Count != 0 && StopRequested()) Stopped(aName);
  }
  state.Owner = self;
  state.Count = 1;
  lock.unlock();
  // The file lock may wait for the other program; other threads of this one wait on Released.
  // The file fields are this thread's alone while it is the owner.
  try {
    LockFile(state, aName, deadline);
  } catch (...) {
    lock.lock();
    state.Owner = std::thread::id();
    state.Count = 0;
    lock.unlock();
    state.Released.notify_one();
    throw;
  }
  return &state;
}

void ReleaseNamedMutex(TNamedMutexHandle aHandle) {
  if (aHandle == nullptr) return;
  std::unique_lock<std::mutex> lock(aHandle->Lock);
  if (aHandle->Count == 0 || aHandle->Owner != std::this_thread::get_id())
    throw std::logic_error("named mutex released by a thread that does not own it");
  if (--aHandle->Count > 0) return;
  if (aHandle->Shared != nullptr) pthread_mutex_unlock(&aHandle->Shared->Mutex);
  aHandle->Owner = std::thread::id();
  lock.unlock();
  aHandle->Released.notify_one();
}

}  // namespace km

namespace km {

bool NamedMutexFree(std::string_view aName) {
  const int fd = open(NamedMutexFileName(aName).c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  void* memory = mmap(nullptr, kSharedLockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (memory == MAP_FAILED) return true;
  auto* shared = static_cast<TSharedLock*>(memory);
  int result = pthread_mutex_trylock(&shared->Mutex);
  if (result == EOWNERDEAD) result = pthread_mutex_consistent(&shared->Mutex);
  if (result == 0) pthread_mutex_unlock(&shared->Mutex);
  munmap(memory, kSharedLockSize);
  return result == 0;
}

}  // namespace km
