// Monitoring elements without a screen: the registry, what a text element shows for each state
// of its parameter, the gauges' limits, zones and value, and their settings sections.
#include "tests/navigation/MonitoringTestSupport.h"

#include "base/FormatSettingsUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "navigation/GaugeMonitoringElementUnit.h"
#include "navigation/TextMonitoringElementUnit.h"
#include "platform/Clock.h"
#include "platform/MainThreadDispatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <typeinfo>

namespace km {
namespace {

using TDirection = TNumericThreshold::TDirection;
using TSignificance = TThreshold::TSignificance;

using MonitoringElement = test::TMonitoringTest;

TEST_F(MonitoringElement, KindsAreFoundByIdentifierInRegistrationOrder) {
  const auto classes = MonitoringElementClasses();
  // At least three, not exactly three, so further kinds can be registered behind these without
  // changing the test.
  ASSERT_GE(classes.size(), 3u);
  EXPECT_STREQ(classes[0]->ClassName, "TTextMonitoringElement");
  EXPECT_STREQ(classes[1]->ClassName, "TBarMonitoringElement");
  EXPECT_STREQ(classes[2]->ClassName, "TArrowMonitoringElement");
  const struct {
    const char* Identifier;
    TMonitoringElementKind Kind;
    double Width, Height;
  } cases[] = {{"{D9AE6476-09C4-429B-AC56-28E04FF1A1B8}", TMonitoringElementKind::Text, 180, 40},
               {"{BCB18E8A-197A-4361-8567-9305D164B056}", TMonitoringElementKind::Bar, 180, 140},
               {"{429B4108-7417-4BD2-911E-B45FFEDF17CE}", TMonitoringElementKind::Arrow, 180, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Identifier);
    const TMonitoringElementClass* found = FindMonitoringElementClass(StringToGUID(c.Identifier));
    ASSERT_NE(found, nullptr);
    auto element = found->Create();
    EXPECT_EQ(element->Kind(), c.Kind);
    // The text form must match the registered one exactly, because window files store it and look
    // the kind up by it.
    EXPECT_EQ(element->Identifier().ToString(), c.Identifier);
    EXPECT_EQ(element->Width(), c.Width);
    EXPECT_EQ(element->Height(), c.Height);
    // An instance made from an element must not share its GUID, or two elements would carry one
    // identity.
    EXPECT_NE(element->NewInstance()->GUID(), element->GUID());
  }
  // An empty or unknown identifier gives null rather than some default kind, so callers have to
  // check the result.
  EXPECT_EQ(FindMonitoringElementClass(TGUID::Empty()), nullptr);
  EXPECT_EQ(FindMonitoringElementClass(StringToGUID("{00000000-0000-0000-0000-000000000001}")), nullptr);
}

TEST_F(MonitoringElement, ColourAnimationsInterpolateLoopAndEnd) {
  TColorAnimation blink{0xFFFF0000, 0xFFF78484, 500, true};
  // Before Start an animation has no colour at all, and the caller falls back to its own.
  EXPECT_FALSE(blink.ValueAt(0).has_value());
  blink.Start(1000);
  const struct {
    // The loop jumps back to the first colour instead of reversing. At 1250 half of the 500 ms has
    // passed: FF to F7 gives FB and 00 to 84 gives 42. At 1500 it starts over, and at 1999 the
    // fraction 0.998 rounds to the second colour.
    int64_t At;
    TAlphaColor Expected;
  } loop[] = {{1000, 0xFFFF0000}, {1250, 0xFFFB4242}, {1500, 0xFFFF0000}, {1999, 0xFFF78484}, {2250, 0xFFFB4242}};
  for (const auto& c : loop) EXPECT_EQ(*blink.ValueAt(c.At), c.Expected) << c.At;
  TColorAnimation flash{MonitoringNormalColor, MonitoringBlackColor, 750, false};
  flash.Start(0);
  // The end is exclusive: a 750 ms animation started at 0 still runs at 749 and has neither state
  // nor colour at 750.
  EXPECT_TRUE(flash.RunningAt(749));
  EXPECT_FALSE(flash.RunningAt(750));
  EXPECT_FALSE(flash.ValueAt(750).has_value());
  EXPECT_EQ(MonitoringAlarmColor(TSignificance::Medium), 0xFFFFA500u);
  // The copy glow fades out in 0.2 s.
  TBarMonitoringElement bar;
  EXPECT_EQ(bar.CopyGlowSoftness(0), 0);
  bar.StartCopyAnimation(1000);
  EXPECT_EQ(bar.CopyGlowSoftness(1000), 1);
  // The glow falls linearly: 100 of 200 ms have passed, so half is left. It keeps the element
  // animating until 1199 and no longer at 1200, which is when redrawing may stop.
  EXPECT_EQ(bar.CopyGlowSoftness(1100), 0.5);
  EXPECT_TRUE(bar.Animating(1199));
  EXPECT_EQ(bar.CopyGlowSoftness(1200), 0);
  EXPECT_FALSE(bar.Animating(1200));
  EXPECT_EQ(MonitoringZoneColor(TSignificance::High), 0xFFF78484u);
}

TEST_F(MonitoringElement, ParameterStringJoinsTheChosenParts) {
  FDevice.Temperature->SetDescription("воздух");
  // The form of a part depends on what stands before it. The symbol is bracketed after a name and
  // bare when first, the description gets its parentheses after other parts, and the comma before
  // the units appears when something precedes them.
  const struct {
    bool Name, Symbol, Units, Description;
    TParameter* Parameter;
    const char* Expected;
  } cases[] = {
      {false, false, false, false, FDevice.Temperature, ""},
      {true, false, false, false, FDevice.Temperature, "Температура"},
      {true, true, true, true, FDevice.Temperature, "Температура [t] (воздух), °C"},
      {false, true, true, false, FDevice.Temperature, "t, °C"},
      {false, false, true, false, FDevice.Temperature, "°C"},
      {false, false, false, true, FDevice.Temperature, "воздух"},
      // Empty parts are passed over; units only for a numeric parameter.
      {true, true, true, true, FDevice.Counter, "Счётчик [n]"},
      {false, false, true, true, FDevice.Text, ""},
      {true, true, true, true, nullptr, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TTextMonitoringElement::ParameterString(c.Parameter, c.Name, c.Symbol, c.Units, c.Description),
              c.Expected)
        << c.Name << c.Symbol << c.Units << c.Description;
}

// What a text element in Parameter mode shows after an update, for each state of its device.
TEST_F(MonitoringElement, TextElementFollowsItsParameterState) {
  // The separator is shared by the whole program, so the test sets the point again at its end;
  // other tests expect texts such as "7.0 ".
  SetDecimalSeparator(',');
  // One threshold serves all the cases. Only the one that polls 31 and then evaluates thresholds
  // exceeds its 30.
  auto* high = test::AddThreshold(*FDevice.Temperature, TDirection::Up, TSignificance::Medium, 30);
  struct TCase {
    const char* Name;
    std::function<void()> Arrange;
    const char* Text;
    double Opacity;
    std::optional<TAlphaColor> Alarm;
  };
  const TCase cases[] = {
      {"not polled by any thread", [] {}, "Температура, °C", 1, std::nullopt},
      {"polling, never polled", [&] { FDevice.Device->SetDeviceCommunicationThread(test::SomePollingThread); },
       "Температура, °C", 1, std::nullopt},
      {"value", [&] { FDevice.Polled(21.5); }, "21,5 Температура, °C", 1, std::nullopt},
      {"error",
       [&] {
         FDevice.Polled(21.5);
         FDevice.Temperature->SetError("обрыв");
       },
       "--- Температура, °C", 1, 0xFFFF0000},
      {"threshold violated",
       [&] {
         // Storing the value does not judge it: the violation arises in ProceedThresholds, and
         // without that call the element would show 31,0 with no alarm.
         FDevice.Polled(31);
         FDevice.ProceedThresholds();
       },
       "31,0 Температура, °C", 1, 0xFFFFA500},
      {"inactive while polled",
       [&] {
         FDevice.Polled(21.5);
         FDevice.Temperature->SetActive(false);
       },
       "Температура, °C", 0.5, std::nullopt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The cases share one device, so thread, poll time, error, activity and violation are put back
    // first. Otherwise an error or alarm left by the previous case would show in the next.
    FDevice.Device->SetDeviceCommunicationThread(nullptr);
    FDevice.Device->SetLastPoll(0);
    FDevice.Temperature->DropErrors();
    FDevice.Temperature->SetActive(true);
    high->DropViolated();
    TTextMonitoringElement element;
    element.SetMode(TTextMonitoringElement::TMode::Parameter);
    element.SetShowName(true);
    element.SetShowUnits(true);
    c.Arrange();
    // Binding comes after the arrangement and is itself an update: no call of Update is needed
    // before the label is checked.
    element.SetParameter(FDevice.Temperature);
    EXPECT_EQ(element.LabelText(), c.Text);
    EXPECT_EQ(element.Opacity(), c.Opacity);
    EXPECT_EQ(element.AlarmBlinking(), c.Alarm.has_value());
    if (c.Alarm) {
      // The blink is read at the moment it starts, so the expected value is its first colour: red
      // for an error, orange for a Medium threshold.
      EXPECT_EQ(element.ShownFontColor(FClock->MonotonicMs()), *c.Alarm);
    }
    // The element is registered with its parameter in each state, also when inactive or not
    // polled, so later updates can reach it.
    EXPECT_TRUE(FDevice.Temperature->VisualDelegates().Contains(&element));
  }
  SetDecimalSeparator('.');
}

TEST_F(MonitoringElement, TextElementUpdateRules) {
  TTextMonitoringElement element;
  element.SetMode(TTextMonitoringElement::TMode::Parameter);
  FDevice.Polled(7);
  element.SetParameter(FDevice.Temperature);
  // All flags off: the value and one blank.
  EXPECT_EQ(element.LabelText(), "7.0 ");
  // The update flash starts green and fades to the font colour.
  const int64_t now = FClock->MonotonicMs();
  EXPECT_EQ(element.ShownFontColor(now), MonitoringNormalColor);
  // At 750 ms the flash is over, so this is the plain font colour and not the last step of the
  // fade.
  EXPECT_EQ(element.ShownFontColor(now + 750), MonitoringBlackColor);

  // A poll under way changes nothing; the update after it does.
  FDevice.Temperature->SetValue(8);
  // The flag guards against showing half-read data. The update is dropped and not kept for later,
  // so the label changes with the next call of Update after the flag is cleared.
  FDevice.Device->SetPollInProcess(true);
  element.Update(FDevice.Temperature);
  EXPECT_EQ(element.LabelText(), "7.0 ");
  FDevice.Device->SetPollInProcess(false);
  element.Update(FDevice.Temperature);
  EXPECT_EQ(element.LabelText(), "8.0 ");
  // Another object's update is not this element's business.
  FDevice.Temperature->SetValue(9);
  // The argument is compared with the bound parameter. The new value 9 stays unseen because the
  // call names Counter.
  element.Update(FDevice.Counter);
  EXPECT_EQ(element.LabelText(), "8.0 ");

  // The alarm stops when the device stops polling.
  FDevice.Temperature->SetError("обрыв");
  element.Update(FDevice.Temperature);
  EXPECT_TRUE(element.AlarmBlinking());
  // The error is still set on the parameter; taking the polling thread away is what ends the
  // blinking at the next update.
  FDevice.Device->SetDeviceCommunicationThread(nullptr);
  element.Update(FDevice.Temperature);
  EXPECT_FALSE(element.AlarmBlinking());

  // Text mode shows the constant text on every call.
  element.SetMode(TTextMonitoringElement::TMode::Text);
  element.SetText("Котёл");
  // Null is accepted here because the constant text needs no parameter.
  element.Update(nullptr);
  EXPECT_EQ(element.LabelText(), "Котёл");
}

TEST_F(MonitoringElement, TextElementColourBindingAndErrors) {
  TTextMonitoringElement element;
  // Two colours are involved: the stored setting, and the font colour in effect, which Adjust
  // takes from the setting when UseCustomColor is on.
  element.SetCustomColor(0xFF112233);
  element.Adjust();
  // Stored, not used while off.
  EXPECT_EQ(element.FontColor(), MonitoringBlackColor);
  EXPECT_EQ(element.CustomColor(), 0xFF112233u);
  element.SetUseCustomColor(true);
  element.Adjust();
  EXPECT_EQ(element.FontColor(), 0xFF112233u);

  // Only parameters can be bound; the update still runs.
  element.SetText("Котёл");
  // Attach takes a general model object, so a device gets through the compiler and is refused at
  // run time, leaving the element unbound.
  EXPECT_THROW(element.Attach(FDevice.Device.get()), std::bad_cast);
  EXPECT_EQ(element.LabelText(), "Котёл");
  EXPECT_EQ(element.Parameter(), nullptr);

  // Rebinding leaves the old parameter's delegate list; a deleted parameter unbinds.
  element.SetParameter(FDevice.Temperature);
  element.SetParameter(FDevice.Counter);
  EXPECT_FALSE(FDevice.Temperature->VisualDelegates().Contains(&element));
  EXPECT_TRUE(FDevice.Counter->VisualDelegates().Contains(&element));
  TTextMonitoringElement second;
  // A second listener on the same parameter makes sure that deleting it unbinds each element in
  // its list and does not stop at the first.
  second.SetParameter(FDevice.Counter);
  Devices().Clear();
  // The fixture holds the device as well, so clearing the global list would not be enough to
  // destroy it. Its parameter pointers must not be used after this line.
  FDevice = {};
  EXPECT_EQ(element.Parameter(), nullptr);
  EXPECT_EQ(second.Parameter(), nullptr);
}

// A poll's update from the polling thread reaches the element only when the main thread runs it.
TEST_F(MonitoringElement, UpdatesArriveOnTheMainThread) {
  // This dispatcher holds queued calls until ProcessPending, which lets the test look at the state
  // before and after delivery.
  auto dispatcher = std::make_shared<THeadlessDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  TBarMonitoringElement bar;
  bar.SetMaximum(100);
  bar.SetParameter(FDevice.Temperature);
  FDevice.Polled(42);
  // The call must queue its work and return. If it waited for the main thread, the join below
  // would block, since nothing is processed until the thread has ended.
  std::thread poll([&] { FDevice.Temperature->SynchronizedUpdateVisualDelegates(); });
  poll.join();
  // The thread has finished, yet the gauge has no value: NaN stands for none.
  EXPECT_TRUE(std::isnan(bar.Value()));
  EXPECT_GE(dispatcher->ProcessPending(), 1u);
  EXPECT_EQ(bar.Value(), 42);
  // The dispatcher is global, so the test's own one is taken out again.
  SetMainThreadDispatcher(nullptr);
}

TEST_F(MonitoringElement, HintsInBothLanguages) {
  TTextMonitoringElement text;
  TBarMonitoringElement bar;
  TArrowMonitoringElement arrow;
  EXPECT_EQ(text.HintString(), "<постоянный текст>");
  text.SetMode(TTextMonitoringElement::TMode::Parameter);
  EXPECT_EQ(text.HintString(), "<параметр не задан>");
  EXPECT_EQ(bar.HintString(), "<параметр не задан>");
  EXPECT_EQ(bar.AccessibleText(), "<параметр не задан>");
  // The same elements are asked before and after the switch, which shows that hints are composed
  // on each call and not stored.
  TLanguageManager::GetInstance().SetEnglishLanguage();
  EXPECT_EQ(text.HintString(), "<parameter not set>");
  text.SetMode(TTextMonitoringElement::TMode::Text);
  EXPECT_EQ(text.HintString(), "<constant text>");
  // The default text is chosen when an element is created, so a fresh one gets the English
  // wording.
  EXPECT_EQ(TTextMonitoringElement().Text(), "text monitoring element");

  text.SetMode(TTextMonitoringElement::TMode::Parameter);
  text.SetParameter(FDevice.Temperature);
  EXPECT_EQ(text.HintString(), "Котельная/t, °C");
  bar.SetMinimum(-10);
  bar.SetMaximum(40);
  bar.SetParameter(FDevice.Temperature);
  // The limits are written with the decimals of the bound parameter: Temperature gives -10.0 and
  // 40.0, while Counter below gives 0 and 100.
  EXPECT_EQ(bar.HintString(), "-10.0 -- Котельная/t, °C -- 40.0");
  EXPECT_EQ(bar.AccessibleText(), "Температура");
  arrow.SetMaximum(100);
  arrow.SetParameter(FDevice.Counter);
  EXPECT_EQ(arrow.HintString(), "0 -- Котельная/n -- 100");
}

TEST_F(MonitoringElement, GaugeLimitsComeFromTheTightestThresholds) {
  using enum TDirection;
  // The tightest limit leaves the smallest normal range: of the lower 10 and 12 the larger wins,
  // of the upper 35 and 30 the smaller. Significances Low, Medium and High feed the yellow, orange
  // and red zones, and the inactive 40 is ignored.
  test::AddThreshold(*FDevice.Temperature, Down, TSignificance::Low, 10);
  test::AddThreshold(*FDevice.Temperature, Down, TSignificance::Low, 12);
  test::AddThreshold(*FDevice.Temperature, Down, TSignificance::High, 2);
  test::AddThreshold(*FDevice.Temperature, Up, TSignificance::Medium, 35);
  test::AddThreshold(*FDevice.Temperature, Up, TSignificance::Medium, 30);
  test::AddThreshold(*FDevice.Temperature, Up, TSignificance::High, 40)->SetActive(false);
  test::AddThreshold(*FDevice.Counter, Down, TSignificance::Low, 5);
  test::AddThreshold(*FDevice.Counter, Up, TSignificance::High, 95);

  TArrowMonitoringElement arrow;
  arrow.SetParameter(FDevice.Temperature);
  EXPECT_EQ(arrow.Limit(TGaugeZone::LowYellow), 12);
  // NaN marks a zone without a threshold, so a limit must be tested with isnan and not compared
  // with zero.
  EXPECT_TRUE(std::isnan(arrow.Limit(TGaugeZone::LowOrange)));
  EXPECT_EQ(arrow.Limit(TGaugeZone::LowRed), 2);
  EXPECT_TRUE(std::isnan(arrow.Limit(TGaugeZone::HighYellow)));
  EXPECT_EQ(arrow.Limit(TGaugeZone::HighOrange), 30);
  EXPECT_TRUE(std::isnan(arrow.Limit(TGaugeZone::HighRed)));

  TBarMonitoringElement bar;
  bar.SetParameter(FDevice.Counter);
  EXPECT_EQ(bar.Limit(TGaugeZone::LowYellow), 5.0);
  EXPECT_EQ(bar.Limit(TGaugeZone::HighRed), 95.0);
  EXPECT_TRUE(FDevice.Counter->VisualDelegates().Contains(&bar));
  // Thresholds changed later reach the gauge when the model attaches the delegates again.
  test::AddThreshold(*FDevice.Counter, Up, TSignificance::High, 90);
  // The gauge keeps the limits it gathered when bound, so the new threshold has no effect yet.
  EXPECT_EQ(bar.Limit(TGaugeZone::HighRed), 95.0);
  // Attaching again makes the gauge gather its limits anew; the smaller of 95 and 90 becomes the
  // upper one.
  FDevice.Counter->SynchronizedAttachVisualDelegates();
  EXPECT_EQ(bar.Limit(TGaugeZone::HighRed), 90.0);
  // Unbinding forgets them.
  bar.SetParameter(nullptr);
  EXPECT_TRUE(std::isnan(bar.Limit(TGaugeZone::HighRed)));
  EXPECT_FALSE(FDevice.Counter->VisualDelegates().Contains(&bar));
}

// Zone membership with Low limits 10 (Low), 5 (Medium), 0 (High) and High limits 30, 35, 40.
TEST_F(MonitoringElement, GaugeZoneMembership) {
  using enum TDirection;
  test::AddThreshold(*FDevice.Temperature, Down, TSignificance::Low, 10);
  test::AddThreshold(*FDevice.Temperature, Down, TSignificance::Medium, 5);
  test::AddThreshold(*FDevice.Temperature, Down, TSignificance::High, 0);
  test::AddThreshold(*FDevice.Temperature, Up, TSignificance::Low, 30);
  test::AddThreshold(*FDevice.Temperature, Up, TSignificance::Medium, 35);
  test::AddThreshold(*FDevice.Temperature, Up, TSignificance::High, 40);
  // A limit belongs to the more severe zone that starts there: 34.9 is still yellow and 35 already
  // orange. The red zones are open outwards, so -100 is red, and NaN lies in no zone.
  const struct {
    double Value;
    std::optional<TGaugeZone> Zone;
  } cases[] = {{20, std::nullopt},
               {10, TGaugeZone::LowYellow},
               {5, TGaugeZone::LowOrange},
               {0, TGaugeZone::LowRed},
               {-100, TGaugeZone::LowRed},
               {30, TGaugeZone::HighYellow},
               {34.9, TGaugeZone::HighYellow},
               {35, TGaugeZone::HighOrange},
               {40, TGaugeZone::HighRed},
               {NAN, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    FDevice.Polled(c.Value);
    TArrowMonitoringElement arrow;
    arrow.SetParameter(FDevice.Temperature);
    // Comparing every zone proves that membership is exclusive: 35 lies above the yellow limit 30
    // too, but counts just as orange. An empty optional equals no zone.
    for (TGaugeZone zone : GaugeZones) EXPECT_EQ(arrow.InZone(zone), c.Zone == zone) << static_cast<int>(zone);
    EXPECT_EQ(arrow.InAnyZone(), c.Zone.has_value());
  }
}

TEST_F(MonitoringElement, GaugeValueAndBlinkFollowThePoll) {
  test::AddThreshold(*FDevice.Temperature, TDirection::Up, TSignificance::High, 40);
  TBarMonitoringElement bar;
  bar.SetParameter(FDevice.Temperature);
  EXPECT_TRUE(std::isnan(bar.Value()));  // never polled

  FDevice.Polled(45);
  // Thresholds are evaluated before the gauge is updated, because the update takes the alarm from
  // their state.
  FDevice.ProceedThresholds();
  bar.Update(FDevice.Temperature);
  EXPECT_EQ(bar.Value(), 45);
  const int64_t now = FClock->MonotonicMs();
  EXPECT_EQ(bar.ShownColor(now), 0xFFFF0000u);
  // One millisecond before the loop restarts the colour is 499/500 of the way to the paler red.
  EXPECT_EQ(bar.ShownColor(now + 499), InterpolateColor(0xFFFF0000, 0xFFF78484, 499 / 500.0));
  // Five seconds are ten full loops; the alarm goes on until an update ends it.
  EXPECT_TRUE(bar.Animating(now + 5000));

  // A poll under way changes nothing.
  FDevice.Device->SetPollInProcess(true);
  FDevice.Temperature->SetValue(20);
  bar.Update(FDevice.Temperature);
  EXPECT_EQ(bar.Value(), 45);
  FDevice.Device->SetPollInProcess(false);

  // Back to normal: green again.
  FDevice.ProceedThresholds();
  // The value 20 was set while the poll ran. With the flag cleared and the thresholds judged
  // again, this update takes both the value and the end of the alarm.
  bar.Update(FDevice.Temperature);
  EXPECT_EQ(bar.Value(), 20);
  EXPECT_FALSE(bar.AlarmAnimation().Running);
  EXPECT_EQ(bar.ShownColor(now), MonitoringNormalColor);

  // In error or inactive: no value, the colour left as it was.
  for (auto arrange : {std::function<void()>([&] { FDevice.Temperature->SetError("обрыв"); }),
                       std::function<void()>([&] { FDevice.Temperature->SetActive(false); }),
                       std::function<void()>([&] { FDevice.Device->SetLastPoll(0); })}) {
    // Each round restores a good state before it applies a single fault, so the rounds do not
    // depend on their order. The last one clears the poll time, which counts as never polled.
    FDevice.Polled(20);
    FDevice.Temperature->DropErrors();
    FDevice.Temperature->SetActive(true);
    arrange();
    bar.Update(FDevice.Temperature);
    EXPECT_TRUE(std::isnan(bar.Value()));
  }
}

TEST_F(MonitoringElement, GaugeNeverFollowsAParameterThatIsNotNumeric) {
  TBarMonitoringElement bar;
  bar.SetParameter(FDevice.Text);
  EXPECT_EQ(bar.Parameter(), nullptr);
  // Refusing the binding leaves the stored reference empty too, so nothing about this parameter
  // would be saved.
  EXPECT_TRUE(bar.ParameterGUID().IsEmpty());
  EXPECT_FALSE(FDevice.Text->VisualDelegates().Contains(&bar));

  // Read from a file, the reference stays and is saved again.
  TMemIniFile file;
  file.WriteString("E", "Parameter", FDevice.Text->GUID().ToString());
  bar.LoadMonitoringElement(file, "E");
  EXPECT_EQ(bar.Parameter(), nullptr);
  // The object exists but cannot drive a gauge, so the pointer stays null while the GUID is kept;
  // saving the window then does not lose the reference.
  EXPECT_EQ(bar.ParameterGUID(), FDevice.Text->GUID());
  EXPECT_EQ(bar.HintString(), "<параметр не задан>");
  TMemIniFile saved;
  bar.SaveMonitoringElement(saved, "E");
  EXPECT_EQ(saved.ReadString("E", "Parameter", ""), FDevice.Text->GUID().ToString());
  // A parameter that no longer exists is dropped.
  file.WriteString("E", "Parameter", "{A0000000-0000-4000-8000-0000000000FF}");
  // Here no object has the GUID. Loading into the same element also shows that the reference kept
  // above is replaced and not left standing.
  bar.LoadMonitoringElement(file, "E");
  EXPECT_TRUE(bar.ParameterGUID().IsEmpty());
}

TEST_F(MonitoringElement, ArrowNeedleStaysOnTheDial) {
  // The dial runs from 180 to 360 degrees: 50 on a scale of 0 to 100 gives 180 + 180 * 0.5 = 270,
  // and values beyond the ends stop there. On the scale up to 0.00005 the value 0.00004 gives 360,
  // not the proportional 324, because ends that close count as meeting.
  const struct {
    double Minimum, Maximum, Value;
    double Angle, Stored;
  } cases[] = {
      {0, 100, 120, 360, 100}, {0, 100, -5, 180, 0}, {0, 100, 50, 270, 50},
      {0, 0, 0, 180, 0},       {-50, 50, 0, 270, 0}, {0, 0.00005, 0.00004, 360, 0.00004},
      {0, 0.00005, 0, 180, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Minimum << ".." << c.Maximum << " " << c.Value);
    FDevice.Polled(c.Value);
    TArrowMonitoringElement arrow;
    arrow.SetMinimum(c.Minimum);
    arrow.SetMaximum(c.Maximum);
    arrow.SetParameter(FDevice.Temperature);
    EXPECT_DOUBLE_EQ(*arrow.NeedleAngle(), c.Angle);
    // The angle was already limited without touching the value. This call stores the limited
    // value, so 120 becomes 100, while 0.00004 lies within its scale and stays.
    arrow.ClampValueToScale();
    EXPECT_DOUBLE_EQ(arrow.Value(), c.Stored);
  }
  // Without a value there is no angle, so the result has to be checked before it is used.
  TArrowMonitoringElement unbound;
  EXPECT_FALSE(unbound.NeedleAngle().has_value());

  // Zones of a scale whose ends nearly meet sweep no more than the half dial.
  test::AddThreshold(*FDevice.Temperature, TDirection::Down, TSignificance::Low, 0.00001);
  TArrowMonitoringElement narrow;
  narrow.SetMaximum(0.00005);
  narrow.SetParameter(FDevice.Temperature);
  EXPECT_TRUE(narrow.ZoneDrawn(TGaugeZone::LowYellow));
  // The limit 0.00001 divided by the tiny span would give an enormous sweep, so it is cut to the
  // 180 degrees of the dial.
  EXPECT_EQ(narrow.ZoneSweep(TGaugeZone::LowYellow), 180);
  // The span is the smallest positive float instead of zero, which keeps the division by it
  // defined.
  EXPECT_FLOAT_EQ(static_cast<float>(narrow.DialSpan()), std::numeric_limits<float>::denorm_min());
}

// Sections written by hand as a window file holds them load and save back byte for byte.
TEST_F(MonitoringElement, SettingsSectionsRoundTrip) {
  // Key names, their order, number forms and line ends belong to the format, Maxmimum included;
  // changing one breaks the comparison. The colour is stored as a signed 32-bit number: 0xFF0000FF
  // is 4278190335, and less 4294967296 that makes -16776961. The third section has no Parameter
  // key, since an unbound gauge writes none.
  const std::string sections[] = {
      "[MonitoringElement0]\r\n"
      "Identifier={D9AE6476-09C4-429B-AC56-28E04FF1A1B8}\r\n"
      "GUID={5B0D1C2E-3F4A-4B5C-8D6E-7F8091A2B3C4}\r\n"
      "Left=30\r\nTop=10.5\r\nWidth=200\r\nHeight=40\r\n"
      "Mode=1\r\nText=Котёл №1\r\n"
      "Parameter={A0000000-0000-4000-8000-000000000002}\r\n"
      "ShowName=1\r\nShowSymbol=0\r\nShowUnits=1\r\nShowDescription=0\r\n"
      "UseCustomColor=1\r\nCustomColor=-16776961\r\nSize=14.5\r\n"
      "Bold=1\r\nItalic=0\r\nUnderline=1\r\nHorizontalAlignment=1\r\nVerticalAlignment=2\r\n\r\n",
      "[MonitoringElement1]\r\n"
      "Identifier={BCB18E8A-197A-4361-8567-9305D164B056}\r\n"
      "GUID={6C1E2D3F-4A5B-4C6D-9E7F-8091A2B3C4D5}\r\n"
      "Left=0\r\nTop=60\r\nWidth=180\r\nHeight=140\r\n"
      "Parameter={A0000000-0000-4000-8000-000000000003}\r\n"
      "Minimum=-50\r\nMaxmimum=50.25\r\nOrientation=1\r\n\r\n",
      "[MonitoringElement2]\r\n"
      "Identifier={429B4108-7417-4BD2-911E-B45FFEDF17CE}\r\n"
      "GUID={7D2F3E4A-5B6C-4D7E-AF80-91A2B3C4D5E6}\r\n"
      "Left=200\r\nTop=60\r\nWidth=180\r\nHeight=100\r\n"
      "Minimum=0\r\nMaxmimum=100\r\n\r\n",
  };
  for (const std::string& section : sections) {
    TMemIniFile file;
    file.SetStrings(section);
    const std::string name = file.ReadSections().at(0);
    SCOPED_TRACE(name);
    // The kind is found through the section's own Identifier, so the registry takes part in the
    // round trip.
    const TMonitoringElementClass* kind = FindMonitoringElementClass(file.ReadGUID(name, "Identifier", TGUID::Empty()));
    ASSERT_NE(kind, nullptr);
    auto element = kind->Create();
    element->LoadMonitoringElement(file, name);
    // Saving into an empty file matters: in the loaded one, a key the element forgot to write
    // would still be there.
    TMemIniFile saved;
    element->SaveMonitoringElement(saved, name);
    EXPECT_EQ(saved.GetStrings(), section);
  }
}

TEST_F(MonitoringElement, LoadingKeepsWhatTheSectionLeavesOut) {
  TMemIniFile file;
  // Most keys are missing on purpose. Each of them must leave the element as it was before
  // loading.
  file.SetStrings("[E]\r\nLeft=1,5\r\nBold=0\r\nItalic=1\r\n");
  TTextMonitoringElement text;
  text.SetBold(true);
  // Width 0 differs from the default 180, so putting back a default for the missing key would be
  // noticed.
  text.SetSize(0, 40);
  text.LoadMonitoringElement(file, "E");
  EXPECT_EQ(text.Left(), 1.5);  // either decimal separator
  EXPECT_EQ(text.Width(), 0);
  EXPECT_TRUE(text.Bold());  // a false "Bold" never removes bold
  EXPECT_TRUE(text.Italic());
  EXPECT_EQ(text.Mode(), TTextMonitoringElement::TMode::Text);

  TBarMonitoringElement bar;
  bar.SetMinimum(3);
  bar.LoadMonitoringElement(file, "E");
  EXPECT_TRUE(bar.Horizontal());
  EXPECT_EQ(bar.Minimum(), 3);
  // The first load kept the horizontal default, which a reset would give as well. Starting from
  // vertical tells keeping apart from resetting.
  bar.SetOrientation(TBarMonitoringElement::TOrientation::Vertical);
  bar.LoadMonitoringElement(file, "E");
  EXPECT_FALSE(bar.Horizontal());
}

TEST_F(MonitoringElement, AssignCopiesSettingsIntoAnotherWindowsElement) {
  TTextMonitoringElement source;
  // Nearly every setting gets a value unlike its default, so one that Assign leaves out shows up
  // in the comparison of the saved sections.
  source.SetPosition(40, 50);
  source.SetSize(220, 60);
  source.SetMode(TTextMonitoringElement::TMode::Parameter);
  source.SetText("Котёл");
  source.SetShowSymbol(true);
  source.SetShowDescription(true);
  source.SetUseCustomColor(true);
  source.SetCustomColor(0xFF0000FF);
  source.SetFontSize(18);
  source.SetItalic(true);
  source.SetHorizontalAlignment(TTextMonitoringElement::TTextAlign::Trailing);
  source.SetVerticalAlignment(TTextMonitoringElement::TTextAlign::Leading);
  source.SetParameter(FDevice.Temperature);
  TTextMonitoringElement copy;
  copy.Assign(source);
  TMemIniFile a, b;
  source.SaveMonitoringElement(a, "E");
  copy.SaveMonitoringElement(b, "E");
  // The GUID is the one key meant to differ, as two elements must not share an identity. It is
  // overwritten in place with the source's, so the rest can be compared as whole text.
  b.WriteGUID("E", "GUID", source.GUID());
  EXPECT_EQ(a.GetStrings(), b.GetStrings());
  EXPECT_NE(copy.GUID(), source.GUID());
  // The copy registers itself with the parameter and gets its own updates, independent of the
  // source.
  EXPECT_TRUE(FDevice.Temperature->VisualDelegates().Contains(&copy));
  // The copied colour is in effect at once, with no separate call of Adjust.
  EXPECT_EQ(copy.FontColor(), 0xFF0000FFu);

  TBarMonitoringElement bar;
  bar.SetMinimum(-5);
  bar.SetMaximum(5);
  bar.SetOrientation(TBarMonitoringElement::TOrientation::Vertical);
  bar.SetParameter(FDevice.Counter);
  TBarMonitoringElement barCopy;
  barCopy.Assign(bar);
  EXPECT_EQ(barCopy.Parameter(), FDevice.Counter);
  EXPECT_EQ(barCopy.Minimum(), -5);
  EXPECT_EQ(barCopy.Maximum(), 5);
  EXPECT_FALSE(barCopy.Horizontal());

  // Another kind gives only place and size.
  TArrowMonitoringElement arrow;
  // The types share just their base settings. The height becomes the bar's 140 instead of the
  // arrow's own 100, while the parameter and the maximum of 5 are not taken over.
  arrow.Assign(bar);
  EXPECT_EQ(arrow.Parameter(), nullptr);
  EXPECT_EQ(arrow.Maximum(), 0);
  EXPECT_EQ(arrow.Height(), 140);
}

}  // namespace
}  // namespace km
