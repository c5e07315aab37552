#pragma once
// The Wi-Fi block of an instrument that pushes its documents: where it sends (access point,
// password, this computer's address and port), how often it records and sends, and whether
// sending is on. OK follows the address check; the two periods keep their rules as they change.
#include "dialogs/KavexPassiveJSONWiFiConfigurationModelUnit.h"
#include "shell/CommonFormsUnit.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTimeEdit;

namespace km {

class TKavexPassiveJSONWiFiConfigurationForm : public TOkCancelDialog {
 public:
  explicit TKavexPassiveJSONWiFiConfigurationForm(QWidget* aParent = nullptr);

  void GetConfiguration(const TKavexPassiveJSONWiFiConfiguration& aConfiguration);
  // Raises for an address that is not in the strict dotted form (the texts already written).
  void SetConfiguration(TKavexPassiveJSONWiFiConfiguration& aConfiguration) const;

  void ServerEditChangeTracking();
  void StatisticPeriodTimeEditChange();
  void SendPeriodTimeEditChange();

  QLabel* AccessPointLabel;
  QLineEdit* AccessPointEdit;
  QLabel* PasswordLabel;
  QLineEdit* PasswordEdit;
  QLabel* ServerLabel;
  QLineEdit* ServerEdit;
  QLabel* PortLabel;
  QSpinBox* PortSpinBox;
  QLabel* StatisticPeriodLabel;
  QTimeEdit* StatisticPeriodTimeEdit;
  QLabel* SendPeriodLabel;
  QTimeEdit* SendPeriodTimeEdit;
  QCheckBox* WiFiActiveCheckBox;

 protected:
  void RetranslateUi() override;

 private:
  bool FAdjusting = false;
};

// The dialog over aConfiguration; on OK the controls are written back and the result is true.
bool ExecutePassiveJSONWiFiConfigurationForm(TKavexPassiveJSONWiFiConfiguration& aConfiguration);

}  // namespace km
