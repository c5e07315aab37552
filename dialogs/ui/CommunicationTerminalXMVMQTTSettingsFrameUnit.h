#pragma once
// The MQTT terminal frame: the broker frame, the remote device's tech number with the mark of a
// number another device already reads from that broker, the topic it subscribes to, and the pick
// from the documents the broker retains.
#include "dialogs/CommunicationTerminalRemoteSettingsModelUnit.h"
#include "dialogs/DeviceSearchRunUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFrameWidgetUnit.h"

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QToolButton;

namespace km {

class TMQTTBrokerSettingsFrame;

class TCommunicationTerminalXMVMQTTSettingsFrame : public TCommunicationTerminalSettingsFrameWidget {
 public:
  // Starts with the broker settings applied last.
  explicit TCommunicationTerminalXMVMQTTSettingsFrame(QWidget* aParent = nullptr);

  void GetSettings(const TCommunicationTerminal& aCommunicationTerminal) override;
  // Also keeps the broker settings as the ones the next frame starts with.
  void SetSettings(TCommunicationTerminal& aCommunicationTerminal) override;
  void ApplyRestrictions(const TCommunicationTerminalClass& aCommunicationTerminalClass,
                         const ICommunicationTerminalSettingsFrameHelper* aHelper) override;
  void ApplyRestrictions(const TCommunicationTerminal& aCommunicationTerminal,
                         const ICommunicationTerminalSettingsFrameHelper* aHelper) override;
  void AdjustForMultiple() override;
  bool FindDevicesProcedurePresent(const TCommunicationTerminalClass&) override { return false; }
  void FindDevices(TFoundDeviceSelected) override {}
  void OnIdle(bool& aDone) override { aDone = true; }
  // Eight characters, and a broker host: an empty one would leave the destination to chance.
  TControlState SettingsState() override;

  // The scan in its thread behind a window; returns at once.
  void DevicesListSpeedButtonClick();
  void TechNumberChangeTracking();

  // Run when Enter is pressed in the broker's host field (instead of the dialog's default button).
  std::function<void()> HostEnteredProcedure;

  QLabel* TechNumberLabel;
  QToolButton* DevicesListSpeedButton;
  QLineEdit* TechNumberEdit;
  QLabel* TechNumberExistsHintLabel;
  QLabel* TopicFilterLabel;
  QLineEdit* TopicFilterEdit;
  TMQTTBrokerSettingsFrame* MQTTBrokerSettingsFrame;

 protected:
  void RetranslateUi() override;

 private:
  TRestrictedValues<std::string, std::string> FRestrictedTechNumbers;
  bool FMultiple = false;
  TDeviceSearchRun FSearch;
};

}  // namespace km
