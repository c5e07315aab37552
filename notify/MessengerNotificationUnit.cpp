/*
 * Collects the chats and builds the text on the calling thread, then sends through the shared
 * client. A test sends right there, so a failure reaches the caller; other notices become a
 * background task.
 */
#include "notify/MessengerNotificationUnit.h"

#include "notify/EmailNotificationUnit.h"

namespace km {

std::vector<TChat> TMessengerNotification::GetRecipientChats() const {
  return CollectRecipients(Client(), [](TMessengerClient& aClient, const TGUID& aList) {
    // A null result tells CollectRecipients that the list does not exist, as opposed to one
    // without chats.
    const TChatRecipients* list = aClient.FindRecipients(aList);
    return list ? &list->Chats() : nullptr;
  });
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
  // The task owns its chats and text and shares the client, so later edits to the lists do not
  // change a notice already queued.
  DeliverInBackground([client, chats = std::move(chats), text = std::move(text)](std::stop_token aStop) {
    for (const TChat& chat : chats) client->SendMessage(chat.ChatID, text, aStop);
  });
}

}  // namespace km
