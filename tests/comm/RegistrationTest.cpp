// The communication library's registration is made once by the test main; programs and tests
// may call it again (a test main, then a library's own set-up) without changing anything.
#include "comm/CommRegistrationUnit.h"
#include "comm/CommunicationTerminalKavexPassiveJSONUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalModbusUnit.h"
#include "comm/CommunicationTerminalOPCUnit.h"
#include "comm/CommunicationTerminalUnit.h"
#include "model/DevicesUnit.h"
#include "model/ParameterUnit.h"
#include "model/StatisticViewUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"

#include <gtest/gtest.h>

namespace km {
namespace {

// Checks the class registries that the communication library fills, relying on registration having
// been made before any test here runs. One test takes a snapshot of the registries and the English
// texts, registers again and compares; the other looks up classes by the names written in files
// and loads a terminal through each terminal name.
TEST(Registration, CallingAgainChangesNothing) {
  auto& languages = TLanguageManager::GetInstance();
  // Held by value, so the comparison after the second registration is against the earlier content
  // and not the live list.
  const auto terminals = CommunicationTerminalClasses();
  const size_t devices = DeviceClasses().size();
  const size_t views = StatisticViewClasses().size();
  const size_t texts = languages.ResourceStringTranslations(TLanguageManager::TLanguage::English).size();

  EXPECT_NO_THROW(RegisterCommClasses());

  // Terminals are compared entry by entry, the other registries by size, which is enough to show
  // an entry added twice.
  EXPECT_EQ(CommunicationTerminalClasses(), terminals);
  EXPECT_EQ(DeviceClasses().size(), devices);
  EXPECT_EQ(StatisticViewClasses().size(), views);
  EXPECT_EQ(languages.ResourceStringTranslations(TLanguageManager::TLanguage::English).size(), texts);
}

// Renaming a class breaks this test, because the literals stand for text already stored in files
// and must not follow the code.
TEST(Registration, StoredNamesAreTheOnesFilesHold) {
  struct {
    const TCommunicationTerminalClass* terminal;
    const char* stored;
  } cases[] = {
      {&TCommunicationTerminalKavexCOM::StaticClass(), "TCommunicationTerminalKavexCOM"},
      {&TCommunicationTerminalKavexUDP::StaticClass(), "TCommunicationTerminalKavexUDP"},
      {&TCommunicationTerminalKavexWiFi::StaticClass(), "TCommunicationTerminalKavexWiFi"},
      {&TCommunicationTerminalKavexUSB::StaticClass(), "TCommunicationTerminalKavexUSB"},
      {&TCommunicationTerminalKavexBLE::StaticClass(), "TCommunicationTerminalKavexBLE"},
      {&TCommunicationTerminalModbusRTU::StaticClass(), "TCommunicationTerminalModbusRTU"},
      {&TCommunicationTerminalModbusASCII::StaticClass(), "TCommunicationTerminalModbusASCII"},
      {&TCommunicationTerminalModbusTCP::StaticClass(), "TCommunicationTerminalModbusTCP"},
      {&TCommunicationTerminalOPC::StaticClass(), "TCommunicationTerminalOPC"},
      {&TCommunicationTerminalKavexPassiveJSONWiFi::StaticClass(), "TCommunicationTerminalKavexPassiveJSONWiFi"},
  };
  for (const auto& c : cases) {
    // Compares addresses: the lookup must yield the very object StaticClass() refers to.
    EXPECT_EQ(FindCommunicationTerminalClassByName(c.stored), c.terminal) << c.stored;
    // The model's device loader reaches the terminal registry.
    TMemIniFile ini;
    // The first row gives a section T holding Terminal=TCommunicationTerminalKavexCOM.
    ini.SetStrings(std::string("[T]\nTerminal=") + c.stored + "\n");
    ICommunicationTerminalRef terminal = LoadCommunicationTerminal(ini, "T");
    // A null ends the whole test here, since the next line dereferences the pointer.
    ASSERT_NE(terminal, nullptr);
    // The reference form of dynamic_cast throws on a foreign type, which also fails the test.
    EXPECT_EQ(&dynamic_cast<const TCommunicationTerminal&>(*terminal).ClassType(), c.terminal) << c.stored;
  }
  // Only presence is checked, so further device classes or another order do no harm.
  for (const char* device : {"TDeviceCalculator", "TDeviceKavexProtocol", "TDeviceModbusProtocol", "TDeviceOPC"}) {
    bool found = false;
    for (const TDeviceClass* c : DeviceClasses()) found = found || c->ClassName() == device;
    EXPECT_TRUE(found) << device;
  }
  for (const char* view : {"TStatisticDoubleViewGrid", "TStatisticDoubleViewChart", "TStatisticDoubleViewSummary"}) {
    bool found = false;
    // Building a std::string makes this a comparison of text.
    for (const TStatisticViewClass* c : StatisticViewClasses()) found = found || std::string(c->ClassName) == view;
    EXPECT_TRUE(found) << view;
  }
}

}  // namespace
}  // namespace km
