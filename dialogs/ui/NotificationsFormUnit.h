#pragma once
// The modal dialog listing the notification rules of one device, or the rules to give a group
// of devices: add a rule of each kind, edit, delete, switch on and off, all on copies until OK.
#include "dialogs/NotificationsListModelUnit.h"
#include "shell/CommonFormsUnit.h"

#include <vector>

class QListWidget;
class QToolButton;

namespace km {

// The class name is spelled so on purpose: it is the name the form's texts are kept under.
class TNotficationsForm : public TOkCancelDialog {
 public:
  // aDevice null: the rules of a group, starting empty.
  explicit TNotficationsForm(TDevice* aDevice, QWidget* aParent = nullptr);

  TNotificationsListModel& Notifications() { return FNotifications; }

  // The tool bar's commands (a double click on the list edits).
  void AddNotification(const TGUID& aKind);
  void EditNotification();
  void RemoveNotification();

  QToolButton* AddSoundNotificationSpeedButton;
  QToolButton* AddEmailNotificationSpeedButton;
  QToolButton* AddSMSNotificationSpeedButton;
  QToolButton* CommandLineNotificationSpeedButton;
  QToolButton* AddTelegramNotificationSpeedButton;
  QToolButton* AddViberSpeedButton;
  QToolButton* EditNotificationSpeedButton;
  QToolButton* RemoveNotificationSpeedButton;
  QListWidget* NotificationsListBox;

 protected:
  void RetranslateUi() override;

 private:
  void FillNotifications(int aSelect);
  void NotificationsListBoxChangeCheck();

  TDevice* FDevice;
  TNotificationsListModel FNotifications;
  bool FFilling = false;
};

// The rules of one device; true when OK replaced them (the caller saves the device file).
bool ShowNotificationsForm(TDevice& aDevice);
// One set of rules given to every device of the array, each its own copies; true on OK.
bool ShowDevicesNotificationsForm(const std::vector<TDevice*>& aDevices);

}  // namespace km
