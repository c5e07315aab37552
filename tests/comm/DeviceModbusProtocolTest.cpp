/*
 * Polls a Modbus device and checks what each parameter ends up with. The fixture holds a device
 * with one channel; a test adds integer and double parameters, attaches a terminal and calls
 * ReadDevice, which connects, reads parameter by parameter and disconnects. The first tests use a
 * scripted terminal that logs the link's calls. The later ones run one shared check over TCP, RTU
 * and ASCII against peers that really answer. Expected texts are in Russian, so the process-wide
 * language has to be set before each test.
 */
#include "comm/DeviceModbusProtocolUnit.h"

#include "tests/support/ExchangeScopes.h"
#include "tests/support/TempFolder.h"
#include "ModbusTestSupport.h"
#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationModbusRTUUnit.h"
#include "comm/CommunicationTerminalModbusUnit.h"
#include "comm/ModbusFramingUnit.h"
#include "model/ChannelUnit.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "model/ModbusDoubleParameterUnit.h"
#include "model/ModbusIntegerParameterUnit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace km {

// A slave the test scripts register by register, recording the link's calls.
class TScriptedModbusTerminal : public TCommunicationTerminalModbus {
  KM_COMMUNICATION_TERMINAL_CLASS
 public:
  bool Connects = true;
  std::map<uint16_t, std::vector<uint8_t>> Replies;  // data bytes by first register
  std::map<uint16_t, uint8_t> Exceptions;            // exception code by first register
  std::vector<std::string> Calls;

  bool Connect() override {
    Calls.push_back("connect");
    return Connects;
  }
  void Disconnect() override { Calls.push_back("disconnect"); }
  // False with one byte in aData stands for an exception from the slave, false with aData empty
  // for no answer at all. An exception wins over a reply scripted for the same register. The reply
  // is not fitted to aCount, so a test can hand back data of an unexpected length.
  bool Read(uint8_t aFunction, uint16_t aRegister, std::vector<uint8_t>& aData, uint16_t aCount) override {
    Calls.push_back("read " + std::to_string(aFunction) + " " + std::to_string(aRegister) + " " +
                    std::to_string(aCount));
    aData.clear();
    if (auto e = Exceptions.find(aRegister); e != Exceptions.end()) {
      aData = {e->second};
      return false;
    }
    auto r = Replies.find(aRegister);
    if (r == Replies.end()) return false;
    aData = r->second;
    return true;
  }
};
KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TScriptedModbusTerminal, "TScriptedModbusTerminal", TCommunicationTerminalModbus,
                                       nullptr);

namespace {

using TBytes = std::vector<uint8_t>;
using TCalls = std::vector<std::string>;

class ModbusProtocolDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    TLanguageManager::GetInstance().SetRussianLanguage();
    // Every slave here answers; a loaded machine must not turn a slow answer into none.
    SetModbusSerialReplyTimeout(10000);
    FChannel = FDevice.AddChannel(std::make_unique<TChannel>(&FDevice));
  }
  // Language and reply timeout outlive the fixture, and some tests end in English; without this,
  // later tests would compare against texts in the wrong language.
  void TearDown() override {
    TLanguageManager::GetInstance().SetRussianLanguage();
    SetModbusSerialReplyTimeout(500);
  }

  // The channel takes ownership and the returned pointer is only borrowed. The cast relies on
  // AddParameter returning the object it was given. aSize counts bytes, not registers: 2 asks for
  // one register, 4 for two.
  TModbusIntegerParameter* AddInteger(uint8_t aFunction, uint16_t aRegister, int32_t aSize, bool aByteSwap = false,
                                      bool aWordSwap = false) {
    auto* parameter = static_cast<TModbusIntegerParameter*>(
        FChannel->AddParameter(std::make_unique<TModbusIntegerParameter>(FChannel)));
    parameter->InitializeParameter(aFunction, aRegister, aSize);
    parameter->SetByteSwap(aByteSwap);
    parameter->SetWordSwap(aWordSwap);
    return parameter;
  }
  TModbusDoubleParameter* AddDouble(uint8_t aFunction, uint16_t aRegister, int32_t aSize) {
    auto* parameter = static_cast<TModbusDoubleParameter*>(
        FChannel->AddParameter(std::make_unique<TModbusDoubleParameter>(FChannel)));
    parameter->InitializeParameter(aFunction, aRegister, aSize);
    return parameter;
  }
  // The test shares the terminal with the device, so it can still read Calls after the poll.
  std::shared_ptr<TScriptedModbusTerminal> Scripted() {
    auto terminal = std::make_shared<TScriptedModbusTerminal>();
    FDevice.SetCommunicationTerminal(terminal);
    return terminal;
  }

  TDeviceModbusProtocol FDevice;
  TChannel* FChannel = nullptr;
};

TEST_F(ModbusProtocolDevice, EachParameterIsItsOwnRequestInOrderOverOneLink) {
  auto terminal = Scripted();
  // The same two bytes are read both ways: swapped they give 0x1234 = 4660, unswapped 0x3412 =
  // 13330. The four bytes of the double, lowest first, are 0x42280000, the single-precision 42.0.
  terminal->Replies = {{0, {0x12, 0x34}}, {2, {0x12, 0x34}}, {4, {0x00, 0x00, 0x28, 0x42}}};
  TModbusIntegerParameter* swapped = AddInteger(3, 0, 2, true);
  TModbusIntegerParameter* plain = AddInteger(4, 2, 2);
  TModbusDoubleParameter* real = AddDouble(3, 4, 4);
  EXPECT_TRUE(FDevice.ReadDevice());
  // One connect and one disconnect enclose the whole poll, and the requests keep the order in
  // which the parameters were added, even when the function code changes between them.
  EXPECT_EQ(terminal->Calls, (TCalls{"connect", "read 3 0 1", "read 4 2 1", "read 3 4 2", "disconnect"}));
  EXPECT_EQ(swapped->RawValue(), 4660);
  EXPECT_EQ(plain->RawValue(), 13330);
  EXPECT_DOUBLE_EQ(real->RawValue(), 42.0);
  EXPECT_EQ(FDevice.WarningString(), "");
  EXPECT_EQ(FDevice.ErrorString(), "");
}

TEST_F(ModbusProtocolDevice, AFailedParameterGetsItsOwnTextAndTheOthersAreRead) {
  auto terminal = Scripted();
  terminal->Replies = {{0, {0x00, 0x07}}, {1, {0x12, 0x34}}};
  // Code 2 has a text of its own; 0x0C has none and is shown as two hex digits. Register 9 is in
  // neither map, so it counts as a broken link with error code 0.
  terminal->Exceptions = {{2, 0x02}, {3, 0x0C}};
  TModbusIntegerParameter* good = AddInteger(3, 0, 2, true);
  TModbusIntegerParameter* sizeThree = AddInteger(3, 1, 3);  // one register, two bytes back
  TModbusIntegerParameter* refused = AddInteger(3, 2, 2);
  TModbusIntegerParameter* unknownCode = AddInteger(3, 3, 2);
  TModbusIntegerParameter* silent = AddInteger(3, 9, 2);
  // Register 0 does have a reply, but a double of two bytes is reported as a wrong size.
  TModbusDoubleParameter* badSize = AddDouble(3, 0, 2);
  // One good parameter is enough for the poll to succeed. The failures then show up in
  // WarningString, while ErrorString stays empty.
  EXPECT_TRUE(FDevice.ReadDevice());
  // Entry 0 is the connect and entry 1 the first parameter's read. Three bytes are asked for as
  // one register, since 3 / 2 rounds down to 1.
  EXPECT_EQ(terminal->Calls[2], "read 3 1 1");
  EXPECT_FALSE(good->Error());
  EXPECT_EQ(good->RawValue(), 7);
  EXPECT_TRUE(sizeThree->Error());
  // When the length does not match, the first data byte ends up as the error code: 0x12 out of
  // {0x12, 0x34}.
  EXPECT_EQ(sizeThree->ModbusErrorCode(), 0x12);
  EXPECT_EQ(refused->ModbusErrorCode(), 2);
  EXPECT_EQ(refused->ErrorString(), "Недопустимый номер регистра!");
  EXPECT_EQ(unknownCode->ErrorString(), "Код ошибки Modbus: 0C!");
  EXPECT_EQ(silent->ErrorString(), "Ошибка связи!");
  EXPECT_EQ(silent->ModbusErrorCode(), 0);
  EXPECT_EQ(badSize->ErrorString(), "Неверный размер!");
  EXPECT_EQ(FDevice.WarningString(), "Опрос некоторых параметров завершился с ошибкой");
  EXPECT_EQ(FDevice.ErrorString(), "");
}

TEST_F(ModbusProtocolDevice, EveryParameterFailingOrNoneAtAllFailsThePoll) {
  auto terminal = Scripted();
  AddInteger(3, 0, 2);
  // The integer gets no reply and this parameter already carries an error, so the poll has no
  // success to count.
  FChannel->AddParameter(std::make_unique<TMeasuredDoubleParameter>(FChannel))->SetError("set elsewhere");
  EXPECT_FALSE(FDevice.ReadDevice());
  EXPECT_EQ(FDevice.ErrorString(), "Опрос всех параметров завершился с ошибкой!");

  // Cleared so that the second check cannot pass on the text left by the first poll.
  FDevice.SetErrorString("");
  // Without channels the link is still opened and closed, and having no parameters counts as all
  // of them failing.
  FDevice.ExtractChannel(FChannel);
  terminal->Calls.clear();
  EXPECT_FALSE(FDevice.ReadDevice());
  EXPECT_EQ(terminal->Calls, (TCalls{"connect", "disconnect"}));
  EXPECT_EQ(FDevice.ErrorString(), "Опрос всех параметров завершился с ошибкой!");
  TLanguageManager::GetInstance().SetEnglishLanguage();
  EXPECT_EQ(LoadResString(SEveryParametersPollFailed), "Every parameters poll failed!");
}

TEST_F(ModbusProtocolDevice, ALinkThatDoesNotOpenTouchesNothing) {
  auto terminal = Scripted();
  // Register 0 would answer if it were asked, so a stray read would show in Calls. A failed
  // connect gives false alone: no disconnect, no error on the parameter and no device error text.
  terminal->Connects = false;
  terminal->Replies = {{0, {0x00, 0x07}}};
  TModbusIntegerParameter* parameter = AddInteger(3, 0, 2);
  EXPECT_FALSE(FDevice.ReadDevice());
  EXPECT_EQ(terminal->Calls, TCalls{"connect"});
  EXPECT_FALSE(parameter->Error());
  EXPECT_EQ(FDevice.ErrorString(), "");
}

TEST_F(ModbusProtocolDevice, ATerminalOfAnotherProtocolFailsThePoll) {
  AddInteger(3, 0, 2);
  // Two cases must raise the same error: a plain terminal that is not a Modbus one, and no
  // terminal at all.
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
}

TEST_F(ModbusProtocolDevice, PublishesItsTypeAndAlias) {
  const TDeviceType type = FDevice.DeviceType();
  EXPECT_EQ(type.Identifier.ToString(), "{9EFDE188-2115-4F1A-9B1D-F62089F8F2B7}");
  EXPECT_EQ(JoinCommunicationTerminalNames(type.CommunicationTerminals),
            "COM-порт (Modbus RTU), COM-порт (Modbus ASCII), Ethernet (Modbus TCP)");
  EXPECT_TRUE(type.PIDs.empty());
  EXPECT_TRUE(type.MajorVersions.empty());
  EXPECT_FALSE(type.Discontinued);
  EXPECT_EQ(type.Platforms, pfAllPlatforms);
  EXPECT_FALSE(FDevice.IsFixed());
  const std::vector<TDeviceAlias> aliases = FDevice.DeviceAliases();
  ASSERT_EQ(aliases.size(), 1u);
  EXPECT_EQ(aliases[0].Category, 0);
  EXPECT_EQ(aliases[0].Name, "Прибор с протоколом Modbus");
  EXPECT_EQ(aliases[0].Description, "Прибор с протоколом обмена данными Modbus RTU/ASCII/TCP.");
  EXPECT_TRUE(aliases[0].Features.none());
  // The aliases are fetched again because their texts follow the language current at the call; the
  // list taken earlier stays Russian.
  TLanguageManager::GetInstance().SetEnglishLanguage();
  EXPECT_EQ(FDevice.DeviceAliases()[0].Name, "Modbus Device");
  EXPECT_EQ(FDevice.DeviceAliases()[0].Description, "Device with Modbus (RTU/ASCII/TCP) protocol support");
  TModbusIntegerParameter* parameter = AddInteger(3, 0, 2);
  EXPECT_FALSE(parameter->Fixed());
  EXPECT_TRUE(parameter->Deletable());
}

// ---- Against real slaves: the reference library over TCP and RTU, our own ASCII slave ----

// The register model of the peers: holding register i holds 0x1000 + i, input register i
// 0x2000 + i; register 13 is refused.
constexpr uint16_t kRefused = 13;

// Answers an ASCII request from the register model.
test::TModbusPieces AsciiSlave(const std::string& aRequest) {
  TBytes request;
  // Starts behind the colon and stops before the CR LF, two hex digits per byte.
  // ":010300050001F6\r\n" has 17 characters, so i runs from 1 to 13 and gives seven bytes: slave,
  // function, two for the register, two for the count, and the LRC.
  for (size_t i = 1; i + 1 < aRequest.size() - 2; i += 2)
    request.push_back(static_cast<uint8_t>(std::stoi(aRequest.substr(i, 2), nullptr, 16)));
  if (request.size() != 7 || request[0] != 1) return {};
  const uint8_t function = request[1];
  const uint16_t address = static_cast<uint16_t>(request[2] << 8 | request[3]);
  const uint16_t count = static_cast<uint16_t>(request[4] << 8 | request[5]);
  TBytes reply = {1, function};
  // Refuses any range that covers register 13, not just one starting there. Register 13 with count
  // 1 is refused, 7 with count 2 is served. An exception reply sets the top bit of the function, 3
  // becoming 0x83, followed by code 2.
  if (address <= kRefused && kRefused < address + count) {
    reply[1] |= 0x80;
    reply.push_back(2);
  } else {
    reply.push_back(static_cast<uint8_t>(2 * count));
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t value = static_cast<uint16_t>((function == 4 ? 0x2000 : 0x1000) + address + i);
      reply.push_back(static_cast<uint8_t>(value >> 8));
      reply.push_back(static_cast<uint8_t>(value));
    }
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = ":";
  // The LRC is taken over the binary bytes and appended before the hex encoding, so it is sent as
  // two digits like the rest.
  const uint8_t lrc = ModbusLRC(reply);
  reply.push_back(lrc);
  for (uint8_t b : reply) {
    text += kHex[b >> 4];
    text += kHex[b & 0x0F];
  }
  return {text + "\r\n"};
}

class ModbusProtocolDeviceOnRealSlaves : public ModbusProtocolDevice {
 protected:
  // Reads a plain register, a 32-bit value high register first and the refused register.
  void ReadAndCheck(const std::shared_ptr<TCommunicationTerminal>& aTerminal, const char* aName) {
    FDevice.SetCommunicationTerminal(aTerminal);
    TModbusIntegerParameter* holding = AddInteger(3, 5, 2, true);
    // Registers 7 and 8 hold 0x2007 and 0x2008; with both swaps the first becomes the upper half,
    // giving 0x20072008.
    TModbusIntegerParameter* input = AddInteger(4, 7, 4, true, true);
    TModbusIntegerParameter* refused = AddInteger(3, kRefused, 2, true);
    // Read behind the refused register, to show that an exception does not end the poll. Register
    // 20 holds 0x1000 + 20 = 0x1014.
    TModbusIntegerParameter* after = AddInteger(3, 20, 2, true);
    EXPECT_TRUE(FDevice.ReadDevice()) << aName;
    EXPECT_FALSE(holding->Error()) << aName << " " << holding->ErrorString();
    EXPECT_EQ(holding->RawValue(), 0x1005) << aName;
    EXPECT_FALSE(input->Error()) << aName << " " << input->ErrorString();
    EXPECT_EQ(input->RawValue(), 0x20072008) << aName;
    EXPECT_TRUE(refused->Error()) << aName;
    EXPECT_EQ(refused->ModbusErrorCode(), 2) << aName;
    EXPECT_EQ(refused->ErrorString(), "Недопустимый номер регистра!") << aName;
    EXPECT_EQ(after->RawValue(), 0x1014) << aName;
    EXPECT_EQ(FDevice.WarningString(), "Опрос некоторых параметров завершился с ошибкой") << aName;
  }
  test::TPrivateLockFolder FLocks;
};

TEST_F(ModbusProtocolDeviceOnRealSlaves, TCPServerOfTheReferenceLibrary) {
  test::TChildProcess peer({KM_MODBUS_PEER_PATH, "--tcp", "--refuse", std::to_string(kRefused)});
  // The peer prints its host and port on the first line; reading it also waits until they are
  // known.
  const std::string endpoint = peer.FirstLine();
  ASSERT_FALSE(endpoint.empty());
  auto terminal = std::make_shared<TCommunicationTerminalModbusTCP>();
  // Split at the last colon, so a host that contains colons itself stays whole.
  terminal->SetHost(endpoint.substr(0, endpoint.rfind(':')));
  terminal->SetPort(static_cast<uint16_t>(std::stoul(endpoint.substr(endpoint.rfind(':') + 1))));
  ReadAndCheck(terminal, "TCP");
  // The one-shot path, without Connect.
  std::vector<uint8_t> data;
  EXPECT_TRUE(terminal->Read(4, 0, data, 1));
  // Input register 0 holds 0x2000 and Read returns it high byte first, which is why ReadAndCheck
  // turns the byte swap on.
  EXPECT_EQ(data, (TBytes{0x20, 0x00}));
}

TEST_F(ModbusProtocolDeviceOnRealSlaves, RTUServerOfTheReferenceLibraryOnAPtyPair) {
  test::TTempFolder folder;
  // Declared before the peer so that it is destroyed after it: the peer holds end B, the terminal
  // end A.
  test::TSocatPtyPair pair(folder.Path());
  test::TChildProcess peer(
      {KM_MODBUS_PEER_PATH, "--rtu", pair.B(), "--slave", "17", "--refuse", std::to_string(kRefused)});
  // The peer must have reported ready before the first request goes out.
  ASSERT_EQ(peer.FirstLine(), "ready");
  auto terminal = std::make_shared<TCommunicationTerminalModbusRTU>();
  terminal->SetPort(pair.A());
  // Has to match the --slave argument.
  terminal->SetSlaveID(17);
  ReadAndCheck(terminal, "RTU");
}

TEST_F(ModbusProtocolDeviceOnRealSlaves, AsciiSlaveOfOurOwn) {
  test::TModbusPtyPeer peer(true, AsciiSlave);
  auto terminal = std::make_shared<TCommunicationTerminalModbusASCII>();
  terminal->SetPort(peer.Path());
  ReadAndCheck(terminal, "ASCII");
  // Slave 1, function 3, register 5, count 1. The bytes add up to 0x0A, and the LRC is its two's
  // complement, 0xF6.
  EXPECT_EQ(peer.Requests().front(), ":010300050001F6\r\n");
}

}  // namespace
}  // namespace km
