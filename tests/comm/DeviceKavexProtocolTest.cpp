/*
 * Checks how a generic Kavex device turns bytes read from an instrument into parameter values, and
 * how it reports what it could not read. The fixture holds one device with one channel; a test
 * adds parameters to the channel, sets a terminal and calls ReadDevice, then looks at values,
 * error flags, the device warning and the requests made. Most decoding and failure cases run
 * against a terminal scripted in memory, while the later ones use an emulated instrument over real
 * links. The last test takes a device through saving, loading, polling and storing. Expected
 * messages are literal Russian text, so the language must be Russian unless a test switches it.
 */
#include "comm/DeviceKavexProtocolUnit.h"

#include "KavexTerminalTestSupport.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "model/ChannelUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/KavexIntegerParameterUnit.h"
#include "base/LanguageManagerUnit.h"
#include "model/DevicesUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/Sqlite3.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicePollUnit.h"
#include "model/DeviceConfigFileUnit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace km {

// An instrument the test scripts byte by byte, recording every request it gets.
class TScriptedKavexTerminal : public TCommunicationTerminalKavex {
  KM_COMMUNICATION_TERMINAL_CLASS
 public:
  // Keyed by memory letter, then by address. A byte that was not set reads as zero, so a test sets
  // just the bytes it cares about.
  std::map<char, std::map<uint32_t, uint8_t>> Memory;
  // Compared with the start address of a request, so a read that merely runs across a listed
  // address still succeeds.
  std::set<uint32_t> FailingAddresses;
  // Each entry is "letter address count" in decimal, in the order asked. Mutable because Read is
  // const yet has to record.
  mutable std::vector<std::string> Requests;

  // Puts the bytes at consecutive addresses and leaves earlier ones in place, so several calls can
  // build up one memory image.
  void Set(char aMemory, uint32_t aAddress, const std::vector<uint8_t>& aBytes) {
    for (size_t i = 0; i < aBytes.size(); ++i) Memory[aMemory][aAddress + static_cast<uint32_t>(i)] = aBytes[i];
  }
  bool Read(char aMemory, uint32_t aAddress, uint16_t aCount, uint8_t* aData) const override {
    // Recorded before the failure check, so a request that fails is still counted; the tests rely
    // on this to tell a failed read from one never sent.
    Requests.push_back(std::string(1, aMemory) + " " + std::to_string(aAddress) + " " + std::to_string(aCount));
    if (FailingAddresses.count(aAddress) > 0) return false;
    const auto area = Memory.find(aMemory);
    for (uint16_t i = 0; i < aCount; ++i) {
      uint8_t byte = 0;
      if (area != Memory.end())
        if (auto b = area->second.find(aAddress + i); b != area->second.end()) byte = b->second;
      aData[i] = byte;
    }
    return true;
  }
  bool Write(char, uint32_t, uint16_t, const uint8_t*) const override { return false; }
  bool IDRead(std::string& aIDString) const override {
    aIDString.clear();
    return false;
  }
};
KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TScriptedKavexTerminal, "TScriptedKavexTerminal", TCommunicationTerminalKavex,
                                       nullptr);

namespace {

using test::HexOf;
using test::KavexLinks;
using TBytes = std::vector<uint8_t>;

// Gives the bytes in the host's own order. The hand-written integer bytes in these tests have the
// low byte first, so both kinds match on a little-endian host.
TBytes FloatBytes(float aValue) {
  TBytes bytes(4);
  std::memcpy(bytes.data(), &aValue, 4);
  return bytes;
}

TBytes DoubleBytes(double aValue) {
  TBytes bytes(8);
  std::memcpy(bytes.data(), &aValue, 8);
  return bytes;
}

// The defaults leave a value as it is: signed, no shift, and a mask with all 64 bits set. The
// cases fill it by position, so {false, 4} is signed with a shift of 4 and the full mask;
// reordering the fields would change their meaning.
struct TIntegerDecoding {
  bool Unsigned = false;
  uint8_t RightShift = 0;
  uint64_t Mask = ~uint64_t{0};
};

// A generic device with one channel that the test fills with parameters.
class KavexProtocolDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    TLanguageManager::GetInstance().SetRussianLanguage();
    FChannel = FDevice.AddChannel(std::make_unique<TChannel>(&FDevice));
  }
  // The language manager is one shared instance, and some tests switch it to English. Switching
  // back here keeps that from reaching later tests, even when an assertion ends a test early.
  void TearDown() override { TLanguageManager::GetInstance().SetRussianLanguage(); }

  // Starts over with an empty channel.
  void NewChannel() {
    // The device itself is kept, and with it its terminal and warning text, so a test that loops
    // over cases has to reset those itself. Parameter pointers taken from the former channel must
    // not be used after this.
    FDevice.ExtractChannel(FChannel);
    FChannel = FDevice.AddChannel(std::make_unique<TChannel>(&FDevice));
  }

  TKavexDoubleParameter* AddDouble(char aMemory, int32_t aAddress, int32_t aSize) {
    // Ownership moves into the channel; the returned pointer is just borrowed and is good as long
    // as that channel keeps the parameter.
    auto* parameter =
        static_cast<TKavexDoubleParameter*>(FChannel->AddParameter(std::make_unique<TKavexDoubleParameter>(FChannel)));
    parameter->InitializeParameter(aMemory, aAddress, aSize, false);
    return parameter;
  }
  TKavexIntegerParameter* AddInteger(char aMemory, int32_t aAddress, int32_t aSize,
                                     const TIntegerDecoding& aDecoding = {}) {
    auto* parameter = static_cast<TKavexIntegerParameter*>(
        FChannel->AddParameter(std::make_unique<TKavexIntegerParameter>(FChannel)));
    parameter->InitializeParameter(aMemory, aAddress, aSize, false);
    parameter->SetUnsigned(aDecoding.Unsigned);
    parameter->SetRightShift(aDecoding.RightShift);
    parameter->SetMask(aDecoding.Mask);
    return parameter;
  }
  std::shared_ptr<TScriptedKavexTerminal> Scripted() {
    // A fresh terminal means empty memory and an empty request log. The test and the device share
    // it, so the test can change bytes or failures between two polls.
    auto terminal = std::make_shared<TScriptedKavexTerminal>();
    FDevice.SetCommunicationTerminal(terminal);
    return terminal;
  }

  TDeviceKavexProtocol FDevice;
  TChannel* FChannel = nullptr;
};

TEST_F(KavexProtocolDevice, IntegersAreExtendedShiftedAndMasked) {
  struct TCase {
    TBytes Bytes;
    TIntegerDecoding Decoding;
    int64_t Expected;
  };
  // The first row in steps: bytes 34 F2 give 0xF234, which sign extends to 0xFFFFFFFFFFFFF234;
  // shifting right by 4 gives 0x0FFFFFFFFFFFFF23, and the mask 0x0FFF leaves 0xF23. The second row
  // has no mask and shows that the shift brings in zeros at the top, not copies of the sign. In
  // the last row 0x8000 shifted by 15 gives 1.
  const TCase cases[] = {
      // Sign extension fills the upper bits with ones; the mask removes them after the shift.
      {{0x34, 0xF2}, {false, 4, 0x0FFF}, 0xF23},
      {{0x34, 0xF2}, {false, 4}, static_cast<int64_t>(0x0FFFFFFFFFFFFF23ull)},
      {{0x34, 0xF2}, {true, 4}, 0xF23},
      {{0xFF}, {}, -1},
      {{0xFF}, {true}, 255},
      {{0xFE, 0xFF, 0xFF, 0xFF}, {}, -2},
      {{0xFE, 0xFF, 0xFF, 0xFF}, {true}, 0xFFFFFFFE},
      {{0x01, 0, 0, 0, 0, 0, 0, 0x80}, {}, static_cast<int64_t>(0x8000000000000001ull)},
      {{0x00, 0x80, 0, 0, 0, 0, 0, 0}, {false, 15, 0xFF}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(HexOf(c.Bytes));
    NewChannel();
    auto terminal = Scripted();
    terminal->Set('R', 0x40, c.Bytes);
    // The parameter's size is the number of bytes in the case, so the table covers widths of 1, 2,
    // 4 and 8.
    TKavexIntegerParameter* parameter = AddInteger('R', 0x40, static_cast<int32_t>(c.Bytes.size()), c.Decoding);
    EXPECT_TRUE(FDevice.ReadDevice());
    EXPECT_FALSE(parameter->Error());
    EXPECT_EQ(parameter->RawValue(), c.Expected);
  }
}

TEST_F(KavexProtocolDevice, FloatsOfBothWidthsGoThroughThePolynomial) {
  auto terminal = Scripted();
  terminal->Set('I', 0x1234, FloatBytes(21.5f));
  terminal->Set('R', 8, DoubleBytes(-0.125));
  TKavexDoubleParameter* single = AddDouble('I', 0x1234, 4);
  TKavexDoubleParameter* twice = AddDouble('R', 8, 8);
  // Coefficients start with the constant term: 1.0 + 2.0 * -0.125 = 0.75. RawValue stays at
  // -0.125, the number before the polynomial.
  twice->SetPolynomialCoefficients({1.0, 2.0});
  EXPECT_TRUE(FDevice.ReadDevice());
  EXPECT_DOUBLE_EQ(single->Value(), 21.5);
  EXPECT_DOUBLE_EQ(twice->RawValue(), -0.125);
  EXPECT_DOUBLE_EQ(twice->Value(), 0.75);
  // Address 0x1234 is 4660 in decimal. The parameters are asked for one at a time, in the order
  // they were added, each with its own size.
  EXPECT_EQ(terminal->Requests, (std::vector<std::string>{"I 4660 4", "R 8 8"}));
  EXPECT_EQ(FDevice.WarningString(), "");
}

// One parameter that cannot be decoded or read spoils only itself.
TEST_F(KavexProtocolDevice, ABadParameterIsMarkedAndTheOthersAreStillRead) {
  struct TCase {
    const char* Name;
    // A function rather than a ready parameter, because the bad one has to be created after
    // NewChannel and between the two good ones.
    std::function<TParameter*()> AddBad;
    std::string Error;
    bool Requested;  // the bad parameter's bytes were asked for
  };
  // Sizes 2 and 3 fit a request and are refused only once the bytes must be decoded. Sizes 0, -4
  // and 70000 are refused before any request: the terminal takes a 16-bit count, in which 70000
  // would wrap to 4464 and -4 to 65532.
  const TCase cases[] = {
      {"double of 2", [this] { return AddDouble('R', 0x80, 2); }, "Неверный размер!", true},
      {"integer of 3", [this] { return AddInteger('R', 0x80, 3); }, "Неверный размер!", true},
      {"size 0", [this] { return AddInteger('R', 0x80, 0); }, "Неверный размер!", false},
      {"size -4", [this] { return AddDouble('R', 0x80, -4); }, "Неверный размер!", false},
      {"size 70000", [this] { return AddInteger('R', 0x80, 70000); }, "Неверный размер!", false},
      {"link failure", [this] { return AddInteger('R', 0x99, 2); }, "Ошибка связи!", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    NewChannel();
    auto terminal = Scripted();
    // Just the "link failure" case starts a read at this address; the other bad parameters sit at
    // 0x80 and fail by their size.
    terminal->FailingAddresses = {0x99};
    terminal->Set('R', 0, {0x07, 0x00});
    terminal->Set('R', 0x10, FloatBytes(3.5f));
    TKavexIntegerParameter* before = AddInteger('R', 0, 2);
    TParameter* bad = c.AddBad();
    TKavexDoubleParameter* after = AddDouble('R', 0x10, 4);
    // The device is shared by the cases, so the warning from the previous one is cleared;
    // otherwise the check below could pass on old text.
    FDevice.SetWarningString("");

    EXPECT_TRUE(FDevice.ReadDevice());
    EXPECT_TRUE(bad->Error());
    EXPECT_EQ(bad->ErrorString(), c.Error);
    EXPECT_FALSE(before->Error());
    EXPECT_EQ(before->RawValue(), 7);
    EXPECT_FALSE(after->Error());
    EXPECT_DOUBLE_EQ(after->RawValue(), 3.5);
    EXPECT_EQ(FDevice.WarningString(), "Опрос некоторых параметров завершился с ошибкой");
    // Two requests belong to the good neighbours; the third is there only if the bad parameter got
    // as far as the terminal.
    EXPECT_EQ(terminal->Requests.size(), c.Requested ? 3u : 2u);
  }
}

TEST_F(KavexProtocolDevice, FailsWhenNoMeasuredParameterCameThrough) {
  auto terminal = Scripted();
  terminal->FailingAddresses = {0, 4};
  TKavexIntegerParameter* first = AddInteger('R', 0, 2);
  TKavexDoubleParameter* second = AddDouble('R', 4, 4);
  EXPECT_FALSE(FDevice.ReadDevice());
  EXPECT_EQ(first->ErrorString(), "Ошибка связи!");
  EXPECT_EQ(second->ErrorString(), "Ошибка связи!");
  EXPECT_EQ(FDevice.WarningString(), "Опрос некоторых параметров завершился с ошибкой");

  // A read that works again clears the parameter's error flag.
  terminal->FailingAddresses = {4};
  // One parameter that comes through is enough for the poll to succeed, although the one at
  // address 4 still fails.
  EXPECT_TRUE(FDevice.ReadDevice());
  EXPECT_FALSE(first->Error());

  NewChannel();
  FDevice.SetWarningString("");
  // With no parameters nothing has come through, so the poll fails, but nothing has gone wrong
  // either, so no warning is set.
  EXPECT_FALSE(FDevice.ReadDevice());
  EXPECT_EQ(FDevice.WarningString(), "");
}

// Measured parameters of other families are not read, but their errors count.
TEST_F(KavexProtocolDevice, OtherMeasuredParametersAreSkippedButCounted) {
  auto terminal = Scripted();
  auto* plain = FChannel->AddParameter(std::make_unique<TMeasuredDoubleParameter>(FChannel));
  // The error is set before the poll and no read will clear it, so it alone must bring up the
  // device warning while the integer reads well.
  plain->SetError("set elsewhere");
  AddInteger('R', 0, 1);
  EXPECT_TRUE(FDevice.ReadDevice());
  EXPECT_EQ(terminal->Requests.size(), 1u);
  EXPECT_EQ(FDevice.WarningString(), "Опрос некоторых параметров завершился с ошибкой");
}

TEST_F(KavexProtocolDevice, ATerminalOfAnotherProtocolFailsThePoll) {
  AddInteger('R', 0, 2);
  // Covers a terminal that lacks the Kavex interface and no terminal at all; both must end in the
  // same exception rather than in parameter errors.
  for (const ICommunicationTerminalRef& terminal :
       {ICommunicationTerminalRef(std::make_shared<TCommunicationTerminal>()), ICommunicationTerminalRef()}) {
    FDevice.SetCommunicationTerminal(terminal);
    try {
      FDevice.ReadDevice();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Некорректный интерфейс связи!");
    }
  }
  // The message follows the language in force when the exception is thrown. TearDown restores
  // Russian.
  TLanguageManager::GetInstance().SetEnglishLanguage();
  EXPECT_THROW(
      {
        try {
          FDevice.CommunicationTerminalKavex();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Invalid communication interface!");
          // Thrown on so that the outer check sees the exception too; without this the message
          // would be compared but EXPECT_THROW would report that nothing was thrown.
          throw;
        }
      },
      std::runtime_error);
}

TEST_F(KavexProtocolDevice, PublishesItsTypeAndAlias) {
  const TDeviceType type = FDevice.DeviceType();
  EXPECT_EQ(type.Identifier.ToString(), "{C8F6E691-26FF-4196-8856-13AF88AC0A2A}");
  EXPECT_EQ(type.Identifier, TDeviceKavexProtocol::ClassIdentifier());
  EXPECT_EQ(JoinCommunicationTerminalNames(type.CommunicationTerminals),
            "COM-порт, USB (HID), Ethernet (UDP/IP), Wi-Fi (TCP/IP)");
  EXPECT_TRUE(type.PIDs.empty());
  EXPECT_TRUE(type.MajorVersions.empty());
  EXPECT_FALSE(type.Discontinued);
  EXPECT_EQ(type.Platforms, pfAllPlatforms);
  EXPECT_TRUE(FDevice.DeviceWithCommunicationTerminal());

  const std::vector<TDeviceAlias> aliases = FDevice.DeviceAliases();
  ASSERT_EQ(aliases.size(), 1u);
  EXPECT_EQ(aliases[0].Category, 0);
  EXPECT_EQ(aliases[0].Name, "Прибор с протоколом КАВЕКС");
  EXPECT_FALSE(aliases[0].Description.empty());
  EXPECT_TRUE(aliases[0].Features.none());
  // The same device object now answers in English, so the alias texts must be looked up at each
  // call and not kept from construction.
  TLanguageManager::GetInstance().SetEnglishLanguage();
  EXPECT_EQ(FDevice.DeviceAliases()[0].Name, "Kavex device");
  EXPECT_EQ(FDevice.DeviceAliases()[0].Description, "Device with Kavex (COM/USB/UDP) protocol support");

  // The new instance lives until the end of this statement, so the pointer may be compared with
  // null here but not stored.
  EXPECT_NE(dynamic_cast<TDeviceKavexProtocol*>(FDevice.NewInstance().get()), nullptr);
}

// The operator owns the structure of this device: its parameters may be renamed and deleted.
TEST_F(KavexProtocolDevice, ItsParametersAreTheOperators) {
  EXPECT_FALSE(FDevice.IsFixed());
  TKavexIntegerParameter* parameter = AddInteger('R', 0, 2);
  EXPECT_FALSE(parameter->Fixed());
  EXPECT_TRUE(parameter->Deletable());
}

// ---- Against the emulated instrument on every link ----

TEST_F(KavexProtocolDevice, ReadsTheInstrumentsLiveValuesOnEveryLink) {
  test::TKavexLinkScope scope;
  // An image of the instrument's memory from address 0x200 on: offset 4 here is parameter address
  // 0x204. The put helper does not check bounds, so each piece has to fit into the 24 bytes.
  TBytes live(24, 0);
  auto put = [&](size_t aAt, const TBytes& aBytes) { std::copy(aBytes.begin(), aBytes.end(), live.begin() + aAt); };
  put(0, FloatBytes(23.5f));
  put(4, {0x88, 0xFF});  // -120
  put(6, {0xC8});        // 200 unsigned
  put(8, DoubleBytes(-1234.5678));
  put(16, {0x00, 0xAB, 0x00, 0x00});  // the second byte, by shift and mask

  TKavexDoubleParameter* temperature = AddDouble('R', 0x200, 4);
  // -0.5 + 1.0 * 23.5 gives the 23.0 expected below.
  temperature->SetPolynomialCoefficients({-0.5, 1.0});
  TKavexIntegerParameter* offset = AddInteger('R', 0x204, 2);
  TKavexIntegerParameter* level = AddInteger('R', 0x206, 1, {true});
  TKavexDoubleParameter* pressure = AddDouble('R', 0x208, 8);
  // The four bytes form 0x0000AB00; shifted right by 8 and masked with 0xFF they give 0xAB.
  TKavexIntegerParameter* status = AddInteger('R', 0x210, 4, {true, 8, 0xFF});

  for (const test::TKavexLink& link : KavexLinks()) {
    SCOPED_TRACE(link.Name);
    auto emulator = test::StartEmulator(link, {"--set", "R:0200=" + HexOf(live)});
    FDevice.SetCommunicationTerminal(test::TerminalFor(link, *emulator));
    // The same parameters are polled over each link in turn, so errors and warnings are dropped
    // first to keep a failure on one link from showing up under the next.
    FDevice.DropErrors();
    FDevice.DropWarnings();

    EXPECT_TRUE(FDevice.ReadDevice());
    EXPECT_EQ(FDevice.WarningString(), "");
    for (TParameter* p : FDevice.MeasuredParameters()) EXPECT_FALSE(p->Error()) << p->ErrorString();
    EXPECT_DOUBLE_EQ(temperature->Value(), 23.0);
    EXPECT_EQ(offset->Value(), -120);
    EXPECT_EQ(level->Value(), 200);
    EXPECT_DOUBLE_EQ(pressure->Value(), -1234.5678);
    EXPECT_EQ(status->Value(), 0xAB);
    // The terminal is let go while its emulator is still running; the emulator ends with this pass
    // of the loop, and the device outlives it.
    FDevice.SetCommunicationTerminal(nullptr);
  }
}

// ---- Through the device file to the measurement database ----

TEST(KavexProtocolDeviceClass, IsFoundByItsIdentifierInTheDeviceRegistry) {
  const TDeviceClass* found = FindDeviceClass(StringToGUID("{C8F6E691-26FF-4196-8856-13AF88AC0A2A}"));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->ClassName(), "TDeviceKavexProtocol");
  EXPECT_NE(dynamic_cast<TDeviceKavexProtocol*>(found->Create().get()), nullptr);
}

// What the operator sets up is saved, loaded into a device of the same class with the same
// link, polled against the instrument and written as a row of its database.
TEST(KavexProtocolDeviceFile, ASavedDeviceIsLoadedPolledAndStored) {
  test::TConfigurationScope configuration;
  test::TKavexLinkScope link;
  TBytes live = FloatBytes(19.25f);
  // The integer follows the four bytes of the float, at address 4. Bytes 34 12 are 0x1234, which
  // is 4660 in the database row.
  live.insert(live.end(), {0x34, 0x12});
  auto emulator = test::StartEmulator(KavexLinks()[1], {"--set", "R:0000=" + HexOf(live)});

  auto built = test::MakeKavexDevice("Склад", test::TerminalFor(KavexLinks()[1], *emulator),
                                     {test::KavexDouble(0, 4, 2), test::KavexInteger(4, 2)});
  TDeviceKavexProtocol& device = *built;
  TParameter* temperature = device.Parameters()[0];
  TParameter* counter = device.Parameters()[1];
  // The database file has to exist after this step, before the device is saved and loaded; the
  // loaded device later writes into that same file.
  device.BuildDevice({});
  EXPECT_TRUE(std::filesystem::exists(DatabaseFile(device)));
  SaveDevice(device);

  // The file is read directly as well, so that a mistake made alike in saving and loading would
  // still be noticed.
  TMemIniFile saved(ConfigFile(device));
  EXPECT_EQ(saved.ReadString("Device", "Identifier", ""), "{C8F6E691-26FF-4196-8856-13AF88AC0A2A}");
  EXPECT_EQ(saved.ReadSectionValues("CommunicationTerminal"),
            (std::vector<std::string>{"Terminal=TCommunicationTerminalKavexUDP", "Host=" + emulator->Host(),
                                      "Port=" + std::to_string(emulator->Port())}));

  std::unique_ptr<TDevice> loaded = LoadDevice(ConfigFile(device));
  ASSERT_NE(dynamic_cast<TDeviceKavexProtocol*>(loaded.get()), nullptr);
  EXPECT_EQ(loaded->GUID(), device.GUID());
  EXPECT_EQ(loaded->CommunicationTerminal()->Description(),
            "[Ethernet (UDP/IP)] " + emulator->Host() + ":" + std::to_string(emulator->Port()));
  ASSERT_EQ(loaded->MeasuredParameters().size(), 2u);
  loaded->InitializeDatabase();
  {
    // Held over both the poll and the write, so that nobody else who takes the monitor can change
    // the values between being read and being stored.
    TMonitorLock lock(loaded->Monitor());
    PollDevice(*loaded);
    EXPECT_FALSE(loaded->Error()) << loaded->ErrorAndWarningAndInfoString();
    WriteToDatabaseRealTime(*loaded);
  }
  // The device gives up its connection before the file is queried separately below.
  loaded->SetFDConnection(nullptr);

  // File and field names come from the device that was built, while the row was written by the
  // loaded one. The query therefore also shows that both survived saving and loading unchanged.
  EXPECT_EQ(test::Sqlite3(DatabaseFile(device), "SELECT [" + temperature->MeasureFieldName() + "], [" +
                                                    counter->MeasureFieldName() + "] FROM STATISTIC"),
            "19.25|4660");
}

}  // namespace
}  // namespace km
