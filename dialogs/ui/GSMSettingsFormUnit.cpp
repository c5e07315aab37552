/*
 * Edits the modem settings and recipient lists for SMS notifications and tests the modem with the
 * values on screen, before they are saved. GetSettings copies the client's data into FLoaded and
 * FLists under the client's monitor, Settings overlays the widgets' choices on FLoaded, and
 * SetSettings writes both back under the same monitor. The two tests take a snapshot from
 * Settings, run the exchange on a worker through StartTest, and pass a shared TModemTestResult to
 * an end step on the main thread, which is where widgets and messages are touched.
 */
#include "dialogs/ui/GSMSettingsFormUnit.h"
#include "shell/text/QtTextUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "dialogs/RecipientsModelUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/AccessibleTextUnit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <mutex>
#include <stdexcept>

namespace km {

namespace {

// The address of each constant is the key its English text is registered under at the end of the
// unit, so a new caption needs a pair there too.
KM_RESOURCESTRING(SGSMFormCaption, "Настройки СМС-оповещений");
KM_RESOURCESTRING(SCOMPortLabel, "Порт");
KM_RESOURCESTRING(SFindCOMPortsHint, "Обновить список портов");
KM_RESOURCESTRING(SCOMSpeedLabel, "Скорость связи");
KM_RESOURCESTRING(SPDUEncodingLabel, "Формат сообщений");
KM_RESOURCESTRING(SPDUEncodingUCS2, "Информативный");
KM_RESOURCESTRING(SPDUEncodingGSM7, "Экономный");
KM_RESOURCESTRING(SPDUEncodingUCS2Hint,
                  "Текст СМС будет написан кириллицей и содержать как можно более подробное описание событий.\r\n"
                  "Возможен повышенный расход средств, так как каждое оповещение может потребовать отправки нескольких "
                  "СМС.");
KM_RESOURCESTRING(SPDUEncodingGSM7Hint,
                  "Текст СМС будет написан транслитом и содержать как можно более сжатое описание событий.\r\n"
                  "Оповещения с меньшей вероятностью потребуют отправку нескольких СМС.");
KM_RESOURCESTRING(STestGSMButton, "Проверить связь с модемом");
KM_RESOURCESTRING(STestGSMHint, "Вычитать уровень сигнала");
KM_RESOURCESTRING(SRegistrationStatusCaption, "Состояние");
KM_RESOURCESTRING(SSignalLevelLabel, "Уровень сигнала");
KM_RESOURCESTRING(STestSMSButton, "Проверить отправку СМС");
KM_RESOURCESTRING(STestNumberPrompt,
                  "Отправить проверочное сообщение на номер (в международном формате, +7 для российских номеров)");
KM_RESOURCESTRING(STestGSMProgress, "Проверка связи с модемом...");
KM_RESOURCESTRING(STestSMSProgress, "Отправка проверочного сообщения...");
KM_RESOURCESTRING(STestSMSSent, "Проверочное сообщение отправлено");
KM_RESOURCESTRING(SExchangeLogCaption, "Журнал обмена данными");

// What a modem test hands from its thread to its end on the main thread.
struct TModemTestResult {
  // Set after the exchange returned normally, so it stays false after a modem failure as well as
  // after a cancel. The end steps check it before they report success.
  bool Done = false;
  TGSMState State;
  // A modem failure: its message, shown with the exchange log.
  bool ModemFailed = false;
  std::string Message;
  // Handed into the exchange by reference and not returned from it, so the lines logged before an
  // exception are still there for ShowModemFailure.
  TGSMClient::TLog Log;
};

// The operator's Cancel ends the exchange quietly; a modem failure is kept for its end.
void TakeModemFailure(TModemTestResult& aResult, const EGSMException& aFailure, const std::stop_token& aStop) {
  // Checked first because stopping a test can itself make the exchange fail. With a stop
  // requested, the failure is taken as a result of the cancel and is not recorded in the result,
  // so no error or log is shown.
  if (aStop.stop_requested()) throw EAbort(aFailure.what());
  aResult.ModemFailed = true;
  aResult.Message = aFailure.what();
}

// A modem failure is shown with the exchange log, so the operator sees the commands and replies.
void ShowModemFailure(const TModemTestResult& aResult) {
  // Does nothing without a recorded failure, so the end steps can call it unconditionally.
  if (!aResult.ModemFailed) return;
  UserDialogs().ShowMessage(aResult.Message);
  UserDialogs().ShowMemo(LoadResString(SExchangeLogCaption), JoinStrings(aResult.Log, "\n"));
}

}  // namespace

TGSMSettingsForm::TGSMSettingsForm(TCOMPortLister aPortLister, QWidget* aParent)
    : TClientSettingsForm(std::make_unique<TSMSRecipients>(), aParent), FPortLister(std::move(aPortLister)) {
  setObjectName("TGSMSettingsForm");
  auto* grid = new QGridLayout(SenderTabItem);
  // The last item placed on a line advances the row. The port label and its layout share row 0,
  // speed takes 1, format 2, the modem test 3, registration 4, level 5, quality 6, the stretch 7
  // and the SMS test 8.
  int row = 0;
  COMPortLabel = new QLabel(SenderTabItem);
  COMPortComboBox = new QComboBox(SenderTabItem);
  FindCOMPortsWindowsSpeedButton = new QToolButton(SenderTabItem);
  FindCOMPortsWindowsSpeedButton->setText(QString::fromUtf8("\u21BB"));
  auto* portRow = new QHBoxLayout;
  portRow->addWidget(COMPortComboBox, 1);
  portRow->addWidget(FindCOMPortsWindowsSpeedButton);
  grid->addWidget(COMPortLabel, row, 0);
  grid->addLayout(portRow, row++, 1);
  COMSpeedLabel = new QLabel(SenderTabItem);
  COMSpeedComboBox = new QComboBox(SenderTabItem);
  for (const std::string& speed : GSMSpeedItems()) COMSpeedComboBox->addItem(QString::fromStdString(speed));
  grid->addWidget(COMSpeedLabel, row, 0);
  grid->addWidget(COMSpeedComboBox, row++, 1);
  PDUEncodingLabel = new QLabel(SenderTabItem);
  PDUEncodingUCS2RadioButton = new QRadioButton(SenderTabItem);
  PDUEncodingGSM7RadioButton = new QRadioButton(SenderTabItem);
  auto* formats = new QVBoxLayout;
  formats->addWidget(PDUEncodingUCS2RadioButton);
  formats->addWidget(PDUEncodingGSM7RadioButton);
  grid->addWidget(PDUEncodingLabel, row, 0, Qt::AlignTop);
  grid->addLayout(formats, row++, 1);
  TestGSMButton = new QPushButton(SenderTabItem);
  // Push buttons in a QDialog are auto-default, so without this the Enter key could start a modem
  // test instead of confirming the dialog.
  TestGSMButton->setAutoDefault(false);
  grid->addWidget(TestGSMButton, row++, 0, 1, 2, Qt::AlignLeft);
  RegistrationStatusCaptionLabel = new QLabel(SenderTabItem);
  RegistrationStatusValueLabel = new QLabel(SenderTabItem);
  grid->addWidget(RegistrationStatusCaptionLabel, row, 0);
  grid->addWidget(RegistrationStatusValueLabel, row++, 1);
  SignalLevelLabel = new QLabel(SenderTabItem);
  SignalLevelProgressBar = new QProgressBar(SenderTabItem);
  // QProgressBar ignores a value outside its range and keeps showing the old one, so levels are
  // passed through SignalBarPosition before they are set.
  SignalLevelProgressBar->setRange(-113, -53);
  SignalLevelProgressBar->setTextVisible(false);
  grid->addWidget(SignalLevelLabel, row, 0);
  grid->addWidget(SignalLevelProgressBar, row++, 1);
  SignalQualityLabel = new QLabel(SenderTabItem);
  grid->addWidget(SignalQualityLabel, row++, 1);
  grid->setRowStretch(row++, 1);
  TestSMSButton = new QPushButton(SenderTabItem);
  TestSMSButton->setAutoDefault(false);
  grid->addWidget(TestSMSButton, row, 0, 1, 2, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);

  // Has to follow the creation of both test buttons, because it ends in UpdateState, which applies
  // a state to them. The signals are connected further down, so this initial filling triggers no
  // handlers.
  FindCOMPortsWindowsSpeedButtonClick();
  COMSpeedComboBox->setCurrentIndex(IndexOfItem(GSMSpeedItems(), "115200"));
  ClearModemState();
  TGSMSettingsForm::RetranslateUi();
  UpdateState();

  connect(COMPortComboBox, &QComboBox::currentIndexChanged, this, [this] { UpdateState(); });
  connect(COMSpeedComboBox, &QComboBox::currentIndexChanged, this, [this] { UpdateState(); });
  // The click handlers can throw, for example on an invalid phone number, and an exception must
  // not escape into Qt's event loop. RunGuarded therefore wraps each of them.
  connect(FindCOMPortsWindowsSpeedButton, &QToolButton::clicked, this,
          [this] { RunGuarded([this] { FindCOMPortsWindowsSpeedButtonClick(); }); });
  connect(TestGSMButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { TestGSMButtonClick(); }); });
  connect(TestSMSButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { TestSMSButtonClick(); }); });
}

void TGSMSettingsForm::RetranslateUi() {
  TClientSettingsForm::RetranslateUi();
  setWindowTitle(Q(SGSMFormCaption));
  SetAccessibleCaption(COMPortLabel, COMPortComboBox, Q(SCOMPortLabel));
  SetAccessibleHint(FindCOMPortsWindowsSpeedButton, Q(SFindCOMPortsHint));
  SetAccessibleCaption(COMSpeedLabel, COMSpeedComboBox, Q(SCOMSpeedLabel));
  PDUEncodingLabel->setText(Q(SPDUEncodingLabel));
  SetAccessibleText(PDUEncodingUCS2RadioButton, Q(SPDUEncodingUCS2));
  PDUEncodingUCS2RadioButton->setToolTip(Q(SPDUEncodingUCS2Hint));
  SetAccessibleText(PDUEncodingGSM7RadioButton, Q(SPDUEncodingGSM7));
  PDUEncodingGSM7RadioButton->setToolTip(Q(SPDUEncodingGSM7Hint));
  SetAccessibleText(TestGSMButton, Q(STestGSMButton));
  SetControlHint(TestGSMButton, Q(STestGSMHint));
  RegistrationStatusCaptionLabel->setText(Q(SRegistrationStatusCaption));
  SetAccessibleCaption(SignalLevelLabel, SignalLevelProgressBar, Q(SSignalLevelLabel));
  SetAccessibleText(TestSMSButton, Q(STestSMSButton));
}

void TGSMSettingsForm::FindCOMPortsWindowsSpeedButtonClick() {
  COMPortComboBox->clear();
  for (const std::string& port : FPortLister()) COMPortComboBox->addItem(QString::fromStdString(port));
  // QComboBox selects the first item added to an empty list by itself. Clearing the selection
  // keeps the dialog from adopting a port the operator did not pick; a refresh also drops an
  // earlier pick.
  COMPortComboBox->setCurrentIndex(-1);
  UpdateState();
}

void TGSMSettingsForm::GetSettings(const TGSMClient& aClient) {
  {
    // One lock covers both copies, so settings and recipients belong to the same moment. The block
    // ends before the widgets are filled, which keeps the client locked only briefly.
    std::lock_guard lock(aClient.Monitor());
    FLoaded.GetSettings(aClient);
    FLists.CopyFrom(aClient.SMSRecipientsLists);
  }
  // findText returns -1 for a port that is not in the list, which leaves the box without a
  // selection. The stored name survives in FLoaded.
  COMPortComboBox->setCurrentIndex(COMPortComboBox->findText(QString::fromStdString(FLoaded.COMport)));
  COMSpeedComboBox->setCurrentIndex(IndexOfItem(GSMSpeedItems(), std::to_string(FLoaded.COMSpeed)));
  PDUEncodingUCS2RadioButton->setChecked(FLoaded.PDUDataEncoding == TGSMClient::TPDUDataEncoding::pdeUCS2);
  PDUEncodingGSM7RadioButton->setChecked(FLoaded.PDUDataEncoding == TGSMClient::TPDUDataEncoding::pdeGSM7);
  ClearModemState();
  UpdateRecipientsListListBox(-1);
  UpdateState();
}

// Starts from the loaded values so that a field without a selection keeps what was stored. With
// "COM7" stored but absent from the list, the index is -1 and COMport remains "COM7"; picking
// "COM3" replaces it.
TGSMSettings TGSMSettingsForm::Settings() const {
  TGSMSettings settings = FLoaded;
  if (COMPortComboBox->currentIndex() >= 0) settings.COMport = COMPortComboBox->currentText().toStdString();
  if (COMSpeedComboBox->currentIndex() >= 0) settings.COMSpeed = COMSpeedComboBox->currentText().toUInt();
  // A stored format the dialog does not know stays while neither button is ticked.
  if (PDUEncodingUCS2RadioButton->isChecked()) settings.PDUDataEncoding = TGSMClient::TPDUDataEncoding::pdeUCS2;
  if (PDUEncodingGSM7RadioButton->isChecked()) settings.PDUDataEncoding = TGSMClient::TPDUDataEncoding::pdeGSM7;
  return settings;
}

void TGSMSettingsForm::SetSettings(TGSMClient& aClient) {
  // The widgets are read before the lock is taken, so the monitor is held just for the two writes,
  // and another holder of the monitor sees either the old or the new settings together with their
  // lists.
  const TGSMSettings settings = Settings();
  std::lock_guard lock(aClient.Monitor());
  settings.SetSettings(aClient);
  FLists.CopyTo(aClient.SMSRecipientsLists);
}

void TGSMSettingsForm::UpdateState() {
  const TControlState settings =
      GSMSettingsState(COMPortComboBox->currentIndex() >= 0, COMSpeedComboBox->currentIndex() >= 0);
  ApplyControlState(OKButton, settings);
  // The tests need the same valid choices as OK and also depend on whether a test is running, so
  // the state is computed from both.
  ApplyControlState({TestGSMButton, TestSMSButton}, ClientTestState(settings, TestRunning()));
}

void TGSMSettingsForm::ClearModemState() {
  RegistrationStatusValueLabel->clear();
  SignalQualityLabel->clear();
  SignalLevelProgressBar->setValue(SignalBarPosition(TGSMClient::NoSignal));
}

void TGSMSettingsForm::TestGSMButtonClick() {
  // The old reading is removed before the test starts, so after a failure or a cancel the form
  // shows no state instead of an outdated one.
  ClearModemState();
  // Shared by the work and end lambdas, so it lives until the last of them is destroyed. Settings
  // are captured by value on the main thread, since the worker must not read widgets.
  auto result = std::make_shared<TModemTestResult>();
  StartTest(
      LoadResString(STestGSMProgress), -1, true,
      [settings = Settings(), result](std::stop_token aStop) {
        // The query's waits take no stop of their own: a stop terminates the client.
        std::mutex lock;
        // Null until ReadGSMState announces its client. The mutex guards the pointer because a
        // stop callback runs on the thread that requests the stop while the worker may be changing
        // it.
        TGSMClient* client = nullptr;
        // Declared after the mutex and the pointer, so it is destroyed before them; its destructor
        // waits for a callback still running on another thread. If the stop came earlier, the
        // callback runs right here, finds no client and does nothing, which is why the
        // announcement below checks the token again.
        std::stop_callback terminate(aStop, [&] {
          std::lock_guard guard(lock);
          if (client) client->Terminate();
        });
        try {
          result->State = ReadGSMState(settings, result->Log, [&](TGSMClient* aClient) {
            std::lock_guard guard(lock);
            client = aClient;
            if (client && aStop.stop_requested()) client->Terminate();
          });
          result->Done = true;
        } catch (const EGSMException& e) {
          TakeModemFailure(*result, e, aStop);
        }
      },
      [this, result] {
        ShowModemFailure(*result);
        if (!result->Done) return;
        RegistrationStatusValueLabel->setText(QString::fromStdString(result->State.Registration));
        SignalLevelProgressBar->setValue(SignalBarPosition(result->State.Level));
        SignalQualityLabel->setText(
            QString::fromStdString(SignalQualityText(result->State.Level, result->State.Quality)));
      });
}

void TGSMSettingsForm::TestSMSButtonClick() {
  std::string number;
  // Cancelling the prompt ends the command before any test is started.
  if (!UserDialogs().InputQuery(LoadResString(SClientSettingsTestCaption), LoadResString(STestNumberPrompt), number))
    return;
  // Only digits reach the modem's command line; the "+" may be left out.
  if (!IsTestSMSNumber(number)) throw std::runtime_error(LoadResString(SInvalidPhoneNumber));
  auto result = std::make_shared<TModemTestResult>();
  StartTest(
      LoadResString(STestSMSProgress), -1, true,
      [settings = Settings(), number, result](std::stop_token aStop) {
        try {
          // This call takes the stop token itself, so no callback that terminates the client is
          // needed here, unlike in the connection test.
          SendGSMTestSMS(settings, number, result->Log, aStop);
          result->Done = true;
        } catch (const EGSMException& e) {
          TakeModemFailure(*result, e, aStop);
        }
      },
      [result] {
        // Captures the result but not the form, because this end step shows messages and updates
        // no widgets.
        ShowModemFailure(*result);
        if (result->Done) UserDialogs().ShowMessage(LoadResString(STestSMSSent));
      });
}

bool ShowGSMSettingsForm(TGSMClient& aClient) {
  // The port list comes in as a function, so the form can be built with another source of ports
  // without touching the system's.
  return ShowClientSettingsForm<TGSMSettingsForm>(aClient, TCOMPortLister(ListGSMCOMPorts));
}

void RegisterGSMSettingsFormTexts() {
  AddEnglishResourceStrings(
      {{&SGSMFormCaption, "SMS notifications settings"},
       {&SCOMPortLabel, "Port"},
       {&SFindCOMPortsHint, "Refresh the port list"},
       {&SCOMSpeedLabel, "Baud rate"},
       {&SPDUEncodingLabel, "Message format"},
       {&SPDUEncodingUCS2, "Information"},
       {&SPDUEncodingGSM7, "Economy"},
       {&SPDUEncodingUCS2Hint,
        "The SMS text will be encoded in UCS2 and contain detailed description of the events.\r\n"
        "This may result in increased costs, as each notification may require multiple SMS messages."},
       {&SPDUEncodingGSM7Hint,
        "The SMS text will be encoded in GSM7 and contain brief description of the events.\r\n"
        "Notifications are less likely to require multiple SMS messages."},
       {&STestGSMButton, "Test modem connection"},
       {&STestGSMHint, "Read signal level"},
       {&SRegistrationStatusCaption, "GSM registration status"},
       {&SSignalLevelLabel, "Signal level"},
       {&STestSMSButton, "Test SMS sending"},
       {&STestNumberPrompt, "Send test SMS to number (international format)"},
       {&STestGSMProgress, "Checking the modem connection..."},
       {&STestSMSProgress, "Sending test SMS..."},
       {&STestSMSSent, "Test SMS sent"},
       {&SExchangeLogCaption, "Data exchange log"}});
}

}  // namespace km
