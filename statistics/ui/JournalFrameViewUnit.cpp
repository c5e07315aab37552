/*
 * Shows an event journal in a grid window and lets the operator choose severities, sorting and
 * text filters. The settings and rows live in the journal document that the view holds; menu items
 * write to the document, and the grid model pulls cell texts from it on demand, so a change
 * reaches the screen through Present. Construction builds the controls, then sets the texts, then
 * enters the view in a registry, which the menu command searches for an open common journal before
 * it makes a new one. Registration at the end supplies the English texts, the main menu command
 * and the window kind.
 */
#include "statistics/ui/JournalFrameViewUnit.h"
#include "shell/text/QtTextUnit.h"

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
// Its English text is given with the menu command in RegisterJournalFrameView, not in the list of
// strings there.
KM_RESOURCESTRING(SJournalMenuText, "Журнал событий");

namespace {

// The list of living views: the constructor adds to it and the destructor removes. Being a local
// static, it is created at first use and does not depend on the initialisation order of other
// units.
TStatisticViews<TJournalFrameView, TJournalFrame>& JournalViewRegistry() {
  static TStatisticViews<TJournalFrameView, TJournalFrame> views;
  return views;
}

}  // namespace

// The base is initialised before FDocument, so it gets its copy of aDocument before the move
// empties it. The Free function casts the base's frame pointer back without a check, which holds
// because the document given here is a TJournalFrame.
TJournalFrameView::TJournalFrameView(TJournalFrameRef aDocument)
    : TStatisticToolBarView(
          aDocument,
          {.ClassName = "TJournalFrame",
           .IconImageIndex = IconImageIndex,
           .AddDeletePermission = TUserPermission::upAddDeleteJournals,
           .EditPermission = TUserPermission::upEditJournals,
           .Free = [](const TStatisticFrame* aFrame) { FreeJournalFrame(static_cast<const TJournalFrame*>(aFrame)); }},
          {.UpdateHint = &SJournalUpdateHint,
           .SaveHint = &SSaveJournalHint,
           .SaveCsvItem = &SJournalSaveAsCsvItem,
           .SavePdfItem = &SJournalSaveAsPdfItem,
           .FileTitle = &SJournalFileTitle,
           .Saved = &SJournalSaved,
           .EditRight = TUserPermission::upEditJournals,
           .ViewRight = TUserPermission::upViewJournal,
           .SaveRight = TUserPermission::upEditJournals}),
      FDocument(std::move(aDocument)) {
  // The order matters: RetranslateUi does nothing until the grid exists, and it names the grid by
  // the caption. The view enters the registry last, when it is complete.
  CreateControls();
  SetCaption(FDocument->Caption());
  RetranslateUi();
  JournalViewRegistry().Add(this);
}

// ForgetModel runs while FDocument still exists: the model's functions read it, and members are
// destroyed before the base destructor runs. Leaving the registry keeps later searches from
// finding a dead view.
TJournalFrameView::~TJournalFrameView() {
  ForgetModel();
  JournalViewRegistry().Remove(this);
}

void TJournalFrameView::CreateControls() {
  QVBoxLayout* layout = CreateToolBar();
  SettingsSpeedButton = AddToolButton("SettingsSpeedButton", 4);
  SaveSpeedButton = AddToolButton("SaveJournalSpeedButton", 3);
  FilterSpeedButton = AddToolButton("FilterSpeedButton", 9);
  AutoreportSpeedButton = AddToolButton("AutoreportSpeedButton", 13, true);
  WireToolBar({0, 1, 2});

  SeverityMenuItem = SettingsPopupMenu->addMenu(QString());
  SeverityMenuItem->setObjectName("SeverityMenuItem");
  // The item keeps a raw pointer to a flag inside the document; it stays valid because the view
  // holds the document as long as its menu items exist.
  const auto severity = [this](const char* aName, bool* aValue) {
    return AddSettingItem(
        SeverityMenuItem, aName, [aValue](bool aChecked) { *aValue = aChecked; }, SEventsTypeComment);
  };
  InfoSeverityMenuItem = severity("InfoSeverityMenuItem", &FDocument->InfoSeverity);
  WarningSeverityMenuItem = severity("WarningSeverityMenuItem", &FDocument->WarningSeverity);
  ErrorSeverityMenuItem = severity("ErrorSeverityMenuItem", &FDocument->ErrorSeverity);
  AddSortItems(SEventsSortComment);
  SettingsPopupMenu->addSeparator();
  AddAutoResizeColumnsItem(&FDocument->AutoResizeColumns);
  // The menus come before the grid, and the grid before its model. RetranslateUi takes a non-null
  // Grid as the sign that the menu items exist too, so new items belong above CreateGrid.
  CreateFilterMenu();
  layout->addWidget(CreateGrid(0), 1);
  CreateGridModel();
  Present();
}

void TJournalFrameView::CreateFilterMenu() {
  FilterPopupMenu = new QMenu(this);
  FilterPopupMenu->setObjectName("FilterPopupMenu");
  // The filter is passed as a pointer to member, so one lambda serves three fields; the string
  // itself is looked up in the document at the click.
  const auto filterItem = [this](const char* aName, std::string TJournalFrame::*aField,
                                 const TResourceString* aCaption) {
    QAction* item = FilterPopupMenu->addAction(QString());
    item->setObjectName(aName);
    item->setCheckable(true);
    // A click on a checkable item flips its mark by itself. The mark is meant to show whether the
    // filter has text, and RefreshMenus sets it back to that.
    connect(item, &QAction::triggered, this,
            [this, aField, aCaption] { RunGuarded([&] { EditFilter(FDocument.get()->*aField, *aCaption); }); });
    return item;
  };
  FilterSourceMenuItem = filterItem("FilterSourceMenuItem", &TJournalFrame::SourceFilter, &SSourceFilterCaption);
  FilterUserMenuItem = filterItem("FilterUserMenuItem", &TJournalFrame::UserFilter, &SUserFilterCaption);
  FilterTextMenuItem = filterItem("FilterTextMenuItem", &TJournalFrame::TextFilter, &STextFilterCaption);
  // The right to edit is checked first; if the check throws, the refresh is not reached. The
  // refresh brings the item texts and marks up to date with the document's filters.
  PopupMenuOnClick(FilterSpeedButton, FilterPopupMenu, [this] {
    FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditJournals);
    RefreshControls();
  });
}

// The model stores no rows of its own here: its functions capture the view and ask the document at
// the time of the call. After the document's rows change, Present has to run so that the grid asks
// again.
void TJournalFrameView::CreateGridModel() {
  Model->RowCountFunction = [this] { return static_cast<int>(FDocument->RowCount()); };
  Model->ColumnCountFunction = [] { return JournalColumnCount; };
  // Grid column numbers are the values of TJournalColumn, without a mapping between them, so
  // reordering that enumeration reorders the columns.
  Model->CellTextFunction = [this](int aColumn, int aRow) {
    return Q(FDocument->CellText(static_cast<TJournalColumn>(aColumn), static_cast<size_t>(aRow)));
  };
  Model->HeaderFunction = [](int aColumn) {
    return Q(TJournalFrame::ColumnHeader(static_cast<TJournalColumn>(aColumn)));
  };
  // A stretched last section would ignore the width set for it in AdjustColumns.
  Grid->horizontalHeader()->setStretchLastSection(false);
  // A width the operator drags stays when the window is resized, and is what the file keeps.
  connect(Grid->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int aColumn, int, int aWidth) {
    // Column 0 has a fixed width and no entry, so column 1 is kept at index 0 and column 3 at
    // index 2. Hiding a column reports a width of 0, which must not overwrite the stored one. The
    // signal also comes for widths set by AdjustColumns, not just for dragging.
    if (aColumn > 0 && aColumn < JournalColumnCount && aWidth > 0 && !Grid->isColumnHidden(aColumn))
      FDocument->ColumnsWidth[static_cast<size_t>(aColumn - 1)] = aWidth;
  });
  connect(Grid, &QTableView::doubleClicked, this, [this](const QModelIndex& aIndex) {
    RunGuarded([&] {
      // Column 0 opens nothing. The row is compared with the document's present count, because the
      // document may have fewer rows by now than the grid last loaded.
      if (aIndex.column() != 0 && static_cast<size_t>(aIndex.row()) < FDocument->RowCount())
        ShowMemo(LoadResString(SEventCaption),
                 FDocument->CellText(static_cast<TJournalColumn>(aIndex.column()), static_cast<size_t>(aIndex.row())),
                 true);
    });
  });
}

// Can be called before CreateControls has made the grid and the menu items; it then leaves the
// texts to the constructor's own call.
void TJournalFrameView::RetranslateUi() {
  if (!Grid) return;
  RetranslateToolBar();
  SetStatisticToolButtonHint(FilterSpeedButton, Q(SJournalFilterHint));
  SeverityMenuItem->setTitle(Q(SEventTypesItem));
  InfoSeverityMenuItem->setText(Q(SInfoSeverityItem));
  WarningSeverityMenuItem->setText(Q(SWarningSeverityItem));
  ErrorSeverityMenuItem->setText(Q(SErrorSeverityItem));
  Grid->setAccessibleName(Q(Caption()));
  // The filter items get their texts in RefreshMenus, as these depend on the filters as well as on
  // the language. Present then reloads the model, so cells and headers are taken in the new
  // language too.
  RefreshControls();
  Present();
}

void TJournalFrameView::RefreshControls() {
  RefreshToolBar();
  RefreshMenus();
}

// Copies the document's state to the menus, in that direction alone. setChecked does not emit
// triggered, so marking a filter item here does not open its input dialog.
void TJournalFrameView::RefreshMenus() {
  InfoSeverityMenuItem->setChecked(FDocument->InfoSeverity);
  WarningSeverityMenuItem->setChecked(FDocument->WarningSeverity);
  ErrorSeverityMenuItem->setChecked(FDocument->ErrorSeverity);
  // Holds references to the document's strings and the resources, so it is meant for this loop and
  // must not be stored.
  struct TFilter {
    QAction* Item;
    const std::string& Text;
    const TResourceString& Set;
    const TResourceString& Unset;
  };
  for (const TFilter& f : {TFilter{FilterSourceMenuItem, FDocument->SourceFilter, SSourceFilterSet, SSetSourceFilter},
                           TFilter{FilterUserMenuItem, FDocument->UserFilter, SUserFilterSet, SSetUserFilter},
                           TFilter{FilterTextMenuItem, FDocument->TextFilter, STextFilterSet, SSetTextFilter}}) {
    // With the source filter "pump" the item reads "Source filter: pump" in English and is
    // checked; with an empty filter it reads "Set source filter" and is unchecked.
    f.Item->setText(f.Text.empty() ? Q(f.Unset) : Q(LoadResStringFormat(f.Set, {f.Text})));
    f.Item->setChecked(!f.Text.empty());
  }
  // Without the user column on the screen its filter item is hidden as well; the filter's text is
  // not cleared by this.
  FilterUserMenuItem->setVisible(TJournalFrame::UserColumnVisible());
}

// Sets the widths in one of two ways: equal ones computed from the grid's width, or those kept in
// the document. It needs to run again after the grid's size, the user column's visibility or the
// auto-resize setting changes.
void TJournalFrameView::AdjustColumns() {
  const bool users = TJournalFrame::UserColumnVisible();
  Grid->setColumnHidden(static_cast<int>(TJournalColumn::User), !users);
  // The same 22 goes to AutoResizeWidth below as the part of the grid already taken, so the two
  // numbers must be changed together.
  Grid->setColumnWidth(0, 22);
  // Shown, the grid has its real size: the widths' equal shares are made of it, not of the
  // window's design size.
  if (Grid->isVisible()) FDocument->ShareColumnsWidthOnce(Grid->width());
  if (FDocument->AutoResizeColumns) {
    // Counts the visible columns without column 0: four with the user column, three without it. A
    // column added to the journal changes both numbers.
    const int visible = users ? 4 : 3;
    // The share may be fractional and is cut, not rounded, when set: 150.7 becomes 150, so the
    // columns together do not grow beyond the width computed.
    const double width = TJournalFrame::AutoResizeWidth(Grid->width(), 22, true, visible);
    for (int c = 1; c < JournalColumnCount; ++c) Grid->setColumnWidth(c, static_cast<int>(width));
  } else {
    for (int c = 1; c < JournalColumnCount; ++c)
      Grid->setColumnWidth(c, static_cast<int>(FDocument->ColumnsWidth[static_cast<size_t>(c - 1)]));
  }
}

// Reloads first, so that the widths are applied to the columns as the model now reports them.
void TJournalFrameView::Present() {
  Model->Reload();
  AdjustColumns();
}

// The kind of effect is not looked at; whichever setting changed, the document's ShowTable is run.
void TJournalFrameView::TakeSetting(TSettingEffect) { FDocument->ShowTable(); }

// aFilter refers to the document's own string, so the dialog edits a copy and a cancel leaves the
// filter as it was. Confirming an empty string is a valid answer and switches the filter off.
void TJournalFrameView::EditFilter(std::string& aFilter, const TResourceString& aCaption) {
  std::string value = aFilter;
  if (UserDialogs().InputQuery(LoadResString(aCaption), LoadResString(SFilterPrompt), value)) aFilter = value;
  Changed(LoadResString(SEventsFilterComment));
}

TJournalFrameView* CreateJournalView(bool aPersistent) {
  return new TJournalFrameView(CreateJournalFrame(aPersistent));
}

std::vector<TAttachableFrame*> WrapJournalFrames() { return JournalViewRegistry().WrapPersistent(JournalFrames()); }

// Returns null when no common journal window is open, which the menu command takes as the signal
// to create one.
TJournalFrameView* FindNonPersistentJournalView() {
  return JournalViewRegistry().FindIf([](const TJournalFrameView& aView) { return !aView.Persistent(); });
}

namespace {

// The main window's journal command: at most one common journal window, docked when new.
void JournalMenuItemClick(TMainForm& aForm) {
  // The search goes through the registry, not the docked windows, so a journal window that has
  // been undocked is found and activated too.
  if (TJournalFrameView* view = FindNonPersistentJournalView()) return aForm.ActivateFrame(view);
  TJournalFrameView* view = CreateJournalView(false);
  aForm.WireAttachableFrame(view);
  aForm.AttachFrame(view, true);
}

}  // namespace

// The texts are tied to their resources by address, so a string added at the top of this unit
// needs its own English entry here.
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
  // The right to view is enough for this command; the rights to edit, add or delete journals are
  // given separately in the view's constructor.
  RegisterMainMenuCommands({{.Component = "JournalMenuItem",
                             .Menu = "XMVMenuItem",
                             .Order = 20,
                             .Text = &SJournalMenuText,
                             .English = "Event journal",
                             .ImageIndex = 14,
                             .Right = TUserPermission::upViewJournal,
                             .NeedsSystem = true,
                             .OnClick = JournalMenuItemClick}});
  // The class name repeats the one the view's constructor gives to its base, so the two must be
  // renamed together. Create spells out its return type to yield the base pointer instead of
  // TJournalFrameView*.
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
