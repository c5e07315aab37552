#pragma once
// The broker settings a terminal or an exporter connects with: host, port, TLS, user name and
// the masked password (with a reveal button), and the connection test whose log is shown live.
#include "comm/CommunicationTerminalXMVMQTTUnit.h"

#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace km {

class TMQTTBrokerSettingsFrame : public QWidget {
 public:
  explicit TMQTTBrokerSettingsFrame(QWidget* aParent = nullptr);

  void GetSettings(const TMQTTCredentials& aBroker);
  TMQTTCredentials SetSettings() const;
  void OnIdle(bool& aDone) { aDone = true; }
  // The test client in test mode; its log window stays until the operator closes it.
  void ConnectToBrokerButtonClick();

  // After every change of a control.
  std::function<void()> OnChanged;
  // The CA that signed the broker's certificate; empty: the system's (tests set their own).
  std::string TLSCAFile;

  QLabel* HostLabel;
  QLineEdit* HostEdit;
  QLabel* PortLabel;
  QSpinBox* PortSpinBox;
  QCheckBox* UseSSLCheckBox;
  QLabel* UsernameLabel;
  QLineEdit* UsernameEdit;
  QLabel* PasswordLabel;
  QLineEdit* PasswordEdit;
  QToolButton* ShowPasswordButton;
  QPushButton* ConnectToBrokerButton;

 protected:
  void changeEvent(QEvent* aEvent) override;

 private:
  void RetranslateUi();
};

}  // namespace km
