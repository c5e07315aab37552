/*
 * Builds a two-page dialog that produces one new statistic view, runs it modally and hands the
 * result over as the type the window family needs. The constructor looks up the view class of the
 * family, and the combo box index then selects from that list. The settings frame is adjusted to
 * the selected class and reports edits through OnChange, which refreshes the buttons. The view
 * itself is created only after the dialog is accepted and is filled from the frame, so the form
 * must still exist at that moment.
 */
#include "statistics/ui/AddStatisticViewFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "statistics/ui/StatisticViewSettingsFrameUnit.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace km {

namespace {

// The source texts are Russian; a string added here also needs its English entry in
// RegisterAddStatisticViewFormTexts.
KM_RESOURCESTRING(SAddViewCaption, "Добавление нового вычисляемого представления");
KM_RESOURCESTRING(SAddViewCancel, "Отмена");
KM_RESOURCESTRING(SAddViewBackward, "Назад");
KM_RESOURCESTRING(SAddViewForward, "Вперёд");
KM_RESOURCESTRING(SAddViewDone, "Завершить");
KM_RESOURCESTRING(SAddViewTypePage, "Тип вычисляемого представления");
KM_RESOURCESTRING(SAddViewSettingsPage, "Настройки вычисляемого представления");
KM_RESOURCESTRING(SAddViewTypeLabel, "Тип значения вычисляемого представления");
KM_RESOURCESTRING(SAddViewDoubleType, "Число с плавающей точкой");

// Maps the family to the identifier under which its floating-point view class is looked up. The
// return after the switch is reached only by a value outside the three enumerators.
TGUID DoubleViewIdentifier(TStatisticViewFamily aFamily) {
  switch (aFamily) {
    case TStatisticViewFamily::Grid: return TStatisticDoubleViewGrid::ClassIdentifier();
    case TStatisticViewFamily::Chart: return TStatisticDoubleViewChart::ClassIdentifier();
    case TStatisticViewFamily::Summary: return TStatisticDoubleViewSummary::ClassIdentifier();
  }
  return {};
}

}  // namespace

// The widgets are children of the form or of its pages, so Qt deletes them with it and the raw
// pointers need no cleanup. Signals are connected last, so filling the combo box here does not yet
// call the settings frame.
TAddStatisticViewForm::TAddStatisticViewForm(TStatisticViewFamily aFamily,
                                             const std::vector<const TParameter*>& aParameters, QWidget* aParent)
    : QDialog(aParent) {
  setObjectName("TAddStatisticViewForm");
  setMinimumSize(440, 400);
  resize(480, 440);
  auto* layout = new QVBoxLayout(this);
  TabControl = new QStackedWidget(this);
  layout->addWidget(TabControl, 1);

  StatisticViewTypeTabItem = new QWidget(TabControl);
  auto* typePage = new QVBoxLayout(StatisticViewTypeTabItem);
  typePage->setContentsMargins(0, 0, 0, 0);
  StaitisticViewTypeLabel = new QLabel(StatisticViewTypeTabItem);
  StatisticViewTypesComboBox = new QComboBox(StatisticViewTypeTabItem);
  typePage->addWidget(StaitisticViewTypeLabel);
  typePage->addWidget(StatisticViewTypesComboBox);
  typePage->addStretch(1);
  TabControl->addWidget(StatisticViewTypeTabItem);

  StatisticViewSettingsTabItem = new QWidget(TabControl);
  auto* settingsPage = new QVBoxLayout(StatisticViewSettingsTabItem);
  settingsPage->setContentsMargins(0, 0, 0, 0);
  StatisticViewSettingsFrame = new TStatisticViewSettingsFrame(StatisticViewSettingsTabItem);
  settingsPage->addWidget(StatisticViewSettingsFrame);
  TabControl->addWidget(StatisticViewSettingsTabItem);
  // A stacked widget would start on its first page. With at most one type to choose, the wizard
  // skips to the settings, and Back still leads to the type page.
  TabControl->setCurrentIndex(1);

  ControlPanel = new QWidget(this);
  auto* buttons = new QHBoxLayout(ControlPanel);
  buttons->setContentsMargins(0, 0, 0, 0);
  CancelButton = new QPushButton(ControlPanel);
  BackwardButton = new QPushButton(ControlPanel);
  ForwardButton = new QPushButton(ControlPanel);
  DoneButton = new QPushButton(ControlPanel);
  buttons->addWidget(CancelButton);
  buttons->addStretch(1);
  for (QPushButton* button : {BackwardButton, ForwardButton, DoneButton}) buttons->addWidget(button);
  // Push buttons in a QDialog are auto-default, so without this Enter pressed in a settings field
  // could click one of them, Cancel included.
  for (QPushButton* button : {CancelButton, BackwardButton, ForwardButton, DoneButton}) button->setAutoDefault(false);
  layout->addWidget(ControlPanel);

  // When no class is found the list stays empty: SelectedClass then gives nullptr and UpdateState
  // keeps Done disabled.
  if (const TStatisticViewClass* viewClass = FindStatisticViewClass(DoubleViewIdentifier(aFamily)))
    FClasses.push_back(viewClass);
  RetranslateUi();
  // RetranslateUi puts back the index it read before filling the box, which is -1 on this first
  // call, so the first type has to be selected here.
  StatisticViewTypesComboBox->setCurrentIndex(0);
  StatisticViewSettingsFrame->AdjustFrame(SelectedClass());
  StatisticViewSettingsFrame->SetAvailableParameters(aParameters);

  connect(StatisticViewTypesComboBox, &QComboBox::currentIndexChanged, this,
          [this] { StatisticViewSettingsFrame->AdjustFrame(SelectedClass()); });
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(BackwardButton, &QPushButton::clicked, this, [this] { Backward(); });
  connect(ForwardButton, &QPushButton::clicked, this, [this] { Forward(); });
  connect(DoneButton, &QPushButton::clicked, this, &QDialog::accept);
  StatisticViewSettingsFrame->OnChange = [this] { UpdateState(); };
  UpdateState();
}

// Also runs on each language change, so it must be repeatable: captions are overwritten and the
// combo box is rebuilt with its selection kept.
void TAddStatisticViewForm::RetranslateUi() {
  setWindowTitle(Q(SAddViewCaption));
  SetAccessibleText(CancelButton, Q(SAddViewCancel));
  SetAccessibleText(BackwardButton, Q(SAddViewBackward));
  SetAccessibleText(ForwardButton, Q(SAddViewForward));
  SetAccessibleText(DoneButton, Q(SAddViewDone));
  StatisticViewTypeTabItem->setAccessibleName(Q(SAddViewTypePage));
  StatisticViewSettingsTabItem->setAccessibleName(Q(SAddViewSettingsPage));
  SetAccessibleCaption(StaitisticViewTypeLabel, StatisticViewTypesComboBox, Q(SAddViewTypeLabel));
  const int selected = StatisticViewTypesComboBox->currentIndex();
  StatisticViewTypesComboBox->clear();
  // One entry per class in the order of FClasses, because SelectedClass uses the combo box index
  // as an index into that list.
  for (size_t i = 0; i < FClasses.size(); ++i) StatisticViewTypesComboBox->addItem(Q(SAddViewDoubleType));
  StatisticViewTypesComboBox->setCurrentIndex(selected);
}

void TAddStatisticViewForm::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QDialog::changeEvent(aEvent);
}

// The index is -1 when the box is empty or nothing is selected, so it is checked before the cast
// to an unsigned type.
const TStatisticViewClass* TAddStatisticViewForm::SelectedClass() const {
  const int index = StatisticViewTypesComboBox->currentIndex();
  return index >= 0 && static_cast<size_t>(index) < FClasses.size() ? FClasses[static_cast<size_t>(index)] : nullptr;
}

// With two pages, page 0 shows only Next beside Cancel, while page 1 equals count - 1 and shows
// Back and Done. Has to run after each page change and each edit in the frame.
void TAddStatisticViewForm::UpdateState() {
  const int page = TabControl->currentIndex();
  const bool last = page == TabControl->count() - 1;
  BackwardButton->setVisible(page > 0);
  ForwardButton->setVisible(!last);
  DoneButton->setVisible(last);
  // The frame is asked only while its page is shown; on the type page a default state stands in,
  // so the settings have no say in Next there.
  const TControlState settings = page != 1 ? TControlState{} : StatisticViewSettingsFrame->SettingsState();
  ApplyControlState(ForwardButton, settings);
  // Done needs both valid settings and a selected class; the reason for a missing class is built
  // from the label's current, translated text.
  ApplyControlState(DoneButton,
                    AllOf({settings, ControlState(SelectedClass() != nullptr,
                                                  ChooseReason(StaitisticViewTypeLabel->text().toStdString()))}));
}

void TAddStatisticViewForm::Backward() {
  if (TabControl->currentIndex() > 0) TabControl->setCurrentIndex(TabControl->currentIndex() - 1);
  UpdateState();
}

void TAddStatisticViewForm::Forward() {
  if (TabControl->currentIndex() < TabControl->count() - 1) TabControl->setCurrentIndex(TabControl->currentIndex() + 1);
  UpdateState();
}

// Each call creates a separate view owned by the caller and leaves the form unchanged; nullptr
// when no class is selected.
std::unique_ptr<TStatisticView> TAddStatisticViewForm::NewStatisticView() const {
  const TStatisticViewClass* viewClass = SelectedClass();
  if (!viewClass) return nullptr;
  std::unique_ptr<TStatisticView> view = viewClass->Create();
  StatisticViewSettingsFrame->SetSettings(*view);
  return view;
}

std::unique_ptr<TStatisticView> AddStatisticView(const std::vector<const TParameter*>& aParameters,
                                                 TStatisticViewFamily aFamily) {
  // The active window becomes the parent; it may be null, and the dialog then has none. Closing
  // only hides the form, so its widgets can still be read after exec returns.
  TAddStatisticViewForm form(aFamily, aParameters, QApplication::activeWindow());
  if (form.exec() != QDialog::Accepted) return nullptr;
  return form.NewStatisticView();
}

namespace {
// Narrows the view to the family's type. The cast is tested before release, so a view of another
// type is still owned by the unique_ptr and destroyed. A cancelled wizard gives a null view, which
// fails the same test and also ends as nullptr.
template <class TFamily>
std::unique_ptr<TFamily> AddStatisticViewOf(const std::vector<const TParameter*>& aParameters,
                                            TStatisticViewFamily aFamily) {
  std::unique_ptr<TStatisticView> view = AddStatisticView(aParameters, aFamily);
  if (!dynamic_cast<TFamily*>(view.get())) return nullptr;
  return std::unique_ptr<TFamily>(static_cast<TFamily*>(view.release()));
}
}  // namespace

std::unique_ptr<TStatisticViewChart> AddStatisticViewChart(const std::vector<const TParameter*>& aParameters) {
  return AddStatisticViewOf<TStatisticViewChart>(aParameters, TStatisticViewFamily::Chart);
}
std::unique_ptr<TStatisticViewGrid> AddStatisticViewGrid(const std::vector<const TParameter*>& aParameters) {
  return AddStatisticViewOf<TStatisticViewGrid>(aParameters, TStatisticViewFamily::Grid);
}
std::unique_ptr<TStatisticViewSummary> AddStatisticViewSummary(const std::vector<const TParameter*>& aParameters) {
  return AddStatisticViewOf<TStatisticViewSummary>(aParameters, TStatisticViewFamily::Summary);
}

// Entries are keyed by the address of the string, so each must name the very object declared
// above.
void RegisterAddStatisticViewFormTexts() {
  AddEnglishResourceStrings({{&SAddViewCaption, "New calculated view wizard"},
                             {&SAddViewCancel, "Cancel"},
                             {&SAddViewBackward, "Back"},
                             {&SAddViewForward, "Next"},
                             {&SAddViewDone, "Done"},
                             {&SAddViewTypePage, "Calculated view type"},
                             {&SAddViewSettingsPage, "Calculated view settings"},
                             {&SAddViewTypeLabel, "Calculated view value type"},
                             {&SAddViewDoubleType, "Floating point number"}});
}

}  // namespace km
