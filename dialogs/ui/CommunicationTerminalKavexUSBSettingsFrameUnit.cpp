/*
 * Editing of a USB terminal's settings: the tech number handling is inherited from the base frame,
 * while the device listing and the validation of the typed number are supplied here.
 */
#include "dialogs/ui/CommunicationTerminalKavexUSBSettingsFrameUnit.h"

#include "comm/CommunicationTerminalKavexUnit.h"
#include "dialogs/CommunicationTerminalKavexSettingsModelUnit.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace km {

TCommunicationTerminalKavexUSBSettingsFrame::TCommunicationTerminalKavexUSBSettingsFrame(QWidget* aParent)
    : TKavexTechNumberSettingsFrame(TCommunicationTerminalKavexUSB::StaticClass(), aParent) {
  setObjectName("TCommunicationTerminalKavexUSBSettingsFrame");
  FLayout->addStretch(1);
}

void TCommunicationTerminalKavexUSBSettingsFrame::FindDevices(TFoundDeviceSelected aOnFoundDeviceSelected) {
  // The callback is captured by reference, which holds because the listing runs on this thread and
  // returns after the pick; a search that outlived this call would need a copy.
  FindUSBDevices([this, &aOnFoundDeviceSelected](const std::string& aName, const std::string& aTechNumber) {
    Picked(aOnFoundDeviceSelected, aName, aTechNumber);
  });
}

void TCommunicationTerminalKavexUSBSettingsFrame::OnIdle(bool& aDone) { aDone = true; }

TControlState TCommunicationTerminalKavexUSBSettingsFrame::SettingsState() {
  return TechNumberState(TechNumberEdit->text().toStdString());
}

}  // namespace km
