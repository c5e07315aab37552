#pragma once
// Where the system keeps its configuration: the common application-data folder plus
// "kavexmerovia", or the program's folder plus "kavexmerovia" with the "portable" switch.
#include <string>

namespace km {

// What the common application-data folder is chosen from.
struct TCommonAppDataFacts {
  // $XDG_DATA_HOME; empty when not set.
  std::string XdgDataHome;
  // /var/lib/kavexmerovia exists, and this user may write to it (as its owner, or through a
  // group it shares, e.g. a folder made 2770 for the programs' group).
  bool SharedFolderExists = false;
  bool SharedFolderWritable = false;
  // This user may make /var/lib/kavexmerovia.
  bool VarLibWritable = false;
  // $HOME; empty when not set.
  std::string Home;
};

// The rule over those facts: $XDG_DATA_HOME when set; else /var/lib when this user may write to
// /var/lib/kavexmerovia (or, while it does not exist, make it); else ~/.local/share. Throws
// when none applies (no home either).
std::string ChooseCommonAppDataFolder(const TCommonAppDataFacts& aFacts);
// The facts of this process and the rule applied to them.
TCommonAppDataFacts CommonAppDataFacts();
std::string CommonAppDataFolder();

// The user's own application-data folder (the roaming one of the desktop): $XDG_CONFIG_HOME when
// set, else ~/.config. Not created here.
std::string UserAppDataFolder();

// The configuration folder, created on demand. Honours the "portable" switch.
std::string ConfigurationDirectory();
// The same folder's name, made by nobody: for what only reads it (a file that may be there) or
// acts elsewhere (a trial install under another root).
std::string ConfigurationDirectoryName();

// A sub-folder of the configuration folder, created on demand.
std::string ConfigurationSubdirectory(const std::string& name);

// Creates a folder and its missing parents, each shared like its parent (FolderSharing.h);
// throws std::runtime_error on failure.
void ForceDirectories(const std::string& path);

// Why this process may not write to aPath (make, change and remove what a folder holds, or change
// a file), as "<path>: <the system's reason>"; empty when it may, and for a file that does not
// exist. Asked of the kernel with this process's rights, so a read-only mount, another user's
// file and an immutable one are all told.
std::string WriteAccessFault(const std::string& aPath);

// Joins two path pieces with one separator.
std::string IncludeTrailingPathDelimiter(const std::string& path);

}  // namespace km
