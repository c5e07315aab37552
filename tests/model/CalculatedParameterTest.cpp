/*
 * Exercises parameters whose value comes from a formula over other parameters: binding, live and
 * record calculation, saving, copying, and use alongside other threads. The fixture registers a
 * device of four doubles in the global list, and most tests add a calculated parameter to its
 * first channel, bind it by GUID and compare value and error text. A live calculation works with
 * what was last prepared, so the order of SetFormula, Prepare and CalculateValue matters. The
 * calculation of a record follows the formula text at once and throws where the live one sets an
 * error.
 */
#include "CalculatedTestSupport.h"

#include "model/DeviceCalculatorUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "platform/MainThreadDispatcher.h"

#include "PollTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/Sqlite3.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicePollUnit.h"
#include "TestValues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace km::test {
namespace {

// The case tables below hold const char* and spell these texts out again, so a changed text has to
// be changed in both places.
const std::string kNotFound = "Переменная формулы не найдена!";
const std::string kInactive = "Переменная формулы неактивна!";
const std::string kNotPolling = "Переменная формулы не опрашивается!";
const std::string kVariableError = "Ошибка переменной формулы!";
const std::string kCalculationError = "Ошибка вычисления!";

class CalculatedParameterTest : public TGlobalDevicesFixture {
 protected:
  // One channel with four double parameters, indices 0 to 3. The base class is built first, so
  // FDevices is there to hold the device that FSource refers to.
  CalculatedParameterTest() : FSource(AddDevice({4})) {}

  // Parameters added here follow the four doubles, so DoubleAt(FSource, 0) to DoubleAt(FSource, 3)
  // keep their meaning after a test adds its own.
  TChannel& CalculationChannel() { return *FSource.Channels()[0]; }

  TDevice& FSource;
};

TEST_F(CalculatedParameterTest, ANewParameterReportsTheCalculationErrorAndKeepsItsValue) {
  auto* parameter = AddTestParameter<TCalculatedDoubleParameter>(CalculationChannel());
  // A value other than the initial 0 shows that the failed calculation leaves it alone instead of
  // resetting it.
  parameter->SetValue(7);
  parameter->CalculateValue();
  EXPECT_TRUE(parameter->Error());
  EXPECT_EQ(parameter->ErrorString(), kCalculationError);
  EXPECT_EQ(parameter->Value(), 7);
}

// One formula with the values of its two variables. Both X0 and X1 are bound in each case, even
// when the formula names only one; an empty ErrorText means that no error is expected.
struct TFormulaCase {
  const char* Formula;
  double X0, X1;
  double Expected;  // NaN: not finite
  const char* ErrorText;
};

class CalculatedFormulaTest : public CalculatedParameterTest, public ::testing::WithParamInterface<TFormulaCase> {};

TEST_P(CalculatedFormulaTest, EvaluatesOnTheCurrentValuesOfItsVariables) {
  const TFormulaCase& c = GetParam();
  DoubleAt(FSource, 0).SetValue(c.X0);
  DoubleAt(FSource, 1).SetValue(c.X1);
  auto* parameter =
      AddCalculatedParameter(CalculationChannel(), c.Formula, {&DoubleAt(FSource, 0), &DoubleAt(FSource, 1)});
  parameter->CalculateValue();
  // NaN equals nothing, itself included, so it serves as a marker here and cannot go through
  // EXPECT_NEAR. The check takes an infinity as well as a NaN, since 1 / 0 may give either.
  if (std::isnan(c.Expected)) {
    EXPECT_FALSE(std::isfinite(parameter->Value()));
  } else {
    EXPECT_NEAR(parameter->Value(), c.Expected, 1e-9);
  }
  // The first character is the terminating zero only for an empty text, so the error flag is
  // expected exactly when a text is.
  EXPECT_EQ(parameter->Error(), *c.ErrorText != 0);
  EXPECT_EQ(parameter->ErrorString(), c.ErrorText);
}

// Three kinds of outcome: a number, as in 10 - 2 / 4 = 9.5; a formula that compiles but has an
// unbound name or a result that is not finite; and a formula that does not compile, where the old
// value stays.
INSTANTIATE_TEST_SUITE_P(
    Formulas, CalculatedFormulaTest,
    ::testing::Values(TFormulaCase{"X0 * 2", 21.5, 0, 43, ""}, TFormulaCase{"X0 - X1 / 4", 10, 2, 9.5, ""},
                      TFormulaCase{"max(X0, X1)", 3, 8, 8, ""},
                      // Names are created as X0, X1 ...: a lower-case x0 is rewritten but not bound.
                      TFormulaCase{"x0 * 2", 21.5, 0, kNaN, "Переменная формулы не найдена!"},
                      TFormulaCase{"X2 + 1", 1, 1, kNaN, "Переменная формулы не найдена!"},
                      TFormulaCase{"X0 / X1", 1, 0, kNaN, "Ошибка вычисления!"},
                      TFormulaCase{"(X0 - X0) / (X1 - X1)", 1, 1, kNaN, "Ошибка вычисления!"},
                      // Not compiled: the value stays as it was (0 for a new parameter).
                      TFormulaCase{"X0 +", 1, 1, 0, "Ошибка вычисления!"},
                      TFormulaCase{"unknown(X0)", 1, 1, 0, "Ошибка вычисления!"}));

TEST_F(CalculatedParameterTest, AFormulaThatDoesNotCompileLeavesTheValueAsItWas) {
  auto* parameter = AddCalculatedParameter(CalculationChannel(), "X0 +", {&DoubleAt(FSource, 0)});
  // Set after the formula was initialized and different from 0, so a kept value can be told from a
  // cleared one; the table above cannot show that with its expected 0.
  parameter->SetValue(5);
  parameter->CalculateValue();
  EXPECT_EQ(parameter->Value(), 5);
  EXPECT_EQ(parameter->ErrorString(), kCalculationError);
}

TEST_F(CalculatedParameterTest, IntegerVariablesAreReadAsNumbers) {
  auto* counter = AddTestParameter<TMeasuredIntegerParameter>(CalculationChannel());
  // 2^40 does not fit in 32 bits, so narrowing on the way into the formula would show. Half of it,
  // 2^39, is exact in a double, which allows the plain equality below.
  counter->SetValue(int64_t{1} << 40);
  auto* parameter = AddCalculatedParameter(CalculationChannel(), "X0 / 2", {counter});
  parameter->CalculateValue();
  EXPECT_EQ(parameter->Value(), double(int64_t{1} << 39));
  EXPECT_FALSE(parameter->Error());
}

// What the state of a variable's parameter makes of a calculation.
struct TVariableStateCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and made of letters,
  // digits and underscores only.
  const char* Name;
  // Brings the variable, or the device it belongs to, into the state under test. It is a plain
  // function pointer, so the lambdas in the table cannot capture anything.
  void (*Spoil)(TDevice& aDevice, TParameter& aVariable);
  const char* ErrorText;
};

class VariableStateTest : public CalculatedParameterTest, public ::testing::WithParamInterface<TVariableStateCase> {};

TEST_P(VariableStateTest, GivesItsTextAndNoValue) {
  // The variable lives on a second device, so switching off or failing that device does not touch
  // the device that owns the calculated parameter.
  TDevice& other = AddDevice({2});
  DoubleAt(other, 0).SetValue(4);
  auto* parameter = AddCalculatedParameter(CalculationChannel(), "X0 + 1", {&DoubleAt(other, 0)});
  parameter->CalculateValue();
  // The formula has to work first, 4 + 1 = 5. Otherwise an error after Spoil would not prove that
  // the changed state caused it.
  ASSERT_EQ(parameter->Value(), 5);

  // The variable may be destroyed in this call, so it must not be looked up in the device
  // afterwards: index 0 would then be the device's other parameter.
  GetParam().Spoil(other, DoubleAt(other, 0));
  parameter->CalculateValue();
  // Unlike a formula that does not compile, a variable that cannot be used replaces the previous 5
  // with NaN.
  EXPECT_TRUE(std::isnan(parameter->Value()));
  EXPECT_TRUE(parameter->Error());
  EXPECT_EQ(parameter->ErrorString(), GetParam().ErrorText);
}

INSTANTIATE_TEST_SUITE_P(
    States, VariableStateTest,
    ::testing::Values(TVariableStateCase{"Inactive", [](TDevice&, TParameter& p) { p.SetActive(false); },
                                         "Переменная формулы неактивна!"},
                      TVariableStateCase{"Dormant", [](TDevice&, TParameter& p) { p.SetDormant(true); },
                                         "Переменная формулы неактивна!"},
                      TVariableStateCase{"DeviceInactive", [](TDevice& d, TParameter&) { d.SetActive(false); },
                                         "Переменная формулы неактивна!"},
                      TVariableStateCase{"NotPolled", [](TDevice& d, TParameter&) { SetExchangeUp(d, false); },
                                         "Переменная формулы не опрашивается!"},
                      TVariableStateCase{"InError", [](TDevice&, TParameter& p) { p.SetError("обрыв"); },
                                         "Ошибка переменной формулы!"},
                      TVariableStateCase{"DeviceInError", [](TDevice& d, TParameter&) { d.SetErrorFlag(true); },
                                         "Ошибка переменной формулы!"},
                      TVariableStateCase{"Deleted",
                                         [](TDevice&, TParameter& p) {
                                           // ExtractParameter hands over ownership, and the local
                                           // pointer destroys the parameter when the lambda
                                           // returns. The next calculation therefore meets a GUID
                                           // without a parameter.
                                           std::unique_ptr<TParameter> gone = p.Owner()->ExtractParameter(&p);
                                         },
                                         "Переменная формулы не найдена!"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(CalculatedParameterTest, TheLastFailingVariableGivesTheText) {
  // The two variables fail for different reasons, so the text tells which one was reported: X1,
  // the later in the formula.
  DoubleAt(FSource, 0).SetActive(false);
  DoubleAt(FSource, 1).SetError("обрыв");
  auto* parameter =
      AddCalculatedParameter(CalculationChannel(), "X0 + X1", {&DoubleAt(FSource, 0), &DoubleAt(FSource, 1)});
  parameter->CalculateValue();
  EXPECT_EQ(parameter->ErrorString(), kVariableError);
}

// The values are read once per variable; the text must still be that of the last failing read
// as the formula writes them, not of the last failing name.
TEST_F(CalculatedParameterTest, TheLastFailingReadGivesTheTextWhenAVariableIsReadAgain) {
  DoubleAt(FSource, 0).SetActive(false);
  DoubleAt(FSource, 1).SetError("обрыв");
  auto* parameter =
      AddCalculatedParameter(CalculationChannel(), "X0 + X1 + X0", {&DoubleAt(FSource, 0), &DoubleAt(FSource, 1)});
  // The reads fail as inactive, in error, inactive. Taking each name once would end with X1 and
  // give the wrong text.
  parameter->CalculateValue();
  EXPECT_TRUE(parameter->IsError());
  EXPECT_EQ(parameter->ErrorString(), "Переменная формулы неактивна!");
}

TEST_F(CalculatedParameterTest, ARecordIsCalculatedWithTheFormulaAsItIsNow) {
  auto* parameter = AddCalculatedParameter(CalculationChannel(), "X0 * 2 + X0", {&DoubleAt(FSource, 0)});
  // A record's field is keyed by the parameter's GUID followed by "__measure". The value comes
  // from the record and not from the live parameter, which is never set here: 1.5 * 2 + 1.5 = 4.5.
  const TFieldDataArray record{{DoubleAt(FSource, 0).GUID().ToString() + "__measure", 1.5}};
  EXPECT_DOUBLE_EQ(parameter->CalculateRecordValue(record), 4.5);
  // Repeats the record with the formula unchanged: the result must not depend on being the first
  // calculation after an edit.
  EXPECT_DOUBLE_EQ(parameter->CalculateRecordValue(record), 4.5);
  parameter->SetFormula("X0 - 10");
  EXPECT_DOUBLE_EQ(parameter->CalculateRecordValue(record), -8.5) << "a formula changed since the last record";
  parameter->SetFormula("X0 +");
  // A formula that does not compile raises here, whereas CalculateValue reports it through Error.
  // It has to raise on each call, not just on the first one after the edit.
  EXPECT_THROW(parameter->CalculateRecordValue(record), EFormulaError);
  EXPECT_THROW(parameter->CalculateRecordValue(record), EFormulaError);
  // Back to an earlier text, then the same text set again as a reload of the settings does.
  parameter->SetFormula("X0 - 10");
  // The broken text in between must leave nothing behind: 1.5 - 10 = -8.5 again.
  EXPECT_DOUBLE_EQ(parameter->CalculateRecordValue(record), -8.5);
  parameter->SetFormula("X0 - 10");
  EXPECT_DOUBLE_EQ(parameter->CalculateRecordValue(record), -8.5);
  parameter->SetFormula("X0 * 3");
  EXPECT_DOUBLE_EQ(parameter->CalculateRecordValue(record), 4.5);
}

// Records are calculated on a download's thread while the operator edits the formula: every
// record gets the value of one of the formulas, whole, and the last edit is the one that stays.
TEST_F(CalculatedParameterTest, RecordsCalculatedWhileTheFormulaIsEditedGetOneFormulaOrTheOther) {
  auto* parameter = AddCalculatedParameter(CalculationChannel(), "X0 * 2", {&DoubleAt(FSource, 0)});
  const TFieldDataArray record{{DoubleAt(FSource, 0).GUID().ToString() + "__measure", 1.5}};
  // Set before the thread starts, so that its loop does not end at once.
  std::atomic<bool> editing{true};
  std::atomic<int> other{0};
  std::thread download([&] {
    while (editing) {
      const double value = parameter->CalculateRecordValue(record);
      // Both formulas give values that are exact in binary, 1.5 * 2 = 3 and 1.5 - 10 = -8.5, so
      // comparing without a tolerance is right. Anything else would come from a mixture of the
      // two.
      if (value != 3 && value != -8.5) ++other;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    // The last pass has i = 1999, which is odd, so "X0 * 2" is the formula that stays and the
    // final check expects 3.
    parameter->SetFormula(i % 2 == 0 ? "X0 - 10" : "X0 * 2");
    if (i % 100 == 0) std::this_thread::yield();
  }
  // Has to come before the join, because the download loop ends only when it sees this flag
  // cleared.
  editing = false;
  download.join();
  EXPECT_EQ(other, 0);
  EXPECT_DOUBLE_EQ(parameter->CalculateRecordValue(record), 3);
}

// Polling compiles the formula again at each start; the live value follows an edit made between
// starts, and a formula that no longer compiles is an error, not the old value.
TEST_F(CalculatedParameterTest, ALiveCalculationFollowsTheFormulaPreparedLast) {
  auto* parameter = AddCalculatedParameter(CalculationChannel(), "X0 * 2", {&DoubleAt(FSource, 0)});
  // With 1.5 the value tells which formula was in force: 3 for "X0 * 2" and -8.5 for "X0 - 10".
  DoubleAt(FSource, 0).SetValue(1.5);
  parameter->CalculateValue();
  EXPECT_DOUBLE_EQ(parameter->Value(), 3);
  // Preparing again with the text unchanged must not disturb the result.
  parameter->Prepare();
  parameter->CalculateValue();
  EXPECT_DOUBLE_EQ(parameter->Value(), 3);
  parameter->SetFormula("X0 - 10");
  // Still calculates with "X0 * 2", which was prepared last. CalculateRecordValue would already
  // use the new text at this point.
  parameter->CalculateValue();
  EXPECT_DOUBLE_EQ(parameter->Value(), 3) << "an edit counts from the next start";
  parameter->Prepare();
  parameter->CalculateValue();
  EXPECT_DOUBLE_EQ(parameter->Value(), -8.5);
  parameter->SetFormula("X0 +");
  parameter->Prepare();
  parameter->CalculateValue();
  EXPECT_TRUE(parameter->IsError());
  // The error must not stick: once a valid formula is prepared, the next calculation clears it.
  parameter->SetFormula("X0 * 2");
  parameter->Prepare();
  parameter->CalculateValue();
  EXPECT_FALSE(parameter->IsError());
  EXPECT_DOUBLE_EQ(parameter->Value(), 3);
}

TEST_F(CalculatedParameterTest, AVariableDeletedBeforePrepareIsLeftOutAndExternal) {
  TDevice& other = AddDevice({1});
  // Copied before the extraction, since the pointer returned by ExtractParameter is dropped on the
  // next line and the parameter is destroyed with it.
  TGUID gone = DoubleAt(other, 0).GUID();
  other.Channels()[0]->ExtractParameter(&DoubleAt(other, 0));
  auto* parameter = AddTestParameter<TCalculatedDoubleParameter>(CalculationChannel());
  parameter->SetVariables({{"X0", gone}});
  parameter->SetFormula("X0");
  // Binds the names to parameters, so it comes after both setters. The GUID that leads nowhere
  // must not make it fail; the missing variable shows up only in the calculation.
  parameter->Prepare();
  EXPECT_TRUE(parameter->HasExternalVariables());
  parameter->CalculateValue();
  EXPECT_EQ(parameter->ErrorString(), kNotFound);
}

TEST_F(CalculatedParameterTest, HasExternalVariablesOnlyForParametersOutsideItsDevice) {
  TDevice& other = AddDevice({1});
  auto* parameter = AddTestParameter<TCalculatedDoubleParameter>(CalculationChannel());
  EXPECT_FALSE(parameter->HasExternalVariables()) << "no variables";
  // SetVariables replaces the whole list. The answer follows the new list without a call of
  // Prepare in this test.
  parameter->SetVariables({{"X0", DoubleAt(FSource, 0).GUID()}, {"X1", DoubleAt(FSource, 3).GUID()}});
  EXPECT_FALSE(parameter->HasExternalVariables());
  // One variable outside the device is enough, even though X0 is still inside.
  parameter->SetVariables({{"X0", DoubleAt(FSource, 0).GUID()}, {"X1", DoubleAt(other, 0).GUID()}});
  EXPECT_TRUE(parameter->HasExternalVariables());
  // A GUID that belongs to no parameter counts as external too.
  parameter->SetVariables({{"X0", TGUID::NewGUID()}});
  EXPECT_TRUE(parameter->HasExternalVariables());
}

TEST_F(CalculatedParameterTest, ResolvedFormulaReplacesWholeVariableNamesOfExistingParameters) {
  // Eleven parameters, so that index 10 exists for the variable X10.
  TDevice& wide = AddDevice({11});
  auto* parameter = AddTestParameter<TCalculatedDoubleParameter>(CalculationChannel());
  TGUID missing = TGUID::NewGUID();
  // X1 is the beginning of X10: replacing text without regard to whole names would turn X10 into
  // the GUID of X1 followed by a 0. X2 has no parameter behind its GUID and keeps its name in the
  // result.
  parameter->SetVariables({{"X1", DoubleAt(wide, 1).GUID()}, {"X10", DoubleAt(wide, 10).GUID()}, {"X2", missing}});
  parameter->SetFormula("X1 + X10 * X2 - X1");
  EXPECT_EQ(parameter->ResolvedFormula(), DoubleAt(wide, 1).GUID().ToString() + " + " +
                                              DoubleAt(wide, 10).GUID().ToString() + " * X2 - " +
                                              DoubleAt(wide, 1).GUID().ToString());
}

TEST_F(CalculatedParameterTest, SavedAndLoadedThroughTheParameterRegistry) {
  auto* parameter =
      AddCalculatedParameter(CalculationChannel(), "X0 * 2 + X1", {&DoubleAt(FSource, 0), &DoubleAt(FSource, 1)});
  parameter->SetName("Сумма");
  parameter->SetUnits("°C");
  parameter->SetDecimal(3);
  TMemIniFile ini;
  parameter->SaveParameter(ini, "Channel0_Parameter4");
  // Names and order of the keys are both compared, so a key that is added, renamed or moved when
  // saving fails here. Each variable takes a numbered pair of name and GUID, and the current value
  // is not among the keys.
  EXPECT_EQ(
      ini.ReadSection("Channel0_Parameter4"),
      (std::vector<std::string>{"Identifier", "GUID", "Name", "Symbol", "Description", "Active", "VariableName0",
                                "VariableGUID0", "VariableName1", "VariableGUID1", "Formula", "Units", "Decimal"}));
  EXPECT_EQ(ini.ReadString("Channel0_Parameter4", "Identifier", ""), "{5932A346-B174-4A34-8358-D327EF03C359}");

  // Goes through the registry by class identifier, so the test also fails if the class is not
  // registered.
  const TParameterClass* parameterClass = FindParameterClass(TCalculatedDoubleParameter::ClassIdentifier());
  ASSERT_NE(parameterClass, nullptr);
  // Made for the channel but not added to it: the unique_ptr keeps ownership. After loading it has
  // the same GUID as the saved parameter.
  std::unique_ptr<TParameter> created = parameterClass->Create(&CalculationChannel());
  created->LoadParameter(ini, "Channel0_Parameter4");
  auto& loaded = dynamic_cast<TCalculatedDoubleParameter&>(*created);
  EXPECT_EQ(loaded.GUID(), parameter->GUID());
  EXPECT_EQ(loaded.Variables(), parameter->Variables());
  EXPECT_EQ(loaded.Formula(), "X0 * 2 + X1");
  EXPECT_EQ(loaded.Units(), "°C");
  EXPECT_EQ(loaded.Decimal(), 3);
  EXPECT_EQ(loaded.FullName(), "Сумма, °C");
  // Loading prepares: the formula calculates at once.
  DoubleAt(FSource, 0).SetValue(2);
  DoubleAt(FSource, 1).SetValue(1);
  loaded.CalculateValue();
  // 2 * 2 + 1 = 5, and the three decimals that were loaded make it "5.000" as text.
  EXPECT_EQ(loaded.Value(), 5);
  EXPECT_EQ(loaded.InvariantValueString(), "5.000");
}

TEST_F(CalculatedParameterTest, LoadingTakesVariablesUntilTheFirstMissingNameAndEmptyGUIDsForBadOnes) {
  TMemIniFile ini;
  // Index 0 has a GUID that cannot be parsed and gets the empty one. Index 1 has a name key with
  // an empty value and still counts. Index 3 has no name key, which ends the list, so X4 at index
  // 4 is never reached.
  ini.SetStrings(
      "[P]\nVariableName0=X0\nVariableGUID0=not a guid\nVariableName1=\nVariableName2=X2\n"
      "VariableGUID2={00000000-0000-0000-0000-000000000002}\nVariableName4=X4\n");
  TCalculatedDoubleParameter parameter(&CalculationChannel());
  // Set before loading, because section P has no Formula key and the test needs something that can
  // be kept.
  parameter.SetFormula("1 + 1");
  parameter.LoadParameter(ini, "P");
  EXPECT_EQ(parameter.Variables(), (TFormulaVariables{{"X0", TGUID::Empty()},
                                                      {"", TGUID::Empty()},
                                                      {"X2", StringToGUID("{00000000-0000-0000-0000-000000000002}")}}));
  EXPECT_EQ(parameter.Formula(), "1 + 1") << "a missing key keeps the current formula";
}

TEST_F(CalculatedParameterTest, AssignMapsVariablesOfTheSourceDeviceToTheSamePlacesInTheCopysDevice) {
  // Device A: channel 0 with six parameters, channel 1 with two; the source reads the 3rd and
  // 5th of its own channel, the 2nd of the other channel and one of a third device. Both devices
  // end up with the calculated parameter as the 7th of channel 0.
  TDevice& target = AddDevice({6, 2});
  TDevice& third = AddDevice({1});
  TDevice& a = AddDevice({6, 2});
  TChannel& sourceChannel = *a.Channels()[0];
  auto* source = AddCalculatedParameter(
      sourceChannel, "X0 + X1 + X2 + X3",
      {&DoubleAt(a, 2), &DoubleAt(a, 4), a.Channels()[1]->Parameters()[1].get(), &DoubleAt(third, 0)});
  source->SetDecimal(2);
  source->SetUnits("%");

  // Added to its channel before Assign, since the mapping looks for the variables' new places in
  // the device that the copy belongs to.
  auto* copy = AddTestParameter<TCalculatedDoubleParameter>(*target.Channels()[0]);
  copy->Assign(*source);
  // X0 and X1 move to places 2 and 4 of the target's channel 0, X2 to place 1 of its channel 1. X3
  // belongs to neither device and keeps its GUID.
  EXPECT_EQ(copy->Variables(), (TFormulaVariables{{"X0", DoubleAt(target, 2).GUID()},
                                                  {"X1", DoubleAt(target, 4).GUID()},
                                                  {"X2", target.Channels()[1]->Parameters()[1]->GUID()},
                                                  {"X3", DoubleAt(third, 0).GUID()}}));
  EXPECT_EQ(copy->Formula(), source->Formula());
  EXPECT_EQ(copy->Decimal(), 2);
  EXPECT_EQ(copy->Units(), "%");
  // The copy keeps an identity of its own; with a shared GUID, a formula's variable could not tell
  // the two apart.
  EXPECT_NE(copy->GUID(), source->GUID());
  // Assign does not prepare.
  copy->CalculateValue();
  EXPECT_EQ(copy->ErrorString(), kCalculationError);
}

TEST_F(CalculatedParameterTest, AssignKeepsTheGUIDWhenTheCopysChannelHasNoParameterAtThatPlace) {
  TDevice& small = AddDevice({1});
  auto* source = AddCalculatedParameter(CalculationChannel(), "X0", {&DoubleAt(FSource, 3)});
  auto* copy = AddTestParameter<TCalculatedDoubleParameter>(*small.Channels()[0]);
  // The variable is at place 3 of its channel, while the copy's channel has only places 0 and 1,
  // the second being the copy itself. With nothing to map to, the formula goes on reading FSource.
  copy->Assign(*source);
  EXPECT_EQ(copy->Variables(), (TFormulaVariables{{"X0", DoubleAt(FSource, 3).GUID()}}));
}

TEST_F(CalculatedParameterTest, CalculationDeviceEvaluatesLiveAfterAPollOfEachDevice) {
  auto dispatcher = std::make_shared<THeadlessDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  // Two devices whose reads set their values, and a calculation device over both; the second
  // device is loaded after the formula was made, so only the start of polling binds it.
  auto makeDevice = [&](double aValue) {
    auto device = MakeDeviceRef(std::make_unique<polltest::TScriptedDevice>());
    TChannel* channel = device->AddChannel(std::make_unique<TChannel>(device.get()));
    auto* parameter = AddTestParameter<TMeasuredDoubleParameter>(*channel);
    // The value is captured by copy because aValue is gone when the handler runs. The parameter is
    // captured as a pointer, which is good for as long as its device exists.
    device->OnRead = [parameter, aValue](polltest::TScriptedDevice&) {
      parameter->SetValue(aValue);
      return true;
    };
    // Only the fixture's own list is filled here. The test adds the devices to the global list
    // itself, because the order in which it does so is what it checks.
    FDevices.push_back(device);
    return device;
  };
  auto a = makeDevice(21.5);
  auto b = makeDevice(1.25);
  auto calculator = MakeDeviceRef(std::make_unique<TDeviceCalculator>());
  FDevices.push_back(calculator);
  TChannel* channel = calculator->AddChannel(std::make_unique<TChannel>(calculator.get()));
  Devices().Add(a);
  Devices().Add(calculator);
  // b is not in the global list yet, so X1 has nothing to bind to when the formula is initialized.
  auto* difference = AddCalculatedParameter(*channel, "X0 - X1", {a->Parameters()[0], b->Parameters()[0]});
  Devices().Add(b);
  EXPECT_TRUE(difference->HasExternalVariables());

  for (const TDeviceRef& device : {TDeviceRef(a), TDeviceRef(b), TDeviceRef(calculator)}) {
    // Binds the formula again, now that b is in the list; without it X1 would stay unbound.
    device->OnStartPoll(nullptr);
    SetExchangeUp(*device, true);
  }
  PollDevice(*a);
  PollDevice(*b);
  // Polled last, because it works on the values the other two reads have just set: 21.5 - 1.25 =
  // 20.25, exact in binary.
  PollDevice(*calculator);
  EXPECT_EQ(difference->Value(), 20.25);
  EXPECT_FALSE(difference->Error());
  EXPECT_FALSE(calculator->Error());

  // A failed read of one device shows on the next calculation.
  b->OnRead = [](polltest::TScriptedDevice&) { return false; };
  // The failed read puts b in error, and the calculation then reports the variable's error instead
  // of using the 1.25 read earlier.
  PollDevice(*b);
  PollDevice(*calculator);
  EXPECT_TRUE(std::isnan(difference->Value()));
  EXPECT_EQ(difference->ErrorString(), kVariableError);
  // The dispatcher is global and would otherwise stay installed for later tests. A failed EXPECT
  // does not leave the function, so this line is still reached after one.
  SetMainThreadDispatcher(nullptr);
}

TEST_F(CalculatedParameterTest, ReadsOtherDevicesWhileTheyArePolledAndDeleted) {
  // One thread plays the other device's polls and finally deletes it; the calculation runs
  // meanwhile on its own device and must see a value or "not found", never freed memory.
  TDevice& other = AddDevice({1});
  auto* sum = AddCalculatedParameter(CalculationChannel(), "X0 + 1", {&DoubleAt(other, 0)});
  std::atomic<bool> deleted{false};
  std::thread poller([&] {
    // Values start at 0, so X0 + 1 is at least 1 whenever the calculation succeeds, which is what
    // the loop below checks.
    for (int i = 0; i < 20000; ++i) DoubleAt(other, 0).SetValue(i);
    // The device leaves the global list before FDevices drops its reference, so no new lookup can
    // find it while it goes away. The reference named other must not be used after the erase.
    SetExchangeUp(other, false);
    Devices().Extract(&other);
    FDevices.erase(std::remove_if(FDevices.begin(), FDevices.end(), [&](auto& d) { return d.get() == &other; }),
                   FDevices.end());
    deleted = true;
  });
  while (!deleted) {
    // An error is allowed in this loop, because the device may already be on its way out. Only a
    // successful calculation has its value checked.
    sum->CalculateValue();
    if (!sum->Error()) {
      EXPECT_GE(sum->Value(), 1);
    }
  }
  poller.join();
  // After the join the deletion is complete, so this calculation has one possible result: not
  // found, and not the last value read.
  sum->CalculateValue();
  EXPECT_EQ(sum->ErrorString(), kNotFound);
}

TEST_F(CalculatedParameterTest, CalculationDeviceType) {
  TDeviceCalculator calculator;
  TDeviceType type = calculator.DeviceType();
  EXPECT_EQ(type.Identifier.ToString(), "{9D4FABDF-0D76-492E-B440-5B17D2D97F8D}");
  EXPECT_TRUE(type.CommunicationTerminals.empty());
  EXPECT_TRUE(type.PIDs.empty());
  EXPECT_TRUE(type.MajorVersions.empty());
  EXPECT_FALSE(type.Discontinued);
  EXPECT_EQ(type.Platforms, 63u);
  EXPECT_FALSE(calculator.DeviceWithCommunicationTerminal());
  std::vector<TDeviceAlias> aliases = calculator.DeviceAliases();
  ASSERT_EQ(aliases.size(), 1u);
  EXPECT_EQ(aliases[0].Category, 0);
  EXPECT_EQ(aliases[0].Name, "Точка пересчёта");
  EXPECT_EQ(aliases[0].Description,
            "Виртуальный прибор для создания вычисляемых параметров, обрабатывающий данные других приборов.");
  EXPECT_TRUE(aliases[0].Features.none());
  const TDeviceClass* deviceClass = FindDeviceClass(TDeviceCalculator::ClassIdentifier());
  ASSERT_NE(deviceClass, nullptr);
  // The object returned by Create lives until the end of this statement, long enough for the cast
  // to look at its type.
  EXPECT_NE(dynamic_cast<TDeviceCalculator*>(deviceClass->Create().get()), nullptr);
}

TEST(DeviceCalculatorTest, BuildingMakesItsDatabaseAndItsReadsNothing) {
  // Declared before the calculator, so it is destroyed after it and covers the device's whole
  // lifetime.
  TConfigurationScope configuration;
  TDeviceCalculator calculator;
  calculator.BuildDevice(calculator.DeviceAliases()[0].Features);
  EXPECT_TRUE(calculator.Channels().empty());
  // The calculator has no channels yet, and STATISTIC is the only table in its new database.
  EXPECT_EQ(Sqlite3(DatabaseFile(calculator), "SELECT name FROM sqlite_master WHERE type = 'table'"), "STATISTIC");
  EXPECT_TRUE(calculator.ReadDevice());
}

// ---- Values of a downloaded record ----

TEST(CalculatedParameterSquireTest, ReadsMeasuredThenCalculatedValuesAndRaisesWithoutANumber) {
  TGUID measured = TGUID::NewGUID(), calculated = TGUID::NewGUID(), empty = TGUID::NewGUID(), text = TGUID::NewGUID(),
        integer = TGUID::NewGUID();
  auto measure = [](const TGUID& aGUID) { return aGUID.ToString() + "__measure"; };
  TCalculatedParameterSquire squire;
  // The arguments are the variables, the fields of the record and the values calculated so far.
  // The measured GUID is in both value lists, 21.5 against 99.0, and also has a "__comment" field
  // that must not be taken for its value.
  squire.Prepare(
      {{"X0", measured}, {"X1", calculated}, {"X2", empty}, {"X3", TGUID::NewGUID()}, {"X4", text}, {"X5", integer}},
      {{measure(measured), 21.5},
       {measured.ToString() + "__comment", "x"},
       {measure(empty), {}},
       {measure(text), "обрыв"},
       {measure(integer), 7}},
      {{measure(calculated), -3.25}, {measure(measured), 99.0}});
  EXPECT_EQ(squire.V("X0"), TSQLiteValue(21.5)) << "the record's own value comes first";
  EXPECT_EQ(squire.V("X1"), TSQLiteValue(-3.25));
  EXPECT_TRUE(squire.V("X3").IsNull());
  EXPECT_TRUE(squire.V("nothing").IsNull());
  EXPECT_EQ(squire.GetVariableValue("X0"), 21.5);
  EXPECT_EQ(squire.GetVariableValue("X1"), -3.25);
  EXPECT_EQ(squire.GetVariableValue("X5"), 7);
  // Four ways to have no number: an empty field, a GUID without a field, a text, and a name that
  // is not a variable. V returns null for the second and fourth, but GetVariableValue has to raise
  // for all four.
  for (const char* name : {"X2", "X3", "X4", "nothing"})
    EXPECT_THROW(squire.GetVariableValue(name), EFormulaError) << name;
}

}  // namespace
}  // namespace km::test
