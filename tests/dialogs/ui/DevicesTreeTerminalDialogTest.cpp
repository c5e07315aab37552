// The devices tree's terminal command reaches the terminal dialog through the hook the dialogs'
// registration fills.
#include "comm/CommunicationTerminalKavexUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFormUnit.h"
#include "navigation/ui/DevicesTreeFrameViewUnit.h"

#include "DialogTestSupport.h"
#include "ShellTestSupport.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace km {
namespace {

TEST(DevicesTreeTerminalDialog, TheHookOpensTheDialogOverTheDevicesTerminal) {
  // A reference to the global hook, which must already be filled by the dialogs' registration;
  // calling an empty one would throw.
  const auto& dialog = DevicesTreeWizards().CommunicationTerminalSettingsForm;
  ASSERT_TRUE(static_cast<bool>(dialog));
  auto usb = std::make_shared<TCommunicationTerminalKavexUSB>();
  usb->SetTechNumber("12345678");
  // The second reference keeps the first terminal alive after the dialog replaces this one, so the
  // pointer comparisons below stay meaningful.
  ICommunicationTerminalRef terminal = usb;
  const std::vector<const TCommunicationTerminalClass*> classes{&TCommunicationTerminalKavexUSB::StaticClass()};

  test::WhenShown<TCommunicationTerminalSettingsForm>([](TCommunicationTerminalSettingsForm& aForm) {
    EXPECT_EQ(aForm.windowTitle().toStdString(), "Настройки связи с прибором");
    aForm.CancelButton->click();
  });
  // Cancel returns false and leaves the caller's reference on the same object.
  EXPECT_FALSE(dialog(terminal, classes));
  EXPECT_EQ(terminal, usb);

  test::WhenShown<TCommunicationTerminalSettingsForm>(
      [](TCommunicationTerminalSettingsForm& aForm) { aForm.OKButton->click(); });
  ASSERT_TRUE(dialog(terminal, classes));
  // OK does not edit the terminal in place: it puts a new object into the reference, here of the
  // only class offered.
  ASSERT_NE(terminal, usb);
  EXPECT_NE(dynamic_cast<TCommunicationTerminalKavexUSB*>(terminal.get()), nullptr);
}

}  // namespace
}  // namespace km
