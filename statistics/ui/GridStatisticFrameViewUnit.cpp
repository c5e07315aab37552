#include "statistics/ui/GridStatisticFrameViewUnit.h"
#include "shell/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/ParameterUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "navigation/ui/SelectDeviceTreeElementFormUnit.h"
#include "navigation/ui/DocumentViewsUnit.h"
#include "shell/CommonFormsUnit.h"
#include "shell/ImageListIconsUnit.h"
#include "shell/MainFormUnit.h"
#include "statistics/ui/AddStatisticViewFormUnit.h"
#include "statistics/ui/AttachableFrameKindViewsUnit.h"
#include "statistics/ui/AutoreportSettingsFormUnit.h"
#include "statistics/ui/InputDialogsUnit.h"
#include "statistics/ui/StatisticViewSettingsFormUnit.h"

#include <QActionGroup>
#include <QDateEdit>
#include <QTimeEdit>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>
#include <mutex>

namespace km {

KM_RESOURCESTRING(SGridUpdateHint, "Вывести таблицу архивных значений");
KM_RESOURCESTRING(SAddColumnHint, "Добавить столбец в таблицу");
KM_RESOURCESTRING(SSaveGridHint, "Сохранить таблицу");
KM_RESOURCESTRING(SRemoveColumnHint, "Удалить столбец из таблицы");
KM_RESOURCESTRING(SColumnsVisibilityHint, "Отображаемые столбцы");
KM_RESOURCESTRING(SColumnsOrderHint, "Порядок столбцов");
KM_RESOURCESTRING(SAutoUpdateModeHint, "Режим автообновления таблицы");
KM_RESOURCESTRING(SViewsSettingsHint, "Настройки вычисляемых представлений");
KM_RESOURCESTRING(SShowDataSourceItem, "Показывать источник данных");
KM_RESOURCESTRING(SShowNotesItem, "Показывать пояснения");
KM_RESOURCESTRING(SHighlightThresholdsItem, "Выделять нарушения пороговых значений");
KM_RESOURCESTRING(SRelativeTimeItem, "Относительное время");
KM_RESOURCESTRING(SDataTypeItem, "Тип данных");
KM_RESOURCESTRING(SRealTimeDataItem, "Полученные в результате опроса прибора в реальном времени");
KM_RESOURCESTRING(SAutomaticDataItem, "Загруженные из внутренней памяти прибора (автоматическая статистика)");
KM_RESOURCESTRING(SManualDataItem, "Загруженные из внутренней памяти прибора (ручная статистика)");
KM_RESOURCESTRING(SSlidingFrameItem, "Период скользящего окна: %s");
KM_RESOURCESTRING(SCommentItem, "Комментарий");
KM_RESOURCESTRING(SParameterItem, "Параметр");
KM_RESOURCESTRING(SCalculatedViewItem, "Вычисляемое представление");
KM_RESOURCESTRING(SGridSaveAsCsvItem, "Сохранить в CSV-формате (Excel-совместимом)");
KM_RESOURCESTRING(SGridSaveAsPdfItem, "Сохранить в формате PDF");
KM_RESOURCESTRING(SGridFileTitle, "Файл таблицы");
KM_RESOURCESTRING(SGridSaved, "Таблица сохранена");
KM_RESOURCESTRING(SRemoveColumnPrompt, "Удалить столбец \"%s\" из таблицы?");
KM_RESOURCESTRING(SSlidingFramePrompt, "Введите период скользящего окна");
KM_RESOURCESTRING(SGridCommentCaption, "Комментарий таблицы");
KM_RESOURCESTRING(SGridCommentPrompt, "Введите комментарий к этой таблице (отображается при экспорте)");
KM_RESOURCESTRING(SGridNewWindow, "Окно просмотра статистики в табличном виде");
KM_RESOURCESTRING(SAutoUpdateComment, "режим автообновления");
KM_RESOURCESTRING(SColumnsOrderComment, "порядок столбцов");
KM_RESOURCESTRING(SParameterAddedComment, "добавлен параметр");
KM_RESOURCESTRING(SViewAddedComment, "добавлено вычисляемое представление");
KM_RESOURCESTRING(SColumnRemovedComment, "удалён столбец");
KM_RESOURCESTRING(SColumnVisibilityComment, "видимость столбца");
KM_RESOURCESTRING(SViewSettingsComment, "настройки вычисляемых представлений");
KM_RESOURCESTRING(SDataTypesComment, "тип выводимых данных");
KM_RESOURCESTRING(SHighlightComment, "выделение нарушений пороговых значений");
KM_RESOURCESTRING(SRelativeTimeComment, "относительное время");
KM_RESOURCESTRING(SNotesComment, "отображение пояснений");
KM_RESOURCESTRING(SDataSourceComment, "отображение типа данных");
KM_RESOURCESTRING(SGridSortComment, "сортировка записей");
KM_RESOURCESTRING(SSlidingFrameComment, "период скользящего окна");
KM_RESOURCESTRING(SFormCommentComment, "комментарий окна");

namespace {

TDocumentViews<TGridStatisticFrameView>& Views() {
  static TDocumentViews<TGridStatisticFrameView> views;
  return views;
}

std::vector<const TParameter*> ConstParameters(const TGridStatisticFrame& aFrame) {
  std::vector<const TParameter*> parameters;
  for (TParameter* parameter : aFrame.AttachedParameters()) parameters.push_back(parameter);
  return parameters;
}

std::string SpanText(int64_t aMs) {
  const long long s = std::llround(static_cast<double>(aMs) / 1000.0);
  return Format("%.02lld:%.02lld:%.02lld", s / 3600, (s % 3600) / 60, s % 60);
}

}  // namespace

TGridStatisticFrameView::TGridStatisticFrameView(std::shared_ptr<TGridStatisticFrame> aDocument)
    : TAttachableFrame(aDocument->Persistent(), 760, 420), FDocument(std::move(aDocument)) {
  setObjectName("TGridStatisticFrame");
  SetGUID(FDocument->GUID());
  CreateControls();
  SetCaption(FDocument->Caption());
  FDocument->NonPersistentFrameBecameMeaninglessEvent = [this] {
    if (NonPersistentFrameBecameMeaninglessEvent) NonPersistentFrameBecameMeaninglessEvent(*this);
  };
  RetranslateUi();
  Views().Add(this);
}

TGridStatisticFrameView::~TGridStatisticFrameView() {
  FDocument->NonPersistentFrameBecameMeaninglessEvent = nullptr;
  Views().Remove(this);
}

void TGridStatisticFrameView::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ToolBar = new QToolBar(this);
  ToolBar->setObjectName("ToolBar");
  ToolBar->setIconSize(QSize(16, 16));
  layout->addWidget(ToolBar);

  const auto guarded = [this](QToolButton* aButton, std::function<void()> aRun) {
    connect(aButton, &QToolButton::clicked, this, [aRun = std::move(aRun)] { RunGuarded(aRun); });
  };
  const auto persistentOnly = [this](QToolButton* aButton) {
    ToolBar->actions().back()->setVisible(Persistent());
    (void)aButton;
  };
  UpdateSpeedButton = AddStatisticToolButton(ToolBar, "UpdateSpeedButton", 12);
  guarded(UpdateSpeedButton, [this] { UpdateGrid(); });
  PeriodEdits.Create(ToolBar);
  PeriodEdits.Set(FDocument->StartDateTime(), FDocument->EndDateTime());
  ToolBar->addSeparator();
  SettingsSpeedButton = AddStatisticToolButton(ToolBar, "SettingsSpeedButton", 4);
  AddColumnSpeedButton = AddStatisticToolButton(ToolBar, "AddColumnSpeedButton", 2);
  persistentOnly(AddColumnSpeedButton);
  SaveGridSpeedButton = AddStatisticToolButton(ToolBar, "SaveGridSpeedButton", 3);
  RemoveColumnSpeedButton = AddStatisticToolButton(ToolBar, "RemoveColumnSpeedButton", 14);
  persistentOnly(RemoveColumnSpeedButton);
  VisibilitySpeedButton = AddStatisticToolButton(ToolBar, "VisibilitySpeedButton", 8);
  OrderSpeedButton = AddStatisticToolButton(ToolBar, "OrderSpeedButton", 16);
  AutoUpdateModeSpeedButton = AddStatisticToolButton(ToolBar, "AutoUpdateModeSpeedButton", 18);
  AutoUpdateModeSpeedButton->setCheckable(true);
  AutoreportSpeedButton = AddStatisticToolButton(ToolBar, "AutoreportSpeedButton", 13);
  persistentOnly(AutoreportSpeedButton);
  StatisticViewsSettingsSpeedButton = AddStatisticToolButton(ToolBar, "StatisticViewsSettingsSpeedButton", 15);
  persistentOnly(StatisticViewsSettingsSpeedButton);

  const auto edit = [this] { FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditGrids); };

  SettingsPopupMenu = new QMenu(this);
  SettingsPopupMenu->setObjectName("SettingsPopupMenu");
  const auto check = [this](QMenu* aMenu, const char* aName, bool TGridStatisticFrame::*aField,
                            const TResourceString* aComment) {
    return AddCheckItem(aMenu, aName, [this, aField, aComment](bool aChecked) {
      FDocument.get()->*aField = aChecked;
      Changed(LoadResString(*aComment));
    });
  };
  ShowDataSourceMenuItem =
      check(SettingsPopupMenu, "ShowDataSourceMenuItem", &TGridStatisticFrame::ShowDataSource, &SDataSourceComment);
  ShowErrorWarningStringMenuItem = check(SettingsPopupMenu, "ShowErrorWarningStringMenuItem",
                                         &TGridStatisticFrame::ShowErrorWarningString, &SNotesComment);
  HighlightThresholdsMenuItem = check(SettingsPopupMenu, "HighlightThresholdsMenuItem",
                                      &TGridStatisticFrame::HighlightThresholds, &SHighlightComment);
  auto* visibility = SettingsPopupMenu->addAction(QString());
  visibility->setObjectName("ColumnsVisibilityMenuItem");
  connect(visibility, &QAction::triggered, this, [this] {
    RunGuarded([this] {
      std::vector<std::vector<std::string>> rows;
      std::vector<bool> checked;
      for (const auto& column : FDocument->Columns()) {
        rows.push_back({column.Header});
        checked.push_back(column.Visible);
      }
      if (!SelectStringGridRows(LoadResString(SColumnsVisibilityHint), {LoadResString(SParameterItem)}, rows, checked))
        return;
      for (size_t i = 0; i < checked.size(); ++i) FDocument->SetColumnVisible(i, checked[i]);
      Changed(LoadResString(SColumnVisibilityComment));
    });
  });
  RelativeDateTimeMenuItem = check(SettingsPopupMenu, "RelativeDateTimeMenuItem",
                                   &TGridStatisticFrame::RelativeDateTime, &SRelativeTimeComment);
  DataTypeMenuItem = SettingsPopupMenu->addMenu(QString());
  DataTypeMenuItem->setObjectName("DataTypeMenuItem");
  RealTimeDataMenuItem =
      check(DataTypeMenuItem, "RealTimeDataMenuItem", &TGridStatisticFrame::RealTimeData, &SDataTypesComment);
  AutomaticStatisticDataMenuItem = check(DataTypeMenuItem, "AutomaticStatisticDataMenuItem",
                                         &TGridStatisticFrame::AutomaticStatisticData, &SDataTypesComment);
  ManualStatisticDataMenuItem = check(DataTypeMenuItem, "ManualStatisticDataMenuItem",
                                      &TGridStatisticFrame::ManualStatisticData, &SDataTypesComment);
  OrderMenuItem = SettingsPopupMenu->addMenu(QString());
  OrderMenuItem->setObjectName("OrderMenuItem");
  // One radio group: a click on the checked item leaves it checked, so one order always holds.
  auto* order = new QActionGroup(this);
  order->setExclusive(true);
  const auto sort = [&](const char* aName, bool aAscending) {
    QAction* item = AddCheckItem(OrderMenuItem, aName, [this, aAscending](bool) {
      FDocument->SetAscending(aAscending);
      Changed(LoadResString(SGridSortComment));
    });
    order->addAction(item);
    return item;
  };
  AscendingMenuItem = sort("AscendingMenuItem", true);
  DescendingMenuItem = sort("DescendingMenuItem", false);
  AutoupdateSlidingFrameMenuItem = SettingsPopupMenu->addAction(QString());
  AutoupdateSlidingFrameMenuItem->setObjectName("AutoupdateSlidingFrameMenuItem");
  connect(AutoupdateSlidingFrameMenuItem, &QAction::triggered, this, [this] {
    RunGuarded([this] {
      int64_t span = FDocument->AutoupdateSlidingFrame;
      if (!InputTimeSpan(Caption(), LoadResString(SSlidingFramePrompt), span)) return;
      FDocument->AutoupdateSlidingFrame = span;
      Changed(LoadResString(SSlidingFrameComment));
    });
  });
  CommentMenuItem = SettingsPopupMenu->addAction(QString());
  CommentMenuItem->setObjectName("CommentMenuItem");
  connect(CommentMenuItem, &QAction::triggered, this, [this] {
    RunGuarded([this] {
      std::string comment = FDocument->Comment;
      if (!UserDialogs().InputQuery(LoadResString(SGridCommentCaption), LoadResString(SGridCommentPrompt), comment))
        return;
      FDocument->Comment = comment;
      Changed(LoadResString(SFormCommentComment));
    });
  });
  SettingsPopupMenu->addSeparator();
  AutoResizeColumnsMenuItem = check(SettingsPopupMenu, "AutoResizeColumnsMenuItem",
                                    &TGridStatisticFrame::AutoResizeColumns, &SAutoResizeComment);
  PopupMenuOnClick(SettingsSpeedButton, SettingsPopupMenu, [this, edit] {
    edit();
    RefreshMenus();
  });

  AddColumnPopupMenu = new QMenu(this);
  AddColumnPopupMenu->setObjectName("AddColumnPopupMenu");
  ParameterMenuItem = AddColumnPopupMenu->addAction(StatisticTableImage(5), QString());
  ParameterMenuItem->setObjectName("ParameterMenuItem");
  connect(ParameterMenuItem, &QAction::triggered, this, [this] { RunGuarded([this] { AddParameters(); }); });
  StatisticViewMenuItem = AddColumnPopupMenu->addAction(StatisticTableImage(15), QString());
  StatisticViewMenuItem->setObjectName("StatisticViewMenuItem");
  connect(StatisticViewMenuItem, &QAction::triggered, this, [this] { RunGuarded([this] { AddView(); }); });
  PopupMenuOnClick(AddColumnSpeedButton, AddColumnPopupMenu, edit);

  SavePopupMenu = new QMenu(this);
  SavePopupMenu->setObjectName("SavePopupMenu");
  const auto saveItem = [this](const char* aName, int aFormat) {
    QAction* item = SavePopupMenu->addAction(QString());
    item->setObjectName(aName);
    connect(item, &QAction::triggered, this, [this, aFormat] { RunGuarded([&] { Export(aFormat); }); });
    return item;
  };
  SaveTxtMenuItem = saveItem("SaveTxtMenuItem", 0);
  SaveCsvMenuItem = saveItem("SaveCsvMenuItem", 1);
  SavePdfMenuItem = saveItem("SavePdfMenuItem", 2);
  PopupMenuOnClick(SaveGridSpeedButton, SavePopupMenu,
                   [this] { FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upViewGridStatistic); });

  RemoveColumnPopupMenu = new QMenu(this);
  RemoveColumnPopupMenu->setObjectName("RemoveColumnPopupMenu");
  PopupMenuOnClick(RemoveColumnSpeedButton, RemoveColumnPopupMenu, [this, edit] {
    edit();
    RefreshMenus();
  });
  VisibilityPopupMenu = new QMenu(this);
  VisibilityPopupMenu->setObjectName("VisibilityPopupMenu");
  PopupMenuOnClick(VisibilitySpeedButton, VisibilityPopupMenu, [this, edit] {
    edit();
    RefreshMenus();
  });
  StatisticViewsSettingsPopupMenu = new QMenu(this);
  StatisticViewsSettingsPopupMenu->setObjectName("StatisticViewsSettingsPopupMenu");
  PopupMenuOnClick(StatisticViewsSettingsSpeedButton, StatisticViewsSettingsPopupMenu, [this, edit] {
    edit();
    RefreshMenus();
  });
  guarded(OrderSpeedButton, [this, edit] {
    edit();
    OrderColumns();
  });
  connect(AutoUpdateModeSpeedButton, &QToolButton::toggled, this, [this](bool aChecked) {
    RunGuarded([&] {
      if (aChecked == FDocument->AutoUpdateMode()) return;
      FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upViewGridStatistic);
      FDocument->SetAutoUpdateMode(aChecked);
      FDocument->SettingsChanged(LoadResString(SAutoUpdateComment));
      ShowRows();
    });
    AutoUpdateModeSpeedButton->setChecked(FDocument->AutoUpdateMode());
  });
  guarded(AutoreportSpeedButton, [this, edit] {
    edit();
    if (ShowAutoreportSettingsForm(FDocument->AutoreportGrid()))
      FDocument->SettingsChanged(LoadResString(SAutoreportSettingsComment));
  });

  Grid = new QTableView(this);
  Grid->setObjectName("Grid");
  Grid->installEventFilter(this);
  Model = new TStatisticTableModel(Grid);
  Model->GlyphColumn = TGridStatisticFrame::GlyphColumn;
  Model->RowCountFunction = [this] { return static_cast<int>(FDocument->RowCount()); };
  Model->ColumnCountFunction = [this] {
    return TGridStatisticFrame::FixedColumns + static_cast<int>(FDocument->Columns().size());
  };
  Model->CellTextFunction = [this](int aColumn, int aRow) {
    return Q(FDocument->CellText(static_cast<size_t>(aColumn), static_cast<size_t>(aRow)));
  };
  Model->HeaderFunction = [this](int aColumn) {
    if (aColumn == TGridStatisticFrame::GlyphColumn) return QString();
    if (aColumn == TGridStatisticFrame::DateTimeColumn) return Q(TGridStatisticFrame::DateTimeColumnHeader());
    return Q(FDocument->Columns().at(static_cast<size_t>(aColumn - TGridStatisticFrame::FixedColumns)).Header);
  };
  Grid->setModel(Model);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->verticalHeader()->setVisible(false);
  Grid->verticalHeader()->setDefaultSectionSize(20);
  layout->addWidget(Grid, 1);
  EmptyGridHintLabel = new QLabel(Grid);
  EmptyGridHintLabel->setObjectName("EmptyGridHintLabel");
  EmptyGridHintLabel->setAlignment(Qt::AlignCenter);
  EmptyGridHintLabel->setWordWrap(true);
  EmptyGridHintLabel->hide();
}

void TGridStatisticFrameView::RetranslateUi() {
  if (!Grid) return;
  SetStatisticToolButtonHint(UpdateSpeedButton, Q(SGridUpdateHint));
  PeriodEdits.SetHints(Q(SPeriodStartTimeHint), Q(SPeriodStartDateHint), Q(SPeriodEndTimeHint), Q(SPeriodEndDateHint));
  SetStatisticToolButtonHint(SettingsSpeedButton, Q(SStatisticSettingsHint));
  SetStatisticToolButtonHint(AddColumnSpeedButton, Q(SAddColumnHint));
  SetStatisticToolButtonHint(SaveGridSpeedButton, Q(SSaveGridHint));
  SetStatisticToolButtonHint(RemoveColumnSpeedButton, Q(SRemoveColumnHint));
  SetStatisticToolButtonHint(VisibilitySpeedButton, Q(SColumnsVisibilityHint));
  SetStatisticToolButtonHint(OrderSpeedButton, Q(SColumnsOrderHint));
  SetStatisticToolButtonHint(AutoUpdateModeSpeedButton, Q(SAutoUpdateModeHint));
  SetStatisticToolButtonHint(AutoreportSpeedButton, Q(SAutoreportHint));
  SetStatisticToolButtonHint(StatisticViewsSettingsSpeedButton, Q(SViewsSettingsHint));
  ShowDataSourceMenuItem->setText(Q(SShowDataSourceItem));
  ShowErrorWarningStringMenuItem->setText(Q(SShowNotesItem));
  HighlightThresholdsMenuItem->setText(Q(SHighlightThresholdsItem));
  SettingsPopupMenu->findChild<QAction*>("ColumnsVisibilityMenuItem")->setText(Q(SColumnsVisibilityHint));
  RelativeDateTimeMenuItem->setText(Q(SRelativeTimeItem));
  DataTypeMenuItem->setTitle(Q(SDataTypeItem));
  RealTimeDataMenuItem->setText(Q(SRealTimeDataItem));
  AutomaticStatisticDataMenuItem->setText(Q(SAutomaticDataItem));
  ManualStatisticDataMenuItem->setText(Q(SManualDataItem));
  OrderMenuItem->setTitle(Q(SSortItem));
  AscendingMenuItem->setText(Q(SAscendingItem));
  DescendingMenuItem->setText(Q(SDescendingItem));
  CommentMenuItem->setText(Q(SCommentItem));
  AutoResizeColumnsMenuItem->setText(Q(SAutoResizeColumnsItem));
  ParameterMenuItem->setText(Q(SParameterItem));
  StatisticViewMenuItem->setText(Q(SCalculatedViewItem));
  SaveTxtMenuItem->setText(Q(SSaveAsTextItem));
  SaveCsvMenuItem->setText(Q(SGridSaveAsCsvItem));
  SavePdfMenuItem->setText(Q(SGridSaveAsPdfItem));
  Grid->setAccessibleName(Q(Caption()));
  Refresh();
}

void TGridStatisticFrameView::RefreshMenus() {
  ShowDataSourceMenuItem->setChecked(FDocument->ShowDataSource);
  ShowErrorWarningStringMenuItem->setChecked(FDocument->ShowErrorWarningString);
  HighlightThresholdsMenuItem->setChecked(FDocument->HighlightThresholds);
  RelativeDateTimeMenuItem->setChecked(FDocument->RelativeDateTime);
  RealTimeDataMenuItem->setChecked(FDocument->RealTimeData);
  AutomaticStatisticDataMenuItem->setChecked(FDocument->AutomaticStatisticData);
  ManualStatisticDataMenuItem->setChecked(FDocument->ManualStatisticData);
  AscendingMenuItem->setChecked(FDocument->Ascending());
  DescendingMenuItem->setChecked(FDocument->Descending());
  AutoResizeColumnsMenuItem->setChecked(FDocument->AutoResizeColumns);
  AutoupdateSlidingFrameMenuItem->setText(
      Q(LoadResStringFormat(SSlidingFrameItem, {SpanText(FDocument->AutoupdateSlidingFrame)})));
  AutoupdateSlidingFrameMenuItem->setEnabled(FDocument->AutoUpdateMode());

  RemoveColumnPopupMenu->clear();
  VisibilityPopupMenu->clear();
  StatisticViewsSettingsPopupMenu->clear();
  for (size_t i = 0; i < FDocument->Columns().size(); ++i) {
    const auto& column = FDocument->Columns()[i];
    const TGUID guid = column.GUID;
    QAction* remove = RemoveColumnPopupMenu->addAction(StatisticTableImage(column.View ? 15 : 5), Q(column.Header));
    connect(remove, &QAction::triggered, this, [this, guid] { RunGuarded([&] { RemoveColumn(guid); }); });
    QAction* visible = VisibilityPopupMenu->addAction(Q(column.Header));
    visible->setCheckable(true);
    visible->setChecked(column.Visible);
    connect(visible, &QAction::triggered, this, [this, guid](bool aChecked) {
      RunGuarded([&] {
        const auto& columns = FDocument->Columns();
        for (size_t c = 0; c < columns.size(); ++c)
          if (columns[c].GUID == guid) FDocument->SetColumnVisible(c, aChecked);
        Changed(LoadResString(SColumnVisibilityComment));
        // Several columns can be switched in a row: the menu opens again where it was.
        const QPoint at = VisibilityPopupMenu->pos();
        QTimer::singleShot(0, VisibilityPopupMenu, [this, at] { VisibilityPopupMenu->popup(at); });
      });
    });
    if (column.View) {
      TStatisticViewGrid* view = column.View;
      QAction* settings = StatisticViewsSettingsPopupMenu->addAction(StatisticTableImage(15), Q(column.Header));
      connect(settings, &QAction::triggered, this, [this, view] { RunGuarded([&] { EditView(view); }); });
    }
  }
}

void TGridStatisticFrameView::Refresh() {
  RefreshMenus();
  AutoUpdateModeSpeedButton->setChecked(FDocument->AutoUpdateMode());
  ShowRows();
}

void TGridStatisticFrameView::AdjustColumns() {
  Grid->setColumnHidden(TGridStatisticFrame::GlyphColumn, !FDocument->ShowDataSource);
  Grid->setColumnWidth(TGridStatisticFrame::GlyphColumn, 22);
  EmptyGridHintLabel->setGeometry(Grid->rect().adjusted(20, 40, -20, -20));
  const auto& columns = FDocument->Columns();
  for (size_t c = 0; c < columns.size(); ++c)
    Grid->setColumnHidden(TGridStatisticFrame::FixedColumns + static_cast<int>(c), !columns[c].Visible);
  const int count = TGridStatisticFrame::FixedColumns + static_cast<int>(columns.size());
  if (FDocument->AutoResizeColumns) {
    const int width = static_cast<int>(FDocument->AutoResizeWidth(Grid->width()));
    for (int c = TGridStatisticFrame::DateTimeColumn; c < count; ++c) Grid->setColumnWidth(c, width);
  } else {
    Grid->setColumnWidth(TGridStatisticFrame::DateTimeColumn, static_cast<int>(FDocument->DataDateTimeColumnWidth));
    for (size_t c = 0; c < columns.size(); ++c)
      Grid->setColumnWidth(TGridStatisticFrame::FixedColumns + static_cast<int>(c), static_cast<int>(columns[c].Width));
  }
}

void TGridStatisticFrameView::ShowRows() {
  Model->Reload();
  AdjustColumns();
  EmptyGridHintLabel->setText(Q(FDocument->Hint()));
  EmptyGridHintLabel->setVisible(!FDocument->Hint().empty());
}

bool TGridStatisticFrameView::eventFilter(QObject* aWatched, QEvent* aEvent) {
  // The grid is placed by the layout only once shown: its own resize sets the widths.
  if (aWatched == Grid && aEvent->type() == QEvent::Resize) AdjustColumns();
  return TAttachableFrame::eventFilter(aWatched, aEvent);
}

void TGridStatisticFrameView::resizeEvent(QResizeEvent* aEvent) {
  TAttachableFrame::resizeEvent(aEvent);
  if (Grid) ShowRows();
}

bool TGridStatisticFrameView::OnIdle() {
  const bool manual = !FDocument->AutoUpdateMode();
  const std::vector<QWidget*> controls{
      UpdateSpeedButton,       PeriodEdits.StartTime, PeriodEdits.StartDate,
      PeriodEdits.EndTime,     PeriodEdits.EndDate,   AddColumnSpeedButton,
      RemoveColumnSpeedButton, OrderSpeedButton,      StatisticViewsSettingsSpeedButton};
  for (QWidget* widget : controls) widget->setEnabled(manual);
  // A live poll changes the rows without a click: the screen follows at the idle pass.
  if (FDocument->AutoUpdateMode() && Model->rowCount() != static_cast<int>(FDocument->RowCount())) ShowRows();
  return true;
}

void TGridStatisticFrameView::UpdateGrid() {
  FDocument->SetPeriod(PeriodEdits.Start(), PeriodEdits.End());
  FDocument->ExecuteUpdate();
  ShowRows();
}

void TGridStatisticFrameView::Changed(const std::string& aComment) {
  FDocument->ShowTable();
  FDocument->SettingsChanged(aComment);
  Refresh();
}

void TGridStatisticFrameView::AddParameters() {
  std::vector<TParameter*> parameters;
  if (!SelectParameters(parameters)) return;
  for (TParameter* parameter : parameters) FDocument->Attach(parameter);
  Changed(LoadResString(SParameterAddedComment));
}

void TGridStatisticFrameView::AddView() {
  std::unique_ptr<TStatisticViewGrid> view = AddStatisticViewGrid(ConstParameters(*FDocument));
  if (!view) return;
  FDocument->AddStatisticView(std::move(view));
  Changed(LoadResString(SViewAddedComment));
}

void TGridStatisticFrameView::EditView(TStatisticViewGrid* aView) {
  if (!EditStatisticView(*aView, ConstParameters(*FDocument))) return;
  if (auto* column = FDocument->FindColumn(aView->GUID())) column->Header = aView->Caption();
  Changed(LoadResString(SViewSettingsComment));
}

void TGridStatisticFrameView::RemoveColumn(const TGUID& aGUID) {
  auto* column = FDocument->FindColumn(aGUID);
  if (!column) return;
  if (!DeletePrompt(LoadResStringFormat(SRemoveColumnPrompt, {column->Header}))) return;
  if (column->Parameter)
    FDocument->Deattach(column->Parameter);
  else
    FDocument->DeattachStatisticView(column->View);
  Changed(LoadResString(SColumnRemovedComment));
}

void TGridStatisticFrameView::OrderColumns() {
  std::vector<TOrderingItem> items;
  for (const auto& column : FDocument->Columns()) items.push_back({&column, column.Header});
  if (!ExecuteListBoxOrdering(LoadResString(SColumnsOrderHint), items)) return;
  std::vector<TGUID> order;
  for (const TOrderingItem& item : items)
    order.push_back(static_cast<const TGridStatisticFrame::TColumn*>(item.Object)->GUID);
  FDocument->SetColumnsOrder(order);
  Changed(LoadResString(SColumnsOrderComment));
}

void TGridStatisticFrameView::Export(int aFormat) {
  const auto write = [this](int aKind, const std::string& aFile, const TUser* aUser) {
    if (aKind == 0) FDocument->SaveGridTXT(aFile, aUser);
    if (aKind == 1) FDocument->SaveGridCSV(aFile, aUser);
    if (aKind == 2) FDocument->SaveGridPDF(aFile, aUser);
  };
  ExecuteTableExport(LoadResString(SGridFileTitle), aFormat, write, LoadResString(SGridSaved));
}

void TGridStatisticFrameView::OnRename() {
  if (FDocument) FDocument->SetCaption(Caption());
  if (Grid) Grid->setAccessibleName(Q(Caption()));
}

std::string TGridStatisticFrameView::ConfigDirectory() const { return TGridStatisticFrame::ConfigDirectory(); }

void TGridStatisticFrameView::SaveAttachableFrameIfPersistent() {
  if (!Persistent()) return;
  FDocument->SetCaption(Caption());
  FDocument->SaveGridStatistic();
}

void TGridStatisticFrameView::Discard() { FreeGridStatisticFrame(FDocument.get()); }

TGridStatisticFrameView* CreateGridStatisticView(bool aPersistent) {
  return new TGridStatisticFrameView(aPersistent ? CreateGridStatisticFrame(true)
                                                 : std::make_shared<TGridStatisticFrame>(false));
}

TGridStatisticFrameView* CreateNonPersistentGridStatisticView(TVisualObject* aObject) {
  auto document = std::make_shared<TGridStatisticFrame>(aObject);
  document->Attach(aObject);
  const TUserPtr user = LoggedUser();
  const std::string file = document->NonPersistentFrameConfigFile(user.get());
  if (!file.empty() && std::filesystem::exists(file)) document->LoadGridStatistic(file);
  return new TGridStatisticFrameView(document);
}

TGridStatisticFrameView* CreateOrActivateNonPersistentGridStatisticForm(TMainForm& aForm, TVisualObject* aObject) {
  if (TGridStatisticFrameView* view = Views().FindIf([aObject](const TGridStatisticFrameView& aView) {
        return !aView.Persistent() && aView.Document()->RootObject() == aObject;
      })) {
    aForm.ActivateFrame(view);
    return view;
  }
  TGridStatisticFrameView* view = CreateNonPersistentGridStatisticView(aObject);
  const std::string name = PerObjectWindowName(aObject);
  if (!name.empty()) view->SetCaption(LoadResString(SGridStatisticFrameCaption) + ": " + name);
  aForm.WireAttachableFrame(view);
  aForm.AttachFrame(view, true);
  return view;
}

std::vector<TAttachableFrame*> WrapGridStatisticFrames() {
  std::vector<TGridStatisticFrameRef> documents = GridStatisticFrames();
  std::erase_if(documents, [](const TGridStatisticFrameRef& aDocument) { return !aDocument->Persistent(); });
  return Views().Wrap(documents);
}

void RegisterGridStatisticFrameView() {
  // Every devices-tree view opens the grid of a device, channel or parameter in the main window.
  ConnectDevicesTreeStatisticProcedure(
      TDevicesTreeStatisticProcedure::Grid,
      [](TMainForm& aForm, TVisualObject* aObject) { CreateOrActivateNonPersistentGridStatisticForm(aForm, aObject); });
  AddEnglishResourceStrings({
      {&SGridUpdateHint, "Update statistics grid"},
      {&SAddColumnHint, "Add column"},
      {&SSaveGridHint, "Save grid"},
      {&SRemoveColumnHint, "Remove column"},
      {&SColumnsVisibilityHint, "Columns visibility"},
      {&SColumnsOrderHint, "Columns order"},
      {&SAutoUpdateModeHint, "Autoupdate mode"},
      {&SViewsSettingsHint, "Calculated views settings"},
      {&SShowDataSourceItem, "Show data source column"},
      {&SShowNotesItem, "Show notes"},
      {&SHighlightThresholdsItem, "Highlight threshold violations"},
      {&SRelativeTimeItem, "Relative time"},
      {&SDataTypeItem, "Data type"},
      {&SRealTimeDataItem, "Received from real time polls"},
      {&SAutomaticDataItem, "Downloaded from device memory (automatic archive)"},
      {&SManualDataItem, "Downloaded from device memory (manual archive)"},
      {&SSlidingFrameItem, "Sliding frame period: %s"},
      {&SCommentItem, "Comment"},
      {&SParameterItem, "Parameter"},
      {&SCalculatedViewItem, "Calculated view"},
      {&SGridSaveAsCsvItem, "Save as csv (excel-compliant)"},
      {&SGridSaveAsPdfItem, "Save as PDF"},
      {&SGridFileTitle, "Grid file"},
      {&SGridSaved, "Grid saved"},
      {&SRemoveColumnPrompt, "Remove column \"%s\" from the grid?"},
      {&SSlidingFramePrompt, "Enter sliding frame period"},
      {&SGridCommentCaption, "Grid comment"},
      {&SGridCommentPrompt, "Enter the grid form comment"},
      {&SGridNewWindow, "Grid"},
      {&SAutoUpdateComment, "autoupdate mode"},
      {&SColumnsOrderComment, "columns order"},
      {&SParameterAddedComment, "Parameter added"},
      {&SViewAddedComment, "calculated view added"},
      {&SColumnRemovedComment, "column removed"},
      {&SColumnVisibilityComment, "columns visibility"},
      {&SViewSettingsComment, "calculated view settings"},
      {&SDataTypesComment, "grid data types"},
      {&SHighlightComment, "threshold violations highlight"},
      {&SRelativeTimeComment, "relative time"},
      {&SNotesComment, "notes display"},
      {&SDataSourceComment, "data source display"},
      {&SGridSortComment, "grid sort"},
      {&SSlidingFrameComment, "sliding frame period"},
      {&SFormCommentComment, "form comment"},
  });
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
