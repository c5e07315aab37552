#include "service/KavexMeroviaServiceUnit.h"

#include "model/JournalUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "platform/ConfigurationFolder.h"
#include "platform/InstanceLock.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/StopRequest.h"
#include "platform/XMVServiceUtilityUnit.h"

#include <chrono>
#include <stdexcept>
#include <syslog.h>

namespace km {

namespace {

KM_RESOURCESTRING(SServiceDisplayName, "Служба Kavex Merovia");
KM_RESOURCESTRING(SServiceDescription, "Служба программы Kavex Merovia.");
KM_RESOURCESTRING(SServiceAlreadyRunning, "Служба уже работает с папкой настроек \"%s\" (%s)!");

// Lives in the configuration folder, so every service process on that folder meets it.
constexpr const char* kInstanceLockFile = "XMVService.lock";

void SystemLogError(const std::string& aText) {
  static const bool opened = [] {
    openlog(XMVServiceName, LOG_PID, LOG_DAEMON);
    return true;
  }();
  (void)opened;
  syslog(LOG_ERR, "%s", aText.c_str());
}

}  // namespace

TKavexMeroviaService::TKavexMeroviaService() : FDispatcher(std::make_shared<THeadlessDispatcher>()) {
  SetMainThreadDispatcher(FDispatcher);
  FDispatcher->SetErrorHandler([](const std::exception& e) { SystemLogError(e.what()); });
}

TKavexMeroviaService::~TKavexMeroviaService() {
  if (FCore) ServiceStop();
}

std::string TKavexMeroviaService::Name() { return XMVServiceName; }
std::string TKavexMeroviaService::DisplayName() const { return LoadResString(SServiceDisplayName); }
std::string TKavexMeroviaService::Description() const { return LoadResString(SServiceDescription); }

void TKavexMeroviaService::JournalEvent(const TJournalEntry& aJournalEntry) {
  if (aJournalEntry.Severity == TJournalEntry::TSeverity::Error) SystemLogError(aJournalEntry.Text);
}

void TKavexMeroviaService::ServiceStart() {
  const std::string folder = ConfigurationDirectory();
  auto lock = std::make_unique<TInstanceLock>(IncludeTrailingPathDelimiter(folder) + kInstanceLockFile);
  if (!lock->Locked()) {
    const std::string message = Format(LoadResString(SServiceAlreadyRunning).c_str(), folder.c_str(), lock->Error().c_str());
    SystemLogError(message);
    throw std::runtime_error(message);
  }
  FInstanceLock = std::move(lock);
  TApplicationCore::TOptions options;
  options.Service = true;
  // Errors reach the system log when they happen, not once the journal database has them.
  options.JournalSink = &TKavexMeroviaService::JournalEvent;
  options.JournalInitializationFailed = [](const std::string& aMessage) { SystemLogError(aMessage); };
  FCore = std::make_unique<TApplicationCore>(std::move(options));
  try {
    FCore->Initialize();
  } catch (...) {
    FCore.reset();  // releases what the start made, in the stop order
    throw;
  }
}

void TKavexMeroviaService::ServiceExecute() {
  while (!Terminated()) FDispatcher->ProcessFor(std::chrono::milliseconds(1000));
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
  });
}

}  // namespace km
