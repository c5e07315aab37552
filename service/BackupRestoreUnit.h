#pragma once
// Restoring the configuration folder from a backup archive, in steps that each leave the
// installation whole: every entry of the archive is checked before anything is touched (a
// relative name inside the folder, no "..", no absolute path, no link); the archive is unpacked
// into a work folder inside the configuration folder while the program still runs; and only once
// the running system has let go of its files are the files of the kinds a backup holds moved
// into a second work folder and the archive's files moved into their places, one by one. Every
// move stays inside the folder's own file system, so a folder that is a mount point is restored
// like any other, and a failure moves every file back. What a backup does not hold stays as it
// is: databases set aside as damaged, an administrator's own files, the service's lock. The
// restore marker "backup.info" comes with the archive and is consumed by the next start.
#include "model/BackupThreadUnit.h"

#include <memory>
#include <string>
#include <vector>

namespace km {

KM_RESOURCESTRING_EXTERN(SRestoreFilesLeftAside);

class TBackupRestore {
 public:
  // Opens the archive and checks every entry; raises on an entry that may not be unpacked and on
  // a secrets key that is no key. Nothing on disk is changed.
  explicit TBackupRestore(std::string aBackupFile);
  // Removes an unpacked folder that was not swapped in.
  ~TBackupRestore();
  TBackupRestore(const TBackupRestore&) = delete;
  TBackupRestore& operator=(const TBackupRestore&) = delete;

  // The archive's entries to unpack as relative paths with "/" between folders, in archive order.
  // An entry where the service's lock or the restore's work folders lie is not unpacked.
  std::vector<std::string> EntryPaths() const;
  // The archive brings the key of its stored secrets (archives of earlier versions do not); the
  // restore then puts it in place of this installation's.
  bool HoldsSecretsKey() const { return FHoldsSecretsKey; }
  // The stored secrets of the archive's settings files that the key in effect after the restore
  // cannot decrypt (the archive's key when it brings one, else this installation's), each as
  // "<file> [<section>] <key>": they must be entered again once it is restored.
  std::vector<std::string> SecretsToEnterAgain() const;

  // Unpacks the whole archive into a new work folder inside the configuration folder (the running
  // system is not disturbed). A failure leaves nothing behind.
  void Extract();
  // Replaces the configuration folder's files of the kinds a backup holds (settings files
  // anywhere, the databases with their logs, the marker, the secrets key when the archive brings
  // one) and those where the archive puts a file with the unpacked ones; every other file stays.
  // Every file of the configuration folder must be closed. On a failure the configuration folder
  // is as it was.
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
  bool FHoldsSecretsKey = false;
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
