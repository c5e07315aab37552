#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace km {

struct TNamedMutexState {
  std::mutex Lock;
  std::condition_variable Released;
  std::thread::id Owner;
  unsigned Count = 0;
  int Fd = -1;
};

namespace {

// States live as long as the process: there is one per physical link, a handful at most.
std::mutex GRegistryLock;
std::map<std::string, std::unique_ptr<TNamedMutexState>, std::less<>> GRegistry;
std::string GFolderOverride;

TNamedMutexState& StateOf(std::string_view aName) {
  std::lock_guard<std::mutex> guard(GRegistryLock);
  auto it = GRegistry.find(aName);
  if (it == GRegistry.end())
    it = GRegistry.emplace(std::string(aName), std::make_unique<TNamedMutexState>()).first;
  return *it->second;
}

bool WritableFolder(const std::string& aFolder) {
  std::error_code ec;
  return std::filesystem::is_directory(aFolder, ec) && access(aFolder.c_str(), W_OK | X_OK) == 0;
}

// Opens without creating first: in a sticky world-writable folder the kernel may refuse
// O_CREAT on a file another user created (protected_regular), while a plain open is allowed.
// A read-only descriptor is all flock needs, and O_NOFOLLOW keeps planted links out.
int OpenLockFile(const std::string& aPath) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open(aPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = open(aPath.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      // Both programs may run under different users: everyone may open the file.
      fchmod(fd, 0644);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

int LockFile(const std::string& aPath) {
  int fd = OpenLockFile(aPath);
  if (fd < 0) return -1;
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

std::string NamedMutexFolder() {
  {
    std::lock_guard<std::mutex> guard(GRegistryLock);
    if (!GFolderOverride.empty()) return GFolderOverride;
  }
  if (WritableFolder("/run/lock")) return "/run/lock";
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : temp.string();
}

void SetNamedMutexFolder(std::string aFolder) {
  std::lock_guard<std::mutex> guard(GRegistryLock);
  GFolderOverride = std::move(aFolder);
}

std::string NamedMutexFileName(std::string_view aName) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : aName) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-';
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
  return (std::filesystem::path(NamedMutexFolder()) / (encoded + ".lock")).string();
}

TNamedMutexHandle AcquireNamedMutex(std::string_view aName) {
  TNamedMutexState& state = StateOf(aName);
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(state.Lock);
  if (state.Count > 0 && state.Owner == self) {
    ++state.Count;
    return &state;
  }
  state.Released.wait(lock, [&] { return state.Count == 0; });
  state.Owner = self;
  state.Count = 1;
  lock.unlock();
  // The file lock may wait for the other program; other threads of this one wait on Released.
  int fd = LockFile(NamedMutexFileName(aName));
  lock.lock();
  state.Fd = fd;
  return &state;
}

void ReleaseNamedMutex(TNamedMutexHandle aHandle) {
  if (aHandle == nullptr) return;
  std::unique_lock<std::mutex> lock(aHandle->Lock);
  if (aHandle->Count == 0 || aHandle->Owner != std::this_thread::get_id())
    throw std::logic_error("named mutex released by a thread that does not own it");
  if (--aHandle->Count > 0) return;
  if (aHandle->Fd >= 0) {
    flock(aHandle->Fd, LOCK_UN);
    close(aHandle->Fd);
    aHandle->Fd = -1;
  }
  aHandle->Owner = std::thread::id();
  lock.unlock();
  aHandle->Released.notify_one();
}

}  // namespace km
