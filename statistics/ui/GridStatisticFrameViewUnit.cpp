/*
 * Puts a window with a toolbar, menus and a table over a TGridStatisticFrame document, which
 * supplies the rows, columns, texts and display settings. The table's model gets its counts, cells
 * and headers through functions that ask the document when called, so Present reloads the model
 * and then fits column visibility and widths to it. Menu items write straight into the document's
 * fields; column visibility goes through SetColumnVisible and is reported with Changed. Views
 * enter a shared registry when built and leave it when destroyed, and the creating, activating and
 * wrapping functions go through that registry. RegisterGridStatisticFrameView connects the window
 * kind to the rest of the program.
 */
#include "statistics/ui/GridStatisticFrameViewUnit.h"

#include "base/LanguageManagerUnit.h"
#include "shell/text/QtTextUnit.h"
#include "statistics/ui/AttachableFrameKindViewsUnit.h"
#include "statistics/ui/InputDialogsUnit.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace km {

// The texts given here are Russian; their English counterparts are added in
// RegisterGridStatisticFrameView, keyed by the address of each string, so a string added here
// needs an entry there too.
KM_RESOURCESTRING(SGridUpdateHint, "Вывести таблицу архивных значений");
KM_RESOURCESTRING(SAddColumnHint, "Добавить столбец в таблицу");
KM_RESOURCESTRING(SSaveGridHint, "Сохранить таблицу");
KM_RESOURCESTRING(SRemoveColumnHint, "Удалить столбец из таблицы");
KM_RESOURCESTRING(SColumnsVisibilityHint, "Отображаемые столбцы");
KM_RESOURCESTRING(SColumnsOrderHint, "Порядок столбцов");
KM_RESOURCESTRING(SGridAutoUpdateModeHint, "Режим автообновления таблицы");
KM_RESOURCESTRING(SShowDataSourceItem, "Показывать источник данных");
KM_RESOURCESTRING(SShowNotesItem, "Показывать пояснения");
KM_RESOURCESTRING(SHighlightThresholdsItem, "Выделять нарушения пороговых значений");
KM_RESOURCESTRING(SGridSaveAsCsvItem, "Сохранить в CSV-формате (Excel-совместимом)");
KM_RESOURCESTRING(SGridSaveAsPdfItem, "Сохранить в формате PDF");
KM_RESOURCESTRING(SGridFileTitle, "Файл таблицы");
KM_RESOURCESTRING(SGridSaved, "Таблица сохранена");
// The %s placeholder stands in the English text as well; a reworded prompt has to keep it in both
// languages.
KM_RESOURCESTRING(SRemoveColumnPrompt, "Удалить столбец \"%s\" из таблицы?");
KM_RESOURCESTRING(SGridCommentCaption, "Комментарий таблицы");
KM_RESOURCESTRING(SGridCommentPrompt, "Введите комментарий к этой таблице (отображается при экспорте)");
KM_RESOURCESTRING(SGridNewWindow, "Окно просмотра статистики в табличном виде");
// From here on the strings are change comments handed to Changed or to the setting helpers, not
// labels of controls, hence the lower case.
KM_RESOURCESTRING(SColumnsOrderComment, "порядок столбцов");
KM_RESOURCESTRING(SColumnRemovedComment, "удалён столбец");
KM_RESOURCESTRING(SColumnVisibilityComment, "видимость столбца");
KM_RESOURCESTRING(SGridDataTypesComment, "тип выводимых данных");
KM_RESOURCESTRING(SHighlightComment, "выделение нарушений пороговых значений");
KM_RESOURCESTRING(SNotesComment, "отображение пояснений");
KM_RESOURCESTRING(SDataSourceComment, "отображение типа данных");
KM_RESOURCESTRING(SGridSortComment, "сортировка записей");

namespace {

// The registry is a function-local static, built on the first call, so it does not depend on the
// order in which other global objects are initialised. The constructor, the destructor and the
// free functions below all work on this one instance.
TStatisticViews<TGridStatisticFrameView, TGridStatisticFrame>& GridViewRegistry() {
  static TStatisticViews<TGridStatisticFrameView, TGridStatisticFrame> views;
  return views;
}

}  // namespace

// The base is initialised before FDocument, so aDocument is passed on as it is first and moved
// from only in the last initialiser; moving it earlier would hand on an empty pointer. Texts go to
// the base as addresses of resource strings rather than as finished text, which leaves the choice
// of language to the moment of use.
TGridStatisticFrameView::TGridStatisticFrameView(std::shared_ptr<TGridStatisticFrame> aDocument)
    : TStatisticToolBarView(aDocument,
                            {.ClassName = "TGridStatisticFrame",
                             .IconImageIndex = IconImageIndex,
                             .AddDeletePermission = TUserPermission::upAddDeleteGrids,
                             .EditPermission = TUserPermission::upEditGrids,
                             .Free =
                                 [](const TStatisticFrame* aFrame) {
                                   // The downcast holds because this view's constructor accepts
                                   // nothing but a TGridStatisticFrame document.
                                   FreeGridStatisticFrame(static_cast<const TGridStatisticFrame*>(aFrame));
                                 }},
                            {.UpdateHint = &SGridUpdateHint,
                             .SaveHint = &SSaveGridHint,
                             .AddHint = &SAddColumnHint,
                             .RemoveHint = &SRemoveColumnHint,
                             .OrderHint = &SColumnsOrderHint,
                             .AutoUpdateModeHint = &SGridAutoUpdateModeHint,
                             .ViewsSettingsHint = &SStatisticViewsSettingsHint,
                             .SaveCsvItem = &SGridSaveAsCsvItem,
                             .SavePdfItem = &SGridSaveAsPdfItem,
                             .FileTitle = &SGridFileTitle,
                             .Saved = &SGridSaved,
                             .EditRight = TUserPermission::upEditGrids,
                             .ViewRight = TUserPermission::upViewGridStatistic,
                             .SaveRight = TUserPermission::upViewGridStatistic,
                             .ViewFamily = TStatisticViewFamily::Grid,
                             .RemovePrompt = &SRemoveColumnPrompt,
                             .ParameterAddedComment = &SStatisticParameterAddedComment,
                             .ViewAddedComment = &SStatisticViewAddedComment,
                             .ViewSettingsComment = &SStatisticViewSettingsComment,
                             .ItemRemovedComment = &SColumnRemovedComment,
                             .ItemsOrderComment = &SColumnsOrderComment}),
      FDocument(std::move(aDocument)) {
  // The controls come first because RetranslateUi does nothing while Grid is null and otherwise
  // writes to the menu items. Joining the registry comes last, so that it receives a view with its
  // controls, caption and texts in place.
  CreateControls();
  SetCaption(FDocument->Caption());
  RetranslateUi();
  GridViewRegistry().Add(this);
}

TGridStatisticFrameView::~TGridStatisticFrameView() {
  // The model's functions capture this view and read FDocument, a member that is gone before the
  // base destructors run. ForgetModel is therefore called here, while the document pointer still
  // exists.
  ForgetModel();
  GridViewRegistry().Remove(this);
}

// Builds from the outside in: toolbar, buttons, menu items, then the table and its model. The
// order matters, since the menu items need SettingsPopupMenu, and CreateGridModel needs the Model
// and Grid that must exist by then.
void TGridStatisticFrameView::CreateControls() {
  QVBoxLayout* layout = CreateToolBar();
  SettingsSpeedButton = AddToolButton("SettingsSpeedButton", 4);
  AddSpeedButton = AddToolButton("AddColumnSpeedButton", 2, true);
  SaveSpeedButton = AddToolButton("SaveGridSpeedButton", 3);
  RemoveSpeedButton = AddToolButton("RemoveColumnSpeedButton", 14, true);
  VisibilitySpeedButton = AddToolButton("VisibilitySpeedButton", 8);
  OrderSpeedButton = AddToolButton("OrderSpeedButton", 16);
  AutoUpdateModeSpeedButton = AddToolButton("AutoUpdateModeSpeedButton", 18);
  AutoreportSpeedButton = AddToolButton("AutoreportSpeedButton", 13, true);
  StatisticViewsSettingsSpeedButton = AddToolButton("StatisticViewsSettingsSpeedButton", 15, true);
  WireToolBar({0, 1, 2});
  // The add and remove members carry general names; the object names say "Column", so a lookup by
  // object name finds them under this window's own terms.
  AddPopupMenu->setObjectName("AddColumnPopupMenu");
  RemovePopupMenu->setObjectName("RemoveColumnPopupMenu");

  TGridStatisticFrame& grid = *FDocument;
  // Makes a checkable setting bound to one bool of the document. The inner lambda copies the
  // pointer, so it stays usable after this function's locals are gone, and the field it points to
  // lives as long as FDocument keeps the document alive.
  const auto check = [this](const char* aName, bool* aValue, const TResourceString& aComment) {
    return AddSettingItem(
        SettingsPopupMenu, aName, [aValue](bool aChecked) { *aValue = aChecked; }, aComment);
  };
  ShowDataSourceMenuItem = check("ShowDataSourceMenuItem", &grid.ShowDataSource, SDataSourceComment);
  ShowErrorWarningStringMenuItem = check("ShowErrorWarningStringMenuItem", &grid.ShowErrorWarningString, SNotesComment);
  HighlightThresholdsMenuItem = check("HighlightThresholdsMenuItem", &grid.HighlightThresholds, SHighlightComment);
  // This item opens a dialog instead of flipping a bool, so it is added by hand and not through
  // check. Its place in the menu follows from where this call stands among the others.
  ColumnsVisibilityMenuItem = SettingsPopupMenu->addAction(QString());
  ColumnsVisibilityMenuItem->setObjectName("ColumnsVisibilityMenuItem");
  connect(ColumnsVisibilityMenuItem, &QAction::triggered, this,
          [this] { RunGuarded([this] { EditColumnsVisibility(); }); });
  AddRelativeTimeItem(&grid.RelativeDateTime, TSettingEffect::Show);
  AddDataTypeItems(&grid.RealTimeData, &grid.AutomaticStatisticData, &grid.ManualStatisticData, SGridDataTypesComment,
                   TSettingEffect::Show);
  AddSortItems(SGridSortComment);
  AddSlidingFrameItem(&grid.AutoupdateSlidingFrame);
  AddCommentItem(&grid.Comment, SGridCommentCaption, SGridCommentPrompt);
  SettingsPopupMenu->addSeparator();
  AddAutoResizeColumnsItem(&grid.AutoResizeColumns);

  VisibilityPopupMenu = new QMenu(this);
  VisibilityPopupMenu->setObjectName("VisibilityPopupMenu");
  // The permission check stands before the refill: if it raises, RefreshMenus is not reached. The
  // menu is rebuilt at each opening, so it lists the columns the document has at that moment.
  PopupMenuOnClick(VisibilitySpeedButton, VisibilityPopupMenu, [this] {
    FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditGrids);
    RefreshMenus();
  });
  // The stretch factor of 1 gives the table the height that the toolbar leaves over.
  layout->addWidget(CreateGrid(TGridStatisticFrame::GlyphColumn), 1);
  CreateGridModel();
}

// Model columns are the fixed ones followed by one for each entry of Columns(). With three entries
// the count is FixedColumns + 3, and the last model column, FixedColumns + 2, belongs to
// Columns()[2]. Hidden columns are counted too; AdjustColumns hides them in the table only, so
// indexes do not shift with visibility.
void TGridStatisticFrameView::CreateGridModel() {
  Model->RowCountFunction = [this] { return static_cast<int>(FDocument->RowCount()); };
  Model->ColumnCountFunction = [this] {
    return TGridStatisticFrame::FixedColumns + static_cast<int>(FDocument->Columns().size());
  };
  // CellText takes the model's column number unshifted, fixed columns included, unlike the header
  // function below, which subtracts them.
  Model->CellTextFunction = [this](int aColumn, int aRow) {
    return Q(FDocument->CellText(static_cast<size_t>(aColumn), static_cast<size_t>(aRow)));
  };
  Model->HeaderFunction = [this](int aColumn) {
    if (aColumn == TGridStatisticFrame::GlyphColumn) return QString();
    if (aColumn == TGridStatisticFrame::DateTimeColumn) return Q(TGridStatisticFrame::DateTimeColumnHeader());
    // The two fixed columns must be dealt with before this line, as the subtraction is meant for
    // document columns only. An index past the end makes at() throw instead of reading beyond the
    // vector.
    return Q(FDocument->Columns().at(static_cast<size_t>(aColumn - TGridStatisticFrame::FixedColumns)).Text);
  };
  // The label is a child of the table and lies over it without a layout, so AdjustColumns has to
  // place it. It stays hidden until Present finds a hint to show.
  EmptyGridHintLabel = new QLabel(Grid);
  EmptyGridHintLabel->setObjectName("EmptyGridHintLabel");
  EmptyGridHintLabel->setAlignment(Qt::AlignCenter);
  EmptyGridHintLabel->setWordWrap(true);
  EmptyGridHintLabel->hide();
}

// rows and checked run parallel to Columns(), and the answer is applied by position. If the second
// of three columns is hidden, checked starts as true, false, true; ticking it leads to three
// SetColumnVisible calls but a single Changed. Cancelling returns before anything is written.
void TGridStatisticFrameView::EditColumnsVisibility() {
  std::vector<std::vector<std::string>> rows;
  std::vector<bool> checked;
  for (const TStatisticItem& column : FDocument->Columns()) {
    rows.push_back({column.Text});
    checked.push_back(column.Visible);
  }
  if (!SelectStringGridRows(LoadResString(SColumnsVisibilityHint), {LoadResString(SStatisticParameterItem)}, rows,
                            checked))
    return;
  for (size_t i = 0; i < checked.size(); ++i) FDocument->SetColumnVisible(i, checked[i]);
  Changed(LoadResString(SColumnVisibilityComment));
}

void TGridStatisticFrameView::RetranslateUi() {
  // Grid is made after the toolbar and the menu items, so a null Grid means that a call has come
  // before the controls are ready to take texts.
  if (!Grid) return;
  RetranslateToolBar();
  SetStatisticToolButtonHint(VisibilitySpeedButton, Q(SColumnsVisibilityHint));
  ShowDataSourceMenuItem->setText(Q(SShowDataSourceItem));
  ShowErrorWarningStringMenuItem->setText(Q(SShowNotesItem));
  HighlightThresholdsMenuItem->setText(Q(SHighlightThresholdsItem));
  ColumnsVisibilityMenuItem->setText(Q(SColumnsVisibilityHint));
  Grid->setAccessibleName(Q(Caption()));
  // The table headers and the menu of columns hold text too, so a change of language ends in a
  // full refresh.
  Refresh();
}

// Copies the document's settings into the check marks, so a value changed elsewhere shows up as
// well, and builds the column menu anew from the current columns.
void TGridStatisticFrameView::RefreshMenus() {
  ShowDataSourceMenuItem->setChecked(FDocument->ShowDataSource);
  ShowErrorWarningStringMenuItem->setChecked(FDocument->ShowErrorWarningString);
  HighlightThresholdsMenuItem->setChecked(FDocument->HighlightThresholds);
  VisibilityPopupMenu->clear();
  for (const TStatisticItem& column : FDocument->Columns()) {
    // The handler keeps a copy of the GUID, not the reference or the position, because the columns
    // may be reordered or removed before the click. It looks the column up again at that time.
    const TGUID guid = column.GUID;
    QAction* visible = VisibilityPopupMenu->addAction(AsWritten(column.Text));
    visible->setCheckable(true);
    visible->setChecked(column.Visible);
    // Qt emits triggered when an item is activated, not on setChecked, so setting the marks here
    // does not count as an edit.
    connect(visible, &QAction::triggered, this, [this, guid](bool aChecked) {
      RunGuarded([&] {
        const auto& columns = FDocument->Columns();
        for (size_t c = 0; c < columns.size(); ++c)
          if (columns[c].GUID == guid) FDocument->SetColumnVisible(c, aChecked);
        Changed(LoadResString(SColumnVisibilityComment));
        // Several columns can be switched in a row: the menu opens again where it was.
        const QPoint at = VisibilityPopupMenu->pos();
        // A zero timer waits for the event loop, so the menu reopens after the click has been
        // handled and the menu has closed. With the menu as context object, Qt drops the call if
        // the menu is destroyed first.
        QTimer::singleShot(0, VisibilityPopupMenu, [this, at] { VisibilityPopupMenu->popup(at); });
      });
    });
  }
}

// Brings the window in line with what the document holds now; unlike TakeSetting, it does not call
// ShowTable.
void TGridStatisticFrameView::Refresh() {
  RefreshToolBar();
  RefreshMenus();
  Present();
}

// The effect is ignored: whichever one arrives, the document's ShowTable is called.
void TGridStatisticFrameView::TakeSetting(TSettingEffect) { FDocument->ShowTable(); }

// Has to run after Model->Reload(), because the header ignores hidden flags and widths for columns
// it does not have yet.
void TGridStatisticFrameView::AdjustColumns() {
  Grid->setColumnHidden(TGridStatisticFrame::GlyphColumn, !FDocument->ShowDataSource);
  Grid->setColumnWidth(TGridStatisticFrame::GlyphColumn, 22);
  // In a table of 400 by 300 pixels the label starts at 20, 40 and measures 360 by 240. It is
  // placed again on each call, which lets it follow a changed table size.
  EmptyGridHintLabel->setGeometry(Grid->rect().adjusted(20, 40, -20, -20));
  const auto& columns = FDocument->Columns();
  for (size_t c = 0; c < columns.size(); ++c)
    Grid->setColumnHidden(TGridStatisticFrame::FixedColumns + static_cast<int>(c), !columns[c].Visible);
  const int count = TGridStatisticFrame::FixedColumns + static_cast<int>(columns.size());
  if (FDocument->AutoResizeColumns) {
    // One width serves the date-time column and every document column, with any fraction dropped
    // by the cast. The glyph column keeps its fixed 22 pixels. Hidden columns get the width as
    // well, and Qt keeps it for when they are shown.
    const int width = static_cast<int>(FDocument->AutoResizeWidth(Grid->width()));
    for (int c = TGridStatisticFrame::DateTimeColumn; c < count; ++c) Grid->setColumnWidth(c, width);
  } else {
    // Without automatic sizing the widths come from the document: one field for the date-time
    // column and Width for each of the others.
    Grid->setColumnWidth(TGridStatisticFrame::DateTimeColumn, static_cast<int>(FDocument->DataDateTimeColumnWidth));
    for (size_t c = 0; c < columns.size(); ++c)
      Grid->setColumnWidth(TGridStatisticFrame::FixedColumns + static_cast<int>(c), static_cast<int>(columns[c].Width));
  }
}

// Reload comes first so that the column adjustments meet the current set of columns. An empty hint
// hides the label, so the table is not covered.
void TGridStatisticFrameView::Present() {
  Model->Reload();
  AdjustColumns();
  EmptyGridHintLabel->setText(Q(FDocument->Hint()));
  EmptyGridHintLabel->setVisible(!FDocument->Hint().empty());
}

// A persistent document comes from CreateGridStatisticFrame, while a per-object one is made
// directly and handed to the view. The caller gets a raw pointer to a view that has already
// entered the registry in its constructor.
TGridStatisticFrameView* CreateGridStatisticView(bool aPersistent) {
  return new TGridStatisticFrameView(aPersistent ? CreateGridStatisticFrame(true)
                                                 : std::make_shared<TGridStatisticFrame>(false));
}

TGridStatisticFrameView* CreateNonPersistentGridStatisticView(TVisualObject* aObject) {
  return GridViewRegistry().CreateNonPersistent(aObject);
}

TGridStatisticFrameView* CreateOrActivateNonPersistentGridStatisticForm(TMainForm& aForm, TVisualObject* aObject) {
  return GridViewRegistry().CreateOrActivateNonPersistent(aForm, aObject);
}

// Hands the existing persistent documents to the registry, which knows the present views because
// each one adds and removes itself.
std::vector<TAttachableFrame*> WrapGridStatisticFrames() {
  return GridViewRegistry().WrapPersistent(GridStatisticFrames());
}

void RegisterGridStatisticFrameView() {
  // Every devices-tree view opens the grid of a device, channel or parameter in the main window.
  ConnectDevicesTreeStatisticProcedure(
      TDevicesTreeStatisticProcedure::Grid,
      [](TMainForm& aForm, TVisualObject* aObject) { CreateOrActivateNonPersistentGridStatisticForm(aForm, aObject); });
  // Each entry pairs the address of a string with its English text, so the order of entries does
  // not matter, but the pairing does.
  AddEnglishResourceStrings({
      {&SGridUpdateHint, "Update statistics grid"},
      {&SAddColumnHint, "Add column"},
      {&SSaveGridHint, "Save grid"},
      {&SRemoveColumnHint, "Remove column"},
      {&SColumnsVisibilityHint, "Columns visibility"},
      {&SColumnsOrderHint, "Columns order"},
      {&SGridAutoUpdateModeHint, "Autoupdate mode"},
      {&SShowDataSourceItem, "Show data source column"},
      {&SShowNotesItem, "Show notes"},
      {&SHighlightThresholdsItem, "Highlight threshold violations"},
      {&SGridSaveAsCsvItem, "Save as csv (excel-compliant)"},
      {&SGridSaveAsPdfItem, "Save as PDF"},
      {&SGridFileTitle, "Grid file"},
      {&SGridSaved, "Grid saved"},
      {&SRemoveColumnPrompt, "Remove column \"%s\" from the grid?"},
      {&SGridCommentCaption, "Grid comment"},
      {&SGridCommentPrompt, "Enter the grid form comment"},
      {&SGridNewWindow, "Grid"},
      {&SColumnsOrderComment, "columns order"},
      {&SColumnRemovedComment, "column removed"},
      {&SColumnVisibilityComment, "columns visibility"},
      {&SGridDataTypesComment, "grid data types"},
      {&SHighlightComment, "threshold violations highlight"},
      {&SNotesComment, "notes display"},
      {&SDataSourceComment, "data source display"},
      {&SGridSortComment, "grid sort"},
  });
  // The class name and the icon index are the same ones the constructor passes to its base, so a
  // change to either belongs in both places. Create states its return type to turn the view
  // pointer into the TAttachableFrame pointer used for all kinds.
  RegisterAttachableFrameKind(
      {.ClassName = "TGridStatisticFrame",
       .LoadOrder = 2,
       .KindWord = &SGridStatisticFrameCaption,
       .NewWindowMenuText = &SGridNewWindow,
       .NewWindowMenuImageIndex = TGridStatisticFrameView::IconImageIndex,
       .Folder = "gridstatistics",
       .Create = [](bool aPersistent) -> TAttachableFrame* { return CreateGridStatisticView(aPersistent); },
       .WrapDocuments = [] { return WrapGridStatisticFrames(); }});
}

}  // namespace km
