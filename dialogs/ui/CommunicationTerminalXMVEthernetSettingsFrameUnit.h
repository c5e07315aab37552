#pragma once
// The TCP JSON client frame: the other instance's host and port, the remote device's tech number
// with the mark of a number another device already reads through that host and port, and the
// pick from the instance's device list.
#include "dialogs/CommunicationTerminalRemoteSettingsModelUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFrameWidgetUnit.h"

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QSpinBox;
class QToolButton;

namespace km {

class TCommunicationTerminalXMVEthernetSettingsFrame : public TCommunicationTerminalSettingsFrameWidget {
 public:
  explicit TCommunicationTerminalXMVEthernetSettingsFrame(QWidget* aParent = nullptr);

  void GetSettings(const TCommunicationTerminal& aCommunicationTerminal) override;
  // Also keeps the host as the one the next frame starts with.
  void SetSettings(TCommunicationTerminal& aCommunicationTerminal) override;
  void ApplyRestrictions(const TCommunicationTerminalClass& aCommunicationTerminalClass,
                         const ICommunicationTerminalSettingsFrameHelper* aHelper) override;
  void ApplyRestrictions(const TCommunicationTerminal& aCommunicationTerminal,
                         const ICommunicationTerminalSettingsFrameHelper* aHelper) override;
  void AdjustForMultiple() override;
  bool FindDevicesProcedurePresent(const TCommunicationTerminalClass&) override { return false; }
  void FindDevices(TFoundDeviceSelected) override {}
  void OnIdle(bool& aDone) override { aDone = true; }
  TControlState SettingsState() override;

  // The instance's device list (blocks up to the time-outs), then the picker.
  void DevicesListSpeedButtonClick();
  void TechNumberChangeTracking();

  // Run when Enter is pressed in the host field (instead of the dialog's default button).
  std::function<void()> HostEnteredProcedure;

  QLabel* HostLabel;
  QToolButton* DevicesListSpeedButton;
  QLineEdit* HostEdit;
  QLabel* PortLabel;
  QSpinBox* PortSpinBox;
  QLabel* RemoteTechNumberLabel;
  QLineEdit* RemoteTechNumberEdit;
  QLabel* TechNumberExistsHintLabel;

 protected:
  void RetranslateUi() override;

 private:
  // The port's state and hint: fixed by the other instance's server.
  void ShowPort();

  TRestrictedValues<std::string, std::string> FRestrictedTechNumbers;
};

// The host a new frame starts with: the last one applied in any such frame. Main thread only.
std::string& LastXMVEthernetHost();

}  // namespace km
