#pragma once
// What the notifications list dialog edits, without widgets: the rules of one device (copies)
// or the rules to give a group of devices, with adding a rule of a kind, editing, deleting and
// switching on and off, and the hand-over to the devices on OK. Nothing reaches a device before
// ApplyToDevice or ApplyToDevices.
#include "notify/NotificationUnit.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km {

class TDevice;

KM_RESOURCESTRING_EXTERN(SDeleteNotificationQuestion);

class TNotificationsListModel {
 public:
  // Edits a rule in place (the rule dialog); true on OK.
  using TEditNotification = std::function<bool(TDevice* aDevice, TNotification& aNotification)>;

  struct TItem {
    bool Checked;
    int ImageIndex;  // the kind's picture in the list's image list
    std::string Text;
  };

  // Copies of the device's rules, each with a new GUID; the list edits these.
  void LoadNotifications(TDevice& aDevice);
  // The device whose rules are edited; null for a group.
  TDevice* Device() const { return FDevice; }

  const std::vector<std::shared_ptr<TNotification>>& Notifications() const { return FRules; }
  std::vector<TItem> Items() const;

  // A new rule of the registered kind, owned by the device (none for a group), through aEdit;
  // kept only on OK. Returns its index or −1.
  int Add(const TGUID& aKind, const TEditNotification& aEdit);
  // The rule at aIndex through aEdit; true on OK.
  bool Edit(int aIndex, const TEditNotification& aEdit);
  // Asks "Удалить оповещение "…"?" (Yes/No, No the default) and on Yes removes the rule.
  bool Delete(int aIndex);
  void SetActive(int aIndex, bool aActive);

  // Replaces the device's rules by the list, under the device's monitor. A rule that comes back
  // unchanged is the device's own rule kept as it was, GUID and run-time state (an alarm whose
  // return-to-normal notice is owed, the tolerance counter, the last notice) included.
  void ApplyToDevice();
  // Gives every device, in order and each under its monitor, its own copies of the list: the
  // group pseudo-sources expand on that device. A copy that fails stops the hand-over there.
  void ApplyToDevices(const std::vector<TDevice*>& aDevices);

 private:
  TDevice* FDevice = nullptr;
  std::vector<std::shared_ptr<TNotification>> FRules;
  // Beside each rule, the device's rule it was copied from (none for an added rule).
  std::vector<std::shared_ptr<TNotificationRule>> FOriginals;
};

// The kind's picture in the list's image list (sound 4, e-mail 6, SMS 8, command line 10,
// Telegram 12, Viber 14); −1 for another kind.
int NotificationImageIndex(const TNotification& aNotification);

}  // namespace km
