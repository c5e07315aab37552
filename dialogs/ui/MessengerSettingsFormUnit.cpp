/*
 * Edits a messenger client's token and recipient lists on copies, and can send test messages from
 * a temporary client built from those copies. GetSettings takes the copies under the client's
 * monitor and SetSettings writes them back under the same monitor, so the client is not locked
 * while the dialog is open. The common form does all the work, and the Telegram and Viber forms
 * supply the client to create and the captions. Since the common code calls these virtual
 * functions, each concrete constructor has to finish with RetranslateUi and UpdateState.
 */
#include "dialogs/ui/MessengerSettingsFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "dialogs/ui/SharedDialogTextsUnit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <atomic>
#include <mutex>

namespace km {

namespace {

KM_RESOURCESTRING(STelegramFormCaption, "Настройки Телеграм-оповещений");
KM_RESOURCESTRING(SViberFormCaption, "Настройки Viber-оповещений");
KM_RESOURCESTRING(STelegramTokenLabel, "Токен бота");
KM_RESOURCESTRING(SViberTokenLabel, "Токен авторизации");
KM_RESOURCESTRING(SShowToken, "Показать токен");
// The question as the program has always asked it, spelling included.
KM_RESOURCESTRING(SMessengerTestQuestion, "Отправить проверочное соощение?");
KM_RESOURCESTRING(SMessengerTestProgress, "Отправка проверочного сообщения...");
KM_RESOURCESTRING(SMessengerTestSent, "Проверочное сообщение отправлено");

}  // namespace

// Neither RetranslateUi nor UpdateState may be called from here: both use TokenCaption, which is
// still pure virtual while this constructor runs.
TMessengerSettingsForm::TMessengerSettingsForm(std::unique_ptr<TRecipients> aPrototype, QWidget* aParent)
    : TClientSettingsForm(std::move(aPrototype), aParent) {
  // One field on the sender page: the lists' page sets the height.
  setMinimumSize(440, 300);
  auto* grid = new QGridLayout(SenderTabItem);
  TokenLabel = new QLabel(SenderTabItem);
  TokenEdit = new QLineEdit(SenderTabItem);
  auto* tokenRow = new QHBoxLayout;
  TokenEditButton = AddRevealButton(TokenEdit, tokenRow);
  grid->addWidget(TokenLabel, 0, 0);
  grid->addLayout(tokenRow, 0, 1);
  // Row 1 stays empty and takes the spare height, which keeps the test button in row 2 at the
  // bottom of the page.
  grid->setRowStretch(1, 1);
  TestButton = new QPushButton(SenderTabItem);
  // Push buttons in a QDialog are auto-default, so without this Enter could start a test instead
  // of confirming the dialog.
  TestButton->setAutoDefault(false);
  grid->addWidget(TestButton, 2, 0, 1, 2, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  connect(TokenEdit, &QLineEdit::textChanged, this, [this] { UpdateState(); });
  connect(TestButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { TestButtonClick(); }); });
}

void TMessengerSettingsForm::RetranslateUi() {
  TClientSettingsForm::RetranslateUi();
  setWindowTitle(Q(Caption()));
  SetAccessibleCaption(TokenLabel, TokenEdit, Q(TokenCaption()));
  SetAccessibleHint(TokenEditButton, Q(SShowToken));
  SetAccessibleText(TestButton, Q(STestButton));
}

void TMessengerSettingsForm::GetSettings(const TMessengerClient& aClient) {
  {
    // The lock covers just the copying; the controls are updated after the block, so other users
    // of the client do not wait for the interface.
    std::lock_guard lock(aClient.Monitor());
    FLoaded.GetSettings(aClient);
    FLists.CopyFrom(aClient.RecipientsLists);
  }
  TokenEdit->setText(QString::fromStdString(FLoaded.Token));
  UpdateRecipientsListListBox(-1);
  // Setting the token triggers an update only if the text changes. An empty token put into the
  // still empty edit emits nothing, so the button states are refreshed explicitly.
  UpdateState();
}

TMessengerSettings TMessengerSettingsForm::Settings() const {
  // Starting from the loaded settings keeps the values of any fields that this dialog does not
  // show.
  TMessengerSettings settings = FLoaded;
  // As typed: blanks are a token too.
  settings.Token = TokenEdit->text().toStdString();
  return settings;
}

void TMessengerSettingsForm::SetSettings(TMessengerClient& aClient) {
  // The controls are read before the lock is taken; the token and the lists are then replaced
  // under one lock, so a thread holding the monitor never sees the new token with the old lists.
  const TMessengerSettings settings = Settings();
  std::lock_guard lock(aClient.Monitor());
  settings.SetSettings(aClient);
  FLists.CopyTo(aClient.RecipientsLists);
}

// Both buttons depend on the same check of the token, and the test button also on whether a test
// is running.
void TMessengerSettingsForm::UpdateState() {
  const TControlState settings = MessengerSettingsState(TokenEdit->text().toStdString(), LoadResString(TokenCaption()));
  ApplyControlState(OKButton, settings);
  ApplyControlState(TestButton, ClientTestState(settings, TestRunning()));
}

void TMessengerSettingsForm::TestButtonClick() {
  if (!UserDialogs().AskYesNo(LoadResString(SMessengerTestQuestion))) return;
  // The test gets a client of its own, so the real one keeps its settings. It is not shared with
  // another thread yet and can be filled without its lock; the job's captured pointer then keeps
  // it alive.
  std::shared_ptr<TMessengerClient> client = NewClient();
  Settings().SetSettings(*client);
  // The lists as they stand in the dialog, confirmed or not; the thread works on its own copies.
  auto lists = std::make_shared<TRecipientsListsCopies>(FLists.NewList());
  lists->CopyFrom(FLists.Lists());
  // Written by the job and read by the closing callback, hence atomic and owned by both. It turns
  // true only after the sending has returned; an exception on the way leaves it false.
  auto sent = std::make_shared<std::atomic<bool>>(false);
  const std::string label = LoadResString(SMessengerTestProgress);
  // The chat count is the total against which the job reports the number done.
  StartTest(
      label, static_cast<int>(ChatCount(lists->Lists())), false,
      [this, client, lists, sent, label](std::stop_token aStop) {
        SendMessengerTestMessages(
            *client, lists->Lists(), [&](int aDone) { TestProgress(label, aDone); }, aStop);
        *sent = true;
      },
      [sent] {
        // Without this condition a failed test would be followed by the message that it was sent.
        if (*sent) UserDialogs().ShowMessage(LoadResString(SMessengerTestSent));
      });
}

TTelegramSettingsForm::TTelegramSettingsForm(QWidget* aParent)
    : TMessengerSettingsForm(std::make_unique<TTelegramRecipients>(), aParent) {
  setObjectName("TTelegramSettingsForm");
  // By now the overrides of this class are in place, so the common code gets the Telegram
  // captions.
  TTelegramSettingsForm::RetranslateUi();
  UpdateState();
}

const TResourceString& TTelegramSettingsForm::Caption() const { return STelegramFormCaption; }
const TResourceString& TTelegramSettingsForm::TokenCaption() const { return STelegramTokenLabel; }

TViberSettingsForm::TViberSettingsForm(QWidget* aParent)
    : TMessengerSettingsForm(std::make_unique<TViberRecipients>(), aParent) {
  setObjectName("TViberSettingsForm");
  // These object names differ from the member names; a lookup by object name, such as findChild or
  // a style sheet, has to use them for the Viber form.
  TokenLabel->setObjectName("AuthTokenLabel");
  TokenEdit->setObjectName("AuthTokenEdit");
  TViberSettingsForm::RetranslateUi();
  UpdateState();
}

const TResourceString& TViberSettingsForm::Caption() const { return SViberFormCaption; }
const TResourceString& TViberSettingsForm::TokenCaption() const { return SViberTokenLabel; }

// The helper is given the concrete form, since the common one is abstract and cannot be created.
bool ShowTelegramSettingsForm(TTelegramClient& aClient) {
  return ShowClientSettingsForm<TTelegramSettingsForm>(aClient);
}

bool ShowViberSettingsForm(TViberClient& aClient) { return ShowClientSettingsForm<TViberSettingsForm>(aClient); }

void RegisterMessengerSettingsFormTexts() {
  // The two token captions read the same in English but differ in Russian, so they must remain
  // separate strings.
  AddEnglishResourceStrings({{&STelegramFormCaption, "Telegram notifications settings"},
                             {&SViberFormCaption, "Viber notifications settings"},
                             {&STelegramTokenLabel, "Authorization token"},
                             {&SViberTokenLabel, "Authorization token"},
                             {&SShowToken, "Show token"},
                             {&SMessengerTestQuestion, "Send test message?"},
                             {&SMessengerTestProgress, "Sending test message..."},
                             {&SMessengerTestSent, "Test message sent"}});
}

}  // namespace km
