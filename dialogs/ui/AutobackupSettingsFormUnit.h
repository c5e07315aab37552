#pragma once
// The automatic-backup settings dialog: the active switch, the schedules, the folder of the
// archives and how many of them to keep.
#include "shell/CommonFormsUnit.h"

class QCheckBox;
class QLabel;
class QSpinBox;

namespace km {

class TAutobackup;
class TSchedulesSettingsFrame;

class TAutobackupSettingsForm : public TOkCancelDialog {
 public:
  explicit TAutobackupSettingsForm(QWidget* aParent = nullptr);

  // The settings in, and back on OK.
  void GetSettings(const TAutobackup& aAutobackup);
  void SetSettings(TAutobackup& aAutobackup);
  // Enables the controls, colours the folder and enables OK by the active switch and the folder.
  void UpdateState();
  // The folder chooser; on OK the button shows the folder chosen.
  void SaveToFolderButtonClick();

  QCheckBox* ActiveCheckBox;
  TSchedulesSettingsFrame* SchedulesSettingsFrame;
  QLabel* SaveToFolderLabel;
  QPushButton* SaveToFolderButton;
  QLabel* CountLabel;
  QSpinBox* CountSpinBox;

 protected:
  void RetranslateUi() override;
};

// The dialog on aAutobackup; true on OK after the settings were copied back. The caller saves
// and journals.
bool ShowAutobackupSettingsForm(TAutobackup& aAutobackup);

}  // namespace km
