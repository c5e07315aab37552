// What the four kinds that deliver to recipient lists share, checked once per kind: their lists
// in the device file, lists taken over only from a rule of the same kind, the warnings of the
// look-up, and a notice that cannot be handed to the task runner journalled as an error.
#include "base/IniFilesClassHelperUnit.h"
#include "base/SQLiteConnectionUnit.h"
#include "model/JournalUnit.h"
#include "notify/EmailNotificationUnit.h"
#include "notify/GSMClientUnit.h"
#include "notify/NotificationTaskRunnerUnit.h"
#include "notify/SMSNotificationUnit.h"
#include "notify/SMTPClientUnit.h"
#include "notify/TelegramClientUnit.h"
#include "notify/TelegramNotificationUnit.h"
#include "notify/ViberClientUnit.h"
#include "notify/ViberNotificationUnit.h"

#include "NotifyTestSupport.h"
#include "tests/support/ConfigurationScope.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km {
namespace {

using TEventType = TNotification::TEventType;
using TNotificationType = TNotification::TNotificationType;

class RecipientsNotifications : public test::TRuleDeviceFixture {
 protected:
  RecipientsNotifications() {
    Journal = std::make_unique<TJournal>();
    Journal->InitializeJournal();
    auto emails = std::make_unique<TEmailRecipients>();
    emails->Emails() = {"duty@example.com"};
    Lists.push_back(emails->GUID());
    Smtp->EmailRecipientsLists.push_back(std::move(emails));
    auto numbers = std::make_unique<TSMSRecipients>();
    numbers->Numbers() = {"+79161234567"};
    Lists.push_back(numbers->GUID());
    Gsm->SMSRecipientsLists.push_back(std::move(numbers));
    auto telegram = std::make_unique<TTelegramRecipients>();
    telegram->Chats() = {{"1", ""}};
    Lists.push_back(telegram->GUID());
    Telegram->RecipientsLists.push_back(std::move(telegram));
    auto viber = std::make_unique<TViberRecipients>();
    viber->Chats() = {{"2", ""}};
    Lists.push_back(viber->GUID());
    Viber->RecipientsLists.push_back(std::move(viber));
    SetGlobalSMTPClient(Smtp);
    SetGlobalGSMClient(Gsm);
    SetGlobalTelegramClient(Telegram);
    SetGlobalViberClient(Viber);
  }
  ~RecipientsNotifications() override {
    SetGlobalNotificationTaskRunner(nullptr);
    SetGlobalViberClient(nullptr);
    SetGlobalTelegramClient(nullptr);
    SetGlobalGSMClient(nullptr);
    SetGlobalSMTPClient(nullptr);
    Journal.reset();
  }

  // Rules of the four kinds, each naming its client's list, in the order of Lists.
  std::vector<std::shared_ptr<TRecipientsNotification>> Rules() {
    std::vector<std::shared_ptr<TRecipientsNotification>> rules = {
        std::make_shared<TEmailNotification>(Device.get()), std::make_shared<TSMSNotification>(Device.get()),
        std::make_shared<TTelegramNotification>(Device.get()), std::make_shared<TViberNotification>(Device.get())};
    for (size_t i = 0; i < rules.size(); ++i) rules[i]->NotificationRecipientsLists() = {Lists[i]};
    return rules;
  }

  // "severity text" of the journal's rows so far (the journal is closed, which writes them).
  std::vector<std::string> JournalRows() { return test::JournalRowsSoFar(" "); }

  test::TConfigurationScope Scope;
  std::shared_ptr<TSMTPClient> Smtp = std::make_shared<TSMTPClient>();
  std::shared_ptr<TGSMClient> Gsm = std::make_shared<TGSMClient>();
  std::shared_ptr<TTelegramClient> Telegram = std::make_shared<TTelegramClient>();
  std::shared_ptr<TViberClient> Viber = std::make_shared<TViberClient>();
  std::vector<TGUID> Lists;
};

TEST_F(RecipientsNotifications, ListsRoundTripAndComeOverOnlyFromARuleOfTheSameKind) {
  const auto rules = Rules();
  const auto others = Rules();
  for (size_t i = 0; i < rules.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "kind " << i);
    rules[i]->NotificationRecipientsLists().push_back(Lists[(i + 1) % Lists.size()]);
    TMemIniFile ini;
    rules[i]->SaveNotification(ini, "Notification0");
    EXPECT_EQ(ini.ReadString("Notification0", "NotificationRecipientsList1", ""),
              Lists[(i + 1) % Lists.size()].ToString());
    auto loaded = Rules()[i];
    loaded->NotificationRecipientsLists().clear();
    loaded->LoadNotification(ini, "Notification0");
    EXPECT_EQ(loaded->NotificationRecipientsLists(), rules[i]->NotificationRecipientsLists());
    for (size_t j = 0; j < others.size(); ++j) {
      auto target = Rules()[j];
      target->Assign(*rules[i]);
      EXPECT_EQ(target->NotificationRecipientsLists(),
                i == j ? rules[i]->NotificationRecipientsLists() : std::vector<TGUID>{Lists[j]})
          << "from kind " << i << " to kind " << j;
    }
  }
}

// No task runner (a stop under way): every kind journals its notice as not queued, once, and the
// lists of a rule that names a deleted list and a rule that names none are warned about.
TEST_F(RecipientsNotifications, ANoticeThatCannotBeQueuedAndMissingListsAreJournalledByEveryKind) {
  Measure(35);
  for (const auto& rule : Rules()) {
    rule->Sources() = {{Up->GUID(), TEventType::Threshold}};
    Device->AddNotification(rule);
    rule->Notify(TNotificationType::Disturbance);
    rule->NotificationRecipientsLists().push_back(TGUID::NewGUID());
    EXPECT_TRUE(rule->HasRecipients());
    rule->NotificationRecipientsLists().clear();
    EXPECT_FALSE(rule->HasRecipients());
  }
  const std::vector<std::string> rows = JournalRows();
  size_t notQueued = 0, missing = 0, none = 0;
  for (const std::string& row : rows) {
    if (row.starts_with("2 ") && row.find("слишком много оповещений ожидают отправки") != std::string::npos)
      ++notQueued;
    if (row.starts_with("1 ") && row.find("не найден") != std::string::npos) ++missing;
    if (row.starts_with("1 ") && row.find("пуст") != std::string::npos) ++none;
  }
  EXPECT_EQ(notQueued, 4u) << testing::PrintToString(rows);
  EXPECT_EQ(missing, 4u) << testing::PrintToString(rows);
  EXPECT_EQ(none, 4u) << testing::PrintToString(rows);
}

}  // namespace
}  // namespace km
