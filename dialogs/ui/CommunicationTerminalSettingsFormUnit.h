#pragma once
// The dialog that changes an existing device's terminal: the host frame above OK and Cancel.
// OK follows the host's validation, checked after every change and on a short timer for what
// depends on the outside world (a Bluetooth pairing).
#include "model/CommunicationTerminalInterfaceUnit.h"
#include "shell/CommonFormsUnit.h"

#include <vector>

class QTimer;

namespace km {

class ICommunicationTerminalSettingsFrameHelper;
class TCommunicationTerminalClass;
class TCommunicationTerminalSettingsFrame;

class TCommunicationTerminalSettingsForm : public TOkCancelDialog {
 public:
  explicit TCommunicationTerminalSettingsForm(QWidget* aParent = nullptr);

  // The host's idle work, then OK enabled by its validation.
  void Idle();

  TCommunicationTerminalSettingsFrame* CommunicationTerminalSettingsFrame;
  QTimer* IdleTimer;

 protected:
  void RetranslateUi() override;
};

inline constexpr int CommunicationTerminalSettingsIdleMs = 500;

// The dialog over aCommunicationTerminal (null: a device without a link) offering aClasses; on OK
// aCommunicationTerminal is a new terminal with the settings and the result is true; otherwise
// it is untouched.
bool ExecuteCommunicationTerminalSettingsForm(ICommunicationTerminalRef& aCommunicationTerminal,
                                              const std::vector<const TCommunicationTerminalClass*>& aClasses,
                                              const ICommunicationTerminalSettingsFrameHelper* aHelper,
                                              bool aStayOnTop);

}  // namespace km
