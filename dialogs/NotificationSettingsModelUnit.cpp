/*
 * Builds the list of events a notification rule can watch, moves the rule's common settings to and
 * from the dialog, and test-runs a rule in the background. The list comes either from one device
 * or from fixed group rows, and its order is the link to the ticks: Checked[i] belongs to item i,
 * so reading and writing must use the same list. Validation joins the ticks with the state of the
 * kind's own page, if there is one. A test calls the rule's Notify on a worker thread and reports
 * its result on the main thread.
 */
#include "dialogs/NotificationSettingsModelUnit.h"

#include "base/StringUtils.h"
#include "dialogs/NotificationSettingsFrameInterfaceUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/ParameterUnit.h"
#include "model/ThresholdUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "notify/CommandLineNotificationUnit.h"
#include "notify/EmailNotificationUnit.h"
#include "notify/SMSNotificationUnit.h"
#include "notify/SoundNotificationUnit.h"
#include "notify/TelegramNotificationUnit.h"
#include "notify/ViberNotificationUnit.h"
#include "platform/MainThreadDispatcher.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace km {

namespace {

KM_RESOURCESTRING(STickEventReason, "Отметьте хотя бы одно событие");
KM_RESOURCESTRING(SNormalizationKindsReason,
                  "О возврате в норму сообщают только оповещения по электронной почте, СМС, Telegram и Viber");
KM_RESOURCESTRING(SGroupDeviceErrors, "Прибор: ошибки");
KM_RESOURCESTRING(SGroupDeviceWarnings, "Прибор: предупреждения");
KM_RESOURCESTRING(SGroupChannelsErrors, "Каналы: ошибки");
KM_RESOURCESTRING(SGroupChannelsWarnings, "Каналы: предупреждения");
KM_RESOURCESTRING(SGroupParametersErrors, "Параметры: ошибки");
KM_RESOURCESTRING(SGroupParametersWarnings, "Параметры: предупреждения");
// Three group rows share this label; GroupEventItems adds the mark that tells them apart, as in
// "Параметры: пороги (!!)".
KM_RESOURCESTRING(SGroupParametersThresholds, "Параметры: пороги");

KM_RESOURCESTRING(SNotificationSettingsCaption, "Настройки оповещения");
KM_RESOURCESTRING(SSoundNotificationSettingsCaption, "Настройки звукового оповещения");
KM_RESOURCESTRING(SEmailNotificationSettingsCaption, "Настройки оповещения по электронной почте");
KM_RESOURCESTRING(SSMSNotificationSettingsCaption, "Настройки СМС-оповещения");
KM_RESOURCESTRING(STelegramNotificationSettingsCaption, "Настройки Телеграм-оповещения");
KM_RESOURCESTRING(SViberNotificationSettingsCaption, "Настройки Viber-оповещения");
KM_RESOURCESTRING(SCommandLineNotificationSettingsCaption, "Настройки оповещения посредством выполнения команды");

KM_RESOURCESTRING(SNotificationTestCaption, "Проверка оповещения");
KM_RESOURCESTRING(SNotificationTestText, "Выполняется проверка оповещения...");
KM_RESOURCESTRING(SNotificationTestCompleted, "Проверка оповещения завершена");

using TEventType = TNotification::TEventType;

bool Is(const TNotification& aRule, const TGUID& aIdentifier) { return aRule.Identifier() == aIdentifier; }

}  // namespace

// Goes down the tree depth first: the device's two rows, then each channel's two, followed by its
// parameters, each with its thresholds right after it. One channel with one parameter and two
// thresholds gives eight items.
std::vector<TNotificationEventItem> DeviceEventItems(const TDevice& aDevice) {
  std::vector<TNotificationEventItem> items;
  const std::string device = aDevice.Name();
  items.push_back({LoadResStringFormat(SNotificationDeviceError, {device}), "error", aDevice.GUID()});
  items.push_back({LoadResStringFormat(SNotificationDeviceWarning, {device}), "warning", aDevice.GUID()});
  for (const auto& channel : aDevice.Channels()) {
    const std::string name = channel->ShortPath() + channel->Name();
    items.push_back({LoadResStringFormat(SNotificationChannelError, {name}), "error", channel->GUID()});
    items.push_back({LoadResStringFormat(SNotificationChannelWarning, {name}), "warning", channel->GUID()});
    for (const auto& parameter : channel->Parameters()) {
      const std::string pname = parameter->ShortPath() + parameter->ShortName();
      items.push_back({LoadResStringFormat(SNotificationParameterError, {pname}), "error", parameter->GUID()});
      items.push_back({LoadResStringFormat(SNotificationParameterWarning, {pname}), "warning", parameter->GUID()});
      for (const auto& threshold : parameter->Thresholds())
        items.push_back({LoadResStringFormat(SNotificationThreshold, {pname, threshold->SymbolicDescription()}),
                         "threshold", threshold->GUID()});
    }
  }
  return items;
}

// Makes nine rows that stand for kinds of sources instead of particular objects, so the same list
// serves any group of devices.
std::vector<TNotificationEventItem> GroupEventItems() {
  struct TRow {
    const TResourceString* Label;
    const char* Marks;
    const char* Tag;
  };
  static const TRow rows[] = {{&SGroupDeviceErrors, nullptr, "device-errors"},
                              {&SGroupDeviceWarnings, nullptr, "device-warnings"},
                              {&SGroupChannelsErrors, nullptr, "channels-errors"},
                              {&SGroupChannelsWarnings, nullptr, "channels-warnings"},
                              {&SGroupParametersErrors, nullptr, "parameters-errors"},
                              {&SGroupParametersWarnings, nullptr, "parameters-warnings"},
                              {&SGroupParametersThresholds, "!", "low-thresholds"},
                              {&SGroupParametersThresholds, "!!", "medium-thresholds"},
                              {&SGroupParametersThresholds, "!!!", "high-thresholds"}};
  std::vector<TNotificationEventItem> items;
  // Rows are numbered from 1 in table order, and the number selects the pseudo source. Reordering
  // the table would therefore tie the labels to other sources. Zero is left free because
  // EventItemType reads it as an ordinary item.
  int n = 0;
  for (const TRow& row : rows) {
    ++n;
    std::string text = LoadResString(*row.Label);
    if (row.Marks) text = Format("%s (%s)", text.c_str(), row.Marks);
    items.push_back({std::move(text), row.Tag, TNotification::PseudoSource(n), n});
  }
  return items;
}

// The pseudo source has to be asked first: group tags such as "device-errors" match neither
// comparison below and would otherwise count as thresholds.
TNotification::TEventType EventItemType(const TNotificationEventItem& aItem) {
  if (aItem.PseudoSource) return TNotification::PseudoSourceEventType(aItem.PseudoSource);
  if (aItem.Tag == "error") return TEventType::Error;
  if (aItem.Tag == "warning") return TEventType::Warning;
  return TEventType::Threshold;
}

bool EventItemInGroup(const TNotificationEventItem& aItem, TEventItemGroup aGroup) {
  switch (aGroup) {
    case TEventItemGroup::All: return true;
    case TEventItemGroup::Errors: return EventItemType(aItem) == TEventType::Error;
    case TEventItemGroup::Warnings: return EventItemType(aItem) == TEventType::Warning;
    case TEventItemGroup::Thresholds: return EventItemType(aItem) == TEventType::Threshold;
  }
  // Reached only with a value outside the enumeration; such a group contains no item.
  return false;
}

// Ticks or clears the items of one group and leaves the other ticks as they were. With an error, a
// warning and a threshold, all unticked, setting Errors to true gives true, false, false.
void CheckEventItems(const std::vector<TNotificationEventItem>& aItems, std::vector<bool>& aChecked,
                     TEventItemGroup aGroup, bool aValue) {
  // Brings the ticks to the length of the list, so that the loop can index both: missing entries
  // start unticked and surplus ones are dropped.
  aChecked.resize(aItems.size(), false);
  for (size_t i = 0; i < aItems.size(); ++i)
    if (EventItemInGroup(aItems[i], aGroup)) aChecked[i] = aValue;
}

// A TDateTime counts days, so 0.5 becomes 43200 seconds. Zero, negative, infinite and NaN
// cooldowns all become 0.
int64_t CooldownToSeconds(TDateTime aCooldown) {
  if (!std::isfinite(aCooldown) || aCooldown <= 0) return 0;
  // Beyond about 290 million years the seconds no longer fit: such a cooldown never ends anyway.
  return static_cast<int64_t>(std::llround(std::min(aCooldown, 1e14) * 86400.0));
}

// The inverse of CooldownToSeconds: 5400 seconds become 0.0625 days, and a negative number becomes
// 0.
TDateTime SecondsToCooldown(int64_t aSeconds) { return static_cast<double>(std::max<int64_t>(aSeconds, 0)) / 86400.0; }

// Asks the rule about each item by object and event type together, because an object's error and
// warning rows carry the same GUID.
TNotificationCommonSettings GetNotificationSettings(const std::vector<TNotificationEventItem>& aItems,
                                                    const TNotification& aRule) {
  TNotificationCommonSettings settings;
  for (const TNotificationEventItem& item : aItems)
    settings.Checked.push_back(aRule.ContainsEvent(item.Object, EventItemType(item)));
  settings.StrictCondition = aRule.StrictCondition();
  // A tolerance below 1 is shown as 1, the same lower limit that SetNotificationSettings applies
  // on writing.
  settings.ToleranceValue = std::max<int32_t>(aRule.ToleranceValue(), 1);
  settings.CooldownSeconds = CooldownToSeconds(aRule.Cooldown());
  settings.NormalizationNotification = aRule.NormalizationNotification();
  return settings;
}

// Rebuilds the rule's sources from the ticks instead of merging them, so a source that aItems does
// not list is gone afterwards.
void SetNotificationSettings(const std::vector<TNotificationEventItem>& aItems,
                             const TNotificationCommonSettings& aSettings, TNotification& aRule) {
  aRule.Sources().clear();
  // Both lengths are checked: items beyond the end of Checked count as unticked.
  for (size_t i = 0; i < aItems.size() && i < aSettings.Checked.size(); ++i)
    if (aSettings.Checked[i]) aRule.Sources().push_back({aItems[i].Object, EventItemType(aItems[i])});
  aRule.SetStrictCondition(aSettings.StrictCondition);
  aRule.SetToleranceValue(std::max<int32_t>(aSettings.ToleranceValue, 1));
  aRule.SetCooldown(SecondsToCooldown(aSettings.CooldownSeconds));
  aRule.SetNormalizationNotification(aSettings.NormalizationNotification);
}

bool ValidateNotificationSettings(const TNotificationCommonSettings& aSettings,
                                  const INotificationSettingsFrame* aFrame) {
  // Taking the answer from NotificationSettingsState keeps the plain yes or no in step with the
  // reason shown in the hints.
  return NotificationSettingsState(aSettings, aFrame).Enabled;
}

TControlState NotificationSettingsState(const TNotificationCommonSettings& aSettings,
                                        const INotificationSettingsFrame* aFrame) {
  // An empty tick list finds nothing and so counts as no event ticked.
  const bool any = std::find(aSettings.Checked.begin(), aSettings.Checked.end(), true) != aSettings.Checked.end();
  // A kind without settings of its own has no page, so aFrame may be null; a default state then
  // takes the page's place.
  return AllOf({ControlState(any, STickEventReason), aFrame ? aFrame->SettingsState() : TControlState{}});
}

// Compares class identifiers, so a new kind that reports the return to normal has to be added
// here, and also to the text of SNormalizationKindsReason.
bool NormalizationNotificationEnabled(const TNotification& aRule) {
  return Is(aRule, TEmailNotification::ClassIdentifier()) || Is(aRule, TSMSNotification::ClassIdentifier()) ||
         Is(aRule, TTelegramNotification::ClassIdentifier()) || Is(aRule, TViberNotification::ClassIdentifier());
}

TControlState NormalizationNotificationState(const TNotification& aRule) {
  return ControlState(NormalizationNotificationEnabled(aRule), SNormalizationKindsReason);
}

std::string NotificationSettingsCaption(const TNotification& aRule) {
  // The table holds pointers to the strings, so only the caption that matches is loaded. A kind
  // missing from it gets the general caption at the end.
  const std::pair<TGUID, const TResourceString*> captions[] = {
      {TSoundNotification::ClassIdentifier(), &SSoundNotificationSettingsCaption},
      {TEmailNotification::ClassIdentifier(), &SEmailNotificationSettingsCaption},
      {TSMSNotification::ClassIdentifier(), &SSMSNotificationSettingsCaption},
      {TTelegramNotification::ClassIdentifier(), &STelegramNotificationSettingsCaption},
      {TViberNotification::ClassIdentifier(), &SViberNotificationSettingsCaption},
      {TCommandLineNotification::ClassIdentifier(), &SCommandLineNotificationSettingsCaption}};
  for (const auto& [identifier, caption] : captions)
    if (Is(aRule, identifier)) return LoadResString(*caption);
  return LoadResString(SNotificationSettingsCaption);
}

// Shared by the owner, the worker thread and the queued end, so the end can still read its flags
// after the TNotificationTest is gone.
struct TNotificationTest::TState {
  std::atomic<bool> Running{false};
  // Cleared by the owner's destructor: the end handed to the main thread then does nothing.
  std::atomic<bool> Alive{true};
};

// Alive is cleared before the join, so the end of a running test shows no message and does not
// call back into an owner that has gone. The join then waits until Notify has returned.
TNotificationTest::~TNotificationTest() {
  if (FState) FState->Alive = false;
  if (FThread.joinable()) FThread.join();
}

bool TNotificationTest::Running() const { return FState && FState->Running; }

// Starts the test and returns without waiting for it; a call during a running test does nothing.
// Running stays true until the main thread has handled the end, not merely until Notify returns.
void TNotificationTest::Start(std::shared_ptr<TNotification> aRule, std::function<void()> aEnded) {
  if (Running()) return;
  // The thread of the previous test is finished but still joinable, and must be joined before
  // FThread can be assigned again.
  if (FThread.joinable()) FThread.join();
  if (!FState) FState = std::make_shared<TState>();
  FState->Running = true;
  std::shared_ptr<IProgressForm> progress = UserDialogs().CreateProgressForm(
      LoadResString(SNotificationTestCaption), LoadResString(SNotificationTestText), -1, false);
  try {
    // The closure is mutable because the rule, the window and the callback are moved on from it
    // into the queued call.
    FThread = std::thread([state = FState, rule = std::move(aRule), progress, ended = std::move(aEnded)]() mutable {
      std::exception_ptr failure;
      try {
        rule->Notify(TNotification::TNotificationType::Test);
      } catch (...) {
        // Keeps the failure for the main thread; an exception leaving the thread function would
        // terminate the program.
        failure = std::current_exception();
      }
      // Moving the rule and the window into this call takes them from the worker, so this test
      // gives up its hold on both on the main thread.
      MainThread().Queue(
          [state, rule = std::move(rule), progress = std::move(progress), ended = std::move(ended), failure]() mutable {
            rule.reset();
            // The window is released before anything else is shown, and before the Alive check, so
            // it goes even when the owner no longer exists.
            progress.reset();
            // Cleared ahead of the callback, so aEnded already sees Running() as false and can
            // enable its controls again.
            state->Running = false;
            if (!state->Alive) return;
            // The callback runs after a failed test too, and before the message about the result.
            if (ended) ended();
            if (failure)
              UserDialogs().ShowException(failure);
            else
              UserDialogs().ShowMessage(LoadResString(SNotificationTestCompleted));
          });
    });
  } catch (...) {
    // If the thread cannot be created, no end will ever be queued; with Running left true, every
    // later Start would return at once.
    FState->Running = false;
    throw;
  }
}

// Each English text is tied to its string by address. The strings are local to this file, so their
// registration has to stay here as well.
void RegisterNotificationSettingsModelTexts() {
  AddEnglishResourceStrings(
      {{&STickEventReason, "Tick at least one event"},
       {&SNormalizationKindsReason, "Only e-mail, SMS, Telegram and Viber notifications tell of the return to normal"},
       {&SGroupDeviceErrors, "Device: errors"},
       {&SGroupDeviceWarnings, "Device: warnings"},
       {&SGroupChannelsErrors, "Channels: errors"},
       {&SGroupChannelsWarnings, "Channels: warnings"},
       {&SGroupParametersErrors, "Parameters: errors"},
       {&SGroupParametersWarnings, "Parameters: warnings"},
       {&SGroupParametersThresholds, "Parameters: thresholds"},
       {&SNotificationSettingsCaption, "Notification settings"},
       {&SSoundNotificationSettingsCaption, "Sound notification settings"},
       {&SEmailNotificationSettingsCaption, "Email notification settings"},
       {&SSMSNotificationSettingsCaption, "SMS notification settings"},
       {&STelegramNotificationSettingsCaption, "Telegram notification settings"},
       {&SViberNotificationSettingsCaption, "Viber notification settings"},
       {&SCommandLineNotificationSettingsCaption, "Commandline execution notification settings"},
       {&SNotificationTestCaption, "Notification test"},
       {&SNotificationTestText, "Testing notification..."},
       {&SNotificationTestCompleted, "Notification test completed"}});
}

}  // namespace km
