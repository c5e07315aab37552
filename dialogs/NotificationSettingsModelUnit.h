#pragma once
// What the notification rule dialog edits, without widgets: the events list of the rule's device
// (or the nine group items that stand for pseudo-sources), the check and uncheck menus, the
// common settings it writes on OK, whether OK may be pressed, and the test notice sent from a
// temporary rule on a worker thread.
#include "base/ControlStateUnit.h"
#include "notify/NotificationUnit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace km {

class INotificationSettingsFrame;
class TDevice;

// One line of the events list. Object items carry their object's GUID; group items the
// pseudo-source's GUID and its number.
struct TNotificationEventItem {
  std::string Text;
  std::string Tag;  // "error", "warning", "threshold", "device-errors" … "high-thresholds"
  TGUID Object;
  int PseudoSource = 0;  // 1 … 9 for a group item, else 0
};

// The device's error and warning, then per channel its error and warning and per parameter of
// that channel its error, warning and one item per threshold.
std::vector<TNotificationEventItem> DeviceEventItems(const TDevice& aDevice);
// The nine pseudo-source items of a rule edited for a group of devices.
std::vector<TNotificationEventItem> GroupEventItems();
// The event type an item stands for.
TNotification::TEventType EventItemType(const TNotificationEventItem& aItem);

// The entries of the check and uncheck menus.
enum class TEventItemGroup { All, Errors, Warnings, Thresholds };
bool EventItemInGroup(const TNotificationEventItem& aItem, TEventItemGroup aGroup);
// Sets every item of the group to aChecked and leaves the others.
void CheckEventItems(const std::vector<TNotificationEventItem>& aItems, std::vector<bool>& aChecked,
                     TEventItemGroup aGroup, bool aValue);

// The first page's values. The cooldown is a duration in seconds, days included.
struct TNotificationCommonSettings {
  std::vector<bool> Checked;  // one per event item
  bool StrictCondition = false;
  int32_t ToleranceValue = 1;
  int64_t CooldownSeconds = 300;
  bool NormalizationNotification = false;
};

// The rule on screen: an item is checked when the rule has its (object, event type) pair.
TNotificationCommonSettings GetNotificationSettings(const std::vector<TNotificationEventItem>& aItems,
                                                    const TNotification& aRule);
// Writes the screen into the rule: the sources become the checked items in list order (sources
// without an item, of deleted objects, are dropped); tolerance at least 1. Active flag, GUID and
// comment stay.
void SetNotificationSettings(const std::vector<TNotificationEventItem>& aItems,
                             const TNotificationCommonSettings& aSettings, TNotification& aRule);
// OK and Test: at least one event checked and the kind's page (when there is one) valid.
bool ValidateNotificationSettings(const TNotificationCommonSettings& aSettings,
                                  const INotificationSettingsFrame* aFrame);
// The same with what enables a disabled OK and Test: an event ticked, then the page's reason.
TControlState NotificationSettingsState(const TNotificationCommonSettings& aSettings,
                                        const INotificationSettingsFrame* aFrame);

// The return-to-normal notice makes sense only for the kinds that send a message.
bool NormalizationNotificationEnabled(const TNotification& aRule);
// The return-to-normal box, which for the other kinds says why it does not answer.
TControlState NormalizationNotificationState(const TNotification& aRule);
// The dialog's caption for the rule's kind.
std::string NotificationSettingsCaption(const TNotification& aRule);

// Cooldown (fraction of a day) and seconds, both ways; never negative.
int64_t CooldownToSeconds(TDateTime aCooldown);
TDateTime SecondsToCooldown(int64_t aSeconds);

// A test notice from a temporary rule, on a thread of its own behind an indeterminate progress
// window; the end (the rule and window released, then "Проверка оповещения завершена" or the
// failure's message) is handed to the main thread. The edited rule is never touched.
class TNotificationTest {
 public:
  TNotificationTest() = default;
  // Waits for a test under way; what it hands to the main thread afterwards does nothing.
  ~TNotificationTest();
  TNotificationTest(const TNotificationTest&) = delete;
  TNotificationTest& operator=(const TNotificationTest&) = delete;

  // aRule is the temporary rule, already filled; aEnded runs on the main thread at the end.
  void Start(std::shared_ptr<TNotification> aRule, std::function<void()> aEnded = {});
  bool Running() const;

 private:
  struct TState;
  std::shared_ptr<TState> FState;
  std::thread FThread;
};

}  // namespace km
