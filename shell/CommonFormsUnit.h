#pragma once
// The small dialogs every window uses: the irreversible-deletion prompt, the one-row and
// many-row table pickers, the period input, the read-only text viewer, and the container
// window that holds a document window detached from the main window's tabs.
#include "model/UserDialogsInterfaceUnit.h"

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QDateEdit;
class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimeEdit;
class QToolButton;

namespace km {

class TAttachableFrame;

// OK and Cancel at the bottom right, in the current language.
class TOkCancelDialog : public QDialog {
 public:
  QPushButton* OKButton;
  QPushButton* CancelButton;

 protected:
  explicit TOkCancelDialog(QWidget* aParent);
  // The dialog's contents go above the buttons.
  QWidget* Body() const { return FBody; }
  virtual void RetranslateUi();
  void changeEvent(QEvent* aEvent) override;

 private:
  QWidget* FBody;
};

class TDeletePromptForm : public TOkCancelDialog {
 public:
  TDeletePromptForm(const std::string& aCaption, const std::string& aPrompt, const std::string& aConfirmation,
                    QWidget* aParent = nullptr);
  QLabel* PromptLabel;
  QCheckBox* ConfirmationCheckBox;
};

// True when the operator ticked the confirmation and chose OK.
bool DeletePrompt(const std::string& aCaption, const std::string& aPrompt, const std::string& aConfirmation);
// Caption "Внимание", confirmation "Действие подтверждаю".
bool DeletePrompt(const std::string& aPrompt);
// The ready-made prompts, the name put in.
std::string DeleteAttachableFramePromptText(const std::string& aCaption);
std::string DeleteDevicePromptText(const std::string& aName);
std::string DeleteChannelPromptText(const std::string& aName);
std::string DeleteParameterPromptText(const std::string& aName);
std::string DeleteMonitoringElementPromptText();
bool DeleteAttachableFramePrompt(const std::string& aCaption);
bool DeleteDevicePrompt(const std::string& aName);
bool DeleteChannelPrompt(const std::string& aName);
bool DeleteParameterPrompt(const std::string& aName);
bool DeleteMonitoringElementPrompt();

using TStringRows = std::vector<std::vector<std::string>>;

// With aMultiSelect a check column comes first and the check tool bar shows.
class TStringGridSelectionForm : public TOkCancelDialog {
 public:
  TStringGridSelectionForm(const std::string& aCaption, const std::vector<std::string>& aHeaders,
                           const TStringRows& aRows, bool aMultiSelect, QWidget* aParent = nullptr);
  int SelectedRow() const;
  void SelectRow(int aRow);
  std::vector<bool> Checked() const;
  void SetChecked(const std::vector<bool>& aChecked);
  void CheckAll(bool aChecked);

  QTableWidget* StringGrid;
  QWidget* CheckControlToolBar;
  QToolButton* CheckAllSpeedButton;
  QToolButton* UncheckAllSpeedButton;

 protected:
  void RetranslateUi() override;
  void resizeEvent(QResizeEvent* aEvent) override;
  void showEvent(QShowEvent* aEvent) override;

 private:
  void LayoutColumns();
  bool FMultiSelect;
};

bool SelectStringGridRow(const std::string& aCaption, const std::vector<std::string>& aHeaders,
                         const TStringRows& aRows, int& aRowIndex);
bool SelectStringGridRows(const std::string& aCaption, const std::vector<std::string>& aHeaders,
                          const TStringRows& aRows, std::vector<bool>& aChecked);

// Start and end as Unix milliseconds UTC, shown as local dates and times to the second.
class TInputDateTimePeriodForm : public TOkCancelDialog {
 public:
  TInputDateTimePeriodForm(const std::string& aCaption, const std::string& aText, int64_t aStart, int64_t aEnd,
                           QWidget* aParent = nullptr);
  int64_t Start() const;
  int64_t End() const;

  QLabel* TextLabel;
  QDateEdit* StartDateEdit;
  QTimeEdit* StartTimeEdit;
  QDateEdit* EndDateEdit;
  QTimeEdit* EndTimeEdit;
};

bool InputDateTimePeriod(const std::string& aCaption, const std::string& aText, int64_t& aStart, int64_t& aEnd);
// "Временной период", the caption callers give the period input.
std::string TimePeriodCaption();

// A time of day to the second; entries below the minimum are set back to it. The operator
// dialogs' time editor, and the statistics windows' time settings.
class TInputTimeForm : public TOkCancelDialog {
 public:
  // aMinimumMs < 0: no minimum.
  TInputTimeForm(const std::string& aCaption, const std::string& aPrompt, int64_t aTimeMs, int64_t aMinimumMs,
                 QWidget* aParent = nullptr);
  int64_t TimeMs() const;

  QLabel* PromptLabel;
  QTimeEdit* TimeEdit;

 private:
  int64_t FMinimumMs;
};

bool InputTime(const std::string& aCaption, const std::string& aPrompt, int64_t& aTimeMs, int64_t aMinimumMs);

class TMemoForm : public TOkCancelDialog {
 public:
  TMemoForm(const std::string& aCaption, const std::string& aText, bool aWordWrap, QWidget* aParent = nullptr);
  QPlainTextEdit* Memo;
  // Runs when the form closes (a live log stops its source).
  std::function<void()> OnClose;

 protected:
  void done(int aResult) override;
};

void ShowMemo(const std::string& aCaption, const std::string& aText, bool aWordWrap);

// A document window detached from the tabs; its close handler decides whether it may close.
class TContainerForm : public QWidget {
 public:
  using TCloseEvent = std::function<void(TContainerForm& aContainer, QCloseEvent* aEvent)>;
  TContainerForm(QWidget* aOwner, TAttachableFrame* aAttachableFrame, TCloseEvent aCloseEvent);
  TAttachableFrame* GetAttachableFrame() const { return FAttachableFrame; }
  // Unparents the window and forgets it.
  TAttachableFrame* ExtractAttachableFrame();

 protected:
  void closeEvent(QCloseEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;

 private:
  TAttachableFrame* FAttachableFrame;
  TCloseEvent FCloseEvent;
};

// The message box of a question, not shown yet: its icon, its two buttons (named by their texts)
// and the proposed one as the default.
std::unique_ptr<QMessageBox> CreateQuestionBox(const TUserQuestion& aQuestion, QWidget* aParent = nullptr);
// Shows it modally; true on Yes or OK.
bool AskQuestion(const TUserQuestion& aQuestion);

// The operator dialogs (IUserDialogs) as Qt windows, registered by the desktop program.
void RegisterQtUserDialogs();
// What those dialogs open for an instrument's Wi-Fi block (none: the question is declined).
using TPassiveJSONWiFiConfigurationForm = std::function<bool(TKavexPassiveJSONWiFiConfiguration&)>;
void SetPassiveJSONWiFiConfigurationForm(TPassiveJSONWiFiConfigurationForm aForm);
// What those dialogs open for a data source's devices on air (none: nothing opens).
using TDataSourceClientsDialog = std::function<void(TDevice&)>;
void SetDataSourceClientsDialog(TDataSourceClientsDialog aDialog);

// A folder button: the chooser opens at the folder the button shows and, on OK, the button
// shows (and is named by) the folder chosen; false when cancelled.
bool ChooseButtonFolder(QPushButton* aButton, const std::string& aCaption);
// The colour (ARGB) of a button's text, such as a folder shown red while it does not exist.
void SetButtonTextColor(QPushButton* aButton, uint32_t aColor);

}  // namespace km
