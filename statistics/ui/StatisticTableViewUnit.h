#pragma once
// What the grid and journal windows' views share: a virtual table model over a data side (only
// the cells on screen are asked for their texts), the period edits and the tool buttons and
// check items of their tool bars.
#include "base/DateUtils.h"
#include "platform/ResourceString.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <functional>
#include <string>

class QAction;
class QDate;
class QDateEdit;
class QMenu;
class QTime;
class QTimeEdit;
class QToolBar;
class QToolButton;
class QWidget;

namespace km {

class TUser;

// Texts both windows show.
KM_RESOURCESTRING_EXTERN(SPeriodStartTimeHint);
KM_RESOURCESTRING_EXTERN(SPeriodStartDateHint);
KM_RESOURCESTRING_EXTERN(SPeriodEndTimeHint);
KM_RESOURCESTRING_EXTERN(SPeriodEndDateHint);
KM_RESOURCESTRING_EXTERN(SStatisticSettingsHint);
KM_RESOURCESTRING_EXTERN(SAutoreportHint);
KM_RESOURCESTRING_EXTERN(SSortItem);
KM_RESOURCESTRING_EXTERN(SAscendingItem);
KM_RESOURCESTRING_EXTERN(SDescendingItem);
KM_RESOURCESTRING_EXTERN(SAutoResizeColumnsItem);
KM_RESOURCESTRING_EXTERN(SSaveAsTextItem);
KM_RESOURCESTRING_EXTERN(STextFilesFilter);
KM_RESOURCESTRING_EXTERN(SCsvFilesFilter);
KM_RESOURCESTRING_EXTERN(SPdfFilesFilter);
KM_RESOURCESTRING_EXTERN(SAutoreportSettingsComment);
KM_RESOURCESTRING_EXTERN(SAutoResizeComment);

class TStatisticTableModel : public QAbstractTableModel {
 public:
  explicit TStatisticTableModel(QObject* aParent) : QAbstractTableModel(aParent) {}

  std::function<int()> RowCountFunction;
  std::function<int()> ColumnCountFunction;
  // A cell's text; for the glyph column the image index, which becomes the cell's picture.
  std::function<QString(int aColumn, int aRow)> CellTextFunction;
  std::function<QString(int aColumn)> HeaderFunction;
  int GlyphColumn = 0;

  // The rows and columns as the views over the model were last told (Reload).
  int rowCount(const QModelIndex& aParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& aParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& aIndex, int aRole = Qt::DisplayRole) const override;
  QVariant headerData(int aSection, Qt::Orientation aOrientation, int aRole = Qt::DisplayRole) const override;
  // The data side changed: the counts are taken again and every view over the model asks again.
  void Reload();
  // Nothing is asked of the data side any more: the views over the model see it empty.
  void Forget();

 private:
  // Both the views and the data side have the row, the column.
  bool HoldsRow(int aRow) const;
  bool HoldsColumn(int aColumn) const;
  int FRows = 0;
  int FColumns = 0;
};

// The picture of a glyph index of the windows' image list; none for -1.
QIcon StatisticTableGlyph(int aIndex);

// The date-time a date edit and a time edit show together, in whole seconds.
TDateTime DateTimeFromQ(const QDate& aDate, const QTime& aTime);

// The four edits of a period, added to the tool bar in the order start time, start date, end
// time, end date.
struct TPeriodEdits {
  QTimeEdit* StartTime = nullptr;
  QDateEdit* StartDate = nullptr;
  QTimeEdit* EndTime = nullptr;
  QDateEdit* EndDate = nullptr;

  void Create(QToolBar* aToolBar);
  void Set(TDateTime aStart, TDateTime aEnd);
  TDateTime Start() const;
  TDateTime End() const;
  void SetHints(const QString& aStartTime, const QString& aStartDate, const QString& aEndTime, const QString& aEndDate);
};

// A button of a window's tool bar showing a common image; its hint is its accessible name.
QToolButton* AddStatisticToolButton(QToolBar* aToolBar, const char* aName, int aImage);
void SetStatisticToolButtonHint(QToolButton* aButton, const QString& aHint);
// A check item of a menu; aChanged runs (guarded) after the check mark changed.
QAction* AddCheckItem(QMenu* aMenu, const char* aName, std::function<void(bool)> aChanged);
// The save dialog of an export (0 text, 1 CSV, 2 PDF) titled aTitle in the last save folder; a
// chosen file becomes that folder, aWrite writes the export of the logged user into it and
// aSaved is shown.
void ExecuteTableExport(const std::string& aTitle, int aFormat,
                        const std::function<void(int aFormat, const std::string& aFile, const TUser* aUser)>& aWrite,
                        const std::string& aSaved);
// The button pops its menu up under itself when pressed.
void PopupMenuOnClick(QToolButton* aButton, QMenu* aMenu, std::function<void()> aBefore = {});

}  // namespace km
