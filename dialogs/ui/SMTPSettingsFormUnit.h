#pragma once
// The e-mail client's settings dialog: the server, its port and connection protection, the
// sender, the login (the password shown only on request) and the e-mail recipient lists; the
// test message goes out with the settings as they stand in the dialog.
#include "dialogs/ui/ClientSettingsFormUnit.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

namespace km {

class TSMTPSettingsForm : public TClientSettingsForm {
 public:
  explicit TSMTPSettingsForm(QWidget* aParent = nullptr);

  // Copies in and out under the client's lock; the client changes only in SetSettings.
  void GetSettings(const TSMTPClient& aClient);
  void SetSettings(TSMTPClient& aClient);
  // What the sender page holds now.
  TSMTPSettings Settings() const;
  // The operator's choice of a protection: the port follows it.
  void UseTLSComboBoxChange();
  // Asks the address and sends the test message from a client of its own.
  void TestButtonClick();

  QLabel* ServerLabel;
  QLineEdit* ServerEdit;
  QLabel* PortLabel;
  QSpinBox* PortSpinBox;
  QLabel* UseTLSLabel;
  QComboBox* UseTLSComboBox;
  QLabel* EmailLabel;
  QLineEdit* EmailEdit;
  QCheckBox* AuthenticationCheckBox;
  QLabel* UsernameLabel;
  QLineEdit* UsernameEdit;
  QLabel* PasswordLabel;
  QLineEdit* PasswordEdit;
  QToolButton* PasswordEditButton;
  // Shown while the login would travel in clear.
  QLabel* ClearTextWarningLabel;
  QPushButton* TestButton;

 protected:
  void RetranslateUi() override;
  void UpdateState() override;

 private:
  // What was loaded, for the settings the page does not show and the stored protection.
  TSMTPSettings FLoaded;
};

// The dialog on aClient; true on OK after the client was changed. The caller saves and journals.
bool ShowSMTPSettingsForm(TSMTPClient& aClient);

}  // namespace km
