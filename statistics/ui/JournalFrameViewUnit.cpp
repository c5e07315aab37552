#include "statistics/ui/JournalFrameViewUnit.h"
#include "shell/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "navigation/ui/DocumentViewsUnit.h"
#include "shell/CommonFormsUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/MainMenuUnit.h"
#include "statistics/ui/AutoreportSettingsFormUnit.h"
#include "statistics/ui/InputDialogsUnit.h"

#include <QActionGroup>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace km {

KM_RESOURCESTRING(SJournalUpdateHint, "Вывести события");
KM_RESOURCESTRING(SSaveJournalHint, "Сохранить журнал");
KM_RESOURCESTRING(SJournalFilterHint, "Фильтр");
KM_RESOURCESTRING(SEventTypesItem, "Тип событий");
KM_RESOURCESTRING(SInfoSeverityItem, "Информационные");
KM_RESOURCESTRING(SWarningSeverityItem, "Предупреждения");
KM_RESOURCESTRING(SErrorSeverityItem, "Ошибки");
KM_RESOURCESTRING(SJournalSaveAsCsvItem, "Сохранить в csv-формате (excel-совместимом)");
KM_RESOURCESTRING(SJournalSaveAsPdfItem, "Сохранить в формате pdf");
KM_RESOURCESTRING(SSourceFilterSet, "Фильтр по объекту: %s");
KM_RESOURCESTRING(SUserFilterSet, "Фильтр по пользователю: %s");
KM_RESOURCESTRING(STextFilterSet, "Фильтр по сообщению: %s");
KM_RESOURCESTRING(SSetSourceFilter, "Задать фильтр по объекту");
KM_RESOURCESTRING(SSetUserFilter, "Задать фильтр по пользователю");
KM_RESOURCESTRING(SSetTextFilter, "Задать фильтр по сообщению");
KM_RESOURCESTRING(SSourceFilterCaption, "Фильтр по объекту");
KM_RESOURCESTRING(SUserFilterCaption, "Фильтр по пользователю");
KM_RESOURCESTRING(STextFilterCaption, "Фильтр по сообщению");
KM_RESOURCESTRING(SFilterPrompt, "Введите строку для фильтрации (или пустую строку для отключения фильтра)");
KM_RESOURCESTRING(SJournalFileTitle, "Файл журнала");
KM_RESOURCESTRING(SJournalSaved, "Журнал сохранён");
KM_RESOURCESTRING(SEventCaption, "Событие");
KM_RESOURCESTRING(SEventsTypeComment, "тип выводимых событий");
KM_RESOURCESTRING(SEventsSortComment, "сортировка записей");
KM_RESOURCESTRING(SEventsFilterComment, "фильтр записей");
KM_RESOURCESTRING(SJournalNewWindow, "Окно журнала событий");
KM_RESOURCESTRING(SJournalMenuText, "Журнал событий");

namespace {

TDocumentViews<TJournalFrameView>& Views() {
  static TDocumentViews<TJournalFrameView> views;
  return views;
}

}  // namespace

TJournalFrameView::TJournalFrameView(TJournalFrameRef aDocument)
    : TAttachableFrame(aDocument->Persistent(), 760, 420), FDocument(std::move(aDocument)) {
  setObjectName("TJournalFrame");
  SetGUID(FDocument->GUID());
  CreateControls();
  SetCaption(FDocument->Caption());
  RetranslateUi();
  RefreshControls();
  Views().Add(this);
}

TJournalFrameView::~TJournalFrameView() { Views().Remove(this); }

void TJournalFrameView::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ToolBar = new QToolBar(this);
  ToolBar->setObjectName("ToolBar");
  ToolBar->setIconSize(QSize(16, 16));
  layout->addWidget(ToolBar);

  UpdateSpeedButton = AddStatisticToolButton(ToolBar, "UpdateSpeedButton", 12);
  connect(UpdateSpeedButton, &QToolButton::clicked, this, [this] { RunGuarded([this] { UpdateJournal(); }); });
  PeriodEdits.Create(ToolBar);
  PeriodEdits.Set(FDocument->StartDateTime(), FDocument->EndDateTime());
  ToolBar->addSeparator();
  SettingsSpeedButton = AddStatisticToolButton(ToolBar, "SettingsSpeedButton", 4);
  SaveJournalSpeedButton = AddStatisticToolButton(ToolBar, "SaveJournalSpeedButton", 3);
  FilterSpeedButton = AddStatisticToolButton(ToolBar, "FilterSpeedButton", 9);
  AutoreportSpeedButton = AddStatisticToolButton(ToolBar, "AutoreportSpeedButton", 13);
  AutoreportSpeedButton->setVisible(Persistent());
  // A hidden tool bar widget keeps its place unless its action is hidden.
  ToolBar->actions().back()->setVisible(Persistent());

  SettingsPopupMenu = new QMenu(this);
  SettingsPopupMenu->setObjectName("SettingsPopupMenu");
  SeverityMenuItem = SettingsPopupMenu->addMenu(QString());
  SeverityMenuItem->setObjectName("SeverityMenuItem");
  const auto severity = [this](const char* aName, bool TJournalFrame::*aField) {
    return AddCheckItem(SeverityMenuItem, aName, [this, aField](bool aChecked) {
      FDocument.get()->*aField = aChecked;
      Changed(LoadResString(SEventsTypeComment));
    });
  };
  InfoSeverityMenuItem = severity("InfoSeverityMenuItem", &TJournalFrame::InfoSeverity);
  WarningSeverityMenuItem = severity("WarningSeverityMenuItem", &TJournalFrame::WarningSeverity);
  ErrorSeverityMenuItem = severity("ErrorSeverityMenuItem", &TJournalFrame::ErrorSeverity);
  OrderMenuItem = SettingsPopupMenu->addMenu(QString());
  OrderMenuItem->setObjectName("OrderMenuItem");
  // One radio group: a click on the checked item leaves it checked.
  auto* order = new QActionGroup(this);
  order->setExclusive(true);
  const auto sort = [&](const char* aName, bool aAscending) {
    QAction* item = AddCheckItem(OrderMenuItem, aName, [this, aAscending](bool) {
      FDocument->SetAscending(aAscending);
      Changed(LoadResString(SEventsSortComment));
    });
    order->addAction(item);
    return item;
  };
  AscendingMenuItem = sort("AscendingMenuItem", true);
  DescendingMenuItem = sort("DescendingMenuItem", false);
  SettingsPopupMenu->addSeparator();
  AutoResizeColumnsMenuItem = AddCheckItem(SettingsPopupMenu, "AutoResizeColumnsMenuItem", [this](bool aChecked) {
    FDocument->AutoResizeColumns = aChecked;
    Changed(LoadResString(SAutoResizeComment));
  });
  PopupMenuOnClick(SettingsSpeedButton, SettingsPopupMenu, [this] {
    FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditJournals);
    RefreshControls();
  });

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
  PopupMenuOnClick(SaveJournalSpeedButton, SavePopupMenu,
                   [this] { FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditJournals); });

  FilterPopupMenu = new QMenu(this);
  FilterPopupMenu->setObjectName("FilterPopupMenu");
  const auto filterItem = [this](const char* aName, std::string TJournalFrame::*aField,
                                 const TResourceString* aCaption) {
    QAction* item = FilterPopupMenu->addAction(QString());
    item->setObjectName(aName);
    item->setCheckable(true);
    connect(item, &QAction::triggered, this,
            [this, aField, aCaption] { RunGuarded([&] { EditFilter(FDocument.get()->*aField, *aCaption); }); });
    return item;
  };
  FilterSourceMenuItem = filterItem("FilterSourceMenuItem", &TJournalFrame::SourceFilter, &SSourceFilterCaption);
  FilterUserMenuItem = filterItem("FilterUserMenuItem", &TJournalFrame::UserFilter, &SUserFilterCaption);
  FilterTextMenuItem = filterItem("FilterTextMenuItem", &TJournalFrame::TextFilter, &STextFilterCaption);
  PopupMenuOnClick(FilterSpeedButton, FilterPopupMenu, [this] {
    FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditJournals);
    RefreshControls();
  });

  connect(AutoreportSpeedButton, &QToolButton::clicked, this, [this] {
    RunGuarded([this] {
      FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditJournals);
      if (ShowAutoreportSettingsForm(FDocument->AutoreportJournal()))
        FDocument->SettingsChanged(LoadResString(SAutoreportSettingsComment));
    });
  });

  Grid = new QTableView(this);
  Grid->setObjectName("Grid");
  Grid->installEventFilter(this);
  Model = new TStatisticTableModel(Grid);
  Model->GlyphColumn = 0;
  Model->RowCountFunction = [this] { return static_cast<int>(FDocument->RowCount()); };
  Model->ColumnCountFunction = [] { return JournalColumnCount; };
  Model->CellTextFunction = [this](int aColumn, int aRow) {
    return Q(FDocument->CellText(static_cast<TJournalColumn>(aColumn), static_cast<size_t>(aRow)));
  };
  Model->HeaderFunction = [](int aColumn) {
    return Q(TJournalFrame::ColumnHeader(static_cast<TJournalColumn>(aColumn)));
  };
  Grid->setModel(Model);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->verticalHeader()->setVisible(false);
  Grid->verticalHeader()->setDefaultSectionSize(20);
  Grid->horizontalHeader()->setStretchLastSection(false);
  connect(Grid, &QTableView::doubleClicked, this, [this](const QModelIndex& aIndex) {
    RunGuarded([&] {
      if (aIndex.column() != 0 && static_cast<size_t>(aIndex.row()) < FDocument->RowCount())
        ShowMemo(LoadResString(SEventCaption),
                 FDocument->CellText(static_cast<TJournalColumn>(aIndex.column()), static_cast<size_t>(aIndex.row())),
                 true);
    });
  });
  layout->addWidget(Grid, 1);
  AdjustColumns();
}

void TJournalFrameView::RetranslateUi() {
  if (!Grid) return;
  SetStatisticToolButtonHint(UpdateSpeedButton, Q(SJournalUpdateHint));
  PeriodEdits.SetHints(Q(SPeriodStartTimeHint), Q(SPeriodStartDateHint), Q(SPeriodEndTimeHint), Q(SPeriodEndDateHint));
  SetStatisticToolButtonHint(SettingsSpeedButton, Q(SStatisticSettingsHint));
  SetStatisticToolButtonHint(SaveJournalSpeedButton, Q(SSaveJournalHint));
  SetStatisticToolButtonHint(FilterSpeedButton, Q(SJournalFilterHint));
  SetStatisticToolButtonHint(AutoreportSpeedButton, Q(SAutoreportHint));
  SeverityMenuItem->setTitle(Q(SEventTypesItem));
  InfoSeverityMenuItem->setText(Q(SInfoSeverityItem));
  WarningSeverityMenuItem->setText(Q(SWarningSeverityItem));
  ErrorSeverityMenuItem->setText(Q(SErrorSeverityItem));
  OrderMenuItem->setTitle(Q(SSortItem));
  AscendingMenuItem->setText(Q(SAscendingItem));
  DescendingMenuItem->setText(Q(SDescendingItem));
  AutoResizeColumnsMenuItem->setText(Q(SAutoResizeColumnsItem));
  SaveTxtMenuItem->setText(Q(SSaveAsTextItem));
  SaveCsvMenuItem->setText(Q(SJournalSaveAsCsvItem));
  SavePdfMenuItem->setText(Q(SJournalSaveAsPdfItem));
  Grid->setAccessibleName(Q(Caption()));
  RefreshControls();
  Model->Reload();
}

void TJournalFrameView::RefreshControls() {
  InfoSeverityMenuItem->setChecked(FDocument->InfoSeverity);
  WarningSeverityMenuItem->setChecked(FDocument->WarningSeverity);
  ErrorSeverityMenuItem->setChecked(FDocument->ErrorSeverity);
  AscendingMenuItem->setChecked(FDocument->Ascending());
  DescendingMenuItem->setChecked(FDocument->Descending());
  AutoResizeColumnsMenuItem->setChecked(FDocument->AutoResizeColumns);
  struct TFilter {
    QAction* Item;
    const std::string& Text;
    const TResourceString& Set;
    const TResourceString& Unset;
  };
  for (const TFilter& f : {TFilter{FilterSourceMenuItem, FDocument->SourceFilter, SSourceFilterSet, SSetSourceFilter},
                           TFilter{FilterUserMenuItem, FDocument->UserFilter, SUserFilterSet, SSetUserFilter},
                           TFilter{FilterTextMenuItem, FDocument->TextFilter, STextFilterSet, SSetTextFilter}}) {
    f.Item->setText(f.Text.empty() ? Q(f.Unset) : Q(LoadResStringFormat(f.Set, {f.Text})));
    f.Item->setChecked(!f.Text.empty());
  }
  FilterUserMenuItem->setVisible(TJournalFrame::UserColumnVisible());
}

void TJournalFrameView::AdjustColumns() {
  const bool users = TJournalFrame::UserColumnVisible();
  Grid->setColumnHidden(static_cast<int>(TJournalColumn::User), !users);
  Grid->setColumnWidth(0, 22);
  if (FDocument->AutoResizeColumns) {
    const int visible = users ? 4 : 3;
    const double width = TJournalFrame::AutoResizeWidth(Grid->width(), 22, true, visible);
    for (int c = 1; c < JournalColumnCount; ++c) Grid->setColumnWidth(c, static_cast<int>(width));
  } else {
    for (int c = 1; c < JournalColumnCount; ++c)
      Grid->setColumnWidth(c, static_cast<int>(FDocument->ColumnsWidth[static_cast<size_t>(c - 1)]));
  }
}

bool TJournalFrameView::eventFilter(QObject* aWatched, QEvent* aEvent) {
  // The grid is placed by the layout only once shown: its own resize sets the widths.
  if (aWatched == Grid && aEvent->type() == QEvent::Resize) AdjustColumns();
  return TAttachableFrame::eventFilter(aWatched, aEvent);
}

void TJournalFrameView::resizeEvent(QResizeEvent* aEvent) {
  TAttachableFrame::resizeEvent(aEvent);
  if (Grid) AdjustColumns();
}

void TJournalFrameView::ShowRows() {
  Model->Reload();
  AdjustColumns();
}

void TJournalFrameView::UpdateJournal() {
  FDocument->SetPeriod(PeriodEdits.Start(), PeriodEdits.End());
  FDocument->ExecuteUpdate();
  ShowRows();
}

void TJournalFrameView::Changed(const std::string& aComment) {
  FDocument->ShowTable();
  FDocument->SettingsChanged(aComment);
  RefreshControls();
  ShowRows();
}

void TJournalFrameView::EditFilter(std::string& aFilter, const TResourceString& aCaption) {
  std::string value = aFilter;
  if (UserDialogs().InputQuery(LoadResString(aCaption), LoadResString(SFilterPrompt), value)) aFilter = value;
  Changed(LoadResString(SEventsFilterComment));
}

void TJournalFrameView::Export(int aFormat) {
  const auto write = [this](int aKind, const std::string& aFile, const TUser* aUser) {
    if (aKind == 0) FDocument->SaveJournalTXT(aFile, aUser);
    if (aKind == 1) FDocument->SaveJournalCSV(aFile, aUser);
    if (aKind == 2) FDocument->SaveJournalPDF(aFile, aUser);
  };
  ExecuteTableExport(LoadResString(SJournalFileTitle), aFormat, write, LoadResString(SJournalSaved));
}

void TJournalFrameView::OnRename() {
  if (FDocument) FDocument->SetCaption(Caption());
  if (Grid) Grid->setAccessibleName(Q(Caption()));
}

std::string TJournalFrameView::ConfigDirectory() const { return TJournalFrame::ConfigDirectory(); }

void TJournalFrameView::SaveAttachableFrameIfPersistent() {
  if (!Persistent()) return;
  FDocument->SetCaption(Caption());
  FDocument->SaveJournal();
}

void TJournalFrameView::Discard() { FreeJournalFrame(FDocument.get()); }

TJournalFrameView* CreateJournalView(bool aPersistent) {
  return new TJournalFrameView(CreateJournalFrame(aPersistent));
}

std::vector<TAttachableFrame*> WrapJournalFrames() {
  std::vector<TJournalFrameRef> documents = JournalFrames();
  std::erase_if(documents, [](const TJournalFrameRef& aDocument) { return !aDocument->Persistent(); });
  return Views().Wrap(documents);
}

TJournalFrameView* FindNonPersistentJournalView() {
  return Views().FindIf([](const TJournalFrameView& aView) { return !aView.Persistent(); });
}

namespace {

// The main window's journal command: at most one common journal window, docked when new.
void JournalMenuItemClick(TMainForm& aForm) {
  if (TJournalFrameView* view = FindNonPersistentJournalView()) return aForm.ActivateFrame(view);
  TJournalFrameView* view = CreateJournalView(false);
  aForm.WireAttachableFrame(view);
  aForm.AttachFrame(view, true);
}

}  // namespace

void RegisterJournalFrameView() {
  AddEnglishResourceStrings({
      {&SJournalUpdateHint, "Update journal"},
      {&SSaveJournalHint, "Save journal"},
      {&SJournalFilterHint, "Filter"},
      {&SEventTypesItem, "Event types"},
      {&SInfoSeverityItem, "Informational"},
      {&SWarningSeverityItem, "Warnings"},
      {&SErrorSeverityItem, "Errors"},
      {&SJournalSaveAsCsvItem, "Save as csv (excel-compliant)"},
      {&SJournalSaveAsPdfItem, "Save as PDF"},
      {&SSourceFilterSet, "Source filter: %s"},
      {&SUserFilterSet, "User filter: %s"},
      {&STextFilterSet, "Text filter: %s"},
      {&SSetSourceFilter, "Set source filter"},
      {&SSetUserFilter, "Set user filter"},
      {&SSetTextFilter, "Set text filter"},
      {&SSourceFilterCaption, "Source filter"},
      {&SUserFilterCaption, "User filter"},
      {&STextFilterCaption, "Text filter"},
      {&SFilterPrompt, "Enter a string to filter (or an empty string to disable filtering)"},
      {&SJournalFileTitle, "Journal file"},
      {&SJournalSaved, "Journal saved"},
      {&SEventCaption, "Event"},
      {&SEventsTypeComment, "events type"},
      {&SEventsSortComment, "events sort"},
      {&SEventsFilterComment, "events filter"},
      {&SJournalNewWindow, "Event journal"},
  });
  RegisterMainMenuCommands({{.Component = "JournalMenuItem",
                             .Menu = "XMVMenuItem",
                             .Order = 20,
                             .Text = &SJournalMenuText,
                             .English = "Event journal",
                             .ImageIndex = 14,
                             .Right = TUserPermission::upViewJournal,
                             .NeedsSystem = true,
                             .OnClick = JournalMenuItemClick}});
  RegisterAttachableFrameKind(
      {.ClassName = "TJournalFrame",
       .LoadOrder = 5,
       .KindWord = &SJournalFrameCaption,
       .NewWindowMenuText = &SJournalNewWindow,
       .NewWindowMenuImageIndex = TJournalFrameView::IconImageIndex,
       .Folder = "journals",
       .Create = [](bool aPersistent) -> TAttachableFrame* { return CreateJournalView(aPersistent); },
       .WrapDocuments = [] { return WrapJournalFrames(); }});
}

}  // namespace km
