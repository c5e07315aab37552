// A rule made in the dialogs reaches the service: an e-mail rule on a threshold is chosen in the
// rule dialog (offscreen), saved into the device file, and XMVService, polling the emulated
// instrument whose value violates the threshold, delivers one notice to the SMTP server.
#include "dialogs/ui/NotificationSettingsFormUnit.h"
#include "dialogs/ui/NotificationsFormUnit.h"
#include "dialogs/ui/RecipientsNotificationSettingsFrameUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "notify/EmailNotificationUnit.h"
#include "notify/SMTPClientUnit.h"
#include "shell/QtMainThreadDispatcherUnit.h"
#include "shell/ShellRegistrationUnit.h"

#include "DialogTestSupport.h"
#include "ShellTestSupport.h"
#include "tests/notify/SMTPServerSupport.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/AlarmingKavexDevice.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/TempFolder.h"

#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace km {
namespace {

using namespace std::chrono_literals;

TEST(NotificationEndToEnd, ARuleMadeInTheDialogIsMailedByTheService) {
  test::TConfigurationScope configuration;
  auto dispatcher = InstallQtServices();
  auto dialogs = std::make_shared<test::TRecordingDialogs>();
  SetUserDialogs(dialogs);
  test::TTempFolder certificates;
  test::TSMTPServerProcess server("plain", certificates.Path());
  // 19.25 as a little-endian single, above the threshold at 15.
  test::TEmulatorProcess emulator({"--link", "udp", "--port", "0", "--set", "R:0000=00009A41"});

  auto client = std::make_shared<TSMTPClient>();
  client->Server = "127.0.0.1";
  client->Port = server.Port();
  client->Email = "kavex@example.com";
  client->EmailRecipientsLists.push_back(std::make_unique<TEmailRecipients>());
  client->EmailRecipientsLists[0]->SetName("Дежурные");
  client->EmailRecipientsLists[0]->Emails() = {"duty@example.com"};
  client->SaveSMTPClient();
  SetGlobalSMTPClient(client);

  auto device = test::MakeAlarmingKavexDevice(emulator).Device;

  test::WhenShown<TNotficationsForm>([](TNotficationsForm& aForm) {
    test::WhenShown<TNotificationSettingsForm>([](TNotificationSettingsForm& aRuleForm) {
      // The device's error and warning, the channel's, the parameter's, then its threshold.
      ASSERT_EQ(aRuleForm.EventsListBox->count(), 7);
      aRuleForm.EventsListBox->item(6)->setCheckState(Qt::Checked);
      auto* frame = static_cast<TRecipientsNotificationSettingsFrame*>(aRuleForm.SpecialSettingsFrame());
      frame->RecipientsListsListBox->item(0)->setCheckState(Qt::Checked);
      aRuleForm.OKButton->click();
    });
    aForm.AddEmailNotificationSpeedButton->click();
    aForm.OKButton->click();
  });
  ASSERT_TRUE(ShowNotificationsForm(*device));
  ASSERT_EQ(device->Notifications().size(), 1u);
  SaveDevice(*device);

  {
    test::TServiceRun service(configuration.DataHome());
    auto mails = server.WaitMails(1, 60s);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["rcpt_tos"], (nlohmann::json{"duty@example.com"}));
    EXPECT_EQ(mails[0]["subject"], "Оповещение от Kavex Merovia");
    // Further polls while the cooldown holds send nothing more.
    const size_t requests = emulator.LogLines().size();
    EXPECT_GE(emulator.WaitForLogLines(requests + 3).size(), requests + 3);
    EXPECT_EQ(service.Signal(SIGTERM), 0);
    EXPECT_EQ(server.Mails().size(), 1u);
  }
  SetGlobalSMTPClient(nullptr);
  dispatcher->ProcessPending();
  UninstallQtServices();
}

}  // namespace
}  // namespace km
