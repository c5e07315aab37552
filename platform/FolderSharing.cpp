#include "platform/FolderSharing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace km {

bool IsGroupSharedFolder(const std::string& aFolder) {
  struct stat st {};
  if (stat(aFolder.empty() ? "." : aFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return (st.st_mode & S_ISGID) != 0 && (st.st_mode & S_IWGRP) != 0;
}

mode_t FileModeIn(const std::string& aFolder, mode_t aPrivateMode) {
  return IsGroupSharedFolder(aFolder) ? mode_t(0660) : aPrivateMode;
}

bool ApplyFileModeIn(int aDescriptor, const std::string& aFolder, mode_t aPrivateMode) {
  struct stat st {};
  if (fstat(aDescriptor, &st) != 0) return false;
  const mode_t mode = FileModeIn(aFolder, aPrivateMode);
  if ((st.st_mode & 07777) == mode || st.st_uid != geteuid()) return true;
  return fchmod(aDescriptor, mode) == 0;
}

void ShareFolderLikeItsParent(const std::string& aFolder) {
  const std::filesystem::path folder(aFolder);
  if (!IsGroupSharedFolder(folder.parent_path().string())) return;
  struct stat st {};
  if (lstat(aFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return;
  const mode_t shared = (st.st_mode & 07777) | S_ISGID | S_IRWXU | S_IRWXG;
  const mode_t mode = shared & ~mode_t(S_IRWXO);
  if (mode != (st.st_mode & 07777)) chmod(aFolder.c_str(), mode);
}

}  // namespace km
