#pragma once
// The GSM modem client's settings dialog: the modem's serial port and speed, the message format
// of SMS notifications and the SMS recipient lists. The modem query (registration and signal)
// and the test SMS run in a thread of their own behind a progress window whose Cancel ends every
// wait of the exchange (the port's link lock included); a modem failure shows the exchange log.
#include "dialogs/ui/ClientSettingsFormUnit.h"

#include <string>
#include <vector>

class QComboBox;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace km {

class TGSMSettingsForm : public TClientSettingsForm {
 public:
  // aPortLister gives the ports the list offers (the serial ports present by default).
  explicit TGSMSettingsForm(TCOMPortLister aPortLister = ListGSMCOMPorts, QWidget* aParent = nullptr);

  void GetSettings(const TGSMClient& aClient);
  void SetSettings(TGSMClient& aClient);
  TGSMSettings Settings() const;
  // Fills the port list again; no port is selected afterwards.
  void FindCOMPortsWindowsSpeedButtonClick();
  // Reads the registration and the signal with the dialog's settings.
  void TestGSMButtonClick();
  // Asks the number and sends the test SMS with the dialog's settings.
  void TestSMSButtonClick();

  QLabel* COMPortLabel;
  QComboBox* COMPortComboBox;
  QToolButton* FindCOMPortsWindowsSpeedButton;
  QLabel* COMSpeedLabel;
  QComboBox* COMSpeedComboBox;
  QLabel* PDUEncodingLabel;
  QRadioButton* PDUEncodingUCS2RadioButton;
  QRadioButton* PDUEncodingGSM7RadioButton;
  QPushButton* TestGSMButton;
  QLabel* RegistrationStatusCaptionLabel;
  QLabel* RegistrationStatusValueLabel;
  QLabel* SignalLevelLabel;
  QProgressBar* SignalLevelProgressBar;
  QLabel* SignalQualityLabel;
  QPushButton* TestSMSButton;

 protected:
  void RetranslateUi() override;
  void UpdateState() override;

 private:
  void ClearModemState();
  TCOMPortLister FPortLister;
  TGSMSettings FLoaded;
};

// The dialog on aClient; true on OK after the client was changed. The caller saves and journals.
bool ShowGSMSettingsForm(TGSMClient& aClient);

}  // namespace km
