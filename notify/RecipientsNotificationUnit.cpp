/*
 * Keeps a rule's chosen recipient lists in step with the device file and with copies of the rule,
 * and runs its sending on the task runner. Saving, loading and assigning each let the base class
 * do its part first and then handle the list GUIDs. A delivery is wrapped in a task that holds the
 * rule, and failures end up in the journal instead of reaching the polling thread.
 */
#include "notify/RecipientsNotificationUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/JournalUnit.h"
#include "notify/NotificationTaskRunnerUnit.h"
#include "notify/RecipientsUnit.h"

namespace km {

namespace {

KM_RESOURCESTRING(SNotQueued, "Оповещение не поставлено в очередь отправки: слишком много оповещений ожидают отправки");

constexpr const char* ListKey = "NotificationRecipientsList%d";

}  // namespace

void TRecipientsNotification::SaveNotification(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  // The base call must come first: it erases the section, which would wipe list keys written
  // before it and also removes leftovers of a longer earlier selection.
  TNotification::SaveNotification(aMemIniFile, aSection);
  for (size_t i = 0; i < FNotificationRecipientsLists.size(); ++i)
    aMemIniFile.WriteGUID(aSection, Format(ListKey, static_cast<int>(i)), FNotificationRecipientsLists[i]);
}

void TRecipientsNotification::LoadNotification(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  TNotification::LoadNotification(aMemIniFile, aSection);
  // Lists are appended to those the rule already holds, and the limit counts both. Reading ends at
  // the first gap: with keys 0, 1 and 3 present, only 0 and 1 are loaded.
  for (int i = 0; FNotificationRecipientsLists.size() < MaxRecipientsLists; ++i) {
    const std::string key = Format(ListKey, i);
    if (!aMemIniFile.ValueExists(aSection, key)) break;
    FNotificationRecipientsLists.push_back(aMemIniFile.ReadGUID(aSection, key, TGUID::Empty()));
  }
}

void TRecipientsNotification::Assign(const TNotificationRule& aSource) {
  TNotification::Assign(aSource);
  // The cast alone would accept another recipient kind, hence the comparison of identifiers; on a
  // mismatch the current lists stay.
  if (auto* source = dynamic_cast<const TRecipientsNotification*>(&aSource);
      source && source->Identifier() == Identifier())
    FNotificationRecipientsLists = source->FNotificationRecipientsLists;
}

// CollectRecipients sets aMissing only while looping over chosen lists, so a rule without lists
// arrives with false and one look-up makes at most one entry.
void TRecipientsNotification::JournalRecipientsLookup(bool aMissing) const {
  TDevice* device = Owner();
  if (!device || !Journal) return;
  if (aMissing) Journal->JournalNotificationRecipientsListNotFound(*device, *this);
  if (FNotificationRecipientsLists.empty()) Journal->JournalNotificationEmptyRecipientsList(*device, *this);
}

void TRecipientsNotification::DeliverInBackground(std::function<void(std::stop_token aStop)> aSend) {
  TDevice* owner = Owner();
  if (!owner) return;
  // A device outside the global list (a copy being edited) is kept by whoever made it.
  TDeviceRef device = FindDevice(owner->GUID());
  // An edited copy can carry the GUID of the listed device; holding that other object would not
  // keep this owner alive.
  if (device.get() != owner) device.reset();
  // shared_from_this needs the rule to be owned by a shared_ptr already, otherwise it throws.
  auto task = [self = shared_from_this(), device, owner, send = std::move(aSend)](std::stop_token aStop) {
    if (Journal) Journal->JournalNotificationQueued(*owner, *self);
    try {
      send(aStop);
    } catch (const std::exception& e) {
      if (Journal) Journal->JournalNotificationException(*owner, *self, e.what());
    }
  };
  // The local shared_ptr keeps the runner alive for the duration of Start.
  std::shared_ptr<TNotificationTaskRunner> runner = GlobalNotificationTaskRunner();
  if ((!runner || !runner->Start(std::move(task), this)) && Journal)
    Journal->JournalNotificationException(*owner, *this, LoadResString(SNotQueued));
}

// The English twins of this module's texts.
void RegisterRecipientsNotificationTexts() {
  AddEnglishResourceStrings({
      {&SNotQueued, "The notification was not queued for sending: too many notifications are waiting"},
  });
}

}  // namespace km
