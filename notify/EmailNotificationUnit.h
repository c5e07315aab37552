#pragma once
// The notification kind that mails a plain-text message to the addresses of chosen e-mail
// recipient lists of the e-mail client. The message is built on the polling thread from the
// device's state at that moment; a disturbance or reassurance notice is then delivered by the
// notification task runner, a test notice at once on the calling thread.
#include "base/DateUtils.h"
#include "notify/NotificationUnit.h"

#include <memory>
#include <string>
#include <vector>

namespace km {

class TEmailNotification : public TNotification, public std::enable_shared_from_this<TEmailNotification> {
 public:
  explicit TEmailNotification(TDevice* aOwner) : TNotification(aOwner) {}

  static TGUID ClassIdentifier();
  TGUID Identifier() const override { return ClassIdentifier(); }
  std::shared_ptr<TNotificationRule> NewInstance(TDevice* aOwner) const override {
    return std::make_shared<TEmailNotification>(aOwner);
  }

  // The chosen lists (GUIDs of e-mail recipient lists of the client), in the order chosen.
  std::vector<TGUID>& NotificationRecipientsLists() { return FNotificationRecipientsLists; }
  const std::vector<TGUID>& NotificationRecipientsLists() const { return FNotificationRecipientsLists; }

  // A rule in a device's list must be owned by a shared pointer (the send task holds it).
  void Notify(TNotificationType aNotificationType) override;
  // Whether the chosen lists yield an address (journals the warnings GetRecipientAddresses does).
  bool HasRecipients() const override;
  void SaveNotification(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  void LoadNotification(const TMemIniFile& aMemIniFile, const std::string& aSection) override;
  void Assign(const TNotificationRule& aSource) override;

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

 private:
  std::vector<TGUID> FNotificationRecipientsLists;
};

// The body lines of a notice of aNotificationType for any rule: the messenger kinds send the
// e-mail body as their text.
std::vector<std::string> NotificationMessageLines(const TNotification& aRule,
                                                  TNotification::TNotificationType aNotificationType);

}  // namespace km
