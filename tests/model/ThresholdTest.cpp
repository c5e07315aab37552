// Threshold judgement, processing after a poll, texts, file keys and the tightest-threshold rule.
#include "ModelTestSupport.h"
#include "base/IniFilesClassHelperUnit.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "model/MeasuredIntegerParameterUnit.h"

#include <cmath>
#include <limits>

namespace km::test {
namespace {

using TDirection = TNumericThreshold::TDirection;
using TSignificance = TThreshold::TSignificance;
// NaN compares false with everything, itself included, so the rows that use it show how a
// comparison is written and not just which limit it uses.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// A polled device with one channel holding one double and one integer parameter.
class Thresholds : public TRussianLocaleTest {
 protected:
  // The base SetUp runs first, and the texts expected below carry its Russian wording and decimal
  // comma. Channel, Double and Integer are set here because each is created through its parent:
  // the device takes the channel, the channel takes the parameters.
  void SetUp() override {
    TRussianLocaleTest::SetUp();
    Channel = Device.AddChannel(std::make_unique<TChannel>(&Device));
    Double = static_cast<TMeasuredDoubleParameter*>(
        Channel->AddParameter(std::make_unique<TMeasuredDoubleParameter>(Channel)));
    Double->SetUnits("°C");
    // One decimal is what turns 25 into "25,0" and -5.26 into "-5,3" in the expected texts.
    Double->SetDecimal(1);
    Integer = static_cast<TMeasuredIntegerParameter*>(
        Channel->AddParameter(std::make_unique<TMeasuredIntegerParameter>(Channel)));
  }
  // The parameter creates the threshold itself, so for Double the cast to TDoubleThreshold holds.
  // Thresholds are appended in call order, and the tests on OPC names, ties and the tightest limit
  // rely on that order.
  TDoubleThreshold* AddDouble(TDirection aDirection, double aValue, TSignificance aSignificance = TSignificance::Low) {
    auto* t = static_cast<TDoubleThreshold*>(Double->AddThreshold(Double->CreateThreshold()));
    t->SetDirection(aDirection);
    t->SetValue(aValue);
    t->SetSignificance(aSignificance);
    return t;
  }
  // Significance is left at its default, which is Low: the tightest-threshold test finds these
  // thresholds under that significance.
  TIntegerThreshold* AddInteger(TDirection aDirection, int64_t aValue) {
    auto* t = static_cast<TIntegerThreshold*>(Integer->AddThreshold(Integer->CreateThreshold()));
    t->SetDirection(aDirection);
    t->SetValue(aValue);
    return t;
  }
  TTestDevice Device;
  // These are plain pointers to objects handed over to Device as unique_ptr; they must not be
  // deleted here or used after their parent is gone.
  TChannel* Channel = nullptr;
  TMeasuredDoubleParameter* Double = nullptr;
  TMeasuredIntegerParameter* Integer = nullptr;
};

// A value equal to the limit violates in both directions. NaN violates as the value and as the
// limit; a plain value >= limit would answer false there, so rewriting the judgement in that form
// breaks the NaN rows. Infinities follow the ordinary order: -Inf is not above 25, but it is below
// 5.
TEST_F(Thresholds, DoubleJudgementIsInclusiveAndNaNViolatesEitherDirection) {
  struct {
    TDirection direction;
    double limit;
    double value;
    bool violated;
  } cases[] = {
      {TDirection::Up, 25, 25, true},    {TDirection::Up, 25, 24.999, false}, {TDirection::Up, 25, 30, true},
      {TDirection::Down, 5, 5, true},    {TDirection::Down, 5, 5.001, false}, {TDirection::Down, 5, -40, true},
      {TDirection::Up, 25, NaN, true},   {TDirection::Down, 5, NaN, true},    {TDirection::Up, NaN, 0, true},
      {TDirection::Down, NaN, 0, true},  {TDirection::Up, 25, Inf, true},     {TDirection::Down, 5, -Inf, true},
      {TDirection::Up, 25, -Inf, false}, {TDirection::Down, 5, Inf, false},
  };
  // The judgement needs just the direction and the limit, so a threshold without a parameter is
  // enough.
  TDoubleThreshold threshold(nullptr);
  for (const auto& c : cases) {
    threshold.SetDirection(c.direction);
    threshold.SetValue(c.limit);
    EXPECT_EQ(threshold.IsViolates(c.value), c.violated)
        << (c.direction == TDirection::Up ? "up " : "down ") << c.limit << " " << c.value;
  }
}

// The negative rows fail if the values are compared as unsigned: the int64 minimum would become
// 2^63 and exceed the limit 0, and a limit of -1 would become the largest number, so that 0 would
// fall below it.
TEST_F(Thresholds, IntegerJudgementIsSignedAndInclusive) {
  struct {
    TDirection direction;
    int64_t limit;
    int64_t value;
    bool violated;
  } cases[] = {
      {TDirection::Up, 10, 10, true},
      {TDirection::Up, 10, 9, false},
      {TDirection::Down, -1, -1, true},
      {TDirection::Down, -1, 0, false},
      {TDirection::Up, 0, std::numeric_limits<int64_t>::min(), false},
      {TDirection::Down, 0, std::numeric_limits<int64_t>::min(), true},
      {TDirection::Up, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(), true},
  };
  TIntegerThreshold threshold(nullptr);
  for (const auto& c : cases) {
    threshold.SetDirection(c.direction);
    threshold.SetValue(c.limit);
    EXPECT_EQ(threshold.IsViolates(c.value), c.violated) << c.limit << " " << c.value;
  }
}

// The polls run in sequence on one threshold, each starting from the state the last one left. With
// the limit 25, 20 is quiet, 25 journals the violation, 30 and NaN stay violated without a new
// entry, and 24 journals the return to normal.
TEST_F(Thresholds, ProceedJournalsOnlyTheChanges) {
  TRecordingThresholdJournal journal;
  Device.SetDeviceCommunicationThread(nullptr);
  TDoubleThreshold* up = AddDouble(TDirection::Up, 25, TSignificance::High);
  const std::string id = up->GUID().ToString();

  struct {
    double value;
    bool violated;
    const char* event;  // nullptr: no entry
  } polls[] = {
      {20, false, nullptr}, {25, true, "violated "},    {30, true, nullptr},
      {NaN, true, nullptr}, {24, false, "normalized "},
  };
  for (const auto& poll : polls) {
    // The count before the poll lets a row demand exactly one new entry or none, where looking at
    // the last entry alone would miss a duplicate.
    size_t before = journal.Events.size();
    Double->SetValue(poll.value);
    Double->DropErrors();  // a NaN value puts the parameter in error; judge the value itself here
    up->Proceed();
    EXPECT_EQ(up->Violated(), poll.violated) << poll.value;
    if (poll.event) {
      ASSERT_EQ(journal.Events.size(), before + 1) << poll.value;
      EXPECT_EQ(journal.Events.back(), poll.event + id);
    } else {
      EXPECT_EQ(journal.Events.size(), before) << poll.value;
    }
  }
}

TEST_F(Thresholds, ProceedKeepsTheStateWhileTheParameterIsInErrorOrInactive) {
  TRecordingThresholdJournal journal;
  TDoubleThreshold* down = AddDouble(TDirection::Down, 5);
  Double->SetValue(0);
  down->Proceed();
  ASSERT_TRUE(down->Violated());

  // 10 is above the lower limit 5, so a judgement made now would normalize the threshold. That it
  // stays violated shows that Proceed did not judge at all.
  Double->SetValue(10);
  Double->SetError("нет ответа");
  down->Proceed();
  EXPECT_TRUE(down->Violated());
  // The error is cleared before the parameter is switched off, so that inactivity alone has to
  // hold the state. Likewise the parameter is switched on again before the device is switched off.
  Double->DropErrors();
  Double->SetActive(false);
  down->Proceed();
  EXPECT_TRUE(down->Violated());
  Double->SetActive(true);
  Device.SetActive(false);  // the channel is inactive with its device
  down->Proceed();
  EXPECT_TRUE(down->Violated());
  // The single entry is the first violation; the three skipped judgements journalled nothing.
  EXPECT_EQ(journal.Events.size(), 1u);
}

// An inactive threshold is treated unlike an inactive parameter: its violation is ended and
// journalled at the next Proceed, even though 150 is still above 100.
TEST_F(Thresholds, SwitchingAViolatedThresholdOffNormalizesItAtTheNextPoll) {
  TRecordingThresholdJournal journal;
  TIntegerThreshold* up = AddInteger(TDirection::Up, 100);
  Integer->SetValue(150);
  up->Proceed();
  up->SetActive(false);
  up->Proceed();
  EXPECT_FALSE(up->Violated());
  EXPECT_EQ(journal.Events,
            (std::vector<std::string>{"violated " + up->GUID().ToString(), "normalized " + up->GUID().ToString()}));
  // The value is still 150, so switching the threshold on violates it again and adds the third
  // entry. DropThresholds then clears the state, and the count stays at three.
  up->SetActive(true);
  up->Proceed();
  Device.DropThresholds();  // a start of polling clears without journalling
  EXPECT_FALSE(up->Violated());
  EXPECT_EQ(journal.Events.size(), 3u);
}

TEST_F(Thresholds, ANaNValueWhileNotInErrorViolatesEveryActiveThreshold) {
  TDoubleThreshold* up = AddDouble(TDirection::Up, 25);
  TDoubleThreshold* down = AddDouble(TDirection::Down, 5);
  TDoubleThreshold* off = AddDouble(TDirection::Up, 25);
  off->SetActive(false);
  Double->SetValue(NaN);
  EXPECT_TRUE(Double->Error());
  // Setting NaN put the parameter in error, and Proceed keeps the old state during an error.
  // Without this call neither threshold would become violated.
  Double->DropErrors();
  for (TThreshold* t : Device.Thresholds()) t->Proceed();
  EXPECT_TRUE(up->Violated());
  EXPECT_TRUE(down->Violated());
  EXPECT_FALSE(off->Violated());
}

TEST_F(Thresholds, TextFormsInBothLanguages) {
  TDoubleThreshold* up = AddDouble(TDirection::Up, 25, TSignificance::High);
  TDoubleThreshold* down = AddDouble(TDirection::Down, -5.26, TSignificance::Low);
  TIntegerThreshold* medium = AddInteger(TDirection::Up, 7);
  medium->SetSignificance(TSignificance::Medium);
  Integer->SetUnits("%");

  // One to three exclamation marks stand for Low, Medium and High. The SMS, command line and chart
  // forms leave the units out, and the integer limit is shown without decimals.
  struct {
    TThreshold* threshold;
    const char* description;
    const char* summary;
    const char* symbolic;
    const char* sms;
    const char* commandLine;
    const char* chart;
  } russian[] = {
      {up, "Превышение 25,0 °C (Высокая значимость)", "Превышение 25,0 °C (!!!)", "↑ 25,0 °C (!!!)", ">25,0!!!",
       "> 25,0 (!!!)", "↑ 25,0 (!!!)"},
      {down, "Пренижение -5,3 °C (Низкая значимость)", "Пренижение -5,3 °C (!)", "↓ -5,3 °C (!)", "<-5,3!",
       "< -5,3 (!)", "↓ -5,3 (!)"},
      {medium, "Превышение 7 % (Средняя значимость)", "Превышение 7 % (!!)", "↑ 7 % (!!)", ">7!!", "> 7 (!!)",
       "↑ 7 (!!)"},
  };
  for (const auto& c : russian) {
    EXPECT_EQ(c.threshold->Description(), c.description);
    EXPECT_EQ(c.threshold->SummaryDescription(), c.summary);
    EXPECT_EQ(c.threshold->SymbolicDescription(), c.symbolic);
    EXPECT_EQ(c.threshold->SMSDescription(), c.sms);
    EXPECT_EQ(c.threshold->CommanLineDescription(), c.commandLine);
    EXPECT_EQ(c.threshold->ChartLabel(), c.chart);
  }

  // The language and the decimal separator are set separately. The same threshold objects then
  // give English texts, so the texts are built on each call and not stored.
  TLanguageManager::GetInstance().SetEnglishLanguage();
  SetDecimalSeparator('.');
  EXPECT_EQ(up->Description(), "Above 25.0 °C (High significance)");
  EXPECT_EQ(down->SummaryDescription(), "Below -5.3 °C (!)");
  // With empty units the space before them goes too.
  Double->SetUnits("");
  EXPECT_EQ(up->Description(), "Above 25.0 (High significance)");
  // Without a parameter there is no decimal count to follow, and the limit gets six digits. The
  // rest shows the defaults: direction Down, limit 0, significance Low.
  EXPECT_EQ(TDoubleThreshold(nullptr).SMSDescription(), "<0.000000!");
}

// The index counts from zero within the parameter, so the third threshold is "(2)". The trailing
// space belongs to the name, and the lookup compares it exactly: the same text without the space
// finds nothing.
TEST_F(Thresholds, OPCNamesCarryTheIndexAndFindTheThreshold) {
  AddDouble(TDirection::Up, 1);
  AddDouble(TDirection::Up, 2);
  TDoubleThreshold* third = AddDouble(TDirection::Down, 3, TSignificance::Medium);
  EXPECT_EQ(third->OPCName(), "(2) Пренижение 3,0 °C (Средняя значимость) ");
  EXPECT_EQ(Double->FindThresholdByOPCName(third->OPCName()), third);
  EXPECT_EQ(Double->FindThresholdByOPCName("(2) Пренижение 3,0 °C (Средняя значимость)"), nullptr);
  // A threshold that belongs to no parameter has the index -1.
  EXPECT_EQ(TDoubleThreshold(nullptr).Index(), -1);
}

TEST_F(Thresholds, MostSignificantViolatedPrefersTheEarlierOnATie) {
  Double->SetValue(100);
  TDoubleThreshold* firstHigh = AddDouble(TDirection::Up, 10, TSignificance::High);
  AddDouble(TDirection::Up, 20, TSignificance::Low);
  TDoubleThreshold* secondHigh = AddDouble(TDirection::Up, 30, TSignificance::High);
  // The value 100 is already over all three limits, but the search reads the state stored by
  // Proceed and does not judge the value, so there is no result yet.
  EXPECT_EQ(Double->MostSignificantViolatedThreshold(), nullptr);
  for (TThreshold* t : Device.Thresholds()) t->Proceed();
  EXPECT_EQ(Double->MostSignificantViolatedThreshold(), firstHigh);
  firstHigh->SetActive(false);
  // Proceed is needed after switching off, since that is what clears the stored violation and lets
  // the second High threshold take over.
  firstHigh->Proceed();
  EXPECT_EQ(Double->MostSignificantViolatedThreshold(), secondHigh);
}

// The innermost limit is the smallest for Up and the largest for Down: of 30 and 28 Up takes 28,
// of 5, 8 and 8 Down takes the first 8. A NaN limit is passed over in either position, and a limit
// at the far end of the double range counts as none.
TEST_F(Thresholds, TightestThresholdPicksTheInnermostLimit) {
  struct {
    std::vector<double> limits;
    TDirection direction;
    int expectedIndex;  // -1: none
  } cases[] = {
      {{30, 28}, TDirection::Up, 1},
      {{28, 28}, TDirection::Up, 0},
      {{5, 8, 8}, TDirection::Down, 1},
      {{std::numeric_limits<double>::max()}, TDirection::Up, -1},
      {{std::numeric_limits<double>::lowest()}, TDirection::Down, -1},
      {{NaN, 40}, TDirection::Up, 1},
      {{30, NaN}, TDirection::Up, 1},
      {{}, TDirection::Up, -1},
  };
  for (const auto& c : cases) {
    // The expected index is a position in the parameter's list, so the thresholds of the previous
    // case have to go first.
    Double->ClearThresholds();
    for (double limit : c.limits) AddDouble(c.direction, limit, TSignificance::High);
    // It is added last to keep the expected indexes unshifted. If it counted, its 0 would beat 28
    // as the tightest Up limit.
    AddDouble(c.direction, 0, TSignificance::Low);  // another significance never counts
    TDoubleThreshold* expected =
        c.expectedIndex < 0 ? nullptr : static_cast<TDoubleThreshold*>(Double->Thresholds()[c.expectedIndex].get());
    EXPECT_EQ(Double->TightestThreshold(c.direction, TSignificance::High), expected) << c.limits.size();
  }
  Double->ClearThresholds();
  TDoubleThreshold* inactive = AddDouble(TDirection::Up, 1, TSignificance::High);
  inactive->SetActive(false);
  EXPECT_EQ(Double->TightestThreshold(TDirection::Up, TSignificance::High), nullptr);

  AddInteger(TDirection::Up, 30);
  TIntegerThreshold* tight = AddInteger(TDirection::Up, 28);
  EXPECT_EQ(Integer->TightestThreshold(TDirection::Up, TSignificance::Low), tight);
}

// The limit is saved as "12.5" with a point although the locale uses a comma, so a file does not
// depend on the locale it was written under. Significance 1 is Medium and direction 1 is Up.
TEST_F(Thresholds, KeysSaveAndLoadWithEitherDecimalSeparator) {
  TDoubleThreshold* up = AddDouble(TDirection::Up, 12.5, TSignificance::Medium);
  up->SetGUID(StringToGUID("{11111111-2222-3333-4444-555555555555}"));
  TMemIniFile ini;
  up->SaveThreshold(ini, "T");
  EXPECT_EQ(ReplaceAll(ini.GetStrings(), "\r\n", "\n"),
            "[T]\nGUID={11111111-2222-3333-4444-555555555555}\nActive=1\nSignificance=1\nDirection=1\nValue=12.5\n\n");

  for (const char* text : {"12,5", "12.5"}) {
    TMemIniFile file;
    file.SetStrings(std::string("[T]\nValue=") + text + "\nDirection=1\n");
    TDoubleThreshold loaded(Double);
    loaded.LoadThreshold(file, "T");
    EXPECT_EQ(loaded.Value(), 12.5) << text;
    EXPECT_EQ(loaded.Direction(), TDirection::Up);
  }
  // Missing or out-of-range keys keep what the threshold had.
  TMemIniFile odd;
  // Significance 7 is outside the three values, "x" is no number, and the GUID, Active and Value
  // keys are absent. High is set beforehand so that a reset to the default Low would show.
  odd.SetStrings("[T]\nSignificance=7\nDirection=x\n");
  TDoubleThreshold kept(Double);
  kept.SetSignificance(TSignificance::High);
  const TGUID guid = kept.GUID();
  kept.LoadThreshold(odd, "T");
  EXPECT_EQ(kept.Significance(), TSignificance::High);
  EXPECT_EQ(kept.Direction(), TDirection::Down);
  EXPECT_EQ(kept.GUID(), guid);
  EXPECT_TRUE(kept.Active());
}

TEST_F(Thresholds, AssignCopiesSettingsButNeverIdentityOrState) {
  TDoubleThreshold* source = AddDouble(TDirection::Up, 12.5, TSignificance::High);
  source->SetActive(false);
  Double->SetValue(20);
  source->SetActive(true);
  // The source has to be violated here, or the check that the copy is not violated would prove
  // nothing.
  source->Proceed();
  ASSERT_TRUE(source->Violated());
  TDoubleThreshold copy(Double);
  copy.Assign(*source);
  EXPECT_EQ(copy.Value(), 12.5);
  EXPECT_EQ(copy.Direction(), TDirection::Up);
  EXPECT_EQ(copy.Significance(), TSignificance::High);
  EXPECT_NE(copy.GUID(), source->GUID());
  EXPECT_FALSE(copy.Violated());

  TIntegerThreshold integer(Integer);
  integer.SetValue(3);
  // The direction does come across, from the default Down to Up, while 12.5 does not replace the
  // integer limit 3.
  integer.Assign(*source);  // another value kind: the limit stays
  EXPECT_EQ(integer.Value(), 3);
  EXPECT_EQ(integer.Direction(), TDirection::Up);
}

// AddThreshold accepts a threshold of the wrong kind without complaint; the mismatch surfaces as
// std::logic_error when the threshold first needs its parameter's value or format.
TEST_F(Thresholds, AThresholdOnAParameterOfTheOtherKindFailsLoudly) {
  auto foreign = std::make_unique<TDoubleThreshold>(Integer);
  TDoubleThreshold* wrong = static_cast<TDoubleThreshold*>(Integer->AddThreshold(std::move(foreign)));
  EXPECT_THROW(wrong->Description(), std::logic_error);
  EXPECT_THROW(wrong->Proceed(), std::logic_error);
  // The class comes from the parameter's own kind: it stays Integer even with a double threshold
  // in the list.
  EXPECT_EQ(Integer->ThresholdClass(), TThresholdClass::Integer);
  EXPECT_EQ(Double->ThresholdClass(), TThresholdClass::Double);
}

}  // namespace
}  // namespace km::test
