#pragma once
// What a device's menu action that brings a period of another system's history into its database
// needs of the desktop program: its period dialog, progress window, message box and end-of-thread
// report, all called on the main thread. The service and the tests without it leave it unset; the
// action then does nothing.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace km {

class IProgressForm;

// What the actions propose: today from 00:00:00 to 23:59:59 local time, as instants.
void TodayLocalPeriod(int64_t& aStart, int64_t& aEnd);

struct TPeriodImportShell {
  // Instants as UTC milliseconds, shown and typed as local dates and times; false on Cancel.
  std::function<bool(const std::string& aCaption, const std::string& aText, int64_t& aStart, int64_t& aEnd)>
      InputDateTimePeriod;
  // A cancellable progress window owned by the main window, and its release.
  std::function<std::shared_ptr<IProgressForm>(const std::string& aCaption, const std::string& aLabel,
                                               int aMaxProgress)>
      CreateProgressForm;
  std::function<void(const std::shared_ptr<IProgressForm>&)> FreeProgressForm;
  std::function<void(const std::string& aText)> ShowMessage;
  // The import thread ended, with its exception or none.
  std::function<void(std::exception_ptr)> ThreadTerminated;
};

// One kind of import's shell, set by the desktop program and read by the menu actions.
class TPeriodImportShellSlot {
 public:
  void Set(TPeriodImportShell aShell) {
    std::lock_guard lock(FLock);
    FShell = std::move(aShell);
  }
  TPeriodImportShell Get() const {
    std::lock_guard lock(FLock);
    return FShell;
  }

 private:
  mutable std::mutex FLock;
  TPeriodImportShell FShell;
};

}  // namespace km
