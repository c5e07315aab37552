#include "service/KavexMeroviaServiceUnit.h"

#include "model/JournalUnit.h"
#include "base/LanguageManagerUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/XMVServiceUtilityUnit.h"

#include <chrono>
#include <syslog.h>

namespace km {

namespace {

KM_RESOURCESTRING(SServiceDisplayName, "Служба Kavex Merovia");
KM_RESOURCESTRING(SServiceDescription, "Служба программы Kavex Merovia.");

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
  FTerminated = true;
  FDispatcher->Wake();
}

// The English twins of this module's texts.
void RegisterKavexMeroviaServiceTexts() {
  AddEnglishResourceStrings({
      {&SServiceDisplayName, "Kavex Merovia service"},
      {&SServiceDescription, "Kavex Merovia service."},
  });
}

}  // namespace km
