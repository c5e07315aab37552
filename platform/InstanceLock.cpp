#include "platform/InstanceLock.h"

#include "platform/FolderSharing.h"

#include <cerrno>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace km {

TInstanceLock::TInstanceLock(const std::string& aLockFile) { TryLock(aLockFile); }

TInstanceLock::TInstanceLock(const std::string& aLockFile, std::chrono::milliseconds aPatience) {
  const auto end = std::chrono::steady_clock::now() + aPatience;
  while (!TryLock(aLockFile) && FErrorCode == EWOULDBLOCK && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool TInstanceLock::TryLock(const std::string& aLockFile) {
  // Read-only: a lock on it needs no more, and a file another user of the shared group made
  // (0644) can then be locked too. A planted link is not followed.
  FFile = open(aLockFile.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (FFile < 0) {
    FErrorCode = errno;
    FError = std::strerror(errno);
    return false;
  }
  // In a group's folder nobody outside the group reads it either. The lock holds whatever the
  // mode: another member opens the file for reading, which the mode it was made with allows.
  (void)ShareFileLikeItsFolder(FFile, FolderOf(aLockFile));
  int result;
  do {
    result = flock(FFile, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    FLocked = true;
    FErrorCode = 0;
    FError.clear();
    return true;
  }
  FErrorCode = errno;
  FError = errno == EWOULDBLOCK ? "held by another process" : std::strerror(errno);
  close(FFile);
  FFile = -1;
  return false;
}

TInstanceLock::~TInstanceLock() {
  if (FFile >= 0) close(FFile);  // closing lets the lock go
}

}  // namespace km
