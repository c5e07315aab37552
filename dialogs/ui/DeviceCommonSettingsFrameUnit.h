#pragma once
// The frame of a device's (or a group's) common settings: name, technological number, poll
// period and autostart, and how poll results go into the database. Embedded in the common
// settings dialog and in the last page of the add-device wizard. The periods are edited as days
// and hh:mm:ss, so a period of a day or more is shown and saved as it is.
#include "dialogs/DeviceCommonSettingsModelUnit.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimeEdit;

namespace km {

// Days and a time of day, whole seconds; the value in milliseconds.
class TDurationEdit : public QWidget {
 public:
  explicit TDurationEdit(QWidget* aParent = nullptr);
  int64_t Milliseconds() const;
  // Without emitting changes.
  void SetMilliseconds(int64_t aValue);
  // The caption the two editors are named by.
  void SetCaption(const QString& aCaption);
  // Called after the operator changed the value.
  std::function<void()> OnChange;

  QSpinBox* DaysSpinBox;
  QTimeEdit* TimeEdit;
};

class TDeviceCommonSettingsFrame : public QWidget {
 public:
  explicit TDeviceCommonSettingsFrame(QWidget* aParent = nullptr);

  void ApplyRestrictions(const TDevice& aDeviceClass, const TCommunicationTerminalClass* aTerminalClass);
  void ApplyRestrictions(const TDevice& aDevice);
  void ApplyRestrictions(const std::vector<TDeviceRef>& aDevices);
  void GetSettings(const TDevice& aDevice);
  void SetSettings(TDevice& aDevice);
  void SetSettings(const std::vector<TDeviceRef>& aDevices);
  // The number taken warning and the enabled write controls; call after outside changes.
  void UpdateState();
  bool ValidateSettings();
  // ValidateSettings with what makes the settings acceptable.
  TControlState SettingsState();
  void WriteScheduleButtonClick();
  // Called after every change a validation may depend on.
  std::function<void()> OnChange;

  TDeviceCommonSettingsModel& Model() { return FModel; }

  QLabel* NameLabel;
  QLineEdit* NameEdit;
  QLabel* TechNumberLabel;
  QLineEdit* TechNumberEdit;
  QLabel* TechNumberWarningLabel;
  QLabel* PollPeriodLabel;
  TDurationEdit* PollPeriodTimeEdit;
  QCheckBox* AutostartCheckBox;
  QCheckBox* WriteStatisticCheckBox;
  QRadioButton* WriteEvery1RadioButton;
  QRadioButton* WriteEveryXRadioButton;
  TDurationEdit* WritePeriodTimeEdit;
  QRadioButton* WriteByScheduleRadioButton;
  QPushButton* WriteScheduleButton;

 protected:
  void changeEvent(QEvent* aEvent) override;

 private:
  void RetranslateUi();
  // Controls from the model and back.
  void ShowModel();
  void ReadControls();
  void ShowScheduleSummary();
  TDeviceCommonSettingsModel FModel;
  bool FUpdating = false;
};

}  // namespace km
