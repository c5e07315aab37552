#pragma once
// The dialog that edits a monitoring window's background picture: shown or not, its file, and
// how it is laid on the panel. OK is enabled while the picture is off or its file exists; the
// window changes only on OK.
#include "navigation/MonitoringFrameUnit.h"
#include "shell/CommonFormsUnit.h"

#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace km {

class TMonitoringFrameBackgroundSettingsForm : public TOkCancelDialog {
 public:
  explicit TMonitoringFrameBackgroundSettingsForm(const TMonitoringFrame& aFrame, QWidget* aParent = nullptr);
  // The path button's text as the chosen file.
  void SetPath(const std::string& aPath);
  std::string Path() const;
  // Enables the controls for the box, colours the path (red while no file is there) and OK.
  void Validate();
  // Writes the controls into the window (what OK does).
  void Apply(TMonitoringFrame& aFrame) const;

  QCheckBox* VisibleCheckBox;
  QPushButton* PathButton;
  QLabel* WrapModeLabel;
  QComboBox* WrapModeComboBox;

 protected:
  void RetranslateUi() override;
};

// True on OK (the window's background has then been changed); Cancel changes nothing.
bool ShowMonitoringFrameBackgroundSettingsForm(TMonitoringFrame& aMonitoringFrame);

// The folder the picture chooser opens in: the desktop at first, then the last picture's folder.
std::string MonitoringBackgroundFolder();

void RegisterMonitoringFrameBackgroundSettingsFormTexts();

}  // namespace km
