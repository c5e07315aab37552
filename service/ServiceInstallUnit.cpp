#include "service/ServiceInstallUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "platform/ApplicationClassHelperUnit.h"
#include "platform/CommandLine.h"
#include "platform/ConfigurationFolder.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/ResourceString.h"
#include "platform/XMVServiceUtilityUnit.h"
#include "service/KavexMeroviaServiceUnit.h"
#include "service/ServiceUnitText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace km {

namespace {

KM_RESOURCESTRING(SServiceInstalled, "Служба \"%s\" установлена.");
KM_RESOURCESTRING(SServiceUninstalled, "Служба \"%s\" удалена.");
KM_RESOURCESTRING(SServiceNotInstalled, "Служба \"%s\" не установлена!");
KM_RESOURCESTRING(SServiceUnsafePath,
                  "Служба не установлена: её программу \"%s\" может изменить пользователь без прав администратора "
                  "(%s). Установите программу в папку, которую может изменять только администратор (например, "
                  "/opt/kavexmerovia).");
KM_RESOURCESTRING(SServiceInstallStepFailed, "Ошибка установки службы: %s");
KM_RESOURCESTRING(SServiceElevationFailed, "Не удалось получить права администратора (pkexec): %s");
KM_RESOURCESTRING(SServiceFolderUnfit,
                  "Папка настроек службы \"%s\" должна быть полным путём папки kavexmerovia без управляющих символов!");

namespace fs = std::filesystem;

std::string UnitName() { return std::string(XMVServiceName) + ".service"; }

// The user who asked for the install: the one pkexec ran it for (it says so in PKEXEC_UID, which
// its caller cannot set), else this process's.
uid_t AskingUser() {
  if (geteuid() == 0)
    if (const char* asked = std::getenv("PKEXEC_UID"); asked && *asked) {
      char* end = nullptr;
      const unsigned long uid = std::strtoul(asked, &end, 10);
      if (*end == '\0') return static_cast<uid_t>(uid);
    }
  return getuid();
}

// An account the system knows: its name and its own group.
struct TAccount {
  std::string Name;
  gid_t Group = 0;
};

std::optional<TAccount> AccountOf(uid_t aUid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(aUid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  return TAccount{found->pw_name, found->pw_gid};
}

// An account's name for a unit file; its number when the system knows no name for it.
std::string UserAccountName(uid_t aUid) {
  const std::optional<TAccount> account = AccountOf(aUid);
  return account ? account->Name : std::to_string(aUid);
}

std::string GroupAccountName(gid_t aGid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(aGid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->gr_name;
  return std::to_string(aGid);
}

// A user's own group. A user the system knows no account of has the group of its own number
// (this process's group when it is this process's user).
gid_t PrimaryGroup(uid_t aUid) {
  if (const std::optional<TAccount> account = AccountOf(aUid)) return account->Group;
  return aUid == getuid() ? getgid() : static_cast<gid_t>(aUid);
}

// Whether aUser has aGroup, as its own group or as a member of it.
bool UserHasGroup(uid_t aUser, gid_t aGroup) {
  const std::optional<TAccount> account = AccountOf(aUser);
  if (!account) return aGroup == PrimaryGroup(aUser);
  if (account->Group == aGroup) return true;
  // Told too few, getgrouplist says how many there are: the second call fits them.
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (getgrouplist(account->Name.c_str(), account->Group, groups.data(), &count) >= 0) {
      groups.resize(static_cast<size_t>(count));
      return std::find(groups.begin(), groups.end(), aGroup) != groups.end();
    }
    groups.resize(static_cast<size_t>(count));
  }
  return false;
}

// The group the service runs as: the folder's, which the desktop programs of a folder shared by a
// group have in common, when the user has it (root has every group); else the user's own. The
// install runs as root: a folder of a group the user does not have (root's /var/lib/kavexmerovia
// named by hand) must not hand the user that group's rights.
gid_t ServiceGroup(uid_t aUser, const std::string& aFolder) {
  struct stat st {};
  if (stat(aFolder.c_str(), &st) == 0 && (aUser == 0 || UserHasGroup(aUser, st.st_gid))) return st.st_gid;
  return PrimaryGroup(aUser);
}

bool HasControlCharacter(const std::string& aText) {
  for (const char c : aText)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

// One word of a unit file, quoted, with what systemd would read as an escape or a specifier kept
// literal; in a command line "$" too, which would name a variable.
std::string UnitWord(const std::string& aText, bool aCommand) {
  std::string word = "\"";
  for (const char c : aText) {
    if (c == '\\' || c == '"') word += '\\';
    if (c == '%' || (aCommand && c == '$')) word += c;
    word += c;
  }
  return word + "\"";
}

void WriteFile(const std::string& aFile, const std::string& aText) {
  ForceDirectories(fs::path(aFile).parent_path().string());
  {
    std::ofstream out(aFile, std::ios::binary | std::ios::trunc);
    out << aText;
    if (!out.flush()) throw std::runtime_error(aFile + ": " + std::strerror(errno));
  }
  chmod(aFile.c_str(), 0644);
}

void Say(const TServiceInstallOptions& aOptions, const std::string& aText) {
  if (!aOptions.Silent) std::printf("%s\n", aText.c_str());
}

int Fail(const std::string& aText) {
  std::fprintf(stderr, "XMVService: %s\n", aText.c_str());
  return 1;
}

// systemctl on the running system or, with a root, on that folder only.
void Systemctl(const TServiceInstallOptions& aOptions, std::vector<std::string> aArgs, bool aMustSucceed) {
  std::vector<std::string> args{"systemctl"};
  if (!aOptions.Root.empty()) args.push_back("--root=" + aOptions.Root);
  args.insert(args.end(), aArgs.begin(), aArgs.end());
  TProcessResult result = RunProcess(args, true);
  if (aMustSucceed && result.ExitCode != 0)
    throw std::runtime_error(JoinStrings(args, " ") + ": " + Trim(result.Output));
}

// Where the setting aKey's value stands in a unit file's text (the packaged file has each once).
size_t UnitValueStart(const std::string& aText, const std::string& aKey) {
  const std::string head = "\n" + aKey + "=";
  const size_t start = aText.find(head);
  if (start == std::string::npos) throw std::logic_error("the packaged unit has no " + aKey);
  return start + head.size();
}

void SetUnitValue(std::string& aText, const std::string& aKey, const std::string& aValue) {
  const size_t from = UnitValueStart(aText, aKey);
  aText.replace(from, aText.find('\n', from) - from, aValue);
}

void RemoveUnitSetting(std::string& aText, const std::string& aKey) {
  const size_t line = UnitValueStart(aText, aKey) - aKey.size() - 1;
  aText.erase(line, aText.find('\n', line) + 1 - line);
}

// Not root on the running system: the same command line again through pkexec, waited for.
bool NeedsElevation(const TServiceInstallOptions& aOptions) { return aOptions.Root.empty() && geteuid() != 0; }

// The install runs as root through pkexec, which drops this user's environment: the folder this
// user's programs work on is named to it, and made now, so that it is this user's.
int Elevated() {
  std::vector<std::string> args{"pkexec", ExeFileName()};
  // The arguments as given, less the program itself.
  for (size_t i = 1; i < CommandLineArguments().size(); ++i) args.push_back(CommandLineArguments()[i]);
  if (FindCmdLineSwitch("install") && !FindCmdLineSwitch("portable") && !FindCmdLineValue("--folder")) {
    const std::string folder = ConfigurationDirectoryName();
    try {
      ForceDirectories(folder);
    } catch (const std::exception&) {
      // Not this user's to make: the service's own start then says why it cannot work there.
    }
    args.push_back("--folder=" + folder);
  }
  try {
    const int code = RunProcessAttached(args);
    return code < 0 ? 1 : code;
  } catch (const std::exception& e) {
    return Fail(LoadResStringFormat(SServiceElevationFailed, {e.what()}));
  }
}

// This program again with aSwitches and the options' own, waited for.
int RunServiceProgramAgain(std::vector<std::string> aSwitches, const TServiceInstallOptions& aOptions) {
  aSwitches.insert(aSwitches.begin(), ExeFileName());
  if (aOptions.Silent) aSwitches.push_back("-silent");
  if (!aOptions.Root.empty()) aSwitches.push_back("--root=" + aOptions.Root);
  if (!aOptions.Folder.empty()) aSwitches.push_back("--folder=" + aOptions.Folder);
  try {
    const int code = RunProcessAttached(aSwitches);
    return code < 0 ? 1 : code;
  } catch (const std::exception& e) {
    if (aOptions.Silent) return 1;
    return Fail(LoadResStringFormat(SProgramStartError, {aSwitches[0], e.what()}));
  }
}

}  // namespace

std::string ServiceUnitFileName(const std::string& aRoot) {
  return (aRoot.empty() ? std::string() : aRoot) + "/etc/systemd/system/" + UnitName();
}

std::string LockFolderTmpfilesName(const std::string& aRoot) { return aRoot + "/etc/tmpfiles.d/kavexmerovia.conf"; }

std::string LockFolderTmpfilesText(const std::string& aGroup) {
  return "# The link locks of KavexMerovia and its service: made at boot by root, before any other\n"
         "# local user could take the name; set-group-ID and sticky, for the programs' group only.\n"
         "d " +
         NamedMutexSystemFolder() + " 3770 root " + aGroup + " -\n";
}

TServiceUnitSettings ServiceUnitSettings(const TServiceInstallOptions& aOptions) {
  TServiceUnitSettings settings;
  settings.Executable = aOptions.Executable.empty() ? ExeFileName() : aOptions.Executable;
  settings.Portable = aOptions.Portable;
  fs::path folder =
      fs::path(aOptions.Portable || aOptions.Folder.empty() ? ConfigurationDirectoryName() : aOptions.Folder)
          .lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  settings.Folder = folder.string();
  if (!folder.is_absolute() || folder.filename() != "kavexmerovia" || HasControlCharacter(settings.Folder))
    throw std::runtime_error(LoadResStringFormat(SServiceFolderUnfit, {settings.Folder}));
  if (HasControlCharacter(settings.Executable))
    throw std::runtime_error(LoadResStringFormat(SServiceUnsafePath, {settings.Executable, "\\n"}));
  // The user whose programs work there.
  const uid_t user = AskingUser();
  const gid_t group = ServiceGroup(user, settings.Folder);
  settings.User = UserAccountName(user);
  settings.Group = GroupAccountName(group);
  settings.GroupId = group;
  return settings;
}

std::string ServiceUnitFileText(const TServiceUnitSettings& aSettings) {
  std::string exec = UnitWord(aSettings.Executable, true);
  if (aSettings.Portable) exec += " -portable";
  std::string text = detail::kPackagedServiceUnit;
  SetUnitValue(text, "Description", TKavexMeroviaService::Description());
  SetUnitValue(text, "ExecStart", exec);
  if (aSettings.Portable)
    RemoveUnitSetting(text, "Environment");
  else
    SetUnitValue(text, "Environment",
                 UnitWord("XDG_DATA_HOME=" + fs::path(aSettings.Folder).parent_path().string(), false));
  SetUnitValue(text, "User", aSettings.User);
  SetUnitValue(text, "Group", aSettings.Group);
  return text;
}

std::string UnsafeServicePathReason(const std::string& aPath) {
  std::error_code ec;
  fs::path path = fs::canonical(aPath, ec);
  if (ec) return aPath + ": " + ec.message();
  for (fs::path p = path;; p = p.parent_path()) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) return p.string() + ": " + std::strerror(errno);
    if (st.st_uid != 0) return p.string() + ": uid " + std::to_string(st.st_uid);
    const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(sticky && p != path.parent_path()))
      return p.string() + Format(": mode %04o", static_cast<unsigned>(st.st_mode & 07777));
    if (p == p.root_path() || p.parent_path() == p) break;
  }
  return {};
}

int InstallService(const TServiceInstallOptions& aOptions) {
  if (NeedsElevation(aOptions)) return Elevated();
  const std::string exe = aOptions.Executable.empty() ? ExeFileName() : aOptions.Executable;
  if (std::string reason = UnsafeServicePathReason(exe); !reason.empty())
    return Fail(LoadResStringFormat(SServiceUnsafePath, {exe, reason}));
  try {
    const TServiceUnitSettings settings = ServiceUnitSettings(aOptions);
    WriteFile(ServiceUnitFileName(aOptions.Root), ServiceUnitFileText(settings));
    const std::string tmpfiles = LockFolderTmpfilesName(aOptions.Root);
    // The link locks' folder is the programs' group's too, by number, which resolves at boot
    // before any user database is reachable.
    WriteFile(tmpfiles, LockFolderTmpfilesText(std::to_string(settings.GroupId)));
    if (aOptions.Root.empty()) {
      // Now as well as at every boot; without the tool the folder is made right at the next boot.
      try {
        RunProcess({"systemd-tmpfiles", "--create", tmpfiles}, true);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "XMVService: %s\n", e.what());
      }
      Systemctl(aOptions, {"daemon-reload"}, true);
    }
    Systemctl(aOptions, {"enable", UnitName()}, true);
  } catch (const std::exception& e) {
    return Fail(LoadResStringFormat(SServiceInstallStepFailed, {e.what()}));
  }
  Say(aOptions, LoadResStringFormat(SServiceInstalled, {XMVServiceName}));
  return 0;
}

int UninstallService(const TServiceInstallOptions& aOptions) {
  if (NeedsElevation(aOptions)) return Elevated();
  const std::string file = ServiceUnitFileName(aOptions.Root);
  if (!fs::exists(file)) return Fail(LoadResStringFormat(SServiceNotInstalled, {XMVServiceName}));
  try {
    // Asked to stop first; the stop is not waited for.
    if (aOptions.Root.empty()) Systemctl(aOptions, {"stop", "--no-block", UnitName()}, false);
    Systemctl(aOptions, {"disable", UnitName()}, true);
    fs::remove(file);
    fs::remove(LockFolderTmpfilesName(aOptions.Root));
    if (aOptions.Root.empty()) Systemctl(aOptions, {"daemon-reload"}, true);
  } catch (const std::exception& e) {
    return Fail(LoadResStringFormat(SServiceInstallStepFailed, {e.what()}));
  }
  Say(aOptions, LoadResStringFormat(SServiceUninstalled, {XMVServiceName}));
  return 0;
}

int RunasInstallService(const TServiceInstallOptions& aOptions) {
  std::vector<std::string> switches{"-install"};
  if (aOptions.Portable) switches.push_back("-portable");
  return RunServiceProgramAgain(switches, aOptions);
}

int RunasUninstallService(const TServiceInstallOptions& aOptions) {
  return RunServiceProgramAgain({"-uninstall"}, aOptions);
}

void RegisterServiceInstallTexts() {
  AddEnglishResourceStrings({
      {&SServiceInstalled, "The service \"%s\" was installed."},
      {&SServiceUninstalled, "The service \"%s\" was uninstalled."},
      {&SServiceNotInstalled, "The service \"%s\" is not installed!"},
      {&SServiceUnsafePath,
       "The service was not installed: its program \"%s\" can be changed by a user without administrator rights "
       "(%s). Install the program into a folder only the administrator can change (for example /opt/kavexmerovia)."},
      {&SServiceInstallStepFailed, "Service installation error: %s"},
      {&SServiceElevationFailed, "Could not get administrator rights (pkexec): %s"},
      {&SServiceFolderUnfit,
       "The service's configuration folder \"%s\" must be a full path of a folder named kavexmerovia, without "
       "control characters!"},
  });
}

}  // namespace km
