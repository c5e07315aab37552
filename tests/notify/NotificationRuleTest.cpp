// The rule base: evaluation (sources, AND and OR, tolerance, cooldown, return to normal),
// description, device-file sections and copies.
#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "model/DevicePollUnit.h"
#include "notify/EmailNotificationUnit.h"

#include "NotifyTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace km::test {
// The recording kind loads from device files like any registered kind.
void RegisterTestClasses() { RegisterNotificationKind<TRecordingNotification>("TRecordingNotification"); }
}  // namespace km::test

namespace km {
namespace {

using test::TRecordingNotification;
using TEventType = TNotification::TEventType;
using TNotificationType = TNotification::TNotificationType;

// The clock counts milliseconds while a rule's cooldown is a fraction of a day, so both units are
// needed: 5 * MinuteFraction is 5/1440 of a day, the same span as 5 * Minute.
constexpr int64_t Minute = 60000;
constexpr double MinuteFraction = 1.0 / (24 * 60);

class NotificationRules : public test::TRuleDeviceFixture {};

// One poll per minute. Conditions: T true, F false, < the wall clock set back an hour before a
// true poll, > the wall clock set a day forward before a true poll. Notices: D disturbance,
// R reassurance, . nothing.
TEST_F(NotificationRules, SequencesOfPollsGiveTheNoticesOfTheirRule) {
  // Each character of the conditions is one poll and lines up with one character of the notices.
  // In the first row the third true poll reaches the tolerance at minute 3. The cooldown then
  // holds until minute 8, by which time the count has passed 3 again, so the notice goes out at
  // once. In "TTFF" the R at minute 3 falls inside the cooldown, which holds back disturbances but
  // not the return notice.
  struct {
    const char* name;
    int tolerance;
    int cooldownMinutes;
    bool normalization;
    const char* conditions;
    const char* notices;
  } cases[] = {
      {"tolerance 3, cooldown 5 min: minutes 3 and 8", 3, 5, false, "TTTTTTTTTT", "..D....D.."},
      {"tolerance 0 behaves as 1", 0, 5, false, "T", "D"},
      {"tolerance 1", 1, 5, false, "T", "D"},
      {"a false poll restarts the count", 2, 0, false, "TFTT", "...D"},
      {"return to normal notified once per episode", 1, 5, true, "TTFF", "D.R."},
      {"no return notice unless asked", 1, 5, false, "TTFF", "D..."},
      {"each episode owes its own return notice", 1, 0, true, "TFTF", "DRDR"},
      {"no cooldown", 1, 0, false, "TTT", "DDD"},
      {"clock set back: the next notice still after 5 min", 1, 5, false, "T<TTTT", "D....D"},
      {"clock set forward: no notice before 5 min", 1, 5, false, "T>TTTT", "D....D"},
      {"the count goes on while the cooldown holds", 2, 3, false, "TTTTTT", ".D..D."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one device, so the previous case's rule has to go or it would be evaluated
    // along with the new one.
    Device->ClearNotifications();
    Device->DropErrors();
    auto rule = AddRule({{Device->GUID(), TEventType::Error}});
    rule->SetToleranceValue(c.tolerance);
    rule->SetCooldown(c.cooldownMinutes * MinuteFraction);
    rule->SetNormalizationNotification(c.normalization);
    std::string notices;
    for (const char* step = c.conditions; *step; ++step) {
      // Every poll is a minute after the last, and a jump of the wall clock comes on top of that.
      // In "T<TTTT" the second D is expected at minute 6, five advances after the first, although
      // the wall clock then reads earlier than at the first notice.
      Clock->Advance(Minute);
      if (*step == '<') Clock->Set(Clock->NowUnixMs() - 60 * Minute);
      if (*step == '>') Clock->Set(Clock->NowUnixMs() + 24 * 60 * Minute);
      // Only F clears the flag, so the polls marked < and > count as true ones.
      Device->SetErrorFlag(*step != 'F');
      // Comparing the size before and after tells a silent poll from a notice, as Calls keeps
      // growing over the whole case.
      size_t before = rule->Calls.size();
      ProceedNotifications(*Device);
      if (rule->Calls.size() == before)
        notices += '.';
      else
        notices += rule->Calls.back() == TNotificationType::Disturbance ? 'D' : 'R';
    }
    EXPECT_EQ(notices, c.notices);
  }
}

TEST_F(NotificationRules, TheCounterReachesFiveWhileTheCooldownHoldsTheSecondNotice) {
  // The cooldown is left at its default of five minutes, which the description test below shows as
  // 00:05:00.
  auto rule = AddRule({{Device->GUID(), TEventType::Error}});
  rule->SetToleranceValue(3);
  Device->SetErrorFlag(true);
  for (int minute = 1; minute <= 7; ++minute) {
    Clock->Advance(Minute);
    ProceedNotifications(*Device);
  }
  // The third poll sends the notice and the count starts again from 0, so polls 4 to 7 bring it to
  // 4. Both the tolerance of 3 and the cooldown must be met, and only the first is, so there is
  // still one call. LastEvent stays at minute 3, four minutes before the present minute 7.
  EXPECT_EQ(rule->ToleranceCounter(), 4);
  EXPECT_EQ(rule->Calls.size(), 1u);
  EXPECT_EQ(rule->LastEvent(), UnixMsToLocalDateTime(Clock->NowUnixMs() - 4 * Minute));
}

TEST_F(NotificationRules, StartingToPollDropsTheCooldownAndTheOwedReturnNotice) {
  auto rule = AddRule({{Device->GUID(), TEventType::Error}});
  rule->SetNormalizationNotification(true);
  Device->SetErrorFlag(true);
  ProceedNotifications(*Device);
  // The second disturbance comes one minute after the first, well inside the default cooldown, so
  // it can only pass because this call forgot when the last notice was sent.
  Device->DropNotifications();
  Clock->Advance(Minute);
  ProceedNotifications(*Device);
  EXPECT_EQ(rule->Calls, (std::vector{TNotificationType::Disturbance, TNotificationType::Disturbance}));
  // The second disturbance left a return notice owed. After this call the false poll finds nothing
  // to reassure about, and the number of calls stays at 2.
  Device->DropNotifications();
  Device->SetErrorFlag(false);
  ProceedNotifications(*Device);
  EXPECT_EQ(rule->Calls.size(), 2u);
}

TEST_F(NotificationRules, SourcesWithoutStateOrObjectTakeNoPart) {
  TChannel* channel = Device->Channels()[0].get();
  const TGUID deleted = TGUID::NewGUID();
  // A source takes part only if its object is found and has a state for that event type; otherwise
  // it is left out, and does not count as false. That is why an AND with a deleted object can
  // still fire, while the channel's Warning, a state that exists and is not active, blocks its
  // AND.
  struct {
    const char* name;
    bool strict;
    std::vector<TNotification::TEventSource> sources;
    bool fires;
  } cases[] = {
      {"OR with a deleted object", false, {{Device->GUID(), TEventType::Error}, {deleted, TEventType::Error}}, true},
      {"AND whose only resolved source is active",
       true,
       {{deleted, TEventType::Warning}, {Device->GUID(), TEventType::Error}},
       true},
      {"AND: (device, Threshold) and (threshold, Error) do not weaken it",
       true,
       {{Device->GUID(), TEventType::Threshold}, {Up->GUID(), TEventType::Error}, {Device->GUID(), TEventType::Error}},
       true},
      {"AND with a source that is not active",
       true,
       {{Device->GUID(), TEventType::Error}, {channel->GUID(), TEventType::Warning}},
       false},
      {"OR of a violated threshold",
       false,
       {{Down->GUID(), TEventType::Threshold}, {Up->GUID(), TEventType::Threshold}},
       true},
      {"an unknown event type", false, {{Device->GUID(), static_cast<TEventType>(7)}}, false},
  };
  // The value 5 is under the limit of 10 of Down and does not exceed the 30 of Up or the 90 of
  // High, so the OR of two thresholds has exactly one active source.
  Measure(5);  // below Down only
  Device->SetErrorFlag(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device->ClearNotifications();
    auto rule = AddRule(c.sources);
    rule->SetStrictCondition(c.strict);
    rule->SetCooldown(0);
    ProceedNotifications(*Device);
    EXPECT_EQ(rule->Calls.size(), c.fires ? 1u : 0u);
  }
}

TEST_F(NotificationRules, NothingHappensWithoutStateOrWhileInactive) {
  // Three ways not to be evaluated: sources of which none resolves to a state, a rule switched
  // off, and a rule with no sources at all.
  auto orphan = AddRule({{TGUID::NewGUID(), TEventType::Error}, {Device->GUID(), TEventType::Threshold}});
  auto inactive = AddRule({{Device->GUID(), TEventType::Error}});
  auto empty = AddRule({});
  inactive->SetActive(false);
  for (auto* rule : {orphan.get(), inactive.get(), empty.get()}) {
    // The counter of 2 and the owed return notice are marks that an evaluation would change: a
    // false poll clears them, and a true one counts on or sends a notice. Finding them untouched
    // after both polls shows that the rules were passed over.
    rule->SetToleranceCounter(2);
    rule->SetNotifyWhenNormalized(true);
  }
  ProceedNotifications(*Device);  // condition false: an evaluated rule would reset and reassure
  Device->SetErrorFlag(true);
  ProceedNotifications(*Device);
  for (auto* rule : {orphan.get(), inactive.get(), empty.get()}) {
    EXPECT_TRUE(rule->Calls.empty());
    EXPECT_EQ(rule->ToleranceCounter(), 2);
    EXPECT_TRUE(rule->NotifyWhenNormalized());
  }
}

TEST_F(NotificationRules, AFailingNoticeLeavesTheStateAndTheOtherRulesRun) {
  auto failing = AddRule({{Device->GUID(), TEventType::Error}});
  auto next = AddRule({{Device->GUID(), TEventType::Error}});
  failing->Fail = true;
  Device->SetErrorFlag(true);
  // The exception reaches the caller only after the remaining rules have run, as the call recorded
  // by the second rule shows.
  EXPECT_THROW(ProceedNotifications(*Device), std::runtime_error);
  // The failed notice is not entered as sent: LastEvent stays 0, so no cooldown begins, and the
  // count keeps the poll that reached the tolerance.
  EXPECT_EQ(failing->LastEvent(), 0);
  EXPECT_EQ(failing->ToleranceCounter(), 1);
  EXPECT_EQ(next->Calls.size(), 1u);
  failing->Fail = false;
  // The clock has not moved since the failure, so a cooldown started by the failed attempt would
  // still hold here.
  ProceedNotifications(*Device);
  EXPECT_EQ(failing->Calls.size(), 1u);  // not held back by a cooldown it never started
}

TEST_F(NotificationRules, DescriptionsInBothLanguages) {
  TRecordingNotification rule(Device.get());
  EXPECT_EQ(rule.Description(), "<События отсутствуют!> [Не чаще 00:05:00]");
  // The description counts sources by event type without looking for their objects, so the pseudo
  // source adds to the errors just as the device does, which gives 2.
  rule.Sources() = {{Device->GUID(), TEventType::Error}, {TNotification::PseudoSource(3), TEventType::Error}};
  rule.SetStrictCondition(true);
  // A tolerance of 1 is left out of the text, as a notice on the first true poll is nothing to
  // point out; the 3 set further down is shown. In the same way a cooldown of 1/24 of a day reads
  // 01:00:00 and one of 0 disappears.
  rule.SetToleranceValue(1);
  rule.SetCooldown(1.0 / 24);
  EXPECT_EQ(rule.Description(), "<Ошибки: 2> {Правило \"И\"} [Не чаще 01:00:00]");
  rule.Sources().push_back({Up->GUID(), TEventType::Threshold});
  rule.Sources().push_back({Up->GUID(), TEventType::Warning});
  rule.SetToleranceValue(3);
  rule.SetCooldown(0);
  rule.SetNormalizationNotification(true);
  rule.SetComment("котёл 2");
  EXPECT_EQ(rule.Description(),
            "<Ошибки: 2> <Предупреждения: 1> <Пороги: 1> {Правило \"И\"} {Порог срабатывания: 3} "
            "(Оповестить о нормализации) (котёл 2)");
  // The rule itself is unchanged: the text is put together on each call in the language then set,
  // and only the comment stays as it was typed.
  TLanguageManager::GetInstance().SetEnglishLanguage();
  EXPECT_EQ(rule.Description(),
            "<Errors: 2> <Warnings: 1> <Thresholds: 1> {\"AND\" condition} {Tolerance: 3} "
            "(Notify about normalization) (котёл 2)");
}

TEST_F(NotificationRules, SectionsRoundTripAndTheOlderLayoutIsRead) {
  TRecordingNotification rule(Device.get());
  // The value 200 names no known event type, yet it has to come back from the file unchanged.
  rule.Sources() = {{Device->GUID(), TEventType::Warning}, {Up->GUID(), static_cast<TEventType>(200)}};
  rule.SetActive(false);
  rule.SetStrictCondition(true);
  rule.SetToleranceValue(4);
  rule.SetCooldown(0.25);
  rule.SetNormalizationNotification(true);
  rule.SetComment("line\r\nbreak");
  TMemIniFile ini;
  // A key left from an earlier save must not survive, or a rule that now has fewer sources would
  // get old ones back on loading. Saving therefore replaces the whole section.
  ini.WriteString("Notification0", "Stale", "gone");
  rule.SaveNotification(ini, "Notification0");
  EXPECT_FALSE(ini.ValueExists("Notification0", "Stale"));
  // The order of the keys is part of the expectation. The running state, such as the tolerance
  // counter, is not among them.
  EXPECT_EQ(ini.ReadSection("Notification0"),
            (std::vector<std::string>{"Identifier", "GUID", "Active", "SourceObject0", "SourceEvent0", "SourceObject1",
                                      "SourceEvent1", "StrictCondition", "ToleranceValue", "Cooldown",
                                      "NormalizationNotification", "Comment"}));
  TRecordingNotification loaded(Device.get());
  loaded.LoadNotification(ini, "Notification0");
  EXPECT_EQ(loaded.GUID(), rule.GUID());
  EXPECT_FALSE(loaded.Active());
  EXPECT_EQ(loaded.Sources(), rule.Sources());
  EXPECT_TRUE(loaded.StrictCondition());
  EXPECT_EQ(loaded.ToleranceValue(), 4);
  EXPECT_DOUBLE_EQ(loaded.Cooldown(), 0.25);
  EXPECT_TRUE(loaded.NormalizationNotification());
  // A value in the file takes one line, so the CR and the LF each become a space, hence the two
  // spaces.
  EXPECT_EQ(loaded.Comment(), "line  break");

  const TGUID a = TGUID::NewGUID(), b = TGUID::NewGUID(), c = TGUID::NewGUID(), d = TGUID::NewGUID();
  TMemIniFile older;
  // Numbered sources and the separate lists per event type are merged without duplicates. The
  // object a stands both as SourceObject1 with no event and as Errors0, and comes out once as an
  // Error; d stays a single Warning although Warnings1 names it too. The cooldown is written with
  // a decimal comma and reads as 0.5.
  older.SetStrings("[N]\nSourceObject0=" + d.ToString() + "\nSourceEvent0=1\nSourceObject1=" + a.ToString() +
                   "\nErrors0=" + a.ToString() + "\nErrors1=" + b.ToString() + "\nThresholds0=" + c.ToString() +
                   "\nWarnings1=" + d.ToString() + "\nCooldown=0,5\nSourceEvent2=x\nSourceObject2=bad\n");
  TRecordingNotification old(Device.get());
  old.LoadNotification(older, "N");
  EXPECT_EQ(old.Sources(),
            (std::vector<TNotification::TEventSource>{
                {d, TEventType::Warning}, {a, TEventType::Error}, {b, TEventType::Error}, {c, TEventType::Threshold}}));
  EXPECT_DOUBLE_EQ(old.Cooldown(), 0.5);

  TMemIniFile odd;
  // Unreadable sources are kept in their places and not dropped: a bad GUID becomes the empty one
  // and an event that is not a number becomes 255. Only the low byte of a number counts, so 257
  // gives 1, which is Warning.
  odd.SetStrings("[N]\nSourceObject0=not a guid\nSourceEvent0=x\nSourceObject1={X}\nSourceEvent1=257\n");
  TRecordingNotification oddRule(Device.get());
  oddRule.LoadNotification(odd, "N");
  EXPECT_EQ(oddRule.Sources(), (std::vector<TNotification::TEventSource>{{TGUID::Empty(), static_cast<TEventType>(255)},
                                                                         {TGUID::Empty(), TEventType::Warning}}));
}

TEST_F(NotificationRules, TheDeviceFileKeepsItsRulesAndSkipsUnknownKinds) {
  auto recorded = AddRule({{Down->GUID(), TEventType::Threshold}});
  auto email = std::make_shared<TEmailNotification>(Device.get());
  const TGUID list = TGUID::NewGUID();
  // The empty GUID is there on purpose: it has to keep its place in the list through saving and
  // loading.
  email->NotificationRecipientsLists() = {list, TGUID::Empty()};
  email->Sources() = {{Device->GUID(), TEventType::Error}};
  Device->AddNotification(email);
  TMemIniFile ini;
  ini.Rename("/nonexistent/" + Device->GUID().ToString() + ".ini", false);
  Device->SaveDevice(ini);
  EXPECT_EQ(ini.ReadString("Notification1", "NotificationRecipientsList0", ""), list.ToString());
  // A kind this program does not know, between two it knows.
  std::string text = ini.GetStrings();
  // The unknown section sits at number 2, so loading must step over the gap and go on to number 3.
  // The copy then holds three rules, the last of them at index 2.
  ini.SetStrings(text + "[Notification2]\nIdentifier={00000000-0000-0000-0000-0000000000AB}\n[Notification3]\n" +
                 "Identifier=" + TEmailNotification::ClassIdentifier().ToString() + "\n");
  test::TTestDevice copy;
  copy.LoadDevice(ini);
  ASSERT_EQ(copy.Notifications().size(), 3u);
  // The casts check that each section's Identifier chose the right class.
  auto* first = dynamic_cast<TRecordingNotification*>(copy.Notifications()[0].get());
  auto* second = dynamic_cast<TEmailNotification*>(copy.Notifications()[1].get());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Sources(), recorded->Sources());
  EXPECT_EQ(second->NotificationRecipientsLists(), email->NotificationRecipientsLists());
  EXPECT_EQ(second->GUID(), email->GUID());
  EXPECT_NE(dynamic_cast<TEmailNotification*>(copy.Notifications()[2].get()), nullptr);
}

TEST_F(NotificationRules, ACopiedDeviceWatchesItsOwnObjects) {
  // One source for each level of the device, then two that stand for no object of it: an unknown
  // GUID and a pseudo source. The copy finds its own objects by position, so the second channel's
  // third parameter maps to the same place in the copy, and the last two sources are dropped.
  AddRule({{Device->GUID(), TEventType::Error},
           {Device->Channels()[1]->GUID(), TEventType::Warning},
           {Device->Channels()[1]->Parameters()[2]->GUID(), TEventType::Error},
           {High->GUID(), TEventType::Threshold},
           {TGUID::NewGUID(), TEventType::Error},
           {TNotification::PseudoSource(1), TEventType::Error}});
  // A count in progress belongs to the original, so the copy has to start from 0.
  Device->Notifications()[0]->SetToleranceCounter(2);
  test::TTestDevice copy;
  copy.Assign(*Device);
  ASSERT_EQ(copy.Notifications().size(), 1u);
  auto& rule = dynamic_cast<TRecordingNotification&>(*copy.Notifications()[0]);
  EXPECT_EQ(rule.Sources(),
            (std::vector<TNotification::TEventSource>{
                {copy.GUID(), TEventType::Error},
                {copy.Channels()[1]->GUID(), TEventType::Warning},
                {copy.Channels()[1]->Parameters()[2]->GUID(), TEventType::Error},
                {copy.Channels()[0]->Parameters()[0]->Thresholds()[2]->GUID(), TEventType::Threshold}}));
  EXPECT_EQ(rule.ToleranceCounter(), 0);
  EXPECT_NE(rule.GUID(), dynamic_cast<TNotification&>(*Device->Notifications()[0]).GUID());

  test::TTestDevice smaller;
  // This device has one channel and no parameters, so the source at the second channel has no
  // counterpart. Assigning throws here; the source is not quietly lost.
  smaller.AddChannel(std::make_unique<TChannel>(&smaller));
  TRecordingNotification target(&smaller);
  EXPECT_THROW(target.Assign(*Device->Notifications()[0]), std::out_of_range);
}

TEST_F(NotificationRules, AGroupTemplateExpandsOnTheDevice) {
  // The number of the pseudo source decides both the objects and the event type. The Threshold
  // written beside it is ignored, and the group's ordinary source on the device is not carried
  // over. Number 5 gives one Error source for each parameter, 2 channels times 3, which makes 6.
  struct {
    int n;
    size_t count;
    TEventType eventType;
  } cases[] = {
      {1, 1, TEventType::Error},     {2, 1, TEventType::Warning},   {3, 2, TEventType::Error},
      {4, 2, TEventType::Warning},   {5, 6, TEventType::Error},     {6, 6, TEventType::Warning},
      {7, 1, TEventType::Threshold}, {8, 1, TEventType::Threshold}, {9, 1, TEventType::Threshold},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    TRecordingNotification group(nullptr);
    group.Sources() = {{TNotification::PseudoSource(c.n), TEventType::Threshold}, {Device->GUID(), TEventType::Error}};
    group.SetToleranceValue(7);
    TRecordingNotification rule(Device.get());
    rule.Assign(group);
    ASSERT_EQ(rule.Sources().size(), c.count);
    for (const auto& source : rule.Sources()) EXPECT_EQ(source.EventType, c.eventType);
    EXPECT_EQ(rule.ToleranceValue(), 7);
    if (c.n == 5) {
      // The parameters come channel by channel, so index 0 is the first of the first channel and
      // index 5 the third of the second.
      EXPECT_EQ(rule.Sources()[0].Object, Device->Channels()[0]->Parameters()[0]->GUID());
      EXPECT_EQ(rule.Sources()[5].Object, Device->Channels()[1]->Parameters()[2]->GUID());
    }
  }
  // Numbers 7, 8 and 9 pick thresholds by significance, low, medium and high, which the fixture
  // gave to these three in this order.
  TThreshold* significances[] = {Up, Down, High};
  for (int n = 7; n <= 9; ++n) {
    TRecordingNotification group(nullptr);
    group.Sources() = {{TNotification::PseudoSource(n), TEventType::Error}};
    TRecordingNotification rule(Device.get());
    rule.Assign(group);
    EXPECT_EQ(rule.Sources()[0].Object, significances[n - 7]->GUID());
  }
  EXPECT_EQ(TNotification::PseudoSource(7).ToString(), "{00000000-0000-0000-0007-000000000000}");
}

TEST_F(NotificationRules, WorstThresholdsKeepTheMostExtremePerParameterAndDirection) {
  // All thresholds here belong to the first parameter, so only the direction divides them into
  // groups.
  TDoubleThreshold* up40 = AddThreshold(TNumericThreshold::TDirection::Up, 40, TThreshold::TSignificance::Low);
  TDoubleThreshold* up40b = AddThreshold(TNumericThreshold::TDirection::Up, 40, TThreshold::TSignificance::High);
  TDoubleThreshold* down5 = AddThreshold(TNumericThreshold::TDirection::Down, 5, TThreshold::TSignificance::Low);
  TDoubleThreshold* upNaN = AddThreshold(TNumericThreshold::TDirection::Up, NAN, TThreshold::TSignificance::Low);
  using TEvents = std::vector<TNotification::TResolvedSource>;
  auto objects = [](const TEvents& aEvents) {
    std::vector<IGUIDAble*> result;
    for (const auto& e : aEvents) result.push_back(e.Object);
    return result;
  };
  TEvents events = {{Up, TEventType::Threshold},    {Device.get(), TEventType::Error}, {up40, TEventType::Threshold},
                    {up40b, TEventType::Threshold}, {Down, TEventType::Threshold},     {down5, TEventType::Threshold}};
  // Up gives way to the higher 40 and Down to the lower 5. Of the two limits of 40 the first
  // stays, though the second has the higher significance. The device's error is no threshold and
  // passes through, and the survivors keep their order.
  EXPECT_EQ(objects(TNotification::WorstThresholds(events)), (std::vector<IGUIDAble*>{Device.get(), up40, down5}));
  // NaN compares false with every number, which makes the outcome depend on the order: the NaN
  // limit takes over from 40 and then gives way to the 30 that follows it, so Up is what remains,
  // in the last place.
  events.push_back({upNaN, TEventType::Threshold});
  events.push_back({Up, TEventType::Threshold});
  EXPECT_EQ(objects(TNotification::WorstThresholds(events)), (std::vector<IGUIDAble*>{Device.get(), down5, Up}));
}

}  // namespace
}  // namespace km
