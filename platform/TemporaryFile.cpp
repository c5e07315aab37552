#include "platform/TemporaryFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <random>
#include <vector>

namespace km {

namespace {

constexpr std::string_view Marker = ".tmp-";
constexpr size_t RandomLength = 6;
constexpr std::string_view Letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Tries at a free random name before giving up.
constexpr int Attempts = 100;

std::string RandomSuffix() {
  unsigned char bytes[RandomLength];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    std::random_device device;
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(device());
  }
  std::string suffix;
  for (unsigned char byte : bytes) suffix += Letters[byte % Letters.size()];
  return suffix;
}

// aStem cut so that the whole name fits a file name, never inside a UTF-8 sequence.
std::string_view FittingStem(std::string_view aStem) {
  const size_t room = NAME_MAX - 1 - Marker.size() - RandomLength;
  if (aStem.size() <= room) return aStem;
  size_t end = room;
  while (end > 0 && (static_cast<unsigned char>(aStem[end]) & 0xC0) == 0x80) --end;
  return aStem.substr(0, end);
}

// A lock of the whole file for this open file description: aType F_WRLCK for the writer, F_RDLCK
// for whoever wants to know whether a writer still holds it.
int LockWhole(int aDescriptor, short aType) {
  struct flock lock {};
  lock.l_type = aType;
  lock.l_whence = SEEK_SET;
  return fcntl(aDescriptor, F_OFD_SETLK, &lock);
}

}  // namespace

TTemporaryFile::TTemporaryFile(const std::string& aFolder, std::string_view aStem, mode_t aMode) {
  const std::string prefix = aFolder + "/." + std::string(FittingStem(aStem)) + std::string(Marker);
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    std::string path = prefix + RandomSuffix();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, aMode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      FPath = std::move(path);
      return;
    }
    // A remover may have looked at it in the moment before the lock: then it is its, or gone.
    const bool locked = LockWhole(fd, F_WRLCK) == 0;
    const int lockError = errno;
    struct stat st {};
    const bool removed = fstat(fd, &st) != 0 || st.st_nlink == 0;
    if ((!locked && (lockError == EAGAIN || lockError == EACCES)) || removed) {
      close(fd);
      if (!removed) unlink(path.c_str());
      continue;
    }
    // A file system without such locks has no remover that could take the file either.
    FPath = std::move(path);
    FDescriptor = fd;
    return;
  }
  errno = EEXIST;
}

TTemporaryFile::~TTemporaryFile() {
  if (FDescriptor < 0) return;
  // Removed while still locked: nobody can take a name that is being given back.
  if (!FCommitted) unlink(FPath.c_str());
  close(FDescriptor);
}

bool TTemporaryFile::Write(std::string_view aData) {
  size_t done = 0;
  while (done < aData.size()) {
    const ssize_t n = write(FDescriptor, aData.data() + done, aData.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool TTemporaryFile::Commit(const std::string& aTarget) {
  if (fsync(FDescriptor) != 0 || rename(FPath.c_str(), aTarget.c_str()) != 0) return false;
  FCommitted = true;
  const bool closed = close(FDescriptor) == 0;
  FDescriptor = -1;
  return closed;
}

std::optional<std::string_view> TemporaryFileStem(std::string_view aName) {
  const size_t tail = Marker.size() + RandomLength;
  if (aName.size() < 2 + tail || aName.front() != '.') return std::nullopt;
  if (aName.substr(aName.size() - tail, Marker.size()) != Marker) return std::nullopt;
  for (char c : aName.substr(aName.size() - RandomLength))
    if (Letters.find(c) == std::string_view::npos) return std::nullopt;
  return aName.substr(1, aName.size() - 1 - tail);
}

size_t RemoveUnlockedFiles(const std::string& aFolder, const std::function<bool(std::string_view aName)>& aLeftover) {
  const int folder = open(aFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return 0;
  std::vector<std::string> candidates;
  if (DIR* dir = fdopendir(dup(folder))) {
    while (const dirent* entry = readdir(dir))
      if (aLeftover(entry->d_name)) candidates.emplace_back(entry->d_name);
    closedir(dir);
  }
  size_t removed = 0;
  for (const std::string& name : candidates) {
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {
    }, named{};
    // Unlocked, and still the file of that name: a writer that is gone left it.
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && LockWhole(fd, F_RDLCK) == 0 &&
        fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino && unlinkat(folder, name.c_str(), 0) == 0)
      ++removed;
    close(fd);
  }
  close(folder);
  return removed;
}

}  // namespace km
