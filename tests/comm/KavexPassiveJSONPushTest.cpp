// The whole road of a pushed document: kavex-emu pushes as an instrument with a Wi-Fi module
// does, the receiver answers (the emulator sets its clock from the answer), and a device on a
// pushed-JSON terminal with that tech number takes the document at its next poll and stores its
// values as a row of its database.
#include "comm/CommunicationTerminalKavexPassiveJSONUnit.h"
#include "comm/KavexPassiveJSONDocumentUnit.h"
#include "comm/KavexPassiveJSONUDPServerUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicePollUnit.h"
#include "platform/Clock.h"
#include "platform/Monitor.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/Sqlite3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace km {
namespace {

// Reads the newest document of its terminal into its first parameter, at the document's time,
// as the instrument classes of pushing instruments do.
class TPushedTestDevice : public test::TTestDevice {
 public:
  bool ReadDevice() override {
    const auto records = RequireCommunicationTerminalKavexPassiveJSON(CommunicationTerminal())->Retrieve(PollPeriod());
    TKavexPassiveJSONDocument document;
    if (records.empty() || !ParseKavexPassiveJSONDocument(records.back().JSON, document) || !document.Temperature)
      return false;
    const int64_t time = KavexPassiveJSONRecordTime(records.back(), document);
    SetCurrentDataTimestamp(time);
    SetDatabaseTimestamp(time);
    dynamic_cast<IDoubleParameter&>(*Parameters()[0]).SetValue(*document.Temperature);
    return true;
  }
};

std::string FloatHex(float aValue) {
  uint8_t bytes[4];
  std::memcpy(bytes, &aValue, 4);
  return test::HexOf({bytes[0], bytes[1], bytes[2], bytes[3]});
}

TEST(KavexPassiveJSONPush, AnInstrumentsDocumentIsAnsweredAndStoredAtTheNextPoll) {
  test::TConfigurationScope configuration;
  KavexPassiveJSONStore().Clear();
  KavexPassiveJSONUDPServer = std::make_unique<TKavexPassiveJSONUDPServer>();
  KavexPassiveJSONUDPServer->SetDefaultPort(0);
  {
    auto terminal = std::make_shared<TCommunicationTerminalKavexPassiveJSONWiFi>();
    terminal->SetTechNumber("12345678");
    ASSERT_TRUE(KavexPassiveJSONUDPServer->Active());

    TPushedTestDevice device;
    device.SetTechNumber("12345678");
    TChannel* channel = device.AddChannel(std::make_unique<TChannel>(&device));
    channel->AddParameter(std::make_unique<test::TTestDoubleParameter>(channel))->InitializeParameter("t", "t", "");
    device.SetCommunicationTerminal(terminal);
    device.InitializeDatabase();

    test::TEmulatorProcess emulator(
        {"--link", "push", "--push-to", "127.0.0.1:" + std::to_string(KavexPassiveJSONUDPServer->BoundPort()),
         "--push-ms", "300", "--push-count", "1", "--id", "DOLM r3.01 12345678", "--set", "R:0000=" + FloatHex(21.5f)});
    const auto lines = emulator.WaitForLogLines(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("push {\"techNumber\":\"12345678\",\"deviceName\":\"DOLM\",", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("reply {\"result\":\"ok\",\"timestamp\":", 0), 0u) << lines[1];

    {
      TMonitorLock lock(device.Monitor());
      PollDevice(device);
      EXPECT_FALSE(device.Error()) << device.ErrorAndWarningAndInfoString();
      WriteToDatabaseRealTime(device);
    }
    const int64_t now = NowUnixMs() / 1000;
    const std::string row =
        test::Sqlite3(DatabaseFile(device),
                      "SELECT [" + device.Parameters()[0]->MeasureFieldName() + "], DataDateTime FROM STATISTIC");
    EXPECT_EQ(row.substr(0, row.find('|')), "21.5");
    // The instrument's clock (this computer's local time) converted back to UTC.
    EXPECT_NEAR(static_cast<double>(std::stoll(row.substr(row.find('|') + 1)) / 1000), static_cast<double>(now), 10);
    device.SetFDConnection(nullptr);
  }
  EXPECT_FALSE(KavexPassiveJSONUDPServer->Active());
  KavexPassiveJSONUDPServer.reset();
}

}  // namespace
}  // namespace km
