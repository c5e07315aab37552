#pragma once
// The frame of the maker's Bluetooth LE terminal: the tech number, a warning while no paired
// device advertises it, and the ten-second discovery of the instruments nearby.
#include "dialogs/DeviceSearchRunUnit.h"
#include "dialogs/ui/KavexTechNumberSettingsFrameUnit.h"

namespace km {

class TCommunicationTerminalKavexBLESettingsFrame : public TKavexTechNumberSettingsFrame {
 public:
  explicit TCommunicationTerminalKavexBLESettingsFrame(QWidget* aParent = nullptr);
  void AdjustForMultiple() override;
  // Starts the discovery and returns at once.
  void FindDevices(TFoundDeviceSelected aOnFoundDeviceSelected) override;
  // The paired check: shows or hides the warning.
  void OnIdle(bool& aDone) override;
  TControlState SettingsState() override;

  QLabel* DeviceNotPairedWarningLabel;

 protected:
  void RetranslateUi() override;

 private:
  TDeviceSearchRun FDiscovery;
};

}  // namespace km
