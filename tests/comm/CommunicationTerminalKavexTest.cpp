/*
 * Checks the maker's terminals first as plain settings objects and then in real exchanges with an
 * emulated instrument. The first part makes terminals directly or loads them from section text,
 * and compares their names, descriptions, saved text, registry order and polling link. The second
 * part starts an emulator per link, builds a terminal from it and compares the bytes that come
 * back. The interface language is shared by the whole process, so the base fixture sets Russian
 * around each test and a test that switches to English has to switch back before its next Russian
 * expectation.
 */
#include "comm/CommunicationTerminalKavexUnit.h"

#include "KavexTerminalTestSupport.h"
#include "TerminalSection.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace km {
namespace {

using test::HexOf;
using test::KavexLinks;
using test::LoadSection;
using test::Pattern;
using test::SavedSection;
using test::TKavexLinkScope;

using TBytes = std::vector<uint8_t>;

// The expected names are in Russian, so a test has to start in that language whatever ran before
// it. The second reset in TearDown matters when an exception leaves a test while English is
// selected: the next fixture would otherwise inherit it.
class KavexTerminals : public ::testing::Test {
 protected:
  void SetUp() override { TLanguageManager::GetInstance().SetRussianLanguage(); }
  void TearDown() override { TLanguageManager::GetInstance().SetRussianLanguage(); }
};

// A description is the name in brackets followed by where the terminal points. For the serial kind
// that is port, speed and address, so a new one, with no port set yet, reads ":115200 (1)".
TEST_F(KavexTerminals, NewTerminalsHaveTheirDefaultsNamesAndDescriptions) {
  struct TCase {
    std::shared_ptr<TCommunicationTerminal> Terminal;
    std::string Russian, English, Description;
  };
  const TCase cases[] = {
      {std::make_shared<TCommunicationTerminalKavexCOM>(), "COM-порт", "COM-port", "[COM-порт] :115200 (1)"},
      {std::make_shared<TCommunicationTerminalKavexUDP>(), "Ethernet (UDP/IP)", "Ethernet (UDP/IP)",
       "[Ethernet (UDP/IP)] :1337"},
      {std::make_shared<TCommunicationTerminalKavexWiFi>(), "Wi-Fi (TCP/IP)", "Wi-Fi (TCP/IP)",
       "[Wi-Fi (TCP/IP)] :502"},
      {std::make_shared<TCommunicationTerminalKavexUSB>(), "USB (HID)", "USB (HID)", "[USB (HID)] 10000000"},
      {std::make_shared<TCommunicationTerminalKavexBLE>(), "Bluetooth (BLE)", "Bluetooth (BLE)",
       "[Bluetooth (BLE)] 10000000"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Terminal->CommunicationTerminalName(), c.Russian);
    EXPECT_EQ(c.Terminal->Description(), c.Description);
    // The family is recognised in two ways: by the class records, through InheritsFrom, and by the
    // object itself, through CommunicationTerminalKavexOf, which gives null for a foreign
    // terminal.
    EXPECT_TRUE(c.Terminal->InheritsFrom(TCommunicationTerminalKavex::StaticClass())) << c.Russian;
    EXPECT_NE(CommunicationTerminalKavexOf(c.Terminal), nullptr) << c.Russian;
    TLanguageManager::GetInstance().SetEnglishLanguage();
    // The same object now answers in English, so the name has to be looked up at the call and not
    // kept from construction.
    EXPECT_EQ(c.Terminal->CommunicationTerminalName(), c.English);
    TLanguageManager::GetInstance().SetRussianLanguage();
  }
  // The block size is not part of the description and the table holds base pointers, so it is
  // checked on an object of the concrete type.
  const auto com = std::make_shared<TCommunicationTerminalKavexCOM>();
  EXPECT_EQ(com->COMBlock(), 64);
  EXPECT_TRUE(TCommunicationTerminalKavex::StaticClass().IsAbstract());
}

TEST_F(KavexTerminals, SettingsAppearInTheDescription) {
  auto com = std::make_shared<TCommunicationTerminalKavexCOM>();
  com->SetPort("/dev/ttyUSB0");
  com->SetSpeed(9600);
  com->SetAddress(17);
  EXPECT_EQ(com->Description(), "[COM-порт] /dev/ttyUSB0:9600 (17)");
  auto wifi = std::make_shared<TCommunicationTerminalKavexWiFi>();
  wifi->SetHost("192.168.4.1");
  wifi->SetPort(8080);
  EXPECT_EQ(wifi->Description(), "[Wi-Fi (TCP/IP)] 192.168.4.1:8080");
}

TEST_F(KavexTerminals, ComeFromTheRegistryInDialogOrder) {
  std::vector<std::string> names;
  // The filter keeps this family's classes only, so terminals of other families in the registry do
  // not disturb the comparison; what is checked is the order of the relatives among themselves.
  for (const TCommunicationTerminalClass* c : CommunicationTerminalClasses())
    if (c->InheritsFrom(TCommunicationTerminalKavex::StaticClass())) names.push_back(c->ClassName());
  EXPECT_EQ(names, (std::vector<std::string>{"TCommunicationTerminalKavexCOM", "TCommunicationTerminalKavexUSB",
                                             "TCommunicationTerminalKavexUDP", "TCommunicationTerminalKavexWiFi",
                                             "TCommunicationTerminalKavexBLE"}));
}

// Each terminal's section, byte for byte as the device file holds it; loading the same text
// gives back a terminal of that class that saves the same text again.
TEST_F(KavexTerminals, SectionsAreSavedAndLoadedAsTheDeviceFileHoldsThem) {
  auto com = std::make_shared<TCommunicationTerminalKavexCOM>();
  com->SetPort("/dev/ttyS3");
  com->SetSpeed(9600);
  // 300 does not fit in one byte, so an address cut to eight bits would come back as 44 and fail
  // the comparison.
  com->SetAddress(300);
  com->SetCOMBlock(32);
  auto udp = std::make_shared<TCommunicationTerminalKavexUDP>();
  udp->SetHost("10.0.0.7");
  auto wifi = std::make_shared<TCommunicationTerminalKavexWiFi>();
  wifi->SetHost("прибор.local");
  wifi->SetPort(5020);
  auto usb = std::make_shared<TCommunicationTerminalKavexUSB>();
  usb->SetTechNumber("12345678");
  struct TCase {
    std::shared_ptr<TCommunicationTerminal> Terminal;
    std::string Golden;
  };
  // The comparison covers key order, the line ends and the blank line after the last key. Values
  // left at their defaults are written too, as the row with an untouched serial terminal shows,
  // and the Cyrillic host has to pass through unchanged.
  const TCase cases[] = {
      {com,
       "[CommunicationTerminal]\r\nTerminal=TCommunicationTerminalKavexCOM\r\nPort=/dev/ttyS3\r\nSpeed=9600\r\n"
       "Address=300\r\nCOMBlock=32\r\n\r\n"},
      {std::make_shared<TCommunicationTerminalKavexCOM>(),
       "[CommunicationTerminal]\r\nTerminal=TCommunicationTerminalKavexCOM\r\nPort=\r\nSpeed=115200\r\n"
       "Address=1\r\nCOMBlock=64\r\n\r\n"},
      {udp, "[CommunicationTerminal]\r\nTerminal=TCommunicationTerminalKavexUDP\r\nHost=10.0.0.7\r\nPort=1337\r\n\r\n"},
      {wifi,
       "[CommunicationTerminal]\r\nTerminal=TCommunicationTerminalKavexWiFi\r\nHost=прибор.local\r\nPort=5020\r\n\r\n"},
      {usb, "[CommunicationTerminal]\r\nTerminal=TCommunicationTerminalKavexUSB\r\nTechNumber=12345678\r\n\r\n"},
      {std::make_shared<TCommunicationTerminalKavexBLE>(),
       "[CommunicationTerminal]\r\nTerminal=TCommunicationTerminalKavexBLE\r\nTechNumber=10000000\r\n\r\n"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(SavedSection(*c.Terminal), c.Golden);
    const auto loaded = LoadSection(c.Golden);
    // Comparing addresses is enough, because a class has a single record that all its objects
    // refer to.
    EXPECT_EQ(&loaded->ClassType(), &c.Terminal->ClassType());
    EXPECT_EQ(loaded->Description(), c.Terminal->Description());
    // Saving the loaded copy also covers what its description does not show, such as COMBlock: a
    // value lost in loading would appear here as the default 64 instead of 32.
    EXPECT_EQ(SavedSection(*loaded), c.Golden);
  }
}

TEST_F(KavexTerminals, SavingOverAnotherTerminalsSectionLeavesOnlyItsOwnKeys) {
  TMemIniFile ini;
  ini.SetStrings(
      "[CommunicationTerminal]\r\nTerminal=TCommunicationTerminalKavexCOM\r\nPort=COM3\r\nSpeed=9600\r\n"
      "Address=4\r\nCOMBlock=16\r\n[Device]\r\nName=x\r\n");
  auto udp = std::make_shared<TCommunicationTerminalKavexUDP>();
  udp->SetHost("h");
  udp->Save(ini, test::kTerminalSection);
  // Port is a key of both kinds, so it proves nothing by itself. The proof is that Speed, Address
  // and COMBlock are gone, since a terminal that only overwrote its own keys would leave them
  // behind.
  EXPECT_EQ(ini.ReadSection(test::kTerminalSection), (std::vector<std::string>{"Terminal", "Host", "Port"}));
  EXPECT_EQ(ini.ReadString("Device", "Name", ""), "x");
}

// Keys missing or holding what the field cannot take keep the values a new terminal has; the
// class name is matched without regard to case.
TEST_F(KavexTerminals, LoadingKeepsDefaultsForMissingAndUnfitValues) {
  struct TCase {
    std::string Keys;
    std::string Description;
  };
  // The limits are checked on both sides: address 65535 is taken and 65536 is not, address 0 is
  // valid while speed 0 is not. A number with a tail, such as 12abc, is refused whole instead of
  // being read as 12.
  const TCase com[] = {
      {"Port=COM7\r\n", "[COM-порт] COM7:115200 (1)"},
      {"Speed=0\r\nAddress=65536\r\n", "[COM-порт] :115200 (1)"},
      {"Speed=-9600\r\nAddress=-1\r\n", "[COM-порт] :115200 (1)"},
      {"Speed=fast\r\nAddress=12abc\r\n", "[COM-порт] :115200 (1)"},
      {"Speed=2147483647\r\nAddress=65535\r\n", "[COM-порт] :2147483647 (65535)"},
      {"Address=0\r\n", "[COM-порт] :115200 (0)"},
  };
  for (const TCase& c : com)
    EXPECT_EQ(
        LoadSection("[CommunicationTerminal]\r\nTerminal=tcommunicationterminalkavexcom\r\n" + c.Keys)->Description(),
        c.Description)
        << c.Keys;

  struct TBlockCase {
    std::string Value;
    uint16_t Block;
  };
  // Cutting to 16 bits would turn 65536 into 0 and -1 into 65535; both have to leave the default
  // 64 instead. A plain 0 is accepted here, unlike for the speed.
  for (const TBlockCase& c :
       {TBlockCase{"65536", 64}, TBlockCase{"-1", 64}, TBlockCase{"255", 255}, TBlockCase{"0", 0}}) {
    const auto terminal = std::dynamic_pointer_cast<TCommunicationTerminalKavexCOM>(
        LoadSection("[CommunicationTerminal]\r\nTerminal=TCommunicationTerminalKavexCOM\r\nCOMBlock=" + c.Value));
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->COMBlock(), c.Block) << c.Value;
  }

  // Keys are judged one by one: the first row takes Host=a although its port is refused. 70000 cut
  // to 16 bits would be 4464, so seeing 1337 shows that the value was dropped and not wrapped.
  const TCase hosts[] = {
      {"Terminal=TCommunicationTerminalKavexUDP\r\nHost=a\r\nPort=70000\r\n", "[Ethernet (UDP/IP)] a:1337"},
      {"Terminal=TCommunicationTerminalKavexUDP\r\nPort=-1\r\n", "[Ethernet (UDP/IP)] :1337"},
      {"Terminal=TCOMMUNICATIONTERMINALKAVEXWIFI\r\nHost=b\r\n", "[Wi-Fi (TCP/IP)] b:502"},
      {"Terminal=TCommunicationTerminalKavexWiFi\r\nPort=65535\r\n", "[Wi-Fi (TCP/IP)] :65535"},
  };
  for (const TCase& c : hosts)
    EXPECT_EQ(LoadSection("[CommunicationTerminal]\r\n" + c.Keys)->Description(), c.Description) << c.Keys;
}

TEST_F(KavexTerminals, TellThePollingPoolTheirLink) {
  auto com = std::make_shared<TCommunicationTerminalKavexCOM>();
  com->SetPort("/dev/ttyUSB1");
  auto udp = std::make_shared<TCommunicationTerminalKavexUDP>();
  udp->SetHost("10.1.1.1");
  udp->SetPort(4000);
  auto wifi = std::make_shared<TCommunicationTerminalKavexWiFi>();
  wifi->SetHost("10.1.1.1");
  // Seen as the pool sees a device's terminal: through the model's interface.
  struct TCase {
    ICommunicationTerminalRef Terminal;
    IPollingLink::TKind Kind;
    std::string Key;
  };
  // The key of a host link leaves out the port. UDP on port 4000 and Wi-Fi on its default 502
  // therefore give the same kind and key, and count as one link to the same host.
  const TCase cases[] = {
      {com, IPollingLink::TKind::SerialPort, "/dev/ttyUSB1"},
      {udp, IPollingLink::TKind::Host, "10.1.1.1"},
      {wifi, IPollingLink::TKind::Host, "10.1.1.1"},
  };
  for (const TCase& c : cases) {
    // This casts sideways, from the model's interface to a second interface of the same object, so
    // it works only while the concrete class implements both.
    const auto* link = dynamic_cast<const IPollingLink*>(c.Terminal.get());
    ASSERT_NE(link, nullptr) << c.Key;
    EXPECT_EQ(link->PollingLinkKind(), c.Kind);
    EXPECT_EQ(link->PollingLinkKey(), c.Key);
  }
}

// An instrument named by its tech number shares no port or host with another device: the pool
// gives its device a thread by the general rules.
TEST_F(KavexTerminals, TechNumberTerminalsAreNoPollingLink) {
  const ICommunicationTerminalRef usb = std::make_shared<TCommunicationTerminalKavexUSB>();
  const ICommunicationTerminalRef ble = std::make_shared<TCommunicationTerminalKavexBLE>();
  // Null here can only mean that the class does not implement the interface, because make_shared
  // does not return an empty pointer.
  EXPECT_EQ(dynamic_cast<const IPollingLink*>(usb.get()), nullptr);
  EXPECT_EQ(dynamic_cast<const IPollingLink*>(ble.get()), nullptr);
}

TEST_F(KavexTerminals, BluetoothTypeCodesNameTheModel) {
  struct TCase {
    const char* Code;
    const char* Russian;
    const char* English;
  } cases[] = {{"006", "ДОЛМ-3 М 7", "DOLM-3 M 7"},
               {"007", "ДОЛМ-3 М 7-Д", "DOLM-3 M 7-D"},
               {"013", "ДОЛМ-3 М 7-1", "DOLM-3 M 7-1"},
               {"014", "ДОЛМ-3 М 7-Д-1", "DOLM-3 M 7-D-1"},
               {"999", "Неизвестный прибор", "Unknown device"},
               {"", "Неизвестный прибор", "Unknown device"}};
  // Codes are compared as text, leading zeros included. One that is not in the table gives the
  // "unknown device" name in the current language instead of an error.
  for (const TCase& c : cases) {
    EXPECT_EQ(TCommunicationTerminalKavexBLE::DeviceType(c.Code), c.Russian);
    TLanguageManager::GetInstance().SetEnglishLanguage();
    EXPECT_EQ(TCommunicationTerminalKavexBLE::DeviceType(c.Code), c.English);
    TLanguageManager::GetInstance().SetRussianLanguage();
  }
}

TEST_F(KavexTerminals, OtherTerminalsAreNotTheMakersInterface) {
  const ICommunicationTerminalRef none = std::make_shared<TCommunicationTerminal>();
  EXPECT_EQ(CommunicationTerminalKavexOf(none), nullptr);
  EXPECT_EQ(CommunicationTerminalKavexOf(nullptr), nullptr);
  // A terminal of another family and a null reference have to end in the same exception, so
  // callers need no null check of their own before asking for the interface.
  for (const ICommunicationTerminalRef& terminal : {none, ICommunicationTerminalRef()}) {
    try {
      RequireCommunicationTerminalKavex(terminal);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Некорректный интерфейс связи!");
    }
  }
  // The reference shares ownership: the terminal outlives the device's reference.
  ICommunicationTerminalRef terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
  ICommunicationTerminalKavexRef kavex = RequireCommunicationTerminalKavex(terminal);
  terminal.reset();
  // After the reset this reference is the only owner, so the call would touch a destroyed object
  // if ownership were not shared. The temporary vector lives until the end of the full expression,
  // which keeps the buffer valid during the call.
  EXPECT_FALSE(kavex->Read('X', 0, 1, std::vector<uint8_t>(1).data()));  // an area UDP cannot carry
}

// ---- Against the emulated instrument on every link ----

class KavexTerminalExchange : public KavexTerminals {
 protected:
  // As a member it is built before the test body and destroyed after the body's locals, so it
  // outlasts the emulator and the terminal.
  TKavexLinkScope FLink;
};

// A refused reply is shorter than what the stream reader waits for, so on the Wi-Fi link each
// one ends only with a read time-out; a short one keeps the test quick.
class KavexTerminalRefusals : public KavexTerminals {
 protected:
  // Only the read time-out is short. The other two are upper limits that cost time only when
  // nothing answers, so they can stay at ten seconds.
  TKavexLinkScope FLink{{.UDPReceiveMs = 10000, .WiFiConnectMs = 10000, .WiFiReadMs = 300}};
};

TEST_F(KavexTerminalExchange, ReadWriteAndIdentifyOnEveryLink) {
  const TBytes live = Pattern(200, 11);
  // Long enough to fill the Wi-Fi reader's collection at once, which otherwise waits out its
  // read time-out after a short identification.
  const std::string id = "ДОЛМ-3 М 7 v1.23 20231234 " + std::string(120, '*');
  for (const test::TKavexLink& link : KavexLinks()) {
    SCOPED_TRACE(link.Name);
    // The addresses in the option are hexadecimal: R:0100 is the 0x100 read below, and the 200
    // bytes reach up to 0x1C7.
    auto emulator = test::StartEmulator(link, {"--set", "R:0100=" + HexOf(live), "--id", id});
    // The terminal is built from the running emulator, so the order is fixed; declared later, it
    // is also destroyed first.
    auto terminal = test::TerminalFor(link, *emulator);

    TBytes buffer(200);
    EXPECT_TRUE(terminal->Read('R', 0x100, 200, buffer.data()));
    EXPECT_EQ(buffer, live);

    const TBytes written = Pattern(40, 90);
    EXPECT_TRUE(terminal->Write('I', 0x20, 40, written.data()));
    // A fresh zeroed buffer is used, so a match with the written pattern can only come from the
    // instrument's memory.
    TBytes back(40);
    EXPECT_TRUE(terminal->Read('I', 0x20, 40, back.data()));
    EXPECT_EQ(back, written);

    // The old text shows that the identification replaces the string and is not appended to it.
    std::string text = "stale";
    EXPECT_TRUE(terminal->IDRead(text));
    EXPECT_EQ(text, id);
  }
}

TEST_F(KavexTerminalRefusals, ComeBackAsFalseWithTheTextEmptied) {
  for (const test::TKavexLink& link : KavexLinks()) {
    SCOPED_TRACE(link.Name);
    auto emulator = test::StartEmulator(link, {"--fault", "refuse"});
    auto terminal = test::TerminalFor(link, *emulator);
    TBytes buffer(4);
    EXPECT_FALSE(terminal->Read('R', 0, 4, buffer.data()));
    EXPECT_FALSE(terminal->Write('R', 0, 4, buffer.data()));
    std::string text = "stale";
    EXPECT_FALSE(terminal->IDRead(text));
    EXPECT_EQ(text, "");
  }
}

// The serial request line has four hexadecimal digits of address: an address beyond them is
// refused before anything is sent, instead of reading the memory the cut address names.
TEST_F(KavexTerminalExchange, SerialAddressesBeyondSixteenBitsAreRefusedWithoutAnExchange) {
  // The first entry of the link list is taken to be the serial one, so this test depends on the
  // order of that list.
  auto emulator = test::StartEmulator(KavexLinks()[0], {"--set", "R:0000=0A0B"});
  auto terminal = test::TerminalFor(KavexLinks()[0], *emulator);
  TBytes buffer(2);
  // Cut to four digits, 0x10000 becomes 0x0000, where the emulator holds 0A0B. A cut address would
  // therefore succeed with believable data, and only the false result tells the two apart.
  EXPECT_FALSE(terminal->Read('R', 0x10000, 2, buffer.data()));
  EXPECT_FALSE(terminal->Write('R', 0x10000, 2, buffer.data()));
  // 0xFFFF is the last address that four digits can carry, so it has to go through.
  EXPECT_TRUE(terminal->Read('R', 0xFFFF, 1, buffer.data()));
  EXPECT_TRUE(terminal->Read('R', 0, 2, buffer.data()));
  EXPECT_EQ(buffer, (TBytes{0x0A, 0x0B}));
  // The log is the proof that nothing was sent for the refused calls: it holds the two accepted
  // reads and no entry for 0x10000.
  EXPECT_EQ(emulator->WaitForLogLines(2), (std::vector<std::string>{"read R 0xFFFF 1", "read R 0x0000 2"}));
}

}  // namespace
}  // namespace km
