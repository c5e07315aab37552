#pragma once
// The system log (syslog(3)): where a program reports what no journal or window keeps. Tests set
// a writer of their own instead of writing into the machine's log.
#include "platform/XMVServiceUtilityUnit.h"

#include <functional>
#include <string>

namespace km {

enum class TSystemLogFacility { User, Daemon };
enum class TSystemLogLevel { Warning, Error };

// The name the log shows for a program's lines, and the facility they are filed under.
struct TSystemLogIdentity {
  const char* Ident;
  TSystemLogFacility Facility;
};
inline constexpr TSystemLogIdentity DesktopSystemLogIdentity{"KavexMerovia", TSystemLogFacility::User};
inline constexpr TSystemLogIdentity ServiceSystemLogIdentity{XMVServiceName, TSystemLogFacility::Daemon};

// One line under aIdentity; any thread.
void WriteSystemLog(const TSystemLogIdentity& aIdentity, TSystemLogLevel aLevel, const std::string& aText);

using TSystemLogWriter =
    std::function<void(const TSystemLogIdentity& aIdentity, TSystemLogLevel aLevel, const std::string& aText)>;
// Lines go to aWriter instead of the system log; an empty writer restores the system log.
void SetSystemLogWriter(TSystemLogWriter aWriter);

}  // namespace km
