// The threshold dialog, the thresholds frame, the parameter settings dialog and the add-parameter
// wizard as the operator uses them, with their pictures in both languages.
#include "comm/CommunicationTerminalKavexUnit.h"
#include "dialogs/ui/AddParameterFormUnit.h"
#include "dialogs/ui/CalculationSettingsFrameUnit.h"
#include "dialogs/ui/KavexParameterSettingsFrameUnit.h"
#include "dialogs/ui/ParameterCommonSettingsFrameUnit.h"
#include "dialogs/ui/ParameterSettingsFormUnit.h"
#include "dialogs/ui/ThresholdSettingsFormUnit.h"
#include "dialogs/ui/ThresholdsSettingsFrameUnit.h"
#include "model/CalculatedDoubleParameterUnit.h"
#include "model/ChannelUnit.h"
#include "model/DevicesUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "model/IntegerThresholdUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/KavexIntegerParameterUnit.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "tests/support/MeasurementDevice.h"

#include "DialogTestSupport.h"
#include "ParameterFramesTestSupport.h"
#include "ShellTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace km {
namespace {

using test::WhenShown;
using TDirection = TNumericThreshold::TDirection;
using TSignificance = TThreshold::TSignificance;

// The parameter takes ownership of the finished threshold. Successive calls set the order of
// Thresholds(), and the tests below rely on that order when they pick a threshold by index.
void AddDouble(TParameter& aParameter, TDirection aDirection, double aValue, TSignificance aSignificance) {
  auto threshold = std::make_unique<TDoubleThreshold>(&aParameter);
  threshold->SetDirection(aDirection);
  threshold->SetValue(aValue);
  threshold->SetSignificance(aSignificance);
  aParameter.AddThreshold(std::move(threshold));
}

// Collects the row texts from top to bottom, so that one comparison checks the count, the wording
// and the order of a list together.
std::vector<std::string> Items(const QListWidget& aList) {
  std::vector<std::string> items;
  for (int i = 0; i < aList.count(); ++i) items.push_back(aList.item(i)->text().toStdString());
  return items;
}

// Gives each test a fresh device whose terminal has an address, and replaces the process-wide user
// dialogs with a recording object. A test sets the answer beforehand through FDialogs->Yes and
// reads the question afterwards from FDialogs->Questions. The accessors return references into
// Device, so they hold as long as the fixture does.
class ParameterDialogs : public ::testing::Test {
 protected:
  ParameterDialogs() {
    // FDialogs and Device are already built here, because their member initializers run before the
    // constructor body.
    SetUserDialogs(FDialogs);
    auto com = std::make_shared<TCommunicationTerminalKavexCOM>();
    com->SetAddress(1);
    Device->SetCommunicationTerminal(com);
  }
  // The dialogs are global state, so they are cleared here, or a later test would go on using this
  // fixture's recorder.
  ~ParameterDialogs() override { SetUserDialogs(nullptr); }

  TChannel& Channel() { return *Device->Channels()[0]; }
  // The position decides the kind: parameter 0 is the floating point one and parameter 1 the
  // integer one. Tests cast on that basis.
  TParameter& DoubleParameter() { return *Channel().Parameters()[0]; }
  TParameter& IntegerParameter() { return *Channel().Parameters()[1]; }

  std::shared_ptr<test::TRecordingDialogs> FDialogs = std::make_shared<test::TRecordingDialogs>();
  std::unique_ptr<test::TTestDevice> Device = test::MakeTestDevice(1);
};

// One threshold goes through the dialog twice with the same entries, first cancelled and then
// confirmed. The checks in between show that the values found at the end came from OK and not from
// the first pass.
TEST_F(ParameterDialogs, ThresholdDialogFitsTheParameterAndWritesOnOKOnly) {
  auto& parameter = dynamic_cast<test::TTestDoubleParameter&>(DoubleParameter());
  // One decimal lets the spin box hold 12.3 exactly as entered. QDoubleSpinBox rounds to its
  // decimals, so with none it would keep 12.
  parameter.SetDecimal(1);
  std::unique_ptr<TThreshold> threshold = parameter.CreateThreshold();
  // The handler must be registered before the Show call, which returns the operator's choice. It
  // therefore has to end by clicking a button that closes the form.
  WhenShown<TThresholdSettingsForm>([](TThresholdSettingsForm& aForm) {
    EXPECT_EQ(aForm.NumericValueLabel->text().toStdString(), "Значение (°C)");
    EXPECT_EQ(aForm.NumericValueSpinBox->decimals(), 1);
    EXPECT_TRUE(aForm.DirectionComboBox->isVisibleTo(&aForm));
    aForm.ActiveCheckBox->setChecked(false);
    EXPECT_FALSE(aForm.NumericValueSpinBox->isEnabled()) << "an inactive threshold's settings are disabled";
    // Disabling stops the operator's input but not calls from code, so these entries still reach
    // the widgets and give Cancel something to discard.
    aForm.DirectionComboBox->setCurrentIndex(1);
    aForm.SignificanceComboBox->setCurrentIndex(2);
    aForm.NumericValueSpinBox->setValue(12.3);
    aForm.CancelButton->click();
  });
  EXPECT_FALSE(ShowThresholdSettingsForm(*threshold));
  // A reference to the same object, not a copy, so the checks after the second dialog see what OK
  // wrote.
  auto& numeric = dynamic_cast<TDoubleThreshold&>(*threshold);
  EXPECT_TRUE(numeric.Active());
  EXPECT_EQ(numeric.Value(), 0);
  WhenShown<TThresholdSettingsForm>([](TThresholdSettingsForm& aForm) {
    // Index 1 stands for Up, and significance index 2 for High, as the checks after OK confirm.
    aForm.DirectionComboBox->setCurrentIndex(1);
    aForm.SignificanceComboBox->setCurrentIndex(2);
    aForm.NumericValueSpinBox->setValue(12.3);
    aForm.OKButton->click();
  });
  EXPECT_TRUE(ShowThresholdSettingsForm(*threshold));
  EXPECT_EQ(numeric.Direction(), TDirection::Up);
  EXPECT_EQ(numeric.Significance(), TSignificance::High);
  EXPECT_DOUBLE_EQ(numeric.Value(), 12.3);

  // A single integer parameter: whole numbers only.
  std::unique_ptr<TThreshold> integer = IntegerParameter().CreateThreshold();
  // The form is not shown here: ApplyRestrictions alone must set the decimals from the threshold's
  // parameter.
  TThresholdSettingsForm form;
  form.ApplyRestrictions(*integer);
  EXPECT_EQ(form.NumericValueSpinBox->decimals(), 0);
}

// Follows one frame through listing, switching off, removing and adding, then writes it back. The
// frame edits its own model, in which row i of the list is threshold i, while the parameter keeps
// its old thresholds and their order until SetSettings.
TEST_F(ParameterDialogs, ThresholdsFrameListsSortedSwitchesAndEditsCopiesOnly) {
  TParameter& parameter = DoubleParameter();
  AddDouble(parameter, TDirection::Up, 30, TSignificance::Low);
  AddDouble(parameter, TDirection::Down, 10, TSignificance::High);
  AddDouble(parameter, TDirection::Up, 40, TSignificance::High);
  AddDouble(parameter, TDirection::Down, 5, TSignificance::Low);
  TThresholdsSettingsFrame frame;
  frame.GetSettings(parameter);
  std::vector<std::string> expected;
  // The thresholds were added as 30, 10, 40, 5, so indexes 2, 0, 1, 3 give the rows 40, 30, 10, 5.
  for (int i : {2, 0, 1, 3}) expected.push_back(parameter.Thresholds()[static_cast<size_t>(i)]->Description());
  EXPECT_EQ(Items(*frame.ListBox), expected);
  // No row is selected yet, so there is nothing for these buttons to act on.
  EXPECT_FALSE(frame.EditThresholdSpeedButton->isEnabled());
  EXPECT_FALSE(frame.RemoveThresholdSpeedButton->isEnabled());

  // Unticking switches the threshold off without opening it.
  bool opened = false;
  // Stands in for the threshold dialog. The assignment also supplies the result, so a call would
  // both leave a trace and count as confirmed.
  frame.EditThreshold = [&opened](TThreshold&) { return opened = true; };
  frame.ListBox->item(0)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(opened);
  // The same threshold has two positions: 40 is first in the frame's sorted model but still third
  // in the parameter, where it stays active.
  EXPECT_FALSE(frame.Model().Thresholds()[0]->Active());
  EXPECT_TRUE(parameter.Thresholds()[2]->Active()) << "the parameter changes only on SetSettings";

  // Row 3 is the threshold at 5. The refused removal must leave it selected, because the second
  // click removes it without selecting again.
  frame.ListBox->setCurrentRow(3);
  EXPECT_TRUE(frame.RemoveThresholdSpeedButton->isEnabled());
  FDialogs->Yes = false;
  frame.RemoveThresholdSpeedButtonClick();
  EXPECT_EQ(frame.ListBox->count(), 4);
  FDialogs->Yes = true;
  frame.RemoveThresholdSpeedButtonClick();
  EXPECT_EQ(frame.ListBox->count(), 3);
  EXPECT_EQ(FDialogs->Questions.back(), "Удалить пороговое значение \"" + expected[3] + "\"?");

  // Add through the dialog: Cancel adds nothing, OK adds in the sorted place.
  frame.EditThreshold = [](TThreshold&) { return false; };
  frame.AddThresholdSpeedButtonClick();
  EXPECT_EQ(frame.ListBox->count(), 3);
  frame.EditThreshold = [](TThreshold& aThreshold) {
    // The value 35 belongs between 40 and 30. With 5 removed the rows become 40, 35, 30, 10, which
    // is why the new threshold is looked for at row 1.
    SetThresholdSettings(aThreshold, {true, TSignificance::Medium, TDirection::Up, 35});
    return true;
  };
  frame.AddThresholdSpeedButtonClick();
  ASSERT_EQ(frame.ListBox->count(), 4);
  EXPECT_EQ(frame.ListBox->item(1)->text().toStdString(), frame.Model().Thresholds()[1]->Description());
  EXPECT_EQ(dynamic_cast<TDoubleThreshold&>(*frame.Model().Thresholds()[1]).Value(), 35);

  // Four thresholds went in, one was removed and one added, so four come back. The parameter also
  // takes over the sorted order: the inactive 40 moves from index 2 to index 0.
  frame.SetSettings(parameter);
  ASSERT_EQ(parameter.Thresholds().size(), 4u);
  EXPECT_FALSE(parameter.Thresholds()[0]->Active());
}

TEST_F(ParameterDialogs, ParameterDialogRoutinesWriteOnOKOnly) {
  TParameter& parameter = DoubleParameter();
  AddDouble(parameter, TDirection::Up, 30, TSignificance::Low);
  // Taken before any edit, to show that a threshold keeps its identity although the frame works on
  // a copy of it.
  const TGUID before = parameter.Thresholds()[0]->GUID();

  // Cancel leaves the parameter untouched even after the frame changed.
  WhenShown<TParameterSettingsForm>([](TParameterSettingsForm& aForm) {
    EXPECT_EQ(aForm.windowTitle().toStdString(), "Настройки пороговых значений");
    auto* frame = dynamic_cast<TThresholdsSettingsFrame*>(aForm.Frames.at(0));
    ASSERT_NE(frame, nullptr);
    frame->ListBox->item(0)->setCheckState(Qt::Unchecked);
    aForm.CancelButton->click();
  });
  EXPECT_FALSE(ShowParameterThresholdsSettingsForm(parameter));
  EXPECT_TRUE(parameter.Thresholds()[0]->Active());

  WhenShown<TParameterSettingsForm>([](TParameterSettingsForm& aForm) {
    dynamic_cast<TThresholdsSettingsFrame&>(*aForm.Frames.at(0)).ListBox->item(0)->setCheckState(Qt::Unchecked);
    aForm.OKButton->click();
  });
  EXPECT_TRUE(ShowParameterThresholdsSettingsForm(parameter));
  EXPECT_FALSE(parameter.Thresholds()[0]->Active());
  EXPECT_EQ(parameter.Thresholds()[0]->GUID(), before);

  // Read settings of a parameter of neither family: an empty tab, OK allowed, nothing changes.
  const std::string name = parameter.Name();
  // The language is shared by the whole process. It is switched before the form is built, so that
  // the title is made in English.
  test::SetLanguage(TLanguageManager::TLanguage::English);
  WhenShown<TParameterSettingsForm>([](TParameterSettingsForm& aForm) {
    EXPECT_EQ(aForm.windowTitle().toStdString(), "Read settings");
    EXPECT_TRUE(aForm.Frames.empty());
    EXPECT_EQ(aForm.TabControl->count(), 1);
    EXPECT_TRUE(aForm.OKButton->isEnabled());
    aForm.OKButton->click();
  });
  EXPECT_TRUE(ShowParameterReadSettingsForm(parameter));
  // Russian has to be restored, because other tests compare captions in that language.
  test::SetLanguage(TLanguageManager::TLanguage::Russian);
  EXPECT_EQ(parameter.Name(), name);
  EXPECT_EQ(parameter.Thresholds().size(), 1u);

  // A group starts empty: confirming it as it opened removes every threshold of the group.
  WhenShown<TParameterSettingsForm>([](TParameterSettingsForm& aForm) {
    EXPECT_EQ(dynamic_cast<TThresholdsSettingsFrame&>(*aForm.Frames.at(0)).ListBox->count(), 0);
    aForm.OKButton->click();
  });
  // Even a group of one opens empty, unlike the single-parameter routine above, which listed the
  // existing threshold. The one threshold left from the earlier steps is therefore gone after OK.
  EXPECT_TRUE(ShowParametersThresholdsSettingsForm({&parameter}));
  EXPECT_TRUE(parameter.Thresholds().empty());
}

// Two calculated parameters are edited as a group. The channel owns them, and the vector holds
// plain pointers that stay usable while they remain in the channel.
TEST_F(ParameterDialogs, CalculationGroupGetsTheSameVariablesAndFormula) {
  std::vector<TParameter*> group;
  for (int i = 0; i < 2; ++i)
    group.push_back(Channel().AddParameter(std::make_unique<TCalculatedDoubleParameter>(&Channel())));
  // Only the first member has a formula. The form must still open with an empty one, and OK must
  // replace this "1" as well as fill the second member.
  dynamic_cast<TCalculatedParameter&>(*group[0]).SetFormula("1");
  WhenShown<TParameterSettingsForm>([](TParameterSettingsForm& aForm) {
    auto& frame = dynamic_cast<TCalculationSettingsFrame&>(*aForm.Frames.at(0));
    EXPECT_FALSE(aForm.OKButton->isEnabled()) << "an empty formula is not valid";
    // Answers as if the operator had picked no parameters, so that no picker dialog can open and
    // wait for input.
    frame.PickParameters = [](std::vector<TParameter*>&) { return false; };
    // Changing the text must trigger validation by itself, since the OK button is checked straight
    // afterwards.
    frame.FormulaEdit->setText("2+2");
    EXPECT_TRUE(aForm.OKButton->isEnabled());
    aForm.OKButton->click();
  });
  EXPECT_TRUE(ShowParametersCalculationSettingsForm(group));
  for (TParameter* parameter : group) EXPECT_EQ(dynamic_cast<TCalculatedParameter&>(*parameter).Formula(), "2+2");
}

TEST_F(ParameterDialogs, WizardOffersTheFamilysTypesAndReturnsAnUninsertedParameter) {
  // Remembered so that both the finished and the cancelled wizard can be shown to leave the
  // channel's list alone.
  const size_t parameters = Channel().Parameters().size();
  // A new calculated parameter: the floating point type only, Done disabled until the formula is valid.
  WhenShown<TAddParameterForm>([](TAddParameterForm& aForm) {
    EXPECT_EQ(aForm.windowTitle().toStdString(), "Добавление нового вычисляемого параметра");
    EXPECT_EQ(aForm.ParameterTypesComboBox->count(), 1);
    // Two clicks lead from step 0, the value type, through the common settings to step 2, the
    // special settings, where Done appears.
    aForm.ForwardButton->click();
    aForm.ForwardButton->click();
    ASSERT_EQ(aForm.TabControl->currentIndex(), 2);
    EXPECT_TRUE(aForm.DoneButton->isVisible());
    EXPECT_FALSE(aForm.DoneButton->isEnabled());
    dynamic_cast<TCalculationSettingsFrame&>(*aForm.ParameterSpecialSettingsFrame).FormulaEdit->setText("1+1");
    EXPECT_TRUE(aForm.DoneButton->isEnabled());
    aForm.DoneButton->click();
  });
  std::unique_ptr<TParameter> made = AddCalculatedParameterWizard(Channel());
  ASSERT_NE(made, nullptr);
  // The result already names the channel as its owner but is not in its list. The caller holds it
  // and has to insert it.
  EXPECT_EQ(made->Owner(), &Channel());
  EXPECT_EQ(dynamic_cast<TCalculatedParameter&>(*made).Formula(), "1+1");
  EXPECT_EQ(Channel().Parameters().size(), parameters) << "the wizard inserts nothing";

  WhenShown<TAddParameterForm>([](TAddParameterForm& aForm) { aForm.CancelButton->click(); });
  EXPECT_EQ(AddKavexParameterWizard(Channel()), nullptr);
  EXPECT_EQ(Channel().Parameters().size(), parameters);
}

// Works on a wizard that is built but not shown. The special frame is read from the form again
// after each type change, because the form may then point to a different frame.
TEST_F(ParameterDialogs, WizardTypeChangeShowsDefaultsAndDecimalsReachThePolynomialCaption) {
  TAddParameterForm form(TParameterFamily::Kavex, false, Channel());
  auto* special = dynamic_cast<TKavexParameterSettingsFrame*>(form.ParameterSpecialSettingsFrame);
  ASSERT_NE(special, nullptr);
  // Differs from the default "R", so the check after the type change would reveal an entry carried
  // over from the previous type.
  special->MemoryEdit->setText("E");
  form.ParameterTypesComboBox->setCurrentIndex(1);
  auto* integerFrame = dynamic_cast<TKavexParameterSettingsFrame*>(form.ParameterSpecialSettingsFrame);
  ASSERT_NE(integerFrame, nullptr);
  EXPECT_EQ(integerFrame->MemoryEdit->text().toStdString(), "R");
  EXPECT_EQ(integerFrame->SizeSpinBox->value(), 4);
  // Sixteen F digits are 64 set bits, so the default mask leaves every bit in place, even though
  // the default size is 4.
  EXPECT_EQ(integerFrame->MaskEdit->text().toStdString(), "FFFFFFFFFFFFFFFF");

  form.ParameterTypesComboBox->setCurrentIndex(0);
  // The decimals are entered on the common step but must reach the special frame: 3 gives the
  // caption coefficients in the form "0.000".
  form.ParameterCommonSettingsFrame->DecimalSpinBox->setValue(3);
  auto* doubleFrame = dynamic_cast<TKavexParameterSettingsFrame*>(form.ParameterSpecialSettingsFrame);
  ASSERT_NE(doubleFrame, nullptr);
  EXPECT_EQ(doubleFrame->Decimal(), 3);
  EXPECT_TRUE(doubleFrame->PolynomialCoefficientsButton->text().contains("0.000"))
      << doubleFrame->PolynomialCoefficientsButton->text().toStdString();
}

// The source is never added to the channel; the test owns it and the wizard reads from it. The
// walk goes from step 2 back to step 1, where Back disappears because step 0 is closed to a copy,
// then forward again to finish.
TEST_F(ParameterDialogs, CopyingAnIntegerMakerParameterOfSizeTwoOpensOnTheSpecialStep) {
  TChannel& channel = Channel();
  auto source = std::make_unique<TKavexIntegerParameter>(&channel);
  source->SetSize(2);
  // Sixteen set bits, the width of a two-byte value.
  source->SetMask(0xFFFF);
  source->InitializeParameter("Давление", "P", "");
  WhenShown<TAddParameterForm>([](TAddParameterForm& aForm) {
    EXPECT_EQ(aForm.TabControl->currentIndex(), 2);
    EXPECT_EQ(aForm.ParameterTypesComboBox->currentIndex(), 1);
    EXPECT_TRUE(aForm.DoneButton->isEnabled()) << "size 2 is accepted";
    EXPECT_TRUE(aForm.BackwardButton->isVisible());
    aForm.BackwardButton->click();
    EXPECT_FALSE(aForm.BackwardButton->isVisible()) << "the value type step of a copy is hidden";
    aForm.ForwardButton->click();
    aForm.DoneButton->click();
  });
  std::unique_ptr<TParameter> copy = CopyKavexParameterWizard(*source, channel);
  ASSERT_NE(copy, nullptr);
  auto& integer = dynamic_cast<TKavexIntegerParameter&>(*copy);
  EXPECT_EQ(integer.Size(), 2);
  EXPECT_EQ(integer.Name(), "Давление");
  // A copy needs its own identity, or it could not be told apart from its source once both are in
  // a device.
  EXPECT_NE(integer.GUID(), source->GUID());
}

// Builds each form in the state to be pictured, without opening it through its Show routine. The
// forms are created inside the callbacks, so every picture starts from a new form.
TEST_F(ParameterDialogs, PicturesInBothLanguages) {
  auto& parameter = dynamic_cast<TKavexDoubleParameter&>(
      *Channel().AddParameter(std::make_unique<TKavexDoubleParameter>(&Channel())));
  parameter.InitializeParameter("Температура", "T", "воздух");
  parameter.SetUnits("°C");
  parameter.SetDecimal(1);
  AddDouble(parameter, TDirection::Up, 30, TSignificance::Low);
  AddDouble(parameter, TDirection::Down, 10, TSignificance::High);
  test::SavePicturesInBothLanguages("ThresholdSettingsForm", [&](const std::string& aName) {
    std::unique_ptr<TThreshold> threshold = parameter.CreateThreshold();
    TThresholdSettingsForm form;
    // Restrictions come before values, because a spin box rounds a value to the decimals it has
    // when the value is set.
    form.ApplyRestrictions(*threshold);
    form.GetSettings(*threshold);
    test::CheckNamesAndSavePicture(form, aName);
  });
  test::SavePicturesInBothLanguages("ThresholdsSettingsFrame", [&](const std::string& aName) {
    TThresholdsSettingsFrame frame;
    frame.GetSettings(parameter);
    frame.resize(360, 240);
    test::CheckNamesAndSavePicture(frame, aName);
  });
  // Holds a maker rather than a ready frame, since the form is built anew for every picture and
  // each one needs a frame of its own.
  struct TRoutine {
    const char* Name;
    TParameterSettingsKind Kind;
    std::function<TParameterSettingsFrameWidget*()> Make;
  };
  // Kept outside the channel and declared before the table, because the maker for the calculation
  // form captures it by reference.
  auto calculated = std::make_unique<TCalculatedDoubleParameter>(&Channel());
  const TRoutine routines[] = {
      {"ParameterSettingsForm-Common", TParameterSettingsKind::Common,
       [&] {
         auto* frame = new TParameterCommonSettingsFrame;
         frame->ApplyRestrictions(parameter);
         frame->GetSettings(parameter);
         return frame;
       }},
      {"ParameterSettingsForm-Thresholds", TParameterSettingsKind::Thresholds,
       [&] {
         auto* frame = new TThresholdsSettingsFrame;
         frame->GetSettings(parameter);
         return frame;
       }},
      {"ParameterSettingsForm-Calculation", TParameterSettingsKind::Calculation,
       [&] {
         auto* frame = new TCalculationSettingsFrame;
         frame->GetSettings(*calculated);
         return frame;
       }},
      {"ParameterSettingsForm-Read", TParameterSettingsKind::Read,
       [&] {
         // These change the shared parameter each time the maker runs. Repeating them is harmless,
         // as the values are the same on every pass.
         parameter.SetMemory('R');
         parameter.SetAddress(16);
         parameter.SetSize(4);
         auto* frame = new TKavexParameterSettingsFrame;
         // Limits from the device and then from the parameter are applied before GetSettings fills
         // in the values.
         frame->ApplyRestrictions(Device.get());
         frame->ApplyRestrictions(parameter);
         frame->GetSettings(parameter);
         return frame;
       }},
  };
  for (const TRoutine& routine : routines)
    test::SavePicturesInBothLanguages(routine.Name, [&](const std::string& aName) {
      TParameterSettingsForm form(routine.Kind);
      form.AddFrame(routine.Make());
      // Runs after AddFrame so that the buttons reflect the added frame; the calculation frame,
      // for example, holds an empty formula, which is not valid.
      form.UpdateButtons();
      test::CheckNamesAndSavePicture(form, aName);
    });
  for (int step = 0; step < 3; ++step)
    test::SavePicturesInBothLanguages("AddParameterForm-" + std::to_string(step), [&](const std::string& aName) {
      TAddParameterForm form(TParameterFamily::Kavex, false, Channel());
      // The step number equals the count of Forward moves: none for the first picture, two for the
      // last. The handler is called directly, so no click has to be simulated.
      for (int i = 0; i < step; ++i) form.ForwardButtonClick();
      test::CheckNamesAndSavePicture(form, aName);
    });
}

}  // namespace
}  // namespace km
