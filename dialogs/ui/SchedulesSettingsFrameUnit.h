#pragma once
// The embeddable frame that edits a list of schedules (add, edit, delete, switch on and off by
// the item's check box) and shows the nearest event of the whole list.
#include "dialogs/SchedulesSettingsModelUnit.h"
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace km {

class TSchedulesSettingsFrame : public QWidget {
 public:
  explicit TSchedulesSettingsFrame(QWidget* aParent = nullptr);

  // Copies of the schedules into the frame: once, on a fresh frame.
  void GetSettings(const TSchedules& aSchedules);
  // Hands the edited schedules over (sorted, next moments computed); the frame is empty afterwards.
  void SetSettings(TSchedules& aSchedules);

  // The selected item's operations (the tool bar's buttons and a double click run them).
  void AddSchedule();
  void EditSchedule();
  void DeleteSchedule();

  QLabel* SchedulesLabel;
  QWidget* SchedulesToolBar;
  QToolButton* AddScheduleSpeedButton;
  QToolButton* DeleteScheduleSpeedButton;
  QToolButton* EditScheduleSpeedButton;
  QListWidget* SchedulesListBox;
  QLabel* NextLabel;
  QLineEdit* NextEdit;

 protected:
  void changeEvent(QEvent* aEvent) override;

 private:
  void RetranslateUi();
  void UpdateSchedulesListBox(int aSelect);
  void UpdateNextEdit();
  void SchedulesListBoxChangeCheck();
  TSchedulesSettingsModel FSchedules;
  bool FUpdating = false;
};

}  // namespace km
