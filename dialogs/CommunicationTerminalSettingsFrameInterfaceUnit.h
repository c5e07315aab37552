#pragma once
// What every terminal settings frame answers, so that the host frame, the add-device wizard and
// the terminal dialog drive them without knowing the terminal kind; and how a terminal class
// names its frame. The frames are widgets, so the desktop layer registers one factory per
// terminal class name; headless programs register none and every class answers no frame.
#include "base/ControlStateUnit.h"
#include "comm/CommunicationTerminalSettingsFrameHelperUnit.h"

#include <functional>
#include <memory>
#include <string>

namespace km {

class TCommunicationTerminal;
class TCommunicationTerminalClass;

// The picked instrument's name and tech number.
using TFoundDeviceSelected = std::function<void(const std::string& aName, const std::string& aTechNumber)>;

class ICommunicationTerminalSettingsFrame {
 public:
  virtual ~ICommunicationTerminalSettingsFrame() = default;
  // Shows the terminal when it is of a class the frame edits; otherwise leaves the controls.
  virtual void GetSettings(const TCommunicationTerminal& aCommunicationTerminal) = 0;
  // Writes the controls into the terminal when it is of a class the frame edits.
  virtual void SetSettings(TCommunicationTerminal& aCommunicationTerminal) = 0;
  // Prepares for the class and reloads the values other devices use (none without a helper).
  virtual void ApplyRestrictions(const TCommunicationTerminalClass& aCommunicationTerminalClass,
                                 const ICommunicationTerminalSettingsFrameHelper* aHelper) = 0;
  // The same for an existing terminal, whose own value stays allowed.
  virtual void ApplyRestrictions(const TCommunicationTerminal& aCommunicationTerminal,
                                 const ICommunicationTerminalSettingsFrameHelper* aHelper) = 0;
  // Several devices at once: hides what must stay individual.
  virtual void AdjustForMultiple() = 0;
  virtual bool FindDevicesProcedurePresent(const TCommunicationTerminalClass& aCommunicationTerminalClass) = 0;
  // Searches; a pick fills the frame and is reported (may be empty). May return before the end.
  virtual void FindDevices(TFoundDeviceSelected aOnFoundDeviceSelected) = 0;
  // Refreshes what depends on the outside world; aDone false asks to be called again soon.
  virtual void OnIdle(bool& aDone) = 0;
  // Whether the settings may be written, and while not, what makes them acceptable (the hint of
  // the host's disabled OK, Next or Done).
  virtual TControlState SettingsState() = 0;
  bool ValidateSettings() { return SettingsState().Enabled; }
};

// Builds the frame of a class (the class asked for is passed on: one frame serves several).
using TCommunicationTerminalSettingsFrameFactory =
    std::function<std::unique_ptr<ICommunicationTerminalSettingsFrame>(const TCommunicationTerminalClass&)>;

// Registering a class name again replaces its factory.
void RegisterCommunicationTerminalSettingsFrame(const std::string& aClassName,
                                                TCommunicationTerminalSettingsFrameFactory aFactory);
// The frame of the class, or of its nearest ancestor with one, as a class function is inherited;
// nullptr for a class without any (the terminal that stands for no link).
std::unique_ptr<ICommunicationTerminalSettingsFrame> CreateCommunicationTerminalSettingsFrame(
    const TCommunicationTerminalClass& aCommunicationTerminalClass);

}  // namespace km
