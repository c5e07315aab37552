/*
 * Drives single polls of a scripted device and checks what a poll leaves behind: error and warning
 * texts, journal entries, violated thresholds, database rows, MQTT publications, notification runs
 * and OPC updates. The fixture owns the device, a fake clock and a headless dispatcher; a test
 * plugs a lambda into OnRead to play the instrument, calls PollDevice or Turn, and compares the
 * result with the journal or with a recording double. PollDevice covers the read and its
 * judgement, while database, export and notifications are separate steps that Turn runs after it
 * in a set order. OnStartPoll and OnEndPoll frame a polling run, reset the run-time state and take
 * and give back the exporter.
 */
#include "DeviceFileTestSupport.h"
#include "PollTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/Sqlite3.h"
#include "TimeZoneScope.h"

#include "model/CalculatedParameterInterfaceUnit.h"
#include "model/GatheredDataTerminalInterfaceUnit.h"
#include "model/JournalUnit.h"
#include "model/MQTTBrokerTerminalInterfaceUnit.h"
#include "model/MQTTDataExportUnit.h"
#include "model/NotificationRuleUnit.h"
#include "model/OPCServerHookUnit.h"
#include "platform/Clock.h"
#include "platform/MainThreadDispatcher.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DeviceJSONUnit.h"
#include "model/DevicePollUnit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace km::polltest {
namespace {

using namespace std::chrono_literals;
using TSeverity = TJournalEntry::TSeverity;

// 2023-11-14 22:13:20 UTC.
constexpr int64_t StartTime = 1700000000000;

// A terminal of a mirrored device: its data were gathered elsewhere, and it may read them from
// an MQTT broker.
class TGatheredTerminal : public TDescribedTerminal, public IGatheredDataTerminal, public IMQTTBrokerTerminal {
 public:
  TGatheredTerminal(std::string aHost, uint16_t aPort)
      : TDescribedTerminal("[MQTT]"), FHost(std::move(aHost)), FPort(aPort) {}
  // Host and port together decide whether the device is read from the broker the exporter
  // publishes to: broker.local with 1883 matches the exporter double, broker.local with 8883 does
  // not.
  std::string BrokerHost() const override { return FHost; }
  uint16_t BrokerPort() const override { return FPort; }

 private:
  std::string FHost;
  uint16_t FPort;
};

// Takes the place of the global exporter. Acquire and Leave are counted apart, so a test can tell
// a missing release from one that was not due.
class TRecordingExporter : public IMQTTDataExporter {
 public:
  struct TPublication {
    std::string Topic, Message;
    bool Retain;
    int32_t QoS;
  };
  void Acquire() override { ++Acquired; }
  void Leave() override { ++Left; }
  // Copies topic and message into its own strings, so a test can still compare them after the
  // caller's buffers are gone.
  void Publish(const std::string& aTopic, const std::string& aMessage, bool aRetain, int32_t aQoS) override {
    Publications.push_back({aTopic, aMessage, aRetain, aQoS});
  }
  // A fixed answer: the terminals in the tests are chosen to match or miss this one pair.
  bool PublishesTo(const std::string& aHost, uint16_t aPort) const override {
    return aHost == "broker.local" && aPort == 1883;
  }

  int Acquired = 0, Left = 0;
  std::vector<TPublication> Publications;
};

// A parameter computed by a formula, logging when it is prepared and computed.
class TLoggingCalculatedParameter : public TParameter, public ICalculatedParameter {
 public:
  // The log is borrowed from the test body, while the parameter belongs to the fixture's device
  // and lives longer. Nothing that runs during destruction may therefore touch the log.
  TLoggingCalculatedParameter(TChannel* aOwner, std::vector<std::string>& aLog) : TParameter(aOwner), FLog(aLog) {}
  void Prepare() override { FLog.push_back("prepare"); }
  void CalculateValue() override { FLog.push_back("calculate"); }
  // The value texts stay empty because the test judges this parameter by the log alone.
  std::string InvariantValueString() const override { return {}; }
  std::string ValueString() const override { return {}; }
  bool Fixed() const override { return false; }
  bool Deletable() const override { return true; }
  std::unique_ptr<TThreshold> CreateThreshold() override { return nullptr; }
  // The new instance writes into the same log as the one it was made from.
  std::unique_ptr<TParameter> NewInstance(TChannel* aOwner) const override {
    return std::make_unique<TLoggingCalculatedParameter>(aOwner, FLog);
  }
  TGUID ParameterIdentifier() const override { return {}; }

 private:
  std::vector<std::string>& FLog;
};

// A rule that reduces a notification to one log line, which makes the running order of several
// rules comparable as a list of names.
class TCountingRule : public TNotificationRule {
 public:
  TCountingRule(std::vector<std::string>& aLog, std::string aName)
      : TNotificationRule(nullptr), FLog(aLog), FName(std::move(aName)) {}
  // The name is logged before the throw, so a failing rule still proves that it ran; its name in
  // the message tells which of several failures reached the caller.
  void Proceed() override {
    FLog.push_back(FName);
    if (Fail) throw std::runtime_error(FName + " failed");
  }
  std::string Description() const override { return FName; }
  void SaveNotification(TMemIniFile&, const std::string&) const override {}
  void LoadNotification(const TMemIniFile&, const std::string&) override {}
  void Assign(const TNotificationRule&) override {}
  // The Fail switch is not handed on: a new instance starts out succeeding.
  std::shared_ptr<TNotificationRule> NewInstance(TDevice*) const override {
    return std::make_shared<TCountingRule>(FLog, FName);
  }
  TGUID Identifier() const override { return {}; }
  bool Fail = false;

 private:
  std::vector<std::string>& FLog;
  std::string FName;
};

// Calls has no lock. It relies on the updates arriving on the main thread, which is also where the
// test reads it.
class TRecordingOPCServer : public IOPCServerObject {
 public:
  void UpdateDataAccess2(TDevice& aDevice) override { Calls.push_back("DA " + aDevice.Name()); }
  void UpdateAlarmsEvents(TDevice& aDevice) override { Calls.push_back("AE " + aDevice.Name()); }
  std::vector<std::string> Calls;
};

// The test thread is the main thread; the clock stands still unless a test moves it; the
// process journal writes into the test's own configuration folder.
class DevicePoll : public ::testing::Test {
 protected:
  void SetUp() override {
    // Dispatcher and clock are installed for the whole process, so TearDown has to take them out
    // again before the next test.
    SetMainThreadDispatcher(dispatcher);
    SetClock(clock);

    device.SetGUID(StringToGUID("{0000D0D0-0000-4000-8000-000000000001}"));
    device.SetName("Холодильник");
    // This number comes back in the journal texts as {00000042} and in the export topic
    // KAVEX/00000042/full; changing it here breaks those expectations.
    device.SetTechNumber("00000042");
    // Milliseconds. The outdated-data test is built around this value: an age of 10000 passes,
    // 10001 gives a warning.
    device.SetPollPeriod(10000);
    channel = AddTestChannel(device, 0x10, "Камера");
    // The starting value matters: a read that sets nothing leaves -18.5 in place, which is what
    // the database row shows and what violates a limit of -20.
    temperature = AddDoubleParameter(*channel, 0x11, "Температура", "T", "°C", 1, -18.5);
    door = AddIntegerParameter(*channel, 0x12, "Дверь", "D", 0);
  }
  void TearDown() override {
    // Tests that install an exporter leave its removal to this call. The fixture's members, the
    // device among them, are destroyed only after TearDown.
    SetGlobalMQTTExporter(nullptr);
    SetClock(nullptr);
    SetMainThreadDispatcher(nullptr);
  }

  // What the polling thread does with a device that is due, under its monitor.
  void Turn() {
    // Held over all the steps, so a thread that waits for the monitor sees the device between
    // turns and not halfway through one. The order matters too: the row, the export and the rules
    // work on the values just read.
    std::lock_guard monitor(device.Monitor());
    PollDevice(device);
    // Both conditions are needed: a device without statistics writes no row at all, and one with
    // them writes only when its next write time has come.
    if (device.Statisticable() && TimeToWriteToDatabase(device)) WriteToDatabaseRealTime(device);
    ProceedDataExport(device);
    ProceedNotifications(device);
  }

  std::vector<test::TJournalScope::TEntry> JournalRows() const { return journal.Entries(); }
  // Drops severity and source, for tests that compare the wording and order of entries.
  std::vector<std::string> JournalTexts() const {
    std::vector<std::string> texts;
    for (const auto& row : JournalRows()) texts.push_back(row.Text);
    return texts;
  }
  // A limit the temperature violates at or above aValue.
  TDoubleThreshold* AddUpperThreshold(double aValue) {
    // The parameter takes over the new threshold and the returned pointer is borrowed. The cast
    // relies on a double parameter creating a TDoubleThreshold.
    auto* threshold = static_cast<TDoubleThreshold*>(temperature->AddThreshold(temperature->CreateThreshold()));
    threshold->SetDirection(TNumericThreshold::TDirection::Up);
    threshold->SetValue(aValue);
    return threshold;
  }

  // Declaration order counts: the configuration folder is set up before the journal that writes
  // into it and is removed after the journal and the device are gone.
  test::TConfigurationScope configuration;
  test::TJournalScope journal;
  std::shared_ptr<THeadlessDispatcher> dispatcher = std::make_shared<THeadlessDispatcher>();
  std::shared_ptr<TFakeClock> clock = std::make_shared<TFakeClock>(StartTime);
  TScriptedDevice device;
  // Borrowed pointers into the device's own tree, filled by SetUp and valid as long as the device
  // is.
  TChannel* channel = nullptr;
  TDoubleTestParameter* temperature = nullptr;
  TIntegerTestParameter* door = nullptr;
};

// Every minute a row on a fixed grid, polls every ten seconds: the first poll fails, the second
// fails the same way, the third reads the instrument.
TEST_F(DevicePoll, ThreePollsWriteTheirRowsAndJournalStartStopAndOneErrorChange) {
  device.SetWriteStatistic(true);
  device.SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspEveryX);
  device.SetWriteStatisticPeriod(60000);
  device.InitializeDatabase();
  int poll = 0;
  device.OnRead = [&](TScriptedDevice& aDevice) {
    ++poll;
    // By the time the instrument is asked, the counter already includes the current poll, so the
    // first read sees 1, and the in-process flag is up.
    EXPECT_EQ(aDevice.PollCounter(), poll);
    EXPECT_TRUE(aDevice.PollInProcess());
    // Succeeds without setting a value, so the row of the third poll carries the -18.5 and 0 given
    // in SetUp.
    if (poll == 3) return true;
    aDevice.SetErrorString("Нет ответа прибора");
    return false;
  };
  device.OnStartPoll(nullptr);
  // Writes fall due 60000 ms apart, counted from the first: the poll at 50000 comes too early and
  // writes no row, the one at 60000 is exactly due. A grid of whole clock minutes would differ,
  // since 50 seconds after 22:13:20 is 22:14:10, already past 22:14:00.
  for (int64_t at : {StartTime, StartTime + 50000, StartTime + 60000}) {
    clock->Set(at);
    Turn();
    EXPECT_FALSE(device.PollInProcess());
    EXPECT_EQ(device.LastPoll(), at);
  }
  device.OnEndPoll();

  // Rows at the first poll and on the next minute; the failed poll's row keeps the error text
  // with the device and no values.
  EXPECT_EQ(
      test::Sqlite3(DatabaseFile(device), "SELECT [DataDateTime], [DataSource], [" + temperature->MeasureFieldName() +
                                              "], [" + device.CommentFieldName() + "], [" + door->MeasureFieldName() +
                                              "] FROM [STATISTIC] ORDER BY 1"),
      std::to_string(StartTime) + "|0||Нет ответа прибора|\n" + std::to_string(StartTime + 60000) + "|0|-18.5||0");
  // Three polls give two entries between start and stop: the second failure repeats the text of
  // the first and adds nothing, and the successful third poll reports the end of the error.
  EXPECT_EQ(JournalTexts(), (std::vector<std::string>{
                                "Опрос прибора \"Холодильник\" {00000042} запущен",
                                "Ошибка прибора \"Холодильник\" {00000042}: Нет ответа прибора",
                                "Прибор \"Холодильник\" {00000042} больше не находится в состоянии ошибки",
                                "Опрос прибора \"Холодильник\" {00000042} остановлен",
                            }));
}

TEST_F(DevicePoll, FailedReadLeavesTheDeviceInError) {
  struct TCase {
    const char* Name;
    // The return value decides between success and failure; the text is optional, and a failure
    // without one gets the general text about a communication error.
    std::function<bool(TScriptedDevice&)> Read;
    bool Error;
    const char* ErrorString;
  };
  const TCase cases[] = {
      {"read fails without a text", [](TScriptedDevice&) { return false; }, true, "Ошибка связи!"},
      {"read fails with the instrument's text",
       [](TScriptedDevice& d) {
         // Appending yields this text alone, although the case before left another error text: the
         // poll has emptied it before the read.
         d.AppendError("Обрыв датчика");
         return false;
       },
       true, "Обрыв датчика"},
      {"read succeeds", [](TScriptedDevice&) { return true; }, false, ""},
  };
  // The cases run on one device in turn, so the last one also shows that a successful read clears
  // the error of the one before.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    device.OnRead = c.Read;
    PollDevice(device);
    EXPECT_EQ(device.Error(), c.Error);
    EXPECT_EQ(device.ErrorString(), c.ErrorString);
    // Every parameter shares the device's error, so no value of this poll counts.
    EXPECT_EQ(temperature->IsError(), c.Error);
    // These reads set no timestamp of their own, so both times are that of the poll, and the clock
    // stands at StartTime.
    EXPECT_EQ(device.CurrentDataTimestamp(), StartTime);
    EXPECT_EQ(device.DatabaseTimestamp(), StartTime);
  }
}

TEST_F(DevicePoll, PollStartsFromClearedTexts) {
  device.SetInfoString("old info");
  temperature->SetError("old error");
  temperature->SetDormant(true);
  channel->SetWarningString("old warning");
  // The checks sit inside the read because only there can it be seen that the clearing comes
  // before the instrument is asked, not after.
  device.OnRead = [&](TScriptedDevice&) {
    EXPECT_EQ(device.InfoString(), "");
    EXPECT_FALSE(temperature->Error());
    EXPECT_EQ(temperature->ErrorString(), "");
    EXPECT_FALSE(temperature->Dormant());
    EXPECT_EQ(channel->WarningString(), "");
    return true;
  };
  PollDevice(device);
  // Proves that the lambda ran; without this the expectations inside it could be skipped
  // unnoticed.
  EXPECT_EQ(device.Reads, 1);
}

// Each kind of text on each kind of object over five polls: "A", "A", "B", "", "". The first
// appearance, the change and the clearing are journalled, a repeated text is not.
TEST_F(DevicePoll, TextChangesAreJournalledOncePerChange) {
  // Each setter plays the read and gives its answer: the device's own error is the read failing.
  struct TCase {
    const char* Name;
    std::function<bool(TScriptedDevice&, const std::string&)> Read;
    // The journal row must name the object whose text changed: a channel's warning is filed under
    // the channel, not under the device.
    const IGUIDAble* Source;
    bool Error;
  };
  const TCase cases[] = {
      {"device error",
       [](TScriptedDevice& d, const std::string& t) {
         d.SetErrorString(t);
         // "A" and "B" make the read fail, the empty text makes it succeed, which is what ends the
         // device's error.
         return t.empty();
       },
       &device, true},
      {"device warning",
       [](TScriptedDevice& d, const std::string& t) {
         d.SetWarningString(t);
         return true;
       },
       &device, false},
      {"channel error",
       [&](TScriptedDevice&, const std::string& t) {
         // Flag and text are separate on a channel, so both are set, and the empty text lowers the
         // flag as well.
         channel->SetErrorFlag(!t.empty());
         channel->SetErrorString(t);
         return true;
       },
       channel, true},
      {"channel warning",
       [&](TScriptedDevice&, const std::string& t) {
         channel->SetWarningString(t);
         return true;
       },
       channel, false},
      {"parameter error",
       [&](TScriptedDevice&, const std::string& t) {
         // Nothing is done for the empty text: the poll itself clears a parameter's error before
         // the read, and that alone must produce the clearing entry.
         if (!t.empty()) door->SetError(t);
         return true;
       },
       door, true},
      {"parameter warning",
       [&](TScriptedDevice&, const std::string& t) {
         door->SetWarningString(t);
         return true;
       },
       door, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The journal grows over all cases of this test, so a case looks only at the rows added after
    // this count.
    const size_t before = JournalRows().size();
    for (const char* text : {"A", "A", "B", "", ""}) {
      // The lambda borrows the loop variables, so it is set anew and used within the same round.
      device.OnRead = [&](TScriptedDevice& d) { return c.Read(d, text); };
      PollDevice(device);
    }
    auto rows = JournalRows();
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(before));
    // The rows come from the first, third and fourth poll: "A" appears, "B" replaces it, the empty
    // text ends it. The check must stop the test, since the lines below index three rows.
    ASSERT_EQ(rows.size(), 3u);
    // Errors are journalled with severity 2 and warnings with 1; the message that either has ended
    // has severity 0.
    const int severity = c.Error ? 2 : 1;
    for (const auto& row : rows) EXPECT_EQ(row.Source, c.Source->GetGUID().ToString());
    EXPECT_EQ(rows[0].Severity, severity);
    EXPECT_TRUE(rows[0].Text.ends_with(": A")) << rows[0].Text;
    EXPECT_EQ(rows[1].Severity, severity);
    EXPECT_TRUE(rows[1].Text.ends_with(": B")) << rows[1].Text;
    EXPECT_EQ(rows[2].Severity, 0);
    EXPECT_NE(rows[2].Text.find(c.Error ? "больше не находится в состоянии ошибки"
                                        : "больше не находится в состоянии предупреждения"),
              std::string::npos)
        << rows[2].Text;
  }
}

TEST_F(DevicePoll, DataOlderThanOnePollPeriodCarryAWarning) {
  // Three hours east of UTC, without daylight saving.
  test::TZoneScope zone("MSK-3");
  struct TCase {
    const char* Name;
    // Whether the data can be outdated depends on the kind of terminal, not on the read: the
    // failed read over a gathering terminal still answers true below.
    bool Gathered;
    bool ReadSucceeds;
    // Milliseconds before StartTime. The warning shows local time rounded to the second: 10001 ms
    // before 22:13:20 UTC is 22:13:09.999, which appears three hours on as 01:13:10.
    int64_t DataAge;
    const char* InstrumentWarning;
    const char* Expected;
  };
  const TCase cases[] = {
      {"exactly one period old", true, true, 10000, "", ""},
      {"one millisecond older", true, true, 10001, "", "Данные от 15.11.2023 01:13:10!"},
      {"after the instrument's warning", true, true, 65000, "Батарея", "Батарея + Данные от 15.11.2023 01:12:15!"},
      {"a failed read", true, false, 65000, "", ""},
      {"a terminal that reads the instrument itself", false, true, 65000, "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Gathered)
      device.SetCommunicationTerminal(std::make_shared<TGatheredTerminal>("mirror.local", 1883));
    else
      device.SetCommunicationTerminal(std::make_shared<TDescribedTerminal>("[COM]"));
    device.OnRead = [&](TScriptedDevice& d) {
      // The read dates the data back while the clock stands still, so the difference is exactly
      // DataAge.
      d.SetCurrentDataTimestamp(StartTime - c.DataAge);
      // The instrument's warning is there first, hence the age is joined behind it with " + "; an
      // empty warning leaves no separator.
      d.AppendWarning(c.InstrumentWarning);
      return c.ReadSucceeds;
    };
    PollDevice(device);
    EXPECT_EQ(device.WarningString(), c.Expected);
    EXPECT_EQ(CanDataBeOutdated(device), c.Gathered);
  }
}

TEST_F(DevicePoll, PollThatRaisesStillEnds) {
  device.OnStartPoll(nullptr);
  // The fixture's -18.5 lies above this limit, so the threshold would be violated if the poll got
  // as far as judging it.
  TDoubleThreshold* threshold = AddUpperThreshold(-20);
  clock->Advance(1500);
  device.OnRead = [](TScriptedDevice& d) -> bool {
    d.SetErrorString("half-read");
    throw std::runtime_error("link lost");
  };
  EXPECT_THROW(PollDevice(device), std::runtime_error);
  EXPECT_FALSE(device.PollInProcess());
  // Whoever waits for the first poll is released even though that poll failed with an exception.
  EXPECT_TRUE(device.FirstPollEvent().IsSet());
  // The clock was moved by 1500 ms, but the time of the last poll is kept in whole seconds, which
  // leaves 1000.
  EXPECT_EQ(device.LastPoll(), StartTime + 1000);
  EXPECT_EQ(device.PollCounter(), 1);
  // The rest of that poll is skipped: no change journalled, no threshold judged.
  EXPECT_FALSE(threshold->Violated());
  // The single entry is the start of polling; "half-read" was set on the device but did not reach
  // the journal.
  EXPECT_EQ(JournalRows().size(), 1u);
}

TEST_F(DevicePoll, StartOfPollingResetsTheRunTimeState) {
  std::vector<std::string> log;
  auto rule = std::make_shared<TCountingRule>(log, "rule");
  device.AddNotification(rule);
  // From here to the second start the state is made dirty on purpose: values that already stood at
  // their defaults would prove nothing about the reset.
  rule->SetToleranceCounter(3);
  rule->SetNotifyWhenNormalized(true);
  TDoubleThreshold* threshold = AddUpperThreshold(-20);
  PollDevice(device);
  ASSERT_TRUE(threshold->Violated());
  // Set after the poll, because a poll would clear these texts itself.
  device.SetErrorFlag(true);
  device.SetErrorString("old");
  device.SetWarningString("kept until the first poll");
  ASSERT_TRUE(device.FirstPollEvent().IsSet());

  device.OnStartPoll(nullptr);
  EXPECT_EQ(device.LastPoll(), 0);
  EXPECT_EQ(device.CurrentDataTimestamp(), 0);
  EXPECT_EQ(device.PollCounter(), 0);
  EXPECT_FALSE(device.FirstPollEvent().IsSet());
  EXPECT_FALSE(device.Error());
  EXPECT_EQ(device.ErrorString(), "");
  // The start leaves the warning alone; the next poll clears it.
  EXPECT_EQ(device.WarningString(), "kept until the first poll");
  EXPECT_FALSE(threshold->Violated());
  EXPECT_EQ(rule->ToleranceCounter(), 0);
  EXPECT_FALSE(rule->NotifyWhenNormalized());
  // The next write is due at the moment of the start, in local time, so the first poll already
  // writes a row.
  EXPECT_DOUBLE_EQ(device.NextDatabaseWrite(), UnixMsToLocalDateTime(StartTime));
}

TEST_F(DevicePoll, ThresholdsJudgeTheNewValues) {
  TDoubleThreshold* threshold = AddUpperThreshold(-10);
  // High significance is what gives the violation entry severity 2.
  threshold->SetSignificance(TThreshold::TSignificance::High);
  // Against the limit of -10 these read as below, violated, still violated, back below. Two
  // crossings give two entries; the step from -5 to -4 adds none.
  const double readings[] = {-18.5, -5, -4, -12};
  for (double reading : readings) {
    device.OnRead = [&](TScriptedDevice&) {
      temperature->SetValue(reading);
      return true;
    };
    PollDevice(device);
    EXPECT_EQ(threshold->Violated(), reading >= -10) << reading;
  }
  const auto rows = JournalRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Severity, 2);
  EXPECT_NE(rows[0].Text.find("нарушил пороговое значение"), std::string::npos) << rows[0].Text;
  EXPECT_NE(rows[1].Text.find("более не нарушает"), std::string::npos) << rows[1].Text;
}

TEST_F(DevicePoll, CalculatedParametersArePreparedAtStartAndComputedAfterTheRead) {
  std::vector<std::string> log;
  channel->AddParameter(std::make_unique<TLoggingCalculatedParameter>(channel, log));
  device.OnRead = [&](TScriptedDevice&) {
    log.push_back("read");
    return true;
  };
  device.OnStartPoll(nullptr);
  PollDevice(device);
  PollDevice(device);
  // Preparation happens once per start, computing once per poll and after the read, so that a
  // formula works on fresh values.
  EXPECT_EQ(log, (std::vector<std::string>{"prepare", "read", "calculate", "read", "calculate"}));
}

TEST_F(DevicePoll, ExportPublishesTheFullDocumentAfterEachPoll) {
  auto exporter = std::make_shared<TRecordingExporter>();
  SetGlobalMQTTExporter(exporter);
  device.SetDataExportMQTT(true);
  device.SetDataExportMQTTQoS(1);
  device.OnStartPoll(nullptr);
  // The exporter is taken when polling starts, not with the first publication.
  EXPECT_EQ(exporter->Acquired, 1);
  PollDevice(device);
  ProceedDataExport(device);
  ASSERT_EQ(exporter->Publications.size(), 1u);
  EXPECT_EQ(exporter->Publications[0].Topic, "KAVEX/00000042/full");
  // The document is built a second time for the comparison, so nothing may change the device
  // between the export and this line.
  EXPECT_EQ(exporter->Publications[0].Message, FullJSON(device));
  // A retained message is kept by the broker and handed to clients that subscribe later, so they
  // need not wait for the next poll.
  EXPECT_TRUE(exporter->Publications[0].Retain);
  EXPECT_EQ(exporter->Publications[0].QoS, 1);
  device.OnEndPoll();
  EXPECT_EQ(exporter->Left, 1);
}

TEST_F(DevicePoll, ExporterIsGivenBackExactlyWhatTheStartTook) {
  auto exporter = std::make_shared<TRecordingExporter>();
  SetGlobalMQTTExporter(exporter);
  struct TCase {
    const char* Name;
    // The option as it stands at the start and at the end of the polling run.
    bool AtStart, AtEnd;
    int Taken;
  };
  const TCase cases[] = {
      {"on throughout", true, true, 1},
      {"switched off while polling", true, false, 1},
      {"switched on while polling", false, true, 0},
      {"off throughout", false, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The exporter is shared by the cases, so both counters start from zero for each.
    exporter->Acquired = exporter->Left = 0;
    device.SetDataExportMQTT(c.AtStart);
    device.OnStartPoll(nullptr);
    // The release must follow what the start did, not the option's present state. Otherwise
    // switching off would leave one acquisition open, and switching on would release an exporter
    // that was not taken.
    device.SetDataExportMQTT(c.AtEnd);
    device.OnEndPoll();
    EXPECT_EQ(exporter->Acquired, c.Taken);
    EXPECT_EQ(exporter->Left, c.Taken);
  }
}

TEST_F(DevicePoll, DeviceReadFromTheExportersBrokerIsNotExportedAgain) {
  auto exporter = std::make_shared<TRecordingExporter>();
  SetGlobalMQTTExporter(exporter);
  device.SetDataExportMQTT(true);
  struct TCase {
    const char* Name;
    std::shared_ptr<ICommunicationTerminal> Terminal;
    // Exporting such a device would send its data back to the very broker they came from.
    bool Allowed;
  };
  const TCase cases[] = {
      {"same host and port", std::make_shared<TGatheredTerminal>("broker.local", 1883), false},
      {"same host, another port", std::make_shared<TGatheredTerminal>("broker.local", 8883), true},
      {"not read over MQTT", std::make_shared<TDescribedTerminal>("[COM]"), true},
      {"no terminal", nullptr, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    exporter->Publications.clear();
    device.SetCommunicationTerminal(c.Terminal);
    EXPECT_EQ(MQTTDataExportAllowed(device), c.Allowed);
    ProceedDataExport(device);
    EXPECT_EQ(exporter->Publications.size(), c.Allowed ? 1u : 0u);
  }
}

TEST_F(DevicePoll, TechNumberThatWouldChangeTheTopicIsRefused) {
  auto exporter = std::make_shared<TRecordingExporter>();
  SetGlobalMQTTExporter(exporter);
  device.SetDataExportMQTT(true);
  // In MQTT "/" separates topic levels and "+" and "#" are subscription wildcards, so a number
  // containing them would move the document to another topic or make the topic invalid.
  for (const char* techNumber : {"12/34", "+", "#", "a/#"}) {
    SCOPED_TRACE(techNumber);
    device.SetTechNumber(techNumber);
    const size_t before = JournalRows().size();
    ProceedDataExport(device);
    ProceedDataExport(device);
    EXPECT_TRUE(exporter->Publications.empty());
    // One warning, not one per poll.
    const auto rows = JournalRows();
    ASSERT_EQ(rows.size(), before + 1);
    EXPECT_EQ(rows.back().Severity, 1);
    EXPECT_EQ(rows.back().Source, device.GUID().ToString());
    EXPECT_NE(rows.back().Text.find(std::string("{") + techNumber + "}"), std::string::npos) << rows.back().Text;
    // A fit number resumes the export at once: the refusal leaves no lasting block.
    device.SetTechNumber("00000042");
    ProceedDataExport(device);
    ASSERT_EQ(exporter->Publications.size(), 1u);
    exporter->Publications.clear();
  }
}

TEST_F(DevicePoll, NotificationRulesRunInOrderAndAFailureStarvesNoOtherRule) {
  std::vector<std::string> log;
  auto first = std::make_shared<TCountingRule>(log, "first");
  auto second = std::make_shared<TCountingRule>(log, "second");
  auto third = std::make_shared<TCountingRule>(log, "third");
  for (const auto& rule : {first, second, third}) device.AddNotification(rule);
  ProceedNotifications(device);
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third"}));

  log.clear();
  // Two rules fail so that the test can tell which failure comes out: the first is kept and thrown
  // after the third rule has run, the second does not replace it.
  first->Fail = true;
  second->Fail = true;
  try {
    ProceedNotifications(device);
    ADD_FAILURE() << "the failure did not reach the polling thread";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first failed");
  }
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(DevicePoll, OPCServersHearOfAPollOnTheMainThread) {
  TRecordingOPCServer server;
  RegisterOPCServerObject(&server);
  // From the main thread the update runs at once.
  PollDevice(device);
  EXPECT_EQ(server.Calls, (std::vector<std::string>{"DA Холодильник", "AE Холодильник"}));

  // From a polling thread it waits in the main thread's queue.
  server.Calls.clear();
  // Joining first means the poll is finished and no other thread touches Calls; the list is empty
  // because the update was queued, not because it is still to come.
  std::thread([&] { PollDevice(device); }).join();
  EXPECT_TRUE(server.Calls.empty());
  dispatcher->ProcessPending();
  EXPECT_EQ(server.Calls, (std::vector<std::string>{"DA Холодильник", "AE Холодильник"}));

  // The registration holds a plain pointer to a local object, so it must end before the server
  // goes out of scope.
  UnregisterOPCServerObject(&server);
}

}  // namespace
}  // namespace km::polltest
