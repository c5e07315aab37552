/*
 * Builds the shared dialogs of the program, the window that hosts a detached document window, and
 * the Qt implementation of IUserDialogs. The modal forms derive from TOkCancelDialog, which
 * supplies the buttons and an empty body for them to fill. A free function wraps each form: it
 * shows the form over the active window and, for input, writes the caller's variables back after
 * OK only. TQtUserDialogs forwards to these functions, so code that knows just the interface
 * reaches the same forms once RegisterQtUserDialogs has run. Dialogs that belong to a higher layer
 * are plugged in as callbacks held in two globals.
 */
#include "shell/CommonFormsUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/DateUtils.h"
#include "base/StringUtils.h"
#include "base/WholeSecondsUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "shell/AttachableFrameUnit.h"
#include "shell/ProgressFormUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace km {

namespace {

// The same in both languages, so RegisterCommonFormsTexts has no entry for it.
KM_RESOURCESTRING(SFormsOK, "OK");
KM_RESOURCESTRING(SFormsCancel, "Отмена");
KM_RESOURCESTRING(SDeletePromptCaption, "Внимание");
KM_RESOURCESTRING(SDeletePromptConfirmation, "Действие подтверждаю");
// The %s in the window, device, channel and parameter prompts takes the name of what is deleted;
// the monitoring element prompt has no name to fill in.
KM_RESOURCESTRING(SDeleteAttachableFramePrompt,
                  "Операция удаления необратима и уничтожит окно со всеми настройками и элементами. Если вы "
                  "действительно хотите навсегда удалить окно \"%s\", выставьте флаг подтверждения и нажмите кнопку "
                  "\"OK\"");
KM_RESOURCESTRING(SDeleteDevicePrompt,
                  "Операция удаления необратима и уничтожит прибор, его каналы и параметры со всеми настройками и "
                  "данными измерений. Если вы действительно хотите навсегда удалить прибор \"%s\", выставьте флаг "
                  "подтверждения и нажмите кнопку \"OK\"");
KM_RESOURCESTRING(SDeleteChannelPrompt,
                  "Операция удаления необратима и уничтожит канал и его параметры со всеми настройками и данными "
                  "измерений. Если вы действительно хотите навсегда удалить канал \"%s\", выставьте флаг "
                  "подтверждения и нажмите кнопку \"OK\"");
KM_RESOURCESTRING(SDeleteParameterPrompt,
                  "Операция удаления необратима и уничтожит параметр со всеми настройками и данными измерений. Если "
                  "вы действительно хотите навсегда удалить параметр \"%s\", выставьте флаг подтверждения и нажмите "
                  "кнопку \"OK\"");
KM_RESOURCESTRING(SDeleteMonitoringElementPrompt,
                  "Операция удаления необратима и уничтожит элемент мониторинга со всеми его настройками. Если вы "
                  "действительно хотите навсегда удалить элемент мониторинга, выставьте флаг подтверждения и нажмите "
                  "кнопку \"OK\"");
KM_RESOURCESTRING(SCheckAll, "Отметить все пункты");
KM_RESOURCESTRING(SUncheckAll, "Снять отметку со всех пунктов");
KM_RESOURCESTRING(STimePeriod, "Временной период");
// What a screen reader calls the four edits of a period.
KM_RESOURCESTRING(SPeriodStartDate, "Дата начала периода");
KM_RESOURCESTRING(SPeriodStartTime, "Время начала периода");
KM_RESOURCESTRING(SPeriodEndDate, "Дата конца периода");
KM_RESOURCESTRING(SPeriodEndTime, "Время конца периода");

// In pixels; LayoutColumns takes this and 8 more off the room it shares among the text columns.
constexpr int kCheckColumnWidth = 22;

// Local time, because the edits show and take local time; UtcMilliseconds is the way back.
QDateTime LocalDateTime(int64_t aMilliseconds) {
  // Whole seconds as every time text shows an instant.
  return QDateTime::fromSecsSinceEpoch(RoundMsToSeconds(aMilliseconds)).toLocalTime();
}

QTime TimeOfDay(int64_t aMs) {
  // QTime holds times within one day only. A negative value becomes midnight, and a whole day or
  // more becomes the last millisecond before midnight, where an unclamped value would give an
  // invalid time.
  return QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::clamp<int64_t>(aMs, 0, MSecsPerDay - 1)));
}

// Reads the date and time as local and returns UTC milliseconds in whole seconds. In a zone three
// hours ahead of UTC, 12:00:00 gives the instant 09:00:00 UTC.
int64_t UtcMilliseconds(const QDate& aDate, const QTime& aTime) {
  return QDateTime(aDate, aTime, Qt::LocalTime).toSecsSinceEpoch() * 1000;
}

}  // namespace

TOkCancelDialog::TOkCancelDialog(QWidget* aParent) : QDialog(aParent) {
  auto* layout = new QVBoxLayout(this);
  // Derived forms put their own layout on this widget. It takes the spare height, so the buttons
  // stay at the bottom edge.
  FBody = new QWidget(this);
  layout->addWidget(FBody, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  OKButton = new QPushButton(this);
  // Enter presses OK while the button is enabled.
  OKButton->setDefault(true);
  CancelButton = new QPushButton(this);
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  layout->addLayout(buttons);
  // accept and reject set what exec returns; the wrapper functions below compare it with Accepted.
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // Named with its class because a derived part does not exist yet at this point. A form with
  // texts of its own calls its version from its own constructor.
  TOkCancelDialog::RetranslateUi();
}

void TOkCancelDialog::RetranslateUi() {
  SetAccessibleText(OKButton, Q(SFormsOK));
  SetAccessibleText(CancelButton, Q(SFormsCancel));
}

void TOkCancelDialog::changeEvent(QEvent* aEvent) {
  // The call is virtual, so a language change while the dialog is open also renews the texts a
  // derived form sets in its override.
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QDialog::changeEvent(aEvent);
}

// ---- deletion prompt

TDeletePromptForm::TDeletePromptForm(const std::string& aCaption, const std::string& aPrompt,
                                     const std::string& aConfirmation, QWidget* aParent)
    : TOkCancelDialog(aParent) {
  setObjectName("TDeletePromptForm");
  setWindowTitle(Q(aCaption));
  setMinimumSize(480, 140);
  auto* layout = new QVBoxLayout(Body());
  // The outer dialog layout already has margins; a second set would indent the body against the
  // buttons.
  layout->setContentsMargins(0, 0, 0, 0);
  PromptLabel = new QLabel(Q(aPrompt), Body());
  PromptLabel->setWordWrap(true);
  ConfirmationCheckBox = new QCheckBox(Body());
  SetAccessibleText(ConfirmationCheckBox, Q(aConfirmation));
  layout->addWidget(PromptLabel, 1);
  layout->addWidget(ConfirmationCheckBox);
  // OK waits for the confirmation, and says so.
  auto updateOK = [this] {
    // The reason for a disabled OK is built from the check box's own text, so it names the very
    // box that has to be ticked.
    ApplyControlState(OKButton, ControlState(ConfirmationCheckBox->isChecked(),
                                             TickReason(ConfirmationCheckBox->text().toStdString())));
  };
  // toggled comes with a change only, so the first state, OK disabled, has to be set by hand.
  updateOK();
  connect(ConfirmationCheckBox, &QCheckBox::toggled, this, updateOK);
  // The prompt's text decides the height at the dialog's width: the label's own size hint wraps
  // it narrower, taller than it stands at 480 pixels.
  resize(480, std::max(hasHeightForWidth() ? heightForWidth(480) : sizeHint().height(), minimumHeight()));
}

bool DeletePrompt(const std::string& aCaption, const std::string& aPrompt, const std::string& aConfirmation) {
  TDeletePromptForm form(aCaption, aPrompt, aConfirmation, QApplication::activeWindow());
  // Closing the window or pressing Esc counts as a refusal, the same as Cancel.
  return form.exec() == QDialog::Accepted;
}

// The form with the standard caption and confirmation text. TQtUserDialogs::DeletePrompt ends up
// here, and with it the prompts for windows, devices, channels, parameters and monitoring
// elements.
bool DeletePrompt(const std::string& aPrompt) {
  return DeletePrompt(LoadResString(SDeletePromptCaption), aPrompt, LoadResString(SDeletePromptConfirmation));
}

// The texts are functions of their own, apart from the asking, so the wording can be had without
// opening a dialog.
std::string DeleteAttachableFramePromptText(const std::string& aCaption) {
  return LoadResStringFormat(SDeleteAttachableFramePrompt, {aCaption});
}
std::string DeleteDevicePromptText(const std::string& aName) {
  return LoadResStringFormat(SDeleteDevicePrompt, {aName});
}
std::string DeleteChannelPromptText(const std::string& aName) {
  return LoadResStringFormat(SDeleteChannelPrompt, {aName});
}
std::string DeleteParameterPromptText(const std::string& aName) {
  return LoadResStringFormat(SDeleteParameterPrompt, {aName});
}
std::string DeleteMonitoringElementPromptText() { return LoadResString(SDeleteMonitoringElementPrompt); }

// Through the registered dialogs, so that tests answer them.
bool DeleteAttachableFramePrompt(const std::string& aCaption) {
  return UserDialogs().DeletePrompt(DeleteAttachableFramePromptText(aCaption));
}
bool DeleteDevicePrompt(const std::string& aName) { return UserDialogs().DeletePrompt(DeleteDevicePromptText(aName)); }
bool DeleteChannelPrompt(const std::string& aName) {
  return UserDialogs().DeletePrompt(DeleteChannelPromptText(aName));
}
bool DeleteParameterPrompt(const std::string& aName) {
  return UserDialogs().DeletePrompt(DeleteParameterPromptText(aName));
}
bool DeleteMonitoringElementPrompt() { return UserDialogs().DeletePrompt(DeleteMonitoringElementPromptText()); }

// ---- table pickers

TStringGridSelectionForm::TStringGridSelectionForm(const std::string& aCaption,
                                                   const std::vector<std::string>& aHeaders, const TStringRows& aRows,
                                                   bool aMultiSelect, QWidget* aParent)
    : TOkCancelDialog(aParent), FMultiSelect(aMultiSelect) {
  setObjectName("TStringGridSelectionForm");
  setWindowTitle(Q(aCaption));
  setWindowFlag(Qt::WindowStaysOnTopHint);
  resize(458, 260);
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  CheckControlToolBar = new QWidget(Body());
  auto* bar = new QHBoxLayout(CheckControlToolBar);
  bar->setContentsMargins(0, 0, 0, 0);
  CheckAllSpeedButton = new QToolButton(CheckControlToolBar);
  // The two buttons show a ticked and an empty box; RetranslateUi gives them their words as hints.
  CheckAllSpeedButton->setText(QString::fromUtf8("\u2611"));
  UncheckAllSpeedButton = new QToolButton(CheckControlToolBar);
  UncheckAllSpeedButton->setText(QString::fromUtf8("\u2610"));
  bar->addWidget(CheckAllSpeedButton);
  bar->addWidget(UncheckAllSpeedButton);
  bar->addStretch(1);
  // With a single choice the bar is hidden but still made, so RetranslateUi finds its buttons in
  // both modes.
  CheckControlToolBar->setVisible(aMultiSelect);
  layout->addWidget(CheckControlToolBar);

  // The check column, when there is one, is column 0 and moves the texts one to the right: text 0
  // stands in column 1, text 2 in column 3.
  const int offset = aMultiSelect ? 1 : 0;
  StringGrid = new QTableWidget(static_cast<int>(aRows.size()), static_cast<int>(aHeaders.size()) + offset, Body());
  StringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  StringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  // The texts cannot be edited. The check marks still can be clicked, as those go by the item's
  // flags and not by the edit triggers.
  StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid->verticalHeader()->hide();
  StringGrid->setAccessibleName(Q(aCaption));
  StringGrid->setWordWrap(false);
  QStringList headers;
  // An empty heading over the check column keeps the labels in step with the texts.
  if (aMultiSelect) headers << QString();
  for (const std::string& h : aHeaders) headers << Q(h);
  StringGrid->setHorizontalHeaderLabels(headers);
  for (int r = 0; r < static_cast<int>(aRows.size()); ++r) {
    if (aMultiSelect) {
      auto* check = new QTableWidgetItem;
      check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      check->setCheckState(Qt::Unchecked);
      StringGrid->setItem(r, 0, check);
    }
    for (int c = 0; c < static_cast<int>(aHeaders.size()); ++c) {
      const auto& row = aRows[static_cast<size_t>(r)];
      // A row shorter than the headers is filled up with empty cells, and cells beyond the headers
      // are left out.
      StringGrid->setItem(
          r, c + offset,
          new QTableWidgetItem(c < static_cast<int>(row.size()) ? Q(row[static_cast<size_t>(c)]) : QString()));
    }
  }
  StringGrid->setAccessibleName(Q(aCaption));
  layout->addWidget(StringGrid, 1);
  auto updateOK = [this] {
    // OK goes by the selected row in both modes; the check marks have no part in it.
    ApplyControlState(OKButton, ControlState(!StringGrid->selectedItems().isEmpty(), SelectRowReason()));
  };
  updateOK();
  connect(StringGrid, &QTableWidget::itemSelectionChanged, this, updateOK);
  connect(StringGrid, &QTableWidget::cellDoubleClicked, this, [this](int, int) {
    // A double click does not pass through the button, so it has to respect the button's state
    // itself.
    if (OKButton->isEnabled()) accept();
  });
  connect(CheckAllSpeedButton, &QToolButton::clicked, this, [this] { CheckAll(true); });
  connect(UncheckAllSpeedButton, &QToolButton::clicked, this, [this] { CheckAll(false); });
  // Run again for the hints of this class: the base constructor could only set the texts of OK and
  // Cancel.
  RetranslateUi();
  LayoutColumns();
}

void TStringGridSelectionForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  SetAccessibleHint(CheckAllSpeedButton, Q(SCheckAll));
  SetAccessibleHint(UncheckAllSpeedButton, Q(SUncheckAll));
}

// Shares the width of the grid among the text columns; the check column keeps its fixed width.
// Called on construction, on showing and on each resize, since the widths are computed from the
// viewport as it is then.
void TStringGridSelectionForm::LayoutColumns() {
  const int checks = FMultiSelect ? 1 : 0;
  const int texts = StringGrid->columnCount() - checks;
  if (checks) StringGrid->setColumnWidth(0, kCheckColumnWidth);
  // Without text columns there is nothing to share out, and the division by their number below
  // would be by zero.
  if (texts <= 0) return;
  const int room = StringGrid->viewport()->width() - checks * (kCheckColumnWidth + 8);
  // The room shared in proportion to what each column's texts need, so a long name is not cut
  // while a short number has room to spare.
  std::vector<int> wanted;
  int total = 0;
  for (int c = checks; c < StringGrid->columnCount(); ++c) {
    const QTableWidgetItem* header = StringGrid->horizontalHeaderItem(c);
    // The widest of the heading and the column's cells decides. The 16 and 12 pixels added to the
    // measured texts leave room for the cell's edges.
    int width = header ? StringGrid->horizontalHeader()->fontMetrics().horizontalAdvance(header->text()) + 16 : 0;
    for (int r = 0; r < StringGrid->rowCount(); ++r)
      if (const QTableWidgetItem* item = StringGrid->item(r, c))
        width = std::max(width, StringGrid->fontMetrics().horizontalAdvance(item->text()) + 12);
    wanted.push_back(width);
    total += width;
  }
  for (int c = checks; c < StringGrid->columnCount(); ++c) {
    // With 400 pixels of room and wanted widths of 60 and 140, the total is 200 and the shares are
    // 120 and 280. Columns that want more than there is shrink in the same proportion. The index
    // is shifted because wanted has no entry for the check column.
    const int share = total > 0 ? room * wanted[static_cast<size_t>(c - checks)] / total : room / texts;
    // At least 20 pixels, so that a column stays visible and can be dragged wider. With many
    // narrow columns the sum may then exceed the room, and the grid scrolls.
    StringGrid->setColumnWidth(c, std::max(share, 20));
  }
}

void TStringGridSelectionForm::resizeEvent(QResizeEvent* aEvent) {
  // The base class goes first, so that its handling is done before the columns are measured.
  TOkCancelDialog::resizeEvent(aEvent);
  LayoutColumns();
}

void TStringGridSelectionForm::showEvent(QShowEvent* aEvent) {
  TOkCancelDialog::showEvent(aEvent);
  // The grid has its width only once the dialog's layout ran.
  layout()->activate();
  LayoutColumns();
}

int TStringGridSelectionForm::SelectedRow() const {
  const auto rows = StringGrid->selectionModel()->selectedRows();
  // The grid allows one selected row, so the first is the selected one; -1 stands for none.
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TStringGridSelectionForm::SelectRow(int aRow) {
  // An index outside the table, such as -1 for no proposal, selects nothing, and OK then stays
  // disabled until the operator picks a row.
  if (aRow >= 0 && aRow < StringGrid->rowCount()) StringGrid->selectRow(aRow);
}

std::vector<bool> TStringGridSelectionForm::Checked() const {
  std::vector<bool> checked;
  for (int r = 0; r < StringGrid->rowCount(); ++r)
    checked.push_back(FMultiSelect && StringGrid->item(r, 0)->checkState() == Qt::Checked);
  // The result has as many entries as the grid has rows; without a check column they are all
  // false, since FMultiSelect is tested before the cell is read.
  return checked;
}

void TStringGridSelectionForm::SetChecked(const std::vector<bool>& aChecked) {
  if (!FMultiSelect) return;
  // Stops at the shorter of the two: rows beyond the vector keep their marks, and surplus entries
  // are ignored.
  for (int r = 0; r < StringGrid->rowCount() && r < static_cast<int>(aChecked.size()); ++r)
    StringGrid->item(r, 0)->setCheckState(aChecked[static_cast<size_t>(r)] ? Qt::Checked : Qt::Unchecked);
}

void TStringGridSelectionForm::CheckAll(bool aChecked) {
  // A vector as long as the grid, so SetChecked reaches each row. In single choice SetChecked
  // returns at once.
  SetChecked(std::vector<bool>(static_cast<size_t>(StringGrid->rowCount()), aChecked));
}

bool SelectStringGridRow(const std::string& aCaption, const std::vector<std::string>& aHeaders,
                         const TStringRows& aRows, int& aRowIndex) {
  TStringGridSelectionForm form(aCaption, aHeaders, aRows, false, QApplication::activeWindow());
  // aRowIndex goes both ways: it comes in as the row to propose and leaves as the chosen one. On
  // Cancel it keeps its value.
  form.SelectRow(aRowIndex);
  if (form.exec() != QDialog::Accepted) return false;
  aRowIndex = form.SelectedRow();
  return true;
}

bool SelectStringGridRows(const std::string& aCaption, const std::vector<std::string>& aHeaders,
                          const TStringRows& aRows, std::vector<bool>& aChecked) {
  TStringGridSelectionForm form(aCaption, aHeaders, aRows, true, QApplication::activeWindow());
  // aChecked may come in empty or short; the missing rows start without a mark. After OK it has
  // exactly one entry per row, in the order of aRows.
  form.SetChecked(aChecked);
  if (form.exec() != QDialog::Accepted) return false;
  aChecked = form.Checked();
  return true;
}

// ---- period

TInputDateTimePeriodForm::TInputDateTimePeriodForm(const std::string& aCaption, const std::string& aText,
                                                   int64_t aStart, int64_t aEnd, QWidget* aParent)
    : TOkCancelDialog(aParent) {
  setObjectName("TInputDateTimePeriodForm");
  setWindowTitle(Q(aCaption));
  setMinimumWidth(460);
  auto* layout = new QGridLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  TextLabel = new QLabel(Q(aText), Body());
  TextLabel->setWordWrap(true);
  // Spans the five columns of the line below it: start date, start time, dash, end date, end time.
  layout->addWidget(TextLabel, 0, 0, 1, 5);
  // Both instants come in as UTC milliseconds and are split into a local date and a local time,
  // one edit for each.
  const QDateTime start = LocalDateTime(aStart), end = LocalDateTime(aEnd);
  StartDateEdit = new QDateEdit(start.date(), Body());
  StartTimeEdit = new QTimeEdit(start.time(), Body());
  EndDateEdit = new QDateEdit(end.date(), Body());
  EndTimeEdit = new QTimeEdit(end.time(), Body());
  for (QDateEdit* e : {StartDateEdit, EndDateEdit}) {
    e->setCalendarPopup(true);
    e->setDisplayFormat("dd.MM.yyyy");
  }
  // In Qt's format "HH" is the 24-hour clock and "mm" the minutes, while the months of the date
  // edits are "MM".
  for (QTimeEdit* e : {StartTimeEdit, EndTimeEdit}) e->setDisplayFormat("HH:mm:ss");
  // The edits have no captions of their own on the form, so a screen reader depends on these
  // names.
  StartDateEdit->setAccessibleName(Q(SPeriodStartDate));
  StartTimeEdit->setAccessibleName(Q(SPeriodStartTime));
  EndDateEdit->setAccessibleName(Q(SPeriodEndDate));
  EndTimeEdit->setAccessibleName(Q(SPeriodEndTime));
  layout->addWidget(StartDateEdit, 1, 0);
  layout->addWidget(StartTimeEdit, 1, 1);
  layout->addWidget(new QLabel(QString::fromUtf8("\u2014"), Body()), 1, 2, Qt::AlignCenter);
  layout->addWidget(EndDateEdit, 1, 3);
  layout->addWidget(EndTimeEdit, 1, 4);
}

int64_t TInputDateTimePeriodForm::Start() const {
  // Each call combines the two edits anew, so the result follows what the form shows at that
  // moment.
  return UtcMilliseconds(StartDateEdit->date(), StartTimeEdit->time());
}
int64_t TInputDateTimePeriodForm::End() const { return UtcMilliseconds(EndDateEdit->date(), EndTimeEdit->time()); }

bool InputDateTimePeriod(const std::string& aCaption, const std::string& aText, int64_t& aStart, int64_t& aEnd) {
  TInputDateTimePeriodForm form(aCaption, aText, aStart, aEnd, QApplication::activeWindow());
  if (form.exec() != QDialog::Accepted) return false;
  // The two ends are handed back as entered, without being compared with each other.
  aStart = form.Start();
  aEnd = form.End();
  return true;
}

std::string TimePeriodCaption() { return LoadResString(STimePeriod); }

// ---- time of day

TInputTimeForm::TInputTimeForm(const std::string& aCaption, const std::string& aPrompt, int64_t aTimeMs,
                               int64_t aMinimumMs, QWidget* aParent)
    : TOkCancelDialog(aParent), FMinimumMs(aMinimumMs) {
  setObjectName("TInputTimeForm");
  setWindowTitle(Q(aCaption));
  setFixedSize(320, 140);
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  PromptLabel = new QLabel(Body());
  PromptLabel->setWordWrap(true);
  TimeEdit = new QTimeEdit(Body());
  TimeEdit->setDisplayFormat("HH:mm:ss");
  TimeEdit->setTime(TimeOfDay(aTimeMs));
  SetAccessibleCaption(PromptLabel, TimeEdit, Q(aPrompt));
  layout->addWidget(PromptLabel);
  layout->addWidget(TimeEdit);
  layout->addStretch(1);
  connect(TimeEdit, &QTimeEdit::timeChanged, this, [this](QTime aTime) {
    // The time is counted in milliseconds from midnight, the unit of FMinimumMs.
    const int64_t bounded = BoundTimeOfDay(aTime.msecsSinceStartOfDay(), FMinimumMs);
    // Setting the time raises timeChanged again and brings the control back into this handler. The
    // comparison ends that round as soon as the time already equals its bounded value.
    if (bounded != aTime.msecsSinceStartOfDay()) TimeEdit->setTime(TimeOfDay(bounded));
  });
}

// Milliseconds since midnight: 01:30:00 gives 5400000.
int64_t TInputTimeForm::TimeMs() const { return TimeEdit->time().msecsSinceStartOfDay(); }

bool InputTime(const std::string& aCaption, const std::string& aPrompt, int64_t& aTimeMs, int64_t aMinimumMs) {
  TInputTimeForm form(aCaption, aPrompt, aTimeMs, aMinimumMs, QApplication::activeWindow());
  if (form.exec() != QDialog::Accepted) return false;
  // Written after OK only; on Cancel the caller's time stays as it was.
  aTimeMs = form.TimeMs();
  return true;
}

// ---- memo

TMemoForm::TMemoForm(const std::string& aCaption, const std::string& aText, bool aWordWrap, QWidget* aParent)
    : TOkCancelDialog(aParent) {
  setObjectName("TMemoForm");
  setWindowTitle(Q(aCaption));
  setMinimumSize(480, 320);
  resize(640, 320);
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  Memo = new QPlainTextEdit(Body());
  // The text can still be selected and copied.
  Memo->setReadOnly(true);
  // Without wrapping, long lines keep their shape and the memo scrolls sideways, which suits text
  // laid out in columns.
  Memo->setLineWrapMode(aWordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  Memo->setPlainText(Q(aText));
  Memo->setAccessibleName(Q(aCaption));
  layout->addWidget(Memo);
}

// Qt leads OK, Cancel, Esc and the window's close button through done, so this one override
// catches each way of closing. OnClose runs while the dialog is still on the screen.
void TMemoForm::done(int aResult) {
  if (OnClose) RunGuarded(OnClose);
  TOkCancelDialog::done(aResult);
}

void ShowMemo(const std::string& aCaption, const std::string& aText, bool aWordWrap) {
  TMemoForm form(aCaption, aText, aWordWrap);
  // The result is dropped, because there is nothing to confirm: OK and Cancel both just close the
  // memo.
  form.exec();
}

// ---- container

TContainerForm::TContainerForm(QWidget* aOwner, TAttachableFrame* aAttachableFrame, TCloseEvent aCloseEvent)
    : QWidget(aOwner, Qt::Window), FAttachableFrame(aAttachableFrame), FCloseEvent(std::move(aCloseEvent)) {
  setObjectName("TContainerForm");
  setMinimumSize(240, 320);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (aAttachableFrame) {
    // The container becomes the Qt parent and would delete the frame along with itself;
    // ExtractAttachableFrame undoes that.
    aAttachableFrame->setParent(this);
    layout->addWidget(aAttachableFrame);
    // Qt hides a widget when its parent changes, so it has to be shown again.
    aAttachableFrame->show();
    // The design size, which the frame noted before its settings were loaded.
    resize(aAttachableFrame->OriginalWidth(), aAttachableFrame->OriginalHeight());
    setWindowTitle(QString::fromStdString(aAttachableFrame->Caption()));
  }
  // Centres the window over the owner's top-level window. With the owner's centre at (800, 500)
  // and a size of 640 by 480, whose own centre is (319, 239), the corner goes to (481, 261). It
  // follows resize because it depends on the final size.
  if (aOwner) move(aOwner->window()->frameGeometry().center() - rect().center());
}

// Gives the frame back without a parent, so it outlives this window and the caller answers for it
// from then on. A second call returns null.
TAttachableFrame* TContainerForm::ExtractAttachableFrame() {
  TAttachableFrame* frame = FAttachableFrame;
  if (frame) {
    layout()->removeWidget(frame);
    frame->setParent(nullptr);
  }
  // From now on closeEvent lets the window close without asking, and keyPressEvent has no frame to
  // offer keys to.
  FAttachableFrame = nullptr;
  return frame;
}

void TContainerForm::closeEvent(QCloseEvent* aEvent) {
  // While a frame is hosted, the callback decides through the event whether the window closes. An
  // empty container, or one without a callback, simply closes.
  if (FAttachableFrame && FCloseEvent)
    FCloseEvent(*this, aEvent);
  else
    aEvent->accept();
}

// Offers the frame the keys it has not seen yet. KeyDownFromHost refuses a key that came up from
// inside the frame, so none is handled there twice, and what is refused gets Qt's usual handling.
void TContainerForm::keyPressEvent(QKeyEvent* aEvent) {
  // The hosted window's keys.
  if (FAttachableFrame && FAttachableFrame->KeyDownFromHost(aEvent)) return;
  QWidget::keyPressEvent(aEvent);
}

// ---- the operator dialogs

namespace {

// Buttons made by Qt's own boxes get their accessible names here, after their texts are final.
void NameButtonsByText(QWidget& aDialog) {
  for (QAbstractButton* button : aDialog.findChildren<QAbstractButton*>()) SetAccessibleText(button, button->text());
}

void ShowMessageBox(QMessageBox::Icon aIcon, const std::string& aText) {
  QMessageBox box(aIcon, QStringLiteral("Kavex Merovia"), Q(aText), QMessageBox::Ok, QApplication::activeWindow());
  NameButtonsByText(box);
  box.exec();
}

}  // namespace

// Builds the box without showing it; AskQuestion shows it and reads the answer. The yes button is
// added first, followed by the no button, whichever pair of texts the question asks for.
std::unique_ptr<QMessageBox> CreateQuestionBox(const TUserQuestion& aQuestion, QWidget* aParent) {
  const bool warning = aQuestion.Kind == TUserQuestion::TKind::Warning;
  auto box =
      std::make_unique<QMessageBox>(warning ? QMessageBox::Warning : QMessageBox::Question,
                                    QStringLiteral("Kavex Merovia"), Q(aQuestion.Text), QMessageBox::NoButton, aParent);
  const bool yesNo = aQuestion.Buttons == TUserQuestion::TButtons::YesNo;
  QPushButton* yes = box->addButton(Q(yesNo ? SMsgDlgYes : SFormsOK), QMessageBox::YesRole);
  QPushButton* no = box->addButton(Q(yesNo ? SMsgDlgNo : SFormsCancel), QMessageBox::NoRole);
  // Enter takes the proposed answer, so a question with a dangerous yes should come with
  // ProposeYes off.
  box->setDefaultButton(aQuestion.ProposeYes ? yes : no);
  // Esc and the window's close button count as no. Buttons added by role do not tell Qt this by
  // themselves in every case, so it is named outright.
  box->setEscapeButton(no);
  NameButtonsByText(*box);
  return box;
}

bool AskQuestion(const TUserQuestion& aQuestion) {
  std::unique_ptr<QMessageBox> box = CreateQuestionBox(aQuestion, QApplication::activeWindow());
  // CreateQuestionBox returns the box alone, so the yes button is found by its place at the front
  // of the list.
  QAbstractButton* yes = box->buttons().value(0);
  box->exec();
  return box->clickedButton() == yes;
}

namespace {

// The Wi-Fi dialog lives with the settings dialogs above this layer, which register it.
TPassiveJSONWiFiConfigurationForm GPassiveJSONWiFiConfigurationForm;
// The devices-on-air dialog lives there too.
TDataSourceClientsDialog GDataSourceClientsDialog;

// The implementation of IUserDialogs that shows real windows. Most methods pass on to the
// functions of this unit; the simple questions are built on Qt's own boxes.
class TQtUserDialogs : public IUserDialogs {
 public:
  void ShowMessage(const std::string& aText) override { ShowMessageBox(QMessageBox::Information, aText); }
  void ShowWarning(const std::string& aText) override { ShowMessageBox(QMessageBox::Warning, aText); }
  bool AskYesNo(const std::string& aQuestion) override {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Kavex Merovia"), Q(aQuestion), QMessageBox::NoButton,
                    QApplication::activeWindow());
    QPushButton* yes = box.addButton(Q(SMsgDlgYes), QMessageBox::YesRole);
    QPushButton* no = box.addButton(Q(SMsgDlgNo), QMessageBox::NoRole);
    // No is proposed, so that an Enter pressed in haste does not agree to anything.
    box.setDefaultButton(no);
    NameButtonsByText(box);
    box.exec();
    return box.clickedButton() == yes;
  }
  // The namespace is needed: inside the class the bare name means this method, which would call
  // itself without end. The same goes for InputTime, SelectStringGridRow and ShowMemo below.
  bool DeletePrompt(const std::string& aPrompt) override { return km::DeletePrompt(aPrompt); }
  bool InputQuery(const std::string& aCaption, const std::string& aPrompt, std::string& aValue) override {
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(Q(aCaption));
    dialog.setLabelText(Q(aPrompt));
    dialog.setTextValue(Q(aValue));
    dialog.setOkButtonText(Q(SFormsOK));
    dialog.setCancelButtonText(Q(SFormsCancel));
    NameButtonsByText(dialog);
    // Qt makes the edit itself and hands out no pointer to it, so it is searched for by type. The
    // prompt becomes its name for screen readers.
    if (QLineEdit* edit = dialog.findChild<QLineEdit*>()) edit->setAccessibleName(Q(aPrompt));
    if (dialog.exec() != QDialog::Accepted) return false;
    // The caller's value is replaced after OK only; an empty text is accepted like any other.
    aValue = dialog.textValue().toStdString();
    return true;
  }
  bool InputTime(const std::string& aCaption, const std::string& aPrompt, int64_t& aValue, int64_t aMinimum) override {
    return km::InputTime(aCaption, aPrompt, aValue, aMinimum);
  }
  bool SelectStringGridRow(const std::string& aCaption, const std::vector<std::string>& aHeaders,
                           const TStringRows& aRows, int& aRowIndex) override {
    return km::SelectStringGridRow(aCaption, aHeaders, aRows, aRowIndex);
  }
  std::shared_ptr<IProgressForm> CreateProgressForm(const std::string& aCaption, const std::string& aLabel,
                                                    int aMaxProgress, bool aCancellable,
                                                    std::function<void()> aCancelCallback) override {
    return CreateQtProgressForm(aCaption, aLabel, aMaxProgress, aCancellable, std::move(aCancelCallback));
  }
  void ShowMemo(const std::string& aCaption, const std::string& aText) override {
    // Shown without word wrap.
    km::ShowMemo(aCaption, aText, false);
  }
  bool ExecutePassiveJSONWiFiConfigurationForm(TKavexPassiveJSONWiFiConfiguration& aConfiguration) override {
    // Until the layer above has registered its form, the answer of the interface's own default
    // method is used.
    return GPassiveJSONWiFiConfigurationForm ? GPassiveJSONWiFiConfigurationForm(aConfiguration)
                                             : IUserDialogs::ExecutePassiveJSONWiFiConfigurationForm(aConfiguration);
  }
  bool Ask(const TUserQuestion& aQuestion) override { return AskQuestion(aQuestion); }
  void ShowDataSourceClients(TDevice& aDevice) override {
    // Without a registered dialog the request passes without effect.
    if (GDataSourceClientsDialog) GDataSourceClientsDialog(aDevice);
  }
};

}  // namespace

// Has to run before UserDialogs is expected to show these windows; the prompts above go through it
// as well.
void RegisterQtUserDialogs() { SetUserDialogs(std::make_shared<TQtUserDialogs>()); }

// The last registered form counts, and an empty function brings back the interface's default.
void SetPassiveJSONWiFiConfigurationForm(TPassiveJSONWiFiConfigurationForm aForm) {
  GPassiveJSONWiFiConfigurationForm = std::move(aForm);
}

void SetDataSourceClientsDialog(TDataSourceClientsDialog aDialog) { GDataSourceClientsDialog = std::move(aDialog); }

void RegisterCommonFormsTexts() {
  AddEnglishResourceStrings({
      {&SFormsCancel, "Cancel"},
      {&SDeletePromptCaption, "Attention"},
      {&SDeletePromptConfirmation, "Confirm the action"},
      {&SDeleteAttachableFramePrompt,
       "The delete operation is irreversible and will destroy the form along with all its settings and elements. If "
       "you really want to permanently delete the \"%s\" form, check the confirmation checkbox and click \"OK\""},
      {&SDeleteDevicePrompt,
       "The delete operation is irreversible and will destroy the device, its channels and parameters along with all "
       "their settings and measurement data. If you really want to permanently delete the \"%s\" device, check the "
       "confirmation checkbox and click \"OK\""},
      {&SDeleteChannelPrompt,
       "The delete operation is irreversible and will destroy the channel and its parameters along with all their "
       "settings and measurement data. If you really want to permanently delete the \"%s\" channel, check the "
       "confirmation checkbox and click \"OK\""},
      {&SDeleteParameterPrompt,
       "The delete operation is irreversible and will destroy the parameter along with all its settings and "
       "measurement data. If you really want to permanently delete the \"%s\" parameter, check the confirmation "
       "checkbox and click \"OK\""},
      {&SDeleteMonitoringElementPrompt,
       "The delete operation is irreversible and will destroy the monitoring element along with all its settings . If "
       "you really want to permanently delete the monitoring element, check the confirmation checkbox and click "
       "\"OK\""},
      {&SCheckAll, "Check all"},
      {&SUncheckAll, "Uncheck all"},
      {&STimePeriod, "Time period"},
      {&SPeriodStartDate, "Start date of the period"},
      {&SPeriodStartTime, "Start time of the period"},
      {&SPeriodEndDate, "End date of the period"},
      {&SPeriodEndTime, "End time of the period"},
  });
}

// The button's text doubles as the storage of the chosen folder: it is read as the starting point
// and rewritten after a choice. Returns false, with the text unchanged, when the operator cancels
// or nothing is selected.
bool ChooseButtonFolder(QPushButton* aButton, const std::string& aCaption) {
  QFileDialog chooser(aButton->window(), QString::fromStdString(aCaption), ShownText(aButton->text()));
  // Qt's own dialog is used in place of the system's, so the two folder settings below are carried
  // out by Qt itself.
  chooser.setOption(QFileDialog::DontUseNativeDialog);
  chooser.setFileMode(QFileDialog::Directory);
  chooser.setOption(QFileDialog::ShowDirsOnly);
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return false;
  SetAccessibleText(aButton, AsWritten(chooser.selectedFiles().first()));
  return true;
}

void SetButtonTextColor(QPushButton* aButton, uint32_t aColor) {
  // A copy of the present palette with one role changed, so the button's other colours stay as
  // they are.
  QPalette palette = aButton->palette();
  // The colour is read as 0xAARRGGBB: 0xFFFF0000 is an opaque red, while 0x00FF0000 would be fully
  // transparent because its alpha is zero.
  palette.setColor(QPalette::ButtonText, QColor::fromRgba(aColor));
  aButton->setPalette(palette);
}

}  // namespace km
