#pragma once
// The frame of the maker's UDP and Wi-Fi terminals (one instance per class): the host, the fixed
// port of the class, the taken-host mark, and the UDP broadcast search.
#include "dialogs/DeviceSearchRunUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFrameWidgetUnit.h"

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QSpinBox;

namespace km {

class TCommunicationTerminalKavexIPSettingsFrame : public TCommunicationTerminalSettingsFrameWidget {
 public:
  TCommunicationTerminalKavexIPSettingsFrame(const TCommunicationTerminalClass& aCommunicationTerminalClass,
                                             QWidget* aParent = nullptr);

  void GetSettings(const TCommunicationTerminal& aCommunicationTerminal) override;
  void SetSettings(TCommunicationTerminal& aCommunicationTerminal) override;
  void ApplyRestrictions(const TCommunicationTerminalClass& aCommunicationTerminalClass,
                         const ICommunicationTerminalSettingsFrameHelper* aHelper) override;
  void ApplyRestrictions(const TCommunicationTerminal& aCommunicationTerminal,
                         const ICommunicationTerminalSettingsFrameHelper* aHelper) override;
  void AdjustForMultiple() override;
  bool FindDevicesProcedurePresent(const TCommunicationTerminalClass& aCommunicationTerminalClass) override;
  // The broadcast in its thread; returns at once.
  void FindDevices(TFoundDeviceSelected aOnFoundDeviceSelected) override;
  void OnIdle(bool& aDone) override;
  TControlState SettingsState() override { return {}; }

  void HostEditChangeTracking();

  QLabel* HostLabel;
  QLineEdit* HostEdit;
  QLabel* PortLabel;
  QSpinBox* PortSpinBox;
  QLabel* HostExistsHintLabel;

 protected:
  void RetranslateUi() override;

 private:
  // The port shown, which its hint says the instruments fix.
  void ShowPort(int aPort);

  const TCommunicationTerminalClass& FCommunicationTerminalClass;
  std::vector<std::string> FRestrictedHosts;
  bool FMultiple = false;
  TDeviceSearchRun FSearch;
};

}  // namespace km
