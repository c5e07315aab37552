/*
 * Drives the add-device wizard model through its own calls and checks which page is active, which
 * models are listed, what the buttons show and what name and number are proposed. Most tests build
 * the model from the small fixed list in Models(), then choose, move with Forward and Backward,
 * and read the state back. Calls within a test build on each other, because the model keeps its
 * page, order and choices between them. The device list behind Devices() is shared by the whole
 * process, so the fixture empties it after each test. The last test leaves the wizard model aside
 * and checks the per-platform device list and the terminal class intersection.
 */
#include "dialogs/AddDeviceWizardModelUnit.h"

#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalModbusUnit.h"
#include "dialogs/DeviceCommonSettingsModelUnit.h"
#include "dialogs/DialogsRegistrationUnit.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace km {
namespace {

using TPage = TAddDevicePage;

// Terminal classes are passed around as pointers to their class objects, so the expectations below
// compare them by address.
const TCommunicationTerminalClass* USB() { return &TCommunicationTerminalKavexUSB::StaticClass(); }
const TCommunicationTerminalClass* ModbusTCP() { return &TCommunicationTerminalModbusTCP::StaticClass(); }

// The description is derived from the name, so a test can predict it: "М-50" gives "М-50
// description".
TDeviceInfo Info(int aCategory, const std::string& aName, TCommunicationTerminalClasses aTerminals,
                 bool aDiscontinued = false) {
  TDeviceInfo info;
  info.DeviceAlias = MakeDeviceAlias(aCategory, aName, aName + " description");
  info.DeviceType.CommunicationTerminals = std::move(aTerminals);
  info.DeviceType.Discontinued = aDiscontinued;
  return info;
}

// Category 2 holds two current models over USB, one over Modbus TCP, one discontinued, one
// without terminals; category 0 another one.
std::vector<TDeviceInfo> Models() {
  // The order is deliberately not alphabetical: Т-20 comes before Т-10 and М-50 is third. A sorted
  // result in a test can therefore only come from the model.
  return {Info(2, "Т-20", {USB()}),       Info(2, "Т-10", {USB(), ModbusTCP()}),
          Info(2, "М-50", {ModbusTCP()}), Info(2, "Т-05 старый", {USB()}, true),
          Info(2, "Расчётный", {}),       Info(0, "Другой", {ModbusTCP()})};
}

// Keeps the order of DeviceTypes(), so comparing the result checks sorting as well as filtering.
std::vector<std::string> Names(const TAddDeviceWizardModel& aModel) {
  std::vector<std::string> names;
  for (const TDeviceInfo* info : aModel.DeviceTypes()) names.push_back(info->DeviceAlias.Name);
  return names;
}

class AddDeviceWizardModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterDialogsClasses(); }
  // The copy test adds its source to the shared list. Clearing in the destructor also runs after a
  // failed ASSERT, so the device can't reach the next test.
  ~AddDeviceWizardModel() override { Devices().Clear(); }
};

TEST_F(AddDeviceWizardModel, OpensOnCategoryTwoWithModelsSortedAndDiscontinuedBehindTheBox) {
  TAddDeviceWizardModel model(Models());
  EXPECT_EQ(model.ActivePage(), TPage::DeviceType);
  EXPECT_EQ(model.CategoryIndex(), 2);
  EXPECT_EQ(Names(model), (std::vector<std::string>{"М-50", "Расчётный", "Т-10", "Т-20"}));
  ASSERT_NE(model.ChosenDeviceInfo(), nullptr);
  EXPECT_EQ(model.ChosenDeviceInfo()->DeviceAlias.Name, "М-50");
  EXPECT_EQ(model.Description(), "М-50 description");
  // Both states passed in are refusals, yet Next must stay enabled: on the model page it depends
  // on the chosen model, not on the terminal or the common settings.
  const TControlState refused{false, "refused"};
  const TAddDeviceButtons buttons = model.Buttons(refused, refused);
  EXPECT_FALSE(buttons.BackwardVisible);
  EXPECT_TRUE(buttons.ForwardVisible && buttons.Forward.Enabled);
  EXPECT_FALSE(buttons.DoneVisible);
  EXPECT_TRUE(buttons.CommunicationTerminalFirstVisible);
  model.SetShowDiscontinued(true);
  EXPECT_EQ(Names(model), (std::vector<std::string>{"М-50", "Расчётный", "Т-05 старый", "Т-10", "Т-20"}));
  // No entry of Models() has category 5, so the list becomes empty and no model can be chosen.
  model.SetCategoryIndex(5);
  EXPECT_TRUE(model.DeviceTypes().empty());
  // A category without models: Next says what enables it.
  EXPECT_EQ(model.Buttons({}, {}).Forward, (TControlState{false, "Выберите тип и модификацию прибора"}));
}

// Each step: the action, the page it leads to, then the visible buttons of that page and whether
// Next glows (on the first page of the order).
TEST_F(AddDeviceWizardModel, PageMovesInBothOrders) {
  enum class TAction { Forward, Backward, TerminalFirst, ModelFirst, ChooseUSBModel, ChooseNoTerminalModel, ChooseTCP };
  struct TStep {
    TAction Action;
    TPage Page;
    // The flags follow the visible buttons from left to right in the rows below. The first row,
    // for example, expects Next, the terminal-first button and the glow, and nothing else.
    bool Back, Next, Done, TerminalFirstButton, ModelFirstButton, Glow;
  };
  // The rows form one continuous walk on a single model: each starts from the page and choices the
  // previous row left. Inserting or moving a row changes what the later ones must expect.
  const std::vector<TStep> steps = {
      {TAction::ChooseUSBModel, TPage::DeviceType, false, true, false, true, false, true},
      {TAction::Forward, TPage::CommunicationTerminal, true, true, false, false, false, false},
      {TAction::Forward, TPage::CommonSettings, true, false, true, false, false, false},
      {TAction::Backward, TPage::CommunicationTerminal, true, true, false, false, false, false},
      {TAction::Backward, TPage::DeviceType, false, true, false, true, false, true},
      // a model without terminals skips the terminal page both ways
      {TAction::ChooseNoTerminalModel, TPage::DeviceType, false, true, false, true, false, true},
      {TAction::Forward, TPage::CommonSettings, true, false, true, false, false, false},
      {TAction::Backward, TPage::DeviceType, false, true, false, true, false, true},
      // terminal first: terminal, model, common
      {TAction::TerminalFirst, TPage::CommunicationTerminal, false, true, false, false, true, true},
      {TAction::ChooseTCP, TPage::CommunicationTerminal, false, true, false, false, true, true},
      {TAction::Forward, TPage::DeviceType, true, true, false, false, false, false},
      {TAction::Forward, TPage::CommonSettings, true, false, true, false, false, false},
      {TAction::Backward, TPage::DeviceType, true, true, false, false, false, false},
      {TAction::Backward, TPage::CommunicationTerminal, false, true, false, false, true, true},
      {TAction::ModelFirst, TPage::DeviceType, false, true, false, true, false, true},
  };
  TAddDeviceWizardModel model(Models());
  // The index handed to the model is a position in the list as currently filtered and sorted, not
  // in Models(). Т-10 is second in Models() but has index 2 here, after М-50 and Расчётный.
  auto choose = [&](const std::string& aName) {
    const auto& types = model.DeviceTypes();
    auto found = std::find_if(types.begin(), types.end(),
                              [&](const TDeviceInfo* aInfo) { return aInfo->DeviceAlias.Name == aName; });
    ASSERT_NE(found, types.end()) << aName;
    model.SetDeviceTypeIndex(static_cast<int>(found - types.begin()));
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    // Adds the row number, counted from 0, to any failure in this pass, as the expectations are
    // shared by all rows.
    SCOPED_TRACE("step " + std::to_string(i));
    const TStep& step = steps[i];
    switch (step.Action) {
      case TAction::Forward: model.Forward(); break;
      case TAction::Backward: model.Backward(); break;
      case TAction::TerminalFirst: model.CommunicationTerminalFirst(); break;
      case TAction::ModelFirst: model.DeviceTypeFirst(); break;
      case TAction::ChooseUSBModel: choose("Т-10"); break;
      case TAction::ChooseNoTerminalModel: choose("Расчётный"); break;
      case TAction::ChooseTCP: model.SetChosenTerminalClass(ModbusTCP()); break;
    }
    EXPECT_EQ(model.ActivePage(), step.Page);
    // Only visibility and glow are compared here, so default states are enough for both arguments.
    const TAddDeviceButtons buttons = model.Buttons({}, {});
    EXPECT_EQ(buttons.BackwardVisible, step.Back);
    EXPECT_EQ(buttons.ForwardVisible, step.Next);
    EXPECT_EQ(buttons.DoneVisible, step.Done);
    EXPECT_EQ(buttons.CommunicationTerminalFirstVisible, step.TerminalFirstButton);
    EXPECT_EQ(buttons.DeviceTypeFirstVisible, step.ModelFirstButton);
    EXPECT_EQ(buttons.ForwardGlowing, step.Glow);
  }
}

TEST_F(AddDeviceWizardModel, TerminalFirstListsOnlyModelsAcceptingTheChosenTerminal) {
  TAddDeviceWizardModel model(Models());
  model.CommunicationTerminalFirst();
  // Pins the number of classes offered, so adding or removing one means updating this figure.
  EXPECT_EQ(model.TerminalFilter().size(), 12u);
  EXPECT_EQ(model.TerminalFilter(), TerminalFirstClasses());
  EXPECT_EQ(model.ChosenTerminalClass(), model.TerminalFilter().front());
  model.SetChosenTerminalClass(ModbusTCP());
  model.Forward();
  // Т-20 and Т-05 старый accept only USB, Расчётный accepts nothing and Другой is in category 0,
  // which leaves two models, again sorted.
  EXPECT_EQ(Names(model), (std::vector<std::string>{"М-50", "Т-10"}));
  EXPECT_NE(model.Description().find("===\r\n"), std::string::npos);
  EXPECT_NE(model.Description().find(ModbusTCP()->CommunicationTerminalName()), std::string::npos);
  // The number proposed is reset by the terminal page and taken from a found device.
  model.Backward();
  // Has to come after Backward, since the terminal page resets the proposal. The two Forward calls
  // then pass the model page and reach the common one, and the found name and number must survive
  // both.
  model.DeviceFound("Найденный", "12345678");
  model.Forward();
  model.Forward();
  EXPECT_EQ(model.ProposedName(), "Найденный");
  EXPECT_EQ(model.ProposedTechNumber(), "12345678");
}

TEST_F(AddDeviceWizardModel, ProposalsAreTheAliasNameAndTheDefaultNumber) {
  TAddDeviceWizardModel model(Models());
  model.Forward();  // М-50, over Modbus TCP
  // With an empty found name the proposal falls back to the alias name of the chosen model, М-50,
  // which is preselected as the first in the sorted list.
  model.DeviceFound("", "10000000");
  model.Forward();
  EXPECT_EQ(model.ActivePage(), TPage::CommonSettings);
  EXPECT_EQ(model.ProposedName(), "М-50");
  EXPECT_EQ(model.ProposedTechNumber(), "10000000");
}

TEST_F(AddDeviceWizardModel, CopyProposesTheNameWithCopyAndBlocksDoneWhileTheNumberIsTheSources) {
  auto source = MakeDeviceRef(std::make_unique<test::TTestDevice>());
  source->SetName("Boiler");
  source->SetTechNumber("12345678");
  Devices().Add(source);
  TAddDeviceWizardModel model(Models());
  model.StartCopy(*source);
  EXPECT_FALSE(model.PageVisible(TPage::DeviceType));
  // The test class accepts no terminal: straight to the common page, with nothing to go back to.
  EXPECT_EQ(model.ActivePage(), TPage::CommonSettings);
  EXPECT_EQ(model.ProposedName(), "Boiler (копия)");
  EXPECT_EQ(model.RestrictingDevice(), source.get());

  TDeviceCommonSettingsModel common;
  // Hands the source to the settings model as the device whose number may not be reused;
  // SettingsState() then carries the refusal into Buttons(), which shows it on Done.
  common.ApplyRestrictions(*model.RestrictingDevice(), nullptr);
  common.Settings.Name = model.ProposedName();
  common.Settings.TechNumber = model.ProposedTechNumber();
  TAddDeviceButtons buttons = model.Buttons({}, common.SettingsState());
  EXPECT_FALSE(buttons.BackwardVisible);
  // The common page is the last of the order, though the only one shown: nothing glows.
  EXPECT_FALSE(buttons.ForwardGlowing);
  EXPECT_TRUE(buttons.DoneVisible);
  EXPECT_EQ(buttons.Done, (TControlState{false, "Введите технологический номер, которого нет у других приборов"}));
  // One changed digit, 12345678 to 12345679, is enough to make the number differ from the
  // source's. The buttons must be requested again, as the earlier result was computed before the
  // edit.
  common.Settings.TechNumber = "12345679";
  EXPECT_TRUE(model.Buttons({}, common.SettingsState()).Done.Enabled);
}

TEST_F(AddDeviceWizardModel, OfferedClassesFollowThePlatform) {
  auto hasOPC = [](const std::vector<TDeviceInfo>& aList) {
    return std::any_of(aList.begin(), aList.end(),
                       [](const TDeviceInfo& aInfo) { return aInfo.DeviceAlias.Name == "Прибор из OPC-сервера"; });
  };
  const std::vector<TDeviceInfo> linux = DeviceInfoList(pfLinux);
  EXPECT_FALSE(hasOPC(linux));
  EXPECT_TRUE(hasOPC(DeviceInfoList(pfFirstPlatform)));
  // On an empty list the loop below and the OPC check above would pass without testing anything.
  EXPECT_FALSE(linux.empty());
  // Platforms is a bit mask, so a device may support other platforms too; only the Linux bits have
  // to be present.
  for (const TDeviceInfo& info : linux) EXPECT_EQ(info.DeviceType.Platforms & pfLinux, pfLinux);
  // One common class is enough for a match, and an empty list matches nothing. By the same rule a
  // model without terminals drops out of the terminal-first list.
  EXPECT_TRUE(TerminalClassesIntersect({USB(), ModbusTCP()}, {ModbusTCP()}));
  EXPECT_FALSE(TerminalClassesIntersect({USB()}, {ModbusTCP()}));
  EXPECT_FALSE(TerminalClassesIntersect({}, {ModbusTCP()}));
}

}  // namespace
}  // namespace km
