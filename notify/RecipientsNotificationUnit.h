#pragma once
// What the kinds that deliver to the members of chosen recipient lists of their client share
// (e-mail, SMS, Telegram, Viber): the chosen lists and their keys in the device file, the look-up
// of the lists with its two warnings, and the hand-over of a disturbance or reassurance notice to
// the notification task runner, which journals the queued notice, sends, and journals a failure.
#include "base/GUID.h"
#include "notify/NotificationUnit.h"

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <type_traits>
#include <vector>

namespace km {

class TRecipientsNotification : public TNotification, public std::enable_shared_from_this<TRecipientsNotification> {
 public:
  // The chosen lists (GUIDs of the client's recipient lists), in the order chosen.
  std::vector<TGUID>& NotificationRecipientsLists() { return FNotificationRecipientsLists; }
  const std::vector<TGUID>& NotificationRecipientsLists() const { return FNotificationRecipientsLists; }

  // The base's keys, then "NotificationRecipientsList%d" for every GUID.
  void SaveNotification(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  void LoadNotification(const TMemIniFile& aMemIniFile, const std::string& aSection) override;
  // The lists come over only from a rule of the same kind: a list GUID means nothing to another
  // kind's client.
  void Assign(const TNotificationRule& aSource) override;

 protected:
  explicit TRecipientsNotification(TDevice* aOwner) : TNotification(aOwner) {}

  // The members of the chosen lists in order, a member of several lists once per list; journals
  // once when a list is missing (or no client is installed) and once when the rule names no
  // list. aMembers(client, GUID) gives the members of that list or nullptr; it runs under the
  // client's lock, which the settings dialog takes to replace the lists.
  template <class TClient, class TMembers>
  auto CollectRecipients(const std::shared_ptr<TClient>& aClient, TMembers aMembers) const {
    std::remove_cvref_t<decltype(*aMembers(*aClient, TGUID()))> result;
    bool missing = false;
    for (const TGUID& guid : FNotificationRecipientsLists) {
      if (!aClient) {
        missing = true;
        continue;
      }
      std::lock_guard lock(aClient->Monitor());
      if (const auto* members = aMembers(*aClient, guid))
        result.insert(result.end(), members->begin(), members->end());
      else
        missing = true;
    }
    JournalRecipientsLookup(missing);
    return result;
  }

  // Hands aSend over to the notification task runner: it journals the queued notice, sends, and
  // journals the message of a failure. The task keeps the rule and its device alive. A runner
  // that is missing or full is journalled as a failure at once; a rule without a device sends
  // nothing.
  void DeliverInBackground(std::function<void(std::stop_token aStop)> aSend);

 private:
  void JournalRecipientsLookup(bool aMissing) const;

  std::vector<TGUID> FNotificationRecipientsLists;
};

}  // namespace km
