#pragma once
// The dialog that adds devices another running instance polls: the way to it (TCP JSON server or
// MQTT broker), its devices-tree windows and their devices, Add and Add all.
#include "dialogs/AddXMVDeviceModelUnit.h"
#include "dialogs/DeviceSearchRunUnit.h"

#include <QDialog>

#include <map>

class QComboBox;
class QPushButton;
class QTableWidget;

namespace km {

class ICommunicationTerminalSettingsFrameHelper;
class TCommunicationTerminalSettingsFrame;

class TAddXMVDeviceForm : public QDialog {
 public:
  TAddXMVDeviceForm(TDevicesTreeFrame* aDevicesTreeFrame, const ICommunicationTerminalSettingsFrameHelper* aHelper,
                    QWidget* aParent = nullptr);

  void RefreshButtonClick();
  // Keeps the list fetched for a terminal class and shows it when that class is chosen.
  void StoreList(const TCommunicationTerminalClass* aClass, TAddXMVDeviceModel::TRemoteDevices aDevices);
  void AddOneButtonClick();
  void AddAllButtonClick();
  void FillDevicesTrees();
  void DevicesTreesComboBoxChange();
  // Enables the list and the buttons and highlights the numbers the system already has.
  void UpdateState();
  // The rows of the window shown.
  const TAddXMVDeviceModel::TRemoteDevices& Rows() const { return FRows; }

  TCommunicationTerminalSettingsFrame* CommunicationTerminalSettingsFrame;
  QPushButton* RefreshButton;
  QPushButton* AddOneButton;
  QPushButton* AddAllButton;
  QComboBox* DevicesTreesComboBox;
  QTableWidget* StringGrid;
  QPushButton* OKButton;

 protected:
  void changeEvent(QEvent* aEvent) override;

 private:
  void RetranslateUi();
  TDeviceRef NewDevice(const TAddXMVDeviceModel::TRemoteDevice& aRow);

  TDevicesTreeFrame* FDevicesTreeFrame;
  std::map<const TCommunicationTerminalClass*, TAddXMVDeviceModel::TRemoteDevices> FRemoteDevices;
  TAddXMVDeviceModel::TRemoteDevices FRows;
  TDeviceSearchRun FScan;
};

void AddXMVDeviceWizard(TDevicesTreeFrame& aDevicesTreeFrame);

}  // namespace km
