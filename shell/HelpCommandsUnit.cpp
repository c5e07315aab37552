// The help commands of the main menu: the manual and the change log beside the program, the
// update check with the installer download, and the about window.
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "base/VersionUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "platform/ApplicationClassHelperUnit.h"
#include "platform/FolderSharing.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Process.h"
#include "shell/AboutFormUnit.h"
#include "shell/HTTPDownloaderThreadUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/MainMenuUnit.h"
#include "shell/UpdateCheckUnit.h"
#include "shell/WebPageFormUnit.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace km {

namespace {

// The texts here are Russian; RegisterHelpCommands supplies the English ones.
KM_RESOURCESTRING(SHelpMenu, "Помощь");
KM_RESOURCESTRING(SAboutMenu, "О программе");
KM_RESOURCESTRING(SManualMenu, "Руководство пользователя");
KM_RESOURCESTRING(SChangeLogMenu, "Список изменений");
KM_RESOURCESTRING(SCheckForUpdatesMenu, "Проверить обновления");
KM_RESOURCESTRING(SOpenFailed, "Не удалось открыть файл \"%s\": в системе нет программы для его просмотра");

// Resolved against the folder of the executable, so the current directory of the process does not
// matter.
std::string ProgramFile(const std::string& aName) {
  return (std::filesystem::path(ExeFileName()).parent_path() / aName).string();
}

// Calls aEnded with the exit status of the child aPid once it has ended, from the main loop of
// aOwner's thread, without waiting for it: the opener may run as long as the viewer it starts.
void WatchProcessEnd(QObject& aOwner, int aPid, std::function<void(int aExitCode)> aEnded) {
  const int fd = ProcessEndDescriptor(aPid);
  // Shared by both ways of watching below. No exit code yet means the child has not been reported
  // as ended, and the watcher is left in place; otherwise the watcher is scheduled for deletion
  // and the status is passed on.
  auto ended = [aPid, aEnded = std::move(aEnded)](QObject* aWatcher) {
    const std::optional<int> code = ProcessExitCode(aPid);
    if (!code) return;
    aWatcher->deleteLater();
    aEnded(*code);
  };
  if (fd >= 0) {
    auto* notifier = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, &aOwner);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, ended] {
      // A notifier keeps firing while its descriptor is readable, and deleteLater takes effect
      // only later, so it is switched off first.
      notifier->setEnabled(false);
      ended(notifier);
    });
    // Closing hangs on the notifier's destruction, which covers both ends: the child has ended, or
    // aOwner was destroyed first and took the notifier with it.
    QObject::connect(notifier, &QObject::destroyed, [fd] { ::close(fd); });
    return;
  }
  // Without a descriptor the exit code is polled four times a second. The timer is a child of
  // aOwner, so the polling stops when the owner goes.
  auto* timer = new QTimer(&aOwner);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, ended] { ended(timer); });
  timer->start(250);
}

// Opened by the desktop's viewer for its kind through the desktop's opener, whose exit status
// says whether a viewer took it: a failure, or no opener at all, is told with the file's path.
void OpenProgramFile(TMainForm& aForm, const std::string& aName) {
  const std::string file = ProgramFile(aName);
  // Formatted up front because the same text serves two failures: an opener that cannot be
  // started, and one that later ends with a nonzero status.
  const std::string failure = LoadResStringFormat(SOpenFailed, {file});
  int pid = -1;
  try {
    pid = StartProcess({"xdg-open", file});
  } catch (const std::runtime_error&) {
    throw std::runtime_error(failure);
  }
  // This runs from the main loop after OpenProgramFile has returned, when no caller is left to
  // catch an exception, so the failure is shown directly.
  WatchProcessEnd(aForm, pid, [failure](int aExitCode) {
    if (aExitCode != 0) UserDialogs().ShowException(std::runtime_error(failure));
  });
}

// Waits for the download; false when the operator cancelled or the window closes first.
bool WaitForDownload(const THTTPDownloaderThread& aDownloader, const IProgressForm& aProgress,
                     const std::atomic<bool>& aStop) {
  // Finished is tested before the cancel flags, so a download that has already ended counts as
  // complete even if the operator cancels at the same moment. Otherwise a cancellation is noticed
  // within about 100 ms.
  while (!aDownloader.Finished()) {
    if (aProgress.Cancelled() || aStop.load()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Written whole or not at all: into a private file beside the target, renamed over it.
void WriteFileWhole(const std::string& aFile, const std::string& aContents) {
  // The temporary name extends the target's own, which keeps both in one folder and so on one file
  // system, as an atomic rename needs. mkstemp replaces the six X characters in place.
  std::string temporary = aFile + ".part-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) throw std::runtime_error(aFile + ": " + std::strerror(errno));
  bool written = true;
  // write may take fewer bytes than offered: if 6 of 10 are accepted, the next round starts at
  // offset 6 with 4 left. An interrupted call is repeated from the same offset. Empty contents
  // skip the loop and give an empty file.
  for (size_t at = 0; written && at < aContents.size();) {
    const ssize_t n = ::write(fd, aContents.data() + at, aContents.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      written = false;
    else
      at += static_cast<size_t>(n);
  }
  const int error = errno;
  // mkstemp creates a file only its owner can read, hence the mode change. fsync comes before the
  // rename so that the target's name does not come to stand for data that has not reached the
  // disk.
  written = written && ApplyFileModeIn(fd, FolderOf(aFile), 0644) && ::fsync(fd) == 0;
  ::close(fd);
  // The rename is tried only after everything before it succeeded. On failure the temporary file
  // is removed and an existing target stays as it was.
  if (!written || ::rename(temporary.c_str(), aFile.c_str()) != 0) {
    // A failed rename leaves its reason in errno, copied here before unlink can overwrite it.
    const int failure = written ? errno : error;
    ::unlink(temporary.c_str());
    throw std::runtime_error(aFile + ": " + std::strerror(failure));
  }
}

// One file of the update site, downloaded whole; empty when the operator cancelled. A failure
// raises aFailure with the reason.
std::optional<std::string> DownloadSiteFile(const TUpdateSite& aSite, TUpdateResource aResource,
                                            const std::string& aLanguage, size_t aMaxSize,
                                            const TResourceString& aFailure, const IProgressForm& aProgress,
                                            const std::atomic<bool>& aStop) {
  // A local object, so every way out of this function, including cancellation and a throw, stops
  // the transfer and joins its thread. The empty callback means no progress is reported.
  THTTPDownloaderThread downloader(UpdateResourceURL(aSite, aResource, aLanguage), {}, aSite.CertificateAuthorityFile,
                                   aMaxSize);
  if (!WaitForDownload(downloader, aProgress, aStop)) return std::nullopt;
  if (downloader.FatalException())
    throw std::runtime_error(LoadResStringFormat(aFailure, {downloader.FatalExceptionMessage()}));
  // Returned as a copy, since the downloader and its buffer end with this function.
  return downloader.ContentStream();
}

void DownloadUpdate(TMainForm& aForm, int aMajorVersion, int aMinorVersion, const std::string& aLanguageString,
                    int aMicroVersion);

// The check has two halves. The job given to RunWithProgress downloads and compares, and the
// function it returns holds the dialogs that follow. An empty function, returned on cancellation,
// leaves nothing to show.
void CheckForUpdatesMenuItemClick(TMainForm& aForm) {
  const TUpdateSite site = LoadUpdateSite();
  const std::string language = TLanguageManager::GetInstance().LanguageString();
  // Turns null when the form is destroyed; the follow-up tests it before using the form.
  QPointer<TMainForm> guard(&aForm);
  aForm.RunWithProgress(LoadResString(SUpdateCaption), LoadResString(SUpdateChecking),
                        [site, language, guard](const std::shared_ptr<IProgressForm>& aProgress,
                                                const std::atomic<bool>& aStop) -> std::function<void()> {
                          int major = 0, minor = 0, micro = 0;
                          const auto version =
                              DownloadSiteFile(site, TUpdateResource::VersionInfo, language, MaxVersionInfoSize,
                                               SUpdateVersionUnreachable, *aProgress, aStop);
                          if (!version) return {};
                          ReadSiteVersion(*version, major, minor, micro);
                          // Only a result of 1 leads to the offer of an update; any other value
                          // ends in the up-to-date message.
                          if (CompareVersion(major, minor, micro) != 1)
                            return [] { UserDialogs().ShowMessage(LoadResString(SUpdateUpToDate)); };
                          // The window fetches the change log itself, with its own indicator.
                          return [guard, site, major, minor, micro, language] {
                            if (!guard) return;
                            const std::string caption = LoadResString(SUpdateNewVersionCaption);
                            const std::string ok = LoadResString(SUpdateDownloadButton);
                            const std::string changeLog = UpdateResourceURL(site, TUpdateResource::ChangeLog, language);
                            const auto& page = guard->Options().WebPage;
                            // A WebPage function set in the form's options takes the place of the
                            // built-in window. The download starts only if the one used returns
                            // true.
                            if (page ? page(changeLog, caption, ok)
                                     : ShowWebPage(changeLog, caption, ok, {}, site.CertificateAuthorityFile))
                              DownloadUpdate(*guard, major, minor, language, micro);
                          };
                        });
}

// The installer's download: where to save it is asked first.
void DownloadUpdate(TMainForm& aForm, int aMajorVersion, int aMinorVersion, const std::string& aLanguageString,
                    int aMicroVersion) {
  const std::string fileName = InstallerFileName(aMajorVersion, aMinorVersion, aMicroVersion);
  const TUpdateSite site = LoadUpdateSite();
  // Without a base address the URL stays empty, so a missing site and a missing installer name end
  // in the same error, before any dialog opens.
  const std::string url =
      site.BaseAddress.empty() ? std::string() : UpdateResourceURL(site, TUpdateResource::Installer, aLanguageString);
  if (fileName.empty() || url.empty()) throw std::runtime_error(LoadResString(SUpdateNoInstallerName));
  // The extension keeps its dot: a name ending in .deb gives the filter (*.deb), while the default
  // suffix drops the dot and becomes deb.
  const std::string extension = std::filesystem::path(fileName).extension().string();
  TFileDialogRequest request;
  request.Save = true;
  request.Title = LoadResString(SUpdateSaveDialogTitle);
  request.Filter = LoadResString(SUpdateInstallerFiles) + " (*" + extension + ")";
  request.DefaultSuffix = extension.empty() ? std::string() : extension.substr(1);
  request.InitialDirectory = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
  // If the system names no download folder, the bare file name is proposed instead of a full path.
  request.FileName = request.InitialDirectory.empty()
                         ? fileName
                         : (std::filesystem::path(request.InitialDirectory) / fileName).string();
  // A declined dialog or an empty name ends the command quietly, with nothing fetched.
  if (!aForm.ExecuteFileDialog(request) || request.FileName.empty()) return;
  aForm.RunWithProgress(
      LoadResString(SUpdateCaption), LoadResString(SUpdateDownloading),
      [site, url, target = request.FileName](const std::shared_ptr<IProgressForm>& aProgress,
                                             const std::atomic<bool>& aStop) -> std::function<void()> {
        // Held weakly so that neither the progress callback nor a queued label keeps the form
        // alive; once it is gone, lock gives null and the label is dropped.
        std::weak_ptr<IProgressForm> progress = aProgress;
        // Only a changed label is handed over: curl reports every few kilobytes.
        auto shown = std::make_shared<std::string>();
        THTTPDownloaderThread downloader(
            url,
            [progress, shown](int64_t aTotal, int64_t aReceived) {
              // Skips reports made while the size is unknown, and also the closing (0, 0) call,
              // which would otherwise disturb the last label.
              if (aTotal == 0) return;
              std::string label = DownloadProgressLabel(aTotal, aReceived);
              if (label == *shown) return;
              *shown = label;
              // The callback runs on the downloading thread, so the form is updated through the
              // main thread's queue, with the label captured by value.
              MainThread().Queue([progress, label] {
                if (auto form = progress.lock()) form->UpdateIndicator(label);
              });
            },
            site.CertificateAuthorityFile, MaxInstallerSize);
        // On cancellation the downloader's destructor ends the transfer, and the target file has
        // not been touched.
        if (!WaitForDownload(downloader, *aProgress, aStop)) return {};
        if (downloader.FatalException())
          throw std::runtime_error(LoadResStringFormat(SUpdateDownloadFailed, {downloader.FatalExceptionMessage()}));
        MainThread().Queue([progress] {
          if (auto form = progress.lock()) form->UpdateIndicator(LoadResString(SUpdateSaving));
        });
        // Reached only after a finished download without an exception, so a partial installer is
        // not saved. The content is held in memory up to this point, within MaxInstallerSize.
        WriteFileWhole(target, downloader.ContentStream());
        return [] { UserDialogs().ShowMessage(LoadResString(SUpdateDone)); };
      });
}

}  // namespace

void RegisterHelpCommands() {
  // The items attach to the top-level entry through .Menu, which must match its .Component
  // exactly. Their .Order values are spaced by ten, leaving room for others between them.
  RegisterMainMenuCommands({
      {.Component = "HelpMenuItem", .Order = 50, .Text = &SHelpMenu, .English = "Help"},
      {.Component = "ManualMenuItem",
       .Menu = "HelpMenuItem",
       .Order = 10,
       .Text = &SManualMenu,
       .English = "User manual",
       .ImageIndex = 8,
       .OnClick = [](TMainForm& aForm) { OpenProgramFile(aForm, "manual.pdf"); }},
      {.Component = "ChangeLogMenuItem",
       .Menu = "HelpMenuItem",
       .Order = 20,
       .Text = &SChangeLogMenu,
       .English = "Changelog",
       .ImageIndex = 34,
       .OnClick =
           [](TMainForm& aForm) {
             // One change log exists per language: a language string of en would open
             // changelog_en.html.
             OpenProgramFile(aForm, "changelog_" + TLanguageManager::GetInstance().LanguageString() + ".html");
           }},
      {.Component = "CheckForUpdatesMenuItem",
       .Menu = "HelpMenuItem",
       .Order = 30,
       .Text = &SCheckForUpdatesMenu,
       .English = "Check for updates",
       .ImageIndex = 33,
       .OnClick = CheckForUpdatesMenuItemClick},
      {.Component = "AboutMenuItem",
       .Menu = "HelpMenuItem",
       .Order = 40,
       .Text = &SAboutMenu,
       .English = "About XMV",
       .ImageIndex = 1,
       .SeparatorBefore = true,
       .OnClick = [](TMainForm&) { ShowAbout(); }},
  });
  // The menu texts get their English through .English above; this message belongs to no menu item
  // and is added separately. Both versions need the %s that receives the path.
  AddEnglishResourceStrings({{&SOpenFailed, "Could not open the file \"%s\": the system has no program to view it"}});
}

}  // namespace km
