// The parameter settings frames and their dialogs as the operator uses them: what each shows for
// a parameter or a class, what it writes back, the examples and colours, the pickers, pictures.
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalModbusUnit.h"
#include "comm/CommunicationTerminalOPCUnit.h"
#include "dialogs/ui/CalculationSettingsFrameUnit.h"
#include "dialogs/ui/KavexParameterSettingsFrameUnit.h"
#include "dialogs/ui/ModbusParameterSettingsFrameUnit.h"
#include "dialogs/ui/OPCParameterSettingsFrameUnit.h"
#include "dialogs/ui/ParameterCommonSettingsFrameUnit.h"
#include "dialogs/ui/PolynomialCoefficientsFormUnit.h"
#include "dialogs/ui/TreeViewSelectionFormUnit.h"
#include "model/CalculatedDoubleParameterUnit.h"
#include "model/ChannelUnit.h"
#include "model/DevicesUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/KavexIntegerParameterUnit.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "model/ModbusDoubleParameterUnit.h"
#include "model/ModbusIntegerParameterUnit.h"
#include "model/OPCDoubleParameterUnit.h"
#include "tests/dialogs/OPCBrowseServerFake.h"
#include "tests/support/MeasurementDevice.h"

#include "DialogTestSupport.h"
#include "ParameterFramesTestSupport.h"
#include "ShellTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <stdexcept>

namespace km {
namespace {

using test::WhenShown;

// Looks the class up by identifier and dereferences the result at once, so the identifier must
// belong to a class that FindParameterClass can find. PlainClass below is passed to the frame
// directly instead.
const TParameterClass& ClassOf(const TGUID& aIdentifier) { return *FindParameterClass(aIdentifier); }

// A parameter of no value kind: neither units nor decimals.
class TPlainParameter : public TMeasuredParameter {
 public:
  using TMeasuredParameter::TMeasuredParameter;
  std::string InvariantValueString() const override { return ""; }
  std::string ValueString() const override { return ""; }
  // A null result stands for "no threshold"; the common frame test needs only the class, so the
  // overrides here are as bare as the base class permits.
  std::unique_ptr<TThreshold> CreateThreshold() override { return nullptr; }
  std::unique_ptr<TParameter> NewInstance(TChannel* aOwner) const override {
    return std::make_unique<TPlainParameter>(aOwner);
  }
  // Must stay equal to the identifier in PlainClass, since the two describe the same class from
  // the instance side and from the class side.
  TGUID ParameterIdentifier() const override { return StringToGUID("{00000000-0000-0000-0000-0000000000E1}"); }
};
// A class description built by hand: identifier, name and a factory that makes an instance for a
// given channel. It lets a frame be restricted by class without a parameter at hand.
const TParameterClass PlainClass{
    StringToGUID("{00000000-0000-0000-0000-0000000000E1}"), "TPlainParameter",
    [](TChannel* aOwner) -> std::unique_ptr<TParameter> { return std::make_unique<TPlainParameter>(aOwner); }};

// Records the help window too.
using test::TMemoDialogs;

// Fixture that routes user dialogs into FDialogs, so messages, questions and memos can be checked
// as data instead of blocking the run. It also holds the helpers that build devices and lay frames
// out.
class ParameterSettingsFrames : public ::testing::Test {
 protected:
  // FDialogs has a default member initializer, which runs before this body, so the pointer handed
  // over is already set.
  ParameterSettingsFrames() { SetUserDialogs(FDialogs); }
  ~ParameterSettingsFrames() override {
    // Both pieces of global state are reset here: the dialog recorder goes first, then the devices
    // that AddDevice put in the global list. Without this a later test would see the devices of an
    // earlier one.
    SetUserDialogs(nullptr);
    Devices().Clear();
  }
  // A device on the link, not in the global list.
  static std::unique_ptr<TDevice> DeviceOn(ICommunicationTerminalRef aTerminal) {
    // The caller owns the device, and frames receive it as a raw pointer. Tests therefore keep the
    // returned pointer in a local for as long as a frame works with it.
    auto device = std::make_unique<test::TTestDevice>();
    device->SetCommunicationTerminal(std::move(aTerminal));
    return device;
  }
  // A device in the global list with aCount measured parameters and a calculated one after them.
  TDevice& AddDevice(const std::string& aName, int aCount) {
    // The returned reference outlives the local handle because the global list keeps the device
    // until the fixture's destructor clears it.
    auto device = MakeDeviceRef(std::make_unique<test::TTestDevice>());
    device->SetName(aName);
    TChannel* channel = device->AddChannel(std::make_unique<TChannel>(device.get()));
    channel->SetName("K1");
    // Symbols and descriptions count from zero and do not depend on the device name, so the first
    // parameter of a device "Street" reads T0 with the description "boiler 0".
    for (int i = 0; i < aCount; ++i) {
      auto* parameter = channel->AddParameter(std::make_unique<TMeasuredDoubleParameter>(channel));
      parameter->SetSymbol("T" + std::to_string(i));
      parameter->SetDescription("boiler " + std::to_string(i));
    }
    // Added last on purpose: tests fetch the calculated parameter with Parameters().back() and the
    // measured ones by index from 0.
    channel->AddParameter(std::make_unique<TCalculatedDoubleParameter>(channel));
    Devices().Add(device);
    return *device;
  }
  // Lays the frame out as shown.
  static void Show(QWidget& aWidget) {
    // The width is fixed and the height comes from the size hint, so rows keep their natural
    // spacing instead of being stretched. The hint has to be read after the restrictions have
    // hidden their rows.
    aWidget.resize(360, aWidget.sizeHint().height());
    aWidget.show();
    // Lets pending show and layout events run; geometry read before that could still be the
    // unlaid-out one.
    QApplication::processEvents();
  }
  // Both widgets must have the same parent, as geometry() is relative to it. Qt's bottom() is top
  // + height - 1, so touching widgets give 1, not 0; the offset cancels out because gaps are
  // compared only with each other.
  static int Gap(QWidget* aAbove, QWidget* aBelow) { return aBelow->geometry().top() - aAbove->geometry().bottom(); }

  std::shared_ptr<TMemoDialogs> FDialogs = std::make_shared<TMemoDialogs>();
};

TEST_F(ParameterSettingsFrames, CommonFrameFollowsFluidityAndClass) {
  // One row per kind of parameter. Enabled covers name, symbol, units and description together;
  // the decimals are checked apart, since they stay enabled even where those four are locked.
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TParameter>()> Make;
    bool Enabled, UnitsShown, DecimalsShown;
  };
  const TCase cases[] = {
      {"fixed double", [] { return std::make_unique<TKavexDoubleParameter>(nullptr); }, false, true, true},
      {"fluid double",
       [] {
         // The same class as the row above with only the fluidity flag changed, so a difference in
         // the enabled state can come from nothing but that flag.
         auto parameter = std::make_unique<TKavexDoubleParameter>(nullptr);
         parameter->SetFluidity(true);
         return parameter;
       },
       true, true, true},
      {"integer", [] { return std::make_unique<TModbusIntegerParameter>(nullptr); }, false, true, false},
      {"calculated", [] { return std::make_unique<TCalculatedDoubleParameter>(nullptr); }, true, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TParameterCommonSettingsFrame frame;
    const std::unique_ptr<TParameter> parameter = c.Make();
    // A null device has to be accepted. The cast gives the null pointer the type of the device
    // overload, as ApplyRestrictions also takes a parameter, a class or a group.
    frame.ApplyRestrictions(static_cast<const TDevice*>(nullptr));
    // Restrictions come before the values: they decide which controls apply to this parameter, and
    // GetSettings then fills them.
    frame.ApplyRestrictions(*parameter);
    frame.GetSettings(*parameter);
    // isVisible() is false for every child of a window that is not shown, so the frame must be
    // shown before the checks below mean anything.
    Show(frame);
    for (QWidget* control : std::initializer_list<QWidget*>{frame.NameComboEdit, frame.SymbolComboEdit,
                                                            frame.UnitsComboEdit, frame.DescriptionEdit})
      EXPECT_EQ(control->isEnabled(), c.Enabled) << control->accessibleName().toStdString();
    // Holds for the integer row too, where the spin box is hidden: hiding and disabling are
    // separate here.
    EXPECT_TRUE(frame.DecimalSpinBox->isEnabled());
    EXPECT_EQ(frame.UnitsComboEdit->isVisible(), c.UnitsShown);
    EXPECT_EQ(frame.UnitsLabel->isVisible(), c.UnitsShown);
    EXPECT_EQ(frame.DecimalSpinBox->isVisible(), c.DecimalsShown);
    EXPECT_EQ(frame.DecimalLabel->isVisible(), c.DecimalsShown);
    EXPECT_TRUE(frame.ValidateSettings());
  }
  // Neither units nor decimals, and the rows below close up.
  TParameterCommonSettingsFrame frame;
  // The restriction comes from the class alone; no parameter is created and GetSettings is not
  // called.
  frame.ApplyRestrictions(PlainClass);
  Show(frame);
  EXPECT_FALSE(frame.UnitsComboEdit->isVisible());
  EXPECT_FALSE(frame.DecimalSpinBox->isVisible());
  // Units and decimals are hidden between the symbol and the description. If their rows still took
  // up space, this gap would be larger than the one between the name and the symbol, where nothing
  // is hidden.
  EXPECT_EQ(Gap(frame.SymbolComboEdit, frame.DescriptionLabel), Gap(frame.NameComboEdit, frame.SymbolLabel));
  EXPECT_EQ(Gap(frame.SymbolLabel, frame.SymbolComboEdit), Gap(frame.DescriptionLabel, frame.DescriptionEdit));
}

TEST_F(ParameterSettingsFrames, CommonFrameWritesWhatItShowsAndNothingElse) {
  // Mask and size are given values that the common frame has no controls for; they must come
  // through SetSettings untouched. Fluidity is set so that name and units may be edited.
  TKavexIntegerParameter integer(nullptr);
  integer.SetFluidity(true);
  integer.SetName("Counter");
  integer.SetMask(0xFF);
  integer.SetSize(2);
  TParameterCommonSettingsFrame frame;
  frame.ApplyRestrictions(integer);
  frame.GetSettings(integer);
  EXPECT_EQ(frame.NameComboEdit->currentText().toStdString(), "Counter");
  // These counts pin the lengths of the suggestion lists, so adding or removing a suggestion means
  // changing the numbers here.
  EXPECT_EQ(frame.NameComboEdit->count(), 22);
  EXPECT_EQ(frame.SymbolComboEdit->count(), 22);
  EXPECT_EQ(frame.UnitsComboEdit->count(), 15);
  // Any typed name is taken as it is.
  frame.NameComboEdit->setEditText("Насос 7");
  // Position 6, counted from zero, is "ppm", which is checked below; reordering the units list
  // breaks this.
  frame.UnitsComboEdit->setCurrentIndex(6);
  EXPECT_TRUE(frame.ValidateSettings());
  frame.SetSettings(integer);
  EXPECT_EQ(integer.Name(), "Насос 7");
  EXPECT_EQ(integer.Units(), "ppm");
  EXPECT_EQ(integer.Mask(), 0xFFu);
  EXPECT_EQ(integer.Size(), 2);

  // A group of three doubles (decimals 1, 2, 3) and an integer: the spin box opens at 0 and only
  // the decimals of the doubles are written.
  std::vector<std::unique_ptr<TParameter>> owned;
  // The group holds plain pointers and owned keeps the three doubles alive. The integer is a local
  // of the test and therefore appears only in the group.
  std::vector<TParameter*> group;
  for (int decimal = 1; decimal <= 3; ++decimal) {
    auto parameter = std::make_unique<TKavexDoubleParameter>(nullptr);
    parameter->SetDecimal(decimal);
    parameter->SetName("P" + std::to_string(decimal));
    parameter->SetUnits("°C");
    group.push_back(parameter.get());
    owned.push_back(std::move(parameter));
  }
  // This integer already carries the name written above, so the last check of the test can show
  // that writing the group leaves it alone.
  group.push_back(&integer);
  TParameterCommonSettingsFrame groupFrame;
  groupFrame.ApplyRestrictions(group);
  groupFrame.GetSettings(group);
  Show(groupFrame);
  // The doubles have decimals 1, 2 and 3, so 0 is not taken from any of them.
  EXPECT_EQ(groupFrame.DecimalSpinBox->value(), 0);
  EXPECT_FALSE(groupFrame.NameComboEdit->isVisible());
  EXPECT_FALSE(groupFrame.UnitsComboEdit->isVisible());
  EXPECT_TRUE(groupFrame.DecimalSpinBox->isVisible());
  std::vector<int> reported;
  // The value is recorded before the throw, which is why 3 still appears in the reported list. The
  // throw on 3 checks that a failing handler ends as a user message and that the next change, to
  // 2, is still reported.
  groupFrame.DecimalChangedEvent = [&](TParameterCommonSettingsFrame& aSender, int aDecimal) {
    EXPECT_EQ(&aSender, &groupFrame);
    reported.push_back(aDecimal);
    if (aDecimal == 3) throw std::runtime_error("T-101 handler failed");
  };
  groupFrame.DecimalSpinBox->setValue(3);
  groupFrame.DecimalSpinBox->setValue(2);
  EXPECT_EQ(reported, (std::vector<int>{3, 2}));
  EXPECT_EQ(FDialogs->Messages, std::vector<std::string>{"T-101 handler failed"}) << "shown, not propagated";
  groupFrame.SetSettings(group);
  // Only the first three entries are doubles; index 3 is the integer, for which the cast would
  // give null. The decimals 1, 2 and 3 all become 2, while the individual names P1 to P3 and the
  // units stay.
  for (size_t i = 0; i < 3; ++i) {
    auto* parameter = dynamic_cast<TKavexDoubleParameter*>(group[i]);
    EXPECT_EQ(parameter->Decimal(), 2);
    EXPECT_EQ(parameter->Name(), "P" + std::to_string(i + 1));
    EXPECT_EQ(parameter->Units(), "°C");
  }
  EXPECT_EQ(integer.Name(), "Насос 7");
}

TEST_F(ParameterSettingsFrames, MakerFrameShowsTheRequestAndColoursWhatIsWrong) {
  auto com = std::make_shared<TCommunicationTerminalKavexCOM>();
  // The address shows up in the expected request texts, so changing it changes both the text and
  // its check digits.
  com->SetAddress(1);
  const auto device = DeviceOn(com);
  TKavexParameterSettingsFrame frame;
  frame.ApplyRestrictions(device.get());
  frame.ApplyRestrictions(ClassOf(TKavexDoubleParameter::ClassIdentifier()));
  // "04" is the size and the letter before "0000" is the memory. The two digits before <0x0D>
  // equal the low byte of the sum of the preceding character codes: here the sum is 0x2AD, giving
  // AD.
  EXPECT_EQ(frame.ExampleEdit->text().toStdString(), "$0001RR000004AD<0x0D>");
  EXPECT_TRUE(frame.ValidateSettings());
  // The frame is not shown in this test, so isVisibleTo() is used: it tells whether the control
  // would appear once the frame does.
  EXPECT_FALSE(frame.MaskEdit->isVisibleTo(&frame) || frame.UnsignedCheckBox->isVisibleTo(&frame));
  EXPECT_TRUE(frame.PolynomialCoefficientsButton->isVisibleTo(&frame));
  EXPECT_EQ(frame.PolynomialCoefficientsButton->text().toStdString(), "0 + 1 • x");
  // Two bytes do not make a valid double: the size turns red and the example is emptied instead of
  // showing a request that could not be sent. Size 8 below is accepted and the colour returns to
  // black.
  frame.SizeSpinBox->setValue(2);
  EXPECT_FALSE(frame.ValidateSettings());
  EXPECT_EQ(TParameterSettingsFrameWidget::TextColor(frame.SizeSpinBox), ParameterTextRed);
  EXPECT_EQ(frame.ExampleEdit->text().toStdString(), "");
  frame.SizeSpinBox->setValue(8);
  EXPECT_EQ(TParameterSettingsFrameWidget::TextColor(frame.SizeSpinBox), ParameterTextBlack);
  frame.MemoryEdit->setText("");
  EXPECT_FALSE(frame.ValidateSettings());
  frame.MemoryEdit->setText("I");
  EXPECT_EQ(frame.ExampleEdit->text().toStdString(), "$0001RI000008A8<0x0D>");

  // An integer parameter: unsigned goes with sizes below 8, the mask is read as hexadecimal.
  TKavexIntegerParameter integer(nullptr);
  // Size 8 together with unsigned is a combination the frame does not keep. GetSettings still
  // shows it as stored; the idle step is what clears it.
  integer.SetMemory('R');
  integer.SetSize(8);
  integer.SetUnsigned(true);
  TKavexParameterSettingsFrame integerFrame;
  integerFrame.ApplyRestrictions(integer);
  integerFrame.GetSettings(integer);
  EXPECT_TRUE(integerFrame.UnsignedCheckBox->isChecked());
  bool done = false;
  // Called by hand because the test does not wait for the application to become idle. The enabled
  // state of the check box follows the size only after this call, so it is repeated after each
  // size change that matters.
  integerFrame.OnIdle(done);
  EXPECT_TRUE(done);
  EXPECT_FALSE(integerFrame.UnsignedCheckBox->isEnabled());
  EXPECT_FALSE(integerFrame.UnsignedCheckBox->isChecked());
  // Shows that the two rules are separate: 7 is below 8, so unsigned becomes available, yet the
  // size itself is still invalid.
  integerFrame.SizeSpinBox->setValue(7);
  integerFrame.OnIdle(done);
  EXPECT_TRUE(integerFrame.UnsignedCheckBox->isEnabled());
  EXPECT_FALSE(integerFrame.ValidateSettings()) << "7 bytes is no integer size";
  // A valid size is set first, so that the failure below can come only from the empty mask.
  integerFrame.SizeSpinBox->setValue(4);
  integerFrame.MaskEdit->clear();
  EXPECT_EQ(TParameterSettingsFrameWidget::TextColor(integerFrame.MaskEdit), ParameterTextRed);
  EXPECT_FALSE(integerFrame.ValidateSettings());
  // What is typed shows in upper case.
  integerFrame.MaskEdit->setText("00ff00");
  // QLineEdit emits textEdited for user input but not for setText(), so the signal is sent by hand
  // to reach the upper-casing handler.
  emit integerFrame.MaskEdit->textEdited(integerFrame.MaskEdit->text());
  EXPECT_EQ(integerFrame.MaskEdit->text().toStdString(), "00FF00");
  EXPECT_TRUE(integerFrame.ValidateSettings());
  integerFrame.SetSettings(integer);
  EXPECT_EQ(integer.Mask(), 0xFF00u);
  integerFrame.GetSettings(integer);
  // The mask is shown padded to 16 hexadecimal digits, whatever was typed: "00FF00" is stored as
  // 0xFF00 and comes back with twelve leading digits of zero.
  EXPECT_EQ(integerFrame.MaskEdit->text().toStdString(), "000000000000FF00");
  TModbusIntegerParameter modbus(nullptr);
  // A parameter of another protocol is refused with an exception rather than shown in part.
  EXPECT_THROW(integerFrame.GetSettings(modbus), std::bad_cast);

  // Bluetooth LE shows no example.
  const auto ble = DeviceOn(std::make_shared<TCommunicationTerminalKavexBLE>());
  // The frame still holds the valid settings from above, so the empty example is due to the
  // terminal and not to a wrong field.
  integerFrame.ApplyRestrictions(ble.get());
  EXPECT_EQ(integerFrame.ExampleEdit->text().toStdString(), "");
}

TEST_F(ParameterSettingsFrames, PolynomialDialogRebuildsTheCoefficients) {
  TKavexIntegerParameter integer(nullptr);
  integer.SetMemory('R');
  integer.SetSize(2);
  TKavexParameterSettingsFrame frame;
  frame.ApplyRestrictions(integer);
  frame.GetSettings(integer);
  // The handler must be registered before the click: the click opens the dialog and the test goes
  // on only after the dialog has been closed by the handler.
  WhenShown<TPolynomialCoefficientsForm>([](TPolynomialCoefficientsForm& aForm) {
    // A fresh parameter has the polynomial 0 + 1 • x, so box 1 starts at 1. For an integer
    // parameter the boxes take no decimals.
    EXPECT_EQ(aForm.SpinBoxes[1]->value(), 1.0);
    EXPECT_EQ(aForm.SpinBoxes[1]->decimals(), 0);
    // Box k holds the coefficient of x to the power k. The two zeros at the end are dropped and
    // the zero in the middle is kept, so {1, 2, 0, 3, 0, 0} becomes {1, 2, 0, 3}.
    const double boxes[] = {1, 2, 0, 3, 0, 0};
    for (size_t k = 0; k < 6; ++k) aForm.SpinBoxes[k]->setValue(boxes[k]);
    aForm.OKButton->click();
  });
  frame.PolynomialCoefficientsButton->click();
  EXPECT_EQ(frame.PolynomialCoefficientsButton->text().toStdString(), "1 + 2 • x + 0 • x² + 3 • x³");
  // The button's text is the polynomial itself, so its accessible name must remain the fixed
  // caption after the value changes.
  EXPECT_EQ(frame.PolynomialCoefficientsButton->accessibleName().toStdString(), "Полиномиальное преобразование");
  frame.SetSettings(integer);
  EXPECT_EQ(integer.PolynomialCoefficients(), (std::vector<int64_t>{1, 2, 0, 3}));
  WhenShown<TPolynomialCoefficientsForm>([](TPolynomialCoefficientsForm& aForm) {
    // The 9 is discarded with Cancel, so the button must still show the polynomial accepted
    // before.
    aForm.SpinBoxes[0]->setValue(9);
    aForm.CancelButton->click();
  });
  frame.PolynomialCoefficientsButton->click();
  EXPECT_EQ(frame.PolynomialCoefficientsButton->text().toStdString(), "1 + 2 • x + 0 • x² + 3 • x³");

  // Double coefficients are edited with six digits whatever the decimals; the caption uses them.
  TModbusDoubleParameter modbus(nullptr);
  modbus.SetDecimal(1);
  modbus.SetSize(4);
  TModbusParameterSettingsFrame modbusFrame;
  modbusFrame.ApplyRestrictions(modbus);
  modbusFrame.GetSettings(modbus);
  EXPECT_EQ(modbusFrame.Decimal(), 1);
  WhenShown<TPolynomialCoefficientsForm>([](TPolynomialCoefficientsForm& aForm) {
    EXPECT_EQ(aForm.SpinBoxes[0]->decimals(), 6);
    aForm.SpinBoxes[0]->setValue(5);
    // With the linear term set to zero the result is still {5, 0}: trailing zeros are dropped only
    // down to two coefficients.
    aForm.SpinBoxes[1]->setValue(0);
    aForm.OKButton->click();
  });
  modbusFrame.PolynomialCoefficientsButton->click();
  // Changing the decimals after the dialog was accepted rewrites the caption, which now reads 5
  // without a fraction; the coefficients are not changed by this.
  modbusFrame.SetDecimal(0);
  EXPECT_EQ(modbusFrame.PolynomialCoefficientsButton->text().toStdString(), "5 + 0 • x");
  modbusFrame.SetSettings(modbus);
  EXPECT_EQ(modbus.PolynomialCoefficients(), (std::vector<double>{5, 0}));
}

TEST_F(ParameterSettingsFrames, ModbusFrameEnablesSwapsBySizeAndShowsTheirOrder) {
  auto tcp = std::make_shared<TCommunicationTerminalModbusTCP>();
  const auto device = DeviceOn(tcp);
  TModbusIntegerParameter parameter(nullptr);
  parameter.SetFunction(3);
  // Eight bytes is the size at which all three swaps have something to exchange: bytes in a word,
  // words in a double word, and double words in the value.
  parameter.SetSize(8);
  parameter.SetByteSwap(true);
  parameter.SetWordSwap(true);
  parameter.SetDWordSwap(true);
  TModbusParameterSettingsFrame frame;
  frame.ApplyRestrictions(device.get());
  frame.ApplyRestrictions(parameter);
  frame.GetSettings(parameter);
  // A Modbus TCP request: transaction 0, protocol 0, length 6, unit 1, function 3, register 0 and
  // a count of 4. The count is in 16-bit registers, so the 8 bytes of the parameter give 4.
  EXPECT_EQ(frame.PollExampleEdit->text().toStdString(),
            "0x00 0x00 0x00 0x00 0x00 0x06 0x01 0x03 0x00 0x00 0x00 0x04 ");
  // The sample is 01 23 45 67 89 AB CD EF. Swapping bytes gives 23 01 67 45 AB 89 EF CD, swapping
  // words 67 45 23 01 EF CD AB 89, and swapping double words the fully reversed order expected
  // here.
  EXPECT_EQ(frame.ByteOrderExampleEdit->text().toStdString(), "0xEF 0xCD 0xAB 0x89 0x67 0x45 0x23 0x01 ");
  frame.SizeSpinBox->setValue(2);
  bool done = false;
  // With two bytes there is a single word, so only the byte swap still has a meaning. The idle
  // step unchecks and disables the other two, and the example shrinks to the first two sample
  // bytes, swapped.
  frame.OnIdle(done);
  EXPECT_TRUE(frame.ByteSwapCheckBox->isEnabled() && frame.ByteSwapCheckBox->isChecked());
  EXPECT_FALSE(frame.WordSwapCheckBox->isEnabled() || frame.WordSwapCheckBox->isChecked());
  EXPECT_FALSE(frame.DWordSwapCheckBox->isEnabled() || frame.DWordSwapCheckBox->isChecked());
  EXPECT_EQ(frame.ByteOrderExampleEdit->text().toStdString(), "0x23 0x01 ");
  frame.SizeSpinBox->setValue(4);
  // Needed after the size change: it makes the word swap available again for four bytes. The box
  // was unchecked before and has to be set anew.
  frame.OnIdle(done);
  frame.ByteSwapCheckBox->setChecked(false);
  frame.WordSwapCheckBox->setChecked(true);
  // Only the words change places: 01 23 | 45 67 becomes 45 67 | 01 23, with the bytes inside each
  // word in their order.
  EXPECT_EQ(frame.ByteOrderExampleEdit->text().toStdString(), "0x45 0x67 0x01 0x23 ");
  frame.SetSettings(parameter);
  EXPECT_EQ(parameter.Size(), 4);
  EXPECT_TRUE(parameter.WordSwap());
  // The parameter began with all three swaps on, so this proves that cleared boxes are written
  // back as well as checked ones.
  EXPECT_FALSE(parameter.DWordSwap() || parameter.ByteSwap());

  // A double of two bytes: red size, no request, but its two bytes in order.
  TModbusParameterSettingsFrame doubleFrame;
  doubleFrame.ApplyRestrictions(device.get());
  doubleFrame.ApplyRestrictions(ClassOf(TModbusDoubleParameter::ClassIdentifier()));
  // The two examples depend on different things: the request needs a valid size for the
  // parameter's class, the byte order only the number of bytes.
  doubleFrame.SizeSpinBox->setValue(2);
  EXPECT_FALSE(doubleFrame.ValidateSettings());
  EXPECT_EQ(doubleFrame.PollExampleEdit->text().toStdString(), "");
  EXPECT_EQ(doubleFrame.ByteOrderExampleEdit->text().toStdString(), "0x01 0x23 ");
  EXPECT_TRUE(doubleFrame.PolynomialCoefficientsButton->isVisibleTo(&doubleFrame));
}

TEST_F(ParameterSettingsFrames, CalculationFrameBindsVariablesThroughThePickers) {
  TDevice& device = AddDevice("Boiler", 3);
  TDevice& other = AddDevice("Street", 1);
  auto& edited = dynamic_cast<TCalculatedDoubleParameter&>(*device.Parameters().back());
  // A variable is a name bound to a parameter's GUID. X1 is bound to the first parameter of the
  // same device, which matters for the duplicate pick below.
  edited.SetVariables({{"X1", device.Parameters()[0]->GUID()}});
  edited.SetFormula("x1*2");
  TCalculationSettingsFrame frame;
  frame.GetSettings(edited);
  EXPECT_EQ(frame.FormulaEdit->text().toStdString(), "X1*2");
  EXPECT_EQ(TParameterSettingsFrameWidget::TextColor(frame.FormulaEdit), ParameterTextBlack);
  EXPECT_FALSE(frame.EditVariableSpeedButton->isEnabled());
  // The second entry is already bound to X1. Two parameters are picked but the grid grows from one
  // row to two, so a parameter that has a variable is not added again.
  std::vector<TParameter*> picked{other.Parameters()[0], device.Parameters()[0]};
  // Replaces the picker dialog with a ready answer. The list is captured by reference, so
  // assigning to picked later changes what the next click receives.
  frame.PickParameters = [&](std::vector<TParameter*>& aParameters) {
    aParameters = picked;
    return true;
  };
  frame.AddVaraibleSpeedButton->click();
  ASSERT_EQ(frame.VariablesStringGrid->rowCount(), 2);
  EXPECT_EQ(frame.VariablesStringGrid->item(1, 0)->text().toStdString(), "X2");
  // A bound parameter is shown as device/symbol (description).
  EXPECT_EQ(frame.VariablesStringGrid->item(1, 1)->text().toStdString(), "Street/T0 (boiler 0)");
  // X3 is not among the variables, so the formula turns red although its syntax is in order. The
  // signal is emitted by hand because setText() does not send textEdited.
  frame.FormulaEdit->setText("x1+x2+x3");
  emit frame.FormulaEdit->textEdited(frame.FormulaEdit->text());
  EXPECT_EQ(frame.FormulaEdit->text().toStdString(), "X1+X2+X3");
  EXPECT_EQ(TParameterSettingsFrameWidget::TextColor(frame.FormulaEdit), ParameterTextRed);
  EXPECT_FALSE(frame.ValidateSettings());
  // The edited parameter itself: refused through the exception handler, nothing added.
  picked = {&edited};
  frame.AddVaraibleSpeedButton->click();
  ASSERT_EQ(FDialogs->Messages.size(), 1u);
  EXPECT_EQ(FDialogs->Messages[0],
            "Вычисляемый параметр не может быть использован в качестве переменной для самого себя!");
  EXPECT_EQ(frame.VariablesStringGrid->rowCount(), 2);
  // Edit the selected row (a double click does the same), then remove it after the question.
  frame.VariablesStringGrid->selectRow(1);
  EXPECT_TRUE(frame.EditVariableSpeedButton->isEnabled());
  // The argument works both ways: it comes in as the parameter now bound to the row and goes out
  // as the new choice. The row keeps its name X2 and only the binding changes.
  frame.PickParameter = [&](TParameter*& aParameter) {
    EXPECT_EQ(aParameter, other.Parameters()[0]) << "the picker opens on the bound parameter";
    aParameter = device.Parameters()[1];
    return true;
  };
  frame.EditVariableSpeedButton->click();
  EXPECT_EQ(frame.VariablesStringGrid->item(1, 1)->text().toStdString(), "Boiler/T1 (boiler 1)");
  // First the question is answered with no, which must leave the row in place, then with yes. The
  // selection survives the refusal, so the second click needs no new selectRow().
  FDialogs->Yes = false;
  frame.VariablesStringGrid->selectRow(1);
  frame.RemoveVariableSpeedButton->click();
  EXPECT_EQ(FDialogs->Questions, std::vector<std::string>{"Удалить переменную X2?"});
  EXPECT_EQ(frame.VariablesStringGrid->rowCount(), 2);
  FDialogs->Yes = true;
  frame.RemoveVariableSpeedButton->click();
  EXPECT_EQ(frame.VariablesStringGrid->rowCount(), 1);
  // X2 is gone and X3 was never bound, so the earlier text could not pass; this formula uses only
  // the variable that is left.
  frame.FormulaEdit->setText("X1/(X1-X1)");
  EXPECT_TRUE(frame.ValidateSettings()) << "a division that fails for some values is still a formula";
  frame.SetSettings(edited);
  EXPECT_EQ(edited.Formula(), "X1/(X1-X1)");
  EXPECT_EQ(edited.Variables().size(), 1u);
  frame.HelpSpeedButton->click();
  ASSERT_EQ(FDialogs->Memos.size(), 1u);
  EXPECT_EQ(FDialogs->Memos[0].first, "Вычисляемые (пересчётные) параметры");
}

TEST_F(ParameterSettingsFrames, TreePickerTogglesOnDoubleClickAndOffersOnlyLeaves) {
  TTreeViewSelectionItems roots;
  auto branch = std::make_unique<TTreeViewSelectionItem>();
  branch->Text = "Boiler";
  // Read as alpha, red, green, blue: half-transparent black. The check on the node's foreground
  // below compares all four parts, so the alpha must not be lost on the way.
  branch->Color = 0x80000000;
  auto leaf = std::make_unique<TTreeViewSelectionItem>();
  leaf->Text = "Temperature";
  leaf->Selectable = true;
  leaf->ItemID = "Boiler.Temperature";
  // Plain pointers are kept before ownership moves into the tree. Moving a unique_ptr does not
  // move the item itself, so the address can still be used to find its node.
  const TTreeViewSelectionItem* leafItem = leaf.get();
  branch->Children.push_back(std::move(leaf));
  const TTreeViewSelectionItem* branchItem = branch.get();
  roots.push_back(std::move(branch));
  auto empty = std::make_unique<TTreeViewSelectionItem>();
  empty->Text = "Empty";
  empty->Color = 0x80000000;
  roots.push_back(std::move(empty));
  std::unique_ptr<TTreeViewSelectionItem> chosen;
  WhenShown<TTreeViewSelectionForm>([&](TTreeViewSelectionForm& aForm) {
    QTreeWidgetItem* node = aForm.NodeOf(branchItem);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->foreground(0).color().rgba(), 0x80000000u);
    aForm.TreeView->setCurrentItem(node);
    // The branch was not marked Selectable, so making it current must not allow OK.
    EXPECT_FALSE(aForm.OKButton->isEnabled());
    // Emitting the signal reaches the form's handler without the tree's own reaction to a real
    // double click, so the toggling seen here is the form's.
    emit aForm.TreeView->itemDoubleClicked(node, 0);
    EXPECT_TRUE(node->isExpanded());
    emit aForm.TreeView->itemDoubleClicked(node, 0);
    EXPECT_FALSE(node->isExpanded());
    EXPECT_TRUE(aForm.isVisible()) << "a double click does not close the picker";
    aForm.UnfoldAllSpeedButton->click();
    EXPECT_TRUE(node->isExpanded());
    aForm.FoldAllSpeedButton->click();
    EXPECT_FALSE(node->isExpanded());
    aForm.TreeView->setCurrentItem(aForm.NodeOf(leafItem));
    EXPECT_TRUE(aForm.OKButton->isEnabled());
    aForm.OKButton->click();
  });
  // The roots are handed over to the call, and the accepted item comes back through chosen, owned
  // by the test. The handler above must already be registered, because it is what closes the form.
  ASSERT_TRUE(ShowTreeViewSelectionForm("T-101 server", std::move(roots), chosen));
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->ItemID, "Boiler.Temperature");
}

TEST_F(ParameterSettingsFrames, OPCFrameBrowsesTheServerOfTheDevicesTerminal) {
  test::TOPCBrowseServerFake server;
  server.FillBoilerHouse();
  // The property lookup is keyed by the full item identifier, the same text that the picker later
  // puts into the edit.
  server->Properties["Boiler.Temperature"] = {{2, "Item Value", TVariant(21.5)}};
  auto terminal = std::make_shared<TCommunicationTerminalOPC>();
  // Ties the terminal to the fake: the frame reaches the server through the class identifier of
  // the device's terminal.
  terminal->SetClassID(StringToGUID(test::TOPCBrowseServerFake::ClassID));
  const auto device = DeviceOn(terminal);
  TOPCDoubleParameter parameter(nullptr);
  parameter.SetAcceptUncertainQuality(true);
  TOPCParameterSettingsFrame frame;
  // isHidden() reflects the control's own state and works without showing the frame. The label
  // starts visible and is gone once the device and the parameter have been applied.
  EXPECT_FALSE(frame.WindowsOnlyLabel->isHidden());
  // A class of another protocol is refused. The calls that follow show that the frame can still be
  // used after the exception.
  EXPECT_THROW(frame.ApplyRestrictions(ClassOf(TKavexDoubleParameter::ClassIdentifier())), std::runtime_error);
  frame.ApplyRestrictions(device.get());
  frame.ApplyRestrictions(parameter);
  frame.GetSettings(parameter);
  EXPECT_TRUE(frame.WindowsOnlyLabel->isHidden());
  EXPECT_TRUE(frame.AcceptUncertainQualityCheckBox->isChecked());
  // An empty item identifier: nothing to write and no properties to show.
  EXPECT_FALSE(frame.ValidateSettings());
  EXPECT_FALSE(frame.ItemPropertiesSpeedButton->isEnabled());
  WhenShown<TTreeViewSelectionForm>([](TTreeViewSelectionForm& aForm) {
    EXPECT_EQ(aForm.windowTitle().toStdString(), "Содержимое OPC-сервера");
    // The positions follow the order of the fake's content: top-level node 1 is Boiler, node 2 the
    // branch that offers nothing to choose, and child 1 of Boiler the temperature item.
    QTreeWidgetItem* boiler = aForm.TreeView->topLevelItem(1);
    ASSERT_NE(boiler, nullptr);
    EXPECT_EQ(boiler->text(0).toStdString(), "Boiler");
    aForm.TreeView->setCurrentItem(aForm.TreeView->topLevelItem(2));
    EXPECT_FALSE(aForm.OKButton->isEnabled()) << "a branch without readable leaves";
    aForm.TreeView->setCurrentItem(boiler->child(1));
    aForm.OKButton->click();
  });
  frame.ItemIDButton->click();
  // The edit receives the whole item identifier, not the short text of the chosen node.
  EXPECT_EQ(frame.ItemIDEdit->text().toStdString(), "Boiler.Temperature");
  EXPECT_TRUE(frame.ValidateSettings());
  EXPECT_TRUE(frame.ItemPropertiesSpeedButton->isEnabled());
  frame.ItemPropertiesSpeedButton->click();
  ASSERT_EQ(FDialogs->Memos.size(), 1u);
  EXPECT_EQ(FDialogs->Memos[0],
            (std::pair<std::string, std::string>{"Свойства элемента OPC-сервера", "Item Value: 21.5 [VT_R8]"}));
  // A cancelled picker changes nothing; a server without browsing is refused.
  WhenShown<TTreeViewSelectionForm>([](TTreeViewSelectionForm& aForm) { aForm.CancelButton->click(); });
  frame.ItemIDButton->click();
  EXPECT_EQ(frame.ItemIDEdit->text().toStdString(), "Boiler.Temperature");
  // No handler is registered for the next click, because no picker may open: the refusal arrives
  // as a message.
  server->HasBrowse = false;
  frame.ItemIDButton->click();
  EXPECT_EQ(FDialogs->Messages.back(),
            "OPC-сервер не поддерживает интерфейс IOPCBrowseServerAddressSpace просмотра своей структуры!");
  frame.AcceptUncertainQualityCheckBox->setChecked(false);
  frame.SetSettings(parameter);
  // Neither the cancelled picker nor the refused one has touched the identifier chosen earlier,
  // and that is what gets written.
  EXPECT_EQ(parameter.ItemID(), "Boiler.Temperature");
  EXPECT_FALSE(parameter.AcceptUncertainQuality());
}

TEST_F(ParameterSettingsFrames, PicturesInBothLanguages) {
  auto com = std::make_shared<TCommunicationTerminalKavexCOM>();
  com->SetAddress(1);
  const auto kavexDevice = DeviceOn(com);
  const auto modbusDevice = DeviceOn(std::make_shared<TCommunicationTerminalModbusRTU>());
  TDevice& device = AddDevice("Boiler", 2);
  auto& calculated = dynamic_cast<TCalculatedDoubleParameter&>(*device.Parameters().back());
  // X1 is bound to a freshly generated GUID that belongs to no parameter, so the picture also
  // shows a variable whose parameter cannot be found.
  calculated.SetVariables({{"X0", device.Parameters()[0]->GUID()}, {"X1", TGUID::NewGUID()}});
  calculated.SetFormula("RHumToDP(X0, X1)");
  const auto check = [](QWidget& aWidget, const std::string& aName) { test::CheckNamesAndSavePicture(aWidget, aName); };
  test::SavePicturesInBothLanguages("ParameterCommonSettingsFrame", [&](const std::string& aName) {
    // Parameter and frame are created inside the callback, so each picture starts from a new frame
    // and no text or state is carried over from the previous one.
    TKavexDoubleParameter parameter(nullptr);
    parameter.SetFluidity(true);
    parameter.InitializeParameter("Температура", "T", "воздух");
    parameter.SetUnits("°C");
    parameter.SetDecimal(1);
    TParameterCommonSettingsFrame frame;
    frame.ApplyRestrictions(parameter);
    frame.GetSettings(parameter);
    check(frame, aName);
  });
  test::SavePicturesInBothLanguages("KavexParameterSettingsFrame", [&](const std::string& aName) {
    TKavexIntegerParameter parameter(nullptr);
    parameter.SetMemory('R');
    parameter.SetAddress(16);
    parameter.SetSize(2);
    parameter.SetMask(0xFFF0);
    TKavexParameterSettingsFrame frame;
    frame.ApplyRestrictions(kavexDevice.get());
    frame.ApplyRestrictions(parameter);
    frame.GetSettings(parameter);
    check(frame, aName);
  });
  test::SavePicturesInBothLanguages("ModbusParameterSettingsFrame", [&](const std::string& aName) {
    TModbusIntegerParameter parameter(nullptr);
    parameter.SetFunction(3);
    parameter.SetRegister(100);
    parameter.SetSize(4);
    parameter.SetWordSwap(true);
    TModbusParameterSettingsFrame frame;
    frame.ApplyRestrictions(modbusDevice.get());
    frame.ApplyRestrictions(parameter);
    frame.GetSettings(parameter);
    check(frame, aName);
  });
  test::SavePicturesInBothLanguages("OPCParameterSettingsFrame", [&](const std::string& aName) {
    TOPCDoubleParameter parameter(nullptr);
    parameter.SetItemID("Boiler.Temperature");
    TOPCParameterSettingsFrame frame;
    // No device is applied here, unlike for the two frames above, so this picture shows the frame
    // without a server connection to browse.
    frame.ApplyRestrictions(parameter);
    frame.GetSettings(parameter);
    check(frame, aName);
  });
  test::SavePicturesInBothLanguages("CalculationSettingsFrame", [&](const std::string& aName) {
    TCalculationSettingsFrame frame;
    frame.GetSettings(calculated);
    frame.resize(480, 300);
    check(frame, aName);
  });
  test::SavePicturesInBothLanguages("PolynomialCoefficientsForm", [&](const std::string& aName) {
    TPolynomialCoefficientsForm form(6);
    form.SetCoefficients({-0.5, 1.25, 0.001});
    check(form, aName);
  });
  test::SavePicturesInBothLanguages("TreeViewSelectionForm", [&](const std::string& aName) {
    TTreeViewSelectionItems roots;
    auto branch = std::make_unique<TTreeViewSelectionItem>();
    branch->Text = "Boiler house";
    branch->Color = 0x80000000;
    for (const char* name : {"Temperature", "Pressure"}) {
      auto leaf = std::make_unique<TTreeViewSelectionItem>();
      leaf->Text = name;
      leaf->Selectable = true;
      branch->Children.push_back(std::move(leaf));
    }
    roots.push_back(std::move(branch));
    TTreeViewSelectionForm form("OPC", std::move(roots));
    // Expanded so that the leaves appear in the picture and not just the branch.
    form.TreeView->expandAll();
    check(form, aName);
  });
}

}  // namespace
}  // namespace km
