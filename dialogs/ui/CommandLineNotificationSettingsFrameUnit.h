#pragma once
// The command-line kind's page: the program, its argument (or the JSON events document), and
// whether it runs detached from any terminal with its streams on /dev/null.
#include "dialogs/ui/NotificationSettingsFrameUnit.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace km {

class TCommandLineNotificationSettingsFrame : public TNotificationSettingsFrame {
 public:
  explicit TCommandLineNotificationSettingsFrame(QWidget* aParent);

  void GetSettings(const TNotification& aNotification) override;
  void SetSettings(TNotification& aNotification) const override;
  void ApplyRestrictions(const TNotification&) override {}
  bool ValidateSettings() const override;
  TControlState SettingsState() const override;

  // The file chooser of the program; the folder of a chosen file is remembered for the next.
  void CommandLineButtonClick();

  QLabel* CommandLineLabel;
  QLineEdit* CommandLineEdit;
  QToolButton* CommandLineButton;
  QLabel* UserArgumentLabel;
  QLineEdit* UserArgumentEdit;
  QCheckBox* HideWindowCheckBox;
  QCheckBox* JSONArgumentCheckBox;

 protected:
  void RetranslateUi() override;
};

}  // namespace km
