#include "notify/MessengerNotificationUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/JournalUnit.h"
#include "notify/EmailNotificationUnit.h"
#include "notify/NotificationTaskRunnerUnit.h"

#include <mutex>

namespace km {

namespace {

KM_RESOURCESTRING(SMessageNotQueued, "Оповещение не поставлено в очередь отправки: слишком много оповещений ожидают отправки");

constexpr const char* ListKey = "NotificationRecipientsList%d";
constexpr size_t MaxLists = 1 << 12;

}  // namespace

std::vector<TChat> TMessengerNotification::GetRecipientChats() const {
  std::vector<TChat> chats;
  std::shared_ptr<TMessengerClient> client = Client();
  bool missing = false;
  for (const TGUID& guid : FNotificationRecipientsLists) {
    if (!client) {
      missing = true;
      continue;
    }
    std::lock_guard lock(client->Monitor());
    if (const TChatRecipients* list = client->FindRecipients(guid))
      chats.insert(chats.end(), list->Chats().begin(), list->Chats().end());
    else
      missing = true;
  }
  if (TDevice* device = Owner(); device && Journal) {
    if (missing) Journal->JournalNotificationRecipientsListNotFound(*device, *this);
    if (FNotificationRecipientsLists.empty()) Journal->JournalNotificationEmptyRecipientsList(*device, *this);
  }
  return chats;
}

bool TMessengerNotification::HasRecipients() const { return !GetRecipientChats().empty(); }

std::string TMessengerNotification::Message(TNotificationType aNotificationType) const {
  std::string text;
  for (const std::string& line : NotificationMessageLines(*this, aNotificationType)) text += line + "\r\n";
  return text;
}

void TMessengerNotification::Notify(TNotificationType aNotificationType) {
  std::vector<TChat> chats = GetRecipientChats();
  if (chats.empty()) return;
  std::string text = Message(aNotificationType);
  std::shared_ptr<TMessengerClient> client = Client();
  if (aNotificationType == TNotificationType::Test) {
    for (const TChat& chat : chats) client->SendMessage(chat.ChatID, text);
    return;
  }
  TDevice* owner = Owner();
  if (!owner) return;

  // The task keeps the rule and its device alive; a device outside the global list (a copy being
  // edited) is kept by whoever made it.
  TDeviceRef device = FindDevice(owner->GUID());
  if (device.get() != owner) device.reset();
  std::shared_ptr<TMessengerNotification> self = shared_from_this();
  auto task = [self, device, owner, client, chats = std::move(chats), text = std::move(text)](std::stop_token aStop) {
    if (Journal) Journal->JournalNotificationQueued(*owner, *self);
    try {
      for (const TChat& chat : chats) client->SendMessage(chat.ChatID, text, aStop);
    } catch (const std::exception& e) {
      if (Journal) Journal->JournalNotificationException(*owner, *self, e.what());
    }
  };
  std::shared_ptr<TNotificationTaskRunner> runner = GlobalNotificationTaskRunner();
  if ((!runner || !runner->Start(std::move(task), this)) && Journal)
    Journal->JournalNotificationException(*owner, *this, LoadResString(SMessageNotQueued));
}

void TMessengerNotification::SaveNotification(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  TNotification::SaveNotification(aMemIniFile, aSection);
  for (size_t i = 0; i < FNotificationRecipientsLists.size(); ++i)
    aMemIniFile.WriteGUID(aSection, Format(ListKey, static_cast<int>(i)), FNotificationRecipientsLists[i]);
}

void TMessengerNotification::LoadNotification(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  TNotification::LoadNotification(aMemIniFile, aSection);
  for (int i = 0; FNotificationRecipientsLists.size() < MaxLists; ++i) {
    const std::string key = Format(ListKey, i);
    if (!aMemIniFile.ValueExists(aSection, key)) break;
    FNotificationRecipientsLists.push_back(aMemIniFile.ReadGUID(aSection, key, TGUID::Empty()));
  }
}

void TMessengerNotification::Assign(const TNotificationRule& aSource) {
  TNotification::Assign(aSource);
  // Lists of the same kind only: a Telegram list's GUID means nothing to the Viber client.
  if (auto* source = dynamic_cast<const TMessengerNotification*>(&aSource); source && source->Identifier() == Identifier())
    FNotificationRecipientsLists = source->FNotificationRecipientsLists;
}

// The English twins of this module's texts.
void RegisterMessengerNotificationTexts() {
  AddEnglishResourceStrings({
      {&SMessageNotQueued, "The notification was not queued for sending: too many notifications are waiting"},
  });
}

}  // namespace km
