// The e-mail notification kind: its message lines, its addresses and journal warnings, and its
// delivery through the task runner and the e-mail client to a real SMTP server.
#include "base/SQLiteConnectionUnit.h"
#include "base/StringUtils.h"
#include "model/DevicePollUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/JournalUnit.h"
#include "notify/EmailNotificationUnit.h"
#include "notify/NotificationTaskRunnerUnit.h"
#include "notify/SMTPClientUnit.h"

#include "NotifyTestSupport.h"
#include "SMTPServerSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace km {
namespace {

using namespace std::chrono_literals;
using TEventType = TNotification::TEventType;
using TNotificationType = TNotification::TNotificationType;
using TLines = std::vector<std::string>;

// One row of the journal's Events table, with the columns in the order in which JournalRows
// selects them.
struct TRow {
  int Severity;
  std::string Source, Text;
};

// Sets up a journal, an e-mail client with one list of two addresses, a task runner and one e-mail
// rule on the fixture's device. Client and Runner are also installed as the global ones. The
// server settings are left to the tests that send.
class EmailNotifications : public test::TRuleDeviceFixture {
 protected:
  EmailNotifications() {
    Journal = std::make_unique<TJournal>();
    Journal->InitializeJournal();
    Client->Email = "kavex@example.com";
    auto list = std::make_unique<TEmailRecipients>();
    list->SetName("Дежурные");
    list->Emails() = {"first@example.com", "second@example.com"};
    List = list->GUID();
    Client->EmailRecipientsLists.push_back(std::move(list));
    SetGlobalSMTPClient(Client);
    SetGlobalNotificationTaskRunner(Runner);
    // A whole second; PollLine formats the same value, so the two must be changed together.
    Device->SetCurrentDataTimestamp(1780315200000);
    Rule = std::make_shared<TEmailNotification>(Device.get());
    Rule->NotificationRecipientsLists() = {List};
    // Without a cooldown a test can trigger the rule several times in a row; a rule left at its
    // default waits five minutes, as the "00:05:00" in the descriptions below shows.
    Rule->SetCooldown(0);
    Device->AddNotification(Rule);
  }
  // The runner stops first, while the client and the journal still exist, because its tasks use
  // both. Only then are the globals cleared and the journal closed.
  ~EmailNotifications() override {
    Runner->Stop();
    SetGlobalNotificationTaskRunner(nullptr);
    SetGlobalSMTPClient(nullptr);
    Journal.reset();
  }

  // The journal's rows so far (the journal is closed, which writes what it queued).
  std::vector<TRow> JournalRows() {
    // A send writes its error when it ends, so the rows are complete only after the runner has
    // gone idle.
    Runner->WaitIdle(60s);
    Journal.reset();
    TSQLiteConnection connection(TJournal::DatabaseFile());
    connection.Open();
    std::vector<TRow> rows;
    // The rowid order is the order of writing, which lets the tests address rows by index.
    for (const auto& r : connection.Query("SELECT [Severity], [Source], [Text] FROM [Events] ORDER BY rowid").Rows)
      rows.push_back({static_cast<int>(r[0].AsInt64()), r[1].AsString(), r[2].AsString()});
    // The journal is opened again so that the test can go on writing to it. A later call returns
    // the earlier rows as well.
    Journal = std::make_unique<TJournal>();
    Journal->InitializeJournal();
    return rows;
  }
  // Goes through local time as the messages do, so the expectation holds in whatever time zone the
  // tests run.
  std::string PollLine() const {
    return "Опрос прибора от " + FormatDateTime("dd.mm.yyyy hh:nn:ss", UnixMsToLocalDateTime(1780315200000));
  }

  test::TConfigurationScope Scope;
  std::shared_ptr<TSMTPClient> Client = std::make_shared<TSMTPClient>();
  std::shared_ptr<TNotificationTaskRunner> Runner = std::make_shared<TNotificationTaskRunner>();
  std::shared_ptr<TEmailNotification> Rule;
  TGUID List;
};

TEST_F(EmailNotifications, MessageLinesOfEveryNotificationType) {
  TChannel* output = Device->Channels()[1].get();
  TParameter* second = Device->Channels()[0]->Parameters()[1].get();
  // The last source is a GUID that belongs to nothing; it must not add a line to any of the
  // messages below.
  Rule->Sources() = {{Device->GUID(), TEventType::Error},   {output->GUID(), TEventType::Warning},
                     {second->GUID(), TEventType::Error},   {Up->GUID(), TEventType::Threshold},
                     {Down->GUID(), TEventType::Threshold}, {TGUID::NewGUID(), TEventType::Error}};
  // 35 is above the upper threshold of 30 and also above the lower one of 10. So Up is violated
  // and appears in the disturbance message, while Down is not and appears in the reassurance.
  Measure(35);
  Device->SetErrorFlag(true);
  Device->SetErrorString("Нет ответа");
  output->SetWarningString("Батарея разряжена");
  second->SetErrorFlag(true);  // an error without a text writes no line
  const std::string header = "Котельная {00012345}";
  EXPECT_EQ(Rule->DisturbanceMessage(),
            (TLines{header, PollLine(), "---", "Котельная: Ошибка! (Нет ответа)",
                    "Котельная {00012345}/Выход: Предупреждение! (Батарея разряжена)",
                    "Котельная {00012345}/Вход/T0, °C: Нарушение порогового значения! [35,0 °C @ ↑ 30,0 °C (!)]"}));
  // Sources still in error, in warning or violated write no line; an error flag without a text does.
  EXPECT_EQ(Rule->ReassuranceMessage(),
            (TLines{header, PollLine(), "---", "Котельная {00012345}/Вход/T1, °C не имеет ошибок.",
                    "Котельная {00012345}/Вход/T0, °C не нарушает порогового значения [35,0 °C @ ↓ 10,0 °C (!!)]"}));
  // The device's error flag is still set, but without a text the device counts as free of errors
  // here, so two more lines appear. Up is still violated and stays out.
  Device->SetErrorString("");
  output->SetWarningString("");
  EXPECT_EQ(Rule->ReassuranceMessage(),
            (TLines{header, PollLine(), "---", "Котельная не имеет ошибок.",
                    "Котельная {00012345}/Выход не имеет предупреждений.",
                    "Котельная {00012345}/Вход/T1, °C не имеет ошибок.",
                    "Котельная {00012345}/Вход/T0, °C не нарушает порогового значения [35,0 °C @ ↓ 10,0 °C (!!)]"}));
  TLines test = Rule->TestMessage();
  // Header, poll line, separator and five known sources make 8; the unknown sixth source adds
  // none. ASSERT stops the test before the indexing below could run past the end.
  ASSERT_EQ(test.size(), 8u);
  EXPECT_EQ(test[0], header);
  EXPECT_TRUE(test[1].starts_with("Опрос прибора от "));
  EXPECT_EQ(TLines(test.begin() + 2, test.end()),
            (TLines{"---", "Прибор \"Котельная\": ошибка", "Канал \"Котельная/Выход\": предупреждение",
                    "Параметр \"Котельная/Вход/T1, °C\": ошибка",
                    "Параметр \"Котельная/Вход/T0, °C\": нарушение порога \"↑ 30,0 °C (!)\"",
                    "Параметр \"Котельная/Вход/T0, °C\": нарушение порога \"↓ 10,0 °C (!!)\""}));

  // A rule without a device stands for the group of devices: its header is the group's name and
  // there is no poll line.
  TEmailNotification group(nullptr);
  group.Sources() = {{TNotification::PseudoSource(7), TEventType::Threshold},
                     {TNotification::PseudoSource(2), TEventType::Warning}};
  // The warning was added second but is listed first, so these lines do not follow the order of
  // Sources.
  EXPECT_EQ(group.TestMessage(),
            (TLines{"Группа приборов", "---", "Приборы: предупреждение", "Нарушение порогов низкой значимости"}));
}

TEST_F(EmailNotifications, ThePollTimeIsRoundedToTheEvenSecondOnAHalf) {
  auto local = [](int64_t aMs) { return FormatDateTime("dd.mm.yyyy hh:nn:ss", UnixMsToLocalDateTime(aMs)); };
  const int64_t even = 1780315200000;  // a whole even second
  // A tie goes to the even neighbour: 0.5 s falls back to 0, while 1.5 s rises to 2. Rounding
  // halves up would give 1 for the first. Off the tie the nearer second wins: 499 ms gives 0 and
  // 501 ms gives 1.
  EXPECT_EQ(TEmailNotification::PollTimeText(even + 500), local(even));
  EXPECT_EQ(TEmailNotification::PollTimeText(even + 1500), local(even + 2000));
  EXPECT_EQ(TEmailNotification::PollTimeText(even + 499), local(even));
  EXPECT_EQ(TEmailNotification::PollTimeText(even + 501), local(even + 1000));
}

TEST_F(EmailNotifications, AddressesOfTheChosenListsAndWarningsOfMissingOnes) {
  const std::string description = Rule->Description();
  // The known list is given twice, with an unknown GUID between. The addresses come out twice,
  // since duplicates are kept, and the unknown list is skipped with a warning in the journal.
  Rule->NotificationRecipientsLists() = {List, TGUID::NewGUID(), List};
  EXPECT_EQ(Rule->GetRecipientAddresses(),
            (TLines{"first@example.com", "second@example.com", "first@example.com", "second@example.com"}));
  auto none = std::make_shared<TEmailNotification>(Device.get());
  Device->AddNotification(none);
  // Asking is enough to write a warning. The rule has no sources yet, so this row carries the text
  // for missing events.
  EXPECT_FALSE(none->HasRecipients());
  // Adding a source changes the rule's description, which tells the warning from Notify apart from
  // the one before it.
  none->Sources() = {{Device->GUID(), TEventType::Error}};
  Device->SetErrorFlag(true);
  none->Notify(TNotificationType::Disturbance);
  auto rows = JournalRows();
  ASSERT_EQ(rows.size(), 3u);  // not found; empty list when asked, and when notified; nothing queued
  EXPECT_EQ(rows[0].Text, "Один или несколько списков получателей оповещения \"" + description +
                              "\" прибора \"Котельная\" {00012345} не найдены");
  EXPECT_EQ(rows[0].Severity, 1);
  EXPECT_EQ(rows[0].Source, Device->GUID().ToString());
  EXPECT_EQ(rows[1].Text,
            "Список получателей оповещения \"<События отсутствуют!> [Не чаще 00:05:00]\" прибора \"Котельная\" "
            "{00012345} пуст");
  EXPECT_EQ(rows[2].Text,
            "Список получателей оповещения \"<Ошибки: 1> [Не чаще 00:05:00]\" прибора \"Котельная\" {00012345} пуст");
  EXPECT_EQ(Runner->Pending(), 0u);
}

TEST_F(EmailNotifications, AThresholdViolationIsMailedAndARefusedPasswordJournalledWithoutIt) {
  test::TTempFolder certificates;
  const std::string password = "S3cr3t-Пароль";
  test::TSMTPServerProcess server("plain", certificates.Path(), "operator", password);
  Client->Server = "127.0.0.1";
  Client->Port = server.Port();
  Client->Authentication = true;
  Client->Username = "operator";
  Client->Password = password;
  Rule->Sources() = {{Up->GUID(), TEventType::Threshold}};
  // Without this only the violation would be mailed, and the wait for two mails below could not be
  // met.
  Rule->SetNormalizationNotification(true);
  Measure(35);
  ProceedNotifications(*Device);
  // 20 lies between the thresholds of 10 and 30, so the violation has ended and the second mail is
  // the reassurance.
  Measure(20);
  ProceedNotifications(*Device);
  auto mails = server.WaitMails(2);
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0]["subject"], "Оповещение от Kavex Merovia");
  EXPECT_EQ(mails[0]["rcpt_tos"], (nlohmann::json{"first@example.com", "second@example.com"}));
  std::string body = mails[0]["body"];
  // Mail lines end in CR LF; without the CRs the body can be compared with plain line feeds.
  std::erase(body, '\r');
  EXPECT_EQ(body,
            "Котельная {00012345}\n" + PollLine() +
                "\n---\nКотельная {00012345}/Вход/T0, °C: Нарушение порогового значения! [35,0 °C @ ↑ 30,0 °C (!)]");
  std::string reassurance = mails[1]["body"];
  EXPECT_NE(reassurance.find("не нарушает порогового значения [20,0 °C"), std::string::npos) << reassurance;

  {
    // The earlier notices' sends may still read the settings on their threads.
    std::lock_guard lock(Client->Monitor());
    Client->Password = "wrong";
  }
  // The value was back to normal at 20, so 40 is a new violation and triggers a third notice, this
  // time with the wrong password.
  Measure(40);
  ProceedNotifications(*Device);
  std::vector<TRow> rows;
  for (const TRow& row : JournalRows())  // the notices' entries, without those of the thresholds
    if (row.Text.starts_with("Сработало") || row.Text.starts_with("Во время")) rows.push_back(row);
  // Three notices went off and the last one failed: three entries with severity 0 and one error
  // with severity 2.
  ASSERT_EQ(rows.size(), 4u);
  const std::string queued =
      "Сработало оповещение по электронной почте \"" + Rule->Description() + "\" прибора \"Котельная\" {00012345}";
  // The entry is written when the notice goes off, before the outcome of the send is known, so the
  // failing third notice has one too.
  for (int i : {0, 1, 2}) {
    EXPECT_EQ(rows[i].Text, queued);
    EXPECT_EQ(rows[i].Severity, 0);
  }
  EXPECT_EQ(rows[3].Severity, 2);
  EXPECT_TRUE(rows[3].Text.starts_with("Во время срабатывания оповещения \"" + Rule->Description())) << rows[3].Text;
  EXPECT_NE(rows[3].Text.find("Login denied"), std::string::npos) << rows[3].Text;
  // The reason of the failure is journalled, but the password that was tried must not appear in
  // it.
  EXPECT_EQ(rows[3].Text.find("wrong"), std::string::npos) << rows[3].Text;
  EXPECT_EQ(rows[3].Source, Device->GUID().ToString());
  // Still the two mails from before: the refused third one never got through.
  EXPECT_EQ(server.Mails().size(), 2u);
}

// A man in the middle strips the server's STARTTLS offer: the notice in the mode "STARTTLS when
// offered" with a login is refused with one error that names the mode allowing a plain login,
// and the server never sees the login.
TEST_F(EmailNotifications, AStrippedSTARTTLSOfferWithALoginIsJournalledAndTheLoginNeverSent) {
  test::TTempFolder certificates;
  // The certificates must exist before the server starts, as it is given their folder.
  test::MakeTestCertificates(certificates.Path());
  test::TSMTPServerProcess server("stripped", certificates.Path(), "operator", "S3cr3t");
  Client->Server = "127.0.0.1";
  Client->Port = server.Port();
  Client->IdUseTLS = TSMTPClient::TIdUseTLS::utUseExplicitTLS;
  // The client knows the test authority, so a missing certificate cannot be what makes the send
  // fail.
  Client->CertificateAuthorityFile = certificates.File("ca.pem");
  Client->Authentication = true;
  Client->Username = "operator";
  Client->Password = "S3cr3t";
  Rule->Sources() = {{Up->GUID(), TEventType::Threshold}};
  Measure(35);
  ProceedNotifications(*Device);
  std::vector<TRow> rows;
  // Severity 2 marks errors; the entry that the notice went off has severity 0 and is left out.
  for (const TRow& row : JournalRows())
    if (row.Severity == 2) rows.push_back(row);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].Text.starts_with("Во время срабатывания оповещения \"" + Rule->Description())) << rows[0].Text;
  EXPECT_NE(rows[0].Text.find("utNoTLSSupport"), std::string::npos) << rows[0].Text;
  // The password must not be in the journal either.
  EXPECT_EQ(rows[0].Text.find("S3cr3t"), std::string::npos) << rows[0].Text;
  EXPECT_TRUE(server.Mails().empty());
  // This is the point of the test: the refusal has to come before the login is sent, since the
  // connection is not encrypted.
  EXPECT_TRUE(server.Logins().empty());
}

TEST_F(EmailNotifications, ATestNoticeRaisesItsErrorAndJournalsNothing) {
  Client->Server = "127.0.0.1";
  // No mail server is expected on this port, so the connection fails.
  Client->Port = 1;
  // A test notice is sent within the call, and its failure reaches the caller as an exception
  // instead of a journal row. Not even the entry that a notice went off is written.
  EXPECT_THROW(Rule->Notify(TNotificationType::Test), ESMTPError);
  EXPECT_TRUE(JournalRows().empty());
}

}  // namespace
}  // namespace km
