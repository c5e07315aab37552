// The device commands without windows: the questions and adjustments of a terminal change with
// scripted answers, the data-source question, and a deletion that never waits for the threads
// still working on the device.
#include "navigation/DeviceCommandsModelUnit.h"

#include "comm/CommunicationTerminalKavexPassiveJSONUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalOPCUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "comm/CommunicationTerminalXMVMQTTUnit.h"
#include "model/DataSourceInterfaceUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/MQTTDataExportUnit.h"
#include "model/UserUnit.h"
#include "platform/Monitor.h"
#include "tests/dialogs/AnsweringDialogs.h"
#include "tests/navigation/DeviceCommandsTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/JournalCapture.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/BrokerExporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <thread>

namespace km {
namespace {

using namespace std::chrono_literals;
using TPattern = TDevice::TWriteStatisticPattern;
using TKind = TUserQuestion::TKind;
using TButtons = TUserQuestion::TButtons;

// The tests vary only the number, so a change to this terminal can raise the number question but
// never the one about writing every measurement.
ICommunicationTerminalRef USB(const std::string& aTechNumber) {
  auto terminal = std::make_shared<TCommunicationTerminalKavexUSB>();
  terminal->SetTechNumber(aTechNumber);
  return terminal;
}

// With false the terminal delivers all data of its source, which makes a periodically writing
// device ask about every measurement; with true that question is not asked.
ICommunicationTerminalRef Internal(bool aKeepOnlyLastData) {
  auto terminal = std::make_shared<TCommunicationTerminalXMVInternal>();
  terminal->SetKeepOnlyLastData(aKeepOnlyLastData);
  return terminal;
}

// Carries both a number and the data mode, so a single change can raise the number question and
// the every-measurement question together.
ICommunicationTerminalRef PassiveJSON(const std::string& aTechNumber, bool aKeepOnlyLastData) {
  auto terminal = std::make_shared<TCommunicationTerminalKavexPassiveJSONUDP>();
  terminal->SetTechNumber(aTechNumber);
  terminal->SetKeepOnlyLastData(aKeepOnlyLastData);
  return terminal;
}

// The class ID is the same in each call, so the host alone tells two servers apart: two calls with
// "first" give different objects that name the same server.
ICommunicationTerminalRef OPC(const std::string& aHost) {
  auto terminal = std::make_shared<TCommunicationTerminalOPC>();
  terminal->SetHost(aHost);
  terminal->SetClassID(StringToGUID("{0C0C0C0C-0000-0000-0000-000000000001}"));
  return terminal;
}

// The host is the only thing that varies, and it decides whether the device would read from the
// broker it also exports to.
ICommunicationTerminalRef MQTT(const std::string& aHost) {
  auto terminal = std::make_shared<TCommunicationTerminalXMVMQTT>();
  terminal->SetHost(aHost);
  terminal->SetPort(1883);
  return terminal;
}

}  // namespace

// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into an unnamed
// namespace. That is why the unnamed namespace is closed before this function and opened again
// after it; inside it, a failed comparison would not use this text.
void PrintTo(const TUserQuestion& aQuestion, std::ostream* aStream) {
  *aStream << "{\"" << aQuestion.Text << "\", " << (aQuestion.Kind == TKind::Warning ? "warning" : "confirmation")
           << ", " << (aQuestion.Buttons == TButtons::YesNo ? "Yes/No" : "OK/Cancel") << ", proposed "
           << (aQuestion.ProposeYes ? "yes" : "no") << "}";
}

namespace {

// Devices(), Users and the MQTT exporter are global, so whatever a test puts there stays until
// TearDown takes it out. A test that sets another global has to undo it itself or add it there.
class DeviceCommandsModel : public ::testing::Test {
 protected:
  void TearDown() override {
    // Comes first because a deletion finishes on an anonymous thread, which may still be using a
    // device and its files while the globals below are reset. EXPECT rather than ASSERT lets the
    // remaining cleanup run even when the wait times out.
    EXPECT_TRUE(WaitForAnonymousThreads(10s));
    Devices().Clear();
    Users.reset();
    SetGlobalMQTTExporter(nullptr);
  }

  // Builds a device that raises no question by itself: it has one channel with one parameter, and
  // a poll period well above the minimum. The parameter matters to the OPC tests, since another
  // server is asked about only when the device has measured parameters. T lets a test use a data
  // source or a busy device instead of the plain one.
  template <class T = test::TTestDevice>
  std::shared_ptr<T> AddDevice(const std::string& aName, const std::string& aTechNumber) {
    auto made = std::make_unique<T>();
    made->SetName(aName);
    made->SetTechNumber(aTechNumber);
    // The table below shows a period of 500 being raised to 1000, so 5000 keeps the poll question
    // out of tests that are not about it.
    made->SetPollPeriod(5000);
    TChannel* channel = made->AddChannel(std::make_unique<TChannel>(made.get()));
    channel->AddParameter(std::make_unique<test::TTestDoubleParameter>(channel))
        ->InitializeParameter("Температура", "t", "");
    // The device is complete before it joins the global list, so nothing that walks Devices()
    // meets it half built.
    std::shared_ptr<T> device = MakeDeviceRef(std::move(made));
    Devices().Add(device);
    return device;
  }

  // Members are destroyed in reverse order, so the configuration scope ends last, after the
  // journal capture and the dialogs, and after TearDown has emptied Devices().
  test::TConfigurationScope FConfiguration;
  test::TJournalCapture FJournal;
  test::TAnsweringDialogs FDialogs;
};

// One row: the terminal to change to, the device's state before, the scripted answers, and what
// must be asked and left behind afterwards.
struct TTerminalCase {
  const char* Name;
  // A factory, so the terminal is made only when its row runs and no two rows share one object.
  std::function<ICommunicationTerminalRef()> Terminal;
  int64_t PollPeriod;
  TPattern Pattern;
  // One answer for each question in Asked, in the same order; empty when nothing may be asked.
  std::vector<bool> Answers;
  // What is asked, in order.
  std::vector<const TResourceString*> Asked;
  // The expected return value. It is true in every row, because declining one of these questions
  // keeps the device's own value but still lets the terminal change. The OPC question, which can
  // refuse the change, has its own test.
  bool Changed;
  std::string TechNumber;
  int64_t PollPeriodAfter;
  TPattern PatternAfter;
};

// Each row runs on a fresh device numbered 11111111, beside one device that holds 22222222
// throughout.
TEST_F(DeviceCommandsModel, TerminalChangeAsksAndAdjustsAsAnswered) {
  constexpr auto All = TPattern::wspAll, EveryX = TPattern::wspEveryX, BySchedule = TPattern::wspBySchedule;
  // Example, the last row: a free number, a period of 500 and a scheduled pattern raise all three
  // questions, in the order number, poll period, every measurement. Each is declined, so number,
  // period and pattern stay, yet the new terminal is installed. The row before it answers Yes
  // twice and ends with 33333333 and wspAll.
  const TTerminalCase cases[] = {
      {"a number another device has: nothing asked, the device keeps its own",
       [] { return USB("22222222"); },
       5000,
       EveryX,
       {},
       {},
       true,
       "11111111",
       5000,
       EveryX},
      {"a free number, Yes: taken",
       [] { return USB("33333333"); },
       5000,
       EveryX,
       {true},
       {&STechNumberQuestion},
       true,
       "33333333",
       5000,
       EveryX},
      {"a free number, No: kept, the terminal changes",
       [] { return USB("33333333"); },
       5000,
       EveryX,
       {false},
       {&STechNumberQuestion},
       true,
       "11111111",
       5000,
       EveryX},
      {"the device's own number: nothing asked",
       [] { return USB("11111111"); },
       5000,
       EveryX,
       {},
       {},
       true,
       "11111111",
       5000,
       EveryX},
      {"polled faster than the minimum, OK: raised",
       [] { return USB("11111111"); },
       500,
       EveryX,
       {true},
       {&SPollPeriodWarning},
       true,
       "11111111",
       1000,
       EveryX},
      {"polled faster than the minimum, Cancel: kept, the terminal changes",
       [] { return USB("11111111"); },
       500,
       EveryX,
       {false},
       {&SPollPeriodWarning},
       true,
       "11111111",
       500,
       EveryX},
      {"all data of a source written periodically, OK: every measurement",
       [] { return Internal(false); },
       5000,
       EveryX,
       {true},
       {&SEveryMeasurementWarning},
       true,
       "11111111",
       5000,
       All},
      {"all data of a source, Cancel: still periodic",
       [] { return Internal(false); },
       5000,
       EveryX,
       {false},
       {&SEveryMeasurementWarning},
       true,
       "11111111",
       5000,
       EveryX},
      {"all data already written at every measurement: nothing asked",
       [] { return Internal(false); },
       5000,
       All,
       {},
       {},
       true,
       "11111111",
       5000,
       All},
      {"only the newest data of a source: nothing asked",
       [] { return Internal(true); },
       5000,
       EveryX,
       {},
       {},
       true,
       "11111111",
       5000,
       EveryX},
      {"a pushing instrument: the number, then every measurement",
       [] { return PassiveJSON("33333333", false); },
       5000,
       BySchedule,
       {true, true},
       {&STechNumberQuestion, &SEveryMeasurementWarning},
       true,
       "33333333",
       5000,
       All},
      {"every question in order, each declined",
       [] { return PassiveJSON("33333333", false); },
       500,
       BySchedule,
       {false, false, false},
       {&STechNumberQuestion, &SPollPeriodWarning, &SEveryMeasurementWarning},
       true,
       "11111111",
       500,
       BySchedule},
  };
  // Stays in the list for the whole loop, which is what makes 22222222 a taken number in the first
  // row.
  AddDevice("Другой", "22222222");
  for (const TTerminalCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto device = AddDevice("Котельная", "11111111");
    device->SetPollPeriod(c.PollPeriod);
    device->SetWriteStatisticPattern(c.Pattern);
    // The script is read by the count of questions already asked, so without this clearing a later
    // row would start in the middle of its answers.
    FDialogs.Asked.clear();
    FDialogs.Answers = c.Answers;
    const ICommunicationTerminalRef terminal = c.Terminal();

    EXPECT_EQ(ChangeCommunicationTerminal(*device, terminal, FDialogs), c.Changed);
    std::vector<std::string> asked;
    for (const TUserQuestion& question : FDialogs.Asked) asked.push_back(question.Text);
    std::vector<std::string> expected;
    for (const TResourceString* text : c.Asked) expected.push_back(LoadResString(*text));
    EXPECT_EQ(asked, expected);
    // Compares pointers: the device must hold the very object passed in, not merely one with equal
    // settings.
    EXPECT_EQ(device->CommunicationTerminal() == terminal, c.Changed);
    EXPECT_EQ(device->TechNumber(), c.TechNumber);
    EXPECT_EQ(device->PollPeriod(), c.PollPeriodAfter);
    EXPECT_EQ(device->WriteStatisticPattern(), c.PatternAfter);
    // The next row adds another device with 11111111. Were this one left in the list, that number
    // would have two holders and the rows about taken and free numbers would no longer test what
    // they say.
    Devices().Extract(device.get());
  }
}

// The kinds, buttons and proposed answers the operator sees.
TEST_F(DeviceCommandsModel, EachQuestionHasItsKindAndProposedAnswer) {
  // Number, period and pattern are chosen so that one change to the pushing instrument raises
  // three questions at once; the OPC question needs a second change.
  auto device = AddDevice("Котельная", "11111111");
  device->SetPollPeriod(500);
  device->SetWriteStatisticPattern(TPattern::wspEveryX);
  FDialogs.Answers = {false, false, false};
  ChangeCommunicationTerminal(*device, PassiveJSON("33333333", false), FDialogs);
  // Back above the minimum, so the OPC change adds exactly one question to the list.
  device->SetPollPeriod(5000);
  device->SetCommunicationTerminal(OPC("first"));
  FDialogs.Answers = {false};
  ChangeCommunicationTerminal(*device, OPC("second"), FDialogs);
  // Asked is not cleared between the two changes, so it holds all four in order. Whole questions
  // are compared here, while the table above checks only their texts.
  EXPECT_EQ(FDialogs.Asked, (std::vector<TUserQuestion>{
                                {LoadResString(STechNumberQuestion), TKind::Confirmation, TButtons::YesNo, true},
                                {LoadResString(SPollPeriodWarning), TKind::Warning, TButtons::OKCancel, true},
                                {LoadResString(SEveryMeasurementWarning), TKind::Warning, TButtons::OKCancel, true},
                                {LoadResString(SOPCServerQuestion), TKind::Warning, TButtons::YesNo, true},
                            }));
}

TEST_F(DeviceCommandsModel, AnotherOPCServerIsAskedForOnlyWhenParametersWereMadeForTheFormer) {
  auto device = AddDevice("OPC", "11111111");
  const ICommunicationTerminalRef first = OPC("first");
  device->SetCommunicationTerminal(first);

  FDialogs.Answers = {false};
  // A declined question refuses the whole change here: the former terminal stays and nothing about
  // the interface reaches the journal.
  EXPECT_FALSE(ChangeCommunicationTerminal(*device, OPC("second"), FDialogs));
  EXPECT_EQ(device->CommunicationTerminal(), first);
  EXPECT_EQ(FJournal.CountContaining("интерфейса связи"), 0u);

  // The same server again asks nothing.
  EXPECT_TRUE(ChangeCommunicationTerminal(*device, OPC("first"), FDialogs));
  // Still the one question from the refused change. The terminal just installed is a new object,
  // so it was recognised by its server and not by its pointer.
  ASSERT_EQ(FDialogs.Asked.size(), 1u);

  // One question has been asked already, so the next one takes the second answer. The leading
  // false only fills the place of the answer already used.
  FDialogs.Answers = {false, true};
  const ICommunicationTerminalRef second = OPC("second");
  EXPECT_TRUE(ChangeCommunicationTerminal(*device, second, FDialogs));
  EXPECT_EQ(device->CommunicationTerminal(), second);

  // Without measured parameters nothing can mismatch.
  auto empty = MakeDeviceRef(std::make_unique<test::TTestDevice>());
  // This device has no channel, hence no parameters. Its period is set by hand because it was not
  // made by AddDevice; otherwise a poll question could spoil the count below.
  empty->SetPollPeriod(5000);
  empty->SetCommunicationTerminal(OPC("first"));
  EXPECT_TRUE(ChangeCommunicationTerminal(*empty, OPC("second"), FDialogs));
  EXPECT_EQ(FDialogs.Asked.size(), 2u);
}

TEST_F(DeviceCommandsModel, TheChangeIsSavedAndJournalledAsSettingsOfItsKind) {
  auto device = AddDevice("Котельная", "11111111");
  // No answers are scripted, so this one agrees to whatever is asked, including the new number in
  // the second change.
  FDialogs.Yes = true;
  ASSERT_TRUE(ChangeCommunicationTerminal(*device, USB("11111111"), FDialogs));
  EXPECT_EQ(FJournal.CountContaining("Изменены настройки интерфейса связи прибора \"Котельная\""), 1u);
  EXPECT_EQ(FJournal.CountContaining("Изменены общие настройки прибора"), 0u);

  // The first change kept the number and was journalled as interface settings alone. This one also
  // takes a new number, which is a general setting, so both kinds are written; the counts add up
  // over the test, hence 2 and 1.
  ASSERT_TRUE(ChangeCommunicationTerminal(*device, USB("44444444"), FDialogs));
  EXPECT_EQ(FJournal.CountContaining("Изменены настройки интерфейса связи прибора \"Котельная\""), 2u);
  EXPECT_EQ(FJournal.CountContaining("Изменены общие настройки прибора \"Котельная\""), 1u);
  // The file holds the new number and terminal.
  std::ifstream file(ConfigFile(*device));
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("44444444"), std::string::npos) << text;
}

TEST_F(DeviceCommandsModel, AnAdjustmentAgreedToWithoutTheRightLeavesTheDeviceAsItWas) {
  // This right covers the terminal but not the device's number, which belongs to the general
  // settings.
  test::LogInWith({TUserPermission::upEditDevicesExchangeSettings});
  auto device = AddDevice("Котельная", "11111111");
  const ICommunicationTerminalRef before = device->CommunicationTerminal();
  FDialogs.Answers = {true};
  // The change is all or nothing: the missing right must show before the terminal is replaced, or
  // the device would be left with the new terminal and the old number.
  EXPECT_THROW(ChangeCommunicationTerminal(*device, USB("33333333"), FDialogs), EUserAccessDenied);
  EXPECT_EQ(device->TechNumber(), "11111111");
  EXPECT_EQ(device->CommunicationTerminal(), before);

  // Declined, the adjustment needs no right and the terminal changes.
  FDialogs.Answers = {false};
  // Makes the single answer apply to the next question again, since answers are picked by the
  // count already asked.
  FDialogs.Asked.clear();
  EXPECT_TRUE(ChangeCommunicationTerminal(*device, USB("33333333"), FDialogs));
  EXPECT_EQ(device->TechNumber(), "11111111");
}

TEST_F(DeviceCommandsModel, ADeviceReadingFromTheBrokerItExportsToKeepsItsExportAndIsTold) {
  SetGlobalMQTTExporter(std::make_shared<test::TBrokerExporter>());
  auto device = AddDevice("Зеркало", "11111111");
  device->SetDataExportMQTT(true);
  // Exporting alone is no reason for a message: this host differs from the exporter's broker.
  ASSERT_TRUE(ChangeCommunicationTerminal(*device, MQTT("other.local"), FDialogs));
  EXPECT_TRUE(FDialogs.Messages.empty());

  // Same broker for reading and exporting: the operator gets a message, not a question, so the
  // change goes through and the export flag stays set.
  ASSERT_TRUE(ChangeCommunicationTerminal(*device, MQTT("broker.local"), FDialogs));
  EXPECT_EQ(FDialogs.Messages, std::vector<std::string>{LoadResString(SMQTTExportMessage)});
  EXPECT_TRUE(device->DataExportMQTT());
}

TEST_F(DeviceCommandsModel, OnlyADataSourceWithClientsAsksBeforeItsDeletionWithNoProposed) {
  auto source = AddDevice<test::TTestDataSource>("Радиомодем", "11111111");
  auto plain = AddDevice("Прибор", "22222222");
  EXPECT_TRUE(ConfirmDataSourceDeletion(*source, FDialogs));
  EXPECT_TRUE(ConfirmDataSourceDeletion(*plain, FDialogs));
  EXPECT_TRUE(FDialogs.Asked.empty());

  auto client = AddDevice("Датчик", "33333333");
  auto internal = std::make_shared<TCommunicationTerminalXMVInternal>();
  // The client refers to its source by GUID through its terminal; this link is what turns the
  // source into one with clients.
  internal->SetDataSource(source->GUID());
  client->SetCommunicationTerminal(internal);
  FDialogs.Answers = {false, true};
  EXPECT_FALSE(ConfirmDataSourceDeletion(*source, FDialogs));
  EXPECT_TRUE(ConfirmDataSourceDeletion(*source, FDialogs));
  // The last field is the proposed answer. It is false here, unlike the terminal questions, so
  // that confirming without reading does not delete a source others depend on.
  const TUserQuestion expected{LoadResString(SDataSourceDeletionQuestion), TKind::Confirmation, TButtons::YesNo, false};
  EXPECT_EQ(FDialogs.Asked, (std::vector<TUserQuestion>{expected, expected}));
}

// A device with work of its own on another thread, which holds the device's monitor and reads
// the device until it is asked to end and its exchange under way is over (ExchangeOver), or ten
// seconds have passed.
class TBusyDevice : public test::TTestDevice {
 public:
  // Returns only once the worker holds the monitor, so a test can count on it being taken. The
  // wait also keeps the local flag alive for as long as the worker refers to it. The two shared
  // flags are captured by value, so they stay valid whatever happens to the device.
  void StartWork() {
    std::atomic<bool> started{false};
    FWorker = std::thread([this, &started, stoppedInTime = StoppedInTime, exchangeOver = ExchangeOver] {
      TMonitorLock lock(Monitor());
      started = true;
      // Bounds the loop, so a deletion that never asks the worker to stop ends in a failed check
      // and not in a hang.
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!(FStop && *exchangeOver) && std::chrono::steady_clock::now() < deadline) {
        // Reads the device on each turn, so the worker really depends on the device staying alive
        // until the loop ends.
        FNameLength = Name().size();
        std::this_thread::yield();
      }
      *stoppedInTime = FStop && *exchangeOver;
    });
    while (!started) std::this_thread::yield();
  }
  // Asks the worker to stop and waits for it, which can take until ExchangeOver is set or the
  // deadline passes. The joinable check lets it run twice, as happens when it is called before the
  // destructor calls it again.
  void BeforeDestruction() override {
    FStop = true;
    if (FWorker.joinable()) FWorker.join();
  }
  // The worker uses members of this class, so it must be joined before they are destroyed; the
  // base destructor would be too late. Destroying a std::thread that is still joinable would also
  // end the program.
  ~TBusyDevice() override { BeforeDestruction(); }
  // Whether the work ended because it was asked to; both outlive the device.
  std::shared_ptr<std::atomic<bool>> StoppedInTime = std::make_shared<std::atomic<bool>>(false);
  // Set by the test to let the worker finish. Until then a stop request alone does not end the
  // loop, which holds the deletion at a known point.
  std::shared_ptr<std::atomic<bool>> ExchangeOver = std::make_shared<std::atomic<bool>>(false);

 private:
  std::atomic<bool> FStop{false};
  std::atomic<size_t> FNameLength{0};
  std::thread FWorker;
};

TEST_F(DeviceCommandsModel, ADeletedDeviceLeavesAtOnceAndIsFreedAwayFromTheCallerOnceItsWorkEnded) {
  auto device = AddDevice<TBusyDevice>("Котельная", "11111111");
  device->InitializeDatabase();
  SaveDevice(*device);
  // Paths and GUID are taken now, because the device is given away below and may be freed at any
  // time after that.
  const std::string database = DatabaseFile(*device), file = ConfigFile(*device);
  const TGUID guid = device->GUID();
  // Without these two checks, the later ones that the files are gone would also pass if they had
  // never been written.
  ASSERT_TRUE(std::filesystem::exists(database));
  ASSERT_TRUE(std::filesystem::exists(file));
  TDevicesTreeFrameRef window = CreateDevicesTreeFrame(true);
  window->Attach(device.get());
  // Started after the setup: from here on the monitor is taken, and any step needing it would wait
  // for the worker.
  device->StartWork();
  const auto stoppedInTime = device->StoppedInTime, exchangeOver = device->ExchangeOver;
  // Watches the device's lifetime without prolonging it. The test's own reference is moved into
  // the deletion, so expiry shows that the last owner let go.
  std::weak_ptr<TDevice> freed = device;

  // Returns while the worker still holds the monitor: waiting for it would take ten seconds.
  DeleteDeviceForever(std::move(device));
  EXPECT_EQ(Devices().Count(), 0u);
  EXPECT_FALSE(window->HoldsNode(guid));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(FJournal.CountContaining("Удалён прибор \"Котельная\""), 1u);
  // The database stays while the worker may still write it.
  EXPECT_FALSE(WaitForAnonymousThreads(50ms));
  // The worker is still in its loop because ExchangeOver is false, so the device it reads must
  // still exist although it has left the list, the tree and the disk configuration.
  EXPECT_FALSE(freed.expired());
  EXPECT_TRUE(std::filesystem::exists(database));

  *exchangeOver = true;
  // Longer than the worker's own ten seconds, so a worker that was never asked to stop still ends
  // within this wait and is reported by the check on stoppedInTime.
  ASSERT_TRUE(WaitForAnonymousThreads(20s));
  EXPECT_TRUE(*stoppedInTime);
  EXPECT_TRUE(freed.expired());
  EXPECT_FALSE(std::filesystem::exists(database));
  // Reads the tree back from the window's file: the node must be gone from what was saved, not
  // only from the open window.
  TDevicesTreeFrame reloaded(true);
  reloaded.LoadDevicesTree(window->ConfigFile());
  EXPECT_FALSE(reloaded.HoldsNode(guid));
  // TearDown does not release tree frames, so the one created above is released here.
  FreeDevicesTreeFrames();
}

}  // namespace
}  // namespace km
