#include "platform/SystemLog.h"

#include <syslog.h>

#include <cstring>
#include <mutex>

namespace km {

namespace {

struct TSystemLogState {
  std::mutex Lock;
  TSystemLogWriter Writer;
  // The identity the log was opened with: the log keeps one per process.
  const char* OpenedIdent = nullptr;
  TSystemLogFacility OpenedFacility = TSystemLogFacility::User;
};

TSystemLogState& State() {
  static TSystemLogState state;
  return state;
}

}  // namespace

void WriteSystemLog(const TSystemLogIdentity& aIdentity, TSystemLogLevel aLevel, const std::string& aText) {
  TSystemLogState& state = State();
  std::unique_lock lock(state.Lock);
  if (state.Writer) {
    const TSystemLogWriter writer = state.Writer;
    lock.unlock();
    writer(aIdentity, aLevel, aText);
    return;
  }
  if (!state.OpenedIdent || std::strcmp(state.OpenedIdent, aIdentity.Ident) != 0 ||
      state.OpenedFacility != aIdentity.Facility) {
    // The identifier is a literal of the program's: the log keeps the pointer.
    openlog(aIdentity.Ident, LOG_PID, aIdentity.Facility == TSystemLogFacility::Daemon ? LOG_DAEMON : LOG_USER);
    state.OpenedIdent = aIdentity.Ident;
    state.OpenedFacility = aIdentity.Facility;
  }
  syslog(aLevel == TSystemLogLevel::Error ? LOG_ERR : LOG_WARNING, "%s", aText.c_str());
}

void SetSystemLogWriter(TSystemLogWriter aWriter) {
  TSystemLogState& state = State();
  std::lock_guard lock(state.Lock);
  state.Writer = std::move(aWriter);
}

}  // namespace km
