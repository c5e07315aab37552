#pragma once
// One running instance per folder: an exclusive flock on a lock file inside it, held while the
// object lives (the kernel lets go when the process ends, also when it is killed).
#include <chrono>
#include <string>

namespace km {

class TInstanceLock {
 public:
  // Takes the lock on aLockFile (created when missing) without waiting; Locked() tells whether
  // it was had. The file is never removed: removing it would let a third instance lock a new
  // file beside the lock that a second one holds.
  explicit TInstanceLock(const std::string& aLockFile);
  // The same, trying again for up to aPatience while another process holds the lock: one that
  // only asks whether the lock is held (ServiceDaemonHoldsFolder) holds it for an instant.
  TInstanceLock(const std::string& aLockFile, std::chrono::milliseconds aPatience);
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  bool Locked() const { return FLocked; }
  // Why the lock could not be had: another holder, or the file's error text.
  const std::string& Error() const { return FError; }
  // The system's error number of the failure; EWOULDBLOCK when another holder has the lock.
  int ErrorCode() const { return FErrorCode; }

 private:
  // One attempt; false when another holder has the lock.
  bool TryLock(const std::string& aLockFile);
  int FFile = -1;
  bool FLocked = false;
  std::string FError;
  int FErrorCode = 0;
};

}  // namespace km
