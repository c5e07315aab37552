/*
 * Feeds a Qt table from callbacks and builds the period edits, buttons, check items and export
 * dialog of the windows' tool bars. The model caches its row and column counts in Reload and
 * fetches a cell's text when a view asks for it, so the callbacks must be assigned before Reload
 * is called. Forget cuts the model off from them before their owner goes. The period edits must be
 * created before they are set, read or given hints, since those methods use the four pointers
 * unchecked.
 */
#include "statistics/ui/StatisticTableViewUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "model/UserUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "shell/AttachableFrameUnit.h"
#include "statistics/ui/InputDialogsUnit.h"
#include "shell/ImageListIconsUnit.h"

#include <QAction>
#include <QDateEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>

namespace km {

KM_RESOURCESTRING(SPeriodStartTimeHint, "Время начала периода");
KM_RESOURCESTRING(SPeriodStartDateHint, "Дата начала периода");
KM_RESOURCESTRING(SPeriodEndTimeHint, "Время окончания периода");
KM_RESOURCESTRING(SPeriodEndDateHint, "Дата окончания периода");
KM_RESOURCESTRING(SStatisticSettingsHint, "Настройки");
KM_RESOURCESTRING(SAutoreportHint, "Автоматический отчёт");
KM_RESOURCESTRING(SSortItem, "Сортировка");
KM_RESOURCESTRING(SAscendingItem, "Сначала старые данные");
KM_RESOURCESTRING(SDescendingItem, "Сначала новые данные");
KM_RESOURCESTRING(SAutoResizeColumnsItem, "Автоматически выдерживать ширину столбцов");
KM_RESOURCESTRING(SSaveAsTextItem, "Сохранить в текстовом формате");
// The name shown in the dialog stands before the bar and the file mask after it; a translation
// changes the name and keeps the mask.
KM_RESOURCESTRING(STextFilesFilter, "Текстовые файлы|*.txt");
KM_RESOURCESTRING(SCsvFilesFilter, "Файлы CSV|*.csv");
KM_RESOURCESTRING(SPdfFilesFilter, "Файлы документов PDF|*.pdf");
KM_RESOURCESTRING(SAutoreportSettingsComment, "изменены настройки автоматического отчёта");
KM_RESOURCESTRING(SAutoResizeComment, "автоматическое выравнивание столбцов");

// A valid parent is a cell, and the cells of a flat table have no children, so Qt gets 0 for it.
int TStatisticTableModel::rowCount(const QModelIndex& aParent) const { return aParent.isValid() ? 0 : FRows; }

int TStatisticTableModel::columnCount(const QModelIndex& aParent) const { return aParent.isValid() ? 0 : FColumns; }

QVariant TStatisticTableModel::data(const QModelIndex& aIndex, int aRole) const {
  // The bounds are checked before the callback runs, because a view may still ask by old counts.
  // With 10 rows at the last Reload and 6 in the data side now, row 7 gives an empty value instead
  // of reading a missing row.
  if (!aIndex.isValid() || !CellTextFunction || !HoldsRow(aIndex.row()) || !HoldsColumn(aIndex.column())) return {};
  // The glyph column has a picture and no text. Its callback returns the image index as text, "-1"
  // for none; text that is not a number converts to 0 and so asks for image 0.
  if (aIndex.column() == GlyphColumn) {
    if (aRole != Qt::DecorationRole) return {};
    return StatisticTableGlyph(CellTextFunction(aIndex.column(), aIndex.row()).toInt());
  }
  // The tooltip repeats the cell's text, so a value cut off by a narrow column can still be read.
  if (aRole != Qt::DisplayRole && aRole != Qt::ToolTipRole) return {};
  return CellTextFunction(aIndex.column(), aIndex.row());
}

QVariant TStatisticTableModel::headerData(int aSection, Qt::Orientation aOrientation, int aRole) const {
  if (aOrientation != Qt::Horizontal || aRole != Qt::DisplayRole || !HeaderFunction || !HoldsColumn(aSection))
    return {};
  return HeaderFunction(aSection);
}

// A view asks only for what it was told, but the data side may have lost rows or columns since.
bool TStatisticTableModel::HoldsRow(int aRow) const {
  // Only the upper bound is tested: data() has already turned away invalid indexes, whose row is
  // negative.
  return aRow < FRows && RowCountFunction && aRow < RowCountFunction();
}

bool TStatisticTableModel::HoldsColumn(int aColumn) const {
  return aColumn < FColumns && ColumnCountFunction && aColumn < ColumnCountFunction();
}

// The counts may change only between the begin and end calls, which make the attached views drop
// their old indexes, selection included. A count callback that is not set gives 0.
void TStatisticTableModel::Reload() {
  beginResetModel();
  FRows = RowCountFunction ? RowCountFunction() : 0;
  FColumns = ColumnCountFunction ? ColumnCountFunction() : 0;
  endResetModel();
}

// The callbacks are cleared inside the reset, so views that ask again at its end find no rows or
// columns. A later Reload also stays at 0 until callbacks are assigned again.
void TStatisticTableModel::Forget() {
  beginResetModel();
  RowCountFunction = nullptr;
  ColumnCountFunction = nullptr;
  CellTextFunction = nullptr;
  HeaderFunction = nullptr;
  FRows = 0;
  FColumns = 0;
  endResetModel();
}

QIcon StatisticTableGlyph(int aIndex) { return aIndex < 0 ? QIcon() : StatisticTableImage(aIndex); }

namespace {

QDate ToQDate(TDateTime aValue) {
  const TDateParts parts = DecodeDateTime(aValue);
  return QDate(parts.Year, parts.Month, parts.Day);
}

// Fractions of a second are not carried over: 10:15:30.750 shows as 10:15:30, so a period set and
// read back can start slightly earlier.
QTime ToQTime(TDateTime aValue) {
  const TDateParts parts = DecodeDateTime(aValue);
  return QTime(parts.Hour, parts.Minute, parts.Second);
}

}  // namespace

TDateTime DateTimeFromQ(const QDate& aDate, const QTime& aTime) {
  return EncodeDate(aDate.year(), aDate.month(), aDate.day()) +
         EncodeTime(aTime.hour(), aTime.minute(), aTime.second(), 0);
}

// The tool bar is the parent of the edits and owns them; the struct keeps plain pointers, which
// are valid only while the tool bar lives.
void TPeriodEdits::Create(QToolBar* aToolBar) {
  const auto time = [&](const char* aName) {
    auto* edit = new QTimeEdit(aToolBar);
    edit->setObjectName(aName);
    edit->setDisplayFormat("HH:mm:ss");
    aToolBar->addWidget(edit);
    return edit;
  };
  const auto date = [&](const char* aName) {
    auto* edit = new QDateEdit(aToolBar);
    edit->setObjectName(aName);
    edit->setDisplayFormat("dd.MM.yyyy");
    edit->setCalendarPopup(true);
    aToolBar->addWidget(edit);
    return edit;
  };
  StartTime = time("StartTimeTimeEdit");
  StartDate = date("StartDateDateEdit");
  EndTime = time("EndTimeTimeEdit");
  EndDate = date("EndDateDateEdit");
}

// All four edits are silenced before the first one changes and released on return, so no slot sees
// the new start beside the old end.
void TPeriodEdits::Set(TDateTime aStart, TDateTime aEnd) {
  // The window shows the period it holds: no edit of the operator's, which asks for a read.
  const QSignalBlocker blockers[] = {QSignalBlocker(StartTime), QSignalBlocker(StartDate), QSignalBlocker(EndTime),
                                     QSignalBlocker(EndDate)};
  StartTime->setTime(ToQTime(aStart));
  StartDate->setDate(ToQDate(aStart));
  EndTime->setTime(ToQTime(aEnd));
  EndDate->setDate(ToQDate(aEnd));
}

TDateTime TPeriodEdits::Start() const { return DateTimeFromQ(StartDate->date(), StartTime->time()); }
TDateTime TPeriodEdits::End() const { return DateTimeFromQ(EndDate->date(), EndTime->time()); }

void TPeriodEdits::SetHints(const QString& aStartTime, const QString& aStartDate, const QString& aEndTime,
                            const QString& aEndDate) {
  const std::pair<QWidget*, QString> hints[] = {
      {StartTime, aStartTime}, {StartDate, aStartDate}, {EndTime, aEndTime}, {EndDate, aEndDate}};
  for (const auto& [edit, hint] : hints) {
    edit->setToolTip(hint);
    SetAccessibleHint(edit, hint);
  }
}

QToolButton* AddStatisticToolButton(QToolBar* aToolBar, const char* aName, int aImage) {
  auto* button = new QToolButton(aToolBar);
  button->setObjectName(aName);
  button->setAutoRaise(true);
  button->setIcon(StatisticTableImage(aImage));
  aToolBar->addWidget(button);
  return button;
}

void SetStatisticToolButtonHint(QToolButton* aButton, const QString& aHint) {
  aButton->setToolTip(aHint);
  SetAccessibleHint(aButton, aHint);
}

QAction* AddCheckItem(QMenu* aMenu, const char* aName, std::function<void(bool)> aChanged) {
  // The item starts without text; the caller sets it, and can set it again when the language
  // changes.
  auto* action = aMenu->addAction(QString());
  action->setObjectName(aName);
  action->setCheckable(true);
  // The signal is triggered, not toggled: setChecked from code does not emit it, so refreshing
  // check marks from the data side never runs aChanged.
  QObject::connect(action, &QAction::triggered, aMenu,
                   [aChanged = std::move(aChanged)](bool aChecked) { RunGuarded([&] { aChanged(aChecked); }); });
  return action;
}

// aBefore can bring the menu's items up to date before they show; if it throws, the menu does not
// open. The menu is held by plain pointer and must live as long as the button can be clicked.
void PopupMenuOnClick(QToolButton* aButton, QMenu* aMenu, std::function<void()> aBefore) {
  QObject::connect(aButton, &QToolButton::clicked, aButton, [aButton, aMenu, aBefore = std::move(aBefore)] {
    RunGuarded([&] {
      if (aBefore) aBefore();
      aMenu->popup(aButton->mapToGlobal(QPoint(0, aButton->height())));
    });
  });
}

void ExecuteTableExport(const std::string& aTitle, int aFormat,
                        const std::function<void(int aFormat, const std::string& aFile, const TUser* aUser)>& aWrite,
                        const std::string& aSaved) {
  // aFormat indexes this array unchecked, so it must be 0 to 2; 1 picks the CSV filter.
  const TResourceString* filters[] = {&STextFilesFilter, &SCsvFilesFilter, &SPdfFilesFilter};
  const std::string file =
      ExecuteSaveDialog(aTitle, LoadResString(*filters[aFormat]), TAttachableFrame::LastSaveFolder());
  // An empty name means no file was chosen: nothing is written and the last folder stays.
  if (file.empty()) return;
  // The folder is remembered before the write, so it is kept even when aWrite throws; the closing
  // message then does not appear.
  TAttachableFrame::SetLastSaveFolder(std::filesystem::path(file).parent_path().string());
  // The local holds the user for the whole write, as aWrite receives only a plain pointer.
  const TUserPtr user = LoggedUser();
  aWrite(aFormat, file, user.get());
  UserDialogs().ShowMessage(aSaved);
}

// Pairs each text defined above with its English form by address; a text added there needs its
// pair here too.
void RegisterStatisticTableViewTexts() {
  AddEnglishResourceStrings({
      {&SPeriodStartTimeHint, "Period start time"},
      {&SPeriodStartDateHint, "Period start date"},
      {&SPeriodEndTimeHint, "Period end time"},
      {&SPeriodEndDateHint, "Period end date"},
      {&SStatisticSettingsHint, "Settings"},
      {&SAutoreportHint, "Automatic report"},
      {&SSortItem, "Sort"},
      {&SAscendingItem, "Old data first"},
      {&SDescendingItem, "New data first"},
      {&SAutoResizeColumnsItem, "Automatic columns width"},
      {&SSaveAsTextItem, "Save as text"},
      {&STextFilesFilter, "Text files|*.txt"},
      {&SCsvFilesFilter, "CSV files|*.csv"},
      {&SPdfFilesFilter, "PDF files|*.pdf"},
      {&SAutoreportSettingsComment, "automatic report settings changed"},
      {&SAutoResizeComment, "automatic columns width"},
  });
}

}  // namespace km
