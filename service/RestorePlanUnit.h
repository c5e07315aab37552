#pragma once
// What a restore does to the configuration folder once the archive is unpacked: every folder it
// makes and every file it moves, in order, written down and synced in the folder before the first
// move. A restore cut short (a kill, a crash, a power loss) is then finished by the next start from
// that record, so the folder never stays half the old configuration and half the archive's.
// Before a start carries a plan forward or back it checks that the files account for every step
// (Assess): a plan whose work folders are gone, or whose files are neither where a step takes them
// nor where it found them, is carried out only in the direction that loses nothing, else not at
// all.
//
// Paths are relative to the configuration folder, with "/" between folders. The unpacked archive
// and the files it replaces wait in work folders (".restore-new-…", ".restore-old-…") inside the
// folder they belong to, or inside a top-level folder that is a mount of its own, so that
// every move is a rename within one mount. Whether a step is done is told by the files
// themselves: a file set aside is done when it is in its work folder, a file moved in when it is
// no longer in its own and in its place (the file it replaces set aside), a folder when it
// exists. So the record is written once and never changed.
#include "model/BackupThreadUnit.h"
#include "platform/ResourceString.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace km {

KM_RESOURCESTRING_EXTERN(SRestorePlanDamaged);
KM_RESOURCESTRING_EXTERN(SRestoreWorkFolderMissing);
KM_RESOURCESTRING_EXTERN(SRestoreFileLost);
KM_RESOURCESTRING_EXTERN(SRestoreFileInTheWay);
KM_RESOURCESTRING_EXTERN(SRestoreStepsOutOfOrder);

class TRestorePlan {
 public:
  enum class TKind {
    MakeFolder,  // To: a folder the archive needs and the configuration lacks
    MoveAside,   // From: a file of the configuration; To: its place in a work folder of old files
    MoveIn,      // From: an unpacked file; To: its place in the configuration
  };
  struct TStep {
    TKind Kind = TKind::MakeFolder;
    std::string From;
    std::string To;
  };
  // The work folders of one file system: Area is "." for the configuration folder itself, else the
  // top-level folder that is a mount of its own.
  struct TWorkFolders {
    std::string Area;
    std::string Unpacked;
    std::string Aside;
  };

  // The name of the record in the configuration folder.
  static constexpr const char* MarkerName = ".restore-plan";
  // The record is read at every start: one of a configuration folder of a million files is far
  // below this.
  static constexpr size_t MaxMarkerSize = size_t(256) << 20;

  // The backup's time (Unix seconds) and who restored it (braced GUID, or empty), for the journal
  // of the start that finishes it.
  int64_t BackupTimestamp = 0;
  std::string User;
  std::vector<TWorkFolders> WorkFolders;
  std::vector<TStep> Steps;

  // What the files of the folder say of the plan: how many of its steps were taken (always its
  // first ones, as a restore and a start take and undo them in order) and in which direction it
  // can be carried out without losing a file of either configuration.
  struct TAssessment {
    size_t Done = 0;
    bool Forward = false;   // every step not taken can be: each file is where the plan left it
    bool Backward = false;  // every step taken can be undone: each old file is in its place or set aside
    // What the files cannot account for, one operator's line each (what is missing, what is where).
    std::vector<std::string> Problems;
  };

  std::string Text() const;
  // The record read back; nothing when it is cut short (its writer was killed before the record
  // was whole: no file was moved yet). Raises std::runtime_error on a record that is whole but
  // damaged, or that names a path outside the folder or a move outside its work folders.
  static std::optional<TRestorePlan> Parse(std::string_view aText);

  // Writes the record into aFolder and syncs it and the folder.
  void WriteMarker(const std::string& aFolder) const;
  // Removes it, synced.
  static void RemoveMarker(const std::string& aFolder);

  // Reads the state of every step from the files of aFolder; touches nothing.
  TAssessment Assess(const std::string& aFolder) const;
  // Takes every step not done yet, in order; raises at the first that fails, and before any when a
  // work folder is missing (a move into a folder the plan did not find would be a loss).
  void RunForward(const std::string& aFolder) const;
  // Undoes the plan's first aDone steps (those taken, as Assess tells), last first, up to the
  // first that fails (so the steps still taken stay the plan's first ones); true when everything
  // is back, else the failure is in aErrors.
  bool RunBackward(const std::string& aFolder, size_t aDone, std::string& aErrors) const;
  // Syncs every folder a step touched, so the moves outlive a power loss.
  void SyncTouchedFolders(const std::string& aFolder) const;
  // Removes the folders the files set aside left empty (the archive's own folders stay; a mount
  // point stays, whether its file system is there or not).
  void RemoveEmptiedFolders(const std::string& aFolder) const;
  // Removes the work folders with what they hold.
  void RemoveWorkFolders(const std::string& aFolder) const;

 private:
  // What the files of the folder say of each step: a folder to make (Neutral), taken (Done), not
  // taken (Pending), its file in neither of its places (Lost), or not taken with a file the plan
  // does not know of where it would put one (InTheWay).
  enum class TStepState { Neutral, Done, Pending, Lost, InTheWay };
  std::vector<TStepState> StepStates(const std::filesystem::path& aRoot) const;
};

// Raises aWhat with the system's reason (errno).
[[noreturn]] void RaiseRestoreError(const std::string& aWhat);
// Something is at aPath (a link counts itself); a folder is there (through links).
bool RestorePathExists(const std::string& aPath);
bool IsRestoreFolder(const std::string& aPath);
// The mount aPath (through links) lies on: two paths on one mount can be renamed into each other,
// two on different mounts cannot, even on one disk (a bind mount). Raises when aPath is not there.
uint64_t RestoreMountOf(const std::string& aPath);
// Syncs a folder's entries (a folder that is gone has nothing to keep); raises on a failed sync.
void SyncRestoreFolder(const std::string& aFolder);
// Writes all of aData to aFd; raises naming aFile.
void WriteRestoreFile(int aFd, std::string_view aData, const std::string& aFile);

}  // namespace km
