/*
 * Decides the modes of files and folders from the folder that holds them: setgid and
 * group-writable means shared, anything else private. The file functions take an open descriptor
 * and end in ChangeOwnFileMode, which changes only what this process's effective user owns.
 * MakeSharedFolders builds a path from the top down and passes each folder it makes to
 * ShareFolderLikeItsParent, so sharing spreads one level at a time.
 */
#include "platform/FolderSharing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace km {

namespace {

constexpr mode_t GroupFileMode = 0660;

// aPath without the separators that end it ("a/b/" names the folder "a/b").
std::filesystem::path WithoutTrailingSeparator(const std::string& aPath) {
  // Normalising keeps a final separator, which leaves an empty file name; the parent of "a/b/" is
  // then "a/b". The root has no relative part and stays "/".
  std::filesystem::path path = std::filesystem::path(aPath).lexically_normal();
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

bool ChangeOwnFileMode(int aDescriptor, const struct stat& aStat, mode_t aMode) {
  // Another owner's file counts as success and is left alone, also when this process runs as root.
  if ((aStat.st_mode & 07777) == aMode || aStat.st_uid != geteuid()) return true;
  return fchmod(aDescriptor, aMode) == 0;
}

bool ChangeOwnFileMode(int aDescriptor, mode_t aMode) {
  struct stat st {};
  return fstat(aDescriptor, &st) == 0 && ChangeOwnFileMode(aDescriptor, st, aMode);
}

}  // namespace

bool IsGroupSharedFolder(const std::string& aFolder) {
  struct stat st {};
  // A folder that cannot be examined counts as private, so callers fall back to the private mode.
  if (stat(aFolder.empty() ? "." : aFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return (st.st_mode & S_ISGID) != 0 && (st.st_mode & S_IWGRP) != 0;
}

std::string FolderOf(const std::string& aPath) {
  const std::filesystem::path folder = WithoutTrailingSeparator(aPath).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

mode_t FileModeIn(const std::string& aFolder, mode_t aPrivateMode) {
  return IsGroupSharedFolder(aFolder) ? GroupFileMode : aPrivateMode;
}

bool ApplyFileModeIn(int aDescriptor, const std::string& aFolder, mode_t aPrivateMode) {
  return ChangeOwnFileMode(aDescriptor, FileModeIn(aFolder, aPrivateMode));
}

bool NarrowFileModeIn(int aDescriptor, const std::string& aFolder, mode_t aPrivateMode) {
  if (IsGroupSharedFolder(aFolder)) return ChangeOwnFileMode(aDescriptor, GroupFileMode);
  struct stat st {};
  if (fstat(aDescriptor, &st) != 0) return false;
  // With aPrivateMode 0600, a file at 0400 has no extra bits and is kept, while one at 0644 has
  // 0044 too many and becomes 0600.
  if ((st.st_mode & 07777 & ~aPrivateMode) == 0) return true;
  return ChangeOwnFileMode(aDescriptor, st, aPrivateMode);
}

bool ShareFileLikeItsFolder(int aDescriptor, const std::string& aFolder) {
  return !IsGroupSharedFolder(aFolder) || ChangeOwnFileMode(aDescriptor, GroupFileMode);
}

bool ShareFolderLikeItsParent(const std::string& aFolder) {
  const std::filesystem::path folder = WithoutTrailingSeparator(aFolder);
  const std::filesystem::path parent = folder.parent_path();
  if (!IsGroupSharedFolder(parent.empty() ? std::string(".") : parent.string())) return true;
  struct stat st {};
  // lstat does not follow a link, so a link in the folder's place is left alone together with its
  // target.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return true;
  // A folder made under umask 022 may stand at 02755: adding the group's rights gives 02775, and
  // taking away those of others gives 02770.
  const mode_t shared = (st.st_mode & 07777) | S_ISGID | S_IRWXU | S_IRWXG;
  const mode_t mode = shared & ~mode_t(S_IRWXO);
  return mode == (st.st_mode & 07777) || chmod(folder.c_str(), mode) == 0;
}

bool MakeSharedFolders(const std::string& aFolder, std::error_code& aError) {
  aError.clear();
  const std::filesystem::path folder = WithoutTrailingSeparator(aFolder);
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    aError = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  // Only a missing folder is worth making; another error, such as a refused search, is reported as
  // it is.
  if (errno != ENOENT) {
    aError = std::error_code(errno, std::generic_category());
    return false;
  }
  const std::filesystem::path parent = folder.parent_path();
  // Parents come first, so their sharing is settled before the child's is derived from it. The
  // root is its own parent, which ends the recursion there.
  if (!parent.empty() && parent != folder && !MakeSharedFolders(parent.string(), aError)) return false;
  if (mkdir(folder.c_str(), 0777) != 0) {
    // Another process may have made it meanwhile: it is then as that one left it.
    const int error = errno;
    if (error == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    aError = std::error_code(error, std::generic_category());
    return false;
  }
  if (ShareFolderLikeItsParent(folder.string())) return true;
  aError = std::error_code(errno, std::generic_category());
  return false;
}

}  // namespace km
