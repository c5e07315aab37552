#pragma once
// The pushed-JSON frame: the instrument's tech number with its marks, the newest-document switch
// and the search of the instruments whose datagrams the computer received.
#include "dialogs/DeviceSearchRunUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFrameWidgetUnit.h"

#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace km {

class TKavexPassiveJSONUDPServer;

class TCommunicationTerminalKavexPassiveJSONEthernetSettingsFrame : public TCommunicationTerminalSettingsFrameWidget {
 public:
  explicit TCommunicationTerminalKavexPassiveJSONEthernetSettingsFrame(
      const TCommunicationTerminalClass& aCommunicationTerminalClass, QWidget* aParent = nullptr);

  void GetSettings(const TCommunicationTerminal& aCommunicationTerminal) override;
  void SetSettings(TCommunicationTerminal& aCommunicationTerminal) override;
  void ApplyRestrictions(const TCommunicationTerminalClass& aCommunicationTerminalClass,
                         const ICommunicationTerminalSettingsFrameHelper* aHelper) override;
  void ApplyRestrictions(const TCommunicationTerminal& aCommunicationTerminal,
                         const ICommunicationTerminalSettingsFrameHelper* aHelper) override;
  void AdjustForMultiple() override;
  bool FindDevicesProcedurePresent(const TCommunicationTerminalClass&) override { return true; }
  // At once while the receiver is open; else behind a window while it listens. Returns at once.
  void FindDevices(TFoundDeviceSelected aOnFoundDeviceSelected) override;
  void OnIdle(bool& aDone) override { aDone = true; }
  TControlState SettingsState() override;

  void TechNumberEditChangeTracking();

  QLabel* PortLabel;
  QSpinBox* PortSpinBox;
  QLabel* TechNumberLabel;
  QLineEdit* TechNumberEdit;
  QLabel* TechNumberExistsHintLabel;
  QCheckBox* KeepOnlyLastDataCheckBox;

 protected:
  void RetranslateUi() override;

 private:
  const TCommunicationTerminalClass& FCommunicationTerminalClass;
  std::vector<std::string> FRestrictedTechNumbers;
  TDeviceSearchRun FSearch;
};

}  // namespace km
