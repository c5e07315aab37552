// The OPC client terminal and the generic OPC device against the test OPC server registered in
// the object layer.
#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalOPCUnit.h"
#include "comm/DeviceCommunicationThreadUnit.h"
#include "comm/DeviceOPCUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/JournalUnit.h"
#include "model/OPCDoubleParameterUnit.h"
#include "model/OPCIntegerParameterUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "model/SecretsStoreUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "tests/model/TimeZoneScope.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/FakeOPCServer.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

namespace km {
namespace {

using namespace std::chrono_literals;
using test::TFakeHistoryValue;
using test::TFakeOPCServer;
using TCalls = std::vector<std::string>;

// The host stays empty, which stands for this computer. The class ID is a static of the fake
// server, so the terminal can be made without a server object at hand; connecting is what needs
// one.
std::shared_ptr<TCommunicationTerminalOPC> FakeServerTerminal() {
  auto terminal = std::make_shared<TCommunicationTerminalOPC>();
  terminal->SetClassID(StringToGUID(TFakeOPCServer::ClassID));
  return terminal;
}

// The calls of the server that start with aPrefix.
TCalls CallsStartingWith(const TFakeOPCServer& aServer, const std::string& aPrefix) {
  // Only the start of a call is compared, so the prefix "Read" also takes in "ReadRaw". The
  // const_cast is there because State() cannot be called on a const server.
  TCalls result;
  for (const std::string& call : const_cast<TFakeOPCServer&>(aServer).State().Calls())
    if (call.rfind(aPrefix, 0) == 0) result.push_back(call);
  return result;
}

// ---- Terminal ----------------------------------------------------------------------------------

class OPCTerminal : public ::testing::Test {
 protected:
  // The expected texts are Russian and the language is shared by the whole process, so it is set
  // before each test and set back after those that switch to English.
  void SetUp() override { TLanguageManager::GetInstance().SetRussianLanguage(); }
  void TearDown() override { TLanguageManager::GetInstance().SetRussianLanguage(); }
  test::TConfigurationScope FConfiguration;
  TFakeOPCServer FServer;
};

// The whole text of the section is compared, so the order of the keys, the CR LF ends and the
// empty line after the section are fixed as well. An empty password is stored as an empty value,
// not in protected form.
TEST_F(OPCTerminal, ANewTerminalSavesItsDefaultsAndDescribesItself) {
  TCommunicationTerminalOPC terminal;
  TMemIniFile ini;
  terminal.Save(ini, "Terminal");
  EXPECT_EQ(ini.GetStrings(),
            "[Terminal]\r\nTerminal=TCommunicationTerminalOPC\r\nHost=\r\n"
            "ClassID={00000000-0000-0000-0000-000000000000}\r\nUsePrivateSecurity=0\r\nUsername=\r\nPassword=\r\n\r\n");
  EXPECT_EQ(terminal.Description(), "[OPC Data Access]");
  TLanguageManager::GetInstance().SetEnglishLanguage();
  EXPECT_EQ(terminal.Description(), "[OPC Data Access]");
}

TEST_F(OPCTerminal, SettingsComeBackThroughTheRegistryWithThePasswordProtectedAtRest) {
  auto terminal = FakeServerTerminal();
  terminal->SetHost("scada-1");
  terminal->SetUsePrivateSecurity(true);
  terminal->SetUsername("operator");
  terminal->SetPassword("secret");
  TMemIniFile ini;
  terminal->Save(ini, "T");
  const std::string stored = ini.ReadString("T", "Password", "");
  EXPECT_TRUE(TSecretsStore::IsProtected(stored)) << stored;
  // The complete text is searched rather than the one key, so the password may not turn up under
  // any other name either.
  EXPECT_EQ(ini.GetStrings().find("secret"), std::string::npos);

  auto loaded = std::dynamic_pointer_cast<TCommunicationTerminalOPC>(LoadCommunicationTerminal(ini, "T"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Host(), "scada-1");
  EXPECT_EQ(loaded->ClassID().ToString(), TFakeOPCServer::ClassID);
  EXPECT_TRUE(loaded->UsePrivateSecurity());
  EXPECT_EQ(loaded->Username(), "operator");
  EXPECT_EQ(loaded->Password(), "secret");

  // Files written in plain keep working; a value protected under another key reads as empty.
  ini.WriteString("T", "Password", "plain");
  // Loads into the terminal that already holds "secret", so the result has to come from the file
  // and not from what was there before.
  loaded->Load(ini, "T");
  EXPECT_EQ(loaded->Password(), "plain");
  ini.WriteString("T", "Password",
                  std::string(SecretsProtectedPrefix) + "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  // The password was "plain" before this load. Reading empty shows that a value which cannot be
  // opened replaces the old one, whereas a missing key leaves it alone.
  loaded->Load(ini, "T");
  EXPECT_EQ(loaded->Password(), "");
  // Keys that are missing keep the current values.
  TMemIniFile empty;
  loaded->SetHost("kept");
  loaded->Load(empty, "T");
  EXPECT_EQ(loaded->Host(), "kept");
}

// A logon takes three things: the terminal asks for it, the server has the security interface, and
// that interface says it is available. When one of them is missing the connection is still made,
// without a logon; only a refused logon makes the connect fail.
TEST_F(OPCTerminal, PrivateSecurityIsLoggedOnOnlyWhenAskedForAndOffered) {
  struct {
    const char* name;
    bool use;
    bool hasSecurity;
    bool available;
    const char* password;
    TCalls calls;
    HRESULT error;
  } cases[] = {
      {"not asked for", false, true, true, "secret", {}, S_OK},
      {"not offered", true, false, true, "secret", {}, S_OK},
      {"offered but unavailable", true, true, false, "secret", {"IsAvailablePriv"}, S_OK},
      {"accepted", true, true, true, "secret", {"IsAvailablePriv", "Logon operator"}, S_OK},
      {"refused", true, true, true, "wrong", {"IsAvailablePriv", "Logon operator"}, E_ACCESSDENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TFakeOPCServer server;  // a fresh call list; the same class id
    server->HasSecurity = c.hasSecurity;
    server->SecurityAvailable = c.available;
    auto terminal = FakeServerTerminal();
    terminal->SetUsePrivateSecurity(c.use);
    terminal->SetUsername("operator");
    terminal->SetPassword(c.password);
    // The data and the history connection are made and dropped separately, each with its own
    // server reference, so both are checked after each step.
    if (c.error == S_OK) {
      terminal->ConnectDA();
      EXPECT_TRUE(terminal->OPCDAServer());
      terminal->ConnectHDA();
      EXPECT_TRUE(terminal->OPCHDAServer());
      terminal->DisconnectDA();
      terminal->DisconnectHDA();
      EXPECT_FALSE(terminal->OPCDAServer());
      EXPECT_FALSE(terminal->OPCHDAServer());
    } else {
      // A plain EXPECT_THROW would not show the error code, so the exception is caught by hand and
      // ADD_FAILURE marks the run where none came.
      try {
        terminal->ConnectDA();
        ADD_FAILURE() << "no exception";
      } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), c.error);
      }
      // A refused logon must not leave the server reference behind, or the terminal would look
      // connected.
      EXPECT_FALSE(terminal->OPCDAServer());
    }
    TCalls calls = server->Calls();
    // Cuts the recorded calls to the length of the expected list, so only the beginning is
    // compared: for "accepted" the first two calls, whatever the later connect adds. std::min
    // keeps resize from padding a shorter record with empty strings.
    calls.resize(std::min(calls.size(), c.calls.size()));
    EXPECT_EQ(calls, c.calls);
  }
  // No logoff is sent: releasing the reference is the whole disconnect.
}

// The second case uses the class ID of the registered server, so only the host can be the reason
// for its error; the first uses the local computer, so only the class can.
TEST_F(OPCTerminal, AServerThatCannotBeReachedRaisesItsCode) {
  struct {
    std::string host;
    std::string classID;
    HRESULT error;
  } cases[] = {
      {"", "{00000000-0000-0000-0000-000000000001}", REGDB_E_CLASSNOTREG},
      {"another-computer.example", TFakeOPCServer::ClassID, RPC_E_SERVER_UNAVAILABLE},
  };
  for (const auto& c : cases) {
    TCommunicationTerminalOPC terminal;
    terminal.SetHost(c.host);
    terminal.SetClassID(StringToGUID(c.classID));
    try {
      terminal.ConnectDA();
      ADD_FAILURE() << "no exception";
    } catch (const EOleSysError& e) {
      EXPECT_EQ(e.ErrorCode(), c.error) << c.host;
    }
  }
  // This computer by its own name, in any case, is the local one.
  auto terminal = FakeServerTerminal();
  std::string host = ComputerName();
  // The cast to unsigned char is needed because toupper is undefined for negative char values. The
  // upper-case name shows that the comparison with the computer's own name ignores case.
  for (char& ch : host) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  terminal->SetHost(host);
  EXPECT_NO_THROW(terminal->ConnectDA());
}

// ---- Device ------------------------------------------------------------------------------------

// The journal's entries as they are queued.
class TJournalRecorder {
 public:
  // Fills the global Journal for the lifetime of this object. The sink may be called from a
  // polling or import thread, so entries are stored and read under the lock.
  TJournalRecorder() {
    Journal = std::make_unique<TJournal>();
    Journal->SetJournalSink([this](const TJournalEntry& aEntry) {
      std::lock_guard lock(FLock);
      FEntries.push_back(aEntry);
    });
  }
  // The sink points to this object, so the journal has to go before the lock and the entries do;
  // the destructor body runs ahead of the members' own destruction.
  ~TJournalRecorder() { Journal.reset(); }
  // The texts of the entries of that severity.
  std::vector<std::string> Texts(TJournalEntry::TSeverity aSeverity) const {
    std::lock_guard lock(FLock);
    std::vector<std::string> result;
    for (const auto& entry : FEntries)
      if (entry.Severity == aSeverity) result.push_back(entry.Text);
    return result;
  }

 private:
  mutable std::mutex FLock;
  std::vector<TJournalEntry> FEntries;
};

// A device with one channel and a terminal set to the fake server, run without a real user
// interface. The tests call OnStartPoll, ReadDevice and OnEndPoll themselves, in that order, on
// the test's own thread; the derived fixtures add polling by the pool and a database.
class OPCDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    TLanguageManager::GetInstance().SetRussianLanguage();
    // Set before the device is made, so that whatever the device hands to the main thread finds a
    // dispatcher from the start.
    SetMainThreadDispatcher(FDispatcher);
    FDevice = std::make_unique<TDeviceOPC>();
    FDevice->SetName("Котельная");
    // The device owns the channel and FChannel is only a borrowed pointer, valid until FDevice is
    // reset. The terminal is shared instead, so a test can still look at its connection later.
    FChannel = FDevice->AddChannel(std::make_unique<TChannel>(FDevice.get()));
    FTerminal = FakeServerTerminal();
    FDevice->SetCommunicationTerminal(FTerminal);
  }
  // The order matters. The device goes first, while the pool, the dispatcher and the server it may
  // still use exist; then the pool is emptied and withdrawn, the work still queued for the main
  // thread is run, and only then is the dispatcher taken away.
  void TearDown() override {
    FDevice.reset();
    FPool.Clear();
    SetDevicePollingPool(nullptr);
    FDispatcher->ProcessPending();
    SetMainThreadDispatcher(nullptr);
    TLanguageManager::GetInstance().SetRussianLanguage();
  }

  // The channel takes ownership and the returned pointer is borrowed, valid as long as the device.
  // The item need not exist on the server: a test that leaves it out gets a parameter the server
  // rejects.
  template <class T>
  T* Add(const std::string& aItemID, const std::string& aSymbol, bool aAcceptUncertain = false) {
    auto* parameter = static_cast<T*>(FChannel->AddParameter(std::make_unique<T>(FChannel)));
    parameter->InitializeParameter(aSymbol, aSymbol, "");
    parameter->SetItemID(aItemID);
    parameter->SetAcceptUncertainQuality(aAcceptUncertain);
    return parameter;
  }
  // Makes the item or changes it, under the server's lock because a polling thread may be reading
  // it. Quality and read error are written each time, so a call that leaves them out puts the item
  // back to good quality and no error.
  void SetItem(const std::string& aItemID, TVariant aValue, uint16_t aQuality = OPC_QUALITY_GOOD,
               HRESULT aReadError = S_OK) {
    std::lock_guard lock(FServer->FLock);
    auto& item = FServer->Items[aItemID];
    item.Value = std::move(aValue);
    item.Quality = aQuality;
    item.ReadError = aReadError;
  }

  // Members are destroyed from the bottom up: the terminal and the device before the pool, and
  // those before the server, the dispatcher and the journal they report to.
  test::TConfigurationScope FConfiguration;
  TJournalRecorder FJournal;
  std::shared_ptr<THeadlessDispatcher> FDispatcher = std::make_shared<THeadlessDispatcher>();
  TFakeOPCServer FServer;
  TDeviceCommunicationThreads FPool;
  std::unique_ptr<TDeviceOPC> FDevice;
  TChannel* FChannel = nullptr;
  std::shared_ptr<TCommunicationTerminalOPC> FTerminal;
};

// Three parameters give two items, since the inactive one is left out although it names the same
// item as the first. What the start builds (connection, group, shutdown sink) the end has to take
// down completely, with the handle back at 0 and the cookie at -1.
TEST_F(OPCDevice, TheStartMakesOneGroupWithAnItemPerActiveParameterAndTheEndTakesItAway) {
  SetItem("T1", 21.5);
  SetItem("N", int32_t(7));
  Add<TOPCDoubleParameter>("T1", "t");
  Add<TOPCIntegerParameter>("N", "n");
  Add<TOPCDoubleParameter>("T1", "off")->SetActive(false);

  FDevice->OnStartPoll(nullptr);
  EXPECT_EQ(CallsStartingWith(FServer, "AddGroup"),
            TCalls{"AddGroup '' active rate 4294967295 client<2^31-1 yes bias none deadband none locale 127"});
  EXPECT_EQ(CallsStartingWith(FServer, "AddItems"), TCalls{"AddItems 2"});
  EXPECT_NE(FDevice->OPCGroupHandle(), 0u);
  EXPECT_EQ(FDevice->ShutdownRequestConnectionPointCookie(), 1);
  EXPECT_EQ(FServer->ShutdownSinks(), 1u);
  EXPECT_TRUE(FTerminal->OPCDAServer());

  FDevice->OnEndPoll();
  // The group is removed by the handle the server gave it, and with force, so that it goes even
  // when something still refers to it.
  EXPECT_EQ(CallsStartingWith(FServer, "RemoveGroup"), TCalls{"RemoveGroup 1 force"});
  EXPECT_EQ(FServer->Groups(), 0u);
  EXPECT_EQ(FServer->ShutdownSinks(), 0u);
  EXPECT_EQ(FDevice->OPCGroupHandle(), 0u);
  EXPECT_EQ(FDevice->ShutdownRequestConnectionPointCookie(), -1);
  EXPECT_FALSE(FTerminal->OPCDAServer());
}

// The top two bits of the quality byte decide: 11 is good, 01 uncertain, 00 bad. The text shows
// the byte in hex without its lowest two bits, so 0x56 reads as 54. With top bits 10 there is
// neither a value nor an error. A read error wins over a good quality.
TEST_F(OPCDevice, ReadsGiveValuesAndTheQualityTexts) {
  struct {
    const char* item;
    TVariant value;
    uint16_t quality;
    HRESULT readError;
    bool integer;
    bool acceptUncertain;
    const char* valueString;  // nullptr: not read
    const char* error;
    const char* warning;
  } cases[] = {
      {"good", 21.5, 0xC0, S_OK, false, false, "21.5", "", ""},
      {"good float", 2.25f, 0xD8, S_OK, false, false, "2.3", "", ""},
      {"good text", "19.25", 0xC0, S_OK, false, false, "19.3", "", ""},
      {"uncertain accepted", 5.0, 0x56, S_OK, false, true, "5.0", "", "Неопределённое качество (54)!"},
      {"uncertain refused", 5.0, 0x56, S_OK, false, false, nullptr, "Неопределённое качество (54)!", ""},
      {"bad", 5.0, 0x18, S_OK, false, true, nullptr, "Плохое качество (18)!", ""},
      {"top bits 10", 5.0, 0x9C, S_OK, false, true, nullptr, "", ""},
      {"read error", 5.0, 0xC0, test::OPC_E_BADTYPE, false, true, nullptr, "Ошибка чтения (C0040004)!", ""},
      {"integer from real", 3.5, 0xC0, S_OK, true, false, "4", "", ""},
      {"integer from unsigned", uint32_t(4000000000u), 0xC0, S_OK, true, false, "4000000000", "", ""},
      {"not a number", "abc", 0xC0, S_OK, false, false, nullptr,
       "Could not convert variant of type (8) into type (Double)", ""},
  };
  std::vector<TOPCParameter*> parameters;
  for (const auto& c : cases) {
    SetItem(c.item, c.value, c.quality, c.readError);
    TOPCParameter* parameter =
        c.integer ? static_cast<TOPCParameter*>(Add<TOPCIntegerParameter>(c.item, c.item, c.acceptUncertain))
                  : Add<TOPCDoubleParameter>(c.item, c.item, c.acceptUncertain);
    // One decimal makes the rounding visible: 2.25 and 19.25 lie exactly halfway and go up to 2.3
    // and 19.3. Integer parameters have no such setting, hence the cast.
    if (auto* real = dynamic_cast<TOPCDoubleParameter*>(parameter)) real->SetDecimal(1);
    parameters.push_back(parameter);
  }
  FDevice->OnStartPoll(nullptr);
  // One good item is enough for true; the failures of the others appear as a warning on the device
  // and as errors on the parameters. All 11 items go out in a single read.
  EXPECT_TRUE(FDevice->ReadDevice());
  EXPECT_EQ(CallsStartingWith(FServer, "Read"), TCalls{"Read 1 11"});
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].item);
    EXPECT_EQ(parameters[i]->ErrorString(), cases[i].error);
    EXPECT_EQ(parameters[i]->Error(), *cases[i].error != 0);
    EXPECT_EQ(parameters[i]->WarningString(), cases[i].warning);
    // A parameter that was not read still shows its starting value, 0 or 0.0 by type, and not the
    // 5.0 that the server sent along with the refused quality.
    EXPECT_EQ(parameters[i]->ValueString(),
              cases[i].valueString ? cases[i].valueString : (cases[i].integer ? "0" : "0.0"));
  }
  EXPECT_EQ(FDevice->WarningString(), "Опрос некоторых параметров завершился с ошибкой");
  EXPECT_EQ(FDevice->ErrorString(), "");
  FDevice->OnEndPoll();
}

TEST_F(OPCDevice, APollIsFailedOnlyWhenEveryItemFails) {
  SetItem("a", 1.0, 0x00);
  SetItem("b", 2.0, 0x04);
  SetItem("c", 3.0, 0xC0);
  Add<TOPCDoubleParameter>("a", "a");
  Add<TOPCDoubleParameter>("b", "b");
  TOPCDoubleParameter* c = Add<TOPCDoubleParameter>("c", "c");
  FDevice->OnStartPoll(nullptr);
  EXPECT_TRUE(FDevice->ReadDevice());
  EXPECT_EQ(FDevice->WarningString(), "Опрос некоторых параметров завершился с ошибкой");

  // Now the last good item turns bad too, so no item succeeds. The old errors and warnings are
  // dropped first, so the texts checked below can only come from the next read.
  SetItem("c", 3.0, 0x00);
  FDevice->DropErrors();
  FDevice->DropWarnings();
  for (TParameter* p : FDevice->Parameters()) p->DropErrors();
  EXPECT_FALSE(FDevice->ReadDevice());
  EXPECT_TRUE(c->Error());
  EXPECT_EQ(FDevice->ErrorString(), "Опрос всех параметров завершился с ошибкой!");
  TLanguageManager::GetInstance().SetEnglishLanguage();
  for (TParameter* p : FDevice->Parameters()) p->DropErrors();
  // The quality text is made at the time of the read, so the device has to be read again after the
  // language changes.
  EXPECT_FALSE(FDevice->ReadDevice());
  EXPECT_EQ(c->ErrorString(), "Bad quality (00)!");
  FDevice->OnEndPoll();
}

// With no active parameter the server still gets its calls, with zero items. No item succeeded, so
// the read counts as failed. That differs from a call that itself returns a failure code, which is
// raised as an exception.
TEST_F(OPCDevice, WithoutActiveParametersTheCallsAreMadeWithEmptyListsAndTheirFailuresCount) {
  FDevice->OnStartPoll(nullptr);
  EXPECT_EQ(CallsStartingWith(FServer, "AddItems"), TCalls{"AddItems 0"});
  EXPECT_FALSE(FDevice->ReadDevice());
  EXPECT_EQ(CallsStartingWith(FServer, "Read"), TCalls{"Read 1 0"});
  EXPECT_EQ(FDevice->ErrorString(), "Опрос всех параметров завершился с ошибкой!");
  FServer->ReadResult = E_FAIL;
  EXPECT_THROW(FDevice->ReadDevice(), EOleSysError);
  FDevice->OnEndPoll();

  // The items are added after the group, so this failure comes when the connection, and possibly
  // the group and the sink, are already there. The start has to undo them itself, as OnEndPoll is
  // not called here.
  FServer->AddItemsResult = E_FAIL;
  EXPECT_THROW(FDevice->OnStartPoll(nullptr), EOleSysError);
  // Nothing made on the server stays behind a start that failed.
  EXPECT_EQ(FServer->Groups(), 0u);
  EXPECT_EQ(FServer->ShutdownSinks(), 0u);
  EXPECT_FALSE(FTerminal->OPCDAServer());
}

// "Missing" was never given to the server. Its rejection does not stop the start: it is
// journalled, the handle stays 0, and each poll marks the parameter with a read error while the
// other one keeps working.
TEST_F(OPCDevice, ItemsTheServerRejectsAreJournalledOneByOneAndFailTheirReads) {
  SetItem("T1", 21.5);
  TOPCDoubleParameter* known = Add<TOPCDoubleParameter>("T1", "t");
  TOPCDoubleParameter* unknown = Add<TOPCDoubleParameter>("Missing", "m");
  FDevice->OnStartPoll(nullptr);
  const TCalls errors = FJournal.Texts(TJournalEntry::TSeverity::Error);
  ASSERT_EQ(errors.size(), 1u);
  // The entry holds more than this sentence, so it is searched for the quoted part instead of
  // being compared whole.
  EXPECT_NE(errors[0].find("\"Не удалось добавить OPC-параметр " + unknown->ShortName() + " в группу (C0040007)!\""),
            std::string::npos)
      << errors[0];
  EXPECT_NE(known->OPCHandle(), 0u);
  EXPECT_EQ(unknown->OPCHandle(), 0u);
  EXPECT_TRUE(FDevice->ReadDevice());
  EXPECT_EQ(unknown->ErrorString(), "Ошибка чтения (C0040001)!");
  EXPECT_FALSE(known->Error());
  FDevice->OnEndPoll();
}

// Without the shutdown point the device can still poll, only unaware of a server shutting down, so
// this is a warning and the cookie stays -1. A group that cannot be made ends the start with an
// exception and a dropped connection.
TEST_F(OPCDevice, StartFailuresRaiseAndAMissingShutdownPointIsOnlyAWarning) {
  FServer->HasShutdownPoint = false;
  FDevice->OnStartPoll(nullptr);
  EXPECT_EQ(FDevice->ShutdownRequestConnectionPointCookie(), -1);
  const TCalls warnings = FJournal.Texts(TJournalEntry::TSeverity::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("\"Не удалось получить интерфейс IOPCShutdown!\""), std::string::npos) << warnings[0];
  FDevice->OnEndPoll();

  FServer->AddGroupResult = E_OUTOFMEMORY;
  EXPECT_THROW(FDevice->OnStartPoll(nullptr), EOleSysError);
  EXPECT_FALSE(FTerminal->OPCDAServer());

  // A plain terminal is not an OPC one, so the start must refuse it with a text of its own before
  // it can use any server.
  FDevice->SetCommunicationTerminal(std::make_shared<TCommunicationTerminal>());
  try {
    FDevice->OnStartPoll(nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Некорректный интерфейс связи!");
  }
}

// A polled device that the server tells it shuts down.
class OPCDevicePolled : public OPCDevice {
 protected:
  // The base fixture comes first because it makes the device. The pool, the item and the parameter
  // have to be in place before StartPolling, and waiting for the first poll makes sure the tests
  // meet a device that is really exchanging data.
  void SetUp() override {
    OPCDevice::SetUp();
    SetDevicePollingPool(&FPool);
    SetItem("T1", 21.5);
    FParameter = Add<TOPCDoubleParameter>("T1", "t");
    FDevice->SetPollPeriod(10);
    FDevice->StartPolling();
    ASSERT_EQ(FDevice->FirstPollEvent().WaitFor(60000), TWaitResult::wrSignaled);
  }
  // Shared end of the shutdown tests: the group, the sink and the connection are gone, device and
  // parameter show the same text, and the journal holds exactly one error with the reason the
  // server gave.
  void ExpectStoppedOnShutdown() {
    // The stop is carried out on the main thread, so the wait has to run the dispatcher between
    // its checks; merely sleeping would leave a queued notice lying there until the time-out.
    ASSERT_TRUE(test::WaitUntil([&] { return !FDevice->IsExchangeUp(); }, "the device to stop", 60s,
                                [&] { FDispatcher->ProcessFor(10ms); }));
    EXPECT_EQ(FServer->Groups(), 0u);
    EXPECT_EQ(FServer->ShutdownSinks(), 0u);
    EXPECT_FALSE(FTerminal->OPCDAServer());
    EXPECT_EQ(FDevice->ErrorString(),
              "Опрос прибора остановлен, так как OPC-сервер сообщил о прекращении работы (обслуживание)!");
    EXPECT_EQ(FParameter->ErrorString(), FDevice->ErrorString());
    EXPECT_EQ(
        FJournal.Texts(TJournalEntry::TSeverity::Error),
        TCalls{"OPC-сервер, с которого прибор получает данные, сообщил о прекращении работы (\"обслуживание\")!"});
    // No poll after the stop.
    const size_t reads = CallsStartingWith(FServer, "Read").size();
    // 50 ms is room for several polls at the period of 10 set above, so an unchanged number of
    // reads shows that polling has really ended.
    FDispatcher->ProcessFor(50ms);
    EXPECT_EQ(CallsStartingWith(FServer, "Read").size(), reads);
  }
  TOPCDoubleParameter* FParameter = nullptr;
};

TEST_F(OPCDevicePolled, AShutdownNoticeOnTheMainThreadStopsPolling) {
  FServer->Shutdown("обслуживание");
  ExpectStoppedOnShutdown();
}

TEST_F(OPCDevicePolled, AShutdownNoticeFromAnotherThreadIsCarriedOutOnTheMainThread) {
  std::thread server([&] { FServer->Shutdown("обслуживание"); });
  // The main thread runs no queued work while it waits here, so the join can only return if the
  // notice is queued and the server's thread does not wait for it to be handled.
  server.join();
  // Nothing happens until the main thread takes the notice.
  EXPECT_TRUE(FDevice->IsExchangeUp());
  ExpectStoppedOnShutdown();
}

TEST_F(OPCDevicePolled, ANoticeThatArrivesAfterTheDeviceIsGoneIsDropped) {
  std::thread server([&] { FServer->Shutdown("обслуживание"); });
  server.join();
  // The notice is still in the queue when the device is destroyed. Running the queue afterwards
  // must neither reach the dead device nor write the shutdown entry to the journal.
  FDevice.reset();
  FDispatcher->ProcessPending();
  EXPECT_EQ(FServer->Groups(), 0u);
  EXPECT_TRUE(FJournal.Texts(TJournalEntry::TSeverity::Error).empty());
}

// ---- History import ----------------------------------------------------------------------------

constexpr int64_t Second = 1000;
// 2026-12-14 00:00:00 in Moscow (UTC+3 all year), 21:00 UTC the day before.
constexpr int64_t MidnightUTC = 1797195600000;

// A progress form whose Cancelled answers as the test scripts it, call by call.
class TScriptedProgress : public THeadlessProgressForm {
 public:
  // Gets the number of the call, counted from 1, so a test can cancel at an exact point of the
  // import. Without a script nothing is ever cancelled.
  std::function<bool(int aCall)> OnCancelled;
  bool Cancelled() const override {
    const int call = ++FCalls;
    return OnCancelled ? OnCancelled(call) : false;
  }

 private:
  // Mutable because Cancelled is const, and atomic because the import may ask from a thread of its
  // own.
  mutable std::atomic<int> FCalls{0};
};

// The device with a database and two parameters that treat uncertain quality differently: FDouble
// accepts it, FInteger does not. The same history value can thus be taken for one column and
// refused for the other.
class OPCHistoryImport : public OPCDevice {
 protected:
  void SetUp() override {
    OPCDevice::SetUp();
    FDouble = Add<TOPCDoubleParameter>("T1", "t", true);
    FDouble->SetDecimal(1);
    FInteger = Add<TOPCIntegerParameter>("N", "n", false);
    // Called after both parameters exist, because each of them has its own value and comment
    // column in the table.
    FDevice->InitializeDatabase();
  }
  void History(const std::string& aItemID, std::vector<TFakeHistoryValue> aValues) {
    std::lock_guard lock(FServer->FLock);
    FServer->Items[aItemID].History = std::move(aValues);
  }
  // One local day, from 00:00:00 to 23:59:59. True is a full import and false a partial one; what
  // cannot be done at all comes as an exception.
  bool Import(const std::shared_ptr<IProgressForm>& aProgress = std::make_shared<TScriptedProgress>()) {
    return FDevice->ImportHistorianData(MidnightUTC, MidnightUTC + 86399 * Second, aProgress);
  }
  // Reads the database file directly, without the device's own code. Columns are joined by "|" and
  // NULL shows as nothing, so a row without values ends in "||||". The order by rowid keeps rows
  // of the same time in the order they were written.
  std::string Rows(const std::string& aWhat = "") {
    const std::string columns = aWhat.empty()
                                    ? "DataDateTime, DataSource, [" + FDouble->MeasureFieldName() + "], [" +
                                          FDouble->CommentFieldName() + "], [" + FInteger->MeasureFieldName() + "], [" +
                                          FInteger->CommentFieldName() + "]"
                                    : aWhat;
    return test::Sqlite3(DatabaseFile(*FDevice), "SELECT " + columns + " FROM STATISTIC ORDER BY DataDateTime, rowid");
  }
  std::string At(int64_t aSeconds) { return std::to_string(MidnightUTC + aSeconds * Second); }

  // Fixes the local zone, so that the local day of the import is the one that starts at
  // MidnightUTC on every machine.
  test::TZoneScope FZone{"Europe/Moscow"};
  TOPCDoubleParameter* FDouble = nullptr;
  TOPCIntegerParameter* FInteger = nullptr;
};

// The times are cut to whole seconds: 10.250 s of one item and 10.900 s of the other meet in the
// row of second 10. Four rows result, for 10, 20, 30 and 60. Seconds 40 and 50 and the value
// before the period leave no row, while a value that cannot be converted still makes one, with
// NULL in it.
TEST_F(OPCHistoryImport, RawValuesOfOneSecondShareARowAndQualitiesBecomeComments) {
  constexpr uint32_t Raw = OPCHDA_RAW;
  History("T1", {
                    {MidnightUTC + 10 * Second + 250, Raw | 0xC0, 21.76},
                    {MidnightUTC + 20 * Second, Raw | 0x56, 22.0},          // uncertain, taken
                    {MidnightUTC + 30 * Second, Raw | 0x18, 23.0},          // bad
                    {MidnightUTC + 40 * Second, 0x00140000u | 0xC0, 24.0},  // raw and another flag
                    {MidnightUTC + 50 * Second, Raw | 0x9C, 25.0},          // top bits 10
                    {MidnightUTC + 60 * Second, Raw | 0xC0, "text"},        // not numeric: NULL
                    {MidnightUTC - Second, Raw | 0xC0, 1.0},                // before the period
                });
  History("N", {
                   {MidnightUTC + 10 * Second + 900, Raw | 0xC0, int32_t(5)},
                   {MidnightUTC + 20 * Second, Raw | 0x56, int32_t(6)},  // uncertain, not taken
                   {MidnightUTC + 60 * Second, Raw | 0xC0, 7.5},         // not ordinal: NULL
               });
  auto progress = std::make_shared<TScriptedProgress>();
  EXPECT_TRUE(Import(progress));
  EXPECT_EQ(CallsStartingWith(FServer, "ReadRaw"), TCalls{"ReadRaw " + At(0) + " " + At(86399) + " 0 nobounds time 2"});
  EXPECT_EQ(CallsStartingWith(FServer, "ReleaseItemHandles"), TCalls{"ReleaseItemHandles 2"});
  EXPECT_FALSE(FTerminal->OPCHDAServer());
  // DataSource is 1 for imported rows, while rows of a live poll have 0. In second 20 the same
  // uncertain quality leaves a value and a comment for the first parameter, but only a comment for
  // the second.
  EXPECT_EQ(Rows(), At(10) + "|1|21.8||5|\n" +                                                               //
                        At(20) + "|1|22.0|Неопределённое качество (54)!||Неопределённое качество (54)!\n" +  //
                        At(30) + "|1||Плохое качество (18)!||\n" +                                           //
                        At(60) + "|1||||");
  FDispatcher->ProcessPending();
  TCalls labels = progress->Labels();
  // A label may be set many times during a stage. Collapsing neighbours that are equal leaves the
  // order of the stages, whatever the number of updates.
  labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
  EXPECT_EQ(labels, (TCalls{"Обработка полученных архивных данных...", "Запись архивных данных в базу данных..."}));
  // The last stage counts rows, not values: four were written.
  EXPECT_EQ(progress->Position(), 4);
  EXPECT_EQ(progress->MaxProgress(), 4);
}

TEST_F(OPCHistoryImport, AnImportOfParametersTheServerDoesNotAllKnowIsPartial) {
  History("T1", {{MidnightUTC + Second, OPCHDA_RAW | 0xC0, 1.0}});
  // The server no longer knows this item, so only one handle is asked for. The values of the other
  // parameter are stored all the same, and false tells the caller that something was left out.
  FServer->Items.erase("N");
  EXPECT_FALSE(Import());
  EXPECT_EQ(CallsStartingWith(FServer, "ReadRaw").back().back(), '1');  // one handle asked for
  EXPECT_EQ(Rows("count(*)"), "1");

  // Naming the item creates it with an empty history, so both handles are found again. Now S_FALSE
  // from the read alone makes the import partial, and with S_OK the same import is complete.
  FServer->Items["N"];
  FServer->ReadRawResult = S_FALSE;
  EXPECT_FALSE(Import());
  FServer->ReadRawResult = S_OK;
  EXPECT_TRUE(Import());
}

// Items that are known but have no values are no failure, in contrast to items the server does not
// know.
TEST_F(OPCHistoryImport, AnEmptyPeriodCommitsNothingAndSucceeds) {
  FServer->Items["T1"];
  FServer->Items["N"];
  EXPECT_TRUE(Import());
  EXPECT_EQ(Rows("count(*)"), "0");
}

TEST_F(OPCHistoryImport, ServersThatCannotGiveHistoryRaiseTheirTexts) {
  FServer->HasSyncRead = false;
  try {
    Import();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "OPC-сервер не поддерживает интерфейс загрузки архивных данных IOPCHDA_SyncRead!");
  }
  FServer->HasSyncRead = true;
  try {
    Import();  // neither item is known
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Не удалось получить OPC-дескрипторы параметров на сервере!");
  }
  // No handle was ever obtained, so there is none to release, but the history connection has to be
  // dropped on this way out too.
  EXPECT_TRUE(CallsStartingWith(FServer, "ReleaseItemHandles").empty());
  EXPECT_FALSE(FTerminal->OPCHDAServer());
}

TEST_F(OPCHistoryImport, CancellingWhileProcessingStoresNothing) {
  History("T1", {{MidnightUTC + Second, OPCHDA_RAW | 0xC0, 1.0}, {MidnightUTC + 2 * Second, OPCHDA_RAW | 0xC0, 2.0}});
  FServer->Items["N"];
  auto progress = std::make_shared<TScriptedProgress>();
  // The form is asked once for each value processed, so call 2 falls on the second of the two
  // values, before the writing starts.
  progress->OnCancelled = [](int aCall) { return aCall == 2; };
  try {
    Import(progress);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Процесс загрузки архивных данных прерван пользователем!");
  }
  EXPECT_EQ(Rows("count(*)"), "0");
  // Cancelling leaves by an exception, and the handles and the connection must be given back on
  // that path as well.
  EXPECT_EQ(CallsStartingWith(FServer, "ReleaseItemHandles"), TCalls{"ReleaseItemHandles 2"});
  EXPECT_FALSE(FTerminal->OPCHDAServer());
}

// Calls 1 to 3 fall on the three values being processed, later ones on the rows being written. A
// live row is stored just before the import's transaction and another one during it; rolling the
// import back must remove its own rows and leave both of these.
TEST_F(OPCHistoryImport, ACancelledWriteRollsBackOnlyItsOwnRowsAndLiveRowsWrittenMeanwhileStay) {
  History("T1", {{MidnightUTC + Second, OPCHDA_RAW | 0xC0, 1.0},
                 {MidnightUTC + 2 * Second, OPCHDA_RAW | 0xC0, 2.0},
                 {MidnightUTC + 3 * Second, OPCHDA_RAW | 0xC0, 3.0}});
  FServer->Items["N"];
  std::thread live;
  auto progress = std::make_shared<TScriptedProgress>();
  progress->OnCancelled = [&](int aCall) {
    if (aCall == 3) {
      // The last value processed: a poll stores its row before the import's transaction.
      FDevice->SetDatabaseTimestamp(MidnightUTC + 100 * Second);
      WriteToDatabaseRealTime(*FDevice);
    }
    if (aCall == 5) {
      // Two rows into the write: a poll's row arrives while the transaction holds the database.
      FDevice->SetDatabaseTimestamp(MidnightUTC + 200 * Second);
      // The live write needs a thread of its own: the import holds the database while this
      // callback runs, so a write that waits for it here would never let the import go on to its
      // rollback.
      live = std::thread([&] { WriteToDatabaseRealTime(*FDevice); });
      return true;
    }
    return false;
  };
  EXPECT_THROW(Import(progress), std::runtime_error);
  // If the script never got as far as call 5, there is no thread to join and the test stops here.
  ASSERT_TRUE(live.joinable());
  live.join();
  // Both rows carry source 0, so they come from the live writes; none with source 1 is left.
  EXPECT_EQ(Rows("DataDateTime, DataSource"), At(100) + "|0\n" + At(200) + "|0");
}

TEST_F(OPCHistoryImport, TheMenuActionAsksThePeriodAndImportsOnAThreadOfItsOwn) {
  History("T1", {{MidnightUTC + Second, OPCHDA_RAW | 0xC0, 1.0}});
  FServer->Items["N"];
  std::vector<std::string> events;
  std::shared_ptr<TScriptedProgress> form;
  std::atomic<bool> ended{false};
  TOPCHistorianImportShell shell;
  // The period goes both ways: the proposal comes in through aStart and aEnd, and the operator's
  // choice goes back through them. True means that the dialog was confirmed.
  shell.InputDateTimePeriod = [&](const std::string& aCaption, const std::string& aText, int64_t& aStart,
                                  int64_t& aEnd) {
    events.push_back(aCaption + ": " + aText);
    // The proposed period is today, 00:00:00 to 23:59:59 local time: instants the dialog shows
    // as those local times. Moscow's midnight is 21:00 UTC.
    EXPECT_EQ((aStart + 3 * 3600 * Second) % (86400 * Second), 0) << aStart;
    EXPECT_EQ(aEnd - aStart, 86399 * Second);
    // The operator types 00:00:00 to 23:59:59 of 2026-12-14.
    aStart = MidnightUTC;
    // The end is the last second of the typed day, 86399 s after its start. These values, not the
    // proposed ones, must reach the server, which the ReadRaw check at the end confirms.
    aEnd = MidnightUTC + 86399 * Second;
    return true;
  };
  shell.CreateProgressForm = [&](const std::string& aCaption, const std::string& aLabel, int aMax) {
    events.push_back("progress " + aCaption + " " + aLabel + " " + std::to_string(aMax));
    form = std::make_shared<TScriptedProgress>();
    return form;
  };
  shell.FreeProgressForm = [&](const std::shared_ptr<IProgressForm>&) { events.push_back("free"); };
  shell.ShowMessage = [&](const std::string& aText) { events.push_back(aText); };
  // An empty exception pointer means that the thread ended normally. The flag is set after the
  // event is stored, so the list is complete once the wait below sees it.
  shell.ThreadTerminated = [&](std::exception_ptr aFailure) {
    events.push_back(aFailure ? "failed" : "ended");
    ended = true;
  };
  SetOPCHistorianImportShell(shell);
  FDevice->DeviceControlPopupMenu();
  TMenuItem* item = FDevice->ReadHistorianDataMenuItem();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Text, "Загрузить архивные данные");
  item->OnClick();
  // The test thread plays the main thread here and has to keep running the dispatcher while the
  // import works on its own thread.
  ASSERT_TRUE(test::WaitUntil([&] { return ended.load(); }, "the import thread to end", 60s,
                              [&] { FDispatcher->ProcessFor(10ms); }));
  // The callbacks refer to local variables of this test, so they are withdrawn before those go out
  // of scope.
  SetOPCHistorianImportShell({});
  // The order is part of the check: the period is asked before the form appears, and the form is
  // freed before the message, so that the message does not stand behind it.
  EXPECT_EQ(events, (TCalls{"Временной период: Укажите период времени, за который необходимо загрузить данные",
                            "progress Котельная Загрузка архивных данных... 100", "free",
                            "Загрузка архивных данных успешно завершёна", "ended"}));
  EXPECT_EQ(Rows("count(*)"), "1");
  // The server is asked for the typed local day: from Moscow's midnight on, not three hours later.
  EXPECT_EQ(CallsStartingWith(FServer, "ReadRaw"), TCalls{"ReadRaw " + At(0) + " " + At(86399) + " 0 nobounds time 2"});
}

// ---- Class -------------------------------------------------------------------------------------

TEST_F(OPCDevice, ItsFileBringsBackTheTerminalAndTheParametersWithoutThePasswordInPlain) {
  FTerminal->SetHost("scada-1");
  FTerminal->SetUsePrivateSecurity(true);
  FTerminal->SetUsername("operator");
  FTerminal->SetPassword("secret");
  TOPCDoubleParameter* real = Add<TOPCDoubleParameter>("Plant.T1", "t", true);
  real->SetDecimal(2);
  Add<TOPCIntegerParameter>("Plant.N", "n");
  // Saved to the device's own file and loaded as a second, separate device, so nothing can be
  // carried over in memory. The password comes back as "secret" although the raw bytes of the file
  // do not contain it.
  SaveDevice(*FDevice);
  std::ifstream file(ConfigFile(*FDevice), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("secret"), std::string::npos);

  std::unique_ptr<TDevice> loaded = LoadDevice(ConfigFile(*FDevice));
  // The loader returns the base type, so the casts show that the file names the right classes for
  // the device, the terminal and each parameter. The parameters keep the order in which they were
  // added.
  ASSERT_NE(dynamic_cast<TDeviceOPC*>(loaded.get()), nullptr);
  auto terminal = std::dynamic_pointer_cast<TCommunicationTerminalOPC>(loaded->CommunicationTerminal());
  ASSERT_NE(terminal, nullptr);
  EXPECT_EQ(terminal->Host(), "scada-1");
  EXPECT_EQ(terminal->ClassID().ToString(), TFakeOPCServer::ClassID);
  EXPECT_EQ(terminal->Password(), "secret");
  const std::vector<TParameter*> parameters = loaded->Parameters();
  ASSERT_EQ(parameters.size(), 2u);
  auto* loadedReal = dynamic_cast<TOPCDoubleParameter*>(parameters[0]);
  ASSERT_NE(loadedReal, nullptr);
  EXPECT_EQ(loadedReal->ItemID(), "Plant.T1");
  EXPECT_TRUE(loadedReal->AcceptUncertainQuality());
  EXPECT_EQ(loadedReal->Decimal(), 2);
  ASSERT_NE(dynamic_cast<TOPCIntegerParameter*>(parameters[1]), nullptr);
  EXPECT_EQ(static_cast<TOPCParameter*>(parameters[1])->ItemID(), "Plant.N");
}

TEST_F(OPCDevice, PublishesItsTypeForTheFirstDesktopPlatformOnlyAndItsAlias) {
  const TDeviceType type = FDevice->DeviceType();
  // The identifier is compared as a literal because it is published to the outside; a change would
  // make it a different device type.
  EXPECT_EQ(type.Identifier.ToString(), "{0915F8C3-AE90-46A1-A34F-B4ED49DD78DA}");
  EXPECT_EQ(JoinCommunicationTerminalNames(type.CommunicationTerminals), "OPC Data Access");
  EXPECT_TRUE(type.PIDs.empty());
  EXPECT_TRUE(type.MajorVersions.empty());
  EXPECT_FALSE(type.Discontinued);
  EXPECT_EQ(type.Platforms, pfFirstPlatform);
  EXPECT_FALSE(FDevice->IsFixed());
  const std::vector<TDeviceAlias> aliases = FDevice->DeviceAliases();
  ASSERT_EQ(aliases.size(), 1u);
  EXPECT_EQ(aliases[0].Category, 0);
  EXPECT_EQ(aliases[0].Name, "Прибор из OPC-сервера");
  EXPECT_EQ(aliases[0].Description, "Прибор из OPC-сервера (технология OPC Data Access).");
  EXPECT_TRUE(aliases[0].Features.none());
  // The alias texts are made anew at each call, so the same device answers in the new language
  // without being rebuilt.
  TLanguageManager::GetInstance().SetEnglishLanguage();
  EXPECT_EQ(FDevice->DeviceAliases()[0].Name, "OPC device");
  EXPECT_EQ(FDevice->DeviceAliases()[0].Description, "Device from OPC server (OPC Data Access technology).");
  TOPCDoubleParameter* parameter = Add<TOPCDoubleParameter>("T1", "t");
  // On a device that is not fixed, parameters are the user's own: they can be changed and deleted.
  EXPECT_FALSE(parameter->Fixed());
  EXPECT_TRUE(parameter->Deletable());
}

}  // namespace
}  // namespace km
