/*
 * Puts the common settings frame into an OK/Cancel dialog for one device or a group. The two Show
 * functions prepare the frame, run the dialog modally and write to the devices only if it was
 * accepted. While it is open, the frame's OnChange keeps the OK button in step with the frame's
 * SettingsState.
 */
#include "dialogs/ui/DeviceCommonSettingsFormUnit.h"
#include "shell/AccessibleTextUnit.h"

#include "base/LanguageManagerUnit.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SDeviceCommonSettingsFormCaption, "Общие настройки");

}  // namespace

TDeviceCommonSettingsForm::TDeviceCommonSettingsForm(QWidget* aParent) : TOkCancelDialog(aParent) {
  setObjectName("TDeviceCommonSettingsForm");
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  DeviceCommonSettingsFrame = new TDeviceCommonSettingsFrame(Body());
  layout->addWidget(DeviceCommonSettingsFrame, 1);
  setMinimumWidth(440);
  // The base constructor cannot reach this override, so the caption is set here.
  TDeviceCommonSettingsForm::RetranslateUi();
  DeviceCommonSettingsFrame->OnChange = [this] {
    ApplyControlState(OKButton, DeviceCommonSettingsFrame->SettingsState());
  };
  // The frame made its first updates in its own constructor, before OnChange was assigned, so the
  // button's first state is set by hand.
  ApplyControlState(OKButton, DeviceCommonSettingsFrame->SettingsState());
  // OK closes only after the confirmation.
  disconnect(OKButton, nullptr, this, nullptr);
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
}

void TDeviceCommonSettingsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(QString::fromStdString(LoadResString(SDeviceCommonSettingsFormCaption)));
}

void TDeviceCommonSettingsForm::OKButtonClick() {
  // Settings that are not valid, or a refused confirmation, leave the dialog open. A group has no
  // FDevice and skips the confirmation.
  if (!DeviceCommonSettingsFrame->ValidateSettings()) return;
  if (FDevice &&
      !ConfirmDeviceCommonSettings(*FDevice, DeviceCommonSettingsFrame->TechNumberEdit->text().toStdString()))
    return;
  accept();
}

bool ShowDeviceCommonSettingsForm(TDevice& aDevice, bool aOwnNumberExempt) {
  TDeviceCommonSettingsForm form(QApplication::activeWindow());
  form.FDevice = &aDevice;
  form.setWindowTitle(QString::fromStdString(LoadResStringFormat(SDeviceCommonSettingsCaption, {aDevice.Name()})));
  TDeviceCommonSettingsFrame& frame = *form.DeviceCommonSettingsFrame;
  frame.ApplyRestrictions(aDevice);
  frame.GetSettings(aDevice);
  // Clearing the excluded number makes the device's own number count as taken. It comes after the
  // device is loaded, and the UpdateState below then recomputes the warning with it.
  if (!aOwnNumberExempt) frame.Model().SetExcludedTechNumber("");
  frame.UpdateState();
  if (form.exec() != QDialog::Accepted) return false;
  frame.SetSettings(aDevice);
  return true;
}

bool ShowDevicesCommonSettingsForm(const std::vector<TDeviceRef>& aDevices) {
  TDeviceCommonSettingsForm form(QApplication::activeWindow());
  form.setWindowTitle(QString::fromStdString(LoadResString(SDevicesCommonSettingsCaption)));
  TDeviceCommonSettingsFrame& frame = *form.DeviceCommonSettingsFrame;
  frame.ApplyRestrictions(aDevices);
  // A group has no GetSettings step: the dialog starts from the model's own values.
  frame.UpdateState();
  if (form.exec() != QDialog::Accepted) return false;
  frame.SetSettings(aDevices);
  return true;
}

void RegisterDeviceCommonSettingsFormTexts() {
  AddEnglishResourceStrings({{&SDeviceCommonSettingsFormCaption, "Device common settings"}});
}

}  // namespace km
