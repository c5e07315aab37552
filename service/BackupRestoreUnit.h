#pragma once
// Restoring the configuration folder from a backup archive, in steps that each leave the
// installation whole: every entry of the archive is checked before anything is touched (a
// relative name inside the folder, no "..", no absolute path, no link), the archive is unpacked
// into a new folder beside the configuration folder while the program still runs, and only once
// the running system has let go of its files are the two folders swapped by renames; the old
// configuration stays until the swap succeeded. The restore marker "backup.info" comes with the
// archive and is consumed by the next start.
#include "model/BackupThreadUnit.h"

#include <memory>
#include <string>
#include <vector>

namespace km {

class TBackupRestore {
 public:
  // Opens the archive and checks every entry; raises on an entry that may not be unpacked.
  // Nothing on disk is changed.
  explicit TBackupRestore(std::string aBackupFile);
  // Removes an unpacked folder that was not swapped in.
  ~TBackupRestore();
  TBackupRestore(const TBackupRestore&) = delete;
  TBackupRestore& operator=(const TBackupRestore&) = delete;

  // The archive's entries as relative paths with "/" between folders, in archive order.
  std::vector<std::string> EntryPaths() const;

  // Unpacks the whole archive into a new folder beside the configuration folder (the running
  // system is not disturbed). A failure leaves nothing behind.
  void Extract();
  // Puts the unpacked folder in place of the configuration folder; the installation's secrets
  // key goes along, as it belongs to the machine and not to the backup. Every file of the
  // configuration folder must be closed. On a failure the configuration folder is as it was.
  void Swap();

 private:
  struct TEntry {
    unsigned long long Index;
    std::string RelativePath;
    bool Directory;
  };

  std::string FBackupFile;
  std::string FConfigFolder;
  std::vector<TEntry> FEntries;
  // The unpacked folder until it is swapped in.
  std::string FExtracted;
};

// The restore marker of the last restore: true when "backup.info" exists in the configuration
// folder; aElsewhere tells whether the backup came from another system or another platform. The
// marker is deleted in any case: it acts on one start only.
bool ReadRestoreMarker(bool& aElsewhere);

// Whether aInfo describes a backup of another system (aOtherPlatform: of another platform).
void CompareBackupOrigin(const TBackupThread::TBackupInfo& aInfo, bool& aOtherSystem, bool& aOtherPlatform);

}  // namespace km
