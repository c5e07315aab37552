#pragma once
// Installing and removing the service as a systemd unit: the unit file
// "<root>/etc/systemd/system/KavexMeroviaService.service" and the link locks' folder entry
// "<root>/etc/tmpfiles.d/kavexmerovia.conf" written or removed, the unit enabled or
// disabled and systemd told to reload. A scratch root (tests) gets the files and the enable links
// only. The service runs as root, so it is never installed to run a program that a user other
// than root could change: the program file and every folder above it must be root's and not
// writable by others (a sticky folder such as /tmp passes, as the kernel keeps others' hands off).
#include <string>

namespace km {

struct TServiceInstallOptions {
  // Empty: the running system (systemctl and, when not root, pkexec). Else a folder standing for /.
  std::string Root;
  bool Silent = false;
  // The service then runs with "-portable" (configuration next to the program).
  bool Portable = false;
  // The service program; the running one when empty.
  std::string Executable;
};

std::string ServiceUnitFileName(const std::string& aRoot);
std::string ServiceUnitFileText(const std::string& aExecutable, bool aPortable);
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
// Starts the program again with administrator rights (pkexec when not root) to install or
// uninstall, without waiting; false when it could not be started.
bool RunasInstallService(bool aSilent, bool aPortable);
bool RunasUninstallService(bool aSilent);

}  // namespace km
