/*
 * Adds a pairing check and a Bluetooth search to the tech number page it inherits. The base class
 * supplies the number field and the layout, and this class puts a red warning under the field.
 * OnIdle recomputes the warning from the current number, and SettingsState judges the same number
 * and pairing on request.
 */
#include "dialogs/ui/CommunicationTerminalKavexBLESettingsFrameUnit.h"

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "dialogs/CommunicationTerminalKavexSettingsModelUnit.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SBLEDeviceNotPaired,
                  "Прибор с таким технологическим номером не сопряжён с компьютером! Выполните сопряжение "
                  "средствами операционной системы.");

}  // namespace

TCommunicationTerminalKavexBLESettingsFrame::TCommunicationTerminalKavexBLESettingsFrame(QWidget* aParent)
    : TKavexTechNumberSettingsFrame(TCommunicationTerminalKavexBLE::StaticClass(), aParent) {
  setObjectName("TCommunicationTerminalKavexBLESettingsFrame");
  DeviceNotPairedWarningLabel = NewHintLabel(this, QColor::fromRgba(MarkRed));
  // Placed by the field's index, so the warning stays directly below it whatever the base class
  // put above.
  FLayout->insertWidget(FLayout->indexOf(TechNumberEdit) + 1, DeviceNotPairedWarningLabel);
  FLayout->addStretch(1);
  // While the base constructor runs, virtual calls do not reach this class, so the warning gets
  // its text here, once the label exists.
  TCommunicationTerminalKavexBLESettingsFrame::RetranslateUi();
}

void TCommunicationTerminalKavexBLESettingsFrame::RetranslateUi() {
  TKavexTechNumberSettingsFrame::RetranslateUi();
  DeviceNotPairedWarningLabel->setText(QString::fromStdString(LoadResString(SBLEDeviceNotPaired)));
}

void TCommunicationTerminalKavexBLESettingsFrame::AdjustForMultiple() {
  TKavexTechNumberSettingsFrame::AdjustForMultiple();
  DeviceNotPairedWarningLabel->hide();
}

void TCommunicationTerminalKavexBLESettingsFrame::FindDevices(TFoundDeviceSelected aOnFoundDeviceSelected) {
  FindBLEDevices(FDiscovery,
                 [this, picked = std::move(aOnFoundDeviceSelected)](
                     const std::string& aName, const std::string& aTechNumber) { Picked(picked, aName, aTechNumber); });
}

void TCommunicationTerminalKavexBLESettingsFrame::OnIdle(bool& aDone) {
  const std::string number = TechNumberEdit->text().toStdString();
  // A hidden number field, an invalid number or a paired device each keep the warning hidden. The
  // validity test comes before the pairing query, so a half-typed number is never looked up.
  DeviceNotPairedWarningLabel->setVisible(!TechNumberEdit->isHidden() && ValidTechNumber(number) &&
                                          !BLEDevicePaired(number));
  aDone = true;
}

TControlState TCommunicationTerminalKavexBLESettingsFrame::SettingsState() {
  const std::string number = TechNumberEdit->text().toStdString();
  // An invalid number counts as not paired without asking the system.
  return BLETechNumberState(number, ValidTechNumber(number) && BLEDevicePaired(number));
}

void RegisterCommunicationTerminalKavexBLESettingsFrameTexts() {
  AddEnglishResourceStrings({{&SBLEDeviceNotPaired,
                              "A device with this technology number is not paired with the computer! Please pair it "
                              "using the operating system."}});
}

}  // namespace km
