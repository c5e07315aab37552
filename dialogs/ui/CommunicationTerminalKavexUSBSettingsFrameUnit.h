#pragma once
// The frame of the maker's USB terminal: the tech number, and the listing of the instruments
// attached to the computer.
#include "dialogs/ui/KavexTechNumberSettingsFrameUnit.h"

namespace km {

class TCommunicationTerminalKavexUSBSettingsFrame : public TKavexTechNumberSettingsFrame {
 public:
  explicit TCommunicationTerminalKavexUSBSettingsFrame(QWidget* aParent = nullptr);
  // Lists on the calling thread and returns after the pick.
  void FindDevices(TFoundDeviceSelected aOnFoundDeviceSelected) override;
  void OnIdle(bool& aDone) override;
  TControlState SettingsState() override;
};

}  // namespace km
