/*
 * Pins down the exact text of the JSON documents made for one device: full, structure only, values
 * only, and one per stored statistic row. The fixture builds a device with two channels whose
 * parameters cover a plain value, an error, a dormant state and an inactive channel, and each test
 * changes what it needs before producing a document. Most comparisons are made on the raw text, so
 * key order and number form count as much as content. The statistic tests go through SQLite, one
 * with rows inserted into the device's database and one with hand-made query results.
 */
#include "PollTestSupport.h"
#include "tests/support/ConfigurationScope.h"

#include "model/DeviceJSONUnit.h"
#include "base/SQLiteConnectionUnit.h"
#include "model/DeviceDatabaseUnit.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace km::polltest {
namespace {

// Stands for the polling thread that holds the device: the documents only ask whether one does.
TDeviceCommunicationThread* const SomePollingThread = reinterpret_cast<TDeviceCommunicationThread*>(0x1000);

// A warehouse logger as a mirror would see it after a poll: the device's GUID starts with
// FFFFFFFF, the first channel carries a double, an integer in error and a dormant integer, the
// second channel is switched off.
class DeviceJSON : public ::testing::Test {
 protected:
  void SetUp() override {
    // The documents publish the first group of the GUID as an unsigned decimal id: FFFFFFFF
    // becomes 4294967295, which would come out as -1 if it were handled as a signed 32-bit number.
    device.SetGUID(StringToGUID("{FFFFFFFF-0000-4000-8000-000000000001}"));
    device.SetName("Склад 1");
    device.SetTechNumber("00012345");
    device.SetCommunicationTerminal(std::make_shared<TDescribedTerminal>("[UDP] 192.168.0.7:5000"));
    device.SetWarningString("Низкий заряд");
    // Set so that the exact comparison in FullDocument fails if this text ever reaches the output.
    device.SetInfoString("info is never published");
    device.SetCurrentDataTimestamp(1700000000000);
    // An active device without a polling thread is reported as "stopped", which would change the
    // expected documents.
    device.SetDeviceCommunicationThread(SomePollingThread);

    first = AddTestChannel(device, 0x10, "Канал 1");
    temperature = AddDoubleParameter(*first, 0x11, "Температура", "T", "°C", 2, 21.456);
    temperature->SetDescription("воздух");
    counter = AddIntegerParameter(*first, 0x12, "Счётчик", "N", 7);
    // The error keeps the value 7 out of the documents; the error keys stand in its place.
    counter->SetError("Нет ответа");
    counter->SetWarningString("Сбой");
    pulses = AddIntegerParameter(*first, 0x13, "Импульсы", "I", 3);
    pulses->SetDormant(true);

    second = AddTestChannel(device, 0x20, "Канал 2");
    // Switching the channel off removes the value 55.5 of its parameter from the documents, while
    // the parameter itself stays listed.
    second->SetActive(false);
    humidity = AddDoubleParameter(*second, 0x21, "Влажность", "RH", "%", 1, 55.5);

    // Answers for the fixture's device alone. The first group of the tree GUID becomes
    // devicesTreeID, so 0000ABCD is expected as 43981.
    SetDevicesTreeFrameFinder([this](const TDevice& aDevice) -> std::optional<TDevicesTreeFrameReference> {
      if (&aDevice != &device) return std::nullopt;
      return TDevicesTreeFrameReference{"Цех", StringToGUID("{0000ABCD-0000-4000-8000-000000000002}")};
    });
  }
  // The finder captures this fixture, so it must be removed before the fixture goes. The thread
  // pointer is a made-up address and is cleared while the device still exists, because members are
  // destroyed after TearDown.
  void TearDown() override {
    SetDevicesTreeFrameFinder(nullptr);
    device.SetDeviceCommunicationThread(nullptr);
  }

  TScriptedDevice device;
  TChannel* first = nullptr;
  TChannel* second = nullptr;
  TDoubleTestParameter* temperature = nullptr;
  TIntegerTestParameter* counter = nullptr;
  TIntegerTestParameter* pulses = nullptr;
  TDoubleTestParameter* humidity = nullptr;
};

// State keys appear only when they apply: "inactive", "dormant" and "error" are absent rather than
// false. The temperature is published as 21.456 although its "decimal" is 2, since rounding is
// left to the reader of the document.
TEST_F(DeviceJSON, FullDocument) {
  EXPECT_EQ(
      FullJSON(device),
      R"({"id":4294967295,"name":"Склад 1","techNumber":"00012345",)"
      R"("communicationTerminal":"[UDP] 192.168.0.7:5000","devicesTreeName":"Цех","devicesTreeID":43981,)"
      R"("timestamp":1700000000000,"warningString":"Низкий заряд","channels":[)"
      R"({"id":16,"name":"Канал 1","parameters":[)"
      R"({"id":17,"type":"double","name":"Температура","symbol":"T","units":"°C","description":"воздух",)"
      R"("decimal":2,"value":21.456},)"
      R"({"id":18,"type":"integer","name":"Счётчик","symbol":"N","units":"","description":"",)"
      R"("error":true,"errorString":"Нет ответа","warningString":"Сбой"},)"
      R"({"id":19,"type":"integer","name":"Импульсы","symbol":"I","units":"","description":"","dormant":true}]},)"
      R"({"id":32,"name":"Канал 2","inactive":true,"parameters":[)"
      R"({"id":33,"type":"double","name":"Влажность","symbol":"RH","units":"%","description":"","decimal":1}]}]})");
}

// The same device without anything that polling changes: no timestamp, value, error, warning,
// dormant or inactive key. The terminal and the tree keys are left out too.
TEST_F(DeviceJSON, StructureDocument) {
  EXPECT_EQ(
      StructureJSON(device),
      R"({"id":4294967295,"name":"Склад 1","techNumber":"00012345","channels":[)"
      R"({"id":16,"name":"Канал 1","parameters":[)"
      R"({"id":17,"type":"double","name":"Температура","symbol":"T","units":"°C","description":"воздух","decimal":2},)"
      R"({"id":18,"type":"integer","name":"Счётчик","symbol":"N","units":"","description":""},)"
      R"({"id":19,"type":"integer","name":"Импульсы","symbol":"I","units":"","description":""}]},)"
      R"({"id":32,"name":"Канал 2","parameters":[)"
      R"({"id":33,"type":"double","name":"Влажность","symbol":"RH","units":"%","description":"","decimal":1}]}]})");
}

// Carries ids and changing state without names or units, so a reader has to match it to the
// structure by id. Parameter 33 is reduced to its id because its channel is inactive.
TEST_F(DeviceJSON, ValuesDocument) {
  EXPECT_EQ(ValuesJSON(device),
            R"({"id":4294967295,"timestamp":1700000000000,"warningString":"Низкий заряд","channels":[)"
            R"({"id":16,"parameters":[{"id":17,"value":21.456},)"
            R"({"id":18,"error":true,"errorString":"Нет ответа","warningString":"Сбой"},)"
            R"({"id":19,"dormant":true}]},)"
            R"({"id":32,"inactive":true,"parameters":[{"id":33}]}]})");
}

// Each Expected is the start of the values document, up to the point that proves which flags were
// written and which were not. Ending at "channels" shows that nothing else stands before the
// channel list.
TEST_F(DeviceJSON, DeviceStateFlags) {
  struct TCase {
    const char* Name;
    bool Active;
    bool Polled;
    int64_t Timestamp;
    bool Error;
    const char* Expected;
  };
  const TCase cases[] = {
      {"polled", true, true, 1700000000000, false, R"({"id":4294967295,"timestamp":1700000000000,)"},
      {"never polled since start", true, true, 0, false, R"({"id":4294967295,"channels")"},
      {"stopped but active", true, false, 1700000000000, false,
       R"({"id":4294967295,"stopped":true,"timestamp":1700000000000,)"},
      {"inactive is not also stopped", false, false, 0, false, R"({"id":4294967295,"inactive":true,"channels")"},
      {"in error", true, true, 1700000000000, true,
       R"({"id":4294967295,"timestamp":1700000000000,"error":true,"errorString":"Ошибка связи!","channels")"},
  };
  // The fixture's warning would be written ahead of "channels" and break the prefixes that end
  // there.
  device.SetWarningString("");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    device.SetActive(c.Active);
    device.SetDeviceCommunicationThread(c.Polled ? SomePollingThread : nullptr);
    device.SetCurrentDataTimestamp(c.Timestamp);
    // Flag and text are set in every round, so no case inherits the error of the one before it.
    device.SetErrorFlag(c.Error);
    device.SetErrorString(c.Error ? "Ошибка связи!" : "");
    const std::string values = ValuesJSON(device);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the document begins with Expected.
    EXPECT_EQ(values.rfind(c.Expected, 0), 0u) << values;
    // Values need data, an active device and no device error (which every parameter shares).
    EXPECT_EQ(values.find("\"value\"") != std::string::npos, c.Timestamp != 0 && c.Active && !c.Error) << values;
  }
}

// JSON has no form for NaN or the infinities, so the value key is dropped and the rest of the
// parameter stays.
TEST_F(DeviceJSON, LiveValuesWithoutAJSONNumberAreLeftOut) {
  const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (double value : values) {
    temperature->SetValue(value);
    const std::string document = FullJSON(device);
    // The closing brace right after "decimal" shows that no value key follows.
    EXPECT_NE(document.find(R"("decimal":2},)"), std::string::npos) << document;
    EXPECT_TRUE(nlohmann::json::accept(document));
  }
  // The number is written as stored, not as shown.
  temperature->SetValue(-0.000123456789);
  // With two decimals the shown form would lose every significant digit of this number.
  EXPECT_NE(ValuesJSON(device).find(R"({"id":17,"value":-0.000123456789})"), std::string::npos);
}

// A parameter that is neither a double nor an integer kind is still listed, but without "type",
// "units", "decimal" or "value". The local class overrides just enough to be created.
TEST_F(DeviceJSON, ParameterWithoutNumericKindHasNoTypeUnitsOrValue) {
  class TPlainParameter : public TMeasuredParameter {
   public:
    using TMeasuredParameter::TMeasuredParameter;
    std::string InvariantValueString() const override { return {}; }
    std::string ValueString() const override { return {}; }
    std::unique_ptr<TThreshold> CreateThreshold() override { return nullptr; }
    std::unique_ptr<TParameter> NewInstance(TChannel* aOwner) const override {
      return std::make_unique<TPlainParameter>(aOwner);
    }
    TGUID ParameterIdentifier() const override { return {}; }
  };
  TParameter* plain = first->AddParameter(std::make_unique<TPlainParameter>(first));
  // Hexadecimal 14 is the id 20 expected below. The parameter is added last, so its object is
  // followed by the end of the first channel's list.
  plain->SetGUID(GUIDWithId(0x14));
  plain->SetName("Статус");
  EXPECT_NE(FullJSON(device).find(R"({"id":20,"name":"Статус","symbol":"","description":""}]})"), std::string::npos);
}

// A missing terminal or tree frame removes its keys altogether, whereas an empty name or tech
// number stays as an empty string. The prefix shows both, as "timestamp" directly follows
// "techNumber".
TEST_F(DeviceJSON, OptionalDeviceKeys) {
  device.SetCommunicationTerminal(nullptr);
  SetDevicesTreeFrameFinder(nullptr);
  device.SetName("");
  device.SetTechNumber("");
  EXPECT_EQ(FullJSON(device).rfind(R"({"id":4294967295,"name":"","techNumber":"","timestamp":)", 0), 0u);
}

TEST_F(DeviceJSON, TextsThatAreNotUTF8DoNotBreakTheDocument) {
  device.SetName("Склад\xff\xfe");
  // The text ends in a lead byte whose continuation byte is missing, so a strict JSON writer would
  // throw on it.
  temperature->SetErrorString(std::string("bad \xc3", 5));
  std::string document;
  ASSERT_NO_THROW(document = FullJSON(device));
  const auto parsed = nlohmann::json::parse(document);
  // Only the readable part of the name is checked here; what replaces the broken bytes is covered
  // by the comparison with the dump.
  EXPECT_EQ(parsed["name"].get<std::string>().rfind("Склад", 0), 0u);
}

// The documents are written as text, not through a JSON tree: every text and number must come
// out exactly as the tree's dump would have it (escapes, replaced bytes, number forms).
TEST_F(DeviceJSON, TextsAndNumbersAreWrittenAsTheJSONDumpWritesThem) {
  // Indent -1 gives the compact form, false keeps non-ASCII characters unescaped, and the replace
  // handler substitutes invalid bytes instead of throwing.
  auto dumped = [](const nlohmann::ordered_json& aValue) {
    return aValue.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  };
  // Covers escapes, control characters and malformed as well as valid UTF-8. The text with a zero
  // byte needs its explicit length of 9, because the plain constructor would stop at that byte and
  // keep only "nul ".
  const std::string texts[] = {"",
                               "plain",
                               "Котельная №1 °C",
                               "quote \" backslash \\ slash /",
                               std::string("nul \0 end", 9),
                               "\b\f\n\r\t\x01\x1f",
                               "del \x7f",
                               "😀 four bytes",
                               "\xc0\xaf overlong",
                               "\xe0\x80\xaf overlong",
                               "\xed\xa0\x80 surrogate",
                               "\xf4\x90\x80\x80 beyond",
                               "\xf5\x80\x80\x80",
                               "cut \xe2\x82",
                               "cut \xf0\x9f\x98",
                               "lone \x80 continuation",
                               "\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf edges"};
  // The same text goes through the device name, a channel name and an error string, so each place
  // that writes text is compared with the dump.
  for (const std::string& text : texts) {
    device.SetName(text);
    first->SetName(text);
    temperature->SetErrorString(text);
    const std::string document = FullJSON(device);
    EXPECT_NE(document.find("\"name\":" + dumped(text) + ",\"techNumber\""), std::string::npos) << document;
    EXPECT_NE(document.find("{\"id\":16,\"name\":" + dumped(text) + ",\"parameters\""), std::string::npos) << document;
    // An empty error string produces no key at all, so there is nothing to look for. For the
    // others "value" follows directly: a text without the error flag does not suppress the value.
    if (!text.empty()) {
      EXPECT_NE(document.find("\"errorString\":" + dumped(text) + ",\"value\""), std::string::npos) << document;
    }
  }
  // Chosen for the number forms: signed zero, a sum that needs 17 digits (0.30000000000000004),
  // values on both sides of the switch to exponent notation, and the largest and smallest positive
  // doubles.
  const double numbers[] = {0.0,
                            -0.0,
                            1.0,
                            -1.5,
                            0.1 + 0.2,
                            1e20,
                            1e21,
                            1e-5,
                            1e-7,
                            123456789012345678.0,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::denorm_min()};
  // A remaining error string would stand between "id" and "value" and defeat the search below.
  temperature->SetErrorString("");
  for (double number : numbers) {
    temperature->SetValue(number);
    const std::string document = ValuesJSON(device);
    EXPECT_NE(document.find("{\"id\":17,\"value\":" + dumped(number) + "}"), std::string::npos) << document;
  }
  // The limits of the 64-bit range show that integers are not passed through a double, which could
  // not hold the maximum 9223372036854775807 exactly.
  const int64_t integers[] = {0, -1, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
  for (int64_t integer : integers) {
    pulses->SetValue(integer);
    // The fixture leaves this parameter dormant, and a dormant parameter is written without its
    // value.
    pulses->SetDormant(false);
    EXPECT_NE(ValuesJSON(device).find("{\"id\":19,\"value\":" + dumped(integer) + "}"), std::string::npos);
  }
}

TEST_F(DeviceJSON, DocumentsAreOneCompactObject) {
  for (const std::string& document : {FullJSON(device), StructureJSON(device), ValuesJSON(device)}) {
    EXPECT_EQ(document.find('\n'), std::string::npos);
    // The search for a colon and a space finds formatting only because no text in the fixture
    // contains that pair.
    EXPECT_EQ(document.find(": "), std::string::npos);
    EXPECT_TRUE(nlohmann::json::parse(document).is_object());
  }
}

// Statistic rows stored in the device's own database and read back by its statistic query.
TEST_F(DeviceJSON, StatisticDocumentsOfStoredRows) {
  // Stands before InitializeDatabase, so the database is set up and queried under the test's own
  // configuration scope.
  test::TConfigurationScope configuration;
  device.InitializeDatabase();
  // The columns are named by the parameters themselves. The four placeholders take the time,
  // temperature, counter and humidity in that order, so every row below must follow it.
  const std::string insert = "INSERT INTO [STATISTIC] ([DataDateTime], [" + temperature->MeasureFieldName() + "], [" +
                             counter->MeasureFieldName() + "], [" + humidity->MeasureFieldName() +
                             "]) VALUES (?, ?, ?, ?)";
  // Stored doubles are published as strings with the parameter's decimals: 21.456 becomes "21.46"
  // with two and 55.56 becomes "55.6" with one. The integer stays a bare number.
  ExecuteSQL(device, insert, {1700000000000LL, 21.456, 7, 55.56});
  ExecuteSQL(device, insert, {1700000060000LL, nullptr, nullptr, 60});
  // Three edge cases in one row: -0.001 rounds to "0.00" without a minus sign, -9000000000 does
  // not fit 32 bits, and text in a numeric column counts as no value.
  ExecuteSQL(device, insert, {1700000120000LL, -0.001, -9000000000LL, "junk"});
  // Halves stored where a whole number belongs round away from zero, as readings are stored.
  ExecuteSQL(device, insert, {1700000180000LL, 20.5, 20.5, 0.25});
  // The negative halves mirror the row above: -2.5 becomes -3 and -0.25 becomes "-0.3", not -2 and
  // "-0.2".
  ExecuteSQL(device, insert, {1700000240000LL, -20.5, -2.5, -0.25});
  // The bounds equal the first and last timestamps, and both rows are expected back, so the range
  // includes its ends.
  const TStatisticTable table =
      QueryStatistic(device, {temperature, counter, humidity}, 1700000000000, 1700000240000, true, true, true, true);
  const std::vector<std::string> expected = {
      R"({"timestamp":1700000000000,"parameters":[{"id":17,"value":"21.46"},{"id":18,"value":7},{"id":33,"value":"55.6"}]})",
      // A stored NULL is no measurement: the object stays, its value is left out.
      R"({"timestamp":1700000060000,"parameters":[{"id":17},{"id":18},{"id":33,"value":"60.0"}]})",
      R"({"timestamp":1700000120000,"parameters":[{"id":17,"value":"0.00"},{"id":18,"value":-9000000000},{"id":33}]})",
      R"({"timestamp":1700000180000,"parameters":[{"id":17,"value":"20.50"},{"id":18,"value":21},{"id":33,"value":"0.3"}]})",
      R"({"timestamp":1700000240000,"parameters":[{"id":17,"value":"-20.50"},{"id":18,"value":-3},{"id":33,"value":"-0.3"}]})",
  };
  // One document per row, in time order. The counter's current error and the inactive second
  // channel do not matter here: stored values are published regardless of the live state.
  EXPECT_EQ(StatisticJSON(device, table), expected);
}

TEST_F(DeviceJSON, StatisticDocumentsNeedTheTimeColumn) {
  test::TTempFolder folder;
  TSQLiteConnection connection(folder.File("statistic.sqlite3"));
  connection.Open();
  TStatisticTable table;
  // Assigning through the base part replaces the query result alone and leaves ColumnParameters to
  // be set separately.
  static_cast<TSQLiteTable&>(table) = connection.Query("SELECT 1.5 AS [Value]");
  table.ColumnParameters = {temperature};
  // The only column is mapped to a parameter, yet without a time column no row can be given a
  // timestamp, so the call throws.
  EXPECT_THROW((void)StatisticJSON(device, table), std::invalid_argument);
  // The column is found in any case; columns without a parameter carry none.
  static_cast<TSQLiteTable&>(table) = connection.Query("SELECT 1.5 AS [Value], 5 AS [datadatetime]");
  // Drops the mapping left from the first query. With no entry for either column, the value 1.5 is
  // ignored and the row yields only its timestamp 5 and an empty parameter list.
  table.ColumnParameters.clear();
  EXPECT_EQ(StatisticJSON(device, table), std::vector<std::string>{R"({"timestamp":5,"parameters":[]})"});
}

}  // namespace
}  // namespace km::polltest
