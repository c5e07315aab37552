/*
 * Shows a statistics chart document in a window with a tool bar, menus, a legend, the chart and a
 * footer. The document holds the lines, settings and period. A command changes the document, and
 * Present then rebuilds chart, legend and footer from it. Zooming or widening takes another path:
 * ChartAreaChanged queues a single PresentChart that keeps the axis ranges on show. The views sit
 * in one registry for the process, through which they are found, wrapped and created, and
 * RegisterChartStatisticFrameView announces the window kind and its texts.
 */
#include "statistics/ui/ChartStatisticFrameViewUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/DateUtils.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/JournalUnit.h"
#include "model/ParameterUnit.h"
#include "model/StatisticViewUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "navigation/ui/DevicesTreeFrameViewUnit.h"
#include "navigation/ui/DocumentViewsUnit.h"
#include "navigation/ui/SelectDeviceTreeElementFormUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "shell/AccessibleTextUnit.h"
#include "shell/ImageListIconsUnit.h"
#include "shell/MainFormUnit.h"
#include "statistics/ui/AddStatisticViewFormUnit.h"
#include "statistics/ui/AutoreportSettingsFormUnit.h"
#include "pictures/ui/ChartPictureUnit.h"
#include "statistics/ui/InputDialogsUnit.h"
#include "statistics/ui/AttachableFrameKindViewsUnit.h"
#include "statistics/ui/StatisticTableViewUnit.h"
#include "statistics/ui/StatisticViewSettingsFormUnit.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QValueAxis>
#include <QtCharts/QXYSeries>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace km {

namespace {

KM_RESOURCESTRING(SUpdateHint, "Построить график из архивных значений");
KM_RESOURCESTRING(SStartTimeHint, "Время начала периода");
KM_RESOURCESTRING(SStartDateHint, "Дата начала периода");
KM_RESOURCESTRING(SEndTimeHint, "Время окончания периода");
KM_RESOURCESTRING(SEndDateHint, "Дата окончания периода");
KM_RESOURCESTRING(SSettingsHint, "Настройки");
KM_RESOURCESTRING(SSaveChartHint, "Сохранить график");
KM_RESOURCESTRING(SAddSeriesHint, "Добавить линию на график");
KM_RESOURCESTRING(SRemoveSeriesHint, "Удалить линию с графика");
KM_RESOURCESTRING(SAutoUpdateModeHint, "Режим автообновления графика");
KM_RESOURCESTRING(SColorsHint, "Цвета линий");
KM_RESOURCESTRING(SDataForwardHint, "Следующий период");
KM_RESOURCESTRING(SDataBackwardHint, "Предыдущий период");
KM_RESOURCESTRING(SViewsSettingsHint, "Настройки вычисляемых представлений");
KM_RESOURCESTRING(SOrderHint, "Порядок линий");
KM_RESOURCESTRING(SAddParameterMenu, "Параметр");
KM_RESOURCESTRING(SAddViewMenu, "Вычисляемое представление");
KM_RESOURCESTRING(SSaveJPGMenu, "Сохранить в формате JPG");
KM_RESOURCESTRING(SSavePNGMenu, "Сохранить в формате PNG");
KM_RESOURCESTRING(SSavePDFMenu, "Сохранить в формате PDF");
// The placeholders take the export width and height in this order, so 800 by 600 reads 800x600.
// The English twin is formatted with the same arguments and needs the same placeholders.
KM_RESOURCESTRING(SExportSizeMenu, "Размер сохраняемого графика: %dx%d");
KM_RESOURCESTRING(SShowThresholdsMenu, "Показывать линии пороговых значений");
KM_RESOURCESTRING(SShowMinMaxMenu, "Показывать линии максимальных и минимальных значений");
KM_RESOURCESTRING(SShowLabelsMenu, "Подписать линии графика");
KM_RESOURCESTRING(SSkipNullsMenu, "Не показывать ошибки");
KM_RESOURCESTRING(SDataTypeMenu, "Тип данных");
KM_RESOURCESTRING(SRealTimeDataMenu, "Полученные в результате опроса прибора в реальном времени");
KM_RESOURCESTRING(SAutomaticDataMenu, "Загруженные из внутренней памяти прибора (автоматическая статистика)");
KM_RESOURCESTRING(SManualDataMenu, "Загруженные из внутренней памяти прибора (ручная статистика)");
KM_RESOURCESTRING(SYBoundariesMenu, "Границы по оси Y");
KM_RESOURCESTRING(SYAutomaticMenu, "Рассчитать автоматически");
KM_RESOURCESTRING(SYManualMenu, "Задать вручную");
KM_RESOURCESTRING(SRelativeTimeMenu, "Относительное время");
KM_RESOURCESTRING(SMarkerLineMenu, "Маркер-линия");
KM_RESOURCESTRING(SSlidingFrameMenu, "Период скользящего окна: %s");
KM_RESOURCESTRING(SDataFrameMenu, "Период окна просмотра: %s");
KM_RESOURCESTRING(SCommentMenu, "Комментарий");
KM_RESOURCESTRING(SDataFramePrompt, "Укажите период окна просмотра данных");
KM_RESOURCESTRING(SCommentCaption, "Комментарий графика");
KM_RESOURCESTRING(SCommentPrompt, "Введите комментарий к этому графику");
KM_RESOURCESTRING(SChartFileTitle, "Файл графика");
// The part before the bar is the name shown, the part after it the file mask; only the name is
// translated.
KM_RESOURCESTRING(SJPGFilter, "Файлы изображений JPG|*.jpg");
KM_RESOURCESTRING(SPNGFilter, "Файлы изображений PNG|*.png");
KM_RESOURCESTRING(SPDFFilter, "Файлы документов PDF|*.pdf");
KM_RESOURCESTRING(SChartSaved, "График сохранён");
KM_RESOURCESTRING(SRemoveSeriesPrompt, "Удалить линию \"%s\" из графика?");
KM_RESOURCESTRING(SSeriesOrderCaption, "Порядок линий");
KM_RESOURCESTRING(SChartNewWindow, "Окно просмотра статистики в графическом виде");
// Journal comments.
KM_RESOURCESTRING(SAutoreportComment, "изменены настройки автоматического отчёта");
KM_RESOURCESTRING(SExportSizeComment, "размер сохраняемого графика");
KM_RESOURCESTRING(SThresholdsComment, "линии пороговых значений");
KM_RESOURCESTRING(SMinMaxComment, "линии максимальных и минимальных значений");
KM_RESOURCESTRING(SLabelsComment, "отображение подписей линий графика");
KM_RESOURCESTRING(SNullsComment, "отображение ошибок");
KM_RESOURCESTRING(SDataTypesComment, "тип выводимых данных");
KM_RESOURCESTRING(SYAutomaticComment, "автоматические границы по оси Y");
KM_RESOURCESTRING(SYManualComment, "фиксированные границы по оси Y");
KM_RESOURCESTRING(SRelativeTimeComment, "относительное время");
KM_RESOURCESTRING(SMarkerLineComment, "вертикальная линия");
KM_RESOURCESTRING(SSlidingFrameComment, "период скользящего окна");
KM_RESOURCESTRING(SDataFrameComment, "период окна просмотра");
KM_RESOURCESTRING(SCommentComment, "комментарий окна");

// The views of the process, for the kind's wrapping and the devices tree's lookup.
TStatisticViews<TChartStatisticFrameView, TChartStatisticFrame>& ChartViewRegistry() {
  // A local static is built on the first call, so the registry is ready whatever the order in
  // which the program's other statics start.
  static TStatisticViews<TChartStatisticFrameView, TChartStatisticFrame> views;
  return views;
}

QAction* AddToggle(QMenu* aMenu, const TResourceString& aText, bool aChecked) {
  QAction* action = aMenu->addAction(Q(aText));
  action->setCheckable(true);
  // Set before the caller connects anything, and the callers listen to triggered, which setChecked
  // does not emit. Filling a menu therefore changes no setting.
  action->setChecked(aChecked);
  return action;
}

// A small square of the line's colour for the colour menu.
QIcon ColorSwatch(TARGBColor aColor) {
  QPixmap pixmap(20, 16);
  // A new pixmap has undefined content, so it is cleared first. The 16 by 12 square at (2, 2) then
  // leaves a clear border of 2 pixels on each side: 2 + 16 + 2 = 20 and 2 + 12 + 2 = 16.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.fillRect(QRect(2, 2, 16, 12), QColor::fromRgba(aColor));
  return QIcon(pixmap);
}

}  // namespace

// ---- chart widget

TChartStatisticChartView::TChartStatisticChartView(TChartStatisticFrameView& aOwner)
    : QChartView(static_cast<QWidget*>(&aOwner)), FOwner(aOwner), FCursorX(std::numeric_limits<double>::quiet_NaN()) {
  // Without tracking, move events come only while a button is held, and the marker line could not
  // follow the mouse. FCursorX starts as NaN, which stands for no cursor over the plot.
  setMouseTracking(true);
  setRenderHint(QPainter::Antialiasing);
  // Dragging a rectangle changes the axis ranges, which reaches the owner's ChartAreaChanged
  // through the connections made in PresentChart.
  setRubberBand(QChartView::RectangleRubberBand);
}

// Gives the visible time range in the local date-time scale that FCursorX uses too, not in
// milliseconds. Returns false and leaves both values alone when there is no chart or its
// horizontal axis is not a time axis; value(0) on an empty list yields nullptr, which the cast
// passes on.
bool TChartStatisticChartView::AxisRange(double& aMin, double& aMax) const {
  auto* axis = chart() ? qobject_cast<QDateTimeAxis*>(chart()->axes(Qt::Horizontal).value(0)) : nullptr;
  if (!axis) return false;
  aMin = UnixMsToLocalDateTime(axis->min().toMSecsSinceEpoch());
  aMax = UnixMsToLocalDateTime(axis->max().toMSecsSinceEpoch());
  return true;
}

void TChartStatisticChartView::paintEvent(QPaintEvent* aEvent) {
  // The base class paints the chart first, so the overlay lands on top of it. The painter opens on
  // the viewport, since that is the surface a scroll area paints on.
  QChartView::paintEvent(aEvent);
  if (!chart()) return;
  QPainter painter(viewport());
  DrawChartOverlay(*FOwner.Document(), *chart(), painter, viewport()->size(), FCursorX, false);
}

void TChartStatisticChartView::mouseMoveEvent(QMouseEvent* aEvent) {
  QChartView::mouseMoveEvent(aEvent);
  // mapToValue needs a series to map by, so an empty chart counts as no cursor, just as a position
  // outside the plot area does.
  if (chart() && !chart()->series().isEmpty() && chart()->plotArea().contains(aEvent->position())) {
    const QPointF value = chart()->mapToValue(aEvent->position(), chart()->series().first());
    FCursorX = UnixMsToLocalDateTime(static_cast<int64_t>(value.x()));
  } else {
    FCursorX = std::numeric_limits<double>::quiet_NaN();
  }
  // The position is kept up to date in any case, but a repaint is spent on it only while the
  // marker line is shown.
  if (FOwner.Document()->Settings().VerticalLine) viewport()->update();
}

void TChartStatisticChartView::resizeEvent(QResizeEvent* aEvent) {
  QChartView::resizeEvent(aEvent);
  // Only a viewport wider than the chart was built for asks for a rebuild. Built at 800 columns, a
  // shrink to 600 and back to 800 keeps the chart; 801 rebuilds it.
  if (viewport()->width() > FOwner.ChartColumns()) FOwner.ChartAreaChanged();
}

void TChartStatisticChartView::wheelEvent(QWheelEvent* aEvent) {
  // A purely horizontal scroll has no zoom direction and goes to the base class.
  if (!chart() || aEvent->angleDelta().y() == 0) return QChartView::wheelEvent(aEvent);
  // The two factors cancel out, 1.25 * 0.8 = 1, so one notch in and one notch out return to the
  // same scale. A factor above 1 zooms in.
  chart()->zoom(aEvent->angleDelta().y() > 0 ? 1.25 : 0.8);
  aEvent->accept();
}

void TChartStatisticChartView::leaveEvent(QEvent* aEvent) {
  QChartView::leaveEvent(aEvent);
  // No move event arrives once the mouse is outside, so the cursor is dropped here, or the marker
  // line would stay at its last place.
  FCursorX = std::numeric_limits<double>::quiet_NaN();
  viewport()->update();
}

// ---- the window

TChartStatisticFrameView::TChartStatisticFrameView(TChartStatisticFrameRef aDocument)
    : TStatisticFrameView(aDocument, {.ClassName = "TChartStatisticFrame",
                                      .IconImageIndex = IconImageIndex,
                                      .AddDeletePermission = TUserPermission::upAddDeleteCharts,
                                      .EditPermission = TUserPermission::upEditCharts,
                                      .DesignWidth = 640,
                                      .DesignHeight = 480,
                                      .Free =
                                          [](const TStatisticFrame* aFrame) {
                                            // The base class hands the frame over by its base
                                            // type. The cast back holds because this constructor
                                            // accepts only a chart document.
                                            FreeChartStatisticFrame(static_cast<const TChartStatisticFrame*>(aFrame));
                                          }}),
      FDocument(std::move(aDocument)) {
  // The controls come first, as every later step writes to them. The base class took its copy of
  // aDocument before the member was moved from it, since bases are initialised before members.
  CreateControls();
  SetCaption(FDocument->Caption());
  // The button's command listens to clicked, which setChecked does not emit, so showing the
  // document's mode does not switch it.
  AutoUpdateModeSpeedButton->setChecked(FDocument->AutoUpdateMode());
  ShowPeriod();
  RetranslateUi();
  // Added only once the controls exist, so a view found through the registry is already usable.
  ChartViewRegistry().Add(this);
  Present();
}

// The registry works with views by pointer, so a view takes itself out before it goes.
TChartStatisticFrameView::~TChartStatisticFrameView() { ChartViewRegistry().Remove(this); }

// The order matters twice: widgets appear in the layout from top to bottom as they are added, and
// ConnectCommands copies the pointers of the buttons and menus, so these must exist before it
// runs.
void TChartStatisticFrameView::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  CreateToolBar(*layout);
  SettingsPopupMenu = new QMenu(this);
  SaveChartPopupMenu = new QMenu(this);
  AddSeriesPopupMenu = new QMenu(this);
  RemoveSeriesPopupMenu = new QMenu(this);
  SeriesColorPopupMenu = new QMenu(this);
  StatisticViewsSettingsPopupMenu = new QMenu(this);
  CreateChartArea(*layout);
  ConnectCommands();
}

void TChartStatisticFrameView::CreateToolBar(QVBoxLayout& aLayout) {
  ToolBar = new QToolBar(this);
  aLayout.addWidget(ToolBar);
  // Makes a button, stores it in the member passed by reference and returns the tool bar's action
  // for it. The image number is an index into the chart window's pictures.
  auto button = [&](QToolButton*& aButton, const char* aName, int aImage) {
    aButton = new QToolButton(ToolBar);
    aButton->setObjectName(aName);
    aButton->setIcon(ChartStatisticImage(aImage));
    return ToolBar->addWidget(aButton);
  };
  button(UpdateSpeedButton, "UpdateSpeedButton", 6);
  // Placed here because the tool bar shows its widgets in the order of adding: the period follows
  // the update button.
  PeriodEdits.Create(ToolBar);
  button(SettingsSpeedButton, "SettingsSpeedButton", 12);
  button(SaveChartSpeedButton, "SaveChartSpeedButton", 13);
  // The lines of a per-object window are its object's: no adding, removing, views or report.
  std::vector<QAction*> persistentOnly;
  persistentOnly.push_back(button(AddSeriesSpeedButton, "AddSeriesSpeedButton", 2));
  persistentOnly.push_back(button(RemoveSeriesSpeedButton, "RemoveSeriesSpeedButton", 3));
  button(AutoUpdateModeSpeedButton, "AutoUpdateModeSpeedButton", 14);
  AutoUpdateModeSpeedButton->setCheckable(true);
  button(ColorsSpeedButton, "ColorsSpeedButton", 15);
  button(DataForwardSpeedButton, "DataForwardSpeedButton", 17);
  button(DataBackwardSpeedButton, "DataBackwardSpeedButton", 16);
  persistentOnly.push_back(button(AutoreportSpeedButton, "AutoreportSpeedButton", 18));
  persistentOnly.push_back(button(StatisticViewsSettingsSpeedButton, "StatisticViewsSettingsSpeedButton", 19));
  button(OrderSpeedButton, "OrderSpeedButton", 20);
  // Visibility is set on the action because a tool bar manages the widgets added to it through
  // their actions; hiding the button itself would not last.
  for (QAction* action : persistentOnly) action->setVisible(Persistent());
}

// The legend above the chart and the footer below it.
void TChartStatisticFrameView::CreateChartArea(QVBoxLayout& aLayout) {
  auto legendArea = new QScrollArea(this);
  legendArea->setWidgetResizable(true);
  legendArea->setFrameShape(QFrame::NoFrame);
  // A chart with many lines would otherwise let the legend push the chart away; past this height
  // the strip scrolls.
  legendArea->setMaximumHeight(48);
  Legend = new QWidget(legendArea);
  FLegendLayout = new QHBoxLayout(Legend);
  FLegendLayout->setContentsMargins(6, 2, 6, 2);
  legendArea->setWidget(Legend);
  aLayout.addWidget(legendArea);
  ChartView = new TChartStatisticChartView(*this);
  // The stretch of 1 gives the chart the height that the legend and the footer leave over.
  aLayout.addWidget(ChartView, 1);
  FooterLabel = new QLabel(this);
  FooterLabel->setContentsMargins(6, 2, 6, 2);
  aLayout.addWidget(FooterLabel);
}

void TChartStatisticFrameView::ConnectCommands() {
  // Wraps a command so that it runs in RunGuarded and the window is presented afterwards. Present
  // stands outside the guarded part, so it also follows a command that stopped early, and the
  // window shows what the document really holds.
  auto guarded = [this](std::function<void()> aCommand) {
    return [this, aCommand = std::move(aCommand)] {
      RunGuarded(aCommand);
      Present();
    };
  };
  // Wraps a menu button. The permission is asserted before the menu is filled or shown, and the
  // filling happens at each click, so the items match the document's lines and settings of that
  // moment.
  auto popup = [this](QMenu* aMenu, TUserPermission aPermission, std::function<void()> aFill) {
    return [this, aMenu, aPermission, aFill = std::move(aFill)] {
      RunGuarded([&] {
        FDocument->AssertPermissionAndObjectIfPersistent(aPermission);
        // The menu for adding has two fixed items and passes an empty function; calling one would
        // throw.
        if (aFill) aFill();
        aMenu->popup(QCursor::pos());
      });
    };
  };
  CreateGlows(UpdateSpeedButton, AddSeriesSpeedButton);
  connect(UpdateSpeedButton, &QToolButton::clicked, this, guarded([this] { UpdateFromToolbar(); }));
  connect(DataBackwardSpeedButton, &QToolButton::clicked, this, guarded([this] { StepPeriod(false); }));
  connect(DataForwardSpeedButton, &QToolButton::clicked, this, guarded([this] { StepPeriod(true); }));
  connect(AutoUpdateModeSpeedButton, &QToolButton::clicked, this, [this](bool aChecked) {
    RunGuarded([&] { SwitchAutoUpdateMode(aChecked); });
    // A checkable button flips itself before the handler runs. Taking the state from the document
    // again puts it back when the switch was refused.
    AutoUpdateModeSpeedButton->setChecked(FDocument->AutoUpdateMode());
    Present();
  });
  connect(SettingsSpeedButton, &QToolButton::clicked, this,
          popup(SettingsPopupMenu, TUserPermission::upEditCharts, [this] { FillSettingsMenu(); }));
  // Saving asks only for the permission to view; the other menus ask for the permission to edit.
  connect(SaveChartSpeedButton, &QToolButton::clicked, this,
          popup(SaveChartPopupMenu, TUserPermission::upViewChartStatistic, [this] { FillSaveChartMenu(); }));
  connect(AddSeriesSpeedButton, &QToolButton::clicked, this,
          popup(AddSeriesPopupMenu, TUserPermission::upEditCharts, {}));
  connect(RemoveSeriesSpeedButton, &QToolButton::clicked, this,
          popup(RemoveSeriesPopupMenu, TUserPermission::upEditCharts, [this] { FillLineMenus(); }));
  connect(ColorsSpeedButton, &QToolButton::clicked, this,
          popup(SeriesColorPopupMenu, TUserPermission::upEditCharts, [this] { FillLineMenus(); }));
  connect(StatisticViewsSettingsSpeedButton, &QToolButton::clicked, this,
          popup(StatisticViewsSettingsPopupMenu, TUserPermission::upEditCharts, [this] { FillLineMenus(); }));
  connect(OrderSpeedButton, &QToolButton::clicked, this, guarded([this] { OrderSeries(); }));
  connect(AutoreportSpeedButton, &QToolButton::clicked, this, guarded([this] { EditAutoreport(); }));
  // The place of these two actions counts: RetranslateUi gives them their texts by position, the
  // parameter first and the view second. An action added here needs its text set there, where the
  // size is compared with 2.
  QAction* addParameter = AddSeriesPopupMenu->addAction(ChartStatisticImage(4), Q(SAddParameterMenu));
  addParameter->setObjectName("AddParameterMenuItem");
  connect(addParameter, &QAction::triggered, this, guarded([this] { AddParameters(); }));
  QAction* addView = AddSeriesPopupMenu->addAction(ChartStatisticImage(5), Q(SAddViewMenu));
  addView->setObjectName("AddStatisticViewMenuItem");
  connect(addView, &QAction::triggered, this, guarded([this] { AddStatisticView(); }));
  FillSettingsMenu();
  FillSaveChartMenu();
  FillLineMenus();
}

void TChartStatisticFrameView::RetranslateUi() {
  SetAccessibleHint(UpdateSpeedButton, Q(SUpdateHint));
  SetAccessibleHint(StartTimeTimeEdit, Q(SStartTimeHint));
  SetAccessibleHint(StartDateDateEdit, Q(SStartDateHint));
  SetAccessibleHint(EndTimeTimeEdit, Q(SEndTimeHint));
  SetAccessibleHint(EndDateDateEdit, Q(SEndDateHint));
  SetAccessibleHint(SettingsSpeedButton, Q(SSettingsHint));
  SetAccessibleHint(SaveChartSpeedButton, Q(SSaveChartHint));
  SetAccessibleHint(AddSeriesSpeedButton, Q(SAddSeriesHint));
  SetAccessibleHint(RemoveSeriesSpeedButton, Q(SRemoveSeriesHint));
  SetAccessibleHint(AutoUpdateModeSpeedButton, Q(SAutoUpdateModeHint));
  SetAccessibleHint(ColorsSpeedButton, Q(SColorsHint));
  SetAccessibleHint(DataForwardSpeedButton, Q(SDataForwardHint));
  SetAccessibleHint(DataBackwardSpeedButton, Q(SDataBackwardHint));
  SetAccessibleHint(AutoreportSpeedButton, Q(SAutoreportHint));
  SetAccessibleHint(StatisticViewsSettingsSpeedButton, Q(SViewsSettingsHint));
  SetAccessibleHint(OrderSpeedButton, Q(SOrderHint));
  const QList<QAction*> add = AddSeriesPopupMenu->actions();
  // Only the texts are replaced, since these two actions stay for the life of the menu; the
  // settings and save menus are simply filled again in the new language.
  if (add.size() == 2) {
    add[0]->setText(Q(SAddParameterMenu));
    add[1]->setText(Q(SAddViewMenu));
  }
  FillSettingsMenu();
  FillSaveChartMenu();
  if (FDocument) {
    // The default caption follows the language until the window is given its own.
    Present();
  }
}

// ---- commands

void TChartStatisticFrameView::UpdateFromToolbar() {
  // The period in the edits is taken over first, so the update covers what the user sees in the
  // tool bar.
  ReadPeriodEdits();
  FDocument->ExecuteUpdate();
}

void TChartStatisticFrameView::StepPeriod(bool aForward) {
  FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upViewChartStatistic);
  // The step starts from the period in the edits, including one typed in but not yet applied with
  // the update button.
  ReadPeriodEdits();
  if (aForward)
    FDocument->NextPeriod();
  else
    FDocument->PreviousPeriod();
}

void TChartStatisticFrameView::AddParameters() {
  FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditCharts);
  std::vector<TParameter*> parameters;
  // A cancelled choice ends here, with nothing attached and nothing written to the journal.
  if (!SelectParameters(parameters)) return;
  for (TParameter* parameter : parameters) FDocument->Attach(parameter);
  // One journal comment covers the whole selection, however many parameters were attached. The
  // lines have new data to show, hence the replot.
  SettingChanged(LoadResString(SStatisticParameterAddedComment), true);
}

void TChartStatisticFrameView::AddStatisticView() {
  FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditCharts);
  std::vector<const TParameter*> parameters;
  // Copied one by one, because a container of TParameter* does not convert to a vector of const
  // TParameter*.
  for (TParameter* parameter : FDocument->AttachedParameters()) parameters.push_back(parameter);
  std::unique_ptr<TStatisticViewChart> view = AddStatisticViewChart(parameters);
  if (!view) return;
  // The document takes over the new view here; the local pointer is empty afterwards.
  FDocument->AddStatisticView(std::move(view));
  SettingChanged(LoadResString(SStatisticViewAddedComment), true);
}

void TChartStatisticFrameView::SwitchAutoUpdateMode(bool aOn) { FDocument->SetAutoUpdateMode(aOn); }

void TChartStatisticFrameView::SaveChartAs(const std::string& aExtension) {
  // Anything other than .jpg and .png gets the PDF filter, so a new format needs a branch here as
  // well as an item in FillSaveChartMenu.
  const TResourceString& filter = aExtension == ".jpg" ? SJPGFilter : aExtension == ".png" ? SPNGFilter : SPDFFilter;
  const std::string file = ExecuteSaveDialog(LoadResString(SChartFileTitle), LoadResString(filter), LastSaveFolder(),
                                             {}, fdoOverwritePrompt | fdoEnableSizing);
  if (file.empty()) return;
  // Remembered before the chart is written, so the next dialog opens in this folder even if the
  // saving fails.
  SetLastSaveFolder(QFileInfo(Q(file)).absolutePath().toStdString());
  FDocument->SaveChartToFile(file);
  // Reached only when SaveChartToFile returns without throwing.
  UserDialogs().ShowMessage(LoadResString(SChartSaved));
}

void TChartStatisticFrameView::EditExportSize() {
  int32_t width = FDocument->ExportWidth();
  int32_t height = FDocument->ExportHeight();
  // The qualifier is needed: inside the class the plain name finds this method, which takes no
  // arguments, and hides the free function that shows the dialog.
  if (!km::EditExportSize(width, height)) return;
  FDocument->SetExportSize(width, height);
  SettingChanged(LoadResString(SExportSizeComment), false);
}

void TChartStatisticFrameView::OrderSeries() {
  FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditCharts);
  std::vector<TOrderingItem> items;
  // Each item carries its line's pointer beside the title, so lines with equal titles stay
  // distinct and the new order can be read back from the items.
  for (const auto& line : FDocument->Lines()) items.push_back({line.get(), line->Title});
  if (!ExecuteListBoxOrdering(LoadResString(SSeriesOrderCaption), items)) return;
  std::vector<const TChartLine*> order;
  for (const TOrderingItem& item : items) order.push_back(static_cast<const TChartLine*>(item.Object));
  FDocument->ReorderLines(order);
}

void TChartStatisticFrameView::EditAutoreport() {
  FDocument->AssertPermissionAndObjectIfPersistent(TUserPermission::upEditCharts);
  // The dialog writes to the document's own report, and only on OK; a cancel leaves no journal
  // comment either.
  if (!ShowAutoreportSettingsForm(FDocument->AutoreportChart())) return;
  SettingChanged(LoadResString(SAutoreportComment), false);
}

// The common end of a settings change. The document is told first, with the comment for the
// journal. aReplot is for changes to which data the lines hold, such as the data types or skipped
// errors; for what is merely drawn differently, such as thresholds or labels, Present is enough,
// as it rebuilds the chart from the document.
void TChartStatisticFrameView::SettingChanged(const std::string& aComment, bool aReplot) {
  FDocument->SettingsChanged(aComment);
  if (aReplot) FDocument->DataSettingsChanged();
  Present();
}

// ---- menus

void TChartStatisticFrameView::FillSettingsMenu() {
  QMenu* menu = SettingsPopupMenu;
  menu->clear();
  TChartDisplaySettings& s = FDocument->Settings();
  // Adds a check item bound to one field of the document's settings. The handler keeps a reference
  // to the field, which works because the settings belong to the document that the view holds;
  // aComment refers to a string of this unit. The field is written before SettingChanged, whose
  // Present already draws with the new value.
  auto toggle = [&](const TResourceString& aText, bool& aField, const TResourceString& aComment, bool aReplot) {
    QAction* action = AddToggle(menu, aText, aField);
    connect(action, &QAction::triggered, this, [this, &aField, &aComment, aReplot](bool aChecked) {
      aField = aChecked;
      RunGuarded([&] { SettingChanged(LoadResString(aComment), aReplot); });
    });
    return action;
  };
  toggle(SShowThresholdsMenu, s.ShowThresholds, SThresholdsComment, false);
  toggle(SShowMinMaxMenu, s.ShowMinMax, SMinMaxComment, false);
  toggle(SShowLabelsMenu, s.ShowLabels, SLabelsComment, false);
  toggle(SSkipNullsMenu, s.SkipNulls, SNullsComment, true);
  QMenu* dataType = menu->addMenu(Q(SDataTypeMenu));
  // The toggle helper adds to whatever menu points at. Swapping the pointers sends the next three
  // items to the submenu, and the second swap returns to the main menu.
  std::swap(menu, dataType);
  toggle(SRealTimeDataMenu, s.RealTimeData, SDataTypesComment, true);
  toggle(SAutomaticDataMenu, s.AutomaticStatisticData, SDataTypesComment, true);
  toggle(SManualDataMenu, s.ManualStatisticData, SDataTypesComment, true);
  std::swap(menu, dataType);
  QMenu* bounds = menu->addMenu(Q(SYBoundariesMenu));
  // An action group is exclusive by default, so checking one of the two items unchecks the other.
  auto* group = new QActionGroup(bounds);
  QAction* automatic = AddToggle(bounds, SYAutomaticMenu, s.YBoundariesAutomatic);
  QAction* manual = AddToggle(bounds, SYManualMenu, !s.YBoundariesAutomatic);
  group->addAction(automatic);
  group->addAction(manual);
  connect(automatic, &QAction::triggered, this, [this] {
    FDocument->Settings().YBoundariesAutomatic = true;
    RunGuarded([&] { SettingChanged(LoadResString(SYAutomaticComment), false); });
  });
  // A click on the item already checked emits triggered as well, so manual boundaries can be
  // opened and edited again.
  connect(manual, &QAction::triggered, this, [this] {
    double min = FDocument->YMinBoundary();
    double max = FDocument->YMaxBoundary();
    if (!EditYBoundaries(min, max, FDocument->MaxParameterDecimal())) {
      // The group has moved the check mark to the manual item by now. After a cancel the menu is
      // filled again, and the unchanged YBoundariesAutomatic puts the mark back.
      FillSettingsMenu();
      return;
    }
    // Both the boundaries and the switch to manual are in place before SettingChanged presents the
    // chart.
    FDocument->SetYBoundaries(min, max);
    FDocument->Settings().YBoundariesAutomatic = false;
    RunGuarded([&] { SettingChanged(LoadResString(SYManualComment), false); });
  });
  toggle(SRelativeTimeMenu, s.RelativeDateTime, SRelativeTimeComment, false);
  QAction* marker = AddToggle(menu, SMarkerLineMenu, s.VerticalLine);
  connect(marker, &QAction::triggered, this, [this](bool aChecked) {
    // Uses the document's setter, whereas the toggle helper writes straight to a field; that is
    // why this item is connected by hand.
    FDocument->SetVerticalLine(aChecked);
    RunGuarded([&] { SettingChanged(LoadResString(SMarkerLineComment), false); });
  });
  menu->addSeparator();
  QAction* sliding =
      menu->addAction(Q(LoadResStringFormat(SSlidingFrameMenu, {ChartSpanText(FDocument->AutoupdateSlidingFrame())})));
  // The item says what opens it while it is closed.
  menu->setToolTipsVisible(true);
  // The sliding frame can be changed only in autoupdate mode, the reverse of the period controls
  // in OnIdle, which are closed in that mode.
  ApplyControlState(sliding,
                    ControlState(FDocument->AutoUpdateMode(), PressReason(LoadResString(SAutoUpdateModeHint))));
  connect(sliding, &QAction::triggered, this, [this] {
    int64_t span = FDocument->AutoupdateSlidingFrame();
    // The span goes in as the value to start from and is written to the document only after the
    // dialog is confirmed.
    if (!InputTimeSpan(Caption(), LoadResString(SSlidingFramePrompt), span)) return;
    FDocument->SetAutoupdateSlidingFrame(span);
    RunGuarded([&] { SettingChanged(LoadResString(SSlidingFrameComment), false); });
  });
  QAction* frame = menu->addAction(Q(LoadResStringFormat(SDataFrameMenu, {ChartSpanText(FDocument->DataFrame())})));
  connect(frame, &QAction::triggered, this, [this] {
    int64_t span = FDocument->DataFrame();
    if (!InputTimeSpan(Caption(), LoadResString(SDataFramePrompt), span)) return;
    FDocument->SetDataFrame(span);
    RunGuarded([&] { SettingChanged(LoadResString(SDataFrameComment), false); });
  });
  menu->addSeparator();
  QAction* comment = menu->addAction(Q(SCommentMenu));
  connect(comment, &QAction::triggered, this, [this] {
    std::string text = FDocument->Comment();
    if (!UserDialogs().InputQuery(LoadResString(SCommentCaption), LoadResString(SCommentPrompt), text)) return;
    FDocument->SetComment(text);
    RunGuarded([&] { SettingChanged(LoadResString(SCommentComment), false); });
  });
}

void TChartStatisticFrameView::FillSaveChartMenu() {
  SaveChartPopupMenu->clear();
  for (const auto& [text, extension] :
       {std::pair{&SSaveJPGMenu, ".jpg"}, std::pair{&SSavePNGMenu, ".png"}, std::pair{&SSavePDFMenu, ".pdf"}}) {
    QAction* action = SaveChartPopupMenu->addAction(Q(*text));
    // The extension is copied into the handler as a string of its own; SaveChartAs picks the file
    // filter by it.
    connect(action, &QAction::triggered, this,
            [this, extension = std::string(extension)] { RunGuarded([&] { SaveChartAs(extension); }); });
  }
  SaveChartPopupMenu->addSeparator();
  // The size is part of the caption. After a change it is the next opening of the menu that shows
  // the new one, as the menu is filled again then.
  QAction* size = SaveChartPopupMenu->addAction(
      Q(LoadResStringFormat(SExportSizeMenu, {FDocument->ExportWidth(), FDocument->ExportHeight()})));
  connect(size, &QAction::triggered, this, [this] { RunGuarded([&] { EditExportSize(); }); });
}

// Fills the menus for removing, colours and view settings in one pass over the lines; each of the
// three buttons calls it before its menu opens.
void TChartStatisticFrameView::FillLineMenus() {
  RemoveSeriesPopupMenu->clear();
  SeriesColorPopupMenu->clear();
  StatisticViewsSettingsPopupMenu->clear();
  for (size_t i = 0; i < FDocument->Lines().size(); ++i) {
    TChartLine* line = FDocument->Lines()[i].get();
    // The handlers keep the GUID and not the line's pointer. A line may be gone by the time its
    // item is chosen, and FindLine then returns nullptr instead of leaving a stale pointer.
    const TGUID guid = line->ObjectGUID();
    // The same pictures as in the menu for adding: 5 for a calculated view, 4 for a parameter.
    QAction* remove = RemoveSeriesPopupMenu->addAction(ChartStatisticImage(line->View ? 5 : 4), AsWritten(line->Title));
    connect(remove, &QAction::triggered, this, [this, guid] {
      RunGuarded([&] {
        TChartLine* target = FDocument->FindLine(guid);
        // The null test must stay on the left: the prompt reads the title of the line.
        if (!target || !UserDialogs().DeletePrompt(LoadResStringFormat(SRemoveSeriesPrompt, {target->Title}))) return;
        // RemoveLine takes an index, so the line is searched for by address. The size is read anew
        // on each pass, which keeps the bound right after the removal.
        for (size_t j = 0; j < FDocument->Lines().size(); ++j)
          if (FDocument->Lines()[j].get() == target) FDocument->RemoveLine(j);
      });
      Present();
    });
    QAction* color = SeriesColorPopupMenu->addAction(ColorSwatch(line->Color), AsWritten(line->Title));
    connect(color, &QAction::triggered, this, [this, guid] {
      RunGuarded([&] {
        TChartLine* target = FDocument->FindLine(guid);
        if (!target) return;
        uint32_t value = target->Color;
        // The dialog works on a copy of the colour, so a cancel leaves the line as it was.
        if (PickColor(target->Title, value)) FDocument->SetLineColor(*target, value);
      });
      Present();
    });
    if (line->View) {
      QAction* settings = StatisticViewsSettingsPopupMenu->addAction(ChartStatisticImage(5), AsWritten(line->Title));
      connect(settings, &QAction::triggered, this, [this, guid] {
        RunGuarded([&] {
          TChartLine* target = FDocument->FindLine(guid);
          // Tested again at the time of the click, since the line found by the GUID is looked up
          // anew.
          if (!target || !target->View) return;
          std::vector<const TParameter*> parameters;
          for (TParameter* parameter : FDocument->AttachedParameters()) parameters.push_back(parameter);
          if (!EditStatisticView(*target->View, parameters)) return;
          // The edited view is attached and its line calculated again before SettingChanged, whose
          // Present would otherwise draw the old values. No replot is asked for, as only this line
          // was affected.
          FDocument->AttachStatisticView(target->View);
          FDocument->RecalculateStatisticView(*target);
          SettingChanged(LoadResString(SStatisticViewSettingsComment), false);
        });
        Present();
      });
    }
  }
}

// ---- presentation

void TChartStatisticFrameView::PresentLegend() {
  // The legend is built anew each time. takeAt hands over the layout item, and deleting that does
  // not delete the widget in it, so both are deleted. For the stretch at the end widget() is
  // nullptr, and deleting that does nothing.
  while (QLayoutItem* item = FLegendLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const auto& line : FDocument->Lines()) {
    auto* box = new QCheckBox(Legend);
    SetAccessibleText(box, AsWritten(line->Title));
    // Set before the connection below, so building the legend does not count as a click on it.
    box->setChecked(line->Active);
    // name() yields the colour as #rrggbb without its alpha, a form that a style sheet accepts.
    box->setStyleSheet(QString("QCheckBox { color: %1; }").arg(QColor::fromRgba(line->Color).name()));
    const TGUID guid = line->ObjectGUID();
    // The handler runs inside the box's own signal, and presenting the legend deletes that box.
    // This is why it ends with PresentLater and not with Present.
    connect(box, &QCheckBox::toggled, this, [this, guid](bool aChecked) {
      RunGuarded([&] {
        if (TChartLine* target = FDocument->FindLine(guid)) FDocument->LegendClicked(*target, aChecked);
      });
      // A refused click is undone on the box too; the chart follows the line's state.
      PresentLater();
    });
    FLegendLayout->addWidget(box);
  }
  FLegendLayout->addStretch(1);
}

void TChartStatisticFrameView::UpdateFooter() {
  double min = 0;
  double max = 0;
  const TChartDisplaySettings& s = FDocument->Settings();
  // The marker's footer needs a time axis; where AxisRange returns false, the comment is shown
  // even with the marker line on.
  if (s.VerticalLine && ChartView->AxisRange(min, max)) {
    FooterLabel->setText(Q(FDocument->MarkerFooter(ChartView->CursorX(), min, max)));
    FooterLabel->setVisible(true);
  } else {
    FooterLabel->setText(Q(FDocument->Comment()));
    // A comment of one single space counts as none, like an empty one, and the footer gives its
    // room to the chart.
    FooterLabel->setVisible(FDocument->Comment() != " " && !FDocument->Comment().empty());
  }
}

// Replaces the whole chart instead of updating it. Without a zoom the chart gets the ranges
// BuildChart chooses from the document; with one it is built for the given ranges.
void TChartStatisticFrameView::PresentChart(const TChartZoom* aZoom) {
  auto* chart = new QChart();
  // The viewport can still have no width before its first layout, so at least one column is asked
  // for. resizeEvent compares against this number later.
  FChartColumns = std::max(ChartView->viewport()->width(), 1);
  BuildChart(*FDocument, *chart, FChartColumns, aZoom);
  chart->legend()->setVisible(false);
  QChart* old = ChartView->chart();
  // The view does not delete the chart it held before; it passes back to the caller. It is deleted
  // only after the new one is in place, so the view does not point at a dead chart.
  ChartView->setChart(chart);
  delete old;
  // A zoom changes the ranges of both axes: the lines are handed over again once for it.
  for (QAbstractAxis* axis : chart->axes()) {
    // Connected after BuildChart, so the ranges set while building do not queue another rebuild.
    // The connections end with the axes when this chart is replaced.
    if (auto* time = qobject_cast<QDateTimeAxis*>(axis))
      connect(time, &QDateTimeAxis::rangeChanged, this, [this] { ChartAreaChanged(); });
    else if (auto* value = qobject_cast<QValueAxis*>(axis))
      connect(value, &QValueAxis::rangeChanged, this, [this] { ChartAreaChanged(); });
  }
}

void TChartStatisticFrameView::ChartAreaChanged() {
  // A zoom by rectangle changes the horizontal and the vertical range, which makes two signals.
  // The first sets the flag and queues the work, the second returns here, so there is one rebuild
  // for both.
  if (FChartRebuildQueued) return;
  FChartRebuildQueued = true;
  // Put off rather than done at once, because PresentChart deletes the chart whose axis may be
  // sending the signal right now. The ranges are read when the work runs, so the latest ones
  // count.
  QueueWhileAlive([this] {
    // Cleared first, so that a change during the rebuild, or after an early return, can queue the
    // next one.
    FChartRebuildQueued = false;
    QChart* chart = ChartView->chart();
    auto* x = chart ? chart->axes(Qt::Horizontal).value(0) : nullptr;
    auto* y = chart ? qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical).value(0)) : nullptr;
    if (!x || !y) return;
    TChartZoom zoom;
    // The zoom keeps the unit of the axis: milliseconds since the epoch for a time axis, the plain
    // value for a value axis.
    if (auto* time = qobject_cast<QDateTimeAxis*>(x)) {
      zoom.XMin = static_cast<double>(time->min().toMSecsSinceEpoch());
      zoom.XMax = static_cast<double>(time->max().toMSecsSinceEpoch());
    } else if (auto* value = qobject_cast<QValueAxis*>(x)) {
      zoom.XMin = value->min();
      zoom.XMax = value->max();
    }
    zoom.YMin = y->min();
    zoom.YMax = y->max();
    PresentChart(&zoom);
  });
}

// The chart comes first, because the footer asks the new chart for its axis range. A zoom does not
// survive this call, as no ranges are passed on.
void TChartStatisticFrameView::Present() {
  PresentChart(nullptr);
  PresentLegend();
  UpdateFooter();
}

std::string TChartStatisticFrameView::ShownContent() const {
  // Starting values that any real point replaces: the largest double for the minimum and its
  // negative for the maximum.
  double first = std::numeric_limits<double>::max();
  double last = -first;
  qsizetype points = 0;
  if (const QChart* chart = ChartView->chart())
    for (const QAbstractSeries* series : chart->series())
      if (const auto* line = qobject_cast<const QXYSeries*>(series); line && line->isVisible() && line->count() > 0) {
        // Only the two end points of each line are looked at, which relies on the points being in
        // order of time. Lines from 10:00 to 12:00 and from 11:00 to 13:00 give 10:00 as the first
        // and 13:00 as the last.
        first = std::min(first, line->at(0).x());
        last = std::max(last, line->at(line->count() - 1).x());
        points += line->count();
      }
  // With no visible line that has points, the starting values are still in place and must not be
  // turned into dates.
  if (points == 0) return "plot none";
  const auto text = [](double aMs) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(aMs)).toString("dd.MM.yyyy HH:mm:ss").toStdString();
  };
  return "plot " + text(first) + " - " + text(last);
}

// Carries the autoupdate button's state over to the controls on each idle call, so the code that
// switches the mode need not touch them itself.
bool TChartStatisticFrameView::OnIdle() {
  // Closed while the chart follows the polls, and they say so.
  const TControlState state =
      ControlState(!AutoUpdateModeSpeedButton->isChecked(), ReleaseReason(LoadResString(SAutoUpdateModeHint)));
  for (QWidget* control : std::initializer_list<QWidget*>{
           UpdateSpeedButton, StartTimeTimeEdit, StartDateDateEdit, EndTimeTimeEdit, EndDateDateEdit,
           DataForwardSpeedButton, DataBackwardSpeedButton, AddSeriesSpeedButton, RemoveSeriesSpeedButton,
           OrderSpeedButton, StatisticViewsSettingsSpeedButton})
    ApplyControlState(control, state);
  ShowGlows();
  return true;
}

void TChartStatisticFrameView::keyPressEvent(QKeyEvent* aEvent) {
  if (aEvent->key() == Qt::Key_Space && FDocument->Settings().VerticalLine) {
    double min = 0;
    double max = 0;
    // AxisRange has to come first, since it fills the range that MarkerSpace is given. If either
    // returns false, the key goes on to the base class like any other.
    if (ChartView->AxisRange(min, max) && FDocument->MarkerSpace(ChartView->CursorX(), min, max)) {
      UpdateFooter();
      // The marker lies in the overlay, so a repaint is enough and the chart is not rebuilt.
      ChartView->viewport()->update();
      aEvent->accept();
      return;
    }
  }
  TAttachableFrame::keyPressEvent(aEvent);
}

// ---- the kind

std::vector<TAttachableFrame*> WrapChartStatisticFrames() {
  // This function and the three below are the way in to the registry for other units, as the
  // registry itself is private to this one.
  return ChartViewRegistry().WrapPersistent(ChartStatisticFrames());
}

TChartStatisticFrameView* FindNonPersistentChartStatisticFrameView(const TVisualObject* aObject) {
  return ChartViewRegistry().FindNonPersistent(aObject);
}

TChartStatisticFrameView* CreateNonPersistentChartStatisticFrameView(TVisualObject* aObject) {
  return ChartViewRegistry().CreateNonPersistent(aObject);
}

TChartStatisticFrameView* CreateOrActivateNonPersistentChartStatisticFrame(TMainForm& aMainForm,
                                                                           TVisualObject* aObject) {
  return ChartViewRegistry().CreateOrActivateNonPersistent(aMainForm, aObject);
}

namespace {

// The English twins of the chart window's texts.
void RegisterChartStatisticFrameViewTexts() {
  // Each entry is tied to its string by address. A string added at the top needs an entry here,
  // with the same placeholders in the same order.
  AddEnglishResourceStrings({
      {&SUpdateHint, "Update statistics chart"},
      {&SStartTimeHint, "Period start time"},
      {&SStartDateHint, "Period start date"},
      {&SEndTimeHint, "Period end time"},
      {&SEndDateHint, "Period end date"},
      {&SSettingsHint, "Settings"},
      {&SSaveChartHint, "Save chart"},
      {&SAddSeriesHint, "Add series"},
      {&SRemoveSeriesHint, "Remove series"},
      {&SAutoUpdateModeHint, "Autoupdate mode"},
      {&SColorsHint, "Series colors"},
      {&SDataForwardHint, "Next data frame"},
      {&SDataBackwardHint, "Previous data frame"},
      {&SViewsSettingsHint, "Calculated views settings"},
      {&SOrderHint, "Series order"},
      {&SAddParameterMenu, "Parameter"},
      {&SAddViewMenu, "Calculated view"},
      {&SSaveJPGMenu, "Save as JPG"},
      {&SSavePNGMenu, "Save as PNG"},
      {&SSavePDFMenu, "Save as PDF"},
      {&SExportSizeMenu, "Chart export size: %dx%d"},
      {&SShowThresholdsMenu, "Show threshold lines"},
      {&SShowMinMaxMenu, "Show minimum and maximum lines"},
      {&SShowLabelsMenu, "Show series labels"},
      {&SSkipNullsMenu, "Skip null-values"},
      {&SDataTypeMenu, "Data type"},
      {&SRealTimeDataMenu, "Received from real time polls"},
      {&SAutomaticDataMenu, "Downloaded from device memory (automatic archive)"},
      {&SManualDataMenu, "Downloaded from device memory (manual archive)"},
      {&SYBoundariesMenu, "Y-axis boundaries"},
      {&SYAutomaticMenu, "Automatic"},
      {&SYManualMenu, "Manual"},
      {&SRelativeTimeMenu, "Relative time"},
      {&SMarkerLineMenu, "Marker line"},
      {&SSlidingFrameMenu, "Sliding frame period: %s"},
      {&SDataFrameMenu, "Data frame period: %s"},
      {&SCommentMenu, "Comment"},
      {&SDataFramePrompt, "Enter data frame period:"},
      {&SCommentCaption, "Chart comment"},
      {&SCommentPrompt, "Enter the chart form comment"},
      {&SChartFileTitle, "Chart file"},
      {&SJPGFilter, "JPG files|*.jpg"},
      {&SPNGFilter, "PNG files|*.png"},
      {&SPDFFilter, "PDF files|*.pdf"},
      {&SChartSaved, "Chart saved"},
      {&SRemoveSeriesPrompt, "Remove series \"%s\" from the chart?"},
      {&SSeriesOrderCaption, "Series order"},
      {&SChartNewWindow, "Chart"},
      {&SAutoreportComment, "automatic report settings"},
      {&SExportSizeComment, "chart export size"},
      {&SThresholdsComment, "threshold lines"},
      {&SMinMaxComment, "minimum and maximum lines"},
      {&SLabelsComment, "series labels"},
      {&SNullsComment, "null-values display"},
      {&SDataTypesComment, "chart data types"},
      {&SYAutomaticComment, "automatic Y-axis boundaries"},
      {&SYManualComment, "manual Y-axis boundaries"},
      {&SRelativeTimeComment, "relative time"},
      {&SMarkerLineComment, "marker line"},
      {&SSlidingFrameComment, "sliding frame period"},
      {&SDataFrameComment, "data frame period"},
      {&SCommentComment, "chart comment"},
  });
}

}  // namespace

void RegisterChartStatisticFrameView() {
  // Every devices-tree view the kind makes gets the chart procedure.
  ConnectDevicesTreeStatisticProcedure(TDevicesTreeStatisticProcedure::Chart,
                                       [](TMainForm& aForm, TVisualObject* aObject) {
                                         // The view returned is not needed here; the procedure is
                                         // called for its effect of opening the window or bringing
                                         // it to the front.
                                         CreateOrActivateNonPersistentChartStatisticFrame(aForm, aObject);
                                       });
  RegisterChartStatisticFrameViewTexts();
  RegisterAttachableFrameKind({.ClassName = "TChartStatisticFrame",
                               .LoadOrder = 1,
                               .KindWord = &SChartStatisticFrameCaption,
                               .NewWindowMenuText = &SChartNewWindow,
                               .NewWindowMenuImageIndex = TChartStatisticFrameView::IconImageIndex,
                               .Folder = "chartstatistics",
                               .Create = [](bool aPersistent) -> TAttachableFrame* {
                                 // A persistent window's document comes from
                                 // CreateChartStatisticFrame; a temporary one is made directly,
                                 // with false for not persistent. The view is created with a plain
                                 // new and handed to the caller.
                                 return new TChartStatisticFrameView(
                                     aPersistent ? CreateChartStatisticFrame()
                                                 : std::make_shared<TChartStatisticFrame>(false));
                               },
                               .WrapDocuments = [] { return WrapChartStatisticFrames(); }});
}

}  // namespace km
