#pragma once
// The notification kind that sends a short, line-oriented SMS through the GSM modem client to
// the numbers of chosen SMS recipient lists. The text is built on the polling thread from the
// device's state at that moment, in the form the client's message format asks for: full texts
// in the interface's language for UCS2, fixed Latin words that survive the GSM 7-bit alphabet
// otherwise. A disturbance or reassurance notice is then delivered by the notification task
// runner, a test notice at once on the calling thread.
#include "notify/RecipientsNotificationUnit.h"

#include <memory>
#include <string>
#include <vector>

namespace km {

class TSMSNotification : public TRecipientsNotification {
 public:
  explicit TSMSNotification(TDevice* aOwner) : TRecipientsNotification(aOwner) {}

  static TGUID ClassIdentifier();
  TGUID Identifier() const override { return ClassIdentifier(); }
  std::shared_ptr<TNotificationRule> NewInstance(TDevice* aOwner) const override {
    return std::make_shared<TSMSNotification>(aOwner);
  }

  // A rule in a device's list must be owned by a shared pointer (the send task holds it).
  void Notify(TNotificationType aNotificationType) override;
  bool HasRecipients() const override;

  // The numbers of the chosen lists in order (a number in two lists twice); journals once when a
  // list is missing and once when the rule names no list.
  std::vector<std::string> GetRecipientNumbers() const;
  // The text lines of each notification type, in the UCS2 form or the GSM 7-bit form.
  std::vector<std::string> DisturbanceMessage(bool aUCS2) const;
  std::vector<std::string> ReassuranceMessage(bool aUCS2) const;
  std::vector<std::string> TestMessage(bool aUCS2) const;

 private:
  std::vector<std::string> EventsMessage(bool aReassurance, bool aUCS2) const;
};

}  // namespace km
