#include "statistics/ui/SummaryStatisticFrameViewUnit.h"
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
#include "navigation/ui/DevicesTreeFrameViewUnit.h"
#include "statistics/ui/AddStatisticViewFormUnit.h"
#include "statistics/ui/AttachableFrameKindViewsUnit.h"
#include "statistics/ui/AutoreportSettingsFormUnit.h"
#include "statistics/ui/InputDialogsUnit.h"
#include "statistics/ui/StatisticViewSettingsFormUnit.h"

#include <QActionGroup>
#include <QApplication>
#include <QDateEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>
#include <mutex>

namespace km {

KM_RESOURCESTRING(SSummaryNewWindow, "Окно просмотра сводки статистики");
KM_RESOURCESTRING(SSummaryUpdateHint, "Вывести сводку по архивным значениям");
KM_RESOURCESTRING(SSummaryAutoUpdateModeHint, "Режим автообновления сводки");
KM_RESOURCESTRING(SSummaryTimeChunkHint, "Разбивка данных");
KM_RESOURCESTRING(SSummaryAddObjectHint, "Добавить объект в сводку");
KM_RESOURCESTRING(SSummaryRemoveObjectHint, "Удалить объект из сводки");
KM_RESOURCESTRING(SSummaryObjectsOrderHint, "Порядок объектов");
KM_RESOURCESTRING(SSummaryViewsSettingsHint, "Настройки вычисляемых представлений");
KM_RESOURCESTRING(SSummarySaveHint, "Сохранить сводку");
KM_RESOURCESTRING(SSummaryParameterItem, "Параметр");
KM_RESOURCESTRING(SSummaryCalculatedViewItem, "Вычисляемое представление");
KM_RESOURCESTRING(SSummaryFactorsItem, "Параметры сводки");
KM_RESOURCESTRING(SSummaryFactorMaximumItem, "Максимальное значение");
KM_RESOURCESTRING(SSummaryFactorMinimumItem, "Минимальное значение");
KM_RESOURCESTRING(SSummaryFactorAverageItem, "Среднее значение");
KM_RESOURCESTRING(SSummaryFactorLowItem, "Пороговые значения (низкая значимость)");
KM_RESOURCESTRING(SSummaryFactorMediumItem, "Пороговые значения (средняя значимость)");
KM_RESOURCESTRING(SSummaryFactorHighItem, "Пороговые значения (высокая значимость)");
KM_RESOURCESTRING(SSummaryRelativeTimeItem, "Относительное время");
KM_RESOURCESTRING(SSummaryDataTypeItem, "Тип данных");
KM_RESOURCESTRING(SSummaryRealTimeDataItem, "Полученные в результате опроса прибора в реальном времени");
KM_RESOURCESTRING(SSummaryAutomaticDataItem, "Загруженные из внутренней памяти прибора (автоматическая статистика)");
KM_RESOURCESTRING(SSummaryManualDataItem, "Загруженные из внутренней памяти прибора (ручная статистика)");
KM_RESOURCESTRING(SSummarySlidingFrameItem, "Период скользящего окна: %s");
KM_RESOURCESTRING(SSummaryCommentItem, "Комментарий");
KM_RESOURCESTRING(SSummarySaveAsPdfItem, "Сохранить в формате PDF");
KM_RESOURCESTRING(SSummaryFileTitle, "Файл сводки");
KM_RESOURCESTRING(SSummarySaved, "Сводка сохранена");
KM_RESOURCESTRING(SSummaryRemovePrompt, "Удалить элемент \"%s\" из сводки?");
KM_RESOURCESTRING(SSummarySlidingFramePrompt, "Введите период скользящего окна");
KM_RESOURCESTRING(SSummaryCommentCaption, "Комментарий сводки");
KM_RESOURCESTRING(SSummaryCommentPrompt, "Введите комментарий к этой сводке");
KM_RESOURCESTRING(SSummaryElementRemovedComment, "удалён элемент");
KM_RESOURCESTRING(SSummaryViewSettingsComment, "настройки вычисляемых представлений");
KM_RESOURCESTRING(SSummaryAutoUpdateComment, "режим автообновления");
KM_RESOURCESTRING(SSummaryObjectsOrderComment, "порядок объектов");
KM_RESOURCESTRING(SSummaryParameterAddedComment, "добавлен параметр");
KM_RESOURCESTRING(SSummaryViewAddedComment, "добавлено вычисляемое представление");
KM_RESOURCESTRING(SSummarySlidingFrameComment, "период скользящего окна");
KM_RESOURCESTRING(SSummaryFormCommentComment, "комментарий окна");
KM_RESOURCESTRING(SSummarySortComment, "сортировка сводки");
KM_RESOURCESTRING(SSummaryDataTypeComment, "тип данных для анализа");
KM_RESOURCESTRING(SSummaryRelativeTimeComment, "относительное время");
KM_RESOURCESTRING(SSummaryFactorsComment, "параметры сводки");
KM_RESOURCESTRING(SSummaryDataChunkComment, "разбивка данных");

namespace {

TDocumentViews<TSummaryStatisticFrameView>& Views() {
  static TDocumentViews<TSummaryStatisticFrameView> views;
  return views;
}

std::vector<const TParameter*> ConstParameters(const TSummaryStatisticFrame& aFrame) {
  std::vector<const TParameter*> parameters;
  for (TParameter* parameter : aFrame.AttachedParameters()) parameters.push_back(parameter);
  return parameters;
}

}  // namespace

TSummaryStatisticFrameView::TSummaryStatisticFrameView(std::shared_ptr<TSummaryStatisticFrame> aDocument)
    : TAttachableFrame(aDocument->Persistent(), 760, 420), FDocument(std::move(aDocument)) {
  setObjectName("TSummaryStatisticFrame");
  SetGUID(FDocument->GUID());
  CreateControls();
  SetCaption(FDocument->Caption());
  FDocument->NonPersistentFrameBecameMeaninglessEvent = [this] {
    if (NonPersistentFrameBecameMeaninglessEvent) NonPersistentFrameBecameMeaninglessEvent(*this);
  };
  RetranslateUi();
  Views().Add(this);
}

TSummaryStatisticFrameView::~TSummaryStatisticFrameView() {
  FDocument->NonPersistentFrameBecameMeaninglessEvent = nullptr;
  Views().Remove(this);
}

void TSummaryStatisticFrameView::CreateControls() {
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
  const auto persistentOnly = [this] { ToolBar->actions().back()->setVisible(Persistent()); };
  UpdateSpeedButton = AddStatisticToolButton(ToolBar, "UpdateSpeedButton", 12);
  guarded(UpdateSpeedButton, [this] { UpdateSummary(); });
  PeriodEdits.Create(ToolBar);
  PeriodEdits.Set(FDocument->StartDateTime(), FDocument->EndDateTime());
  for (QWidget* edit : std::initializer_list<QWidget*>{PeriodEdits.StartTime, PeriodEdits.StartDate,
                                                       PeriodEdits.EndTime, PeriodEdits.EndDate})
    connect(qobject_cast<QDateTimeEdit*>(edit), &QDateTimeEdit::dateTimeChanged, this,
            [this] { FDocument->SetMemoryTableUpdateRequired(); });
  TimeChunkButton = new QToolButton(ToolBar);
  TimeChunkButton->setObjectName("TimeChunkButton");
  TimeChunkButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
  ToolBar->addWidget(TimeChunkButton);
  guarded(TimeChunkButton, [this] { EditTimeChunk(); });
  ToolBar->addSeparator();
  SettingsSpeedButton = AddStatisticToolButton(ToolBar, "SettingsSpeedButton", 4);
  AddListBoxItemSpeedButton = AddStatisticToolButton(ToolBar, "AddListBoxItemSpeedButton", 2);
  persistentOnly();
  SaveSummarySpeedButton = AddStatisticToolButton(ToolBar, "SaveSummarySpeedButton", 3);
  RemoveListBoxItemSpeedButton = AddStatisticToolButton(ToolBar, "RemoveListBoxItemSpeedButton", 14);
  persistentOnly();
  OrderSpeedButton = AddStatisticToolButton(ToolBar, "OrderSpeedButton", 16);
  AutoUpdateModeSpeedButton = AddStatisticToolButton(ToolBar, "AutoUpdateModeSpeedButton", 18);
  AutoUpdateModeSpeedButton->setCheckable(true);
  AutoreportSpeedButton = AddStatisticToolButton(ToolBar, "AutoreportSpeedButton", 13);
  persistentOnly();
  StatisticViewsSettingsSpeedButton = AddStatisticToolButton(ToolBar, "StatisticViewsSettingsSpeedButton", 15);
  persistentOnly();

  const auto edit = [this] { FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditSummaries); };

  SettingsPopupMenu = new QMenu(this);
  SettingsPopupMenu->setObjectName("SettingsPopupMenu");
  const auto check = [this](QMenu* aMenu, const char* aName, bool TSummarySettings::*aField,
                            const TResourceString* aComment, bool aReread) {
    return AddCheckItem(aMenu, aName, [this, aField, aComment, aReread](bool aChecked) {
      FDocument->Settings.*aField = aChecked;
      if (aReread) FDocument->SetMemoryTableUpdateRequired();
      Changed(LoadResString(*aComment));
    });
  };
  SummaryFactorsMenuItem = SettingsPopupMenu->addMenu(QString());
  SummaryFactorsMenuItem->setObjectName("SummaryFactorsMenuItem");
  SummaryFactorMaximumMenuItem = check(SummaryFactorsMenuItem, "SummaryFactorMaximumMenuItem",
                                       &TSummarySettings::Maximum, &SSummaryFactorsComment, false);
  SummaryFactorMinimumMenuItem = check(SummaryFactorsMenuItem, "SummaryFactorMinimumMenuItem",
                                       &TSummarySettings::Minimum, &SSummaryFactorsComment, false);
  SummaryFactorAverageMenuItem = check(SummaryFactorsMenuItem, "SummaryFactorAverageMenuItem",
                                       &TSummarySettings::Average, &SSummaryFactorsComment, false);
  SummaryFactorLowSignificanceThresholdsMenuItem =
      check(SummaryFactorsMenuItem, "SummaryFactorLowSignificanceThresholdsMenuItem",
            &TSummarySettings::LowSignificanceThresholds, &SSummaryFactorsComment, false);
  SummaryFactorMediumSignificanceThresholdsMenuItem =
      check(SummaryFactorsMenuItem, "SummaryFactorMediumSignificanceThresholdsMenuItem",
            &TSummarySettings::MediumSignificanceThresholds, &SSummaryFactorsComment, false);
  SummaryFactorHighSignificanceThresholdsMenuItem =
      check(SummaryFactorsMenuItem, "SummaryFactorHighSignificanceThresholdsMenuItem",
            &TSummarySettings::HighSignificanceThresholds, &SSummaryFactorsComment, false);
  RelativeDateTimeMenuItem = check(SettingsPopupMenu, "RelativeDateTimeMenuItem", &TSummarySettings::RelativeDateTime,
                                   &SSummaryRelativeTimeComment, false);
  DataTypeMenuItem = SettingsPopupMenu->addMenu(QString());
  DataTypeMenuItem->setObjectName("DataTypeMenuItem");
  RealTimeDataMenuItem =
      check(DataTypeMenuItem, "RealTimeDataMenuItem", &TSummarySettings::RealTimeData, &SSummaryDataTypeComment, true);
  AutomaticStatisticDataMenuItem = check(DataTypeMenuItem, "AutomaticStatisticDataMenuItem",
                                         &TSummarySettings::AutomaticStatisticData, &SSummaryDataTypeComment, true);
  ManualStatisticDataMenuItem = check(DataTypeMenuItem, "ManualStatisticDataMenuItem",
                                      &TSummarySettings::ManualStatisticData, &SSummaryDataTypeComment, true);
  OrderMenuItem = SettingsPopupMenu->addMenu(QString());
  OrderMenuItem->setObjectName("OrderMenuItem");
  auto* order = new QActionGroup(this);
  order->setExclusive(true);
  const auto sort = [&](const char* aName, bool aAscending) {
    QAction* item = AddCheckItem(OrderMenuItem, aName, [this, aAscending](bool) {
      FDocument->Settings.Ascending = aAscending;
      FDocument->Settings.Descending = !aAscending;
      FDocument->SettingsChanged(LoadResString(SSummarySortComment));
      FDocument->ShowSummary();
      Refresh();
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
      if (!InputTimeSpan(Caption(), LoadResString(SSummarySlidingFramePrompt), span)) return;
      FDocument->AutoupdateSlidingFrame = span;
      FDocument->SettingsChanged(LoadResString(SSummarySlidingFrameComment));
    });
  });
  CommentMenuItem = SettingsPopupMenu->addAction(QString());
  CommentMenuItem->setObjectName("CommentMenuItem");
  connect(CommentMenuItem, &QAction::triggered, this, [this] {
    RunGuarded([this] {
      std::string comment = FDocument->Comment;
      if (!UserDialogs().InputQuery(LoadResString(SSummaryCommentCaption), LoadResString(SSummaryCommentPrompt),
                                    comment))
        return;
      FDocument->Comment = comment;
      FDocument->SettingsChanged(LoadResString(SSummaryFormCommentComment));
      FDocument->ShowSummary();
      ShowMemo();
    });
  });
  PopupMenuOnClick(SettingsSpeedButton, SettingsPopupMenu, [this, edit] {
    edit();
    RefreshMenus();
  });

  AddListBoxItemPopupMenu = new QMenu(this);
  AddListBoxItemPopupMenu->setObjectName("AddListBoxItemPopupMenu");
  ParameterMenuItem = AddListBoxItemPopupMenu->addAction(StatisticTableImage(5), QString());
  ParameterMenuItem->setObjectName("ParameterMenuItem");
  connect(ParameterMenuItem, &QAction::triggered, this, [this] { RunGuarded([this] { AddParameters(); }); });
  StatisticViewMenuItem = AddListBoxItemPopupMenu->addAction(StatisticTableImage(15), QString());
  StatisticViewMenuItem->setObjectName("StatisticViewMenuItem");
  connect(StatisticViewMenuItem, &QAction::triggered, this, [this] { RunGuarded([this] { AddView(); }); });
  PopupMenuOnClick(AddListBoxItemSpeedButton, AddListBoxItemPopupMenu, edit);

  SaveSummaryPopupMenu = new QMenu(this);
  SaveSummaryPopupMenu->setObjectName("SaveSummaryPopupMenu");
  const auto saveItem = [this](const char* aName, int aFormat) {
    QAction* item = SaveSummaryPopupMenu->addAction(QString());
    item->setObjectName(aName);
    connect(item, &QAction::triggered, this, [this, aFormat] {
      RunGuarded([&] {
        ExecuteTableExport(
            LoadResString(SSummaryFileTitle), aFormat,
            [this](int aKind, const std::string& aFile, const TUser* aUser) {
              if (aKind == 0) FDocument->SaveSummaryTXT(aFile, aUser);
              if (aKind == 2) FDocument->SaveSummaryPDF(aFile, aUser);
            },
            LoadResString(SSummarySaved));
      });
    });
    return item;
  };
  SaveSummaryTxtMenuItem = saveItem("SaveSummaryTxtMenuItem", 0);
  SaveSummaryPdfMenuItem = saveItem("SaveSummaryPdfMenuItem", 2);
  PopupMenuOnClick(SaveSummarySpeedButton, SaveSummaryPopupMenu, [this] {
    FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upViewSummaryStatistic);
  });

  RemoveListBoxItemPopupMenu = new QMenu(this);
  RemoveListBoxItemPopupMenu->setObjectName("RemoveListBoxItemPopupMenu");
  PopupMenuOnClick(RemoveListBoxItemSpeedButton, RemoveListBoxItemPopupMenu, [this, edit] {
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
    OrderItems();
  });
  connect(AutoUpdateModeSpeedButton, &QToolButton::toggled, this, [this](bool aChecked) {
    RunGuarded([&] {
      if (aChecked == FDocument->AutoUpdateMode()) return;
      FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upViewSummaryStatistic);
      FDocument->SetAutoUpdateMode(aChecked);
      FDocument->SettingsChanged(LoadResString(SSummaryAutoUpdateComment));
      ShowMemo();
    });
    AutoUpdateModeSpeedButton->setChecked(FDocument->AutoUpdateMode());
  });
  guarded(AutoreportSpeedButton, [this, edit] {
    edit();
    if (ShowAutoreportSettingsForm(FDocument->AutoreportSummary()))
      FDocument->SettingsChanged(LoadResString(SAutoreportSettingsComment));
  });

  Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setObjectName("Splitter");
  ObjectsListBox = new QListWidget(Splitter);
  ObjectsListBox->setObjectName("ObjectsListBox");
  connect(ObjectsListBox, &QListWidget::itemChanged, this, [this](QListWidgetItem* aItem) {
    if (FRefreshing) return;
    const int row = ObjectsListBox->row(aItem);
    const bool checked = aItem->checkState() == Qt::Checked;
    RunGuarded([&] { ItemChanged(row, checked); });
  });
  SummaryMemo = new QPlainTextEdit(Splitter);
  SummaryMemo->setObjectName("SummaryMemo");
  SummaryMemo->setReadOnly(true);
  SummaryMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  Splitter->addWidget(ObjectsListBox);
  Splitter->addWidget(SummaryMemo);
  Splitter->setStretchFactor(1, 1);
  Splitter->setSizes({220, 540});
  layout->addWidget(Splitter, 1);
}

void TSummaryStatisticFrameView::RetranslateUi() {
  if (!SummaryMemo) return;
  SetStatisticToolButtonHint(UpdateSpeedButton, Q(SSummaryUpdateHint));
  PeriodEdits.SetHints(Q(SPeriodStartTimeHint), Q(SPeriodStartDateHint), Q(SPeriodEndTimeHint), Q(SPeriodEndDateHint));
  TimeChunkButton->setToolTip(Q(SSummaryTimeChunkHint));
  SetStatisticToolButtonHint(SettingsSpeedButton, Q(SStatisticSettingsHint));
  SetStatisticToolButtonHint(AddListBoxItemSpeedButton, Q(SSummaryAddObjectHint));
  SetStatisticToolButtonHint(SaveSummarySpeedButton, Q(SSummarySaveHint));
  SetStatisticToolButtonHint(RemoveListBoxItemSpeedButton, Q(SSummaryRemoveObjectHint));
  SetStatisticToolButtonHint(OrderSpeedButton, Q(SSummaryObjectsOrderHint));
  SetStatisticToolButtonHint(AutoUpdateModeSpeedButton, Q(SSummaryAutoUpdateModeHint));
  SetStatisticToolButtonHint(AutoreportSpeedButton, Q(SAutoreportHint));
  SetStatisticToolButtonHint(StatisticViewsSettingsSpeedButton, Q(SSummaryViewsSettingsHint));
  SummaryFactorsMenuItem->setTitle(Q(SSummaryFactorsItem));
  SummaryFactorMaximumMenuItem->setText(Q(SSummaryFactorMaximumItem));
  SummaryFactorMinimumMenuItem->setText(Q(SSummaryFactorMinimumItem));
  SummaryFactorAverageMenuItem->setText(Q(SSummaryFactorAverageItem));
  SummaryFactorLowSignificanceThresholdsMenuItem->setText(Q(SSummaryFactorLowItem));
  SummaryFactorMediumSignificanceThresholdsMenuItem->setText(Q(SSummaryFactorMediumItem));
  SummaryFactorHighSignificanceThresholdsMenuItem->setText(Q(SSummaryFactorHighItem));
  RelativeDateTimeMenuItem->setText(Q(SSummaryRelativeTimeItem));
  DataTypeMenuItem->setTitle(Q(SSummaryDataTypeItem));
  RealTimeDataMenuItem->setText(Q(SSummaryRealTimeDataItem));
  AutomaticStatisticDataMenuItem->setText(Q(SSummaryAutomaticDataItem));
  ManualStatisticDataMenuItem->setText(Q(SSummaryManualDataItem));
  OrderMenuItem->setTitle(Q(SSortItem));
  AscendingMenuItem->setText(Q(SAscendingItem));
  DescendingMenuItem->setText(Q(SDescendingItem));
  CommentMenuItem->setText(Q(SSummaryCommentItem));
  ParameterMenuItem->setText(Q(SSummaryParameterItem));
  StatisticViewMenuItem->setText(Q(SSummaryCalculatedViewItem));
  SaveSummaryTxtMenuItem->setText(Q(SSaveAsTextItem));
  SaveSummaryPdfMenuItem->setText(Q(SSummarySaveAsPdfItem));
  SummaryMemo->setAccessibleName(Q(Caption()));
  ObjectsListBox->setAccessibleName(Q(SSummaryAddObjectHint));
  Refresh();
}

void TSummaryStatisticFrameView::RefreshMenus() {
  const TSummarySettings& s = FDocument->Settings;
  SummaryFactorMaximumMenuItem->setChecked(s.Maximum);
  SummaryFactorMinimumMenuItem->setChecked(s.Minimum);
  SummaryFactorAverageMenuItem->setChecked(s.Average);
  SummaryFactorLowSignificanceThresholdsMenuItem->setChecked(s.LowSignificanceThresholds);
  SummaryFactorMediumSignificanceThresholdsMenuItem->setChecked(s.MediumSignificanceThresholds);
  SummaryFactorHighSignificanceThresholdsMenuItem->setChecked(s.HighSignificanceThresholds);
  RelativeDateTimeMenuItem->setChecked(s.RelativeDateTime);
  RealTimeDataMenuItem->setChecked(s.RealTimeData);
  AutomaticStatisticDataMenuItem->setChecked(s.AutomaticStatisticData);
  ManualStatisticDataMenuItem->setChecked(s.ManualStatisticData);
  AscendingMenuItem->setChecked(s.Ascending);
  DescendingMenuItem->setChecked(s.Descending);
  AutoupdateSlidingFrameMenuItem->setText(
      Q(LoadResStringFormat(SSummarySlidingFrameItem, {SummaryDuration(FDocument->AutoupdateSlidingFrame)})));
  AutoupdateSlidingFrameMenuItem->setEnabled(FDocument->AutoUpdateMode());

  RemoveListBoxItemPopupMenu->clear();
  StatisticViewsSettingsPopupMenu->clear();
  for (const auto& item : FDocument->Items()) {
    const TGUID guid = item.GUID;
    QAction* remove = RemoveListBoxItemPopupMenu->addAction(StatisticTableImage(item.View ? 15 : 5), Q(item.Text));
    connect(remove, &QAction::triggered, this, [this, guid] { RunGuarded([&] { RemoveItem(guid); }); });
    if (item.View) {
      TStatisticViewSummary* view = item.View;
      QAction* settings = StatisticViewsSettingsPopupMenu->addAction(StatisticTableImage(15), Q(item.Text));
      connect(settings, &QAction::triggered, this, [this, view] { RunGuarded([&] { EditView(view); }); });
    }
  }
}

void TSummaryStatisticFrameView::RefreshItems() {
  FRefreshing = true;
  ObjectsListBox->clear();
  for (const auto& item : FDocument->Items()) {
    auto* row = new QListWidgetItem(StatisticTableImage(item.View ? 15 : 5), Q(item.Text), ObjectsListBox);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(item.Checked ? Qt::Checked : Qt::Unchecked);
  }
  FRefreshing = false;
}

void TSummaryStatisticFrameView::ShowMemo() {
  QStringList lines;
  for (const TSummaryLine& line : FDocument->Memo()) lines.push_back(Q(line.Text));
  SummaryMemo->setPlainText(lines.join('\n'));
}

void TSummaryStatisticFrameView::Refresh() {
  RefreshMenus();
  RefreshItems();
  TimeChunkButton->setText(Q(FDocument->TimeChunkButtonText()));
  TimeChunkButton->setAccessibleName(TimeChunkButton->text());
  AutoUpdateModeSpeedButton->setChecked(FDocument->AutoUpdateMode());
  ShowMemo();
}

bool TSummaryStatisticFrameView::OnIdle() {
  const bool manual = !FDocument->AutoUpdateMode();
  const std::vector<QWidget*> controls{UpdateSpeedButton,         PeriodEdits.StartTime,
                                       PeriodEdits.StartDate,     PeriodEdits.EndTime,
                                       PeriodEdits.EndDate,       TimeChunkButton,
                                       AddListBoxItemSpeedButton, RemoveListBoxItemSpeedButton,
                                       OrderSpeedButton,          StatisticViewsSettingsSpeedButton};
  for (QWidget* widget : controls) widget->setEnabled(manual);
  // A live poll recomputes the summary without a click: the memo follows at the idle pass.
  if (FDocument->AutoUpdateMode() && SummaryMemo->blockCount() != static_cast<int>(FDocument->Memo().size()))
    ShowMemo();
  return true;
}

void TSummaryStatisticFrameView::UpdateSummary() {
  const TDateTime start = PeriodEdits.Start();
  const TDateTime end = PeriodEdits.End();
  if (start != FDocument->StartDateTime() || end != FDocument->EndDateTime()) FDocument->SetPeriod(start, end);
  FDocument->ExecuteUpdate();
  ShowMemo();
}

void TSummaryStatisticFrameView::Changed(const std::string& aComment) {
  FDocument->SettingsChanged(aComment);
  Refresh();
}

void TSummaryStatisticFrameView::ItemChanged(int aRow, bool aChecked) {
  const auto restore = [this] {
    FRefreshing = true;
    for (int i = 0; i < ObjectsListBox->count(); ++i)
      ObjectsListBox->item(i)->setCheckState(FDocument->Items()[static_cast<size_t>(i)].Checked ? Qt::Checked
                                                                                                : Qt::Unchecked);
    FRefreshing = false;
  };
  try {
    FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditSummaries);
  } catch (...) {
    restore();
    throw;
  }
  if (FDocument->AutoUpdateMode()) return restore();
  FDocument->SetItemChecked(static_cast<size_t>(aRow), aChecked);
  FDocument->SetMemoryTableUpdateRequired();
}

void TSummaryStatisticFrameView::EditTimeChunk() {
  int64_t chunk = FDocument->TimeChunk();
  if (!InputTimeSpan(Caption(), LoadResString(SSummaryTimeChunkHint), chunk)) return;
  FDocument->SetTimeChunk(chunk);
  Changed(LoadResString(SSummaryDataChunkComment));
}

void TSummaryStatisticFrameView::AddParameters() {
  std::vector<TParameter*> parameters;
  if (!SelectParameters(parameters)) return;
  for (TParameter* parameter : parameters) FDocument->Attach(parameter);
  FDocument->SetMemoryTableUpdateRequired();
  Changed(LoadResString(SSummaryParameterAddedComment));
}

void TSummaryStatisticFrameView::AddView() {
  std::unique_ptr<TStatisticViewSummary> view = AddStatisticViewSummary(ConstParameters(*FDocument));
  if (!view) return;
  FDocument->AddStatisticView(std::move(view));
  FDocument->SetMemoryTableUpdateRequired();
  Changed(LoadResString(SSummaryViewAddedComment));
}

void TSummaryStatisticFrameView::EditView(TStatisticViewSummary* aView) {
  if (!EditStatisticView(*aView, ConstParameters(*FDocument))) return;
  FDocument->StatisticViewChanged(*aView);
  Changed(LoadResString(SSummaryViewSettingsComment));
}

void TSummaryStatisticFrameView::RemoveItem(const TGUID& aGUID) {
  const auto& items = FDocument->Items();
  const auto found = std::find_if(items.begin(), items.end(), [&](const auto& aItem) { return aItem.GUID == aGUID; });
  if (found == items.end()) return;
  if (!DeletePrompt(LoadResStringFormat(SSummaryRemovePrompt, {found->Text}))) return;
  if (found->Parameter)
    FDocument->Deattach(found->Parameter);
  else
    FDocument->DeattachStatisticView(found->View);
  FDocument->ShowSummary();
  // The clicked menu item is freed after its handler returned.
  QTimer::singleShot(0, this, [this] { Changed(LoadResString(SSummaryElementRemovedComment)); });
}

void TSummaryStatisticFrameView::OrderItems() {
  std::vector<TOrderingItem> items;
  for (const auto& item : FDocument->Items()) items.push_back({&item, item.Text});
  if (!ExecuteListBoxOrdering(LoadResString(SSummaryObjectsOrderHint), items)) return;
  std::vector<TGUID> order;
  for (const TOrderingItem& item : items)
    order.push_back(static_cast<const TSummaryStatisticFrame::TItem*>(item.Object)->GUID);
  FDocument->SetItemsOrder(order);
  Changed(LoadResString(SSummaryObjectsOrderComment));
}

void TSummaryStatisticFrameView::OnRename() {
  if (FDocument) FDocument->SetCaption(Caption());
  if (SummaryMemo) SummaryMemo->setAccessibleName(Q(Caption()));
}

std::string TSummaryStatisticFrameView::ConfigDirectory() const { return TSummaryStatisticFrame::ConfigDirectory(); }

void TSummaryStatisticFrameView::SaveAttachableFrameIfPersistent() {
  if (!Persistent()) return;
  FDocument->SetCaption(Caption());
  FDocument->SaveSummaryStatistic();
}

void TSummaryStatisticFrameView::Discard() { FreeSummaryStatisticFrame(FDocument.get()); }

TSummaryStatisticFrameView* CreateSummaryStatisticView(bool aPersistent) {
  return new TSummaryStatisticFrameView(aPersistent ? CreateSummaryStatisticFrame(true)
                                                    : std::make_shared<TSummaryStatisticFrame>(false));
}

TSummaryStatisticFrameView* CreateNonPersistentSummaryStatisticView(TVisualObject* aObject) {
  auto document = std::make_shared<TSummaryStatisticFrame>(aObject);
  document->Attach(aObject);
  const TUserPtr user = LoggedUser();
  const std::string file = document->NonPersistentFrameConfigFile(user.get());
  if (!file.empty() && std::filesystem::exists(file)) document->LoadSummaryStatistic(file);
  return new TSummaryStatisticFrameView(document);
}

TSummaryStatisticFrameView* CreateOrActivateNonPersistentSummaryStatisticForm(TMainForm& aForm,
                                                                              TVisualObject* aObject) {
  if (TSummaryStatisticFrameView* view = Views().FindIf([aObject](const TSummaryStatisticFrameView& aView) {
        return !aView.Persistent() && aView.Document()->RootObject() == aObject;
      })) {
    aForm.ActivateFrame(view);
    return view;
  }
  TSummaryStatisticFrameView* view = CreateNonPersistentSummaryStatisticView(aObject);
  const std::string name = PerObjectWindowName(aObject);
  if (!name.empty()) view->SetCaption(LoadResString(SSummaryStatisticFrameCaption) + ": " + name);
  aForm.WireAttachableFrame(view);
  aForm.AttachFrame(view, true);
  aForm.ActivateFrame(view);
  return view;
}

std::vector<TAttachableFrame*> WrapSummaryStatisticFrames() {
  std::vector<TSummaryStatisticFrameRef> documents = SummaryStatisticFrames();
  std::erase_if(documents, [](const TSummaryStatisticFrameRef& aDocument) { return !aDocument->Persistent(); });
  return Views().Wrap(documents);
}

void RegisterSummaryStatisticFrameView() {
  // Every devices-tree view opens the summary of a device, channel or parameter in the main window.
  ConnectDevicesTreeStatisticProcedure(TDevicesTreeStatisticProcedure::Summary,
                                       [](TMainForm& aForm, TVisualObject* aObject) {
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
      {&SSummaryViewsSettingsHint, "Calculated views settings"},
      {&SSummarySaveHint, "Save summary"},
      {&SSummaryParameterItem, "Parameter"},
      {&SSummaryCalculatedViewItem, "Calculated view"},
      {&SSummaryFactorsItem, "Summary factors"},
      {&SSummaryFactorMaximumItem, "Maximum value"},
      {&SSummaryFactorMinimumItem, "Minimum value"},
      {&SSummaryFactorAverageItem, "Average value"},
      {&SSummaryFactorLowItem, "Thresholds (low significance)"},
      {&SSummaryFactorMediumItem, "Thresholds (medium significance)"},
      {&SSummaryFactorHighItem, "Thresholds (high significance)"},
      {&SSummaryRelativeTimeItem, "Relative time"},
      {&SSummaryDataTypeItem, "Data type"},
      {&SSummaryRealTimeDataItem, "Received from real time polls"},
      {&SSummaryAutomaticDataItem, "Downloaded from device memory (automatic archive)"},
      {&SSummaryManualDataItem, "Downloaded from device memory (manual archive)"},
      {&SSummarySlidingFrameItem, "Sliding frame period: %s"},
      {&SSummaryCommentItem, "Comment"},
      {&SSummarySaveAsPdfItem, "Save as PDF"},
      {&SSummaryFileTitle, "Summary file"},
      {&SSummarySaved, "Summary saved"},
      {&SSummaryRemovePrompt, "Remove element \"%s\" from the summary?"},
      {&SSummarySlidingFramePrompt, "Enter sliding frame period"},
      {&SSummaryCommentCaption, "Summary comment"},
      {&SSummaryCommentPrompt, "Enter the summary form comment"},
      {&SSummaryElementRemovedComment, "element removed"},
      {&SSummaryViewSettingsComment, "calculated view settings"},
      {&SSummaryAutoUpdateComment, "autoupdate mode"},
      {&SSummaryObjectsOrderComment, "objects order"},
      {&SSummaryParameterAddedComment, "parameter added"},
      {&SSummaryViewAddedComment, "calculated view added"},
      {&SSummarySlidingFrameComment, "sliding frame period"},
      {&SSummaryFormCommentComment, "form comment"},
      {&SSummarySortComment, "summary sort"},
      {&SSummaryDataTypeComment, "summary data type"},
      {&SSummaryRelativeTimeComment, "relative time"},
      {&SSummaryFactorsComment, "summary factors"},
      {&SSummaryDataChunkComment, "data chunk"},
  });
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
