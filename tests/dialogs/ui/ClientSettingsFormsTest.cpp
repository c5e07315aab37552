// The e-mail, GSM modem, Telegram and Viber settings dialogs on Qt's offscreen platform: what
// they show of a stored client and write back on OK only, the recipient-list page, and the
// tests with the dialog's unsaved settings against real peers (an SMTP server, the scripted
// modem on a pseudo-terminal, the messenger stub over HTTPS), and their pictures.
#include "comm/ExchangeUtilityUnit.h"
#include "dialogs/ui/GSMSettingsFormUnit.h"
#include "dialogs/ui/MessengerSettingsFormUnit.h"
#include "dialogs/ui/RecipientsFormUnit.h"
#include "dialogs/ui/SMTPSettingsFormUnit.h"
#include "shell/QtMainThreadDispatcherUnit.h"
#include "shell/ShellRegistrationUnit.h"

#include "DialogTestSupport.h"
#include "HintTestSupport.h"
#include "ShellTestSupport.h"
#include "tests/notify/HTTPSStubSupport.h"
#include "tests/notify/ModemSimulatorSupport.h"
#include "tests/notify/SMTPServerSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace km {
namespace {

using namespace std::chrono_literals;
using test::TModemRecord;
using test::TModemSimulator;
using test::WhenShown;
using enum TSMTPClient::TIdUseTLS;

// The recording dialogs, the exchange log window included.
using test::TMemoDialogs;

// A port that takes connections into its backlog and never answers: a peer that keeps a test
// under way until the listener closes, which then fails it at once.
class TSilentListener {
 public:
  TSilentListener() {
    FSocket = socket(AF_INET, SOCK_STREAM, 0);
    // The address is zeroed, so the port is 0 and the system picks a free one. getsockname then
    // reads back which one it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The three calls depend on each other in this order, and the first failure skips the rest.
    // Nothing ever calls accept: the system completes connections into the backlog by itself, so a
    // client connects and then waits for an answer.
    if (bind(FSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(FSocket, 4) != 0 ||
        getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("listener");
    FPort = ntohs(address.sin_port);
  }
  ~TSilentListener() { Close(); }
  uint16_t Port() const { return FPort; }
  void Close() {
    // The descriptor is set to -1 after closing, so the destructor may follow an explicit Close.
    // Closing the same number twice could hit another file that was given it in between.
    if (FSocket >= 0) close(FSocket);
    FSocket = -1;
  }

 private:
  int FSocket = -1;
  uint16_t FPort = 0;
};

// A client on implicit TLS at port 465 with a login.
void FillSMTPClient(TSMTPClient& aClient) {
  aClient.Server = "smtp.example.com";
  aClient.Port = 465;
  aClient.IdUseTLS = utUseImplicitTLS;
  aClient.Email = "kavex@example.com";
  aClient.Authentication = true;
  aClient.Username = "kavex";
  aClient.Password = "s3cret";
}

// The dialog's progress window is found among the application's top-level windows. Hidden ones are
// passed over, so null means that no test is visibly under way. The caller does not own the result
// and must not keep it past the end of the test.
TProgressForm* ProgressWindow() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* progress = dynamic_cast<TProgressForm*>(window); progress && progress->isVisible()) return progress;
  return nullptr;
}

class ClientSettingsForms : public ::testing::Test {
 protected:
  void SetUp() override {
    FDispatcher = InstallQtServices();
    // The recording dialogs are set after the Qt services are installed, so messages, questions
    // and prompts land in lists that a test can compare, and no real window waits for an operator.
    SetUserDialogs(Dialogs);
  }
  void TearDown() override {
    // Calls that were still posted to the main thread run now, while the services and the
    // fixture's members exist.
    FDispatcher->ProcessPending();
    UninstallQtServices();
  }
  // Pumps the Qt loop until the dialog's test ended and its end ran.
  void WaitForTest(TClientSettingsForm& aForm) {
    // The test runs in another thread and its end is handled in this one, so events are processed
    // between the looks at TestRunning(). Merely sleeping here would hold up the end that is being
    // waited for.
    ASSERT_TRUE(test::WaitUntil([&] { return !aForm.TestRunning(); }, "the settings test", 60s,
                                [] { QApplication::processEvents(QEventLoop::AllEvents, 10); }));
    QApplication::processEvents();
  }
  // The recipient-list dialog's answer: a new name and OK.
  static void RenameList(const std::string& aName) {
    // This only arms an action for the next recipient dialog, so it must be called before the
    // click that opens one: that click does not return until the dialog closes. The name is
    // captured by value because the action runs after this function has returned.
    WhenShown<TRecipientsForm>([aName](TRecipientsForm& aForm) {
      aForm.NameEdit->setText(QString::fromStdString(aName));
      aForm.OKButton->click();
    });
  }

  std::shared_ptr<TQtMainThreadDispatcher> FDispatcher;
  std::shared_ptr<TMemoDialogs> Dialogs = std::make_shared<TMemoDialogs>();
  test::TConfigurationScope Scope;
  test::TTempFolder Folder;
};

// ---- e-mail ----

class SMTPSettingsForms : public ClientSettingsForms {
 protected:
  void SetUp() override {
    ClientSettingsForms::SetUp();
    FillSMTPClient(Client);
    // 2525 fits none of the protection modes, so a test can tell the stored port from one that a
    // choice of protection puts in.
    Client.Port = 2525;
    for (const char* name : {"Дежурные", "Начальство"}) {
      Client.EmailRecipientsLists.push_back(std::make_unique<TEmailRecipients>());
      Client.EmailRecipientsLists.back()->SetName(name);
      // Each list gets one address, and the dialog shows the number of addresses after the name,
      // as in "Дежурные (1)".
      Client.EmailRecipientsLists.back()->Emails() = {"duty@example.com"};
    }
  }
  std::vector<std::string> ListNames() const {
    std::vector<std::string> names;
    for (const auto& list : Client.EmailRecipientsLists) names.push_back(list->Name());
    return names;
  }
  TSMTPClient Client;
};

TEST_F(SMTPSettingsForms, StoredValuesShowAndOKWritesThemBack) {
  {
    TSMTPSettingsForm form;
    form.GetSettings(Client);
    // The stored port stands whatever the protection; only a choice moves it.
    EXPECT_EQ(form.PortSpinBox->value(), 2525);
    EXPECT_EQ(form.UseTLSComboBox->currentText().toStdString(), "SSL/TLS (порт 465)");
    form.UseTLSComboBox->setCurrentIndex(2);
    // Qt emits activated only for a choice by the user, not for setCurrentIndex, so the signal is
    // sent by hand. Index 2 is explicit TLS, which moves the port from 2525 to 587.
    emit form.UseTLSComboBox->activated(2);
    EXPECT_EQ(form.PortSpinBox->value(), 587);
    EXPECT_EQ(form.PasswordEdit->echoMode(), QLineEdit::Password);
    form.PasswordEditButton->click();
    EXPECT_EQ(form.PasswordEdit->echoMode(), QLineEdit::Normal);
    // Unticking authentication disables the login but keeps it.
    form.AuthenticationCheckBox->setChecked(false);
    EXPECT_FALSE(form.UsernameEdit->isEnabled());
    EXPECT_FALSE(form.PasswordEdit->isEnabled());
    // The fields are disabled at this moment, yet the user name and password must still be written
    // back; the checks after the block confirm that only the flag was dropped.
    form.SetSettings(Client);
  }
  EXPECT_EQ(Client.Port, 587);
  EXPECT_EQ(Client.IdUseTLS, utUseExplicitTLS);
  EXPECT_FALSE(Client.Authentication);
  EXPECT_EQ(Client.Username, "kavex");
  EXPECT_EQ(Client.Password, "s3cret");
  EXPECT_EQ(Client.Server, "smtp.example.com");

  // A stored require-TLS opens as itself and OK keeps it; no TLS with a login warns.
  Client.IdUseTLS = utUseRequireTLS;
  // The first half stored authentication as off. It is switched on again because the clear-text
  // warning concerns a login only.
  Client.Authentication = true;
  TSMTPSettingsForm form;
  form.GetSettings(Client);
  // isVisible() is false for a label in a window that is not shown, so without this call the
  // warning could never be seen as visible.
  form.show();
  EXPECT_EQ(form.UseTLSComboBox->currentIndex(), 3);
  EXPECT_FALSE(form.ClearTextWarningLabel->isVisible());
  form.SetSettings(Client);
  EXPECT_EQ(Client.IdUseTLS, utUseRequireTLS);
  form.UseTLSComboBox->setCurrentIndex(0);
  emit form.UseTLSComboBox->activated(0);
  EXPECT_EQ(form.PortSpinBox->value(), 25);
  EXPECT_TRUE(form.ClearTextWarningLabel->isVisible());
  // The warning needs both conditions, no TLS and a login; taking away either one hides it.
  form.AuthenticationCheckBox->setChecked(false);
  EXPECT_FALSE(form.ClearTextWarningLabel->isVisible());
}

TEST_F(SMTPSettingsForms, ListsChangeTheClientOnlyOnOK) {
  const TGUID first = Client.EmailRecipientsLists[0]->GUID();
  // Cancel: a list added and one deleted leave the client as it was.
  WhenShown<TSMTPSettingsForm>([&](TSMTPSettingsForm& aForm) {
    // Two lists, one more added and the first deleted leave two: "Начальство" and the new one,
    // which has no addresses and so reads "Новый (0)".
    RenameList("Новый");
    aForm.AddRecipientsListSpeedButton->click();
    aForm.RecipientsListListBox->setCurrentRow(0);
    aForm.DeleteRecipientsListSpeedButton->click();
    EXPECT_EQ(aForm.RecipientsListListBox->count(), 2);
    EXPECT_EQ(aForm.RecipientsListListBox->item(1)->text().toStdString(), "Новый (0)");
    aForm.CancelButton->click();
  });
  EXPECT_FALSE(ShowSMTPSettingsForm(Client));
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"Дежурные", "Начальство"}));
  // The GUID is compared as well as the names, so a list deleted and made again under the same
  // name would not pass as untouched.
  EXPECT_EQ(Client.EmailRecipientsLists[0]->GUID(), first);
  EXPECT_EQ(Dialogs->Questions, (std::vector<std::string>{"Удалить список получателей \"Дежурные (1)\"?"}));

  // OK: the edited list keeps its GUID.
  WhenShown<TSMTPSettingsForm>([&](TSMTPSettingsForm& aForm) {
    aForm.RecipientsListListBox->setCurrentRow(0);
    RenameList("Смена");
    // The row is selected and the rename armed before this click, since the list dialog opens and
    // closes within it.
    aForm.EditRecipientsListSpeedButton->click();
    aForm.OKButton->click();
  });
  EXPECT_TRUE(ShowSMTPSettingsForm(Client));
  EXPECT_EQ(ListNames(), (std::vector<std::string>{"Смена", "Начальство"}));
  EXPECT_EQ(Client.EmailRecipientsLists[0]->GUID(), first);
}

TEST_F(SMTPSettingsForms, TheTestSendsUnsavedSettingsAndCancelStillDiscardsThem) {
  test::TSMTPServerProcess server("plain", Folder.Path());
  Client.Authentication = false;
  Dialogs->Typed = "check@example.com";
  {
    TSMTPSettingsForm form;
    form.GetSettings(Client);
    form.ServerEdit->setText("127.0.0.1");
    // The protection is chosen before the port is set, because the choice moves the port to 25 and
    // would overwrite the server's number.
    form.UseTLSComboBox->setCurrentIndex(0);
    emit form.UseTLSComboBox->activated(0);
    form.PortSpinBox->setValue(server.Port());
    form.TestButton->click();
    WaitForTest(form);
    // The form is rejected after the mail has gone out. The checks below find the client's server,
    // port and protection as stored, so the test worked on the form's values without writing them
    // to the client.
    form.reject();
  }
  auto mails = server.WaitMails(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["subject"], "Проверочное письмо от Kavex Merovia");
  EXPECT_EQ(Dialogs->Prompts, (std::vector<std::string>{"Отправить проверочное письмо на адрес"}));
  EXPECT_EQ(Dialogs->Messages, (std::vector<std::string>{"Проверочное письмо отправлено"}));
  EXPECT_EQ(Client.Server, "smtp.example.com");
  EXPECT_EQ(Client.Port, 2525);
  EXPECT_EQ(Client.IdUseTLS, utUseImplicitTLS);

  // Cancelled at the prompt: nothing is sent.
  Dialogs->InputOK = false;
  TSMTPSettingsForm form;
  form.GetSettings(Client);
  form.TestButton->click();
  // The prompt is answered within the click, so a refusal shows at once and there is no test to
  // wait for.
  EXPECT_FALSE(form.TestRunning());
}

// ---- GSM modem ----

class GSMSettingsForms : public ClientSettingsForms {
 protected:
  void SetUp() override {
    ClientSettingsForms::SetUp();
    Client.COMSpeed = 115200;
    Client.PDUDataEncoding = TGSMClient::TPDUDataEncoding::pdeGSM7;
  }
  // A dialog whose port list holds aPorts, on the client with aPort.
  std::unique_ptr<TGSMSettingsForm> Form(std::vector<std::string> aPorts, const std::string& aPort) {
    Client.COMport = aPort;
    // The form gets a function and not a list. It captures the ports by value, because the form
    // outlives this call and its aPorts.
    auto form = std::make_unique<TGSMSettingsForm>([aPorts] { return aPorts; });
    form->GetSettings(Client);
    return form;
  }
  // OK and both tests must be enabled or disabled together; any difference fails here, and the
  // common state is returned for the caller to judge.
  static bool Usable(const TGSMSettingsForm& aForm) {
    const bool ok = aForm.OKButton->isEnabled();
    EXPECT_EQ(aForm.TestGSMButton->isEnabled(), ok);
    EXPECT_EQ(aForm.TestSMSButton->isEnabled(), ok);
    return ok;
  }
  test::TPrivateLockFolder Locks;
  TGSMClient Client;
};

TEST_F(GSMSettingsForms, AMissingPortOrAnUnknownSpeedKeepsOKAndTheTestsDisabled) {
  auto form = Form({"/dev/ttyUSB0", "/dev/ttyUSB1"}, "/dev/ttyUSB7");
  // The stored port is not among those found, so nothing is selected. The first port is not taken
  // in its place, which could send commands to another device.
  EXPECT_EQ(form->COMPortComboBox->currentIndex(), -1);
  EXPECT_FALSE(Usable(*form));
  // Each disabled command says what enables it, the test button after its own hint.
  EXPECT_EQ(test::ShownHint(*form->OKButton), "Выберите порт модема");
  EXPECT_EQ(test::ShownHint(*form->TestGSMButton), "Вычитать уровень сигнала\nВыберите порт модема");
  EXPECT_EQ(test::ShownHint(*form->TestSMSButton), "Выберите порт модема");
  form->COMPortComboBox->setCurrentIndex(1);
  EXPECT_TRUE(Usable(*form));
  EXPECT_TRUE(form->PDUEncodingGSM7RadioButton->isChecked());
  // A new search drops the choice just made by hand, and the three buttons go off again with it.
  form->FindCOMPortsWindowsSpeedButton->click();
  EXPECT_EQ(form->COMPortComboBox->currentIndex(), -1);
  EXPECT_FALSE(Usable(*form));

  // 14400 is not among the speeds offered, so the speed stays unselected while the port is found:
  // each of the two conditions is tried on its own.
  Client.COMSpeed = 14400;
  form = Form({"/dev/ttyUSB0"}, "/dev/ttyUSB0");
  EXPECT_EQ(form->COMPortComboBox->currentIndex(), 0);
  EXPECT_EQ(form->COMSpeedComboBox->currentIndex(), -1);
  EXPECT_FALSE(Usable(*form));
  EXPECT_EQ(test::ShownHint(*form->OKButton), "Выберите скорость связи с модемом");
  // Index 3 stands for 9600, as the value stored below shows.
  form->COMSpeedComboBox->setCurrentIndex(3);
  form->PDUEncodingUCS2RadioButton->setChecked(true);
  EXPECT_TRUE(Usable(*form));
  EXPECT_EQ(test::ShownHint(*form->TestGSMButton), "Вычитать уровень сигнала");
  EXPECT_EQ(test::ShownHint(*form->OKButton), "");
  form->SetSettings(Client);
  EXPECT_EQ(Client.COMSpeed, 9600u);
  EXPECT_EQ(Client.PDUDataEncoding, TGSMClient::TPDUDataEncoding::pdeUCS2);
}

TEST_F(GSMSettingsForms, TheModemQueryShowsNoSignalAndASilentModemShowsTheLog) {
  // The first rule reports the modem as registered in its home network. In the second, 99 is the
  // standard's value for a signal that is not known or not detectable, which the dialog must show
  // as no signal and not as a very strong one.
  TModemSimulator modem(std::vector<TModemSimulator::TRule>{{"AT+CREG?", {"\r\n+CREG: 0,1\r\n\r\nOK\r\n"}},
                                                            {"AT+CSQ", {"\r\n+CSQ: 99,99\r\n\r\nOK\r\n"}}});
  auto form = Form({modem.Port()}, modem.Port());
  // The bar is moved to -60 first, so that -113 afterwards can only come from the query and not
  // from the bar's initial state.
  form->SignalLevelProgressBar->setValue(-60);
  form->TestGSMButton->click();
  WaitForTest(*form);
  EXPECT_EQ(form->SignalQualityLabel->text().toStdString(), "Сигнал отсутствует");
  EXPECT_EQ(form->SignalLevelProgressBar->value(), -113);
  EXPECT_EQ(form->RegistrationStatusValueLabel->text().toStdString(), "Зарегистрирован в сети");
  EXPECT_TRUE(Dialogs->Messages.empty());

  // Without rules and with an empty default reply the modem never answers, so the very first
  // command times out.
  TModemSimulator silent({}, "");
  form = Form({silent.Port()}, silent.Port());
  form->TestGSMButton->click();
  // The exchange runs in its thread: the dialog's thread is back at once.
  EXPECT_TRUE(form->TestRunning());
  EXPECT_NE(ProgressWindow(), nullptr);
  WaitForTest(*form);
  EXPECT_EQ(Dialogs->Messages, (std::vector<std::string>{"Модем не отвечает на команду!"}));
  // The log window must open once and hold the command that got no answer, here ATE0. Both result
  // labels stay empty, so a failed query shows no state.
  ASSERT_EQ(Dialogs->Memos.size(), 1u);
  EXPECT_EQ(Dialogs->Memos[0].first, "Журнал обмена данными");
  EXPECT_NE(Dialogs->Memos[0].second.find("ATE0"), std::string::npos) << Dialogs->Memos[0].second;
  EXPECT_TRUE(form->SignalQualityLabel->text().isEmpty());
  EXPECT_TRUE(form->RegistrationStatusValueLabel->text().isEmpty());
}

TEST_F(GSMSettingsForms, TheTestNumberIsDigitsOnlyAndMayLackThePlus) {
  TModemSimulator modem(
      std::vector<TModemSimulator::TRule>{{"AT+CMGS", {"\r\n> "}}, {"<body>", {"\r\n+CMGS: 17\r\n\r\nOK\r\n"}}});
  auto form = Form({modem.Port()}, modem.Port());
  // The number goes between quotes into an AT+CMGS command. A quote or a carriage return in it
  // would end that command and start another, so these inputs, and one with a space, are refused
  // before a test starts and the modem records nothing.
  for (const char* injected : {"+7900\"\rAT+CMGD=1", "+7900\r1", "+7 900"}) {
    Dialogs->Typed = injected;
    form->TestSMSButton->click();
    EXPECT_FALSE(form->TestRunning());
  }
  EXPECT_EQ(Dialogs->Messages, std::vector<std::string>(3, "Неправильный формат телефонного номера!"));
  EXPECT_TRUE(modem.Records().empty());

  Dialogs->Messages.clear();
  Dialogs->Typed = "79001234567";
  form->TestSMSButton->click();
  WaitForTest(*form);
  EXPECT_EQ(Dialogs->Messages, (std::vector<std::string>{"Проверочное сообщение отправлено"}));
  bool reached = false;
  // All records are searched, because the modem also receives other commands and the text of the
  // message. The number must arrive just as it was typed, with no plus added.
  for (const TModemRecord& record : modem.Records())
    reached |= record.Kind == "command" && record.Text.starts_with("AT+CMGS=\"79001234567\"");
  EXPECT_TRUE(reached);
  // The dialog's test left the client as it was.
  EXPECT_EQ(Client.COMport, modem.Port());
  EXPECT_TRUE(Client.SMSRecipientsLists.empty());
}

// Cancel of the progress window ends a test that waits for the port's link lock.
TEST_F(GSMSettingsForms, CancelEndsAWaitForTheLinkLock) {
  // No device of this name is needed: the lock goes by the port's name, and the test is cancelled
  // while it still waits for the lock, before the port would be opened.
  const std::string port = "/dev/km-busy-modem";
  TExchangeMutexLock busy(port);
  auto form = Form({port}, port);
  form->TestGSMButton->click();
  TProgressForm* progress = ProgressWindow();
  ASSERT_NE(progress, nullptr);
  progress->Cancel();
  WaitForTest(*form);
  // The operator's own cancel is no failure: nothing is shown.
  EXPECT_TRUE(Dialogs->Messages.empty());
  EXPECT_TRUE(Dialogs->Memos.empty());
  EXPECT_EQ(ProgressWindow(), nullptr);
}

// ---- Telegram and Viber ----

class MessengerSettingsForms : public ClientSettingsForms {
 protected:
  void SetUp() override {
    ClientSettingsForms::SetUp();
    // The certificates are made first, since the stub is started on their folder. The clients are
    // given ca.pem from the same folder, so that they can verify the stub's HTTPS certificate.
    test::MakeTestCertificates(Certificates.Path());
    Stub = std::make_unique<test::THTTPSStubProcess>(Certificates.Path());
    for (TMessengerClient* client :
         {static_cast<TMessengerClient*>(&Telegram), static_cast<TMessengerClient*>(&Viber)}) {
      client->Token = "SECRET";
      client->BaseAddress = Stub->BaseAddress();
      client->CertificateAuthorityFile = Certificates.File("ca.pem");
    }
  }
  // The chats the stub was asked to send to, in order, from the requests after aFrom.
  std::vector<std::string> ChatsSent(size_t aFrom) const {
    // A chat is recognised by its name anywhere in the request's text, so this works for both
    // messengers' formats. No name is part of another, which keeps one request from counting
    // twice.
    std::vector<std::string> chats;
    const auto requests = Stub->Requests();
    for (size_t i = aFrom; i < requests.size(); ++i) {
      const std::string dump = requests[i].dump();
      for (const char* chat : {"first", "refuse", "third", "extra"})
        if (dump.find(chat) != std::string::npos) chats.push_back(chat);
    }
    return chats;
  }
  test::TTempFolder Certificates;
  std::unique_ptr<test::THTTPSStubProcess> Stub;
  TTelegramClient Telegram;
  TViberClient Viber;
};

TEST_F(MessengerSettingsForms, TheTokenGatesOKAndTestAndBlanksCount) {
  for (const bool telegram : {true, false}) {
    SCOPED_TRACE(telegram ? "Telegram" : "Viber");
    std::unique_ptr<TMessengerSettingsForm> form;
    if (telegram)
      form = std::make_unique<TTelegramSettingsForm>();
    else
      form = std::make_unique<TViberSettingsForm>();
    form->GetSettings(telegram ? static_cast<TMessengerClient&>(Telegram) : Viber);
    EXPECT_TRUE(form->OKButton->isEnabled());
    EXPECT_EQ(form->TokenEdit->echoMode(), QLineEdit::Password);
    form->TokenEdit->clear();
    EXPECT_FALSE(form->OKButton->isEnabled());
    EXPECT_FALSE(form->TestButton->isEnabled());
    const std::string fill = telegram ? "Заполните поле \"Токен бота\"" : "Заполните поле \"Токен авторизации\"";
    EXPECT_EQ(test::ShownHint(*form->OKButton), fill);
    EXPECT_EQ(test::ShownHint(*form->TestButton), fill);
    // Two blanks count as a filled field and are stored as they are, without trimming. Only an
    // empty token disables OK and the test.
    form->TokenEdit->setText("  ");
    EXPECT_TRUE(form->OKButton->isEnabled());
    EXPECT_TRUE(form->TestButton->isEnabled());
    form->SetSettings(telegram ? static_cast<TMessengerClient&>(Telegram) : Viber);
    EXPECT_EQ((telegram ? static_cast<TMessengerClient&>(Telegram) : Viber).Token, "  ");
  }
  // The form is made after the switch and so takes its texts in English. The language is global,
  // so Russian is set again for the tests that follow.
  test::SetLanguage(TLanguageManager::TLanguage::English);
  TTelegramSettingsForm english;
  EXPECT_EQ(english.TokenLabel->text().toStdString(), "Authorization token");
  test::SetLanguage(TLanguageManager::TLanguage::Russian);
}

TEST_F(MessengerSettingsForms, TheTestGoesToEveryChatShownAndStopsAtTheFirstFailure) {
  for (const bool telegram : {true, false}) {
    SCOPED_TRACE(telegram ? "Telegram" : "Viber");
    TMessengerClient& client = telegram ? static_cast<TMessengerClient&>(Telegram) : Viber;
    std::unique_ptr<TMessengerSettingsForm> form;
    if (telegram)
      form = std::make_unique<TTelegramSettingsForm>();
    else
      form = std::make_unique<TViberSettingsForm>();
    Dialogs->Messages.clear();
    Dialogs->Questions.clear();
    // No lists: an empty bar and the success without a request.
    form->GetSettings(client);
    // The stub collects requests over the whole test, for both messengers. Each step notes the
    // count beforehand and looks only at what came after it.
    size_t before = Stub->Requests().size();
    form->TestButton->click();
    TProgressForm* progress = ProgressWindow();
    ASSERT_NE(progress, nullptr);
    // With no chats the bar has nothing to count and its maximum is 0. The test still runs through
    // to its success message.
    EXPECT_EQ(progress->ProgressBar->maximum(), 0);
    WaitForTest(*form);
    EXPECT_EQ(Stub->Requests().size(), before);
    EXPECT_EQ(Dialogs->Questions, (std::vector<std::string>{"Отправить проверочное соощение?"}));
    EXPECT_EQ(Dialogs->Messages, (std::vector<std::string>{"Проверочное сообщение отправлено"}));

    // A list added in the dialog and not confirmed takes part; the third chat is never tried.
    Dialogs->Messages.clear();
    // The actions are nested as the dialogs are: the outer one runs in the list dialog and arms
    // the inner one just before the click that opens the input of a chat. That click returns when
    // the input has closed, and then the list is confirmed.
    WhenShown<TRecipientsForm>([](TRecipientsForm& aForm) {
      WhenShown<TRecipientInputForm>([](TRecipientInputForm& aInput) {
        aInput.ValueEdits[0]->setText("extra");
        aInput.OKButton->click();
      });
      aForm.AddRecipientSpeedButton->click();
      aForm.OKButton->click();
    });
    form->AddRecipientsListSpeedButton->click();
    before = Stub->Requests().size();
    form->TestButton->click();
    WaitForTest(*form);
    EXPECT_EQ(ChatsSent(before), (std::vector<std::string>{"extra"}));
    // The chat "extra" was sent to although the client has no lists: the test takes the dialog's
    // own lists, which reach the client only on OK.
    EXPECT_TRUE(client.RecipientsLists.empty());

    std::unique_ptr<TChatRecipients> chats;
    if (telegram)
      chats = std::make_unique<TTelegramRecipients>();
    else
      chats = std::make_unique<TViberRecipients>();
    chats->Chats() = {{"first", ""}, {"refuse", ""}, {"third", ""}};
    client.RecipientsLists.push_back(std::move(chats));
    // Loading the client again replaces the dialog's lists. The unconfirmed list is gone, so
    // "extra" does not appear among the chats below.
    form->GetSettings(client);
    Dialogs->Messages.clear();
    before = Stub->Requests().size();
    form->TestButton->click();
    WaitForTest(*form);
    // The second chat is refused, so two requests are made and "third" is not tried.
    EXPECT_EQ(ChatsSent(before), (std::vector<std::string>{"first", "refuse"}));
    ASSERT_EQ(Dialogs->Messages.size(), 1u);
    EXPECT_NE(Dialogs->Messages[0], "Проверочное сообщение отправлено");
    // The token must not be shown to the operator within the text of an error.
    EXPECT_EQ(Dialogs->Messages[0].find("SECRET"), std::string::npos) << Dialogs->Messages[0];

    // No at the question: nothing is sent.
    Dialogs->Yes = false;
    before = Stub->Requests().size();
    form->TestButton->click();
    EXPECT_FALSE(form->TestRunning());
    EXPECT_EQ(Stub->Requests().size(), before);
    // The answer is put back to yes for the second pass of the loop, which uses the same recording
    // dialogs for Viber.
    Dialogs->Yes = true;
  }
}

// ---- pictures ----

// A disabled command's hint in each dialog, in both languages: the modem test without a port,
// OK without a token, the login without authentication.
TEST_F(ClientSettingsForms, PicturesOfTheHintsOfDisabledCommands) {
  test::SavePicturesInBothLanguages("GSMSettingsForm-noport-hint", [&](const std::string& aName) {
    TGSMClient gsm;
    TGSMSettingsForm form([] { return std::vector<std::string>{"/dev/ttyUSB0"}; });
    form.GetSettings(gsm);
    form.show();
    // The picture's name contains "-en" in the English pass, and the expected text is chosen by
    // it.
    EXPECT_EQ(test::ShownHint(*form.TestGSMButton), aName.find("-en") != std::string::npos
                                                        ? "Read signal level\nChoose the modem's port"
                                                        : "Вычитать уровень сигнала\nВыберите порт модема");
    test::SavePictureWithHint(form, "dialogs", aName);
  });
  test::SavePicturesInBothLanguages("TelegramSettingsForm-notoken-hint", [&](const std::string& aName) {
    // No settings are loaded, so the token is empty and OK shows its hint.
    TTelegramSettingsForm form;
    form.show();
    EXPECT_EQ(test::ShownHint(*form.OKButton), aName.find("-en") != std::string::npos
                                                   ? "Fill in \"Authorization token\""
                                                   : "Заполните поле \"Токен бота\"");
    test::SavePictureWithHint(form, "dialogs", aName);
  });
  test::SavePicturesInBothLanguages("SMTPSettingsForm-noauthentication-hint", [&](const std::string& aName) {
    TSMTPSettingsForm form;
    form.AuthenticationCheckBox->setChecked(false);
    form.show();
    EXPECT_FALSE(form.UsernameEdit->isEnabled());
    EXPECT_EQ(test::ShownHint(*form.UsernameEdit),
              aName.find("-en") != std::string::npos ? "Tick \"Authentication\"" : "Отметьте \"Аутентификация\"");
    test::SavePictureWithHint(form, "dialogs", aName);
  });
}

// Both pages of each dialog and its test under way, in both languages; a peer that never
// answers keeps the progress window up until the picture is taken.
TEST_F(ClientSettingsForms, PicturesOfEveryPageAndTest) {
  test::TPrivateLockFolder locks;
  TSMTPClient smtp;
  FillSMTPClient(smtp);
  smtp.EmailRecipientsLists.push_back(std::make_unique<TEmailRecipients>());
  smtp.EmailRecipientsLists.back()->SetName("T-101 duty");
  TGSMClient gsm;
  gsm.COMSpeed = 115200;
  gsm.SMSRecipientsLists.push_back(std::make_unique<TSMSRecipients>());
  gsm.SMSRecipientsLists.back()->SetName("T-101 phones");
  gsm.SMSRecipientsLists.back()->Numbers() = {"+79001234567"};
  TTelegramClient telegram;
  TViberClient viber;
  for (TMessengerClient* client : {static_cast<TMessengerClient*>(&telegram), static_cast<TMessengerClient*>(&viber)}) {
    client->Token = "123456:ABC";
    // The list's type must match its messenger, so it is chosen by comparing the client's address.
    client->RecipientsLists.push_back(client == &telegram ? std::unique_ptr<TChatRecipients>(new TTelegramRecipients)
                                                          : std::unique_ptr<TChatRecipients>(new TViberRecipients));
    client->RecipientsLists.back()->SetName("T-101 chat");
    client->RecipientsLists.back()->Chats() = {{"-100123", "T-101 shift"}};
  }
  Dialogs->Typed = "check@example.com";

  // The dialog's pages, then its test under way until aRelease lets it end.
  auto pictures = [&](TClientSettingsForm& aForm, const std::string& aName, QPushButton* aTest,
                      const std::function<void()>& aRelease) {
    aForm.TabControl->setCurrentIndex(0);
    test::SavePicture(aForm, aName);
    aForm.TabControl->setCurrentIndex(1);
    test::SavePicture(aForm, aName + "-recipients");
    aForm.TabControl->setCurrentIndex(0);
    aTest->click();
    TProgressForm* progress = ProgressWindow();
    ASSERT_NE(progress, nullptr);
    test::SavePicture(*progress, aName + "-test");
    // The release comes only after the picture, since it ends the test and with it the progress
    // window. The wait that follows lets the test finish before the form is destroyed.
    aRelease();
    WaitForTest(aForm);
  };
  test::SavePicturesInBothLanguages("SMTPSettingsForm", [&](const std::string& aName) {
    // The listener is declared before the form and so outlives it. Each picture gets a new one,
    // because the release closes it, and its port is copied into the client each time.
    TSilentListener silent;
    smtp.Server = "127.0.0.1";
    smtp.Port = silent.Port();
    TSMTPSettingsForm form;
    form.GetSettings(smtp);
    pictures(form, aName, form.TestButton, [&] { silent.Close(); });
  });
  // The warning of a login without TLS.
  test::SavePicturesInBothLanguages("SMTPSettingsForm-cleartext", [&](const std::string& aName) {
    smtp.IdUseTLS = utNoTLSSupport;
    TSMTPSettingsForm form;
    form.GetSettings(smtp);
    test::SavePicture(form, aName);
    EXPECT_TRUE(form.ClearTextWarningLabel->isVisible());
  });
  // The modem's state as a query in the picture's language shows it; then the port is busy.
  TModemSimulator modem(std::vector<TModemSimulator::TRule>{{"AT+CREG?", {"\r\n+CREG: 0,1\r\n\r\nOK\r\n"}},
                                                            {"AT+CSQ", {"\r\n+CSQ: 21,0\r\n\r\nOK\r\n"}}});
  gsm.COMport = modem.Port();
  test::SavePicturesInBothLanguages("GSMSettingsForm", [&](const std::string& aName) {
    TGSMSettingsForm form([&] { return std::vector<std::string>{gsm.COMport, "/dev/ttyUSB0"}; });
    form.GetSettings(gsm);
    form.TestGSMButton->click();
    WaitForTest(form);
    // A reading of 21 stands for -113 + 2 * 21 = -71 dBm, by the usual scale of AT+CSQ.
    EXPECT_EQ(form.SignalLevelProgressBar->value(), -71);
    // The lock is taken only after the first query has ended, since that one needs the port. The
    // second query then waits for the lock, which keeps its progress window open for the picture
    // until it is cancelled.
    TExchangeMutexLock busy(gsm.COMport);
    pictures(form, aName, form.TestGSMButton, [&] {
      if (auto* progress = ProgressWindow()) progress->Cancel();
    });
  });
  for (const bool isTelegram : {true, false})
    test::SavePicturesInBothLanguages(
        isTelegram ? "TelegramSettingsForm" : "ViberSettingsForm", [&](const std::string& aName) {
          TSilentListener silent;
          TMessengerClient& client = isTelegram ? static_cast<TMessengerClient&>(telegram) : viber;
          // The address changes with each listener's port, so it is set before the form loads the
          // client.
          client.BaseAddress = "https://127.0.0.1:" + std::to_string(silent.Port());
          std::unique_ptr<TMessengerSettingsForm> form;
          if (isTelegram)
            form = std::make_unique<TTelegramSettingsForm>();
          else
            form = std::make_unique<TViberSettingsForm>();
          form->GetSettings(client);
          pictures(*form, aName, form->TestButton, [&] { silent.Close(); });
        });
}

}  // namespace
}  // namespace km
