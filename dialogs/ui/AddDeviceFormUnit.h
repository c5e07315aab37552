#pragma once
// The add-device wizard: model, terminal and common-settings pages over the headless wizard
// model, in add or in copy mode.
#include "dialogs/AddDeviceWizardModelUnit.h"
#include "model/DevicesUnit.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace km {

class ICommunicationTerminalSettingsFrameHelper;
class TCommunicationTerminalSettingsFrame;
class TDeviceCommonSettingsFrame;
class TGlowEffect;

// The category captions in index order: "Другие" for 0, else the family caption that starts the
// description of the category's first model.
std::vector<std::string> DeviceCategoryCaptions(const std::vector<TDeviceInfo>& aDeviceList);

class TAddDeviceForm : public QDialog {
 public:
  explicit TAddDeviceForm(std::vector<TDeviceInfo> aDeviceList = DeviceInfoList(), QWidget* aParent = nullptr);

  void StartCopy(const TDevice& aSource);
  // The device of the chosen model (or the copy), with its terminal and common settings.
  TDeviceRef CreateDevice();

  void ForwardButtonClick();
  void BackwardButtonClick();
  void CommunicationTerminalFirstButtonClick();
  void DeviceTypeFirstButtonClick();
  void UpdateButtons();

  TAddDeviceWizardModel& Model() { return FModel; }

  QStackedWidget* TabControl;
  QWidget* DeviceTypeTabItem;
  QWidget* CommunicationTerminalTabItem;
  QWidget* CommonSettingsTabItem;
  QLabel* DeviceCategoryLabel;
  QComboBox* DeviceCategoryComboBox;
  QLabel* DeviceTypeLabel;
  QComboBox* DeviceTypeComboBox;
  QCheckBox* ShowDiscontinuedCheckBox;
  QPlainTextEdit* DescriptionMemo;
  QPushButton* CommunicationTerminalFirstButton;
  TCommunicationTerminalSettingsFrame* CommunicationTerminalSettingsFrame;
  QPushButton* DeviceTypeFirstButton;
  TDeviceCommonSettingsFrame* DeviceCommonSettingsFrame = nullptr;
  QPushButton* CancelButton;
  QPushButton* BackwardButton;
  QPushButton* ForwardButton;
  QPushButton* DoneButton;
  TGlowEffect* GlowEffect;

 protected:
  void changeEvent(QEvent* aEvent) override;

 private:
  // The category and model choice with the model's description.
  void CreateDeviceTypePage();
  void CreateCommunicationTerminalPage();
  // Cancel, back, forward and done.
  void CreateWizardButtons(QVBoxLayout& aLayout);
  void ConnectControls();
  void RetranslateUi();
  void FillDeviceCategories();
  void FillDeviceTypes();
  // Shows the active page; aPrepare rebuilds what the page shows (entered through Next or a
  // first-choice button).
  void ShowActivePage(bool aPrepare);
  void PrepareCommonSettingsTab();

  TAddDeviceWizardModel FModel;
  std::vector<std::string> FCategoryCaptions;
  bool FFilling = false;
};

// A new device not yet in the device list, or nullptr on Cancel.
TDeviceRef AddDeviceWizard(const ICommunicationTerminalSettingsFrameHelper* aHelper);
TDeviceRef CopyDeviceWizard(const TDevice& aDevice, const ICommunicationTerminalSettingsFrameHelper* aHelper);

}  // namespace km
