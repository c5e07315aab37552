#pragma once
// The autoreport settings dialog of the chart, grid, summary and journal windows: whether it is
// active, its schedules and formats, and where the files go (mail, folder).
#include "shell/CommonFormsUnit.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QTabWidget;

namespace km {

class TAutoreport;
class TAutoreportFormatsFrame;
class TSchedulesSettingsFrame;

class TAutoreportSettingsForm : public TOkCancelDialog {
 public:
  explicit TAutoreportSettingsForm(QWidget* aParent = nullptr);

  // The formats frame of the autoreport's kind, the schedules, and the e-mail client's lists
  // (checked where chosen).
  void GetSettings(const TAutoreport& aAutoreport);
  void SetSettings(TAutoreport& aAutoreport);
  // Enables the controls, colours the folder and enables OK by the boxes and the folder.
  void UpdateState();
  // The folder chooser; on OK the button shows the folder chosen.
  void SaveToFolderButtonClick();

  QTabWidget* TabControl;
  QWidget* AutoreportTabItem;
  QCheckBox* ActiveCheckBox;
  TSchedulesSettingsFrame* SchedulesSettingsFrame;
  // Made by GetSettings for the autoreport's kind; nullptr before or for another kind.
  TAutoreportFormatsFrame* AutoreportSettingsFrame = nullptr;
  QWidget* DestinationTabItem;
  QLabel* EmailRecipientsLabel;
  QListWidget* EmailRecipientsListListBox;
  QCheckBox* SendViaEmailCheckBox;
  QCheckBox* SaveToFolderCheckBox;
  QPushButton* SaveToFolderButton;

 protected:
  void RetranslateUi() override;

 private:
  void ShowSaveFolder(const QString& aFolder);
};

// The dialog on aAutoreport; true on OK after the settings were copied back. The caller saves
// the window and journals.
bool ShowAutoreportSettingsForm(TAutoreport& aAutoreport);

}  // namespace km
