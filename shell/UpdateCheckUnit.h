#pragma once
// What the update check knows of the maker's update site: where it is ("update.ini" of the
// configuration folder may name another site, a plant's own mirror for instance), the three
// resources in the folder of the interface language, the version file's keys, and the name the
// downloaded installer is offered under. Nothing Qt here.
#include "base/LanguageManagerUnit.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace km {

KM_RESOURCESTRING_EXTERN(SUpdateCaption);
KM_RESOURCESTRING_EXTERN(SUpdateChecking);
KM_RESOURCESTRING_EXTERN(SUpdateVersionUnreachable);
KM_RESOURCESTRING_EXTERN(SUpdateVersionIncomplete);
KM_RESOURCESTRING_EXTERN(SUpdateUpToDate);
KM_RESOURCESTRING_EXTERN(SUpdateNewVersionCaption);
KM_RESOURCESTRING_EXTERN(SUpdateDownloadButton);
KM_RESOURCESTRING_EXTERN(SUpdateNoInstallerName);
KM_RESOURCESTRING_EXTERN(SUpdateSaveDialogTitle);
KM_RESOURCESTRING_EXTERN(SUpdateInstallerFiles);
KM_RESOURCESTRING_EXTERN(SUpdateDownloading);
KM_RESOURCESTRING_EXTERN(SUpdateDownloadingPercent);
KM_RESOURCESTRING_EXTERN(SUpdateDownloadFailed);
KM_RESOURCESTRING_EXTERN(SUpdateSaving);
KM_RESOURCESTRING_EXTERN(SUpdateDone);
KM_RESOURCESTRING_EXTERN(SUpdateChangeLogUnreachable);

struct TUpdateSite {
  // Scheme and host, without a trailing "/".
  std::string BaseAddress;
  // Trusted authorities in place of the system's (a PEM file); empty for the system's.
  std::string CertificateAuthorityFile;
};

enum class TUpdateResource { VersionInfo, ChangeLog, Installer };

// The maker's site unless "update.ini" ([UpdateSite] BaseAddress, CertificateAuthorityFile)
// names another; a base address that is not https is refused by the downloads themselves.
TUpdateSite LoadUpdateSite();
std::string UpdateSiteConfigFile();

// "<base>/software/xmv/<language>/versioninfo.ini", "changelog.html" or "setup32.msi".
std::string UpdateResourceURL(const TUpdateSite& aSite, TUpdateResource aResource, const std::string& aLanguage);

// The version file's [VersionInfo] MajorVersion, MinorVersion and MicroVersion; a value that is
// no number reads as the program's own. Raises SUpdateVersionIncomplete when a key is missing.
void ReadSiteVersion(const std::string& aVersionInfoText, int& aMajor, int& aMinor, int& aMicro);

// "xmv_%d.%d.%d_x86.msi".
std::string InstallerFileName(int aMajor, int aMinor, int aMicro);

// "Загрузка инсталлятора (%.0f %%)..." with aReceived / aTotal × 100; the plain label while the
// total is unknown.
std::string DownloadProgressLabel(int64_t aTotal, int64_t aReceived);

// The bounds of what is fetched: a version file, a change log, an installer.
inline constexpr size_t MaxVersionInfoSize = 64 * 1024;
inline constexpr size_t MaxChangeLogSize = 4 * 1024 * 1024;
inline constexpr size_t MaxInstallerSize = size_t{1} << 30;

}  // namespace km
