#pragma once
// Installing and removing the service as a systemd unit: the unit file
// "<root>/etc/systemd/system/KavexMeroviaService.service" and the link locks' folder entry
// "<root>/etc/tmpfiles.d/kavexmerovia.conf" written or removed, the unit enabled or
// disabled and systemd told to reload. A scratch root (tests) gets the files and the enable links
// only.
//
// The unit names the configuration folder of the program that asks for the install (the desktop
// program's, which runs "XMVService -install" as its user) and runs the service as that user and
// the folder's group, so that both programs work on one folder and read and write each other's
// files there: root's /var/lib/kavexmerovia gives a service of root's as before, a user's own
// folder a service of that user's. The service may run as root, so it is never installed to run a
// program that a user other than root could change: the program file and every folder above it
// must be root's and not writable by others (a sticky folder such as /tmp passes, as the kernel
// keeps others' hands off).
#include <string>

namespace km {

struct TServiceInstallOptions {
  // Empty: the running system (systemctl and, when not root, pkexec). Else a folder standing for /.
  std::string Root;
  bool Silent = false;
  // The service then runs with "-portable" (configuration next to the program).
  bool Portable = false;
  // The configuration folder the service works on; empty: this program's own. An install that
  // asks pkexec for root's rights names its own here, since pkexec drops the environment that
  // chose it.
  std::string Folder;
  // The service program; the running one when empty.
  std::string Executable;
};

// What an install writes into the packaged unit.
struct TServiceUnitSettings {
  std::string Executable;
  bool Portable = false;
  // The configuration folder, ".../kavexmerovia"; named as XDG_DATA_HOME (its parent) unless
  // Portable, whose switch names it.
  std::string Folder;
  // The account the service runs as, by name (by number when the system knows no name).
  std::string User;
  std::string Group;
  unsigned GroupId = 0;
};

// The settings an install with aOptions writes: the user who asks for it (the one pkexec runs it
// for), and the folder's group when that user has it (root has every group), else the user's own
// group. Throws when the folder is no absolute
// ".../kavexmerovia" or a path holds a control character (it would end a line of the unit).
TServiceUnitSettings ServiceUnitSettings(const TServiceInstallOptions& aOptions);

std::string ServiceUnitFileName(const std::string& aRoot);
std::string ServiceUnitFileText(const TServiceUnitSettings& aSettings);
// The tmpfiles.d entry that has the system make the link locks' folder at boot, root's and
// aGroup's, before any other local user can make it; written beside the unit file.
std::string LockFolderTmpfilesName(const std::string& aRoot);
std::string LockFolderTmpfilesText(const std::string& aGroup);
// Empty when no user other than root can change aPath or a folder above it; else why one can.
std::string UnsafeServicePathReason(const std::string& aPath);

// The exit codes: 0 done, 1 failed (the reason on stderr, also with Silent). A success is said on
// stdout unless Silent.
int InstallService(const TServiceInstallOptions& aOptions);
int UninstallService(const TServiceInstallOptions& aOptions);
// Run this program again with "-install" or "-uninstall" (and aOptions' switches), which asks for
// administrator rights itself, and wait for it: its exit status, 1 when it could not be started.
int RunasInstallService(const TServiceInstallOptions& aOptions);
int RunasUninstallService(const TServiceInstallOptions& aOptions);

}  // namespace km
