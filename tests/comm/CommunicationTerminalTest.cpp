/*
 * Checks what the terminal kinds have in common: class records, the registry, loading from an ini
 * section, saving and display names. Loading takes the class name from the section, finds its
 * record in the registry, creates the object and lets it read its own keys. The test classes get
 * their records here and are registered once per process before the fixture's first test. The
 * order of registration matters, because two of them answer to the same name.
 */
#include "TestTerminals.h"

#include "comm/CommunicationTerminalUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace km {

KM_RESOURCESTRING(STestSerialName, "Тестовый порт");
KM_RESOURCESTRING(STestNetworkName, "Тестовая сеть");

// The last argument is the display name. It is passed by address, so a class without its own can
// pass null and show its parent's, as TTestNetworkTerminal does below.
KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TTestSerialTerminal, "TTestSerialTerminal", TCommunicationTerminal,
                                       &STestSerialName);
KM_DEFINE_ABSTRACT_COMMUNICATION_TERMINAL_CLASS(TTestNetworkBase, "TTestNetworkBase", TCommunicationTerminal,
                                                &STestNetworkName);
KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TTestNetworkTerminal, "TTestNetworkTerminal", TTestNetworkBase, nullptr);

// Safe to call repeatedly: the once flag keeps a second call from adding the same classes to the
// registry again, which would change what listings and lookups return.
void RegisterTestTerminals() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterCommunicationTerminalClass(TTestSerialTerminal::StaticClass());
    RegisterCommunicationTerminalClass(TTestNetworkTerminal::StaticClass());
    // Has to follow TTestSerialTerminal. Both carry the same name, and loading takes the later
    // registration while the exact lookup answers the first; swapped, both would give the other
    // class.
    RegisterCommunicationTerminalClass(TTestSerialTerminalReplacement::StaticClass());
  });
}

namespace {

class CommunicationTerminal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterTestTerminals(); }
};

// The fixture does not touch the language, so a test that switches to English holds one of these;
// the destructor puts Russian back even when the test leaves early.
class LanguageGuard {
 public:
  ~LanguageGuard() { TLanguageManager::GetInstance().SetRussianLanguage(); }
};

std::string TempFile(const std::string& aName) {
  // The folder is static, so calls with the same name give the same path and the folder lasts
  // until the process ends.
  static const test::TTempFolder folder;
  return folder.File(aName);
}

TEST_F(CommunicationTerminal, FactoryChoosesTheClassByNameWithoutCase) {
  struct {
    const char* text;           // the section's text
    const char* expectedClass;  // class of the loaded object
    // Without a Terminal key, or without the section at all, the plain terminal is made and no
    // error is raised. Only a name that is present but unknown is refused, as the next test shows.
    const char* expectedPort;   // for the serial kind
  } cases[] = {
      {"[T]\nTerminal=ttestserialterminal\nPort=ttyUSB0\n", "TTestSerialTerminal", "ttyUSB0"},
      {"[T]\nTerminal=TTESTNETWORKTERMINAL\nHost=10.0.0.1\n", "TTestNetworkTerminal", nullptr},
      {"[T]\nTerminal=TCommunicationTerminal\n", "TCommunicationTerminal", nullptr},
      {"[T]\nPort=ttyS0\n", "TCommunicationTerminal", nullptr},
      {"[Other]\nTerminal=TTestSerialTerminal\n", "TCommunicationTerminal", nullptr},
  };
  for (const auto& c : cases) {
    TMemIniFile ini;
    ini.SetStrings(c.text);
    auto terminal = TCommunicationTerminal::LoadCommunicationTerminal(ini, "T");
    ASSERT_NE(terminal, nullptr) << c.text;
    EXPECT_EQ(terminal->ClassName(), c.expectedClass) << c.text;
    if (c.expectedPort != nullptr) {
      // The object made here is in fact the replacement class registered last. The cast and the
      // class name still match, because it derives from TTestSerialTerminal and reports the same
      // name.
      auto* serial = dynamic_cast<TTestSerialTerminal*>(terminal.get());
      ASSERT_NE(serial, nullptr) << c.text;
      EXPECT_EQ(serial->Port, c.expectedPort);
    }
  }
}

// A name no class of this build has is refused, named in the message; so is an abstract class's
// (it is never made, even when a file names it).
TEST_F(CommunicationTerminal, FactoryRefusesAnUnknownClassNamingIt) {
  for (const char* name : {"TNoSuchTerminal", "TTestNetworkBase"}) {
    TMemIniFile ini;
    ini.SetStrings(std::string("[T]\nTerminal=") + name + "\nPort=ttyS0\n");
    try {
      TCommunicationTerminal::LoadCommunicationTerminal(ini, "T");
      ADD_FAILURE() << name << " loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Неизвестный класс интерфейса связи \"") + name + "\"!");
    }
  }
}

TEST_F(CommunicationTerminal, LaterRegistrationOfTheSameNameWins) {
  TMemIniFile ini;
  ini.SetStrings("[T]\nTerminal=TTestSerialTerminal\n");
  auto terminal = TCommunicationTerminal::LoadCommunicationTerminal(ini, "T");
  EXPECT_NE(dynamic_cast<TTestSerialTerminalReplacement*>(terminal.get()), nullptr);
  // Lookups by exact name answer the first registration.
  EXPECT_EQ(FindCommunicationTerminalClassByName("TTestSerialTerminal"), &TTestSerialTerminal::StaticClass());
  // The exact lookup respects case, unlike the loader, which accepts this spelling.
  EXPECT_EQ(FindCommunicationTerminalClassByName("ttestserialterminal"), nullptr);
}

TEST_F(CommunicationTerminal, PlainTerminalStandsForNoLink) {
  LanguageGuard guard;
  TCommunicationTerminal none;
  EXPECT_EQ(none.CommunicationTerminalName(), "Отсутствует");
  EXPECT_EQ(none.Description(), "[Отсутствует]");
  TLanguageManager::GetInstance().SetEnglishLanguage();
  EXPECT_EQ(none.Description(), "[None]");
}

TEST_F(CommunicationTerminal, MissingKeysKeepTheDefaultsOfCreate) {
  TMemIniFile ini;
  ini.SetStrings("[T]\nTerminal=TTestSerialTerminal\nPort=ttyACM1\nSpeed=not a number\n");
  auto terminal = TCommunicationTerminal::LoadCommunicationTerminal(ini, "T");
  auto* serial = dynamic_cast<TTestSerialTerminal*>(terminal.get());
  ASSERT_NE(serial, nullptr);
  EXPECT_EQ(serial->Port, "ttyACM1");
  // Text that is not a number leaves the value set at creation, while the good Port in the same
  // section is still taken.
  EXPECT_EQ(serial->Speed, 115200);
}

TEST_F(CommunicationTerminal, SaveReplacesEverythingTheSectionHeld) {
  TMemIniFile ini;
  ini.SetStrings(
      "[Device]\nName=x\n[CommunicationTerminal]\nTerminal=TTestSerialTerminal\nPort=ttyS3\n"
      "Speed=9600\nCOMBlock=64\n[Channel0]\nName=c\n");
  TTestNetworkTerminal network;
  network.Host = "192.168.1.5";
  network.Save(ini, "CommunicationTerminal");
  // Speed, COMBlock and the old Port are gone: the section is replaced and not merged, so a later
  // load cannot pick up keys of the former kind.
  EXPECT_EQ(ini.ReadSection("CommunicationTerminal"), (std::vector<std::string>{"Terminal", "Host"}));
  EXPECT_EQ(ini.ReadString("CommunicationTerminal", "Terminal", ""), "TTestNetworkTerminal");
  // Other sections are untouched.
  EXPECT_EQ(ini.ReadString("Device", "Name", ""), "x");
  EXPECT_EQ(ini.ReadString("Channel0", "Name", ""), "c");

  // The plain terminal has no keys of its own, so saving it also drops Host and leaves only the
  // class name.
  TCommunicationTerminal none;
  none.Save(ini, "CommunicationTerminal");
  EXPECT_EQ(ini.ReadSectionValues("CommunicationTerminal"),
            std::vector<std::string>{"Terminal=TCommunicationTerminal"});
}

TEST_F(CommunicationTerminal, FileFormsRoundTrip) {
  std::string file = TempFile("terminal.ini");
  // Starts without a file, so the first save has to create it. Removing a file that does not exist
  // is no error.
  std::filesystem::remove(file);
  TTestSerialTerminal serial;
  serial.Port = "ttyUSB7";
  serial.Speed = 57600;
  serial.Save(file, "Link");
  // A second save into the same file keeps its other sections.
  TTestNetworkTerminal network;
  network.Host = "example.org";
  network.Save(file, "Other");

  auto back = TCommunicationTerminal::LoadCommunicationTerminal(file, "Link");
  auto* serialBack = dynamic_cast<TTestSerialTerminal*>(back.get());
  ASSERT_NE(serialBack, nullptr);
  EXPECT_EQ(serialBack->Port, "ttyUSB7");
  EXPECT_EQ(serialBack->Speed, 57600);

  // Load on an existing object reads the keys straight into it, without choosing a class through
  // the registry.
  TTestNetworkTerminal networkBack;
  networkBack.Load(file, "Other");
  EXPECT_EQ(networkBack.Host, "example.org");
}

TEST_F(CommunicationTerminal, ModelLoaderReachesTheRegistry) {
  TMemIniFile ini;
  ini.SetStrings("[CommunicationTerminal]\nTerminal=TTestNetworkTerminal\nHost=h\n");
  ICommunicationTerminalRef terminal = LoadCommunicationTerminal(ini, "CommunicationTerminal");
  ASSERT_NE(terminal, nullptr);
  // The reference form of the cast throws if the loaded object is of another kind, so a wrong
  // class cannot pass unnoticed.
  EXPECT_EQ(&dynamic_cast<TCommunicationTerminal&>(*terminal).ClassType(), &TTestNetworkTerminal::StaticClass());
  EXPECT_EQ(dynamic_cast<TTestNetworkTerminal&>(*terminal).Host, "h");
}

TEST_F(CommunicationTerminal, ClassRecords) {
  const auto& network = TTestNetworkTerminal::StaticClass();
  // A class counts as its own descendant, so a filter by a base class also accepts that base if it
  // is listed.
  EXPECT_TRUE(network.InheritsFrom(network));
  EXPECT_TRUE(network.InheritsFrom(TTestNetworkBase::StaticClass()));
  EXPECT_TRUE(network.InheritsFrom(TCommunicationTerminal::StaticClass()));
  EXPECT_FALSE(network.InheritsFrom(TTestSerialTerminal::StaticClass()));
  EXPECT_FALSE(TCommunicationTerminal::StaticClass().InheritsFrom(network));
  // A kind without a name of its own shows its parent's.
  EXPECT_EQ(network.CommunicationTerminalName(), "Тестовая сеть");
  EXPECT_TRUE(TTestNetworkBase::StaticClass().IsAbstract());
  // An abstract record can be named and compared but not instantiated; Create throws instead of
  // returning null.
  EXPECT_THROW(TTestNetworkBase::StaticClass().Create(), std::logic_error);
  EXPECT_EQ(network.Create()->ClassName(), "TTestNetworkTerminal");
  // The base itself is not registered.
  for (const auto* c : CommunicationTerminalClasses()) EXPECT_NE(c, &TCommunicationTerminal::StaticClass());
}

TEST_F(CommunicationTerminal, JoinedNames) {
  struct {
    std::vector<const TCommunicationTerminalClass*> classes;
    const char* expected;
  } cases[] = {
      {{}, ""},
      {{&TTestSerialTerminal::StaticClass()}, "Тестовый порт"},
      {{&TTestSerialTerminal::StaticClass(), &TTestNetworkTerminal::StaticClass()}, "Тестовый порт, Тестовая сеть"},
  };
  // Names are joined in the order given, with a comma and a space only between them. The network
  // class contributes the name it takes from its parent.
  for (const auto& c : cases) EXPECT_EQ(JoinCommunicationTerminalNames(c.classes), c.expected);
}

}  // namespace
}  // namespace km
