// The notification dialogs' rules without widgets: the events list and its menus, what the rule
// dialog writes, the list of rules handed to one device or a group, the test notice, and the
// recipient-list copy.
#include "dialogs/NotificationSettingsFrameInterfaceUnit.h"
#include "dialogs/NotificationSettingsModelUnit.h"
#include "dialogs/NotificationsListModelUnit.h"
#include "dialogs/RecipientsModelUnit.h"
#include "notify/CommandLineNotificationUnit.h"
#include "notify/EmailNotificationUnit.h"
#include "notify/SMSNotificationUnit.h"
#include "notify/SoundClientUnit.h"
#include "notify/SoundNotificationUnit.h"
#include "notify/TelegramNotificationUnit.h"
#include "notify/ViberNotificationUnit.h"
#include "model/DevicePollUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "platform/MainThreadDispatcher.h"

#include "tests/dialogs/AnsweringDialogs.h"
#include "tests/notify/NotifyTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace km {
namespace {

using namespace std::chrono_literals;
using TEventType = TNotification::TEventType;
using TNotificationType = TNotification::TNotificationType;

using test::TAnsweringDialogs;

// Dialogs that answer Yes unless a test says otherwise, keeping what was asked and shown.
std::shared_ptr<TAnsweringDialogs> YesDialogs() {
  auto dialogs = std::make_shared<TAnsweringDialogs>();
  dialogs->Yes = true;
  return dialogs;
}

// Adds installed dialogs to the base fixture, which supplies the device, its thresholds and the
// helpers that add rules and feed measurements. The dialogs are replaced by null on destruction so
// that later tests do not reach this fixture's object.
class NotificationDialogRules : public test::TRuleDeviceFixture {
 protected:
  NotificationDialogRules() { SetUserDialogs(Dialogs); }
  ~NotificationDialogRules() override { SetUserDialogs(nullptr); }

  // Keeps the items' order, so part of the result can be compared with an expected sequence.
  std::vector<std::string> Tags(const std::vector<TNotificationEventItem>& aItems) {
    std::vector<std::string> tags;
    for (const auto& item : aItems) tags.push_back(item.Tag);
    return tags;
  }
  // A device of one channel with one parameter, as many as the group edit needs.
  std::shared_ptr<test::TTestDevice> SmallDevice(const std::string& aName) {
    // The channel and the parameter are constructed with raw pointers to their parents, so the
    // device is built from the outside in.
    auto device = std::make_shared<test::TTestDevice>();
    device->SetName(aName);
    TChannel* channel = device->AddChannel(std::make_unique<TChannel>(device.get()));
    channel->AddParameter(std::make_unique<TMeasuredDoubleParameter>(channel));
    return device;
  }

  std::shared_ptr<TAnsweringDialogs> Dialogs = YesDialogs();
};

TEST_F(NotificationDialogRules, TheDeviceEventsListInOrder) {
  const auto items = DeviceEventItems(*Device);
  // Counted out: 2 for the device, 2 channels × (2 + 3 × 2) = 16, and 3 thresholds, 21 in all.
  // Stopping here on a mismatch also protects the fixed indexes below.
  ASSERT_EQ(items.size(), 21u);  // device 2, per channel 2 + 3 parameters × 2, 3 thresholds
  EXPECT_EQ(items[0].Text, "Прибор \"Котельная\": ошибка");
  EXPECT_EQ(items[1].Text, "Прибор \"Котельная\": предупреждение");
  EXPECT_EQ(items[2].Text, "Канал \"Котельная/Вход\": ошибка");
  EXPECT_EQ(items[4].Text, "Параметр \"" + First()->ShortPath() + First()->ShortName() + "\": ошибка");
  EXPECT_EQ(items[6].Text, "Параметр \"" + First()->ShortPath() + First()->ShortName() + "\": нарушение порога \"" +
                               Up->SymbolicDescription() + "\"");
  // A threshold event refers to the threshold's own GUID and not to that of the parameter named in
  // its text.
  EXPECT_EQ(items[6].Object, Up->GUID());
  // The second channel starts at 13: 2 device items, 2 for the first channel, 6 for its parameters
  // and 3 thresholds. The thresholds directly follow the two items of the parameter they belong
  // to.
  EXPECT_EQ(items[13].Text, "Канал \"Котельная/Выход\": ошибка");
  const std::vector<std::string> head = {"error",     "warning",   "error",     "warning", "error",  "warning",
                                         "threshold", "threshold", "threshold", "error",   "warning"};
  const auto tags = Tags(items);
  EXPECT_EQ(std::vector<std::string>(tags.begin(), tags.begin() + 11), head);
  // Zero marks an item of a real object; the group items carry 1 to 9 instead.
  for (const auto& item : items) EXPECT_EQ(item.PseudoSource, 0);
}

TEST_F(NotificationDialogRules, TheNineGroupItems) {
  const auto items = GroupEventItems();
  ASSERT_EQ(items.size(), 9u);
  const std::vector<std::string> texts = {
      "Прибор: ошибки",         "Прибор: предупреждения", "Каналы: ошибки",
      "Каналы: предупреждения", "Параметры: ошибки",      "Параметры: предупреждения",
      "Параметры: пороги (!)",  "Параметры: пороги (!!)", "Параметры: пороги (!!!)"};
  // Pseudo sources are numbered from 1 and vector positions from 0, so source n is item n - 1. The
  // GUID and the event type of each item must agree with what TNotification gives for the same
  // number.
  for (int n = 1; n <= 9; ++n) {
    EXPECT_EQ(items[n - 1].Text, texts[n - 1]);
    EXPECT_EQ(items[n - 1].PseudoSource, n);
    EXPECT_EQ(items[n - 1].Object, TNotification::PseudoSource(n));
    EXPECT_EQ(EventItemType(items[n - 1]), TNotification::PseudoSourceEventType(n));
  }
  EXPECT_EQ(items[8].Tag, "high-thresholds");
}

// Each menu entry changes its own items and no others, from either button.
TEST_F(NotificationDialogRules, TheCheckAndUncheckMenus) {
  struct TCase {
    TEventItemGroup Group;
    // Device and group lists use different tags for the same kind of event, so each case names
    // both sets and is run against both lists.
    std::vector<std::string> Tags;  // the tags it covers
  };
  const std::vector<TCase> cases = {
      {TEventItemGroup::Errors, {"error", "device-errors", "channels-errors", "parameters-errors"}},
      {TEventItemGroup::Warnings, {"warning", "device-warnings", "channels-warnings", "parameters-warnings"}},
      {TEventItemGroup::Thresholds, {"threshold", "low-thresholds", "medium-thresholds", "high-thresholds"}},
  };
  for (const auto& items : {DeviceEventItems(*Device), GroupEventItems()})
    for (const TCase& c : cases)
      for (bool value : {false, true}) {
        // Everything starts at the opposite value, so a covered item must flip and an uncovered
        // one must stay. Starting from the target value would hide an entry that changes nothing.
        std::vector<bool> checked(items.size(), !value);
        CheckEventItems(items, checked, c.Group, value);
        for (size_t i = 0; i < items.size(); ++i) {
          const bool covered = std::count(c.Tags.begin(), c.Tags.end(), items[i].Tag) > 0;
          EXPECT_EQ(checked[i], covered ? value : !value) << items[i].Text << " " << value;
        }
      }
  auto items = GroupEventItems();
  std::vector<bool> checked(items.size(), false);
  CheckEventItems(items, checked, TEventItemGroup::All, true);
  EXPECT_EQ(checked, std::vector<bool>(9, true));
}

TEST_F(NotificationDialogRules, WhatTheRuleDialogShowsAndWrites) {
  auto rule = std::make_shared<TEmailNotification>(Device.get());
  TParameter* deleted = Device->Channels()[1]->Parameters()[2].get();
  // Copied before the parameter is extracted, since the raw pointer must not be relied on after
  // that.
  const TGUID deletedGUID = deleted->GUID();
  // One source will have no item in the list: its parameter is removed below, while the device and
  // the threshold remain.
  rule->Sources() = {
      {Device->GUID(), TEventType::Warning}, {deletedGUID, TEventType::Error}, {Up->GUID(), TEventType::Threshold}};
  // A tolerance of 0 is below the lowest value the dialog shows, so it is read as 1.
  rule->SetToleranceValue(0);
  rule->SetCooldown(2.0);  // two days
  rule->SetComment("котлы");
  rule->SetActive(false);
  Device->Channels()[1]->ExtractParameter(deleted);

  // Built after the removal, so the deleted parameter has no item. The same list goes to both the
  // read and the write, because Checked matches items by position.
  const auto items = DeviceEventItems(*Device);
  TNotificationCommonSettings settings = GetNotificationSettings(items, *rule);
  std::vector<std::string> shown;
  for (size_t i = 0; i < items.size(); ++i)
    if (settings.Checked[i]) shown.push_back(items[i].Text);
  // Only the device warning and the threshold are shown. The source of the deleted parameter has
  // nothing to check.
  EXPECT_EQ(shown.size(), 2u) << ::testing::PrintToString(shown);
  EXPECT_EQ(settings.ToleranceValue, 1);
  EXPECT_EQ(settings.CooldownSeconds, 2 * 86400);

  // Sources are rebuilt from the checked items, so the one without an item disappears on saving
  // even though nobody unchecked it.
  SetNotificationSettings(items, settings, *rule);
  EXPECT_EQ(rule->Sources(), (std::vector<TNotification::TEventSource>{{Device->GUID(), TEventType::Warning},
                                                                       {Up->GUID(), TEventType::Threshold}}));
  EXPECT_EQ(rule->ToleranceValue(), 1);
  EXPECT_EQ(rule->Cooldown(), 2.0) << "a cooldown of days is kept whole";
  EXPECT_EQ(rule->Comment(), "котлы");
  EXPECT_FALSE(rule->Active());

  // The two zeros are treated differently: no cooldown is a legal setting and is stored, while a
  // tolerance of 0 is raised to 1 on writing as well as on reading.
  settings.CooldownSeconds = 0;
  settings.ToleranceValue = 0;
  SetNotificationSettings(items, settings, *rule);
  EXPECT_EQ(rule->Cooldown(), 0.0);
  EXPECT_EQ(rule->ToleranceValue(), 1);
  // Cooldowns are stored as fractions of a day. 5 / 1440 has no exact binary form, so the
  // conversion has to land on 300 seconds and not fall to 299.
  EXPECT_EQ(CooldownToSeconds(5.0 / (24 * 60)), 300);
}

TEST_F(NotificationDialogRules, AGroupRuleStoresThePseudoSourcesOfItsItems) {
  // The rule has no owner, as in a group edit, where no single device is being set up.
  TEmailNotification rule(nullptr);
  const auto items = GroupEventItems();
  TNotificationCommonSettings settings = GetNotificationSettings(items, rule);
  // Positions 1 and 6 are pseudo sources 2 and 7, a warning and a threshold. Reading the rule back
  // must check the same two positions.
  settings.Checked[1] = settings.Checked[6] = true;
  SetNotificationSettings(items, settings, rule);
  EXPECT_EQ(rule.Sources(),
            (std::vector<TNotification::TEventSource>{{TNotification::PseudoSource(2), TEventType::Warning},
                                                      {TNotification::PseudoSource(7), TEventType::Threshold}}));
  EXPECT_EQ(GetNotificationSettings(items, rule).Checked,
            (std::vector<bool>{false, true, false, false, false, false, true, false, false}));
}

// Stands in for the page of one notification kind. Only Valid matters; the page's reason is empty
// exactly when the page is valid.
class TFrameStub : public INotificationSettingsFrame {
 public:
  void GetSettings(const TNotification&) override {}
  void SetSettings(TNotification&) const override {}
  void ApplyRestrictions(const TNotification&) override {}
  bool ValidateSettings() const override { return Valid; }
  TControlState SettingsState() const override { return {Valid, Valid ? "" : "the page's reason"}; }
  bool Valid = true;
};

TEST_F(NotificationDialogRules, OKNeedsACheckedEventAndAValidPage) {
  TNotificationCommonSettings settings;
  settings.Checked = {false, false};
  TFrameStub frame;
  // A null frame means there is no page to ask, so the result depends on the checked events alone:
  // refused with none, accepted with one.
  EXPECT_FALSE(ValidateNotificationSettings(settings, nullptr));
  settings.Checked[1] = true;
  EXPECT_TRUE(ValidateNotificationSettings(settings, nullptr));
  EXPECT_TRUE(ValidateNotificationSettings(settings, &frame));
  frame.Valid = false;
  EXPECT_FALSE(ValidateNotificationSettings(settings, &frame));
  // A disabled OK names what enables it: an event first, then the page.
  EXPECT_EQ(NotificationSettingsState(settings, &frame), (TControlState{false, "the page's reason"}));
  settings.Checked = {false, false};
  // Both conditions fail here, and the event's hint is the one reported. The page's reason shows
  // only once an event is checked.
  EXPECT_EQ(NotificationSettingsState(settings, &frame), (TControlState{false, "Отметьте хотя бы одно событие"}));
}

TEST_F(NotificationDialogRules, CaptionAndReturnNoticeByKind) {
  struct TCase {
    std::shared_ptr<TNotification> Rule;
    std::string Caption;
    bool Normalization;
    int Image;
  };
  // The last row is a kind the dialogs do not know: it falls back to the general caption, offers
  // no return notice and has image index -1. Sound and command line also have no return notice,
  // though they do have their own captions and images.
  const std::vector<TCase> cases = {
      {std::make_shared<TSoundNotification>(nullptr), "Настройки звукового оповещения", false, 4},
      {std::make_shared<TEmailNotification>(nullptr), "Настройки оповещения по электронной почте", true, 6},
      {std::make_shared<TSMSNotification>(nullptr), "Настройки СМС-оповещения", true, 8},
      {std::make_shared<TCommandLineNotification>(nullptr), "Настройки оповещения посредством выполнения команды",
       false, 10},
      {std::make_shared<TTelegramNotification>(nullptr), "Настройки Телеграм-оповещения", true, 12},
      {std::make_shared<TViberNotification>(nullptr), "Настройки Viber-оповещения", true, 14},
      {std::make_shared<test::TRecordingNotification>(nullptr), "Настройки оповещения", false, -1},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(NotificationSettingsCaption(*c.Rule), c.Caption);
    EXPECT_EQ(NormalizationNotificationEnabled(*c.Rule), c.Normalization) << c.Caption;
    EXPECT_EQ(NotificationImageIndex(*c.Rule), c.Image) << c.Caption;
  }
}

// The list dialog's copies: nothing reaches the device before OK.
TEST_F(NotificationDialogRules, CancelAfterAddingAndDeletingLeavesTheDeviceAsItWas) {
  // This rule is in the device before the list is loaded. At the end the same object must still be
  // there with its single source.
  auto kept = AddRule({{Device->GUID(), TEventType::Error}});
  {
    // The scope ends without ApplyToDevice, which is how a cancelled dialog looks to the device.
    TNotificationsListModel list;
    list.LoadNotifications(*Device);
    // Stands in for the rule dialog: it receives the rule to fill in, and its result tells whether
    // the user confirmed.
    auto edit = [&](TDevice* aDevice, TNotification& aRule) {
      EXPECT_EQ(aDevice, Device.get());
      aRule.Sources() = {{Up->GUID(), TEventType::Threshold}};
      return true;
    };
    // Add returns the position of the new rule. The loaded rule is at 0, so the new ones get 1 and
    // 2, and an edit that was not confirmed gives -1 and adds nothing.
    EXPECT_EQ(list.Add(TEmailNotification::ClassIdentifier(), edit), 1);
    EXPECT_EQ(list.Add(TSoundNotification::ClassIdentifier(), edit), 2);
    EXPECT_EQ(list.Add(TSoundNotification::ClassIdentifier(), [](TDevice*, TNotification&) { return false; }), -1);
    // The question is asked both times, but only the second answer deletes. That is why the same
    // text is expected twice below.
    Dialogs->Yes = false;
    EXPECT_FALSE(list.Delete(0));
    Dialogs->Yes = true;
    EXPECT_TRUE(list.Delete(0));
    EXPECT_EQ(Dialogs->Questions,
              (std::vector<std::string>(2, "Удалить оповещение \"<Ошибки: 1> [Не чаще 00:05:00]\"?")));
    ASSERT_EQ(list.Items().size(), 2u);
    // With the first rule gone the e-mail rule moves up to position 0, recognised by its image 6
    // and its one threshold source.
    EXPECT_EQ(list.Items()[0].ImageIndex, 6);
    EXPECT_EQ(list.Items()[0].Text, "<Пороги: 1> [Не чаще 00:05:00]");
  }
  ASSERT_EQ(Device->Notifications().size(), 1u);
  EXPECT_EQ(Device->Notifications()[0], kept);
  EXPECT_EQ(kept->Sources().size(), 1u);
}

TEST_F(NotificationDialogRules, ARuleConfirmedUnchangedKeepsItsAlarmAndAChangedOneStartsAfresh) {
  auto alarm = AddRule({{Up->GUID(), TEventType::Threshold}});
  auto other = AddRule({{Up->GUID(), TEventType::Threshold}});
  // The return notice is switched on so that the end of an alarm is reported, and a zero cooldown
  // keeps the second notice from being held back by the first.
  for (auto& rule : {alarm, other}) {
    rule->SetNormalizationNotification(true);
    rule->SetCooldown(0);
  }
  // 35 violates the threshold and puts both rules into alarm before the list is opened. The
  // measurement of 20 further down ends the violation.
  Measure(35);
  ProceedNotifications(*Device);
  ASSERT_EQ(alarm->Calls, (std::vector<TNotificationType>{TNotificationType::Disturbance}));

  TNotificationsListModel list;
  list.LoadNotifications(*Device);
  list.SetActive(0, false);
  list.SetActive(0, true);  // switched off and on again: unchanged
  // Only the comment changes, which is enough for the rule to count as changed.
  EXPECT_TRUE(list.Edit(1, [](TDevice*, TNotification& aRule) {
    aRule.SetComment("changed");
    return true;
  }));
  list.ApplyToDevice();
  ASSERT_EQ(Device->Notifications().size(), 2u);
  // The pointers are compared because the alarm state lives in the rule object: an unchanged rule
  // must be the very same object to remember its alarm.
  EXPECT_EQ(Device->Notifications()[0], alarm);
  auto changed = std::dynamic_pointer_cast<test::TRecordingNotification>(Device->Notifications()[1]);
  ASSERT_TRUE(changed);
  // A changed rule is replaced by a new object with a new GUID, so nothing of the old one's alarm
  // is carried over.
  EXPECT_NE(changed, other);
  EXPECT_NE(changed->GUID(), other->GUID());
  EXPECT_EQ(changed->Comment(), "changed");

  Measure(20);
  ProceedNotifications(*Device);
  EXPECT_EQ(alarm->Calls,
            (std::vector<TNotificationType>{TNotificationType::Disturbance, TNotificationType::Reassurance}));
  // The new rule has not seen the violation, so a value back in range is no news to it, while the
  // kept rule reports the return.
  EXPECT_TRUE(changed->Calls.empty());
}

TEST_F(NotificationDialogRules, AnUncheckedRuleIsSavedInactiveAndNeverEvaluated) {
  AddRule({{Up->GUID(), TEventType::Threshold}});
  TNotificationsListModel list;
  list.LoadNotifications(*Device);
  list.SetActive(0, false);
  EXPECT_FALSE(list.Items()[0].Checked);
  list.ApplyToDevice();
  // Taken from the device again after saving, since switching the rule off counts as a change and
  // puts a new object in its place.
  auto rule = std::dynamic_pointer_cast<test::TRecordingNotification>(Device->Notifications()[0]);
  ASSERT_TRUE(rule);
  EXPECT_FALSE(rule->Active());
  Measure(35);
  ProceedNotifications(*Device);
  EXPECT_TRUE(rule->Calls.empty());
  // A silent rule could still be counting violations. The counter at 0 shows that the inactive
  // rule was not evaluated at all.
  EXPECT_EQ(rule->ToleranceCounter(), 0);
}

TEST_F(NotificationDialogRules, AGroupEditGivesEachDeviceItsOwnRulesAndAnEmptyListRemovesThem) {
  // These shared pointers own the devices; targets holds only raw pointers and is valid as long as
  // this vector lives.
  std::vector<std::shared_ptr<test::TTestDevice>> devices = {SmallDevice("A"), SmallDevice("B"), SmallDevice("C")};
  std::vector<TDevice*> targets;
  for (auto& device : devices) {
    // Two rules per device, so that a single rule afterwards proves replacement and not addition.
    device->AddNotification(std::make_shared<TSoundNotification>(device.get()));
    device->AddNotification(std::make_shared<TSoundNotification>(device.get()));
    targets.push_back(device.get());
  }
  // Nothing is loaded into the list: a group edit starts empty and its rules belong to no device,
  // so the edit callback sees a null device and a rule without an owner.
  TNotificationsListModel group;
  EXPECT_EQ(group.Add(TEmailNotification::ClassIdentifier(),
                      [](TDevice* aDevice, TNotification& aRule) {
                        EXPECT_EQ(aDevice, nullptr);
                        EXPECT_EQ(aRule.Owner(), nullptr);
                        // Pseudo source 1 stands for the errors of whichever device receives the
                        // rule.
                        aRule.Sources() = {{TNotification::PseudoSource(1), TEventType::Error}};
                        return true;
                      }),
            0);
  group.ApplyToDevices(targets);
  for (auto& device : devices) {
    ASSERT_EQ(device->Notifications().size(), 1u) << device->Name();
    auto rule = std::dynamic_pointer_cast<TEmailNotification>(device->Notifications()[0]);
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->Owner(), device.get());
    // On handing out, the pseudo source is resolved to the device's own GUID, so each of the three
    // rules names a different object. The owner is set to the receiving device as well.
    EXPECT_EQ(rule->Sources(), (std::vector<TNotification::TEventSource>{{device->GUID(), TEventType::Error}}));
  }
  TNotificationsListModel empty;
  // Applying replaces the whole list, so an empty one leaves the devices without rules.
  empty.ApplyToDevices(targets);
  for (auto& device : devices) EXPECT_TRUE(device->Notifications().empty()) << device->Name();
}

// The test notice comes from a temporary rule on a worker thread; its end is shown on the main
// thread and the edited rule is never notified.
TEST_F(NotificationDialogRules, ATestNoticeReportsItsEndOnTheMainThread) {
  test::TConfigurationScope scope;
  test::TTempFolder folder;
  // Nothing creates this file in the temporary folder, so the sound cannot be loaded and the first
  // case ends with an error message.
  SetGlobalSoundClient(std::make_shared<TSoundClient>(folder.File("none.wav")));
  auto edited = std::make_shared<TSoundNotification>(Device.get());
  auto recording = std::make_shared<test::TRecordingNotification>(Device.get());
  struct TCase {
    std::shared_ptr<TNotification> Rule;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {std::dynamic_pointer_cast<TNotification>(edited->NewInstance(Device.get())), "Звуковой файл не был загружен!"},
      {recording, "Проверка оповещения завершена"}};
  for (const TCase& c : cases) {
    // Cleared for each case, so the comparison below also proves that exactly one message was
    // shown.
    Dialogs->Messages.clear();
    TNotificationTest test;
    bool ended = false;
    test.Start(c.Rule, [&] { ended = true; });
    EXPECT_TRUE(test::WaitUntil(
        [&] {
          // The end of the test is delivered through the main thread's queue. The waiting loop has
          // to process that queue itself, or Running would stay true until the 30 s run out.
          MainThread().ProcessPending();
          return !test.Running();
        },
        "the test's end", 30s));
    EXPECT_TRUE(ended);
    EXPECT_EQ(Dialogs->Messages, (std::vector<std::string>{c.Message}));
  }
  // Exactly one call, and of the Test kind: a test notice is not sent as a disturbance or a
  // reassurance.
  EXPECT_EQ(recording->Calls, (std::vector<TNotificationType>{TNotificationType::Test}));
  // The sound client is global, so it is removed before the temporary folder goes away.
  SetGlobalSoundClient(nullptr);
}

TEST(RecipientLists, PhoneNumbers) {
  // A number is a plus followed by digits only. Zero digits are enough, so a lone plus is
  // accepted, while spaces, dashes, letters and a second plus are not.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"+79001234567", true}, {"+", true}, {"79001234567", false}, {"+7 900 123", false},
      {"+7-900-123", false},  {"", false}, {"+7900a", false},      {"++7", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(IsPhoneNumber(text), valid) << text;
}

class RecipientListCopies : public ::testing::Test {
 protected:
  RecipientListCopies() {
    // Prompts, questions and error texts are compared literally in Russian, so the language is set
    // here and does not depend on which tests ran earlier.
    TLanguageManager::GetInstance().SetRussianLanguage();
    SetUserDialogs(Dialogs);
  }
  ~RecipientListCopies() override { SetUserDialogs(nullptr); }
  std::shared_ptr<TAnsweringDialogs> Dialogs = YesDialogs();
};

TEST_F(RecipientListCopies, PhoneNumbersAreCheckedAndNothingElseIs) {
  TSMSRecipients numbers;
  numbers.Numbers() = {"+7001"};
  TRecipientsModel model(numbers);
  EXPECT_EQ(model.EntryPrompts(),
            (std::vector<std::string>{"Номер телефона в международном формате (+7 для российских номеров)"}));
  for (const std::string bad : {"79001234567", "+7 900", "+7-900", ""}) {
    // Caught by hand to compare the message. If Add returns normally, the next line records a
    // failure with the number that slipped through.
    try {
      model.Add({bad});
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Неправильный формат телефонного номера!");
    }
    // Replacing goes through the same check. The first entry is still +7001 at the end, so a
    // refused replacement leaves the old value in place.
    EXPECT_THROW(model.Replace(0, {bad}), std::runtime_error);
  }
  model.Add({"+"});
  EXPECT_EQ(model.Lines(), (std::vector<std::string>{"+7001", "+"}));

  TEmailRecipients mails;
  TRecipientsModel mailModel(mails);
  // E-mail entries are not checked: an empty line and a text that is no address are both kept.
  mailModel.Add({""});
  mailModel.Add({"не адрес"});
  EXPECT_EQ(mailModel.Lines(), (std::vector<std::string>{"", "не адрес"}));
}

TEST_F(RecipientListCopies, ChatsMovesDeletionAndTheCopy) {
  TTelegramRecipients chats;
  chats.SetName("Дежурные");
  // Each chat is an identifier and a comment. With a comment the line reads as the comment
  // followed by the identifier in brackets; without one the identifier stands alone.
  chats.Chats() = {{"100", ""}, {"200", "смена"}};
  TRecipientsModel model(chats);
  EXPECT_EQ(model.EntryPrompts(), (std::vector<std::string>{"Идентификатор беседы", "Комментарий"}));
  EXPECT_EQ(model.Lines(), (std::vector<std::string>{"100", "смена [200]"}));
  model.Add({"300", "ночь"});
  EXPECT_EQ(model.EntryValues(2), (std::vector<std::string>{"300", "ночь"}));
  // A move past either end returns the position it was given and leaves the order alone, so the
  // selection can simply follow the returned index.
  EXPECT_EQ(model.MoveUp(0), 0);
  EXPECT_EQ(model.MoveDown(2), 2);
  EXPECT_EQ(model.Lines(), (std::vector<std::string>{"100", "смена [200]", "ночь [300]"}));
  // Starting from 100, 200, 300: moving the last up gives 100, 300, 200, and moving the first down
  // then gives 300, 100, 200. Each call returns the entry's new position.
  EXPECT_EQ(model.MoveUp(2), 1);
  EXPECT_EQ(model.MoveDown(0), 1);
  EXPECT_EQ(model.Lines(), (std::vector<std::string>{"ночь [300]", "100", "смена [200]"}));
  Dialogs->Yes = false;
  // Refused first and confirmed second, with the same question both times, which names the entry
  // by its displayed line.
  EXPECT_FALSE(model.Delete(2));
  Dialogs->Yes = true;
  EXPECT_TRUE(model.Delete(2));
  EXPECT_EQ(Dialogs->Questions, (std::vector<std::string>(2, "Удалить \"смена [200]\" из списка получателей?")));
  // Position 1 holds chat 100 after the moves, so that is the entry that becomes 101.
  model.Replace(1, {"101", ""});
  model.SetName("");
  EXPECT_EQ(chats.Chats().size(), 2u) << "the given list changes only on SetSettings";
  EXPECT_EQ(chats.Name(), "Дежурные");
  // Saving replaces the name and the chats but must keep the GUID, so that the list remains the
  // same object to whatever refers to it. An empty name is written too.
  const TGUID guid = chats.GUID();
  model.SetSettings(chats);
  EXPECT_EQ(chats.Name(), "");
  EXPECT_EQ(chats.GUID(), guid);
  EXPECT_EQ(chats.Chats(), (std::vector<TChat>{{"300", "ночь"}, {"101", ""}}));
}

}  // namespace
}  // namespace km
