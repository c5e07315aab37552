/*
 * Supplies the common part of the client settings dialogs: two tabs, the commands on recipient
 * lists and a cancellable test run. List commands work on FLists and then rebuild the list box
 * from its descriptions, so a list box row is also the index into FLists. A test runs its work in
 * another thread through FTest, with FTestStop carrying the stop request from the progress window
 * or the destructor. A derived dialog fills the sender tab and reacts to the end of a test in
 * UpdateState.
 */
#include "dialogs/ui/ClientSettingsFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "dialogs/ui/RecipientsFormUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "dialogs/ui/SharedDialogTextsUnit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace km {

namespace {

KM_RESOURCESTRING(SSenderTab, "Отправитель");
KM_RESOURCESTRING(SRecipientsTab, "Получатели");
KM_RESOURCESTRING(SAddRecipientsListHint, "Добавить список получателей");
KM_RESOURCESTRING(SDeleteRecipientsListHint, "Удалить список получателей");
KM_RESOURCESTRING(SEditRecipientsListHint, "Редактировать список получателей");

}  // namespace

TClientSettingsForm::TClientSettingsForm(std::unique_ptr<TRecipients> aPrototype, QWidget* aParent)
    : TOkCancelDialog(aParent), FLists(std::move(aPrototype)) {
  setMinimumSize(480, 400);
  auto* body = new QVBoxLayout(Body());
  body->setContentsMargins(0, 0, 0, 0);
  TabControl = new QTabWidget(Body());
  body->addWidget(TabControl);
  SenderTabItem = new QWidget(TabControl);
  RecipientsTabItem = new QWidget(TabControl);
  // The order matters: RetranslateUi sets the titles by index, 0 for the sender and 1 for the
  // recipients.
  TabControl->addTab(SenderTabItem, QString());
  TabControl->addTab(RecipientsTabItem, QString());

  auto* page = new QVBoxLayout(RecipientsTabItem);
  auto* bar = new QHBoxLayout;
  RecipientsLabel = new QLabel(RecipientsTabItem);
  bar->addWidget(RecipientsLabel, 1);
  auto make = [&](const char* aSign) {
    auto* button = new QToolButton(RecipientsTabItem);
    button->setText(QString::fromUtf8(aSign));
    bar->addWidget(button);
    return button;
  };
  AddRecipientsListSpeedButton = make("+");
  EditRecipientsListSpeedButton = make("\u270E");
  DeleteRecipientsListSpeedButton = make("\u2715");
  page->addLayout(bar);
  RecipientsListListBox = new QListWidget(RecipientsTabItem);
  page->addWidget(RecipientsListListBox, 1);
  CancelButton->setShortcut(Qt::Key_Escape);
  // During this constructor a derived class's override is not yet in effect, so only the shared
  // texts are set here; a derived dialog has to set its own once its widgets exist.
  TClientSettingsForm::RetranslateUi();

  connect(AddRecipientsListSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { AddRecipientsList(); }); });
  connect(EditRecipientsListSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { EditRecipientsList(); }); });
  connect(RecipientsListListBox, &QListWidget::itemDoubleClicked, this,
          [this] { RunGuarded([this] { EditRecipientsList(); }); });
  connect(DeleteRecipientsListSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { DeleteRecipientsList(); }); });
}

// FTest is declared after FTestStop and FLists, so it is destroyed before them and they still
// exist while it waits.
TClientSettingsForm::~TClientSettingsForm() {
  // The run's destructor then waits for the thread, whose waits end on this request.
  FTestStop.request_stop();
}

void TClientSettingsForm::RetranslateUi() {
  TOkCancelDialog::RetranslateUi();
  TabControl->setTabText(0, Q(SSenderTab));
  TabControl->setTabText(1, Q(SRecipientsTab));
  SetAccessibleCaption(RecipientsLabel, RecipientsListListBox, Q(SRecipientsListsLabel));
  SetAccessibleHint(AddRecipientsListSpeedButton, Q(SAddRecipientsListHint));
  SetAccessibleHint(DeleteRecipientsListSpeedButton, Q(SDeleteRecipientsListHint));
  SetAccessibleHint(EditRecipientsListSpeedButton, Q(SEditRecipientsListHint));
}

// Clearing loses the current row, so the caller names the one to select afterwards. A value out of
// range, such as -1 for an emptied list, selects nothing.
void TClientSettingsForm::UpdateRecipientsListListBox(int aSelect) {
  RecipientsListListBox->clear();
  for (const std::string& line : FLists.Descriptions()) RecipientsListListBox->addItem(QString::fromStdString(line));
  if (aSelect >= 0 && aSelect < RecipientsListListBox->count()) RecipientsListListBox->setCurrentRow(aSelect);
}

// The new list joins FLists only after its dialog was accepted; otherwise the unique_ptr discards
// it. The appended list is last, hence the selection of Count() - 1.
void TClientSettingsForm::AddRecipientsList() {
  std::unique_ptr<TRecipients> list = FLists.NewList();
  if (!ShowRecipientsForm(*list)) return;
  FLists.Append(std::move(list));
  UpdateRecipientsListListBox(static_cast<int>(FLists.Count()) - 1);
}

// Edits the working copy in place; the rebuild is needed because its description may have changed.
// With no current row the index is -1 and nothing happens.
void TClientSettingsForm::EditRecipientsList() {
  const int row = RecipientsListListBox->currentRow();
  if (row < 0 || row >= static_cast<int>(FLists.Count())) return;
  if (ShowRecipientsForm(FLists.At(row))) UpdateRecipientsListListBox(row);
}

// Selects the list that moved into the deleted place, or the new last one: deleting row 2 of three
// leaves two, and min(2, 1) gives 1. Deleting the only list gives min(0, -1) = -1, no selection.
void TClientSettingsForm::DeleteRecipientsList() {
  const int row = RecipientsListListBox->currentRow();
  if (FLists.Delete(row)) UpdateRecipientsListListBox(std::min(row, static_cast<int>(FLists.Count()) - 1));
}

// A call during a running test is ignored. Each run gets a fresh stop_source because a stop
// request cannot be withdrawn, and a reused one would stop the next test at once. The cancel
// function holds a copy that shares the same stop state, so Cancel and the destructor reach the
// same token.
void TClientSettingsForm::StartTest(const std::string& aLabel, int aMaxProgress, bool aCancellable, TTestWork aWork,
                                    std::function<void()> aEnded) {
  if (FTest.Running()) return;
  FTestStop = std::stop_source();
  std::function<void()> cancel;
  if (aCancellable) cancel = [stop = FTestStop]() mutable { stop.request_stop(); };
  auto progress = CreateProgressForm(LoadResString(SClientSettingsTestCaption), aLabel, aMaxProgress, aCancellable,
                                     std::move(cancel));
  // The work receives its token by value, so it does not read FTestStop from the other thread.
  // UpdateState comes after aEnded and thus sees whatever that changed.
  FTest.Start(
      std::move(progress), [work = std::move(aWork), stop = FTestStop.get_token()](TDeviceSearchRun&) { work(stop); },
      [this, ended = std::move(aEnded)] {
        if (ended) ended();
        UpdateState();
      });
}

// Changes only the echo mode, so the text itself is unaffected by showing or hiding it. The edit
// is the connection's context object, which ends the connection when the edit is destroyed.
QToolButton* TClientSettingsForm::AddRevealButton(QLineEdit* aEdit, QHBoxLayout* aRow) {
  aEdit->setEchoMode(QLineEdit::Password);
  auto* button = new QToolButton(aEdit->parentWidget());
  button->setText(QString::fromUtf8("\u25C9"));
  button->setCheckable(true);
  aRow->addWidget(aEdit, 1);
  aRow->addWidget(button);
  connect(button, &QToolButton::toggled, aEdit,
          [aEdit](bool aShown) { aEdit->setEchoMode(aShown ? QLineEdit::Normal : QLineEdit::Password); });
  return button;
}

// Null when no window of the application is active; the dialog then has no parent.
QWidget* ClientSettingsFormOwner() { return QApplication::activeWindow(); }

void RegisterClientSettingsFormTexts() {
  AddEnglishResourceStrings({{&SSenderTab, "Sender"},
                             {&SRecipientsTab, "Recipients"},
                             {&SAddRecipientsListHint, "Add recipient list"},
                             {&SDeleteRecipientsListHint, "Remove recipient list"},
                             {&SEditRecipientsListHint, "Edit recipient list"}});
}

}  // namespace km
