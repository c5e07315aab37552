/*
 * Works out where the update files lie, reads the version number published there, and forms the
 * installer's file name and the progress label. It downloads nothing itself: LoadUpdateSite yields
 * the site that UpdateResourceURL builds addresses from, and ReadSiteVersion parses version text
 * that has already been fetched. Its three numbers are what InstallerFileName takes. No settings
 * are cached, so each LoadUpdateSite call reads the configuration file afresh.
 */
#include "shell/UpdateCheckUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "base/VersionUnit.h"
#include "platform/ConfigurationFolder.h"

#include <stdexcept>

namespace km {

// These texts stand outside the unnamed namespace because the header declares them for other
// units; moved inside it, they would no longer be the objects those declarations refer to.
KM_RESOURCESTRING(SUpdateCaption, "Обновление программы");
KM_RESOURCESTRING(SUpdateChecking, "Соединение с сервером обновлений и определение наличия новой версии...");
KM_RESOURCESTRING(SUpdateVersionUnreachable, "Не удалось получить информацию об актуальной версии программы: %s!");
KM_RESOURCESTRING(SUpdateVersionIncomplete, "Не удалось получить информацию из файла обновления!");
KM_RESOURCESTRING(SUpdateUpToDate, "Ваша версия программы актуальная");
KM_RESOURCESTRING(SUpdateNewVersionCaption, "Обнаружена новая версия");
KM_RESOURCESTRING(SUpdateDownloadButton, "Скачать инсталлятор");
KM_RESOURCESTRING(SUpdateNoInstallerName, "Не удалось определить имя файла инсталлятора обновления!");
KM_RESOURCESTRING(SUpdateSaveDialogTitle, "Файл инсталлятора новой версии");
KM_RESOURCESTRING(SUpdateInstallerFiles, "Файлы инсталляторов");
KM_RESOURCESTRING(SUpdateDownloading, "Загрузка инсталлятора...");
// %.0f rounds to a whole percentage and %% prints a single percent sign, so 25.4 reads as "25 %".
KM_RESOURCESTRING(SUpdateDownloadingPercent, "Загрузка инсталлятора (%.0f %%)...");
KM_RESOURCESTRING(SUpdateDownloadFailed, "Не удалось загрузить инсталлятор: %s!");
KM_RESOURCESTRING(SUpdateSaving, "Сохранение инсталлятора...");
KM_RESOURCESTRING(SUpdateDone,
                  "Инсталлятор новой версии программы был успешно скачен и сохранён по указанному пути.\r\nДля "
                  "установки новой версии закройте программу, запустите инсталлятор и следуйте его инструкциям.");
// The change log is shown from text fetched beforehand (the window has no browser of its own).
KM_RESOURCESTRING(SUpdateChangeLogUnreachable, "Не удалось получить список изменений новой версии: %s!");

namespace {

// Used when the configuration names no base address.
constexpr const char* kDefaultBaseAddress = "https://www.kavexmerovia.ru";
constexpr const char* kSiteSection = "UpdateSite";
constexpr const char* kVersionSection = "VersionInfo";

}  // namespace

std::string UpdateSiteConfigFile() { return IncludeTrailingPathDelimiter(ConfigurationDirectory()) + "update.ini"; }

TUpdateSite LoadUpdateSite() {
  TMemIniFile ini(UpdateSiteConfigFile());
  TUpdateSite site;
  // Blanks go first, so that the loop below sees a slash that was followed by a space. It then
  // removes every trailing slash, since UpdateResourceURL adds its own: "host/mirror// " becomes
  // "host/mirror". The emptiness check matters for a value made only of slashes, as back() must
  // not be called on an empty string.
  site.BaseAddress = Trim(ini.ReadString(kSiteSection, "BaseAddress", kDefaultBaseAddress));
  while (!site.BaseAddress.empty() && site.BaseAddress.back() == '/') site.BaseAddress.pop_back();
  site.CertificateAuthorityFile = Trim(ini.ReadString(kSiteSection, "CertificateAuthorityFile", ""));
  return site;
}

// The last branch takes whatever is neither VersionInfo nor ChangeLog, so a new kind of resource
// would get the installer's name until it has a case here. aLanguage goes into the path unchanged
// and must therefore be the name of the language's folder on the site.
std::string UpdateResourceURL(const TUpdateSite& aSite, TUpdateResource aResource, const std::string& aLanguage) {
  const char* name = aResource == TUpdateResource::VersionInfo ? "versioninfo.ini"
                     : aResource == TUpdateResource::ChangeLog ? "changelog.html"
                                                               : "setup32.msi";
  return aSite.BaseAddress + "/software/xmv/" + aLanguage + "/" + name;
}

// The text is parsed in memory, without a file. All three keys are checked before the first
// assignment, so when a key is missing the exception leaves the caller's variables as they were.
void ReadSiteVersion(const std::string& aVersionInfoText, int& aMajor, int& aMinor, int& aMicro) {
  TMemIniFile ini;
  ini.SetStrings(aVersionInfoText);
  if (!ini.ValuesExist(kVersionSection, {"MajorVersion", "MinorVersion", "MicroVersion"}))
    throw std::runtime_error(LoadResString(SUpdateVersionIncomplete));
  // With missing keys ruled out above, the defaults serve values that are not numbers. For a
  // program at 3.4.1, a site giving 3, "abc" and 7 reads as 3.4.7.
  aMajor = ini.ReadInteger(kVersionSection, "MajorVersion", MajorVersion());
  aMinor = ini.ReadInteger(kVersionSection, "MinorVersion", MinorVersion());
  aMicro = ini.ReadInteger(kVersionSection, "MicroVersion", MicroVersion());
}

// Unlike the installer's fixed name on the site, this one carries the version, with numbers
// unpadded: 3, 4 and 7 give "xmv_3.4.7_x86.msi".
std::string InstallerFileName(int aMajor, int aMinor, int aMicro) {
  return Format("xmv_%d.%d.%d_x86.msi", aMajor, aMinor, aMicro);
}

std::string DownloadProgressLabel(int64_t aTotal, int64_t aReceived) {
  // Covers a total that is not known and also keeps the division below from dividing by zero.
  if (aTotal <= 0) return LoadResString(SUpdateDownloading);
  // The conversion to double comes before the division; in integers the quotient would stay 0
  // until the last byte. 50 of 200 bytes gives 0.25 and so 25.
  return LoadResStringFormat(SUpdateDownloadingPercent,
                             {static_cast<double>(aReceived) / static_cast<double>(aTotal) * 100.0});
}

void RegisterUpdateCheckTexts() {
  // The translations must keep the placeholders of the Russian texts, %s for a reason and %.0f
  // with %% for the percentage, because the same arguments are passed in both languages.
  AddEnglishResourceStrings({
      {&SUpdateCaption, "Application update"},
      {&SUpdateChecking, "Connecting to the update server and determining if a new version is available..."},
      {&SUpdateVersionUnreachable, "Failed to retrieve information about the current version of the program: %s!"},
      {&SUpdateVersionIncomplete, "Failed to retrieve information from update file!"},
      {&SUpdateUpToDate, "Current application version is up to date"},
      {&SUpdateNewVersionCaption, "A new version is available"},
      {&SUpdateDownloadButton, "Download the installer"},
      {&SUpdateNoInstallerName, "Unable to determine update installer file name!"},
      {&SUpdateSaveDialogTitle, "New version installer file"},
      {&SUpdateInstallerFiles, "Installer fiels"},
      {&SUpdateDownloading, "Downloading the installer..."},
      {&SUpdateDownloadingPercent, "Downloading the installer (%.0f %%)..."},
      {&SUpdateDownloadFailed, "Installer download error: %s!"},
      {&SUpdateSaving, "Saving the installer..."},
      {&SUpdateDone,
       "The installer for the new version of the program has been successfully downloaded and saved to the specified "
       "path. To install the new version, close the program, run the installer, and follow its instructions."},
      {&SUpdateChangeLogUnreachable, "Failed to retrieve the change log of the new version: %s!"},
  });
}

}  // namespace km
