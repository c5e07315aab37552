/*
 * Shows a TSummaryStatisticFrame document: a tool bar with the period and the chunk, a list of
 * objects with check boxes, and the summary as read-only text. The document is the master copy;
 * menus and handlers write into it, and Refresh reads the widgets back from it. A changed setting
 * ends in TakeSetting, which either shows the summary anew or marks the update as due. The
 * functions at the end create views, find them through a registry and make the summary known to
 * the main window and the devices tree.
 */
#include "statistics/ui/SummaryStatisticFrameViewUnit.h"

#include "base/LanguageManagerUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "shell/ImageListIconsUnit.h"
#include "shell/text/QtTextUnit.h"
#include "statistics/ui/AttachableFrameKindViewsUnit.h"
#include "statistics/ui/InputDialogsUnit.h"

#include <QDateEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace km {

// The Russian texts; their English counterparts are added in RegisterSummaryStatisticFrameView at
// the end, so a new string needs an entry there too.
KM_RESOURCESTRING(SSummaryNewWindow, "Окно просмотра сводки статистики");
KM_RESOURCESTRING(SSummaryUpdateHint, "Вывести сводку по архивным значениям");
KM_RESOURCESTRING(SSummaryAutoUpdateModeHint, "Режим автообновления сводки");
// Serves twice: as the hint of the chunk button and as the prompt of the dialog that EditTimeChunk
// opens.
KM_RESOURCESTRING(SSummaryTimeChunkHint, "Разбивка данных");
KM_RESOURCESTRING(SSummaryAddObjectHint, "Добавить объект в сводку");
KM_RESOURCESTRING(SSummaryRemoveObjectHint, "Удалить объект из сводки");
KM_RESOURCESTRING(SSummaryObjectsOrderHint, "Порядок объектов");
KM_RESOURCESTRING(SSummarySaveHint, "Сохранить сводку");
KM_RESOURCESTRING(SSummaryFactorsItem, "Параметры сводки");
KM_RESOURCESTRING(SSummaryFactorMaximumItem, "Максимальное значение");
KM_RESOURCESTRING(SSummaryFactorMinimumItem, "Минимальное значение");
KM_RESOURCESTRING(SSummaryFactorAverageItem, "Среднее значение");
KM_RESOURCESTRING(SSummaryFactorLowItem, "Пороговые значения (низкая значимость)");
KM_RESOURCESTRING(SSummaryFactorMediumItem, "Пороговые значения (средняя значимость)");
KM_RESOURCESTRING(SSummaryFactorHighItem, "Пороговые значения (высокая значимость)");
KM_RESOURCESTRING(SSummarySaveAsPdfItem, "Сохранить в формате PDF");
KM_RESOURCESTRING(SSummaryFileTitle, "Файл сводки");
KM_RESOURCESTRING(SSummarySaved, "Сводка сохранена");
// %s stands for the element to be removed and has to survive in a translation.
KM_RESOURCESTRING(SSummaryRemovePrompt, "Удалить элемент \"%s\" из сводки?");
KM_RESOURCESTRING(SSummaryCommentCaption, "Комментарий сводки");
KM_RESOURCESTRING(SSummaryCommentPrompt, "Введите комментарий к этой сводке");
// The strings from here on name a change that was made, and are handed over with it, as
// EditTimeChunk does with SSummaryDataChunkComment.
KM_RESOURCESTRING(SSummaryElementRemovedComment, "удалён элемент");
KM_RESOURCESTRING(SSummaryObjectsOrderComment, "порядок объектов");
KM_RESOURCESTRING(SSummaryParameterAddedComment, "добавлен параметр");
KM_RESOURCESTRING(SSummarySortComment, "сортировка сводки");
KM_RESOURCESTRING(SSummaryDataTypeComment, "тип данных для анализа");
KM_RESOURCESTRING(SSummaryFactorsComment, "параметры сводки");
KM_RESOURCESTRING(SSummaryDataChunkComment, "разбивка данных");

namespace {

// Built on first use rather than at program start, so it does not depend on the order in which
// static objects of different units are initialised. The view's constructor and destructor keep
// its contents up to date.
TStatisticViews<TSummaryStatisticFrameView, TSummaryStatisticFrame>& SummaryViewRegistry() {
  static TStatisticViews<TSummaryStatisticFrameView, TSummaryStatisticFrame> views;
  return views;
}

}  // namespace

// The base gets a copy of the document pointer and FDocument takes the original by move. This is
// sound because a base is initialised before the members; a move in the base's argument would
// leave FDocument empty.
TSummaryStatisticFrameView::TSummaryStatisticFrameView(std::shared_ptr<TSummaryStatisticFrame> aDocument)
    : TStatisticToolBarView(aDocument,
                            {.ClassName = "TSummaryStatisticFrame",
                             .IconImageIndex = IconImageIndex,
                             .AddDeletePermission = TUserPermission::upAddDeleteSummaries,
                             .EditPermission = TUserPermission::upEditSummaries,
                             .Free =
                                 [](const TStatisticFrame* aFrame) {
                                   // The downcast holds because the document given to the base
                                   // here is a TSummaryStatisticFrame.
                                   FreeSummaryStatisticFrame(static_cast<const TSummaryStatisticFrame*>(aFrame));
                                 }},
                            {.UpdateHint = &SSummaryUpdateHint,
                             .SaveHint = &SSummarySaveHint,
                             .AddHint = &SSummaryAddObjectHint,
                             .RemoveHint = &SSummaryRemoveObjectHint,
                             .OrderHint = &SSummaryObjectsOrderHint,
                             .AutoUpdateModeHint = &SSummaryAutoUpdateModeHint,
                             .ViewsSettingsHint = &SStatisticViewsSettingsHint,
                             .SavePdfItem = &SSummarySaveAsPdfItem,
                             .FileTitle = &SSummaryFileTitle,
                             .Saved = &SSummarySaved,
                             .EditRight = TUserPermission::upEditSummaries,
                             .ViewRight = TUserPermission::upViewSummaryStatistic,
                             .SaveRight = TUserPermission::upViewSummaryStatistic,
                             .ViewFamily = TStatisticViewFamily::Summary,
                             .RemovePrompt = &SSummaryRemovePrompt,
                             .ParameterAddedComment = &SSummaryParameterAddedComment,
                             .ViewAddedComment = &SStatisticViewAddedComment,
                             .ViewSettingsComment = &SStatisticViewSettingsComment,
                             .ItemRemovedComment = &SSummaryElementRemovedComment,
                             .ItemsOrderComment = &SSummaryObjectsOrderComment,
                             .ItemsEffect = TSettingEffect::Glow}),
      FDocument(std::move(aDocument)) {
  // Has to wait for the constructor's body: the menu items it makes take addresses inside
  // *FDocument, which is set after the base is built.
  CreateControls();
  SetCaption(FDocument->Caption());
  RetranslateUi();
  // Comes last, so the registry lists a finished view. Had an earlier step thrown, the destructor
  // would not run and an entry made sooner would be left pointing at a dead object.
  SummaryViewRegistry().Add(this);
}

// The registry was given a bare pointer to this view, so it has to be taken out before the object
// goes.
TSummaryStatisticFrameView::~TSummaryStatisticFrameView() { SummaryViewRegistry().Remove(this); }

// Builds the tool bar, the menus and the data area in that order. CreateToolBar has to be first,
// since ToolBar and PeriodEdits are used right after it.
void TSummaryStatisticFrameView::CreateControls() {
  QVBoxLayout* layout = CreateToolBar();
  // A new period is read at the next update, which glows.
  for (QDateTimeEdit* edit : std::initializer_list<QDateTimeEdit*>{PeriodEdits.StartTime, PeriodEdits.StartDate,
                                                                   PeriodEdits.EndTime, PeriodEdits.EndDate})
    connect(edit, &QDateTimeEdit::dateTimeChanged, this, [this] { TakeSetting(TSettingEffect::Glow); });
  TimeChunkButton = new QToolButton(ToolBar);
  TimeChunkButton->setObjectName("TimeChunkButton");
  TimeChunkButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // insertWidget puts the button before the given action, so it lands just ahead of the last one
  // on the bar. back() needs at least one action to be there already.
  ToolBar->insertWidget(ToolBar->actions().back(), TimeChunkButton);
  OnClick(TimeChunkButton, [this] { EditTimeChunk(); });
  // The buttons are stored in the pointers that WireToolBar and the later code work with, so they
  // are all made before it is called.
  SettingsSpeedButton = AddToolButton("SettingsSpeedButton", 4);
  AddSpeedButton = AddToolButton("AddListBoxItemSpeedButton", 2, true);
  SaveSpeedButton = AddToolButton("SaveSummarySpeedButton", 3);
  RemoveSpeedButton = AddToolButton("RemoveListBoxItemSpeedButton", 14, true);
  OrderSpeedButton = AddToolButton("OrderSpeedButton", 16);
  AutoUpdateModeSpeedButton = AddToolButton("AutoUpdateModeSpeedButton", 18);
  AutoreportSpeedButton = AddToolButton("AutoreportSpeedButton", 13, true);
  StatisticViewsSettingsSpeedButton = AddToolButton("StatisticViewsSettingsSpeedButton", 15, true);
  // Stands between the making of the buttons and the naming of the menus and their items below;
  // keep that order when adding a button.
  WireToolBar({0, 2});
  AddPopupMenu->setObjectName("AddListBoxItemPopupMenu");
  SavePopupMenu->setObjectName("SaveSummaryPopupMenu");
  SaveTxtMenuItem->setObjectName("SaveSummaryTxtMenuItem");
  SavePdfMenuItem->setObjectName("SaveSummaryPdfMenuItem");
  RemovePopupMenu->setObjectName("RemoveListBoxItemPopupMenu");

  CreateFactorItems();
  // The items below keep pointers to fields of the document. FDocument holds the document for as
  // long as the view lives, so the pointers stay good; putting another document into FDocument
  // would leave them on the old one.
  TSummarySettings& settings = FDocument->Settings;
  AddRelativeTimeItem(&settings.RelativeDateTime, TSettingEffect::Glow);
  AddDataTypeItems(&settings.RealTimeData, &settings.AutomaticStatisticData, &settings.ManualStatisticData,
                   SSummaryDataTypeComment, TSettingEffect::Glow);
  AddSortItems(SSummarySortComment);
  AddSlidingFrameItem(&FDocument->AutoupdateSlidingFrame);
  AddCommentItem(&FDocument->Comment, SSummaryCommentCaption, SSummaryCommentPrompt);
  // Makes Splitter, which the next line puts into the layout with the spare height.
  CreateDataLayout();
  layout->addWidget(Splitter, 1);
}

// Adds a submenu with a checkable item for each factor of the summary. The title is empty here and
// comes from RetranslateUi.
void TSummaryStatisticFrameView::CreateFactorItems() {
  SummaryFactorsMenuItem = SettingsPopupMenu->addMenu(QString());
  SummaryFactorsMenuItem->setObjectName("SummaryFactorsMenuItem");
  TSummarySettings& settings = FDocument->Settings;
  // Pairs the member that receives the new item with the flag the item switches. A further factor
  // also needs a name in the list below, a text in RetranslateUi and a line in RefreshMenus.
  const std::pair<QAction**, bool*> factors[] = {
      {&SummaryFactorMaximumMenuItem, &settings.Maximum},
      {&SummaryFactorMinimumMenuItem, &settings.Minimum},
      {&SummaryFactorAverageMenuItem, &settings.Average},
      {&SummaryFactorLowSignificanceThresholdsMenuItem, &settings.LowSignificanceThresholds},
      {&SummaryFactorMediumSignificanceThresholdsMenuItem, &settings.MediumSignificanceThresholds},
      {&SummaryFactorHighSignificanceThresholdsMenuItem, &settings.HighSignificanceThresholds}};
  // Matched with factors by position: entry 0 is the maximum in both, entry 5 the high thresholds.
  // The loop runs to the size of factors, so a shorter list here would be read past its end.
  const char* names[] = {"SummaryFactorMaximumMenuItem",
                         "SummaryFactorMinimumMenuItem",
                         "SummaryFactorAverageMenuItem",
                         "SummaryFactorLowSignificanceThresholdsMenuItem",
                         "SummaryFactorMediumSignificanceThresholdsMenuItem",
                         "SummaryFactorHighSignificanceThresholdsMenuItem"};
  // The lambda copies the pointer to the flag, not a reference to the table, because factors is
  // gone once this method returns while the item lives on. Ticking the first item thus writes
  // settings.Maximum directly and then takes the Glow effect.
  for (size_t i = 0; i < std::size(factors); ++i)
    *factors[i].first = AddSettingItem(
        SummaryFactorsMenuItem, names[i], [value = factors[i].second](bool aChecked) { *value = aChecked; },
        SSummaryFactorsComment, TSettingEffect::Glow);
}

// Places the object list on the left and the summary text on the right of a movable divider.
void TSummaryStatisticFrameView::CreateDataLayout() {
  Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setObjectName("Splitter");
  ObjectsListBox = new QListWidget(Splitter);
  ObjectsListBox->setObjectName("ObjectsListBox");
  // itemChanged is sent for changes made by code as well as by the operator, so FRefreshing tells
  // the two apart. ItemChanged can throw when the permission is refused, hence the call through
  // RunGuarded.
  connect(ObjectsListBox, &QListWidget::itemChanged, this, [this](QListWidgetItem* aItem) {
    if (FRefreshing) return;
    // The row serves as the index into the document's items, which works because RefreshItems adds
    // the rows in the same order.
    const int row = ObjectsListBox->row(aItem);
    const bool checked = aItem->checkState() == Qt::Checked;
    RunGuarded([&] { ItemChanged(row, checked); });
  });
  SummaryMemo = new QPlainTextEdit(Splitter);
  SummaryMemo->setObjectName("SummaryMemo");
  SummaryMemo->setReadOnly(true);
  // A line of the summary stays on one row and scrolls sideways, so text set out in columns is not
  // broken up.
  SummaryMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The splitter is already the parent of both widgets; adding them again moves each to the end in
  // turn, which fixes the list at index 0 and the memo at index 1.
  Splitter->addWidget(ObjectsListBox);
  Splitter->addWidget(SummaryMemo);
  // Index 1 is the memo, so it takes the extra width when the window grows.
  Splitter->setStretchFactor(1, 1);
  // QSplitter treats these as weights when they do not add up to its width: the list gets 220 of
  // 760, a little under a third.
  Splitter->setSizes({220, 540});
}

// Renews the texts, then the contents through Refresh, since the chunk's text and the summary's
// lines are read anew from the document.
void TSummaryStatisticFrameView::RetranslateUi() {
  // The memo is the last control CreateControls makes, so once it is there the others used below
  // are there too.
  if (!SummaryMemo) return;
  RetranslateToolBar();
  SetControlHint(TimeChunkButton, Q(SSummaryTimeChunkHint));
  SummaryFactorsMenuItem->setTitle(Q(SSummaryFactorsItem));
  const std::pair<QAction*, const TResourceString*> factors[] = {
      {SummaryFactorMaximumMenuItem, &SSummaryFactorMaximumItem},
      {SummaryFactorMinimumMenuItem, &SSummaryFactorMinimumItem},
      {SummaryFactorAverageMenuItem, &SSummaryFactorAverageItem},
      {SummaryFactorLowSignificanceThresholdsMenuItem, &SSummaryFactorLowItem},
      {SummaryFactorMediumSignificanceThresholdsMenuItem, &SSummaryFactorMediumItem},
      {SummaryFactorHighSignificanceThresholdsMenuItem, &SSummaryFactorHighItem}};
  // Writes the texts of the six factor items made in CreateFactorItems.
  for (const auto& [item, text] : factors) item->setText(Q(*text));
  SummaryMemo->setAccessibleName(Q(Caption()));
  ObjectsListBox->setAccessibleName(Q(SSummaryAddObjectHint));
  Refresh();
}

// Sets the ticks from the document, so a flag that was changed other than through this menu shows
// correctly after the next Refresh.
void TSummaryStatisticFrameView::RefreshMenus() {
  const TSummarySettings& s = FDocument->Settings;
  SummaryFactorMaximumMenuItem->setChecked(s.Maximum);
  SummaryFactorMinimumMenuItem->setChecked(s.Minimum);
  SummaryFactorAverageMenuItem->setChecked(s.Average);
  SummaryFactorLowSignificanceThresholdsMenuItem->setChecked(s.LowSignificanceThresholds);
  SummaryFactorMediumSignificanceThresholdsMenuItem->setChecked(s.MediumSignificanceThresholds);
  SummaryFactorHighSignificanceThresholdsMenuItem->setChecked(s.HighSignificanceThresholds);
}

// Brings the list in line with the document, but rebuilds it just when something differs: clear()
// would lose the operator's selection and scroll position at each refresh.
void TSummaryStatisticFrameView::RefreshItems() {
  const auto& items = FDocument->Items();
  // The counts are compared first, which keeps the indexing in the loop within both lists; the
  // loop stops at the first difference. With three items on both sides and one tick changed in the
  // document, same becomes false and the list is rebuilt.
  bool same = ObjectsListBox->count() == static_cast<int>(items.size());
  for (int i = 0; same && i < ObjectsListBox->count(); ++i)
    same = ObjectsListBox->item(i)->text() == Q(items[static_cast<size_t>(i)].Text) &&
           (ObjectsListBox->item(i)->checkState() == Qt::Checked) == items[static_cast<size_t>(i)].Checked;
  if (same) return;
  // Setting flags and check states sends itemChanged. Without this mark the refresh would be taken
  // for clicks of the operator and written back to the document.
  FRefreshing = true;
  ObjectsListBox->clear();
  for (const TStatisticItem& item : FDocument->Items()) {
    // An item that has a view gets another image than one without. Passing ObjectsListBox appends
    // the row and makes the list its owner, so clear() deletes it.
    auto* row = new QListWidgetItem(StatisticTableImage(item.View ? 15 : 5), Q(item.Text), ObjectsListBox);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(item.Checked ? Qt::Checked : Qt::Unchecked);
  }
  FRefreshing = false;
}

// Shows the document's contents without touching the tool bar's other buttons or the menus.
void TSummaryStatisticFrameView::Present() {
  // The web server sets the slice with the period.
  TimeChunkButton->setText(Q(FDocument->TimeChunkButtonText()));
  TimeChunkButton->setAccessibleName(TimeChunkButton->text());
  RefreshItems();
  // The lines are joined first and set in one call, which replaces the old text as a whole. An
  // empty memo in the document gives an empty text, and no break follows the last line.
  QStringList lines;
  for (const TSummaryLine& line : FDocument->Memo()) lines.push_back(Q(line.Text));
  SummaryMemo->setPlainText(lines.join('\n'));
}

// The full redraw from the document: tool bar, ticks, then contents. It changes no setting, so it
// can be repeated freely.
void TSummaryStatisticFrameView::Refresh() {
  RefreshToolBar();
  RefreshMenus();
  Present();
}

// Show needs no new reading and lays out the summary at once. Any other effect just makes the
// update glow, leaving the text on the screen as it was until the operator asks for an update.
void TSummaryStatisticFrameView::TakeSetting(TSettingEffect aEffect) {
  if (aEffect == TSettingEffect::Show) return FDocument->ShowSummary();
  FDocument->SetUpdateGlowing(true);
}

// Handles a click on a check box. Qt has already flipped the box by now, so a change that is not
// allowed has to be undone on the screen as well as kept out of the document.
void TSummaryStatisticFrameView::ItemChanged(int aRow, bool aChecked) {
  // Resets the boxes from the document, under FRefreshing so that the resets do not call this
  // method again. It counts on the list having as many rows as the document has items.
  const auto restore = [this] {
    FRefreshing = true;
    for (int i = 0; i < ObjectsListBox->count(); ++i)
      ObjectsListBox->item(i)->setCheckState(FDocument->Items()[static_cast<size_t>(i)].Checked ? Qt::Checked
                                                                                                : Qt::Unchecked);
    FRefreshing = false;
  };
  // On a refused permission the box is put back first and the same exception goes on to the
  // caller. An operator without the right who unticks row 2 sees it ticked again.
  try {
    FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditSummaries);
  } catch (...) {
    restore();
    throw;
  }
  // While the summary updates itself the click is undone without a message and nothing is stored.
  if (FDocument->AutoUpdateMode()) return restore();
  // Reached after both checks have passed; the new choice of objects shows in the text after the
  // next update, so the update is made to glow.
  FDocument->SetItemChecked(static_cast<size_t>(aRow), aChecked);
  TakeSetting(TSettingEffect::Glow);
}

// Edits a local copy of the chunk. On Cancel the method leaves before SetTimeChunk, so the
// document keeps its value and no change is reported.
void TSummaryStatisticFrameView::EditTimeChunk() {
  int64_t chunk = FDocument->TimeChunk();
  if (!InputTimeSpan(Caption(), LoadResString(SSummaryTimeChunkHint), chunk)) return;
  FDocument->SetTimeChunk(chunk);
  // Reports the change after it is stored, together with the words that name it.
  Changed(LoadResString(SSummaryDataChunkComment), TSettingEffect::Glow);
}

std::vector<QWidget*> TSummaryStatisticFrameView::ManualModeControls() const { return {TimeChunkButton}; }

// Puts what is on the screen into one line of text, read from the widgets and not from the
// document. A button text of 1 h and the lines A and B give "chunk 1 h summary A | B".
std::string TSummaryStatisticFrameView::ShownContent() const {
  return "chunk " + TimeChunkButton->text().toStdString() + " summary " +
         SummaryMemo->toPlainText().split('\n').join(" | ").toStdString();
}

// The memo carries the window's caption as its accessible name. The test covers a caption set
// before the memo has been made.
void TSummaryStatisticFrameView::CaptionChanged() {
  if (SummaryMemo) SummaryMemo->setAccessibleName(Q(Caption()));
}

// A persistent document comes from CreateSummaryStatisticFrame; a temporary one is made right here
// and is held at first by the view alone. The view is returned as a bare pointer from new, so the
// caller has to see to its owner.
TSummaryStatisticFrameView* CreateSummaryStatisticView(bool aPersistent) {
  return new TSummaryStatisticFrameView(aPersistent ? CreateSummaryStatisticFrame(true)
                                                    : std::make_shared<TSummaryStatisticFrame>(false));
}

TSummaryStatisticFrameView* CreateNonPersistentSummaryStatisticView(TVisualObject* aObject) {
  return SummaryViewRegistry().CreateNonPersistent(aObject);
}

// Whether an open view is used again or a new one is made is settled in the shared registry; this
// function just binds it to the summary's types.
TSummaryStatisticFrameView* CreateOrActivateNonPersistentSummaryStatisticForm(TMainForm& aForm,
                                                                              TVisualObject* aObject) {
  return SummaryViewRegistry().CreateOrActivateNonPersistent(aForm, aObject);
}

// Hands the registry the documents listed by SummaryStatisticFrames and gets back the frames that
// show them.
std::vector<TAttachableFrame*> WrapSummaryStatisticFrames() {
  return SummaryViewRegistry().WrapPersistent(SummaryStatisticFrames());
}

// Makes the summary known to the rest of the program; RegisterStatisticsUiClasses calls it under
// its once flag.
void RegisterSummaryStatisticFrameView() {
  // Every devices-tree view opens the summary of a device, channel or parameter in the main window.
  ConnectDevicesTreeStatisticProcedure(TDevicesTreeStatisticProcedure::Summary,
                                       [](TMainForm& aForm, TVisualObject* aObject) {
                                         // The returned view is dropped on purpose: the procedure
                                         // has no result, and the view has already been opened or
                                         // activated in aForm.
                                         CreateOrActivateNonPersistentSummaryStatisticForm(aForm, aObject);
                                       });
  AddEnglishResourceStrings({
      {&SSummaryNewWindow, "Summary"},
      {&SSummaryUpdateHint, "Update statistics summary"},
      {&SSummaryAutoUpdateModeHint, "Autoupdate mode"},
      {&SSummaryTimeChunkHint, "Data chunk"},
      {&SSummaryAddObjectHint, "Add object"},
      {&SSummaryRemoveObjectHint, "Remove object"},
      {&SSummaryObjectsOrderHint, "Objects order"},
      {&SSummarySaveHint, "Save summary"},
      {&SSummaryFactorsItem, "Summary factors"},
      {&SSummaryFactorMaximumItem, "Maximum value"},
      {&SSummaryFactorMinimumItem, "Minimum value"},
      {&SSummaryFactorAverageItem, "Average value"},
      {&SSummaryFactorLowItem, "Thresholds (low significance)"},
      {&SSummaryFactorMediumItem, "Thresholds (medium significance)"},
      {&SSummaryFactorHighItem, "Thresholds (high significance)"},
      {&SSummarySaveAsPdfItem, "Save as PDF"},
      {&SSummaryFileTitle, "Summary file"},
      {&SSummarySaved, "Summary saved"},
      {&SSummaryRemovePrompt, "Remove element \"%s\" from the summary?"},
      {&SSummaryCommentCaption, "Summary comment"},
      {&SSummaryCommentPrompt, "Enter the summary form comment"},
      {&SSummaryElementRemovedComment, "element removed"},
      {&SSummaryObjectsOrderComment, "objects order"},
      {&SSummaryParameterAddedComment, "parameter added"},
      {&SSummarySortComment, "summary sort"},
      {&SSummaryDataTypeComment, "summary data type"},
      {&SSummaryFactorsComment, "summary factors"},
      {&SSummaryDataChunkComment, "data chunk"},
  });
  // Describes the kind to code that handles windows without knowing their class: Create makes a
  // new view and WrapDocuments gives views for the persistent documents. ClassName and the image
  // index repeat what the view's constructor gives its base, so change them together.
  RegisterAttachableFrameKind(
      {.ClassName = "TSummaryStatisticFrame",
       .LoadOrder = 3,
       .KindWord = &SSummaryStatisticFrameCaption,
       .NewWindowMenuText = &SSummaryNewWindow,
       .NewWindowMenuImageIndex = TSummaryStatisticFrameView::IconImageIndex,
       .Folder = "summarystatistics",
       .Create = [](bool aPersistent) -> TAttachableFrame* { return CreateSummaryStatisticView(aPersistent); },
       .WrapDocuments = [] { return WrapSummaryStatisticFrames(); }});
}

}  // namespace km
