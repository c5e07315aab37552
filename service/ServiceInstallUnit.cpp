#include "service/ServiceInstallUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "platform/ApplicationClassHelperUnit.h"
#include "platform/CommandLine.h"
#include "platform/ConfigurationFolder.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/XMVServiceUtilityUnit.h"
#include "service/KavexMeroviaServiceUnit.h"
#include "service/ServiceUnitText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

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

namespace fs = std::filesystem;

std::string UnitName() { return std::string(XMVServiceName) + ".service"; }

// The group the programs share: the configuration folder's (the link locks' folder takes it
// too), by number, which resolves at boot before any user database is reachable.
std::string ProgramsGroup() {
  struct stat st {};
  if (stat(ConfigurationDirectoryName().c_str(), &st) != 0) return "0";
  return std::to_string(st.st_gid);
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

// The value of the setting aKey in a unit file's text, replaced (the packaged file has each once).
void SetUnitValue(std::string& aText, const std::string& aKey, const std::string& aValue) {
  const std::string head = "\n" + aKey + "=";
  const size_t start = aText.find(head);
  if (start == std::string::npos) throw std::logic_error("the packaged unit has no " + aKey);
  const size_t from = start + head.size();
  aText.replace(from, aText.find('\n', from) - from, aValue);
}

// Not root on the running system: the same command line again through pkexec, waited for.
bool NeedsElevation(const TServiceInstallOptions& aOptions) { return aOptions.Root.empty() && geteuid() != 0; }

int Elevated() {
  std::vector<std::string> args{"pkexec", ExeFileName()};
  // The arguments as given, less the program itself.
  for (int i = 1; i < static_cast<int>(CommandLineArguments().size()); ++i)
    args.push_back(CommandLineArguments()[static_cast<size_t>(i)]);
  try {
    return RunProcess(args).ExitCode == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    return Fail(LoadResStringFormat(SServiceElevationFailed, {e.what()}));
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

std::string ServiceUnitFileText(const std::string& aExecutable, bool aPortable) {
  // systemd splits ExecStart at blanks unless the path is quoted.
  std::string exec = "\"" + aExecutable + "\"";
  if (aPortable) exec += " -portable";
  std::string text = detail::kPackagedServiceUnit;
  SetUnitValue(text, "Description", TKavexMeroviaService::Description());
  SetUnitValue(text, "ExecStart", exec);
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
    WriteFile(ServiceUnitFileName(aOptions.Root), ServiceUnitFileText(exe, aOptions.Portable));
    const std::string tmpfiles = LockFolderTmpfilesName(aOptions.Root);
    WriteFile(tmpfiles, LockFolderTmpfilesText(ProgramsGroup()));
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

bool RunasInstallService(bool aSilent, bool aPortable) {
  std::vector<std::string> args;
  if (geteuid() != 0) args.push_back("pkexec");
  args.push_back(ExeFileName());
  args.push_back("-install");
  if (aSilent) args.push_back("-silent");
  if (aPortable) args.push_back("-portable");
  try {
    StartProcess(args);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool RunasUninstallService(bool aSilent) {
  std::vector<std::string> args;
  if (geteuid() != 0) args.push_back("pkexec");
  args.push_back(ExeFileName());
  args.push_back("-uninstall");
  if (aSilent) args.push_back("-silent");
  try {
    StartProcess(args);
    return true;
  } catch (const std::exception&) {
    return false;
  }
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
  });
}

}  // namespace km
