#pragma once
// Files in a folder its group shares: a folder that is setgid and writable by its group (as an
// administrator makes one 2770 for the programs' group) belongs to every member of the group, so
// what the programs make, narrow or restore there keeps read and write for the group and none
// for others, whichever member made it. A private folder keeps each file's own mode.
#include <sys/types.h>

#include <string>

namespace km {

// aFolder is setgid and its group may write it.
bool IsGroupSharedFolder(const std::string& aFolder);

// The mode a file made in aFolder gets: aPrivateMode in a private folder, read and write for the
// owner and the group and nothing for others in a group's folder.
mode_t FileModeIn(const std::string& aFolder, mode_t aPrivateMode);

// Gives the file open on aDescriptor, made in or kept in aFolder, the mode FileModeIn says, when
// this process owns it (only the owner may change a mode) and the mode differs; false when the
// change was refused.
bool ApplyFileModeIn(int aDescriptor, const std::string& aFolder, mode_t aPrivateMode);

// A folder made inside a group's folder is the group's too: setgid (which the kernel passes on)
// and writable by the group whatever this process's umask, so each member may make and replace
// files in it. Nothing changes inside a private folder or for a folder of another owner.
void ShareFolderLikeItsParent(const std::string& aFolder);

}  // namespace km
