// The thresholds of a parameter without widgets: display order, the dialog's values and rounding,
// working copies and their write-back into one parameter or a group; the wizard's steps and the
// captions of the parameter dialogs.
#include "base/FormatSettingsUnit.h"
#include "base/LanguageManagerUnit.h"
#include "dialogs/DialogsRegistrationUnit.h"
#include "dialogs/ParameterWizardModelUnit.h"
#include "dialogs/ThresholdsSettingsModelUnit.h"
#include "model/DevicePollUnit.h"
#include "model/DeviceUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "model/IntegerThresholdUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/KavexIntegerParameterUnit.h"
#include "model/ModbusIntegerParameterUnit.h"
#include "model/OPCDoubleParameterUnit.h"
#include "tests/notify/NotifyTestSupport.h"
#include "platform/Monitor.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace km {
namespace {

using TDirection = TNumericThreshold::TDirection;
using TSignificance = TThreshold::TSignificance;

// Returns the base type because the parameter and the model take thresholds in that form. Without
// an owner given, the threshold starts ownerless, which lets the tests check that a write-back
// sets the owner.
std::unique_ptr<TThreshold> Double(TDirection aDirection, double aValue, TSignificance aSignificance,
                                   TParameter* aOwner = nullptr) {
  auto threshold = std::make_unique<TDoubleThreshold>(aOwner);
  threshold->SetDirection(aDirection);
  threshold->SetValue(aValue);
  threshold->SetSignificance(aSignificance);
  return threshold;
}

// "U40H" for Up 40 High; "D?L" for a value that is not a number.
std::string Listed(const std::vector<std::unique_ptr<TThreshold>>& aThresholds) {
  std::string text;
  for (const auto& threshold : aThresholds) {
    // A cast to a reference throws std::bad_cast on a mismatch, so a list holding an integer
    // threshold fails the test instead of being printed wrongly.
    const auto& numeric = dynamic_cast<const TDoubleThreshold&>(*threshold);
    if (!text.empty()) text += ' ';
    text += numeric.Direction() == TDirection::Up ? 'U' : 'D';
    // NaN is tested first because converting it to int is undefined. The cast drops fractions, so
    // 30.9 would print as 30; use whole numbers in tests that compare these texts.
    text += std::isnan(numeric.Value()) ? std::string("?") : std::to_string(static_cast<int>(numeric.Value()));
    // The significance serves as an index into the three letters, so this depends on Low, Medium
    // and High having the values 0, 1 and 2.
    text += "LMH"[static_cast<int>(numeric.Significance())];
  }
  return text;
}

// Every test gets a new one-channel device, so thresholds added by one do not reach the next.
// Parameter 0 of the channel is used as the floating-point one and parameter 1 as the integer one.
class ThresholdsSettingsModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterDialogsClasses(); }
  // The language is a singleton's state. Restoring it here rather than at the end of a test also
  // covers a test that an ASSERT has left early.
  void TearDown() override { TLanguageManager::GetInstance().SetRussianLanguage(); }

  std::unique_ptr<test::TTestDevice> Device = test::MakeTestDevice(1);
  TParameter& DoubleParameter() { return *Device->Channels()[0]->Parameters()[0]; }
  TParameter& IntegerParameter() { return *Device->Channels()[0]->Parameters()[1]; }
};

// Direction is compared before value, so U30L precedes D10H although 10 is the more significant
// limit; significance decides only between equal values, as in the three thresholds at 20. NaN
// overrides even the direction: an Up threshold without a number lands behind the Down ones.
TEST_F(ThresholdsSettingsModel, ComparerOrdersUpFirstLargerFirstHigherSignificanceFirstAndNaNLast) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct TCase {
    std::vector<std::tuple<TDirection, double, TSignificance>> Thresholds;
    const char* Expected;
  };
  const TCase cases[] = {
      {{{TDirection::Up, 30, TSignificance::Low},
        {TDirection::Down, 10, TSignificance::High},
        {TDirection::Up, 40, TSignificance::High},
        {TDirection::Down, 5, TSignificance::Low}},
       "U40H U30L D10H D5L"},
      {{{TDirection::Up, 20, TSignificance::Low},
        {TDirection::Up, 20, TSignificance::High},
        {TDirection::Up, 20, TSignificance::Medium}},
       "U20H U20M U20L"},
      // Whichever argument the comparison met first, the not-a-number goes to the end.
      {{{TDirection::Up, nan, TSignificance::High},
        {TDirection::Up, 30, TSignificance::Low},
        {TDirection::Down, 10, TSignificance::High},
        {TDirection::Up, 40, TSignificance::High},
        {TDirection::Down, 5, TSignificance::Low}},
       "U40H U30L D10H D5L U?H"},
      {{{TDirection::Down, 5, TSignificance::Low},
        {TDirection::Up, 30, TSignificance::Low},
        {TDirection::Down, nan, TSignificance::Low},
        {TDirection::Down, 10, TSignificance::High},
        {TDirection::Up, 40, TSignificance::High}},
       "U40H U30L D10H D5L D?L"},
  };
  // The cases with NaN put it first and in the middle of the input. Since every comparison with
  // NaN is false, a plain "greater than" ordering would give results that depend on where it
  // started.
  for (const TCase& c : cases) {
    std::vector<std::unique_ptr<TThreshold>> thresholds;
    for (auto [direction, value, significance] : c.Thresholds)
      thresholds.push_back(Double(direction, value, significance));
    SortThresholds(thresholds);
    EXPECT_EQ(Listed(thresholds), c.Expected);
  }
  // An ordering: the two argument orders disagree unless equal, nil goes last.
  auto a = Double(TDirection::Up, nan, TSignificance::Low);
  auto b = Double(TDirection::Up, 10, TSignificance::Low);
  // A negative result means that the first argument is displayed earlier. Swapping the arguments
  // has to swap the sign, otherwise sorting has no consistent order to work with.
  EXPECT_GT(ThresholdComparer(a.get(), b.get()), 0);
  EXPECT_LT(ThresholdComparer(b.get(), a.get()), 0);
  // NaN is not equal to itself in C++, yet a threshold compared with itself must give 0.
  EXPECT_EQ(ThresholdComparer(a.get(), a.get()), 0);
  EXPECT_GT(ThresholdComparer(nullptr, b.get()), 0);
  EXPECT_LT(ThresholdComparer(b.get(), nullptr), 0);
  // Integer limits compare as signed numbers.
  auto low = std::make_unique<TIntegerThreshold>(nullptr);
  auto high = std::make_unique<TIntegerThreshold>(nullptr);
  low->SetValue(-1);
  high->SetValue(std::numeric_limits<int64_t>::max());
  // The larger limit comes first, hence the negative result. Read as unsigned, -1 would be the
  // largest 64-bit number and win; taking the difference, max - (-1), would overflow.
  EXPECT_LT(ThresholdComparer(high.get(), low.get()), 0);
}

TEST_F(ThresholdsSettingsModel, DialogValuesFollowTheOwnerParameter) {
  auto& doubleParameter = dynamic_cast<IDoubleParameter&>(DoubleParameter());
  // Set on the parameter, not on the threshold: the single decimal expected below has to travel
  // from the owner into the restrictions.
  doubleParameter.SetDecimal(1);
  std::unique_ptr<TThreshold> ofDouble = DoubleParameter().CreateThreshold();
  TThresholdRestrictions restrictions = ThresholdRestrictions(*ofDouble);
  EXPECT_TRUE(restrictions.Numeric);
  EXPECT_EQ(restrictions.ValueLabel, "Значение (°C)");
  EXPECT_EQ(restrictions.Decimals, 1);
  EXPECT_FALSE(restrictions.IntegerOnly);

  // Without units the label stays bare; an integer parameter takes integers only.
  std::unique_ptr<TThreshold> ofInteger = IntegerParameter().CreateThreshold();
  restrictions = ThresholdRestrictions(*ofInteger);
  EXPECT_EQ(restrictions.ValueLabel, "Значение");
  EXPECT_TRUE(restrictions.IntegerOnly);

  // Group editing: no owner, so the designed six decimals and fractions.
  restrictions = ThresholdRestrictions(*CreateThresholdOfClass(TThresholdClass::Integer));
  EXPECT_EQ(restrictions.Decimals, 6);
  EXPECT_FALSE(restrictions.IntegerOnly);
  TLanguageManager::GetInstance().SetEnglishLanguage();
  // The threshold was created while Russian was active, so the label is worked out at the call and
  // not stored at creation.
  EXPECT_EQ(ThresholdRestrictions(*ofDouble).ValueLabel, "Value (°C)");
}

// Ties go to the even neighbour: 2.5 lies between 2 and 3 and becomes 2, while 3.5 becomes 4.
// Adding a half and cutting off would give 3 for the first. A value of 1e19 exceeds the 64-bit
// maximum of about 9.22e18, so it has to be clamped before the conversion, which is undefined
// outside the range.
TEST_F(ThresholdsSettingsModel, IntegerValuesRoundHalfToEvenAndClampToTheIntegerRange) {
  const double huge = std::numeric_limits<double>::max();
  struct TCase {
    double Typed;
    int64_t Stored;
  };
  const TCase cases[] = {{2.5, 2},
                         {3.5, 4},
                         {-2.5, -2},
                         {7.49, 7},
                         {huge, std::numeric_limits<int64_t>::max()},
                         {-huge, std::numeric_limits<int64_t>::min()},
                         {1e19, std::numeric_limits<int64_t>::max()}};
  for (const TCase& c : cases) {
    auto threshold = CreateThresholdOfClass(TThresholdClass::Integer);
    // The order of the braces is active, significance, direction, value. The typed value arrives
    // as a double even for an integer threshold, so the rounding happens inside this call.
    SetThresholdSettings(*threshold, {false, TSignificance::High, TDirection::Up, c.Typed});
    auto& integer = dynamic_cast<TIntegerThreshold&>(*threshold);
    EXPECT_EQ(integer.Value(), c.Stored) << c.Typed;
    EXPECT_FALSE(integer.Active());
    EXPECT_EQ(integer.Significance(), TSignificance::High);
    EXPECT_EQ(integer.Direction(), TDirection::Up);
    // The settings carry the value as a double, so the expected number is converted as well. For
    // the 64-bit maximum that conversion rounds up to 2 to the power of 63, and both sides must do
    // it alike.
    EXPECT_EQ(GetThresholdSettings(integer).Value, static_cast<double>(c.Stored));
  }
}

TEST_F(ThresholdsSettingsModel, WriteBackKeepsDisplayedOrderAndGUIDsAndFreesTheReplaced) {
  TParameter& parameter = DoubleParameter();
  parameter.AddThreshold(Double(TDirection::Up, 30, TSignificance::Low));
  parameter.AddThreshold(Double(TDirection::Down, 10, TSignificance::High));
  parameter.AddThreshold(Double(TDirection::Up, 40, TSignificance::High));
  parameter.AddThreshold(Double(TDirection::Down, 5, TSignificance::Low));
  // Position 0 is Up 30 here because the parameter still has the order of adding. The GUID is
  // copied, as the threshold behind it is replaced later.
  const TGUID up30 = parameter.Thresholds()[0]->GUID();

  TThresholdsSettingsModel model;
  model.GetSettings(parameter);
  EXPECT_EQ(Listed(model.Thresholds()), "U40H U30L D10H D5L");
  EXPECT_EQ(Listed(parameter.Thresholds()), "U30L D10H U40H D5L") << "the parameter is untouched until written";
  // Edit the Up 30 in place, delete Down 5, add one.
  TThreshold* edited = model.Thresholds()[1].get();
  // Index 1 is Up 30 in the model's sorted list, not in the parameter's. The copy is edited in
  // place, so its GUID stays that of the original.
  SetThresholdSettings(*edited, {true, TSignificance::Medium, TDirection::Up, 50});
  // With 50 the edited threshold outranks Up 40, and the list becomes U50M U40H D10H D5L. Index 3
  // on the next line is therefore Down 5.
  model.Resort();
  model.Remove(model.Thresholds()[3].get());
  // The new threshold already knows its owner but belongs to the caller until Add takes it;
  // dropped before that, it never enters the list.
  std::unique_ptr<TThreshold> added = model.NewThreshold();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->Owner(), &parameter);
  SetThresholdSettings(*added, {true, TSignificance::Low, TDirection::Down, 0});
  // Read before the move, which leaves the pointer null.
  const TGUID addedGUID = added->GUID();
  model.Add(std::move(added));

  // For a single parameter the working copies themselves are handed over, which is why the model
  // ends up empty and the edited and the added threshold keep their GUIDs.
  model.SetSettings(parameter);
  EXPECT_TRUE(model.Thresholds().empty());
  EXPECT_EQ(Listed(parameter.Thresholds()), "U50M U40H D10H D0L");
  EXPECT_EQ(parameter.Thresholds()[0]->GUID(), up30);
  EXPECT_EQ(parameter.Thresholds()[3]->GUID(), addedGUID);
  for (const auto& threshold : parameter.Thresholds()) EXPECT_EQ(threshold->Owner(), &parameter);
  // A second round changes nothing: the order no longer flips on every OK.
  model.GetSettings(parameter);
  // Reading and writing without an edit has to be neutral. If one of the two reversed the list,
  // this pass would show it.
  model.SetSettings(parameter);
  EXPECT_EQ(Listed(parameter.Thresholds()), "U50M U40H D10H D0L");
  EXPECT_EQ(parameter.Thresholds()[0]->OPCName().substr(0, 4), "(0) ");
}

TEST_F(ThresholdsSettingsModel, GroupEditingStartsEmptyAndCopiesToEveryParameterOfOneKind) {
  auto device = test::MakeTestDevice(2);
  TParameter* first = device->Channels()[0]->Parameters()[0].get();
  TParameter* second = device->Channels()[1]->Parameters()[0].get();
  TParameter* integer = device->Channels()[1]->Parameters()[1].get();
  // The members of the group start with different thresholds. Neither 30 nor 31 may show up in the
  // model, and both are gone after the write-back.
  first->AddThreshold(Double(TDirection::Up, 30, TSignificance::Low));
  second->AddThreshold(Double(TDirection::Up, 31, TSignificance::Low));

  TThresholdsSettingsModel model;
  model.GetSettings({first, integer});
  EXPECT_EQ(model.ThresholdClass(), TThresholdClass::None);
  EXPECT_EQ(model.NewThreshold(), nullptr) << "parameters of different kinds: Add makes nothing";

  model.GetSettings({first, second});
  EXPECT_TRUE(model.Thresholds().empty());
  EXPECT_EQ(model.ThresholdClass(), TThresholdClass::Double);
  // Added in the reverse of the display order, Down before Up; the written lists nevertheless read
  // U70M D5L.
  model.Add(Double(TDirection::Down, 5, TSignificance::Low));
  model.Add(Double(TDirection::Up, 70, TSignificance::Medium));
  model.SetSettings({first, second});
  for (TParameter* parameter : {first, second}) {
    EXPECT_EQ(Listed(parameter->Thresholds()), "U70M D5L");
    for (const auto& threshold : parameter->Thresholds()) EXPECT_EQ(threshold->Owner(), parameter);
  }
  // Each parameter gets copies with GUIDs of their own, so a threshold can be told apart from its
  // twin in the other parameter.
  EXPECT_NE(first->Thresholds()[0]->GUID(), second->Thresholds()[0]->GUID());
  EXPECT_EQ(model.Thresholds().size(), 2u) << "the group's own thresholds stay with the model";

  // Confirming a group that added nothing removes every threshold of the group.
  model.GetSettings({first, second});
  // GetSettings emptied the model again, and writing replaces instead of merging: U70M and D5L
  // disappear from both parameters.
  model.SetSettings({first, second});
  EXPECT_TRUE(first->Thresholds().empty());
  EXPECT_TRUE(second->Thresholds().empty());
}

// The main thread replaces the parameter's thresholds while another one walks through them. Unless
// the write-back takes the same device monitor, the poller could call Proceed on a threshold
// already freed.
TEST_F(ThresholdsSettingsModel, WriteBackWaitsForThePollThatJudgesTheThresholds) {
  TParameter& parameter = DoubleParameter();
  parameter.AddThreshold(Double(TDirection::Up, 30, TSignificance::Low));
  std::atomic<bool> stop{false};
  std::atomic<int> polls{0};
  // Judges the thresholds as the polling thread does after every poll, under the device monitor.
  std::thread poller([&] {
    // The condition is checked at the end, so at least one poll takes place even if stop is set
    // before this thread gets going. The last expectation of the test relies on that.
    do {
      // Covers the whole walk and is released at the end of each pass, which gives the writer its
      // chance to enter.
      TMonitorLock lock(Device->Monitor());
      for (const auto& threshold : parameter.Thresholds()) threshold->Proceed();
      polls.fetch_add(1);
    } while (!stop.load());
  });
  // Each round reads the list, adds one threshold and writes it back whole. One to begin with plus
  // 50 rounds makes the 51 expected below; a lost write would lower the number.
  for (int i = 0; i < 50; ++i) {
    TThresholdsSettingsModel model;
    model.GetSettings(parameter);
    model.Add(Double(TDirection::Down, i, TSignificance::High));
    model.SetSettings(parameter);
  }
  stop.store(true);
  // After the join no other thread touches the parameter, so its list can be read without the
  // monitor.
  poller.join();
  EXPECT_EQ(parameter.Thresholds().size(), 51u);
  EXPECT_GT(polls.load(), 0);
}

TEST_F(ThresholdsSettingsModel, RemoveQuestionNamesTheThreshold) {
  auto threshold = DoubleParameter().CreateThreshold();
  TThresholdsSettingsModel model;
  // The expected text asks the threshold for its description at the moment of each check, so it
  // also holds if the description changes with the language.
  EXPECT_EQ(model.RemoveQuestion(*threshold), "Удалить пороговое значение \"" + threshold->Description() + "\"?");
  TLanguageManager::GetInstance().SetEnglishLanguage();
  EXPECT_EQ(model.RemoveQuestion(*threshold), "Delete threshold \"" + threshold->Description() + "\"?");
}

class ThresholdsAndRules : public test::TRuleDeviceFixture {
 protected:
  static void SetUpTestSuite() { RegisterDialogsClasses(); }
};

// The rule refers to the threshold by GUID. Were the edited copy written back under a new one, the
// rule would watch a threshold that no longer exists and stay silent.
TEST_F(ThresholdsAndRules, ARuleWatchingAnEditedThresholdStillFires) {
  auto rule = AddRule({{Up->GUID(), TNotification::TEventType::Threshold}});
  TThresholdsSettingsModel model;
  model.GetSettings(*First());
  for (const auto& threshold : model.Thresholds())
    if (threshold->GUID() == Up->GUID()) {
      TThresholdSettings settings = GetThresholdSettings(*threshold);
      // The value alone changes; active flag, direction and significance go back as they were
      // read.
      settings.Value = 35;
      SetThresholdSettings(*threshold, settings);
    }
  model.SetSettings(*First());
  // One above the new limit of 35, so the edited Up threshold is crossed.
  Measure(36);
  ProceedNotifications(*Device);
  // The whole list is compared, so a second call would fail the test just as a missing one.
  EXPECT_EQ(rule->Calls, std::vector{TNotification::TNotificationType::Disturbance});
}

TEST(ParameterWizardModel, StepsShowAndEnableTheButtons) {
  using TSteps = TAddParameterWizardSteps;
  // B/N/D visible in upper case when enabled, lower case when visible but disabled, '-' hidden.
  auto buttons = [](const TSteps& aSteps, bool aValid) {
    TSteps::TButtons b = aSteps.Buttons(aValid);
    std::string text;
    text += b.BackVisible ? 'B' : '-';
    text += b.NextVisible ? (b.NextEnabled ? 'N' : 'n') : '-';
    text += b.DoneVisible ? (b.DoneEnabled ? 'D' : 'd') : '-';
    return text;
  };
  // Adding goes through three steps, from the value type to Special. The argument of Forward says
  // whether the current step is valid, and the result whether the wizard moved.
  TSteps add(false);
  EXPECT_EQ(add.Active(), TSteps::ValueType);
  EXPECT_EQ(buttons(add, false), "-N-") << "the value type step is always valid";
  EXPECT_TRUE(add.Forward(true));
  EXPECT_EQ(buttons(add, false), "Bn-");
  EXPECT_FALSE(add.Forward(false)) << "an invalid step is not left forward";
  EXPECT_TRUE(add.Forward(true));
  EXPECT_EQ(add.Active(), TSteps::Special);
  EXPECT_EQ(buttons(add, false), "B-d");
  EXPECT_EQ(buttons(add, true), "B-D");
  // Special is the last step, so even a valid one has nowhere to go.
  EXPECT_FALSE(add.Forward(true));
  EXPECT_TRUE(add.Backward());
  EXPECT_TRUE(add.Backward());
  EXPECT_FALSE(add.Backward());

  // Copying starts at the last step, one Back away from its first visible one, because the value
  // type is fixed by the source.
  TSteps copy(true);
  EXPECT_EQ(copy.Active(), TSteps::Special);
  EXPECT_FALSE(copy.StepVisible(TSteps::ValueType));
  EXPECT_EQ(buttons(copy, true), "B-D");
  EXPECT_TRUE(copy.Backward());
  EXPECT_EQ(buttons(copy, true), "-N-") << "the hidden value type step is not offered";
  EXPECT_FALSE(copy.Backward());
}

TEST(ParameterWizardModel, FamiliesOfferTheirValueTypesAndCaptions) {
  // These tests have no fixture to register the classes for them, so it is done here.
  RegisterDialogsClasses();
  struct TCase {
    TParameterFamily Family;
    size_t Types;
    const char* Add;
    const char* CopyEnglish;
  };
  const TCase cases[] = {
      {TParameterFamily::Calculated, 1, "Добавление нового вычисляемого параметра", "Calculated parameter copy wizard"},
      {TParameterFamily::Kavex, 2, "Добавление нового измеряемого параметра", "Kavex parameter copy wizard"},
      {TParameterFamily::Modbus, 2, "Добавление нового измеряемого параметра", "Modbus parameter copy wizard"},
      {TParameterFamily::OPC, 2, "Добавление нового OPC-параметра", "OPC parameter copy wizard"},
  };
  for (const TCase& c : cases) {
    std::vector<TParameterValueType> types = ParameterValueTypes(c.Family);
    // Has to stop the test on a mismatch, since element 0 is read next.
    ASSERT_EQ(types.size(), c.Types);
    EXPECT_EQ(types[0].Text, "Число с плавающей точкой");
    for (const TParameterValueType& type : types) {
      ASSERT_NE(type.Class, nullptr);
      // Goes the way back from class to family, so a value type listed under the wrong family is
      // caught.
      EXPECT_EQ(ParameterFamilyOf(*type.Class), c.Family) << type.Class->ClassName;
    }
    // The flag chooses between adding and copying. This check needs Russian, which is why the pass
    // switches back at its end.
    EXPECT_EQ(AddParameterWizardCaption(c.Family, false), c.Add);
    TLanguageManager::GetInstance().SetEnglishLanguage();
    EXPECT_EQ(AddParameterWizardCaption(c.Family, true), c.CopyEnglish);
    TLanguageManager::GetInstance().SetRussianLanguage();
  }
  EXPECT_EQ(ParameterValueTypes(TParameterFamily::Kavex)[1].Class->Identifier,
            TKavexIntegerParameter::ClassIdentifier());
  auto device = test::MakeTestDevice(1);
  // A parameter of the test device belongs to none of the four families, and the answer is None
  // instead of a failure.
  EXPECT_EQ(ParameterFamilyOf(*device->Channels()[0]->Parameters()[0]), TParameterFamily::None);

  EXPECT_EQ(ParameterSettingsCaption(TParameterSettingsKind::Read), "Настройки вычитывания");
  TLanguageManager::GetInstance().SetEnglishLanguage();
  EXPECT_EQ(ParameterSettingsCaption(TParameterSettingsKind::Thresholds), "Thresholds settings");
  TLanguageManager::GetInstance().SetRussianLanguage();
  // OK: every frame shown accepts (with no frame, too); the first refusal is named.
  EXPECT_EQ(AllOf(std::vector<TControlState>{}), TControlState{});
  // Two frames refuse here; "formula" stands before "item" in the list and is the one reported.
  EXPECT_EQ(AllOf(std::vector<TControlState>{{}, {false, "formula"}, {false, "item"}}),
            (TControlState{false, "formula"}));
}

}  // namespace
}  // namespace km
