#pragma once
// Terminal kinds of the tests; RegisterTestTerminals (CommunicationTerminalTest.cpp) registers them
// once, from the set-up of the tests that need them.
#include "comm/CommunicationTerminalUnit.h"

#include "base/IniFilesClassHelperUnit.h"

#include <cstdint>
#include <string>

namespace km {

// Two small kinds with keys of their own, as the concrete terminals have them.
class TTestSerialTerminal : public TCommunicationTerminal {
  KM_COMMUNICATION_TERMINAL_CLASS
 public:
  std::string Port;
  int32_t Speed = 115200;
  std::string Description() const override { return TCommunicationTerminal::Description() + " " + Port; }
  void Save(TMemIniFile& aIni, const std::string& aSection) const override {
    TCommunicationTerminal::Save(aIni, aSection);
    aIni.WriteString(aSection, "Port", Port);
    aIni.WriteInteger(aSection, "Speed", Speed);
  }
  void Load(const TMemIniFile& aIni, const std::string& aSection) override {
    TCommunicationTerminal::Load(aIni, aSection);
    Port = aIni.ReadString(aSection, "Port", Port);
    Speed = aIni.ReadInteger(aSection, "Speed", Speed);
  }
  using TCommunicationTerminal::Load;
  using TCommunicationTerminal::Save;
};

// An abstract level in between, as the maker's protocol terminals have one.
class TTestNetworkBase : public TCommunicationTerminal {
  KM_COMMUNICATION_TERMINAL_CLASS
};

class TTestNetworkTerminal : public TTestNetworkBase {
  KM_COMMUNICATION_TERMINAL_CLASS
 public:
  std::string Host;
  void Save(TMemIniFile& aIni, const std::string& aSection) const override {
    TTestNetworkBase::Save(aIni, aSection);
    aIni.WriteString(aSection, "Host", Host);
  }
  void Load(const TMemIniFile& aIni, const std::string& aSection) override {
    TTestNetworkBase::Load(aIni, aSection);
    Host = aIni.ReadString(aSection, "Host", Host);
  }
  using TCommunicationTerminal::Load;
  using TCommunicationTerminal::Save;
};

// A second class under an already registered name (the later registration wins on load), and a
// kind derived from the serial one.
class TTestSerialTerminalReplacement : public TTestSerialTerminal {
 public:
  static const TCommunicationTerminalClass& StaticClass() {
    static const TCommunicationTerminalClass record(
        "TTestSerialTerminal", &TTestSerialTerminal::StaticClass(), nullptr,
        &detail::CreateCommunicationTerminal<TTestSerialTerminalReplacement>);
    return record;
  }
  const TCommunicationTerminalClass& ClassType() const override { return StaticClass(); }
};

// The serial, the network and the replacement kind, in that order; calling it again does nothing.
void RegisterTestTerminals();

}  // namespace km
