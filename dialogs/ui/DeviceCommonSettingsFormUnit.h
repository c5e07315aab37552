#pragma once
// The dialog of a device's or a group's common settings around the common-settings frame.
#include "dialogs/ui/DeviceCommonSettingsFrameUnit.h"
#include "shell/CommonFormsUnit.h"

namespace km {

class TDeviceCommonSettingsForm : public TOkCancelDialog {
 public:
  explicit TDeviceCommonSettingsForm(QWidget* aParent = nullptr);
  // OK with the USB number confirmation: No keeps the dialog open.
  void OKButtonClick();

  TDeviceCommonSettingsFrame* DeviceCommonSettingsFrame;
  // The device edited; none for a group.
  TDevice* FDevice = nullptr;

 protected:
  void RetranslateUi() override;
};

// One device; aOwnNumberExempt false makes the device's own number count as taken (a device not
// yet in the system). On OK the device is written under its monitor and the result is true; the
// caller saves and journals.
bool ShowDeviceCommonSettingsForm(TDevice& aDevice, bool aOwnNumberExempt);
// A group: poll settings to pollable devices, write settings to those that write statistics.
bool ShowDevicesCommonSettingsForm(const std::vector<TDeviceRef>& aDevices);

}  // namespace km
