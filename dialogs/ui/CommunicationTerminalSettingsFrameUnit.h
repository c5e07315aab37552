#pragma once
// The host of the terminal settings frames: a combo of the terminal kinds a device type accepts
// and, below it, the frame of the chosen kind. It creates the frames of all kinds at once, shows
// the chosen one, forwards reading, writing, restrictions, validation and the device search to
// them, and builds the new terminal when the operator confirms.
#include "dialogs/CommunicationTerminalSettingsFrameInterfaceUnit.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QToolButton;

namespace km {

class TCommunicationTerminal;
class TCommunicationTerminalClass;

class TCommunicationTerminalSettingsFrame : public QWidget {
 public:
  explicit TCommunicationTerminalSettingsFrame(QWidget* aParent = nullptr);

  // Rebuilds the frames and the combo for the classes, in their order, and selects the first.
  void AdjustAvailableCommunicationTerminals(const std::vector<const TCommunicationTerminalClass*>& aClasses);
  // Kept for the restrictions; set it before AdjustAvailableCommunicationTerminals.
  void AssignCommunicationTerminalSettingsFrameHelper(const ICommunicationTerminalSettingsFrameHelper* aHelper);
  const TCommunicationTerminalClass* SelectedCommunicationTerminalClass() const;
  // The frame shown, nullptr when none is.
  ICommunicationTerminalSettingsFrame* VisibleCommunicationTerminalSettingsFrame() const;
  // The frame of a class offered (nullptr when it has none or is not offered).
  ICommunicationTerminalSettingsFrame* CommunicationTerminalSettingsFrame(
      const TCommunicationTerminalClass& aClass) const;

  // Selects the terminal's exact class (nothing when it is not offered) and lets every frame
  // show it. A null terminal is a device without a link.
  void GetSettings(const TCommunicationTerminal& aCommunicationTerminal);
  // A new terminal of the selected class (the plain terminal when nothing is selected), written
  // by the visible frame.
  std::shared_ptr<TCommunicationTerminal> SetSettings();
  void ApplyRestrictions(const TCommunicationTerminalClass& aClass);
  void ApplyRestrictions(const TCommunicationTerminal& aCommunicationTerminal);
  void AdjustForMultiple();
  // aDone stays true only when every frame is done.
  void OnIdle(bool& aDone);
  bool ValidateSettings() const;
  // The shown frame's settings state; without one, choosing a terminal enables the host's OK.
  TControlState SettingsState() const;

  void CommunicationTerminalComboBoxChange();
  void FindDevicesSpeedButtonClick();

  std::function<void(const TCommunicationTerminalClass*)> OnCommunicationTerminalChanged;
  TFoundDeviceSelected OnFoundDeviceSelected;
  // After any change of the choice or of a frame's controls.
  std::function<void()> OnSettingsChanged;

  QLabel* CommunicationTerminalLabel;
  QComboBox* CommunicationTerminalComboBox;
  QToolButton* FindDevicesSpeedButton;
  QWidget* FramesPanel;

 protected:
  void changeEvent(QEvent* aEvent) override;

 private:
  struct TEntry {
    const TCommunicationTerminalClass* Class;
    ICommunicationTerminalSettingsFrame* Frame;  // owned by FramesPanel as a widget; may be null
    QWidget* Widget;
  };
  void RetranslateUi();
  const TEntry* SelectedEntry() const;
  void SettingsChanged();

  std::vector<TEntry> FCommunicationTerminalSettingsFrames;
  const ICommunicationTerminalSettingsFrameHelper* FCommunicationTerminalSettingsFrameHelper = nullptr;
};

}  // namespace km
