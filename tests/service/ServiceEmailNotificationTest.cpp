// The road of one alarm end to end: XMVService polls the emulated instrument, a threshold of the
// measured value is violated, the device's e-mail rule fires and one mail reaches the SMTP server
// (aiosmtpd); the cooldown holds the polls after it back.
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/DeviceKavexProtocolUnit.h"
#include "model/DevicePollUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/ChannelUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "notify/EmailNotificationUnit.h"
#include "notify/SMTPClientUnit.h"
#include "platform/Process.h"
#include "tests/notify/SMTPServerSupport.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/AlarmingKavexDevice.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Saves the client with one list ("Дежурные": duty@example.com) and a device polled every second
// from the emulator, whose temperature (the emulator's 19.25) violates a threshold at 15 watched
// by an e-mail rule to that list.
void SaveClientAndAlarmingDevice(TSMTPClient& aClient, const test::TEmulatorProcess& aEmulator) {
  aClient.Email = "kavex@example.com";
  aClient.EmailRecipientsLists.push_back(std::make_unique<TEmailRecipients>());
  aClient.EmailRecipientsLists[0]->SetName("Дежурные");
  aClient.EmailRecipientsLists[0]->Emails() = {"duty@example.com"};
  aClient.SaveSMTPClient();

  auto [device, limit] = test::MakeAlarmingKavexDevice(aEmulator);
  auto rule = std::make_shared<TEmailNotification>(device.get());
  rule->Sources() = {{limit->GUID(), TNotification::TEventType::Threshold}};
  rule->NotificationRecipientsLists() = {aClient.EmailRecipientsLists[0]->GUID()};
  device->AddNotification(rule);
  SaveDevice(*device);
}

// "severity text" of the journal's rows whose text holds aPart; empty while the journal is not
// there yet or busy.
std::string JournalRows(const fs::path& aHome, const std::string& aPart) {
  const fs::path journal = aHome / "kavexmerovia" / "databases" / "journal.sqlite3";
  const TProcessResult result =
      RunProcess({"sqlite3", journal.string(),
                  "SELECT Severity || ' ' || Text FROM Events WHERE instr(Text, '" + aPart + "') > 0"},
                 true);
  return result.ExitCode == 0 ? result.Output : std::string();
}

TEST(ServiceEmailNotification, AThresholdViolationOfAPolledDeviceIsMailedOnce) {
  test::TConfigurationScope configuration;
  const fs::path home = configuration.DataHome();
  test::TTempFolder certificates;
  test::TSMTPServerProcess server("plain", certificates.Path());
  // 19.25 as a little-endian single.
  test::TEmulatorProcess emulator({"--link", "udp", "--port", "0", "--set", "R:0000=00009A41"});

  TSMTPClient client;
  client.Server = "127.0.0.1";
  client.Port = server.Port();
  SaveClientAndAlarmingDevice(client, emulator);
  const fs::path journal = home / "kavexmerovia" / "databases" / "journal.sqlite3";

  {
    test::TServiceRun service(home);
    auto mails = server.WaitMails(1, 60s);
    ASSERT_EQ(mails.size(), 1u) << RunProcess({"sqlite3", journal.string(), "SELECT Text FROM Events"}).Output;
    // Further polls while the cooldown holds send nothing more (the stop lets any notice handed
    // over go out first).
    size_t requests = emulator.LogLines().size();
    EXPECT_GE(emulator.WaitForLogLines(requests + 3).size(), requests + 3);
    EXPECT_EQ(service.Signal(SIGTERM), 0);
    EXPECT_EQ(server.Mails().size(), 1u);

    const auto& mail = mails[0];
    EXPECT_EQ(mail["subject"], "Оповещение от Kavex Merovia");
    EXPECT_EQ(mail["rcpt_tos"], (nlohmann::json{"duty@example.com"}));
    std::string body = mail["body"];
    std::erase(body, '\r');
    std::vector<std::string> lines;
    for (size_t start = 0; start <= body.size();) {
      size_t end = body.find('\n', start);
      if (end == std::string::npos) end = body.size();
      lines.push_back(body.substr(start, end - start));
      start = end + 1;
    }
    ASSERT_EQ(lines.size(), 4u) << body;
    EXPECT_EQ(lines[0], "Склад {00000001}");
    EXPECT_TRUE(lines[1].starts_with("Опрос прибора от ")) << lines[1];
    EXPECT_EQ(lines[2], "---");
    EXPECT_TRUE(lines[3].starts_with("Склад {00000001}/Камера/T: Нарушение порогового значения! [19")) << lines[3];
    EXPECT_NE(lines[3].find(" @ ↑ 15"), std::string::npos) << lines[3];
  }
  std::string entries = RunProcess({"sqlite3", journal.string(),
                                    "SELECT Severity || ' ' || Text FROM Events WHERE Text LIKE '%оповещени%'"})
                            .Output;
  EXPECT_EQ(entries,
            "0 Сработало оповещение по электронной почте \"<Пороги: 1> [Не чаще 00:05:00]\" прибора "
            "\"Склад\" {00000001}\n");
}

// A man in the middle strips the SMTP server's STARTTLS offer; the service's client, set to use
// STARTTLS when offered and to log in, sends neither the login nor the mail and journals why,
// naming the mode that would allow a plain login.
TEST(ServiceEmailNotification, ALoginIsNeverSentWhenTheSTARTTLSOfferIsStripped) {
  test::TConfigurationScope configuration;
  const fs::path home = configuration.DataHome();
  test::TTempFolder certificates;
  test::MakeTestCertificates(certificates.Path());
  test::TSMTPServerProcess server("stripped", certificates.Path(), "operator", "S3cr3t");
  test::TEmulatorProcess emulator({"--link", "udp", "--port", "0", "--set", "R:0000=00009A41"});

  TSMTPClient client;
  client.Server = "127.0.0.1";
  client.Port = server.Port();
  client.IdUseTLS = TSMTPClient::TIdUseTLS::utUseExplicitTLS;
  client.Authentication = true;
  client.Username = "operator";
  client.Password = "S3cr3t";
  SaveClientAndAlarmingDevice(client, emulator);

  {
    test::TServiceRun service(home);
    EXPECT_TRUE(test::WaitUntil([&] { return !JournalRows(home, "utNoTLSSupport").empty(); },
                                "the refused notice in the journal"));
    EXPECT_EQ(service.Signal(SIGTERM), 0);
  }
  const std::string refused = JournalRows(home, "utNoTLSSupport");
  EXPECT_TRUE(refused.starts_with("2 Во время срабатывания оповещения")) << refused;
  EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), 1) << refused;
  EXPECT_EQ(refused.find("S3cr3t"), std::string::npos) << refused;
  EXPECT_TRUE(server.Mails().empty());
  EXPECT_TRUE(server.Logins().empty());
}

}  // namespace
}  // namespace km
