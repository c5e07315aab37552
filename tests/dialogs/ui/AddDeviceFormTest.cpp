/*
 * Drives the add-device wizard through its real widgets, without a person at the screen. One group
 * of tests builds the form directly, clicks Next and Back, and checks page, buttons, glow and the
 * device created. Another calls the wizard functions or the hooks the devices tree uses, after
 * leaving an action with WhenShown that operates the form once it appears. The device list is
 * shared between tests, so the fixture empties it after each. A last test saves pictures of the
 * pages in two languages.
 */
#include "dialogs/ui/AddDeviceFormUnit.h"

#include "comm/CommunicationTerminalModbusUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFrameUnit.h"
#include "dialogs/ui/DeviceCommonSettingsFrameUnit.h"
#include "shell/GlowEffectUnit.h"
#include "model/DeviceUnit.h"
#include "navigation/ui/DevicesTreeFrameViewUnit.h"

#include "DialogTestSupport.h"
#include "ShellTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace km {
namespace {

// Chooses Modbus TCP on the terminal page as the operator does; false when it is not offered.
bool ChooseModbusTCP(TAddDeviceForm& aForm) {
  TCommunicationTerminalSettingsFrame& host = *aForm.CommunicationTerminalSettingsFrame;
  // Looks the terminal up by its displayed name, so the text has to come from the same class the
  // form takes it from. findText gives -1 when there is no such entry.
  const int tcp = host.CommunicationTerminalComboBox->findText(
      QString::fromStdString(TCommunicationTerminalModbusTCP::StaticClass().CommunicationTerminalName()));
  if (tcp < 0) return false;
  host.CommunicationTerminalComboBox->setCurrentIndex(tcp);
  // Qt sends activated when a user picks an entry, not when code sets the index, so the signal is
  // emitted by hand for whatever listens to the operator's choice.
  emit host.CommunicationTerminalComboBox->activated(tcp);
  return true;
}

// Accepts a device type whose single terminal class is the one wanted; a type offering it among
// others is passed over. The result points into aList, which must outlive it, and is null when
// nothing fits.
const TDeviceInfo* FindInfo(const std::vector<TDeviceInfo>& aList, const TCommunicationTerminalClass& aTerminal) {
  for (const TDeviceInfo& info : aList)
    if (info.DeviceType.CommunicationTerminals.size() == 1 && info.DeviceType.CommunicationTerminals[0] == &aTerminal)
      return &info;
  return nullptr;
}

class AddDeviceForm : public ::testing::Test {
 protected:
  // Runs after a failed test too, so a device added to the shared list does not take up a tech
  // number in the next one.
  ~AddDeviceForm() override { Devices().Clear(); }
};

TEST_F(AddDeviceForm, ModelFirstCreatesTheDeviceWithTerminalAndCommonSettings) {
  TAddDeviceForm form;
  EXPECT_EQ(form.TabControl->currentWidget(), form.DeviceTypeTabItem);
  EXPECT_EQ(form.DeviceCategoryComboBox->currentIndex(), 2);
  EXPECT_EQ(form.DeviceCategoryComboBox->count(), 15);
  // The "other" category holds the Modbus device, whose only terminals are Modbus ones.
  form.DeviceCategoryComboBox->setCurrentIndex(0);
  ASSERT_GT(form.DeviceTypeComboBox->count(), 0);
  const TDeviceInfo* chosen = form.Model().ChosenDeviceInfo();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(form.DeviceTypeComboBox->currentText().toStdString(), chosen->DeviceAlias.Name);
  EXPECT_FALSE(form.DescriptionMemo->toPlainText().isEmpty());
  EXPECT_TRUE(form.ForwardButton->isEnabled());
  // The form is never shown here, so isVisible would be false for any button. isVisibleTo asks
  // whether the button would appear if the form did.
  EXPECT_FALSE(form.BackwardButton->isVisibleTo(&form));
  // Next glows on the first page only.
  EXPECT_TRUE(form.GlowEffect->Glowing());
  form.ForwardButton->click();
  EXPECT_FALSE(form.GlowEffect->Glowing());
  // The terminal page is expected just for a type that has terminals. The same flag decides at the
  // end whether the created device must have one.
  const bool hasTerminals = !chosen->DeviceType.CommunicationTerminals.empty();
  if (hasTerminals) {
    EXPECT_EQ(form.TabControl->currentWidget(), form.CommunicationTerminalTabItem);
    EXPECT_TRUE(ChooseModbusTCP(form));
    EXPECT_TRUE(form.ForwardButton->isEnabled());
    form.ForwardButton->click();
  }
  ASSERT_EQ(form.TabControl->currentWidget(), form.CommonSettingsTabItem);
  ASSERT_NE(form.DeviceCommonSettingsFrame, nullptr);
  EXPECT_EQ(form.DeviceCommonSettingsFrame->NameEdit->text().toStdString(), chosen->DeviceAlias.Name);
  EXPECT_EQ(form.DeviceCommonSettingsFrame->TechNumberEdit->text().toStdString(), "10000000");
  EXPECT_TRUE(form.DoneButton->isVisibleTo(&form));
  EXPECT_TRUE(form.DoneButton->isEnabled());
  // Replaces the proposed name, to show that the device takes what stands in the edit and not the
  // alias of its type.
  form.DeviceCommonSettingsFrame->NameEdit->setText("Котёл");
  TDeviceRef device = form.CreateDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Name(), "Котёл");
  EXPECT_EQ(device->DeviceType().Identifier, chosen->DeviceType.Identifier);
  EXPECT_EQ(device->CommunicationTerminal() != nullptr, hasTerminals);
}

// The pages come in the order terminal, model, common settings. Once a model is chosen, Next must
// not ask for the terminal a second time.
TEST_F(AddDeviceForm, TerminalFirstFiltersTheModelsAndSkipsTheTerminalPageAfterwards) {
  TAddDeviceForm form;
  form.CommunicationTerminalFirstButton->click();
  EXPECT_EQ(form.TabControl->currentWidget(), form.CommunicationTerminalTabItem);
  EXPECT_TRUE(form.DeviceTypeFirstButton->isVisibleTo(&form));
  // The terminal page now comes first: its Next glows, the model page's no longer.
  EXPECT_TRUE(form.GlowEffect->Glowing());
  ASSERT_TRUE(ChooseModbusTCP(form));
  form.ForwardButton->click();
  ASSERT_EQ(form.TabControl->currentWidget(), form.DeviceTypeTabItem);
  EXPECT_FALSE(form.GlowEffect->Glowing());
  // A type with several terminals may stay in the list; sharing Modbus TCP with the chosen set is
  // enough.
  for (const TDeviceInfo* info : form.Model().DeviceTypes())
    EXPECT_TRUE(TerminalClassesIntersect(info->DeviceType.CommunicationTerminals,
                                         {&TCommunicationTerminalModbusTCP::StaticClass()}))
        << info->DeviceAlias.Name;
  form.DeviceCategoryComboBox->setCurrentIndex(0);
  ASSERT_GT(form.DeviceTypeComboBox->count(), 0);
  form.ForwardButton->click();
  EXPECT_EQ(form.TabControl->currentWidget(), form.CommonSettingsTabItem);
  // Two steps lead back from the common settings, over the model page, to the terminal page.
  form.BackwardButton->click();
  form.BackwardButton->click();
  EXPECT_EQ(form.TabControl->currentWidget(), form.CommunicationTerminalTabItem);
  form.DeviceTypeFirstButton->click();
  EXPECT_EQ(form.TabControl->currentWidget(), form.DeviceTypeTabItem);
  // Category 0 was chosen above, so finding 2 shows that returning to the model-first order resets
  // the choice.
  EXPECT_EQ(form.DeviceCategoryComboBox->currentIndex(), 2);
  EXPECT_TRUE(form.GlowEffect->Glowing());
}

TEST_F(AddDeviceForm, CancelReturnsNoneAndTheDevicesTreeGetsTheWizard) {
  EXPECT_TRUE(static_cast<bool>(DevicesTreeWizards().AddDeviceWizard));
  // Has to be set up before the wizard is called: that call gives its result directly, so nothing
  // after it could still press Cancel.
  test::WhenShown<TAddDeviceForm>([](TAddDeviceForm& aForm) { aForm.CancelButton->click(); });
  EXPECT_EQ(AddDeviceWizard(nullptr), nullptr);
}

// The devices trees' paste and group settings reach the dialogs through the hooks registered here.
TEST_F(AddDeviceForm, TheDevicesTreesPasteAndGroupSettingsGetTheirDialogs) {
  const TDevicesTreeWizards& wizards = DevicesTreeWizards();
  for (bool set :
       {static_cast<bool>(wizards.CopyCalculatedParameterWizard), static_cast<bool>(wizards.CopyKavexParameterWizard),
        static_cast<bool>(wizards.CopyModbusParameterWizard), static_cast<bool>(wizards.CopyOPCParameterWizard),
        static_cast<bool>(wizards.DevicesCommonSettingsForm), static_cast<bool>(wizards.DevicesNotificationsForm),
        static_cast<bool>(wizards.DevicesDataExportSettingsForm),
        static_cast<bool>(wizards.ParametersCommonSettingsForm),
        static_cast<bool>(wizards.ParametersThresholdsSettingsForm),
        static_cast<bool>(wizards.ParametersCalculationSettingsForm)})
    EXPECT_TRUE(set);
  // Stops the test if the hook is not set, as it is called below.
  ASSERT_TRUE(static_cast<bool>(wizards.CopyDeviceWizard));
  const std::vector<TDeviceInfo> list = DeviceInfoList();
  auto source = MakeDeviceRef(list.front().DeviceClass->Create());
  source->SetName("Boiler");
  TDevicesTreeFrame frame(true);
  test::WhenShown<TAddDeviceForm>([](TAddDeviceForm& aForm) {
    EXPECT_EQ(aForm.windowTitle().toStdString(), "Копирование прибора");
    aForm.CancelButton->click();
  });
  EXPECT_EQ(wizards.CopyDeviceWizard(*source, frame), nullptr);
}

TEST_F(AddDeviceForm, CopyProposesTheCopyNameAndKeepsDoneDisabledOnTheSourcesNumber) {
  const std::vector<TDeviceInfo> list = DeviceInfoList();
  const TDeviceInfo* modbus = FindInfo(list, TCommunicationTerminalModbusTCP::StaticClass());
  // Without a model that speaks Modbus TCP alone, the first of the list serves as source. The
  // action below copes with both, since it looks at which page the copy opens on.
  const TDeviceInfo* any = modbus ? modbus : &list.front();
  auto source = MakeDeviceRef(any->DeviceClass->Create());
  source->SetName("Boiler");
  source->SetTechNumber("12345678");
  // Puts 12345678 among the numbers in use. The copy proposes it again, and Done has to stay
  // disabled until it is changed.
  Devices().Add(source);
  test::WhenShown<TAddDeviceForm>([](TAddDeviceForm& aForm) {
    EXPECT_EQ(aForm.windowTitle().toStdString(), "Копирование прибора");
    if (aForm.TabControl->currentWidget() == aForm.CommunicationTerminalTabItem) {
      ChooseModbusTCP(aForm);
      aForm.ForwardButton->click();
    }
    ASSERT_EQ(aForm.TabControl->currentWidget(), aForm.CommonSettingsTabItem);
    TDeviceCommonSettingsFrame& frame = *aForm.DeviceCommonSettingsFrame;
    EXPECT_EQ(frame.NameEdit->text().toStdString(), "Boiler (копия)");
    EXPECT_FALSE(aForm.DoneButton->isEnabled());
    // One digit of difference is enough to make the number free and enable Done.
    frame.TechNumberEdit->setText("12345679");
    EXPECT_TRUE(aForm.DoneButton->isEnabled());
    aForm.DoneButton->click();
  });
  TDeviceRef copy = CopyDeviceWizard(*source, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Name(), "Boiler (копия)");
  EXPECT_EQ(copy->TechNumber(), "12345679");
  // Name and number are checked against the form; the GUID has to be new, or source and copy could
  // not be told apart.
  EXPECT_NE(copy->GUID(), source->GUID());
}

TEST_F(AddDeviceForm, PicturesOfEveryPageInBothLanguages) {
  // The action runs once per language, and aName goes into the file names so that the pictures do
  // not overwrite one another. The forms are built inside it, after the language has been set.
  test::SavePicturesInBothLanguages("AddDeviceForm", [](const std::string& aName) {
    TAddDeviceForm form;
    form.DeviceCategoryComboBox->setCurrentIndex(0);
    // A model reached over Modbus TCP, whichever comes first in the language's order, so that
    // both languages picture the terminal page with settings that let the wizard go on.
    for (int i = 0; i < form.DeviceTypeComboBox->count(); ++i) {
      form.DeviceTypeComboBox->setCurrentIndex(i);
      const TDeviceInfo* chosen = form.Model().ChosenDeviceInfo();
      // If no model fits, the loop ends on the last one, and the checks on the terminal page
      // further down stop the action.
      if (chosen != nullptr && TerminalClassesIntersect(chosen->DeviceType.CommunicationTerminals,
                                                        {&TCommunicationTerminalModbusTCP::StaticClass()}))
        break;
    }
    EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{});
    // A glow changes with time; holding it at full strength keeps the pictures comparable from run
    // to run.
    test::HoldGlowsAtFull(form);
    test::SavePicture(form, aName + "-model");
    ASSERT_TRUE(form.ForwardButton->isEnabled()) << aName;
    form.ForwardButton->click();
    ASSERT_EQ(form.TabControl->currentWidget(), form.CommunicationTerminalTabItem) << aName;
    EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{});
    ASSERT_TRUE(ChooseModbusTCP(form)) << aName;
    test::SavePicture(form, aName + "-terminal");
    ASSERT_TRUE(form.ForwardButton->isEnabled()) << aName;
    form.ForwardButton->click();
    ASSERT_EQ(form.TabControl->currentWidget(), form.CommonSettingsTabItem) << aName;
    EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{});
    test::SavePicture(form, aName + "-common");
    // A second form is needed because the first has already moved on to its last page, while this
    // picture shows the terminal page as the opening one.
    TAddDeviceForm terminalFirst;
    terminalFirst.CommunicationTerminalFirstButton->click();
    ASSERT_EQ(terminalFirst.TabControl->currentWidget(), terminalFirst.CommunicationTerminalTabItem) << aName;
    test::HoldGlowsAtFull(terminalFirst);
    test::SavePicture(terminalFirst, aName + "-terminal-first");
  });
}

}  // namespace
}  // namespace km
