#include "platform/InstanceLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace km {

TInstanceLock::TInstanceLock(const std::string& aLockFile) {
  // Read-only: a lock on it needs no more, and a file another user of the shared group made
  // (0644) can then be locked too. A planted link is not followed.
  FFile = open(aLockFile.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (FFile < 0) {
    FErrorCode = errno;
    FError = std::strerror(errno);
    return;
  }
  int result;
  do {
    result = flock(FFile, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    FLocked = true;
    return;
  }
  FErrorCode = errno;
  FError = errno == EWOULDBLOCK ? "held by another process" : std::strerror(errno);
  close(FFile);
  FFile = -1;
}

TInstanceLock::~TInstanceLock() {
  if (FFile >= 0) close(FFile);  // closing lets the lock go
}

}  // namespace km
