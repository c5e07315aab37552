#pragma once
// Restoring the configuration folder from a backup archive, in steps that each leave the
// installation whole: every entry of the archive is checked before anything is touched (a
// relative name inside the folder, no "..", no absolute path, no link, a size its kind allows);
// the archive is unpacked, only when its declared sizes fit the disk, into work folders while the
// program still runs, each on the mount of the files it replaces (a top-level folder the restore
// touches that is a mount point, a bind mount of the same disk too, or a link to another mount
// gets work folders of its own); and only once
// the running system has let go of its files are the files of the kinds a backup holds set aside
// and the archive's moved into their places, each move a rename. Before the first move the whole
// plan of moves is written and synced in the folder (RestorePlanUnit): a restore cut short by a
// kill or a crash is finished by the next start of either program, and a failure moves every
// file back. What a backup does not hold stays as it is: databases set aside as damaged, an
// administrator's own files, the service's lock. The restore marker "backup.info" comes with the
// archive and is consumed by the next start of the desktop program.
#include "model/BackupThreadUnit.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace km {

KM_RESOURCESTRING_EXTERN(SRestoreLeftForNextStart);

class TRestorePlan;

class TBackupRestore {
 public:
  // A free-space reserve an unpacked archive must leave on each disk it lands on, so that polls,
  // the journal and reports of the running program still find room while it unpacks.
  static constexpr uint64_t FreeSpaceMargin = uint64_t(64) << 20;

  // Opens the archive and checks every entry; raises on an entry that may not be unpacked, one
  // larger than its kind allows (a settings file above what a start reads, a secrets key that is
  // no key) and one whose size is not declared. Nothing on disk is changed.
  explicit TBackupRestore(std::string aBackupFile);
  // Removes what was unpacked and not swapped in.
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

  // Unpacks the whole archive into new work folders (the running system is not disturbed),
  // reading no entry past its declared size, and makes the work folders the files it replaces
  // will be set aside in: on each mount the restore touches, so that every check that can refuse
  // it runs while the system still runs. Refuses, before anything is written, an archive whose
  // declared sizes leave less than FreeSpaceMargin free on a mount. A failure leaves nothing
  // behind.
  void Extract();
  // Replaces the configuration folder's files of the kinds a backup holds (settings files
  // anywhere, the databases with their logs, the marker, the secrets key when the archive brings
  // one) and those where the archive puts a file with the unpacked ones; every other file stays.
  // Every file of the configuration folder must be closed and the caller must hold the folder's
  // service lock. aBackupTimestamp (Unix seconds) and aUser (braced GUID or empty) are written
  // into the plan for the journal of a start that finishes it. On a failure the configuration
  // folder is as it was with no plan left; or, where even that cannot be made sure of (a failing
  // disk), the plan stays with every work folder it names, the error says so, and the next start
  // carries it out or puts the old files back.
  void Swap(int64_t aBackupTimestamp = 0, const std::string& aUser = {});
  // The files the last Swap moved (set aside and moved in).
  size_t MoveCount() const { return FMoveCount; }

 private:
  struct TEntry {
    unsigned long long Index;
    std::string RelativePath;
    bool Directory;
    unsigned long long Size;
  };
  // One mount the restore works on: "." the configuration folder's, else a top-level folder of it
  // on a mount of its own; with its work folders (relative to the configuration folder) once made.
  struct TArea {
    std::string Name;
    std::string Unpacked;
    std::string Aside;
  };
  struct TWorkLocks;

  // Refuses a restore that would move a file between two mounts inside one area (a folder below
  // the top level mounted on its own), which a rename cannot do.
  void CheckOneMountPerArea(const std::vector<std::string>& aFiles) const;
  void CheckFreeSpace() const;
  void ExtractEntries();
  // The area of a path relative to the configuration folder, and the path inside that area.
  const TArea& AreaOf(const std::string& aRelativePath, std::string& aInside) const;
  TRestorePlan MakePlan() const;
  // After the plan may be on disk: undoes the moves and removes the plan, then raises aError; or,
  // where that fails, keeps the plan and every work folder for the next start and says so.
  [[noreturn]] void FailSwap(const TRestorePlan& aPlan, std::exception_ptr aError);
  void RemoveWorkFolders();
  // Leaves the work folders where they are (the next start carries out or clears them).
  void KeepWorkFolders();

  std::string FBackupFile;
  std::string FConfigFolder;
  std::vector<TEntry> FEntries;
  bool FHoldsSecretsKey = false;
  std::vector<TArea> FAreas;
  // The work folders made, each locked while this restore may still use it, so that a start
  // beside it does not take it for one a killed restore left.
  std::unique_ptr<TWorkLocks> FLocks;
  size_t FMoveCount = 0;
};

// What the start found of a restore cut short (RecoverInterruptedRestore).
struct TRestoreRecovery {
  enum class TOutcome {
    None,      // nothing was left of a restore, or another process holds the folder
    Cleared,   // a restore cut while unpacking: its work folders were removed
    Finished,  // the plan was carried out: the folder is the archive's
    PutBack,   // the plan could not be carried out: the old configuration is back
    Refused,   // neither: the program must not start on the folder
  };
  TOutcome Outcome = TOutcome::None;
  int64_t BackupTimestamp = 0;
  std::string User;
  // Why it could not be finished (PutBack, Refused).
  std::string Reason;
  // Where the files wait (Refused).
  std::string Folder;
  // Work folders of old files found without a plan and removed, each with what it held.
  std::vector<std::string> OldFilesRemoved;
};

// Run by both programs at their start, before any other file of the configuration folder is
// opened: under the folder's service lock (taken for the moment, and only when something of a
// restore is there), a restore cut short after its plan was written is finished, or put back
// when it cannot be; work folders of one cut short earlier are removed. Remembered for
// JournalRestoreRecovery.
TRestoreRecovery RecoverInterruptedRestore();
// The operator's text of a recovery (in the current language); empty for None and Cleared.
std::string RestoreRecoveryText(const TRestoreRecovery& aRecovery);
// The text naming the old files the start removed with a restore's leftovers; empty when none.
std::string RestoreOldFilesRemovedText(const TRestoreRecovery& aRecovery);
// Journals what the last RecoverInterruptedRestore did, once, when the journal runs.
void JournalRestoreRecovery();

// The restore marker of the last restore: true when "backup.info" exists in the configuration
// folder; aElsewhere tells whether the backup came from another system or another platform. The
// marker is deleted in any case: it acts on one start only.
bool ReadRestoreMarker(bool& aElsewhere);

// Whether aInfo describes a backup of another system (aOtherPlatform: of another platform).
void CompareBackupOrigin(const TBackupThread::TBackupInfo& aInfo, bool& aOtherSystem, bool& aOtherPlatform);

}  // namespace km
