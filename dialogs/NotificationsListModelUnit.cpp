/*
 * Lets a device's notification rules be edited on copies and hands the result over on OK. FRules
 * holds the working rules and FOriginals, index for index, the device's rule each one was copied
 * from, so whatever adds or removes an entry does it in both. LoadNotifications fills the pair,
 * and ApplyToDevice settles it against the same device. For a group no device is loaded, and
 * ApplyToDevices builds separate rules for each target.
 */
#include "dialogs/NotificationsListModelUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "dialogs/ListIndexUnit.h"
#include "model/DeviceUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "notify/CommandLineNotificationUnit.h"
#include "notify/EmailNotificationUnit.h"
#include "notify/SMSNotificationUnit.h"
#include "notify/SoundNotificationUnit.h"
#include "notify/TelegramNotificationUnit.h"
#include "notify/ViberNotificationUnit.h"

#include <mutex>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SDeleteNotificationQuestion, "Удалить оповещение \"%s\"?");

namespace {

std::shared_ptr<TNotification> NewRule(const TNotificationRule& aKind, TDevice* aOwner) {
  auto rule = std::dynamic_pointer_cast<TNotification>(aKind.NewInstance(aOwner));
  if (!rule) throw std::logic_error("a notification kind made a rule of another base");
  return rule;
}

// Everything a rule would save except its identity: two rules with the same text watch the same
// events in the same way.
std::string SettingsText(const TNotificationRule& aRule) {
  TMemIniFile ini("");
  aRule.SaveNotification(ini, "Notification");
  // A copy has a GUID of its own, so with this key left in no copy would equal its original and
  // ApplyToDevice would replace unchanged rules too.
  ini.DeleteKey("Notification", "GUID");
  return ini.GetStrings();
}

}  // namespace

int NotificationImageIndex(const TNotification& aNotification) {
  const std::pair<TGUID, int> images[] = {
      {TSoundNotification::ClassIdentifier(), 4},     {TEmailNotification::ClassIdentifier(), 6},
      {TSMSNotification::ClassIdentifier(), 8},       {TCommandLineNotification::ClassIdentifier(), 10},
      {TTelegramNotification::ClassIdentifier(), 12}, {TViberNotification::ClassIdentifier(), 14}};
  for (const auto& [identifier, index] : images)
    if (aNotification.Identifier() == identifier) return index;
  return -1;
}

void TNotificationsListModel::LoadNotifications(TDevice& aDevice) {
  FDevice = &aDevice;
  FRules.clear();
  FOriginals.clear();
  std::lock_guard lock(aDevice.Monitor());
  for (const auto& original : aDevice.Notifications()) {
    auto copy = std::dynamic_pointer_cast<TNotification>(original->NewInstance(&aDevice));
    // A rule of another base is left out of both vectors, which keeps their indexes matched.
    if (!copy) continue;
    copy->Assign(*original);
    FRules.push_back(std::move(copy));
    FOriginals.push_back(original);
  }
}

std::vector<TNotificationsListModel::TItem> TNotificationsListModel::Items() const {
  std::vector<TItem> items;
  for (const auto& rule : FRules) items.push_back({rule->Active(), NotificationImageIndex(*rule), rule->Description()});
  return items;
}

int TNotificationsListModel::Add(const TGUID& aKind, const TEditNotification& aEdit) {
  const TNotificationClass* kind = FindNotificationClass(aKind);
  if (!kind) return -1;
  auto rule = std::dynamic_pointer_cast<TNotification>(kind->Create(FDevice));
  if (!rule || !aEdit(FDevice, *rule)) return -1;
  FRules.push_back(std::move(rule));
  // The null original marks the rule as new, so ApplyToDevice hands it over without a comparison.
  FOriginals.push_back(nullptr);
  return static_cast<int>(FRules.size()) - 1;
}

bool TNotificationsListModel::Edit(int aIndex, const TEditNotification& aEdit) {
  // aEdit works on the stored rule itself and nothing here undoes it, so a callback that returns
  // false must leave the rule as it found it.
  return ValidListIndex(FRules, aIndex) && aEdit(FDevice, *FRules[aIndex]);
}

bool TNotificationsListModel::Delete(int aIndex) {
  if (!ValidListIndex(FRules, aIndex)) return false;
  if (!UserDialogs().AskYesNo(LoadResStringFormat(SDeleteNotificationQuestion, {FRules[aIndex]->Description()})))
    return false;
  FRules.erase(FRules.begin() + aIndex);
  FOriginals.erase(FOriginals.begin() + aIndex);
  return true;
}

void TNotificationsListModel::SetActive(int aIndex, bool aActive) {
  if (ValidListIndex(FRules, aIndex)) FRules[aIndex]->SetActive(aActive);
}

void TNotificationsListModel::ApplyToDevice() {
  if (!FDevice) return;
  std::vector<std::shared_ptr<TNotificationRule>> rules;
  // With rule A untouched, B edited and C added, the result is the original of A, the copy of B,
  // then C, in list order.
  for (size_t i = 0; i < FRules.size(); ++i) {
    const auto& original = FOriginals[i];
    if (original && SettingsText(*original) == SettingsText(*FRules[i]))
      rules.push_back(original);
    else
      rules.push_back(FRules[i]);
  }
  // The kept originals survive ClearNotifications because rules shares their ownership.
  std::lock_guard lock(FDevice->Monitor());
  FDevice->ClearNotifications();
  for (auto& rule : rules) FDevice->AddNotification(std::move(rule));
  // The list is empty from here on while FDevice stays set, so LoadNotifications has to run before
  // the model serves this device again.
  FRules.clear();
  FOriginals.clear();
}

void TNotificationsListModel::ApplyToDevices(const std::vector<TDevice*>& aDevices) {
  for (TDevice* device : aDevices) {
    std::lock_guard lock(device->Monitor());
    device->ClearNotifications();
    // Each device gets fresh objects, so FRules stays intact for the next one. The rule joins the
    // device first and takes its settings afterwards, both under the same lock.
    for (const auto& rule : FRules) device->AddNotification(NewRule(*rule, device))->Assign(*rule);
  }
}

void RegisterNotificationsListModelTexts() {
  AddEnglishResourceStrings({{&SDeleteNotificationQuestion, "Delete notification \"%s\"?"}});
}

}  // namespace km
