#pragma once
// The modal dialog that edits one notification rule of any kind: the events it watches, the
// AND rule, tolerance, cooldown (a duration, days included) and return-to-normal notice on the
// first page, the kind's own page on the second, and a test notice with what is on screen.
#include "dialogs/NotificationSettingsModelUnit.h"
#include "shell/CommonFormsUnit.h"

#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QMenu;
class QAction;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class QToolButton;

namespace km {

class TNotificationSettingsFrame;

class TNotificationSettingsForm : public TOkCancelDialog {
 public:
  // aDevice null: a rule edited for a group of devices (the nine pseudo-source items).
  TNotificationSettingsForm(TDevice* aDevice, TNotification& aNotification, QWidget* aParent = nullptr);
  ~TNotificationSettingsForm() override;

  // The screen from the rule, and back (OK); the rule's active flag, GUID and comment stay.
  void GetSettings(const TNotification& aNotification);
  void SetSettings(TNotification& aNotification) const;
  TNotificationCommonSettings Settings() const;
  const std::vector<TNotificationEventItem>& EventItems() const { return FItems; }
  // The kind's page; null for a kind without one.
  TNotificationSettingsFrame* SpecialSettingsFrame() const { return FSpecialSettingsFrame; }

  // The check and uncheck buttons open the one menu; its entries then check or uncheck.
  void PopupMenuButtonClick(QToolButton* aButton);
  void CheckUncheck(TEventItemGroup aGroup);
  // Sends a test notice from a temporary rule of the same kind; the edited rule stays as it is.
  void TestButtonClick();
  bool TestRunning() const { return FTest.Running(); }

  QTabWidget* TabControl;
  QWidget* CommonSettingsTabItem;
  QWidget* SpecialSettingsTabItem;
  QLabel* EventsLabel;
  QListWidget* EventsListBox;
  QToolButton* CheckAllSpeedButton;
  QToolButton* UncheckAllSpeedButton;
  QMenu* CheckUncheckPopupMenu;
  QAction* AllMenuItem;
  QAction* AllErrorsMenuItem;
  QAction* AllWarningsMenuItem;
  QAction* AllThresholdsMenuItem;
  QCheckBox* StrictConditionCheckBox;
  QLabel* ToleranceLabel;
  QSpinBox* ToleranceSpinBox;
  QLabel* CooldownLabel;
  QSpinBox* CooldownDaysSpinBox;
  QTimeEdit* CooldownTimeEdit;
  QCheckBox* NormalizationNotificationCheckBox;
  QPushButton* TestButton;

 protected:
  void RetranslateUi() override;

 private:
  // The events list with its check buttons, the tolerance, cooldown and normalization.
  void CreateCommonSettingsTab();
  void CreateCheckUncheckMenu();
  void CreateSpecialSettingsTab();
  void ConnectControls();
  void FillEvents();
  void ApplyRestrictions();
  // OK and Test follow the validation after every change.
  void ValidateSettings();

  TDevice* FDevice;
  TNotification& FNotification;
  std::vector<TNotificationEventItem> FItems;
  TNotificationSettingsFrame* FSpecialSettingsFrame = nullptr;
  bool FCheck = true;  // the menu was opened by the check button
  bool FFilling = false;
  TNotificationTest FTest;
};

// Edits the rule in place; true on OK (the rule then holds the screen), else it is untouched.
bool ShowNotificationSettingsForm(TDevice* aDevice, TNotification& aNotification);

}  // namespace km
