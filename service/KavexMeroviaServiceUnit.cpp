#include "service/KavexMeroviaServiceUnit.h"

#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/JournalUnit.h"
#include "model/ScheduleHandoverUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "platform/ConfigurationFolder.h"
#include "platform/InstanceLock.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/OpenFileLimit.h"
#include "platform/StopRequest.h"
#include "platform/SystemLog.h"
#include "platform/XMVServiceUtilityUnit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace km {

namespace {

KM_RESOURCESTRING(SServiceDisplayName, "Служба Kavex Merovia");
KM_RESOURCESTRING(SServiceDescription, "Служба программы Kavex Merovia.");
KM_RESOURCESTRING(SServiceAlreadyRunning, "Служба уже работает с папкой настроек \"%s\" (%s)!");
KM_RESOURCESTRING(SServiceFolderNotWritable, "Служба не может писать в папку настроек \"%s\" (%s)!");
KM_RESOURCESTRING(SServiceConsoleFolder, "Папка настроек: \"%s\"");
KM_RESOURCESTRING(SServiceThreadRefused, "Система не дала запустить поток службы (%s): служба не запущена!");
KM_RESOURCESTRING(SServiceConsoleStarted, "Служба XMVService %s запущена");
KM_RESOURCESTRING(SServiceConsoleDevices, "Файлов приборов: %d, загружено: %d, пропущено: %d, опрос запущен: %d");

// Lives in the configuration folder, so every service process on that folder meets it.
constexpr const char* kInstanceLockFile = XMVServiceLockFileName;

void SystemLogError(const std::string& aText) {
  WriteSystemLog(ServiceSystemLogIdentity, TSystemLogLevel::Error, aText);
}

// What a service in the foreground says goes to stderr, which systemd's journal keeps.
void ConsoleLine(const std::string& aText) { std::fprintf(stderr, "XMVService: %s\n", aText.c_str()); }

void ReportError(const std::string& aText) {
  SystemLogError(aText);
  ConsoleLine(aText);
}

// Why this process could not store what it runs in aFolder: the folder (settings, the lock),
// its databases folder (made when missing) and the journal's files that exist must all take its
// writes. A start that could not store would poll, report success and lose every row and entry.
std::string ServiceStoreWriteFault(const std::string& aFolder) {
  if (std::string fault = WriteAccessFault(aFolder); !fault.empty()) return fault;
  if (std::string fault = WriteAccessFault(DevicesDatabaseDirectory()); !fault.empty()) return fault;
  const std::string journal = TJournal::DatabaseFile();
  for (const char* suffix : {"", "-wal", "-shm"})
    if (std::string fault = WriteAccessFault(journal + suffix); !fault.empty()) return fault;
  return {};
}

// Files the device list was offered against the devices it holds: the difference are the files
// it skipped (each skip is journalled with its reason, and so reaches the console as an error).
void ConsoleDeviceSummary() {
  int files = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(DevicesConfigDirectory(), ec))
    if (entry.path().extension() == ".ini") ++files;
  int loaded = 0, started = 0;
  for (const TDeviceRef& device : Devices().Snapshot()) {
    ++loaded;
    if (device->Autostart() && device->Active()) ++started;
  }
  ConsoleLine(LoadResStringFormat(SServiceConsoleDevices, {files, loaded, std::max(files - loaded, 0), started}));
}

}  // namespace

TKavexMeroviaService::TKavexMeroviaService() : FDispatcher(std::make_shared<THeadlessDispatcher>()) {
  SetMainThreadDispatcher(FDispatcher);
  FDispatcher->SetErrorHandler([](const std::exception& e) { ReportError(e.what()); });
}

TKavexMeroviaService::~TKavexMeroviaService() {
  if (FCore) ServiceStop();
}

std::string TKavexMeroviaService::Name() { return XMVServiceName; }
std::string TKavexMeroviaService::DisplayName() const { return LoadResString(SServiceDisplayName); }
std::string TKavexMeroviaService::Description() { return LoadResString(SServiceDescription); }

void TKavexMeroviaService::JournalEvent(const TJournalEntry& aJournalEntry) {
  // Errors always; warnings while the journal cannot keep them.
  if (aJournalEntry.Severity == TJournalEntry::TSeverity::Error)
    ReportError(aJournalEntry.Text);
  else
    CopyToSystemLogWhileJournalFails(aJournalEntry, ServiceSystemLogIdentity);
}

void TKavexMeroviaService::ServiceStart() {
  const std::string folder = ConfigurationDirectory();
  // Asked before the lock, whose file an earlier run by another user may have left: opening it
  // then needs no write.
  if (const std::string fault = ServiceStoreWriteFault(folder); !fault.empty()) {
    const std::string message = LoadResStringFormat(SServiceFolderNotWritable, {folder, fault});
    SystemLogError(message);
    throw std::runtime_error(message);
  }
  auto lock =
      std::make_unique<TInstanceLock>(IncludeTrailingPathDelimiter(folder) + kInstanceLockFile, XMVServiceLockPatience);
  if (!lock->Locked()) {
    // Only a holder makes it "already runs": a folder the service may not write (read-only, another
    // user's) is a different fault with a different remedy.
    const TResourceString& text = lock->ErrorCode() == EWOULDBLOCK ? SServiceAlreadyRunning : SServiceFolderNotWritable;
    const std::string message = LoadResStringFormat(text, {folder, lock->Error()});
    SystemLogError(message);
    throw std::runtime_error(message);
  }
  FInstanceLock = std::move(lock);
  // At once: the desktop program learns that a service has the folder and will take its schedules
  // over once it is up.
  try {
    FScheduleHandover = std::make_unique<TScheduleHandoverWriter>(folder);
  } catch (const std::exception& e) {
    const std::string message = LoadResStringFormat(SServiceFolderNotWritable, {folder, e.what()});
    SystemLogError(message);
    throw std::runtime_error(message);
  }
  if (const std::string refused = RaiseOpenFileLimit(); !refused.empty()) ConsoleLine(refused);
  TApplicationCore::TOptions options;
  options.Service = true;
  // Errors reach the system log when they happen, not once the journal database has them.
  options.JournalSink = &TKavexMeroviaService::JournalEvent;
  options.JournalInitializationFailed = [](const std::string& aMessage) { ReportError(aMessage); };
  options.ScheduleHandover = FScheduleHandover.get();
  ConsoleLine(LoadResStringFormat(SServiceConsoleFolder, {folder}));
  FCore = std::make_unique<TApplicationCore>(std::move(options));
  try {
    FCore->Initialize();
  } catch (...) {
    FCore.reset();  // releases what the start made, in the stop order
    throw;
  }
  // A start cut short by a stop read only some of the files: they are not skipped.
  if (!Terminated()) ConsoleDeviceSummary();
}

std::string TKavexMeroviaService::StartedText(const std::string& aVersion) {
  return LoadResStringFormat(SServiceConsoleStarted, {aVersion});
}

std::string TKavexMeroviaService::ThreadRefusedText(const std::string& aReason) {
  return LoadResStringFormat(SServiceThreadRefused, {aReason});
}

void TKavexMeroviaService::ServiceExecute() {
  // A stop goes ahead of the work queued meanwhile: the stop runs what still must run.
  const auto terminated = [this] { return Terminated(); };
  while (!Terminated()) FDispatcher->ProcessFor(std::chrono::milliseconds(1000), terminated);
}

void TKavexMeroviaService::ServiceStop() {
  if (!FCore) return;
  // Work other threads queued for the main thread while stopping still runs here.
  FCore->Finalize();
  FCore.reset();
  FDispatcher->ProcessPending();
}

void TKavexMeroviaService::Terminate() {
  RequestProcessStop();
  FTerminated = true;
  FDispatcher->Wake();
}

// The English twins of this module's texts.
void RegisterKavexMeroviaServiceTexts() {
  AddEnglishResourceStrings({
      {&SServiceDisplayName, "Kavex Merovia service"},
      {&SServiceDescription, "Kavex Merovia service."},
      {&SServiceAlreadyRunning, "The service already runs with the configuration folder \"%s\" (%s)!"},
      {&SServiceFolderNotWritable, "The service cannot write to the configuration folder \"%s\" (%s)!"},
      {&SServiceConsoleFolder, "Configuration folder: \"%s\""},
      {&SServiceConsoleStarted, "XMVService %s started"},
      {&SServiceThreadRefused, "The system refused a thread of the service (%s): the service did not start!"},
      {&SServiceConsoleDevices, "Device files: %d, loaded: %d, skipped: %d, polling started: %d"},
  });
}

}  // namespace km
