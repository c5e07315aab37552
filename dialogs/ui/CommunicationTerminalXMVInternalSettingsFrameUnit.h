#pragma once
// The radio-modem client frame: the data-source device, the client's radio address with the mark
// of an address another client of that source uses, the newest-record switch, and the pick from
// the clients the source hears now.
#include "base/GUID.h"
#include "dialogs/CommunicationTerminalRemoteSettingsModelUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFrameWidgetUnit.h"

#include <string>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace km {

class TCommunicationTerminalXMVInternalSettingsFrame : public TCommunicationTerminalSettingsFrameWidget {
 public:
  explicit TCommunicationTerminalXMVInternalSettingsFrame(QWidget* aParent = nullptr);

  void GetSettings(const TCommunicationTerminal& aCommunicationTerminal) override;
  void SetSettings(TCommunicationTerminal& aCommunicationTerminal) override;
  void ApplyRestrictions(const TCommunicationTerminalClass& aCommunicationTerminalClass,
                         const ICommunicationTerminalSettingsFrameHelper* aHelper) override;
  void ApplyRestrictions(const TCommunicationTerminal& aCommunicationTerminal,
                         const ICommunicationTerminalSettingsFrameHelper* aHelper) override;
  void AdjustForMultiple() override;
  bool FindDevicesProcedurePresent(const TCommunicationTerminalClass&) override { return false; }
  void FindDevices(TFoundDeviceSelected) override {}
  // The on-air button follows the choice of a source.
  void OnIdle(bool& aDone) override;
  // A chosen device that is a data source; a taken address is a warning only.
  TControlState SettingsState() override;

  // The device picker over every window, data sources only.
  void DataSourceButtonClick();
  void DevicesOnAirSpeedButtonClick();
  void ClientAddressSpinBoxChangeTracking();
  // Shows and keeps the device (null: none).
  void SetDataSource(TDevice* aDevice);
  const TGUID& DataSource() const { return FDataSource; }

  QLabel* DataSourceLabel;
  QPushButton* DataSourceButton;
  QToolButton* DevicesOnAirSpeedButton;
  QLabel* ClientAddressLabel;
  QSpinBox* ClientAddressSpinBox;
  QLabel* AddressRestrictedHintLabel;
  QCheckBox* KeepOnlyLastDataCheckBox;

 protected:
  void RetranslateUi() override;

 private:
  // The chosen device by its GUID, looked up again when needed: it may be deleted meanwhile.
  TGUID FDataSource;
  // The class of the client picked from the air (kept as the pick's tag).
  std::string FPickedDeviceClass;
  TRestrictedValues<TGUID, int32_t> FRestrictedAddresses;
};

}  // namespace km
