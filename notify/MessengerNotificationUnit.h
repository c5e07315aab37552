#pragma once
// What the Telegram and Viber notification kinds share: the chosen recipient lists of their
// client, the e-mail body as the message text (each line ended by CR LF), and the delivery: a
// test at once on the calling thread, any other notice handed to the notification task runner,
// which sends to each chat in order and stops at the first failure (journalled once).
#include "notify/MessengerClientUnit.h"
#include "notify/RecipientsNotificationUnit.h"

#include <memory>
#include <string>
#include <vector>

namespace km {

class TMessengerNotification : public TRecipientsNotification {
 public:
  // A rule in a device's list must be owned by a shared pointer (the send task holds it).
  void Notify(TNotificationType aNotificationType) override;
  bool HasRecipients() const override;

  // The chats of the chosen lists in order, a chat of several lists once per list; journals once
  // when a list is missing and once when the rule names no list.
  std::vector<TChat> GetRecipientChats() const;
  // The message of a notice: the e-mail body's lines, each followed by CR LF.
  std::string Message(TNotificationType aNotificationType) const;

 protected:
  explicit TMessengerNotification(TDevice* aOwner) : TRecipientsNotification(aOwner) {}
  // The process-wide client of the kind; nullptr while none is installed.
  virtual std::shared_ptr<TMessengerClient> Client() const = 0;
};

}  // namespace km
