#pragma once
// Automatic backups: archives made on schedules into a chosen folder, of which only the newest
// few are kept. Settings live in "autobackup.ini" of the configuration folder.
#include "model/BackupThreadUnit.h"
#include "base/LanguageManagerUnit.h"
#include "model/ScheduleUnit.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km {

KM_RESOURCESTRING_EXTERN(SAutobackupFolderNotSet);
KM_RESOURCESTRING_EXTERN(SAutobackupFolderNotFound);

class TAutobackup {
 public:
  using TThreadEvent = std::function<void(TBackupThread&)>;

  TAutobackup() = default;
  TAutobackup(const TAutobackup&) = delete;
  TAutobackup& operator=(const TAutobackup&) = delete;

  bool Active = false;
  TSchedules Schedules;
  std::string SaveFolder;
  // How many numbered archives to keep; below 1 keeps one, the one just made.
  int Count = 0;
  // Called with a new backup thread just before it starts, and with it when it has ended.
  TThreadEvent OnThreadStart;
  TThreadEvent OnThreadEnd;

  // Rewrites the settings file from scratch.
  void SaveAutobackup() const;
  // Reads the settings over the current values and appends the stored schedules.
  void LoadAutobackup();
  static std::string AutobackupConfigFile();

  // Starts a backup into SaveFolder under the next free number, without user or progress
  // form; the caller owns the thread. Raises when SaveFolder is not set or cannot be listed.
  std::unique_ptr<TBackupThread> StartThread();

  // The archives in SaveFolder (that folder only) whose names match "xmv_autobackup_*.xmvzip",
  // in name order.
  std::vector<std::string> AutobackupFiles() const;
  // Index of the archive with the smallest number (the first on a tie); -1 when none is numbered.
  static int OldestAutobackupFileIndex(const std::vector<std::string>& aFiles);
  // "xmv_autobackup_%d.xmvzip" with 1 + the largest number present (1 when there is none).
  std::string NextAutobackupFileName() const;
  // Deletes the oldest numbered archives while more than Count are listed; aNewestFile (the
  // archive just made) is never deleted. A failed deletion stops the rotation for this time.
  void DeleteOldAutobackups(const std::string& aNewestFile = {});
  // OnTerminate of the threads StartThread makes: rotation after a successful backup, then OnThreadEnd.
  void BackupThreadTerminate(TBackupThread& aThread);

 private:
  const std::string& CheckedSaveFolder() const;
};

// The number of an archive name ("xmv_autobackup_12.xmvzip" gives 12): false for names without
// a number that fits a 32-bit integer.
bool AutobackupFileNumber(const std::string& aFileName, int32_t& aNumber);

// The process-wide autobackup, made by the program at start.
extern std::unique_ptr<TAutobackup> Autobackup;

}  // namespace km
