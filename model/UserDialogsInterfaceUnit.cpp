/*
 * Gives the answers used when no dialogs are installed and brings exceptions to the dialogs that
 * are. One process-wide pointer, filled with headless dialogs on first use, holds the current set,
 * and UserDialogs hands out a reference to it. Failed commands from RunGuarded and failed threads
 * from AnonymousThreadTerminated both end in ShowException, which drops an EAbort and passes other
 * messages to the overridable ShowExceptionMessage.
 */
#include "model/UserDialogsInterfaceUnit.h"

#include "model/ProgressInterfaceUnit.h"
#include "platform/MainThreadDispatcher.h"

#include <cstdio>
#include <mutex>

namespace km {

namespace {

void ToErrorStream(const std::string& aText) { std::fprintf(stderr, "%s\n", aText.c_str()); }

// No operator: nothing irreversible is done, nothing is edited, and what would be shown goes to
// the error stream so that it is not lost.
class THeadlessUserDialogs final : public IUserDialogs {};

std::mutex gLock;
std::shared_ptr<IUserDialogs>& Installed() {
  static std::shared_ptr<IUserDialogs> dialogs = std::make_shared<THeadlessUserDialogs>();
  return dialogs;
}

}  // namespace

void IUserDialogs::ShowMessage(const std::string& aText) { ToErrorStream(aText); }
void IUserDialogs::ShowWarning(const std::string& aText) { ToErrorStream(aText); }
bool IUserDialogs::AskYesNo(const std::string&) { return false; }
bool IUserDialogs::DeletePrompt(const std::string&) { return false; }
bool IUserDialogs::InputQuery(const std::string&, const std::string&, std::string&) { return false; }
bool IUserDialogs::InputTime(const std::string&, const std::string&, int64_t&, int64_t) { return false; }

bool IUserDialogs::SelectStringGridRow(const std::string&, const std::vector<std::string>&,
                                       const std::vector<std::vector<std::string>>&, int&) {
  return false;
}

std::shared_ptr<IProgressForm> IUserDialogs::CreateProgressForm(const std::string&, const std::string& aLabel,
                                                                int aMaxProgress, bool aCancellable,
                                                                std::function<void()> aCancelCallback) {
  // A negative maximum, which asks for an indeterminate indicator, becomes 0 here, and a callback
  // alone is enough to make the form cancellable.
  return std::make_shared<THeadlessProgressForm>(aLabel, aMaxProgress < 0 ? 0 : aMaxProgress,
                                                 aCancellable || aCancelCallback);
}

void IUserDialogs::ShowMemo(const std::string& aCaption, const std::string& aText) {
  ToErrorStream(aCaption + "\n" + aText);
}

bool IUserDialogs::ExecutePassiveJSONWiFiConfigurationForm(TKavexPassiveJSONWiFiConfiguration&) { return false; }
bool IUserDialogs::Ask(const TUserQuestion&) { return false; }

void IUserDialogs::ShowDataSourceClients(TDevice&) {}

void IUserDialogs::ShowException(const std::exception& aException) {
  // The test goes by the dynamic type, so an EAbort is recognised although it arrives as a
  // std::exception reference.
  if (dynamic_cast<const EAbort*>(&aException)) return;
  ShowExceptionMessage(aException.what());
}

void IUserDialogs::ShowException(const std::exception_ptr& aException) {
  if (!aException) return;
  // Exceptions of other kinds go on to the caller.
  try {
    // An exception_ptr gives no access to its exception, so it is thrown again here to be caught
    // by type.
    std::rethrow_exception(aException);
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

void IUserDialogs::ShowExceptionMessage(const std::string& aMessage) { ShowMessage(aMessage); }

IUserDialogs& UserDialogs() {
  // The lock covers only the lookup. The returned reference does not keep the dialogs alive, so
  // they must not be replaced while a call on them is running.
  std::lock_guard lock(gLock);
  return *Installed();
}

void SetUserDialogs(std::shared_ptr<IUserDialogs> aDialogs) {
  std::lock_guard lock(gLock);
  // Null is replaced here so that the pointer stays set and UserDialogs can dereference it without
  // a test.
  Installed() = aDialogs ? std::move(aDialogs) : std::make_shared<THeadlessUserDialogs>();
}

int64_t BoundTimeOfDay(int64_t aTimeMs, int64_t aMinimumMs) {
  // With a minimum of 60000, 30000 becomes 60000; with -1 it stays 30000. A minimum of 0 counts as
  // given.
  return aMinimumMs >= 0 && aTimeMs < aMinimumMs ? aMinimumMs : aTimeMs;
}

void RunGuarded(const std::function<void()>& aCommand) {
  try {
    aCommand();
  } catch (const std::exception& e) {
    // Only exceptions derived from std::exception are shown; others pass on to the caller.
    UserDialogs().ShowException(e);
  }
}

void AnonymousThreadTerminated(std::exception_ptr aException) {
  if (!aException) return;
  // The lambda holds its own copy of the exception_ptr, which keeps the exception alive after the
  // worker thread has ended.
  MainThread().Queue([aException] { UserDialogs().ShowException(aException); });
}

}  // namespace km
