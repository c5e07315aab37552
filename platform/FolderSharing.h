#pragma once
// Files in a folder its group shares: a folder that is setgid and writable by its group (as an
// administrator makes one 2770 for the programs' group) belongs to every member of the group, so
// what the programs make, narrow or restore there keeps read and write for the group and none
// for others, whichever member made it. A private folder keeps each file's own mode.
//
// The folder a file is in decides, so the rule holds in every subfolder. Only its owner may
// change a file's mode: a file another member made is left as it is.
#include <sys/types.h>

#include <string>
#include <system_error>

namespace km {

// aFolder is setgid and its group may write it.
bool IsGroupSharedFolder(const std::string& aFolder);

// The folder aPath is in ("." for a bare name), the folder that decides its mode.
std::string FolderOf(const std::string& aPath);

// The mode a file made in aFolder gets: aPrivateMode in a private folder, read and write for the
// owner and the group and nothing for others in a group's folder.
mode_t FileModeIn(const std::string& aFolder, mode_t aPrivateMode);

// Gives the file open on aDescriptor, made in or kept in aFolder, the mode FileModeIn says, when
// this process owns it (only the owner may change a mode) and the mode differs; false when the
// change was refused.
bool ApplyFileModeIn(int aDescriptor, const std::string& aFolder, mode_t aPrivateMode);

// For a file kept private that was found as it stands: in a group's folder what ApplyFileModeIn
// does; in a private folder rights beyond aPrivateMode are taken away (the file becomes
// aPrivateMode) and narrower ones kept. False when the change was refused.
bool NarrowFileModeIn(int aDescriptor, const std::string& aFolder, mode_t aPrivateMode);

// For a file made with the umask's mode: in a group's folder what ApplyFileModeIn does; in a
// private folder nothing, the file keeps the mode it was made with. False when the change was
// refused.
bool ShareFileLikeItsFolder(int aDescriptor, const std::string& aFolder);

// A folder made inside a group's folder is the group's too: setgid (which the kernel passes on)
// and writable by the group whatever this process's umask, so each member may make and replace
// files in it. Nothing changes inside a private folder or for a folder of another owner. False
// (errno set) when the change was refused.
bool ShareFolderLikeItsParent(const std::string& aFolder);

// Makes aFolder and its missing parents (0777 less the umask), each one made shared like its
// parent; folders that exist are left as they are. False with aError set when a folder could not
// be made or shared, or a file stands in the way.
bool MakeSharedFolders(const std::string& aFolder, std::error_code& aError);

}  // namespace km
