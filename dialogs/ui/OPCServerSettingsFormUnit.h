#pragma once
// The OPC server settings dialog: whether the object layer and the program's OPC server
// registration are there, the buttons that register or unregister it through an elevated
// process, and the four interface switches, editable only while a registration exists.
#include "dialogs/OPCServerSettingsModelUnit.h"
#include "shell/CommonFormsUnit.h"

#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;

namespace km {

struct TOPCServerSettings;

class TOPCServerSettingsForm : public TOkCancelDialog {
 public:
  explicit TOPCServerSettingsForm(QWidget* aParent = nullptr);
  ~TOPCServerSettingsForm() override;

  void GetSettings(const TOPCServerSettings& aSettings);
  void SetSettings(TOPCServerSettings& aSettings) const;
  // Both states found again, then the controls.
  void DetectStates();
  void UpdateControls();
  // Starts the button's process behind the progress window and returns at once; when it is over
  // the states are found again and a failure is shown.
  void EnvelopeExecute(TOPCRegistrationAction aAction);
  // A registration process is being waited for.
  bool Executing() const { return FThread != nullptr; }

  // The program the buttons start (tests point it elsewhere).
  TOPCRegistrationProgram Program;
  bool FOPCRedistributableInstalled = false;
  bool FXMVOPCServerRegistered = false;

  QGroupBox* OPCCOMControlGroupBox;
  QLabel* OPCRedistributableInstalledLabel;
  QLabel* OPCRedistributableStatusLabel;
  QLabel* XMVOPCServerRegisteredLabel;
  QLabel* XMVOPCServerStatusLabel;
  QPushButton* RegisterApplicationXMVOPCServerButton;
  QPushButton* RegisterServiceXMVOPCServerButton;
  QPushButton* UnregisterXMVOPCServerButton;
  QGroupBox* OPCCOMSettingsGroupBox;
  QCheckBox* DA2ActiveCheckBox;
  QCheckBox* HDAActiveCheckBox;
  QCheckBox* AEActiveCheckBox;
  QCheckBox* SPActiveCheckBox;

 protected:
  void RetranslateUi() override;

 private:
  void ThreadTerminated(std::exception_ptr aFailure);
  std::unique_ptr<TOPCRegistrationThread> FThread;
};

// True on OK with the four switches written into aSettings; the caller saves and journals.
bool ShowOPCServerSettingsForm(TOPCServerSettings& aSettings);

}  // namespace km
