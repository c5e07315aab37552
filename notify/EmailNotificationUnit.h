#pragma once
// The notification kind that mails a plain-text message to the addresses of chosen e-mail
// recipient lists of the e-mail client. The message is built on the polling thread from the
// device's state at that moment; a disturbance or reassurance notice is then delivered by the
// notification task runner, a test notice at once on the calling thread.
#include "base/DateUtils.h"
#include "notify/RecipientsNotificationUnit.h"

#include <memory>
#include <string>
#include <vector>

namespace km {

class TEmailNotification : public TRecipientsNotification {
 public:
  explicit TEmailNotification(TDevice* aOwner) : TRecipientsNotification(aOwner) {}

  static TGUID ClassIdentifier();
  TGUID Identifier() const override { return ClassIdentifier(); }
  std::shared_ptr<TNotificationRule> NewInstance(TDevice* aOwner) const override {
    return std::make_shared<TEmailNotification>(aOwner);
  }

  // A rule in a device's list must be owned by a shared pointer (the send task holds it).
  void Notify(TNotificationType aNotificationType) override;
  // Whether the chosen lists yield an address (journals the warnings GetRecipientAddresses does).
  bool HasRecipients() const override;

  // The addresses of the chosen lists in order, duplicates kept; journals once when a list is
  // missing and once when the rule names no list.
  std::vector<std::string> GetRecipientAddresses() const;
  // The body lines of each notification type.
  std::vector<std::string> DisturbanceMessage() const;
  std::vector<std::string> ReassuranceMessage() const;
  std::vector<std::string> TestMessage() const;
  static std::string Subject(TNotificationType aNotificationType);
  // The poll time of a message: CurrentDataTimestamp rounded to the second (halves to even),
  // as local time "dd.mm.yyyy hh:nn:ss".
  static std::string PollTimeText(int64_t aCurrentDataTimestamp);
};

// The body lines of a notice of aNotificationType for any rule: the messenger kinds send the
// e-mail body as their text.
std::vector<std::string> NotificationMessageLines(const TNotification& aRule,
                                                  TNotification::TNotificationType aNotificationType);

}  // namespace km
