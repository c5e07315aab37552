/*
 * Edits a recipient list in a modal dialog, with a second small dialog for the fields of one
 * entry. The commands change the model FRecipients first and then refill the list box from it, so
 * a row number in the box serves as the entry index in the model. Adding and editing both pass
 * through InputEntry, which shows the entry dialog and reports whether it was accepted. After OK,
 * ShowRecipientsForm has the form write its model into the caller's list.
 */
#include "dialogs/ui/RecipientsFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SRecipientsFormCaption, "Список получателей");
KM_RESOURCESTRING(SNameLabel, "Название списка");
KM_RESOURCESTRING(SRecipientsList, "Получатели");
KM_RESOURCESTRING(SAddRecipientHint, "Добавить получателя");
KM_RESOURCESTRING(SDeleteRecipientHint, "Удалить получателя");
KM_RESOURCESTRING(SEditRecipientHint, "Редактировать получателя");
KM_RESOURCESTRING(SMoveDownHint, "Переместить вниз");
KM_RESOURCESTRING(SMoveUpHint, "Переместить вверх");

}  // namespace

// Prompts decide how many edits there are. A prompt without a matching value gets an empty edit,
// which is how a new entry starts, and surplus values are ignored.
TRecipientInputForm::TRecipientInputForm(const std::vector<std::string>& aPrompts,
                                         const std::vector<std::string>& aValues, QWidget* aParent)
    : TOkCancelDialog(aParent) {
  setObjectName("TRecipientInputForm");
  setMinimumWidth(420);
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  for (size_t i = 0; i < aPrompts.size(); ++i) {
    auto* label = new QLabel(Body());
    auto* edit = new QLineEdit(Body());
    if (i < aValues.size()) edit->setText(QString::fromStdString(aValues[i]));
    SetAccessibleCaption(label, edit, QString::fromStdString(aPrompts[i]));
    layout->addWidget(label);
    layout->addWidget(edit);
    PromptLabels.push_back(label);
    ValueEdits.push_back(edit);
  }
  TRecipientInputForm::RetranslateUi();
}

void TRecipientInputForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(QString::fromStdString(LoadResString(SRecipientCaption)));
}

// Returns one text for each prompt, in prompt order, empty ones included.
std::vector<std::string> TRecipientInputForm::Values() const {
  std::vector<std::string> values;
  for (QLineEdit* edit : ValueEdits) values.push_back(edit->text().toStdString());
  return values;
}

TRecipientsForm::TRecipientsForm(const TRecipients& aRecipients, QWidget* aParent)
    : TOkCancelDialog(aParent), FRecipients(aRecipients) {
  setObjectName("TRecipientsForm");
  setMinimumSize(420, 360);
  auto* body = new QVBoxLayout(Body());
  body->setContentsMargins(0, 0, 0, 0);
  auto* name = new QHBoxLayout;
  NameLabel = new QLabel(Body());
  NameEdit = new QLineEdit(Body());
  name->addWidget(NameLabel);
  name->addWidget(NameEdit, 1);
  body->addLayout(name);
  RecipientsToolBar = new QWidget(Body());
  auto* bar = new QHBoxLayout(RecipientsToolBar);
  bar->setContentsMargins(0, 0, 0, 0);
  // Buttons appear in the order of the calls below, since each call appends to the bar. They carry
  // signs instead of words, so their meaning comes from the hints set in RetranslateUi.
  auto make = [&](const char* aSign) {
    auto* button = new QToolButton(RecipientsToolBar);
    button->setText(QString::fromUtf8(aSign));
    bar->addWidget(button);
    return button;
  };
  AddRecipientSpeedButton = make("+");
  EditRecipientSpeedButton = make("\u270E");
  DeleteRecipientSpeedButton = make("\u2715");
  MoveUpSpeedButton = make("\u2191");
  MoveDownSpeedButton = make("\u2193");
  bar->addStretch(1);
  body->addWidget(RecipientsToolBar);
  RecipientsListBox = new QListWidget(Body());
  body->addWidget(RecipientsListBox, 1);
  CancelButton->setShortcut(Qt::Key_Escape);
  NameEdit->setText(QString::fromStdString(FRecipients.Name()));
  // The texts need the label, the list box and the five buttons, so this follows their creation.
  TRecipientsForm::RetranslateUi();
  // -1 asks for no row to be selected.
  UpdateRecipientsListBox(-1);
  NameEdit->setFocus();

  // textEdited reports typing and not setText, so loading the name above could not have written
  // back to the model.
  connect(NameEdit, &QLineEdit::textEdited, this, [this] { FRecipients.SetName(NameEdit->text().toStdString()); });
  connect(AddRecipientSpeedButton, &QToolButton::clicked, this, [this] { RunGuarded([this] { AddRecipient(); }); });
  connect(EditRecipientSpeedButton, &QToolButton::clicked, this, [this] { RunGuarded([this] { EditRecipient(); }); });
  connect(RecipientsListBox, &QListWidget::itemDoubleClicked, this,
          [this] { RunGuarded([this] { EditRecipient(); }); });
  connect(DeleteRecipientSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { DeleteRecipient(); }); });
  connect(MoveUpSpeedButton, &QToolButton::clicked, this, [this] { RunGuarded([this] { MoveUp(); }); });
  connect(MoveDownSpeedButton, &QToolButton::clicked, this, [this] { RunGuarded([this] { MoveDown(); }); });
}

void TRecipientsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  setWindowTitle(Q(SRecipientsFormCaption));
  SetAccessibleCaption(NameLabel, NameEdit, Q(SNameLabel));
  RecipientsListBox->setAccessibleName(Q(SRecipientsList));
  const std::pair<QToolButton*, const TResourceString*> hints[] = {{AddRecipientSpeedButton, &SAddRecipientHint},
                                                                   {EditRecipientSpeedButton, &SEditRecipientHint},
                                                                   {DeleteRecipientSpeedButton, &SDeleteRecipientHint},
                                                                   {MoveUpSpeedButton, &SMoveUpHint},
                                                                   {MoveDownSpeedButton, &SMoveDownHint}};
  for (const auto& [button, hint] : hints) SetAccessibleHint(button, Q(*hint));
}

// Clearing the box loses the selection, so callers pass the row to select afterwards. A row
// outside the new list, -1 included, selects nothing here.
void TRecipientsForm::UpdateRecipientsListBox(int aSelect) {
  RecipientsListBox->clear();
  for (const std::string& line : FRecipients.Lines()) RecipientsListBox->addItem(QString::fromStdString(line));
  if (aSelect >= 0 && aSelect < RecipientsListBox->count()) RecipientsListBox->setCurrentRow(aSelect);
}

// aValues serves as both input and output: it prefills the edits and is overwritten on OK, while
// cancel leaves it as it was.
bool TRecipientsForm::InputEntry(std::vector<std::string>& aValues) {
  TRecipientInputForm input(FRecipients.EntryPrompts(), aValues, this);
  if (input.exec() != QDialog::Accepted) return false;
  aValues = input.Values();
  return true;
}

void TRecipientsForm::AddRecipient() {
  std::vector<std::string> values;
  if (!InputEntry(values)) return;
  FRecipients.Add(values);
  // The count is taken before the box is refilled, so it is the index just past the old rows. With
  // 3 rows it is 3, the last row once there are 4; if the model still had 3 lines, nothing would
  // be selected.
  UpdateRecipientsListBox(RecipientsListBox->count());
}

void TRecipientsForm::EditRecipient() {
  const int row = RecipientsListBox->currentRow();
  // The current row is -1 when nothing is selected, and there is then no entry to edit.
  if (row < 0) return;
  std::vector<std::string> values = FRecipients.EntryValues(row);
  if (!InputEntry(values)) return;
  FRecipients.Replace(row, values);
  UpdateRecipientsListBox(row);
}

void TRecipientsForm::DeleteRecipient() {
  const int row = RecipientsListBox->currentRow();
  // The count still includes the deleted row, so count - 2 is the last index afterwards. With 4
  // rows, deleting row 3 selects 2, and deleting row 1 keeps 1, now the following entry. Deleting
  // the sole row gives -1. Without a selection Delete receives -1, and the box is refilled only if
  // it returns true.
  if (FRecipients.Delete(row)) UpdateRecipientsListBox(std::min(row, RecipientsListBox->count() - 2));
}

void TRecipientsForm::MoveUp() {
  const int row = RecipientsListBox->currentRow();
  // The model returns the row to select, so the selection can follow the entry and the next click
  // can move it further.
  if (row >= 0) UpdateRecipientsListBox(FRecipients.MoveUp(row));
}

void TRecipientsForm::MoveDown() {
  const int row = RecipientsListBox->currentRow();
  if (row >= 0) UpdateRecipientsListBox(FRecipients.MoveDown(row));
}

void TRecipientsForm::SetSettings(TRecipients& aRecipients) {
  // Takes the name from the edit once more, which also covers text placed there by setText, as
  // that raises no textEdited.
  FRecipients.SetName(NameEdit->text().toStdString());
  FRecipients.SetSettings(aRecipients);
}

// The form stays alive after exec returns, so its model can still be copied out. Cancel returns
// before aRecipients is touched.
bool ShowRecipientsForm(TRecipients& aRecipients) {
  TRecipientsForm form(aRecipients, QApplication::activeWindow());
  if (form.exec() != QDialog::Accepted) return false;
  form.SetSettings(aRecipients);
  return true;
}

void RegisterRecipientsFormTexts() {
  AddEnglishResourceStrings({{&SRecipientsFormCaption, "Recipient list"},
                             {&SNameLabel, "List name"},
                             {&SRecipientsList, "Recipients"},
                             {&SAddRecipientHint, "Add recipient"},
                             {&SDeleteRecipientHint, "Delete recipient"},
                             {&SEditRecipientHint, "Edit recipient"},
                             {&SMoveDownHint, "Move down"},
                             {&SMoveUpHint, "Move up"}});
}

}  // namespace km
