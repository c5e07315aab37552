#pragma once
// What the terminal settings frames share as widgets: each is a panel answering the frame
// interface, tells its host of every change of its controls (the host's dialog validates then),
// and translates itself again when the language changes.
#include "dialogs/CommunicationTerminalKavexSettingsModelUnit.h"
#include "dialogs/CommunicationTerminalSettingsFrameInterfaceUnit.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

namespace km {

class TCommunicationTerminalSettingsFrameWidget : public QWidget, public ICommunicationTerminalSettingsFrame {
 public:
  // Called after every change the operator makes (or a pick fills in).
  std::function<void()> OnSettingsChanged;

 protected:
  explicit TCommunicationTerminalSettingsFrameWidget(QWidget* aParent = nullptr) : QWidget(aParent) {}
  void SettingsChanged() {
    if (OnSettingsChanged) OnSettingsChanged();
  }
  virtual void RetranslateUi() = 0;
  void changeEvent(QEvent* aEvent) override;
  // The text colour of an edit, a spin box or a label.
  static void SetTextColor(QWidget* aWidget, QColor aColor);
  // A hint label shown in dark goldenrod below the control it explains.
  static QLabel* NewHintLabel(QWidget* aParent, QColor aColor);
  // The edit of an eight-digit tech number, starting at the default number.
  static QLineEdit* NewTechNumberEdit(QWidget* aParent);
  // The mark's colour on the controls it concerns and its hint shown or hidden.
  static void ShowMark(const TValueMark& aMark, std::initializer_list<QWidget*> aControls, QLabel* aHint);
  // Enter in aEdit runs aProcedure, as it stands then, when it is set, and goes no further: the
  // dialog's default button is not pressed. Unset, Enter does what it did.
  static void RunOnEnter(QLineEdit* aEdit, const std::function<void()>& aProcedure);
};

}  // namespace km
