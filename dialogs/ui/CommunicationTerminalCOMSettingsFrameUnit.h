#pragma once
// The serial-port frame of the maker's serial terminal and of the Modbus RTU and ASCII
// terminals: the port path (picked from the computer's serial ports or typed; only a character
// device is accepted), speed, address, and for Modbus the framing; the taken-address mark; the
// search of the maker's instruments on the port.
#include "dialogs/CommunicationTerminalCOMSettingsModelUnit.h"
#include "dialogs/DeviceSearchRunUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFrameWidgetUnit.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QToolButton;

namespace km {

class TCommunicationTerminalCOMSettingsFrame : public TCommunicationTerminalSettingsFrameWidget {
 public:
  // aCommunicationTerminalClass: the maker's serial terminal or the Modbus serial base.
  explicit TCommunicationTerminalCOMSettingsFrame(const TCommunicationTerminalClass& aCommunicationTerminalClass,
                                                  QWidget* aParent = nullptr);

  void GetSettings(const TCommunicationTerminal& aCommunicationTerminal) override;
  void SetSettings(TCommunicationTerminal& aCommunicationTerminal) override;
  void ApplyRestrictions(const TCommunicationTerminalClass& aCommunicationTerminalClass,
                         const ICommunicationTerminalSettingsFrameHelper* aHelper) override;
  void ApplyRestrictions(const TCommunicationTerminal& aCommunicationTerminal,
                         const ICommunicationTerminalSettingsFrameHelper* aHelper) override;
  void AdjustForMultiple() override;
  bool FindDevicesProcedurePresent(const TCommunicationTerminalClass& aCommunicationTerminalClass) override;
  void FindDevices(TFoundDeviceSelected aOnFoundDeviceSelected) override;
  void OnIdle(bool& aDone) override;
  TControlState SettingsState() override;

  // What the controls hold.
  TCOMSettingsValues Values() const;
  // The mark of the address and the colour of the port path.
  void UpdateMarks();
  void LinuxFindCOMPortsSpeedButtonClick();

  QLabel* PortLabel;
  QLineEdit* LinuxPortEdit;
  QToolButton* LinuxFindCOMPortsSpeedButton;
  QLabel* LinuxPortHintLabel;
  QLabel* SpeedLabel;
  QComboBox* SpeedComboBox;
  QLabel* AddressLabel;
  QSpinBox* AddressSpinBox;
  QLabel* AddressExistsHintLabel;
  QLabel* ParityLabel;
  QComboBox* ParityComboBox;
  QLabel* DataBitsLabel;
  QSpinBox* DataBitsSpinBox;
  QLabel* StopBitsLabel;
  QSpinBox* StopBitsSpinBox;

 protected:
  void RetranslateUi() override;

 private:
  const TCommunicationTerminalClass& FCommunicationTerminalClass;
  TCOMSettingsRestrictions FRestrictions;
  bool FMultiple = false;
  TDeviceSearchRun FSearch;
};

}  // namespace km
