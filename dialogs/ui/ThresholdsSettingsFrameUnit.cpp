/*
 * Lets the user edit the thresholds held in FModel through a list of checkable rows. GetSettings
 * fills the model from one parameter or a group, the buttons and check boxes change only the
 * model, and SetSettings writes it back. Each row carries a bare pointer to a threshold the model
 * owns, so the rows have to be rebuilt by UpdateListBox whenever thresholds are added, edited or
 * removed. Rebuilding also loses the selection, on which Edit and Remove depend.
 */
#include "dialogs/ui/ThresholdsSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "dialogs/ui/ThresholdSettingsFormUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace km {

namespace {

// The texts written here are Russian; their English counterparts are registered at the end of the
// file, so a new string needs an entry there too.
KM_RESOURCESTRING(SThresholdsList, "Пороговые значения");
KM_RESOURCESTRING(SAddThreshold, "Добавить пороговое значение");
KM_RESOURCESTRING(SRemoveThreshold, "Удалить пороговое значение");
KM_RESOURCESTRING(SEditThreshold, "Редактировать пороговое значение");

// Reads back the pointer UpdateListBox stored under Qt::UserRole. It was stored as void* made from
// a TThreshold*, so both ends must keep that exact type. A null item gives null.
TThreshold* ThresholdOf(const QListWidgetItem* aItem) {
  return aItem == nullptr ? nullptr : static_cast<TThreshold*>(aItem->data(Qt::UserRole).value<void*>());
}

}  // namespace

TThresholdsSettingsFrame::TThresholdsSettingsFrame(QWidget* aParent) : TParameterSettingsFrameWidget(aParent) {
  setObjectName("TThresholdsSettingsFrame");
  // True means the dialog was accepted; the add and edit handlers discard or skip their work on
  // false.
  EditThreshold = [](TThreshold& aThreshold) { return ShowThresholdSettingsForm(aThreshold); };
  auto* bar = new QHBoxLayout;
  AddThresholdSpeedButton = NewListToolButton(TListCommand::Add);
  RemoveThresholdSpeedButton = NewListToolButton(TListCommand::Remove);
  EditThresholdSpeedButton = NewListToolButton(TListCommand::Edit);
  for (QToolButton* button : {AddThresholdSpeedButton, RemoveThresholdSpeedButton, EditThresholdSpeedButton})
    bar->addWidget(button);
  bar->addStretch(1);
  Column()->addLayout(bar);
  ListBox = new QListWidget(this);
  ListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  Column()->addWidget(ListBox, 1);
  // Has to follow the creation of the buttons and the list, because it touches all of them and
  // fills the list through UpdateListBox.
  RetranslateUi();
  connect(AddThresholdSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { AddThresholdSpeedButtonClick(); }); });
  connect(EditThresholdSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { EditThresholdSpeedButtonClick(); }); });
  connect(ListBox, &QListWidget::itemDoubleClicked, this,
          [this] { RunGuarded([this] { EditThresholdSpeedButtonClick(); }); });
  connect(RemoveThresholdSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { RemoveThresholdSpeedButtonClick(); }); });
  // OnIdle is called directly so that the buttons follow the selection at once.
  connect(ListBox, &QListWidget::itemSelectionChanged, this, [this] {
    bool done = false;
    OnIdle(done);
  });
  // The check box switches the threshold without opening it; the list is not rebuilt.
  connect(ListBox, &QListWidget::itemChanged, this, [this](QListWidgetItem* aItem) {
    // Filling the list also raises itemChanged, for flags, check state and data. Without this
    // test, merely loading settings would be reported as a change by the user.
    if (FUpdating) return;
    if (TThreshold* threshold = ThresholdOf(aItem)) threshold->SetActive(aItem->checkState() == Qt::Checked);
    Changed();
  });
  bool done = false;
  OnIdle(done);
}

void TThresholdsSettingsFrame::RetranslateUi() {
  ListBox->setAccessibleName(Q(SThresholdsList));
  SetAccessibleHint(AddThresholdSpeedButton, Q(SAddThreshold));
  SetAccessibleHint(RemoveThresholdSpeedButton, Q(SRemoveThreshold));
  SetAccessibleHint(EditThresholdSpeedButton, Q(SEditThreshold));
  // Row texts are copies of Description() taken when the list was last built, so they are taken
  // anew here.
  UpdateListBox();
}

void TThresholdsSettingsFrame::GetSettings(const TParameter& aParameter) {
  FModel.GetSettings(aParameter);
  UpdateListBox();
}

void TThresholdsSettingsFrame::GetSettings(const std::vector<TParameter*>& aParameters) {
  FModel.GetSettings(aParameters);
  UpdateListBox();
}

void TThresholdsSettingsFrame::SetSettings(TParameter& aParameter) {
  FModel.SetSettings(aParameter);
  UpdateListBox();
}

void TThresholdsSettingsFrame::SetSettings(const std::vector<TParameter*>& aParameters) {
  FModel.SetSettings(aParameters);
}

void TThresholdsSettingsFrame::OnIdle(bool&) {
  // Edit and Remove act on the selected row and need one; Add is left alone.
  ApplyControlState({EditThresholdSpeedButton, RemoveThresholdSpeedButton},
                    ControlState(SelectedThreshold() != nullptr, SelectRowReason()));
}

// The flag stays set from clear() to the last row so that itemChanged is ignored meanwhile. Resort
// comes before the loop because rows are appended in the model's order. The closing OnIdle call is
// needed since the old selection went with the old rows.
void TThresholdsSettingsFrame::UpdateListBox() {
  FUpdating = true;
  ListBox->clear();
  FModel.Resort();
  for (const auto& threshold : FModel.Thresholds()) {
    auto* item = new QListWidgetItem(QString::fromStdString(threshold->Description()), ListBox);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(threshold->Active() ? Qt::Checked : Qt::Unchecked);
    // The model keeps ownership; the pointer serves only until that threshold leaves the model.
    item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(threshold.get())));
  }
  FUpdating = false;
  bool done = false;
  OnIdle(done);
}

TThreshold* TThresholdsSettingsFrame::SelectedThreshold() const {
  // The list allows a single selection, so the first entry is the only one.
  const QList<QListWidgetItem*> selected = ListBox->selectedItems();
  return selected.isEmpty() ? nullptr : ThresholdOf(selected.first());
}

// The new threshold stays outside the model while it is being edited. It is moved in only if
// EditThreshold returns true; otherwise the unique_ptr frees it on return. A null from
// NewThreshold ends the call with nothing changed.
void TThresholdsSettingsFrame::AddThresholdSpeedButtonClick() {
  std::unique_ptr<TThreshold> threshold = FModel.NewThreshold();
  if (!threshold) return;
  if (EditThreshold(*threshold)) FModel.Add(std::move(threshold));
  UpdateListBox();
  Changed();
}

// Serves both the button and a double click. The dialog works directly on the model's object, and
// after acceptance the list is rebuilt because new limits can alter the row's text and its place
// in the order.
void TThresholdsSettingsFrame::EditThresholdSpeedButtonClick() {
  TThreshold* threshold = SelectedThreshold();
  if (threshold == nullptr || !EditThreshold(*threshold)) return;
  UpdateListBox();
  Changed();
}

// The question is built while the threshold is still in the model. After Remove the row still
// holds the old pointer, so nothing may read that row before UpdateListBox replaces it.
void TThresholdsSettingsFrame::RemoveThresholdSpeedButtonClick() {
  TThreshold* threshold = SelectedThreshold();
  if (threshold == nullptr || !UserDialogs().AskYesNo(FModel.RemoveQuestion(*threshold))) return;
  FModel.Remove(threshold);
  UpdateListBox();
  Changed();
}

void RegisterThresholdsSettingsFrameTexts() {
  AddEnglishResourceStrings({{&SThresholdsList, "Thresholds"},
                             {&SAddThreshold, "Add threshold"},
                             {&SRemoveThreshold, "Delete threshold"},
                             {&SEditThreshold, "Edit threshold"}});
}

}  // namespace km
