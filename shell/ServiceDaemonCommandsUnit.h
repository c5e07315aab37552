#pragma once
// The service control commands of the main window: the service menu's rows and the panel that
// shows, while the service is installed, its state with the start and stop buttons. Each
// operation runs beside the window behind a progress window; a failure is shown when it ends.
#include <QWidget>

#include <string>

class QLabel;
class QPushButton;

namespace km {

class TMainForm;

// The service program of the desktop program aProgramFile: beside it (an installed tree) or in
// the service's folder of the same build tree. Raises, naming the files tried, when neither exists.
std::string ServiceProgramFile(const std::string& aProgramFile);

enum class TServiceProgramRun { Install, Uninstall };
// Runs the service program aProgram to install the service (aPortable: with the configuration
// folder beside the programs, else on this program's configuration folder, which it names) or to
// remove it, and waits for it; it asks for administrator rights itself. Raises the operation's
// text when the program cannot be started and when it reports failure.
void RunServiceProgram(const std::string& aProgram, TServiceProgramRun aRun, bool aPortable);

class TServiceDaemonPanel : public QWidget {
 public:
  TServiceDaemonPanel(TMainForm& aForm, QWidget* aParent);

  // Follows the service's state (a timer calls it, and the end of every operation).
  void UpdateServiceDaemonPanel();

  QLabel* ServiceDaemonLabel;
  QPushButton* StartServiceDaemonSpeedButton;
  QPushButton* StopServiceDaemonSpeedButton;

 protected:
  void changeEvent(QEvent* aEvent) override;

 private:
  void RetranslateUi();
};

}  // namespace km
