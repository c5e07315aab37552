#pragma once
// What the Telegram and Viber notification kinds share: the chosen recipient lists of their
// client, the e-mail body as the message text (each line ended by CR LF), and the delivery: a
// test at once on the calling thread, any other notice handed to the notification task runner,
// which sends to each chat in order and stops at the first failure (journalled once).
#include "notify/MessengerClientUnit.h"
#include "notify/NotificationUnit.h"

#include <memory>
#include <string>
#include <vector>

namespace km {

class TMessengerNotification : public TNotification, public std::enable_shared_from_this<TMessengerNotification> {
 public:
  // The chosen lists (GUIDs of the client's recipient lists), in the order chosen.
  std::vector<TGUID>& NotificationRecipientsLists() { return FNotificationRecipientsLists; }
  const std::vector<TGUID>& NotificationRecipientsLists() const { return FNotificationRecipientsLists; }

  // A rule in a device's list must be owned by a shared pointer (the send task holds it).
  void Notify(TNotificationType aNotificationType) override;
  bool HasRecipients() const override;
  void SaveNotification(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  void LoadNotification(const TMemIniFile& aMemIniFile, const std::string& aSection) override;
  void Assign(const TNotificationRule& aSource) override;

  // The chats of the chosen lists in order, a chat of several lists once per list; journals once
  // when a list is missing and once when the rule names no list.
  std::vector<TChat> GetRecipientChats() const;
  // The message of a notice: the e-mail body's lines, each followed by CR LF.
  std::string Message(TNotificationType aNotificationType) const;

 protected:
  explicit TMessengerNotification(TDevice* aOwner) : TNotification(aOwner) {}
  // The process-wide client of the kind; nullptr while none is installed.
  virtual std::shared_ptr<TMessengerClient> Client() const = 0;

 private:
  std::vector<TGUID> FNotificationRecipientsLists;
};

}  // namespace km
