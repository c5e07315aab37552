#pragma once
// The web server settings dialog: on or off and the port; OK writes them into the running server,
// which starts again on the new port or stops at once.
#include "shell/CommonFormsUnit.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QSpinBox;

namespace km {

class TWebServer;

class TWebServerSettingsForm : public TOkCancelDialog {
 public:
  explicit TWebServerSettingsForm(QWidget* aParent = nullptr);

  void GetSettings(const TWebServer& aServer);
  // Writes the settings in, then the server is activated or deactivated.
  void SetSettings(TWebServer& aServer) const;
  // The port enabled by Active, OK and the port's colour by its text.
  void UpdateState();

  QCheckBox* ActiveCheckBox;
  QLabel* PortLabel;
  QSpinBox* PortSpinBox;

 protected:
  void RetranslateUi() override;
};

// True on OK, the server already running (or stopped) with the new settings. The caller saves
// and journals.
bool ShowWebServerSettingsForm(TWebServer& aServer);

// Sets a spin box's text colour (ARGB).
void SetSpinBoxTextColor(QSpinBox* aSpinBox, uint32_t aColor);
// The head both server dialogs share: the Active check box over the port's caption and box (from
// aMinimumPort to 65535, showing aPort), in rows 0 and 1 of the grid returned.
QGridLayout* CreateActivePortControls(QWidget* aBody, QCheckBox*& aActive, QLabel*& aPortLabel, QSpinBox*& aPortBox,
                                      int aMinimumPort, int aPort);

}  // namespace km
