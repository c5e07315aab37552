// The notification dialogs on Qt's offscreen platform: the rule dialog and the kinds' pages, the
// rules list of a device or a group, the recipient-list dialog, the Test button with real peers
// (an SMTP server, a stub program, a missing sound file), and the pictures in both languages.
#include "dialogs/ui/CommandLineNotificationSettingsFrameUnit.h"
#include "dialogs/ui/NotificationSettingsFormUnit.h"
#include "dialogs/ui/NotificationsFormUnit.h"
#include "dialogs/ui/RecipientsFormUnit.h"
#include "dialogs/ui/RecipientsNotificationSettingsFrameUnit.h"
#include "model/DevicePollUnit.h"
#include "notify/CommandLineNotificationUnit.h"
#include "notify/EmailNotificationUnit.h"
#include "notify/GSMClientUnit.h"
#include "notify/SMSNotificationUnit.h"
#include "notify/SMTPClientUnit.h"
#include "notify/SoundClientUnit.h"
#include "notify/SoundNotificationUnit.h"
#include "notify/TelegramClientUnit.h"
#include "notify/TelegramNotificationUnit.h"
#include "notify/ViberClientUnit.h"
#include "notify/ViberNotificationUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "shell/QtMainThreadDispatcherUnit.h"
#include "shell/ShellRegistrationUnit.h"

#include "DialogTestSupport.h"
#include "ShellTestSupport.h"
#include "tests/notify/NotifyTestSupport.h"
#include "tests/notify/SMTPServerSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using TEventType = TNotification::TEventType;
using test::WhenShown;

// Texts come in row order, so callers can compare them with an ordered list.
std::vector<std::string> CheckedTexts(const QListWidget& aList) {
  std::vector<std::string> texts;
  for (int i = 0; i < aList.count(); ++i)
    if (aList.item(i)->checkState() == Qt::Checked) texts.push_back(aList.item(i)->text().toStdString());
  return texts;
}

// A changed check state makes the list emit itemChanged, as a user's click on the box does, so the
// form updates its buttons without further calls.
void CheckRow(QListWidget& aList, int aRow, bool aChecked = true) {
  aList.item(aRow)->setCheckState(aChecked ? Qt::Checked : Qt::Unchecked);
}

// The fixture device (two channels of three parameters, three thresholds on the first), the
// clients with a list each, the Qt services and answering dialogs.
class NotificationDialogs : public test::TRuleDeviceFixture {
 protected:
  // The base part comes first because it makes the device the rules refer to. The clients are
  // filled with their recipient lists before they become global, and each test can still change
  // them through the fixture's shared pointers.
  void SetUp() override {
    test::TRuleDeviceFixture::SetUp();
    FDispatcher = InstallQtServices();
    SetUserDialogs(Dialogs);
    auto mails = std::make_unique<TEmailRecipients>();
    mails->SetName("Дежурные");
    mails->Emails() = {"first@example.com"};
    // The GUID is taken before the list is moved into the client, as the local pointer is null
    // afterwards.
    MailList = mails->GUID();
    SMTP->EmailRecipientsLists.push_back(std::move(mails));
    // The second list has no addresses and its GUID is not kept; tests reach it by its index, 1.
    auto other = std::make_unique<TEmailRecipients>();
    other->SetName("Начальство");
    SMTP->EmailRecipientsLists.push_back(std::move(other));
    SMTP->Email = "kavex@example.com";
    SetGlobalSMTPClient(SMTP);
    auto numbers = std::make_unique<TSMSRecipients>();
    numbers->SetName("Телефоны");
    numbers->Numbers() = {"+79001234567"};
    GSM->SMSRecipientsLists.push_back(std::move(numbers));
    SetGlobalGSMClient(GSM);
    auto chats = std::make_unique<TTelegramRecipients>();
    chats->SetName("Беседа");
    Telegram->RecipientsLists.push_back(std::move(chats));
    SetGlobalTelegramClient(Telegram);
    auto receivers = std::make_unique<TViberRecipients>();
    receivers->SetName("Получатели");
    Viber->RecipientsLists.push_back(std::move(receivers));
    SetGlobalViberClient(Viber);
  }
  void TearDown() override {
    // Calls still queued for the main thread run first, while the clients and the Qt services they
    // may use are still in place. Only then are the globals cleared, and the base part goes last,
    // in the reverse order of SetUp.
    FDispatcher->ProcessPending();
    SetGlobalSMTPClient(nullptr);
    SetGlobalGSMClient(nullptr);
    SetGlobalTelegramClient(nullptr);
    SetGlobalViberClient(nullptr);
    SetGlobalSoundClient(nullptr);
    UninstallQtServices();
    test::TRuleDeviceFixture::TearDown();
  }
  // Pumps the Qt loop until the dialog's test ended.
  void WaitForTest(TNotificationSettingsForm& aForm) {
    // The test's outcome comes back through the Qt loop, so a plain sleep here would never see it
    // end: the last argument pumps events between the checks. The wait gives up after 60 seconds.
    ASSERT_TRUE(test::WaitUntil([&] { return !aForm.TestRunning(); }, "the notification test", 60s,
                                [] { QApplication::processEvents(QEventLoop::AllEvents, 10); }));
    // One more pass delivers whatever was posted as the test finished, before the caller looks at
    // messages and buttons.
    QApplication::processEvents();
  }

  std::shared_ptr<TQtMainThreadDispatcher> FDispatcher;
  // Records messages and questions instead of showing them, so that no message box blocks a test.
  std::shared_ptr<test::TRecordingDialogs> Dialogs = std::make_shared<test::TRecordingDialogs>();
  std::shared_ptr<TSMTPClient> SMTP = std::make_shared<TSMTPClient>();
  std::shared_ptr<TGSMClient> GSM = std::make_shared<TGSMClient>();
  std::shared_ptr<TTelegramClient> Telegram = std::make_shared<TTelegramClient>();
  std::shared_ptr<TViberClient> Viber = std::make_shared<TViberClient>();
  // GUID of the first e-mail list, the one with an address, for rules that need a recipient.
  TGUID MailList;
  test::TConfigurationScope Scope;
  test::TTempFolder Folder;
};

// Which kinds have a second page and may send a return-to-normal notice.
TEST_F(NotificationDialogs, PagesAndReturnNoticeByKind) {
  struct TCase {
    std::shared_ptr<TNotification> Rule;
    const char* Frame;  // the page's class, or null
    bool Normalization;
  };
  // The sound rule has no page of its own, hence the null, and the command-line rule has a page
  // but no return notice: the two properties are independent.
  const std::vector<TCase> cases = {
      {std::make_shared<TSoundNotification>(Device.get()), nullptr, false},
      {std::make_shared<TEmailNotification>(Device.get()), "TEmailNotificationSettingsFrame", true},
      {std::make_shared<TSMSNotification>(Device.get()), "TSMSNotificationSettingsFrame", true},
      {std::make_shared<TTelegramNotification>(Device.get()), "TTelegramNotificationSettingsFrame", true},
      {std::make_shared<TViberNotification>(Device.get()), "TViberNotificationSettingsFrame", true},
      {std::make_shared<TCommandLineNotification>(Device.get()), "TCommandLineNotificationSettingsFrame", false},
  };
  for (const TCase& c : cases) {
    // Set even on the kinds that cannot send the notice, so that the check below tells a disabled
    // box from a cleared one.
    c.Rule->SetNormalizationNotification(true);
    TNotificationSettingsForm form(Device.get(), *c.Rule);
    SCOPED_TRACE(form.windowTitle().toStdString());
    EXPECT_EQ(form.TabControl->count(), c.Frame ? 2 : 1);
    if (c.Frame) {
      ASSERT_NE(form.SpecialSettingsFrame(), nullptr);
      EXPECT_EQ(form.SpecialSettingsFrame()->objectName().toStdString(), c.Frame);
    }
    EXPECT_EQ(form.NormalizationNotificationCheckBox->isEnabled(), c.Normalization);
    EXPECT_TRUE(form.NormalizationNotificationCheckBox->isChecked()) << "a disabled box keeps its state";
    // The rules have no sources, so no row is checked and OK is disabled for every kind, whatever
    // its page holds.
    EXPECT_FALSE(form.OKButton->isEnabled()) << "no event checked";
  }
}

TEST_F(NotificationDialogs, TheRuleDialogShowsTheRuleAndOKWritesTheScreen) {
  auto rule = std::make_shared<TEmailNotification>(Device.get());
  // The raw pointer serves only to read the GUID and to name the parameter to extract; nothing
  // uses it after the extraction.
  TParameter* deleted = Device->Channels()[1]->Parameters()[2].get();
  rule->Sources() = {
      {Device->GUID(), TEventType::Error}, {deleted->GUID(), TEventType::Error}, {Up->GUID(), TEventType::Threshold}};
  rule->NotificationRecipientsLists() = {MailList};
  rule->SetToleranceValue(3);
  rule->SetCooldown(2.0);
  rule->SetComment("котлы");
  // Done after the sources are set, so that the rule holds an event of a parameter the device no
  // longer has.
  Device->Channels()[1]->ExtractParameter(deleted);

  // Cancel leaves the rule as it was.
  WhenShown<TNotificationSettingsForm>([](TNotificationSettingsForm& aForm) {
    aForm.StrictConditionCheckBox->setChecked(true);
    aForm.CancelButton->click();
  });
  // The box was changed on the screen only; the rule is written on OK, so its condition is still
  // false.
  EXPECT_FALSE(ShowNotificationSettingsForm(Device.get(), *rule));
  EXPECT_FALSE(rule->StrictCondition());

  WhenShown<TNotificationSettingsForm>([&](TNotificationSettingsForm& aForm) {
    EXPECT_EQ(aForm.windowTitle().toStdString(), "Настройки оповещения по электронной почте");
    // The rule names three sources, but the extracted parameter has no row any more, which leaves
    // two checked.
    EXPECT_EQ(CheckedTexts(*aForm.EventsListBox).size(), 2u);
    EXPECT_EQ(aForm.ToleranceSpinBox->value(), 3);
    // The cooldown is kept in days: 2.0 becomes 2 in the spin box and 00:00 in the time edit.
    EXPECT_EQ(aForm.CooldownDaysSpinBox->value(), 2);
    EXPECT_EQ(aForm.CooldownTimeEdit->time(), QTime(0, 0));
    auto* frame = static_cast<TRecipientsNotificationSettingsFrame*>(aForm.SpecialSettingsFrame());
    // The number in brackets is the count of addresses in the list, one here.
    EXPECT_EQ(CheckedTexts(*frame->RecipientsListsListBox), (std::vector<std::string>{"Дежурные (1)"}));
    EXPECT_TRUE(aForm.OKButton->isEnabled());
    // With its only list unchecked the rule has no recipient, and both OK and Test are disabled
    // although events are still checked. Checking the other list in row 1 is enough to enable OK
    // again.
    CheckRow(*frame->RecipientsListsListBox, 0, false);
    EXPECT_FALSE(aForm.OKButton->isEnabled()) << "no recipient list";
    EXPECT_FALSE(aForm.TestButton->isEnabled());
    CheckRow(*frame->RecipientsListsListBox, 1);
    EXPECT_TRUE(aForm.OKButton->isEnabled());
    // 0 typed over the tolerance is raised to 1 when the edit is left.
    aForm.ToleranceSpinBox->setFocus();
    aForm.ToleranceSpinBox->selectAll();
    // The key goes straight to the spin box, so the test does not depend on the window being
    // active. With all the text selected, the 0 replaces the 3 instead of being added to it.
    QKeyEvent zero(QEvent::KeyPress, Qt::Key_0, Qt::NoModifier, "0");
    QApplication::sendEvent(aForm.ToleranceSpinBox, &zero);
    // The correction happens on leaving the edit, so the focus loss is sent by hand before the
    // value is read.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(aForm.ToleranceSpinBox, &out);
    EXPECT_EQ(aForm.ToleranceSpinBox->value(), 1);
    aForm.OKButton->click();
  });
  EXPECT_TRUE(ShowNotificationSettingsForm(Device.get(), *rule));
  // OK rebuilds the sources from the checked rows, so the event of the extracted parameter is gone
  // from the rule for good.
  EXPECT_EQ(rule->Sources(), (std::vector<TNotification::TEventSource>{{Device->GUID(), TEventType::Error},
                                                                       {Up->GUID(), TEventType::Threshold}}));
  EXPECT_EQ(rule->ToleranceValue(), 1);
  EXPECT_EQ(rule->Cooldown(), 2.0);
  EXPECT_EQ(rule->Comment(), "котлы");
  // Row 1 of the page is the client's second list; its GUID has replaced the one the rule was
  // opened with.
  EXPECT_EQ(rule->NotificationRecipientsLists(), std::vector<TGUID>{SMTP->EmailRecipientsLists[1]->GUID()});

  // A cooldown of nothing is no limit.
  TNotificationSettingsForm form(Device.get(), *rule);
  form.CooldownDaysSpinBox->setValue(0);
  form.CooldownTimeEdit->setTime(QTime(0, 0));
  // Writes the screen to the rule directly, without going through OK; zero days and 00:00 give
  // 0.0.
  form.SetSettings(*rule);
  EXPECT_EQ(rule->Cooldown(), 0.0);
}

TEST_F(NotificationDialogs, TheUncheckMenuAndAGroupRule) {
  auto rule = std::make_shared<TSoundNotification>(Device.get());
  TNotificationSettingsForm form(Device.get(), *rule);
  for (int i = 0; i < form.EventsListBox->count(); ++i) CheckRow(*form.EventsListBox, i);
  // Both buttons open the same menu, and the one pressed last decides whether its items check or
  // uncheck. The click must therefore come before the trigger; the menu is hidden at once, as the
  // item is triggered from code.
  form.PopupMenuButtonClick(form.UncheckAllSpeedButton);
  form.CheckUncheckPopupMenu->hide();
  form.AllErrorsMenuItem->trigger();
  for (int i = 0; i < form.EventsListBox->count(); ++i) {
    const std::string text = form.EventsListBox->item(i)->text().toStdString();
    // All rows were checked before, so after the errors are unchecked exactly the rows that do not
    // end in the error suffix must remain.
    EXPECT_EQ(form.EventsListBox->item(i)->checkState() == Qt::Checked, !text.ends_with(": ошибка")) << text;
  }
  form.PopupMenuButtonClick(form.UncheckAllSpeedButton);
  form.CheckUncheckPopupMenu->hide();
  form.AllMenuItem->trigger();
  EXPECT_TRUE(CheckedTexts(*form.EventsListBox).empty());
  EXPECT_FALSE(form.OKButton->isEnabled());
  form.PopupMenuButtonClick(form.CheckAllSpeedButton);
  form.CheckUncheckPopupMenu->hide();
  form.AllThresholdsMenuItem->trigger();
  // Starting from nothing checked, only the three thresholds of the first channel are added.
  EXPECT_EQ(CheckedTexts(*form.EventsListBox).size(), 3u);
  EXPECT_TRUE(form.OKButton->isEnabled());

  // A null device stands for a group: the events are general ones, not tied to the parameters of
  // one device.
  TEmailNotification group(nullptr);
  TNotificationSettingsForm groupForm(nullptr, group);
  ASSERT_EQ(groupForm.EventsListBox->count(), 9);
  // In a group each row stands for a pseudo source numbered one higher than the row: row 1 gives
  // PseudoSource(2), a warning, and row 6 gives PseudoSource(7), a threshold.
  CheckRow(*groupForm.EventsListBox, 1);
  CheckRow(*groupForm.EventsListBox, 6);
  groupForm.SetSettings(group);
  EXPECT_EQ(group.Sources(),
            (std::vector<TNotification::TEventSource>{{TNotification::PseudoSource(2), TEventType::Warning},
                                                      {TNotification::PseudoSource(7), TEventType::Threshold}}));
}

// The list dialog: Cancel changes nothing; OK hands the rules over, an unchecked one inactive.
TEST_F(NotificationDialogs, TheRulesListOnCopies) {
  // The device's only rule; the pointer is kept to tell later whether the device still holds this
  // very object or a copy.
  auto kept = AddRule({{Device->GUID(), TEventType::Error}});
  // Arms the handler for the nested rule dialog before the click, because the click returns only
  // when that dialog has closed. The handler checks one event and presses OK, which is all a sound
  // rule needs.
  auto addOne = [&](QToolButton* aButton) {
    WhenShown<TNotificationSettingsForm>([](TNotificationSettingsForm& aRuleForm) {
      CheckRow(*aRuleForm.EventsListBox, 6);
      aRuleForm.OKButton->click();
    });
    aButton->click();
  };
  WhenShown<TNotficationsForm>([&](TNotficationsForm& aForm) {
    EXPECT_EQ(aForm.windowTitle().toStdString(), "Настройки оповещений прибора \"Котельная\"");
    addOne(aForm.AddSoundNotificationSpeedButton);
    addOne(aForm.AddSoundNotificationSpeedButton);
    ASSERT_EQ(aForm.NotificationsListBox->count(), 3);
    aForm.NotificationsListBox->setCurrentRow(0);
    // The removal is confirmed through the recording dialogs, and the count falls from 3 to 2. The
    // question is compared after the dialog closes; being the only one, it also shows that adding
    // asks nothing.
    aForm.RemoveNotificationSpeedButton->click();
    EXPECT_EQ(aForm.NotificationsListBox->count(), 2);
    aForm.CancelButton->click();
  });
  EXPECT_FALSE(ShowNotificationsForm(*Device));
  ASSERT_EQ(Device->Notifications().size(), 1u);
  // Two rules were added and one removed, but only on the dialog's copies: after Cancel the device
  // holds the same object as before.
  EXPECT_EQ(Device->Notifications()[0], kept);
  EXPECT_EQ(Dialogs->Questions, (std::vector<std::string>{"Удалить оповещение \"<Ошибки: 1> [Не чаще 00:05:00]\"?"}));

  WhenShown<TNotficationsForm>([&](TNotficationsForm& aForm) {
    addOne(aForm.AddEmailNotificationSpeedButton);  // no list ticked: never accepted
    EXPECT_EQ(aForm.NotificationsListBox->count(), 1);
    addOne(aForm.CommandLineNotificationSpeedButton);  // no program: never accepted
    EXPECT_EQ(aForm.NotificationsListBox->count(), 1);
    // The box in the list is the rule's active state, so unchecking it keeps the rule but switches
    // it off.
    CheckRow(*aForm.NotificationsListBox, 0, false);
    aForm.OKButton->click();
  });
  // The rule dialogs that could not be accepted are closed by Escape.
  QTimer escape;
  // The handler's click on a disabled OK does nothing, and the nested dialog would wait forever.
  // The timer also fires inside nested loops and cancels the active window only if it is a rule
  // dialog, so the list dialog beneath is left alone.
  QObject::connect(&escape, &QTimer::timeout, [] {
    if (auto* form = dynamic_cast<TNotificationSettingsForm*>(QApplication::activeModalWidget()))
      form->CancelButton->click();
  });
  // Must run before the call below, which does not return until the list dialog is closed.
  escape.start(20);
  EXPECT_TRUE(ShowNotificationsForm(*Device));
  ASSERT_EQ(Device->Notifications().size(), 1u);
  EXPECT_FALSE(Device->Notifications()[0]->Active());
  // OK replaces the device's rules with the dialog's copies, so code that holds a rule across this
  // dialog has an object the device no longer uses.
  EXPECT_NE(Device->Notifications()[0], kept);
  // An error is just what the kept rule listened for; no call on it shows that it is out of use
  // after the replacement.
  Device->SetErrorFlag(true);
  ProceedNotifications(*Device);
  EXPECT_TRUE(kept->Calls.empty());
}

TEST_F(NotificationDialogs, TheRecipientListDialog) {
  TSMSRecipients numbers;
  numbers.SetName("Телефоны");
  numbers.Numbers() = {"+7001", "+7002"};
  // Prepares the answers for the next entry dialog, one value per edit. The values are captured by
  // copy, as the handler runs after this lambda has returned and its argument is gone.
  auto answer = [](const std::vector<std::string>& aValues) {
    WhenShown<TRecipientInputForm>([aValues](TRecipientInputForm& aInput) {
      for (size_t i = 0; i < aValues.size(); ++i) aInput.ValueEdits[i]->setText(QString::fromStdString(aValues[i]));
      aInput.OKButton->click();
    });
  };
  // Cancel discards every change, the name included.
  WhenShown<TRecipientsForm>([&](TRecipientsForm& aForm) {
    aForm.NameEdit->setText("Другое");
    answer({"+79001234567"});
    aForm.AddRecipientSpeedButton->click();
    answer({"8 900 123-45-67"});
    aForm.AddRecipientSpeedButton->click();
    // A number with spaces and dashes is refused with a message and not added: the list has the
    // two original entries and the one valid new one.
    EXPECT_EQ(Dialogs->Messages, (std::vector<std::string>{"Неправильный формат телефонного номера!"}));
    EXPECT_EQ(aForm.RecipientsListBox->count(), 3);
    aForm.RecipientsListBox->setCurrentRow(0);
    // Moving the first row up has no effect, and the order stays as it was.
    aForm.MoveUpSpeedButton->click();
    EXPECT_EQ(aForm.RecipientsListBox->item(0)->text().toStdString(), "+7001");
    aForm.MoveDownSpeedButton->click();
    // The selection follows the moved entry, so pressing the button again would move the same
    // recipient further.
    EXPECT_EQ(aForm.RecipientsListBox->currentRow(), 1);
    EXPECT_EQ(aForm.RecipientsListBox->item(1)->text().toStdString(), "+7001");
    aForm.CancelButton->click();
  });
  EXPECT_FALSE(ShowRecipientsForm(numbers));
  EXPECT_EQ(numbers.Name(), "Телефоны");
  EXPECT_EQ(numbers.Numbers(), (std::vector<std::string>{"+7001", "+7002"}));

  TViberRecipients chats;
  WhenShown<TRecipientsForm>([&](TRecipientsForm& aForm) {
    aForm.NameEdit->setText("Смена");
    answer({"id-1", "мастер"});
    aForm.AddRecipientSpeedButton->click();
    // A chat entry takes two values, the identifier and then a name, and is shown as the name
    // followed by the identifier in brackets.
    EXPECT_EQ(aForm.RecipientsListBox->item(0)->text().toStdString(), "мастер [id-1]");
    aForm.RecipientsListBox->setCurrentRow(0);
    // Editing replaces both values: the blank second one clears the old name instead of keeping
    // it.
    answer({"id-2", ""});
    aForm.EditRecipientSpeedButton->click();
    aForm.OKButton->click();
  });
  EXPECT_TRUE(ShowRecipientsForm(chats));
  EXPECT_EQ(chats.Name(), "Смена");
  EXPECT_EQ(chats.Chats(), (std::vector<TChat>{{"id-2", ""}}));
}

// The test button of an e-mail rule: the test subject reaches the SMTP server.
TEST_F(NotificationDialogs, TheTestButtonMailsTheTestSubject) {
  // A real server process on the local machine; its port is known only once it runs, so the client
  // is set up afterwards.
  test::TSMTPServerProcess server("plain", Folder.Path());
  SMTP->Server = "127.0.0.1";
  SMTP->Port = server.Port();
  auto mail = std::make_shared<TEmailNotification>(Device.get());
  mail->Sources() = {{Up->GUID(), TEventType::Threshold}};
  // The Test button needs an event and a recipient list, just as OK does; without either it would
  // be disabled.
  mail->NotificationRecipientsLists() = {MailList};
  {
    TNotificationSettingsForm form(Device.get(), *mail);
    ASSERT_TRUE(form.TestButton->isEnabled());
    form.TestButton->click();
    WaitForTest(form);
  }
  // The form is already destroyed here. The mail is read from the server's side, so the check
  // covers the delivery and not only the dialog's report.
  auto mails = server.WaitMails(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["subject"], "Проверочное оповещение от Kavex Merovia");
  EXPECT_EQ(Dialogs->Messages, (std::vector<std::string>{"Проверка оповещения завершена"}));
}

// The test button of a command-line rule: the JSON document as the only argument, or no argument
// at all.
TEST_F(NotificationDialogs, TheTestButtonRunsTheCommandWithTheDocumentOrWithoutArguments) {
  // The stub saves its argument vector as JSON in the runs folder, under its process number. It
  // writes to a .tmp name and renames the file when complete, so that the reader, which takes only
  // .json files, cannot meet a half-written one.
  const std::string program = Folder.File("record-argv");
  std::ofstream(program) << "#!/usr/bin/python3\nimport json, os, sys\n"
                            "out = os.path.join(os.path.dirname(sys.argv[0]), 'runs', str(os.getpid()) + '.json')\n"
                            "open(out + '.tmp', 'w').write(json.dumps(sys.argv))\nos.rename(out + '.tmp', out)\n";
  // Without the execute permission the program could not be started.
  chmod(program.c_str(), 0755);
  // The stub does not create this folder, so it must exist before the first run.
  fs::create_directory(Folder.File("runs"));
  // Waits up to 30 seconds until at least the given number of runs has been saved and returns all
  // that were found, so the callers' exact counts also catch a program started twice.
  auto runs = [&](size_t aCount) {
    std::vector<nlohmann::json> found;
    EXPECT_TRUE(test::WaitUntil(
        [&] {
          // The condition is evaluated many times; without clearing, each poll would add the same
          // files again.
          found.clear();
          for (const auto& entry : fs::directory_iterator(Folder.File("runs")))
            if (entry.path().extension() == ".json")
              found.push_back(nlohmann::json::parse(std::ifstream(entry.path())));
          return found.size() >= aCount;
        },
        "the stub's runs", 30s));
    return found;
  };
  auto command = std::make_shared<TCommandLineNotification>(Device.get());
  command->Sources() = {{Up->GUID(), TEventType::Threshold}};
  for (bool json : {true, false}) {
    TNotificationSettingsForm form(Device.get(), *command);
    auto* frame = static_cast<TCommandLineNotificationSettingsFrame*>(form.SpecialSettingsFrame());
    // Every pass builds a new form from the unchanged rule, so the command line is blank again the
    // second time too.
    EXPECT_FALSE(form.TestButton->isEnabled()) << "no program";
    frame->CommandLineEdit->setText(QString::fromStdString(program));
    frame->JSONArgumentCheckBox->setChecked(json);
    form.TestButton->click();
    WaitForTest(form);
    auto found = runs(1);
    if (json) {
      ASSERT_EQ(found.size(), 1u);
      // The first element is the program itself, so two elements mean exactly one argument.
      ASSERT_EQ(found[0].size(), 2u) << found[0].dump();
      // The argument is itself a JSON text inside the saved JSON array, hence the second parse.
      auto document = nlohmann::json::parse(found[0][1].get<std::string>());
      EXPECT_EQ(document["deviceName"], "Котельная");
      EXPECT_EQ(document["events"][0]["type"], "thresholdViolation");
      // A test has no measurement behind it, so the event carries no parameter value.
      EXPECT_EQ(document["events"][0].count("parameterValue"), 0u);
      // The first pass's record must go, or the second pass would find it at once and count it as
      // its own.
      fs::remove_all(Folder.File("runs"));
      fs::create_directory(Folder.File("runs"));
    } else {
      ASSERT_EQ(found.size(), 1u);
      // With the box unchecked the vector holds the program's path alone, not even a blank
      // argument.
      EXPECT_EQ(found[0], nlohmann::json({program}));
    }
  }
  EXPECT_EQ(command->CommandLine(), "") << "the edited rule is never changed by a test";
}

// The test button of a sound rule reports a missing sound file and can be pressed again.
TEST_F(NotificationDialogs, TheTestButtonReportsAMissingSoundFile) {
  // The file is never created in the temporary folder, so loading it fails.
  SetGlobalSoundClient(std::make_shared<TSoundClient>(Folder.File("none.wav")));
  auto sound = std::make_shared<TSoundNotification>(Device.get());
  sound->Sources() = {{Up->GUID(), TEventType::Threshold}};
  Dialogs->Messages.clear();
  TNotificationSettingsForm form(Device.get(), *sound);
  form.TestButton->click();
  WaitForTest(form);
  // The failure is the only message: the report of a finished test does not follow it.
  EXPECT_EQ(Dialogs->Messages, (std::vector<std::string>{"Звуковой файл не был загружен!"}));
  EXPECT_TRUE(form.TestButton->isEnabled());
}

// The program's chooser puts the full path in and opens next time in the folder of that file.
TEST_F(NotificationDialogs, TheProgramChooserRemembersItsFolder) {
  fs::create_directory(Folder.File("bin"));
  const std::string program = Folder.File("bin/alarm");
  // The file has to exist, as the chooser is used to pick an existing program.
  std::ofstream(program) << "#!/bin/sh\n";
  TCommandLineNotificationSettingsFrame frame(nullptr);
  WhenShown<QFileDialog>([&](QFileDialog& aDialog) {
    aDialog.selectFile(QString::fromStdString(program));
    // QFileDialog makes accept() protected while QDialog has it public; the cast gets past that,
    // and the virtual call still runs the file dialog's own version.
    static_cast<QDialog&>(aDialog).accept();
  });
  frame.CommandLineButton->click();
  EXPECT_EQ(frame.CommandLineEdit->text().toStdString(), program);
  std::string opened;
  WhenShown<QFileDialog>([&](QFileDialog& aDialog) {
    // The folder is read before the dialog is dismissed, as the dialog may not outlive the
    // handler.
    opened = aDialog.directory().absolutePath().toStdString();
    aDialog.reject();
  });
  frame.CommandLineButton->click();
  // The same frame is used for both openings; the second starts in bin, the folder of the file
  // chosen first.
  EXPECT_EQ(opened, Folder.File("bin"));
  EXPECT_EQ(frame.CommandLineEdit->text().toStdString(), program) << "a cancelled choice keeps the path";
}

TEST_F(NotificationDialogs, Pictures) {
  Device->SetName("T-101 boiler house");
  Device->Channels()[0]->SetName("Inlet");
  Device->Channels()[1]->SetName("Outlet");
  SMTP->EmailRecipientsLists[0]->SetName("T-101 duty");
  SMTP->EmailRecipientsLists[1]->SetName("T-101 chiefs");
  GSM->SMSRecipientsLists[0]->SetName("T-101 phones");
  Telegram->RecipientsLists[0]->SetName("T-101 chat");
  Viber->RecipientsLists[0]->SetName("T-101 receivers");
  struct TKind {
    const char* Name;
    std::shared_ptr<TNotification> Rule;
  };
  auto command = std::make_shared<TCommandLineNotification>(Device.get());
  command->SetCommandLine("/usr/local/bin/t101-alarm");
  command->SetUserArgument("--boiler T-101");
  command->SetHideWindow(true);
  // The order matters below: the rules are added to the device in this order, and one of them is
  // then picked by index.
  const std::vector<TKind> kinds = {{"Sound", std::make_shared<TSoundNotification>(Device.get())},
                                    {"Email", std::make_shared<TEmailNotification>(Device.get())},
                                    {"SMS", std::make_shared<TSMSNotification>(Device.get())},
                                    {"Telegram", std::make_shared<TTelegramNotification>(Device.get())},
                                    {"Viber", std::make_shared<TViberNotification>(Device.get())},
                                    {"CommandLine", command}};
  for (const TKind& kind : kinds) {
    kind.Rule->Sources() = {{Device->GUID(), TEventType::Error}, {Up->GUID(), TEventType::Threshold}};
    // Kinds without recipient lists fail the cast and are skipped. The others are all given the
    // GUIDs of one list from each of the four clients, so one assignment serves every kind.
    if (auto* lists = dynamic_cast<TRecipientsNotification*>(kind.Rule.get()))
      lists->NotificationRecipientsLists() = {MailList, GSM->SMSRecipientsLists[0]->GUID(),
                                              Telegram->RecipientsLists[0]->GUID(), Viber->RecipientsLists[0]->GUID()};
    test::SavePicturesInBothLanguages(std::string("NotificationSettingsForm-") + kind.Name,
                                      [&](const std::string& aName) {
                                        TNotificationSettingsForm form(Device.get(), *kind.Rule);
                                        test::SavePicture(form, aName);
                                        // Kinds with a page of their own get a second picture of
                                        // it; the sound rule has the common page only.
                                        if (form.TabControl->count() > 1) {
                                          form.TabControl->setCurrentIndex(1);
                                          test::SavePicture(form, aName + "-page");
                                        }
                                      });
  }
  test::SavePicturesInBothLanguages("NotificationSettingsForm-Group", [&](const std::string& aName) {
    TEmailNotification group(nullptr);
    TNotificationSettingsForm form(nullptr, group);
    test::SavePicture(form, aName);
  });
  for (const TKind& kind : kinds) Device->AddNotification(kind.Rule);
  // Index 2 is the SMS rule, after sound and e-mail. Switching it off puts an unchecked row into
  // the picture of the list.
  Device->Notifications()[2]->SetActive(false);
  test::SavePicturesInBothLanguages("NotficationsForm", [&](const std::string& aName) {
    TNotficationsForm form(Device.get());
    test::SavePicture(form, aName);
  });
  TEmailRecipients mails;
  mails.SetName("T-101 duty");
  mails.Emails() = {"first@example.com", "second@example.com"};
  TSMSRecipients numbers;
  numbers.SetName("T-101 phones");
  numbers.Numbers() = {"+79001234567"};
  TTelegramRecipients chats;
  chats.SetName("T-101 chat");
  // The second chat has no name, so the picture shows both forms of an entry.
  chats.Chats() = {{"-100123", "T-101 shift"}, {"42", ""}};
  TViberRecipients receivers;
  receivers.SetName("T-101 receivers");
  receivers.Chats() = {{"abc==", "T-101 foreman"}};
  // Only pointers are stored, so the four lists above must outlive the loop that draws them.
  const std::vector<std::pair<const char*, const TRecipients*>> lists = {
      {"Email", &mails}, {"SMS", &numbers}, {"Telegram", &chats}, {"Viber", &receivers}};
  // The lambda takes its own copy of the pointer as list, because not every compiler lets a lambda
  // capture a structured binding directly.
  for (const auto& [name, list] : lists)
    test::SavePicturesInBothLanguages(std::string("RecipientsForm-") + name,
                                      [&, list = list](const std::string& aName) {
                                        TRecipientsForm form(*list);
                                        form.RecipientsListBox->setCurrentRow(0);
                                        test::SavePicture(form, aName);
                                        TRecipientsModel model(*list);
                                        // The entry dialog is built the way editing needs it: the
                                        // model supplies the prompts for this kind of recipient
                                        // and the values of the first entry.
                                        TRecipientInputForm input(model.EntryPrompts(), model.EntryValues(0));
                                        test::SavePicture(input, aName + "-entry");
                                      });
}

}  // namespace
}  // namespace km
