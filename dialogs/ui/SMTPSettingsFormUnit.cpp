/*
 * Fills the e-mail client's sender page, reads it back and sends a test message with what it
 * holds. GetSettings copies the client's settings and recipient lists into FLoaded and FLists;
 * Settings() then lays the controls' values over a copy of FLoaded, and SetSettings writes the
 * result and the lists back to the client. UpdateState derives the enabled login controls and the
 * clear-text warning from the controls, so it has to run after a load and after a change of
 * protection or authentication. The test works on a copy of Settings() and leaves the client
 * alone.
 */
#include "dialogs/ui/SMTPSettingsFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"
#include "dialogs/ui/SharedDialogTextsUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include <atomic>
#include <mutex>

namespace km {

namespace {

// Each text here has an English pair in RegisterSMTPSettingsFormTexts, so a string added to this
// block needs an entry there as well.
KM_RESOURCESTRING(SSMTPFormCaption, "Настройки оповещений по электронной почте");
KM_RESOURCESTRING(SServerLabel, "Сервер");
KM_RESOURCESTRING(SPortLabel, "Порт");
KM_RESOURCESTRING(SUseTLSLabel, "Защита соединения");
KM_RESOURCESTRING(SEmailLabel, "Адрес электронной почты");
KM_RESOURCESTRING(SAuthentication, "Аутентификация");
KM_RESOURCESTRING(SUsernameLabel, "Логин");
KM_RESOURCESTRING(SPasswordLabel, "Пароль");
KM_RESOURCESTRING(SShowPassword, "Показать пароль");
KM_RESOURCESTRING(SClearTextWarning, "Без защиты соединения логин и пароль передаются открытым текстом!");
KM_RESOURCESTRING(SSMTPTestAddressPrompt, "Отправить проверочное письмо на адрес");
KM_RESOURCESTRING(SSMTPTestProgress, "Отправка проверочного письма...");
KM_RESOURCESTRING(SSMTPTestSent, "Проверочное письмо отправлено");

}  // namespace

// The controls are created first, because RetranslateUi and UpdateState dereference them, and the
// signals are connected last, so nothing set during construction runs a handler.
TSMTPSettingsForm::TSMTPSettingsForm(QWidget* aParent)
    : TClientSettingsForm(std::make_unique<TEmailRecipients>(), aParent) {
  setObjectName("TSMTPSettingsForm");
  auto* grid = new QGridLayout(SenderTabItem);
  int row = 0;
  // The label is taken by reference to the member pointer, so the lambda assigns the field itself;
  // its text comes later from RetranslateUi. The shared row counter moves on by one with each
  // call.
  auto addRow = [&](QLabel*& aLabel, QWidget* aControl) {
    aLabel = new QLabel(SenderTabItem);
    grid->addWidget(aLabel, row, 0);
    grid->addWidget(aControl, row++, 1);
  };
  ServerEdit = new QLineEdit(SenderTabItem);
  addRow(ServerLabel, ServerEdit);
  PortSpinBox = new QSpinBox(SenderTabItem);
  // The range matches uint16_t, so the cast in Settings() loses nothing.
  PortSpinBox->setRange(0, 65535);
  addRow(PortLabel, PortSpinBox);
  UseTLSComboBox = new QComboBox(SenderTabItem);
  // Empty items only fix the count and the order. RetranslateUi sets their texts by index, which
  // lets a change of language keep the selected protection.
  for (size_t i = 0; i < SMTPProtectionItems().size(); ++i) UseTLSComboBox->addItem(QString());
  addRow(UseTLSLabel, UseTLSComboBox);
  EmailEdit = new QLineEdit(SenderTabItem);
  addRow(EmailLabel, EmailEdit);
  AuthenticationCheckBox = new QCheckBox(SenderTabItem);
  grid->addWidget(AuthenticationCheckBox, row++, 0, 1, 2);
  UsernameEdit = new QLineEdit(SenderTabItem);
  addRow(UsernameLabel, UsernameEdit);
  // Laid out by hand, since addRow takes a widget and the password cell is a layout.
  PasswordLabel = new QLabel(SenderTabItem);
  PasswordEdit = new QLineEdit(SenderTabItem);
  auto* passwordRow = new QHBoxLayout;
  PasswordEditButton = AddRevealButton(PasswordEdit, passwordRow);
  grid->addWidget(PasswordLabel, row, 0);
  grid->addLayout(passwordRow, row++, 1);
  ClearTextWarningLabel = new QLabel(SenderTabItem);
  ClearTextWarningLabel->setWordWrap(true);
  ClearTextWarningLabel->setStyleSheet("QLabel { color: #c00000; }");
  grid->addWidget(ClearTextWarningLabel, row++, 0, 1, 2);
  // An empty stretching row takes up the spare height and pushes the test button to the bottom.
  grid->setRowStretch(row++, 1);
  TestButton = new QPushButton(SenderTabItem);
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then start a
  // test.
  TestButton->setAutoDefault(false);
  grid->addWidget(TestButton, row, 0, 1, 2, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  // The first choice's port until settings are loaded.
  UseTLSComboBox->setCurrentIndex(0);
  PortSpinBox->setValue(SMTPProtectionItems()[0].Port);
  // Has to precede UpdateState, which passes the check box's text on to SMTPLoginState.
  TSMTPSettingsForm::RetranslateUi();
  UpdateState();

  // Only the operator's choice moves the port; loading a stored protection does not.
  connect(UseTLSComboBox, &QComboBox::activated, this, [this] { UseTLSComboBoxChange(); });
  connect(AuthenticationCheckBox, &QCheckBox::toggled, this, [this] { UpdateState(); });
  connect(TestButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { TestButtonClick(); }); });
}

void TSMTPSettingsForm::RetranslateUi() {
  TClientSettingsForm::RetranslateUi();
  setWindowTitle(Q(SSMTPFormCaption));
  SetAccessibleCaption(ServerLabel, ServerEdit, Q(SServerLabel));
  SetAccessibleCaption(PortLabel, PortSpinBox, Q(SPortLabel));
  SetAccessibleCaption(UseTLSLabel, UseTLSComboBox, Q(SUseTLSLabel));
  for (size_t i = 0; i < SMTPProtectionItems().size(); ++i)
    UseTLSComboBox->setItemText(static_cast<int>(i), Q(*SMTPProtectionItems()[i].Text));
  SetAccessibleCaption(EmailLabel, EmailEdit, Q(SEmailLabel));
  SetAccessibleText(AuthenticationCheckBox, Q(SAuthentication));
  SetAccessibleCaption(UsernameLabel, UsernameEdit, Q(SUsernameLabel));
  SetAccessibleCaption(PasswordLabel, PasswordEdit, Q(SPasswordLabel));
  SetAccessibleHint(PasswordEditButton, Q(SShowPassword));
  ClearTextWarningLabel->setText(Q(SClearTextWarning));
  SetAccessibleText(TestButton, Q(STestButton));
}

// The lock covers only the copying; the controls are filled from the copies after it is released,
// so no widget work is done while holding it.
void TSMTPSettingsForm::GetSettings(const TSMTPClient& aClient) {
  {
    std::lock_guard lock(aClient.Monitor());
    FLoaded.GetSettings(aClient);
    FLists.CopyFrom(aClient.EmailRecipientsLists);
  }
  ServerEdit->setText(QString::fromStdString(FLoaded.Server));
  PortSpinBox->setValue(FLoaded.Port);
  // setCurrentIndex does not emit activated, so the port set just before stays: a stored 2525 is
  // not replaced by the port of the table's entry.
  UseTLSComboBox->setCurrentIndex(SMTPProtectionIndex(FLoaded.IdUseTLS));
  EmailEdit->setText(QString::fromStdString(FLoaded.Email));
  AuthenticationCheckBox->setChecked(FLoaded.Authentication);
  UsernameEdit->setText(QString::fromStdString(FLoaded.Username));
  PasswordEdit->setText(QString::fromStdString(FLoaded.Password));
  UpdateRecipientsListListBox(-1);
  // Called explicitly because toggled fires only when the tick really changes, and loading a
  // protection runs no handler at all.
  UpdateState();
}

// Starts from FLoaded so that fields without a control return to the client as they were loaded.
TSMTPSettings TSMTPSettingsForm::Settings() const {
  TSMTPSettings settings = FLoaded;
  settings.Server = ServerEdit->text().toStdString();
  settings.Port = static_cast<uint16_t>(PortSpinBox->value());
  settings.IdUseTLS = SMTPProtectionToStore(UseTLSComboBox->currentIndex(), FLoaded.IdUseTLS);
  settings.Email = EmailEdit->text().toStdString();
  // The login is kept whether authentication is ticked or not.
  settings.Authentication = AuthenticationCheckBox->isChecked();
  settings.Username = UsernameEdit->text().toStdString();
  settings.Password = PasswordEdit->text().toStdString();
  return settings;
}

// The controls are read before the lock is taken. Settings and lists are written under one lock,
// so another thread that takes it never meets new settings with old lists.
void TSMTPSettingsForm::SetSettings(TSMTPClient& aClient) {
  const TSMTPSettings settings = Settings();
  std::lock_guard lock(aClient.Monitor());
  settings.SetSettings(aClient);
  FLists.CopyTo(aClient.EmailRecipientsLists);
}

// Replaces the port even if it was typed by hand. The index is -1 when nothing is selected, and
// the port then stays.
void TSMTPSettingsForm::UseTLSComboBoxChange() {
  const int index = UseTLSComboBox->currentIndex();
  if (index >= 0) PortSpinBox->setValue(SMTPProtectionItems()[index].Port);
  UpdateState();
}

void TSMTPSettingsForm::UpdateState() {
  const bool authentication = AuthenticationCheckBox->isChecked();
  ApplyControlState({UsernameLabel, UsernameEdit, PasswordLabel, PasswordEdit, PasswordEditButton},
                    SMTPLoginState(authentication, AuthenticationCheckBox->text().toStdString()));
  // The same call as in Settings(), so the warning judges the protection that would be stored.
  const auto protection = SMTPProtectionToStore(UseTLSComboBox->currentIndex(), FLoaded.IdUseTLS);
  ClearTextWarningLabel->setVisible(SMTPPasswordInClear(authentication, protection));
}

void TSMTPSettingsForm::TestButtonClick() {
  std::string address;
  if (!UserDialogs().InputQuery(LoadResString(SClientSettingsTestCaption), LoadResString(SSMTPTestAddressPrompt),
                                address))
    return;
  // Shared by both lambdas and atomic, so the sending step can set it on another thread. It turns
  // true only after SendSMTPTestEmail has returned normally; if that call throws, no success
  // message appears.
  auto sent = std::make_shared<std::atomic<bool>>(false);
  // Settings() is evaluated while the lambda is being built, so the sending step owns its copy and
  // never reads the controls.
  StartTest(
      LoadResString(SSMTPTestProgress), -1, false,
      [settings = Settings(), address, sent](std::stop_token aStop) {
        SendSMTPTestEmail(settings, address, aStop);
        *sent = true;
      },
      [sent] {
        if (*sent) UserDialogs().ShowMessage(LoadResString(SSMTPTestSent));
      });
}

bool ShowSMTPSettingsForm(TSMTPClient& aClient) { return ShowClientSettingsForm<TSMTPSettingsForm>(aClient); }

// The strings are local to this file, so their English texts must be registered from here; each
// pair is keyed by the string's address.
void RegisterSMTPSettingsFormTexts() {
  AddEnglishResourceStrings(
      {{&SSMTPFormCaption, "Email notifications settings"},
       {&SServerLabel, "Server"},
       {&SPortLabel, "Port"},
       {&SUseTLSLabel, "Secure connection"},
       {&SEmailLabel, "Email address"},
       {&SAuthentication, "Authentication"},
       {&SUsernameLabel, "Username"},
       {&SPasswordLabel, "Password"},
       {&SShowPassword, "Show password"},
       {&SClearTextWarning, "Without a secure connection the login and the password travel as plain text!"},
       {&SSMTPTestAddressPrompt, "Send test message to address"},
       {&SSMTPTestProgress, "Sending test email..."},
       {&SSMTPTestSent, "Test email sent"}});
}

}  // namespace km
