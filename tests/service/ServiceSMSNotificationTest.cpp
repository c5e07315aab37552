// The road of one SMS alarm end to end: XMVService polls the emulated instrument, a threshold of
// the measured value is violated, the device's SMS rule fires and the GSM client sends the text to
// the scripted modem on a pseudo-terminal, whose recorded PDU decodes back to the rule's text.
#include "base/StringUtils.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/DeviceKavexProtocolUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "notify/GSMClientUnit.h"
#include "notify/SMSNotificationUnit.h"
#include "platform/Process.h"
#include "tests/notify/ModemSimulatorSupport.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/AlarmingKavexDevice.h"
#include "tests/support/EmulatorProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The text of a single SMS-SUBMIT PDU with UCS2 data, as UTF-8 (the test's own reading).
std::string DecodeSinglePDU(const std::string& aHex) {
  auto octet = [&](size_t aPos) { return std::stoi(aHex.substr(aPos, 2), nullptr, 16); };
  size_t pos = 6;
  const int digits = octet(pos);
  pos += 4 + 2 * ((digits + 1) / 2) + 6;
  const int length = octet(pos);
  pos += 2;
  std::string text;
  for (int i = 0; i < length / 2; ++i) {
    AppendUTF8(text, static_cast<char32_t>(std::stoi(aHex.substr(pos + 4 * i, 4), nullptr, 16)));
  }
  return text;
}

TEST(ServiceSMSNotification, AThresholdViolationOfAPolledDeviceIsSentToTheModem) {
  test::TConfigurationScope configuration;
  const fs::path home = configuration.DataHome();
  const std::string prompt = "\r\n> ", sent = "\r\n+CMGS: 5\r\n\r\nOK\r\n";
  test::TModemSimulator modem({{"AT+CMGS", {prompt}}, {"<body>", {sent}}});
  // 19.25 as a little-endian single.
  test::TEmulatorProcess emulator({"--link", "udp", "--port", "0", "--set", "R:0000=00009A41"});

  TGSMClient client;
  client.COMport = modem.Port();
  client.COMSpeed = 115200;
  client.PDUDataEncoding = TGSMClient::TPDUDataEncoding::pdeUCS2;
  client.SMSRecipientsLists.push_back(std::make_unique<TSMSRecipients>());
  client.SMSRecipientsLists[0]->SetName("Дежурные");
  client.SMSRecipientsLists[0]->Numbers() = {"+79161234567"};
  client.SaveGSMClient();

  auto [device, limit] = test::MakeAlarmingKavexDevice(emulator);
  limit->SetSignificance(TThreshold::TSignificance::High);
  auto rule = std::make_shared<TSMSNotification>(device.get());
  rule->Sources() = {{limit->GUID(), TNotification::TEventType::Threshold}};
  rule->NotificationRecipientsLists() = {client.SMSRecipientsLists[0]->GUID()};
  device->AddNotification(rule);
  SaveDevice(*device);
  const fs::path journal = home / "kavexmerovia" / "databases" / "journal.sqlite3";

  test::TServiceRun service(home);
  const auto records = modem.WaitRecords(4, 60s);
  ASSERT_EQ(records.size(), 4u) << service.StandardError();
  EXPECT_EQ(records[0], (test::TModemRecord{"command", "ATE0"}));
  EXPECT_EQ(records[1], (test::TModemRecord{"command", "AT+CMGF=0"}));
  EXPECT_EQ(records[2], (test::TModemRecord{"command", "AT+CMGS=" + std::to_string(records[3].Text.size() / 2 - 1)}));
  ASSERT_EQ(records[3].Kind, "body");
  EXPECT_EQ(records[3].Text.substr(0, 22), "0011000B919761214365F7");
  const std::string text = DecodeSinglePDU(records[3].Text);
  EXPECT_TRUE(
      std::regex_match(text, std::regex("\\d\\d:\\d\\d:\\d\\d\nСклад \\{00000001\\}\nT: 19[.,]25 \\(>15[.,]00!!!\\)")))
      << text;
  // Further polls while the cooldown holds send nothing more.
  const size_t requests = emulator.LogLines().size();
  EXPECT_GE(emulator.WaitForLogLines(requests + 3).size(), requests + 3);
  EXPECT_EQ(service.Signal(SIGTERM), 0);
  EXPECT_EQ(modem.Records().size(), 4u);
  const std::string entries = RunProcess({"sqlite3", journal.string(),
                                          "SELECT Severity || ' ' || Text FROM Events WHERE Text LIKE '%оповещени%'"})
                                  .Output;
  EXPECT_EQ(entries, "0 Сработало СМС-оповещение \"<Пороги: 1> [Не чаще 00:05:00]\" прибора \"Склад\" {00000001}\n");
}

}  // namespace
}  // namespace km
