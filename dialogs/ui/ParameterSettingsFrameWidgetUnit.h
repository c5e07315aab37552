#pragma once
// What the parameter settings frames share as widgets: each is a panel answering the frame
// interface, tells its host of every change of its controls (the host validates then), stacks
// each caption directly above its control so that a hidden row leaves no gap, and translates
// itself again when the language changes.
#include "dialogs/ParameterSettingsFrameInterfaceUnit.h"

#include <QColor>
#include <QWidget>

class QToolButton;

class QLabel;
class QLineEdit;
class QSpinBox;
class QVBoxLayout;

namespace km {

class TParameterSettingsFrameWidget : public QWidget, public IParameterSettingsFrame {
 public:
  // The text colour of an edit, a spin box or a label (ARGB).
  static void SetTextColor(QWidget* aWidget, uint32_t aColor);
  // The colour last set on the widget's text.
  static uint32_t TextColor(const QWidget* aWidget);

 protected:
  explicit TParameterSettingsFrameWidget(QWidget* aParent = nullptr);
  virtual void RetranslateUi() = 0;
  void changeEvent(QEvent* aEvent) override;
  // A caption and its control below it, appended to the frame's column.
  QLabel* AddRow(QWidget* aControl);
  // A control without caption (check boxes).
  void AddRow(QLayout* aLayout);
  void AddStretch();
  // A spin box of whole numbers showing aValue; the frames read its text, which a spin box sets
  // only when its value changes.
  QSpinBox* NewSpinBox(int aMinimum, int aMaximum, int aValue);
  // What the operator types into the edit is shown in upper case.
  static void ForceUpperCase(QLineEdit* aEdit);
  // A flat tool button of a list the frame edits, with the program's picture of its command.
  enum class TListCommand { Add, Remove, Edit, Help };
  QToolButton* NewListToolButton(TListCommand aCommand);
  QVBoxLayout* Column() const { return FColumn; }

 private:
  QVBoxLayout* FColumn;
};

}  // namespace km
