/*
 * Shows schedules as rows with check boxes and keeps the edits in FSchedules, apart from the
 * caller's list until SetSettings hands them over. Adding, editing and deleting change the model
 * first, and UpdateSchedulesListBox then rebuilds the rows from it, so a row number serves as the
 * model's index. Ticks go the other way, from the rows to the model. FUpdating marks a rebuild, so
 * that its signals are not taken for the operator's ticks.
 */
#include "dialogs/ui/SchedulesSettingsFrameUnit.h"
#include "shell/text/QtTextUnit.h"

#include "model/UserDialogsInterfaceUnit.h"

#include "base/LanguageManagerUnit.h"
#include "dialogs/ui/ScheduleSettingsFormUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SSchedulesCaption, "Расписание");
KM_RESOURCESTRING(SSchedulesAdd, "Добавить");
KM_RESOURCESTRING(SSchedulesDelete, "Удалить");
KM_RESOURCESTRING(SSchedulesEdit, "Редактировать");
KM_RESOURCESTRING(SSchedulesNext, "Ближайшее событие");

}  // namespace

TSchedulesSettingsFrame::TSchedulesSettingsFrame(QWidget* aParent) : QWidget(aParent) {
  setObjectName("TSchedulesSettingsFrame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* top = new QHBoxLayout;
  SchedulesLabel = new QLabel(this);
  top->addWidget(SchedulesLabel, 1);
  SchedulesToolBar = new QWidget(this);
  auto* bar = new QHBoxLayout(SchedulesToolBar);
  bar->setContentsMargins(0, 0, 0, 0);
  AddScheduleSpeedButton = new QToolButton(SchedulesToolBar);
  EditScheduleSpeedButton = new QToolButton(SchedulesToolBar);
  DeleteScheduleSpeedButton = new QToolButton(SchedulesToolBar);
  for (QToolButton* button : {AddScheduleSpeedButton, EditScheduleSpeedButton, DeleteScheduleSpeedButton})
    bar->addWidget(button);
  top->addWidget(SchedulesToolBar);
  layout->addLayout(top);
  SchedulesListBox = new QListWidget(this);
  layout->addWidget(SchedulesListBox, 1);
  auto* next = new QHBoxLayout;
  NextLabel = new QLabel(this);
  NextEdit = new QLineEdit(this);
  NextEdit->setReadOnly(true);
  next->addWidget(NextLabel);
  next->addWidget(NextEdit, 1);
  layout->addLayout(next);
  RetranslateUi();

  connect(AddScheduleSpeedButton, &QToolButton::clicked, this, [this] { RunGuarded([this] { AddSchedule(); }); });
  connect(EditScheduleSpeedButton, &QToolButton::clicked, this, [this] { RunGuarded([this] { EditSchedule(); }); });
  connect(DeleteScheduleSpeedButton, &QToolButton::clicked, this, [this] { RunGuarded([this] { DeleteSchedule(); }); });
  connect(SchedulesListBox, &QListWidget::itemDoubleClicked, this, [this] { RunGuarded([this] { EditSchedule(); }); });
  // itemChanged is also emitted for changes made by code, such as setCheckState during a rebuild,
  // hence the check of FUpdating.
  connect(SchedulesListBox, &QListWidget::itemChanged, this, [this] {
    if (!FUpdating) RunGuarded([this] { SchedulesListBoxChangeCheck(); });
  });
  UpdateSchedulesListBox(-1);
}

void TSchedulesSettingsFrame::RetranslateUi() {
  SetAccessibleCaption(SchedulesLabel, SchedulesListBox, Q(SSchedulesCaption));
  SetAccessibleText(AddScheduleSpeedButton, Q(SSchedulesAdd));
  SetAccessibleText(EditScheduleSpeedButton, Q(SSchedulesEdit));
  SetAccessibleText(DeleteScheduleSpeedButton, Q(SSchedulesDelete));
  for (QToolButton* button : {AddScheduleSpeedButton, EditScheduleSpeedButton, DeleteScheduleSpeedButton})
    button->setToolTip(button->text());
  SetAccessibleCaption(NextLabel, NextEdit, Q(SSchedulesNext));
}

// The frame is a plain QWidget without a dialog base to pass the change of language on, so it
// catches the event itself.
void TSchedulesSettingsFrame::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(aEvent);
}

void TSchedulesSettingsFrame::GetSettings(const TSchedules& aSchedules) {
  FSchedules.GetSettings(aSchedules);
  UpdateSchedulesListBox(-1);
}

// The model is empty after the hand-over, and the rows are rebuilt to match it.
void TSchedulesSettingsFrame::SetSettings(TSchedules& aSchedules) {
  FSchedules.SetSettings(aSchedules);
  UpdateSchedulesListBox(-1);
}

// Rebuilds all rows in the model's order. A negative aSelect leaves no row selected, since clear()
// has dropped the old selection.
void TSchedulesSettingsFrame::UpdateSchedulesListBox(int aSelect) {
  FUpdating = true;
  SchedulesListBox->clear();
  for (const auto& item : FSchedules.Items()) {
    // Constructing the item with the list box as parent appends it and gives the list box
    // ownership, so the next clear() deletes it.
    auto* row = new QListWidgetItem(Q(item.Text), SchedulesListBox);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(item.Checked ? Qt::Checked : Qt::Unchecked);
  }
  if (aSelect >= 0) SchedulesListBox->setCurrentRow(aSelect);
  FUpdating = false;
  UpdateNextEdit();
}

void TSchedulesSettingsFrame::UpdateNextEdit() { NextEdit->setText(Q(FSchedules.NextText())); }

// The callback's result tells the model whether the dialog ended with OK. The returned index goes
// straight on as the row to select.
void TSchedulesSettingsFrame::AddSchedule() {
  const int added = FSchedules.Add([](TSchedule& aSchedule) { return ShowScheduleSettingsForm(aSchedule); });
  UpdateSchedulesListBox(added);
}

void TSchedulesSettingsFrame::EditSchedule() {
  const int row = SchedulesListBox->currentRow();
  if (row < 0) return;
  // Edit returns only the row to select, so the dialog's answer is caught separately. After Cancel
  // the rows and the selection stay as they are.
  bool changed = false;
  const int edited =
      FSchedules.Edit(row, [&](TSchedule& aSchedule) { return changed = ShowScheduleSettingsForm(aSchedule); });
  if (changed) UpdateSchedulesListBox(edited);
}

void TSchedulesSettingsFrame::DeleteSchedule() {
  // With nothing selected the row is -1; the rows are rebuilt only if Delete returns true.
  if (FSchedules.Delete(SchedulesListBox->currentRow())) UpdateSchedulesListBox(-1);
}

// Copies the ticks of all rows, as the handler is not told which one changed. The rows are not
// rebuilt, so the selection stays; only the nearest event is worked out again.
void TSchedulesSettingsFrame::SchedulesListBoxChangeCheck() {
  for (int i = 0; i < SchedulesListBox->count(); ++i)
    FSchedules.SetChecked(i, SchedulesListBox->item(i)->checkState() == Qt::Checked);
  UpdateNextEdit();
}

void RegisterSchedulesSettingsFrameTexts() {
  AddEnglishResourceStrings({{&SSchedulesCaption, "Schedule"},
                             {&SSchedulesAdd, "Add"},
                             {&SSchedulesDelete, "Delete"},
                             {&SSchedulesEdit, "Edit"},
                             {&SSchedulesNext, "Upcoming event"}});
}

}  // namespace km
