#pragma once
// A communication terminal through its device-file section, loaded and saved as a device file
// holds it; and whether a link lock is free.
#include "base/IniFilesClassHelperUnit.h"
#include "comm/CommunicationTerminalUnit.h"
#include "platform/NamedMutex.h"

#include <memory>
#include <string>

namespace km::test {

inline const char* const kTerminalSection = "CommunicationTerminal";

inline std::shared_ptr<TCommunicationTerminal> LoadSection(const std::string& aText) {
  TMemIniFile ini;
  ini.SetStrings(aText);
  return TCommunicationTerminal::LoadCommunicationTerminal(ini, kTerminalSection);
}

inline std::string SavedSection(const TCommunicationTerminal& aTerminal) {
  TMemIniFile ini;
  aTerminal.Save(ini, kTerminalSection);
  return ini.GetStrings();
}

// True when nobody holds the link lock of aKey right now.
inline bool LockFileIsFree(const std::string& aKey) { return NamedMutexFree("XMV_" + aKey); }

}  // namespace km::test
