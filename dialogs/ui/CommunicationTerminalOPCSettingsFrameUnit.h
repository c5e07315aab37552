#pragma once
// The OPC frame: the server's host and class id, the private-security credentials, the list of
// the servers registered on this computer and a server's status.
#include "dialogs/ui/CommunicationTerminalSettingsFrameWidgetUnit.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace km {

class TCommunicationTerminalOPCSettingsFrame : public TCommunicationTerminalSettingsFrameWidget {
 public:
  explicit TCommunicationTerminalOPCSettingsFrame(QWidget* aParent = nullptr);

  void GetSettings(const TCommunicationTerminal& aCommunicationTerminal) override;
  void SetSettings(TCommunicationTerminal& aCommunicationTerminal) override;
  void ApplyRestrictions(const TCommunicationTerminalClass&,
                         const ICommunicationTerminalSettingsFrameHelper*) override {}
  void ApplyRestrictions(const TCommunicationTerminal&, const ICommunicationTerminalSettingsFrameHelper*) override {}
  void AdjustForMultiple() override {}
  bool FindDevicesProcedurePresent(const TCommunicationTerminalClass&) override { return false; }
  void FindDevices(TFoundDeviceSelected) override {}
  void OnIdle(bool& aDone) override;
  // A class id that converts to a GUID.
  TControlState SettingsState() override;

  // The picker over the servers registered on the host; a pick fills the class id.
  void ListOPCServerButtonClick();
  // The status of the server named by the frame, in a text window.
  void GetOPCServerStatusButtonClick();

  QLabel* RemoteHostLabel;
  QLineEdit* HostEdit;
  QLabel* UnsecureConnectionWarningLabel;
  QLabel* ProgIDLabel;
  QPushButton* ListOPCServerButton;
  QLineEdit* ClassIDEdit;
  QToolButton* GetOPCServerStatusButton;
  QCheckBox* UsePrivateSecurityCheckBox;
  QLabel* UsernameLabel;
  QLineEdit* UsernameEdit;
  QLabel* PasswordLabel;
  QLineEdit* PasswordEdit;

 protected:
  void RetranslateUi() override;

 private:
  void UpdateControls();
};

}  // namespace km
