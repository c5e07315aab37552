/*
 * Runs the dialog in which a device's terminal is replaced by a newly configured one. The host
 * frame does the editing, while the form keeps OK in step with its validation through Idle, called
 * on changes and by a timer. ExecuteCommunicationTerminalSettingsForm prepares the host in a fixed
 * order, shows the dialog and hands back a new terminal only after acceptance.
 */
#include "dialogs/ui/CommunicationTerminalSettingsFormUnit.h"
#include "shell/AccessibleTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFrameUnit.h"
#include "model/UserDialogsInterfaceUnit.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SCommunicationTerminalSettingsFormCaption, "Настройки связи с прибором");

}  // namespace

TCommunicationTerminalSettingsForm::TCommunicationTerminalSettingsForm(QWidget* aParent) : TOkCancelDialog(aParent) {
  setObjectName("TCommunicationTerminalSettingsForm");
  setMinimumSize(380, 460);
  resize(380, 460);
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  CommunicationTerminalSettingsFrame = new TCommunicationTerminalSettingsFrame(Body());
  layout->addWidget(CommunicationTerminalSettingsFrame, 1);
  TCommunicationTerminalSettingsForm::RetranslateUi();
  // The host already reported changes while it was being constructed, before this handler existed;
  // the Idle call at the end of the constructor makes up for that.
  CommunicationTerminalSettingsFrame->OnSettingsChanged = [this] { RunGuarded([this] { Idle(); }); };
  IdleTimer = new QTimer(this);
  IdleTimer->setInterval(CommunicationTerminalSettingsIdleMs);
  connect(IdleTimer, &QTimer::timeout, this, [this] { RunGuarded([this] { Idle(); }); });
  IdleTimer->start();
  Idle();
}

void TCommunicationTerminalSettingsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(QString::fromStdString(LoadResString(SCommunicationTerminalSettingsFormCaption)));
}

void TCommunicationTerminalSettingsForm::Idle() {
  // The frame's answer is not used: the timer keeps its fixed pace whether or not the work is
  // finished.
  bool done = true;
  CommunicationTerminalSettingsFrame->OnIdle(done);
  ApplyControlState(OKButton, CommunicationTerminalSettingsFrame->SettingsState());
}

bool ExecuteCommunicationTerminalSettingsForm(ICommunicationTerminalRef& aCommunicationTerminal,
                                              const std::vector<const TCommunicationTerminalClass*>& aClasses,
                                              const ICommunicationTerminalSettingsFrameHelper* aHelper,
                                              bool aStayOnTop) {
  TCommunicationTerminalSettingsForm form(QApplication::activeWindow());
  // Set before exec shows the window, as Qt hides a visible window when its flags change.
  if (aStayOnTop) form.setWindowFlag(Qt::WindowStaysOnTopHint);
  auto current = std::dynamic_pointer_cast<TCommunicationTerminal>(aCommunicationTerminal);
  // A null reference, or an object that is not a TCommunicationTerminal, is edited as a plain
  // terminal of the base class.
  if (!current) current = TCommunicationTerminal::StaticClass().Create();
  TCommunicationTerminalSettingsFrame& host = *form.CommunicationTerminalSettingsFrame;
  // The helper comes first because building the frames already passes it to them. The frames must
  // exist before restrictions and settings can reach them.
  host.AssignCommunicationTerminalSettingsFrameHelper(aHelper);
  host.AdjustAvailableCommunicationTerminals(aClasses);
  host.ApplyRestrictions(*current);
  host.GetSettings(*current);
  form.Idle();
  if (form.exec() != QDialog::Accepted) return false;
  // The caller's reference is assigned only here, so cancelling leaves the old terminal in place.
  aCommunicationTerminal = host.SetSettings();
  return true;
}

void RegisterCommunicationTerminalSettingsFormTexts() {
  AddEnglishResourceStrings({{&SCommunicationTerminalSettingsFormCaption, "Device communication settings"}});
}

}  // namespace km
