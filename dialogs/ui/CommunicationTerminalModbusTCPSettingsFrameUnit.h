#pragma once
// The Modbus TCP frame: host, port and unit id, with the mark of an id another device already
// uses behind the same host and port (a warning only).
#include "dialogs/CommunicationTerminalRemoteSettingsModelUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFrameWidgetUnit.h"

#include <string>

class QLabel;
class QLineEdit;
class QSpinBox;

namespace km {

class TCommunicationTerminalModbusTCPSettingsFrame : public TCommunicationTerminalSettingsFrameWidget {
 public:
  explicit TCommunicationTerminalModbusTCPSettingsFrame(QWidget* aParent = nullptr);

  void GetSettings(const TCommunicationTerminal& aCommunicationTerminal) override;
  void SetSettings(TCommunicationTerminal& aCommunicationTerminal) override;
  void ApplyRestrictions(const TCommunicationTerminalClass& aCommunicationTerminalClass,
                         const ICommunicationTerminalSettingsFrameHelper* aHelper) override;
  void ApplyRestrictions(const TCommunicationTerminal& aCommunicationTerminal,
                         const ICommunicationTerminalSettingsFrameHelper* aHelper) override;
  void AdjustForMultiple() override;
  bool FindDevicesProcedurePresent(const TCommunicationTerminalClass&) override { return false; }
  void FindDevices(TFoundDeviceSelected) override {}
  void OnIdle(bool& aDone) override { aDone = true; }
  // A taken identifier is a warning only.
  TControlState SettingsState() override { return {}; }

  void SettingsChangeTracking();

  QLabel* HostLabel;
  QLineEdit* HostEdit;
  QLabel* PortLabel;
  QSpinBox* PortSpinBox;
  QLabel* IdentifierLabel;
  QSpinBox* IdentifierSpinBox;
  QLabel* IdentifierExistsHintLabel;

 protected:
  void RetranslateUi() override;

 private:
  TRestrictedValues<std::string, int32_t> FRestrictedIdentifiers;
};

}  // namespace km
