// The frames of the network and remote-source terminals in the terminal dialog's host, the
// remote-device picker and the Wi-Fi dialog, offscreen: their wiring to the rules, and pictures.
#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalKavexPassiveJSONUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalModbusUnit.h"
#include "comm/CommunicationTerminalOPCUnit.h"
#include "comm/CommunicationTerminalXMVEthernetUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "comm/CommunicationTerminalXMVMQTTUnit.h"
#include "dialogs/CommunicationTerminalRemoteSettingsModelUnit.h"
#include "dialogs/ui/CommunicationTerminalKavexPassiveJSONEthernetSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalModbusTCPSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalOPCSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFormUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalXMVEthernetSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalXMVInternalSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalXMVMQTTSettingsFrameUnit.h"
#include "dialogs/ui/KavexPassiveJSONWiFiConfigurationFormUnit.h"
#include "dialogs/ui/MQTTBrokerSettingsFrameUnit.h"
#include "dialogs/ui/SelectRemoteDeviceFormUnit.h"
#include "instruments/DeviceDOLM3M41Unit.h"
#include "platform/ObjectLayer.h"
#include "tools/emulator/EmulatorProfile.h"
#include "shell/CommonFormsUnit.h"
#include "shell/ProgressFormUnit.h"

#include "DialogTestSupport.h"
#include "ShellTestSupport.h"
#include "tests/comm/FakeHIDBackend.h"
#include "tests/comm/MQTTTestSupport.h"
#include "tests/dialogs/TerminalFramesTestSupport.h"
#include "model/DataSourceInterfaceUnit.h"
#include "model/DevicesUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/FakeOPCServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace km {
namespace {

using test::TFixedTerminalValuesInUse;

// Returns the class descriptor by reference, not by value, because the case tables below keep its
// address and later hand it to the host or call Create() on it.
template <class TTerminal>
const TCommunicationTerminalClass& Class() {
  return TTerminal::StaticClass();
}

using test::TextColor;

// The host over one class with the helper, prepared for aEdited (a new terminal when null).
template <class TFrame>
TFrame* Prepare(TCommunicationTerminalSettingsFrame& aHost, const TCommunicationTerminalClass& aClass,
                const ICommunicationTerminalSettingsFrameHelper* aHelper,
                const TCommunicationTerminal* aEdited = nullptr) {
  // The host gets the helper first, then a list with this one class, so the frame asked for at the
  // end belongs to a host that already knows which values are taken.
  aHost.AssignCommunicationTerminalSettingsFrameHelper(aHelper);
  aHost.AdjustAvailableCommunicationTerminals({&aClass});
  if (aEdited) {
    // ApplyRestrictions tells the host whose settings are being edited, and GetSettings then loads
    // them. With both done, values that the edited terminal itself holds are not marked as taken,
    // although the helper lists them.
    aHost.ApplyRestrictions(*aEdited);
    aHost.GetSettings(*aEdited);
  }
  // The cast gives null when the host's frame for the class is not a TFrame, which is why callers
  // check the result before using it.
  return dynamic_cast<TFrame*>(aHost.CommunicationTerminalSettingsFrame(aClass));
}

TEST(ModbusTCPSettingsFrame, MarksAnIdentifierTakenBehindTheSameHostAndPortOnly) {
  TFixedTerminalValuesInUse helper;
  helper.ModbusTCP = {{"10.0.0.5:502", {1, 2}}};
  TCommunicationTerminalModbusTCP first, second;
  for (auto* terminal : {&first, &second}) {
    terminal->SetHost("10.0.0.5");
    terminal->SetPort(502);
  }
  first.SetUnitID(1);
  second.SetUnitID(2);
  const QColor goldenrod = QColor::fromRgba(MarkDarkGoldenrod), black = QColor::fromRgba(MarkBlack);
  {
    TCommunicationTerminalSettingsFrame host;
    auto* frame = Prepare<TCommunicationTerminalModbusTCPSettingsFrame>(host, Class<TCommunicationTerminalModbusTCP>(),
                                                                        &helper, &second);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(host.FindDevicesSpeedButton->isVisibleTo(&host));
    EXPECT_TRUE(frame->IdentifierExistsHintLabel->isHidden()) << "its own 2";
    // Identifier 1 belongs to the first terminal while the second is being edited. The conflict
    // comes from the combination of all three fields, so all three change colour, not just the
    // identifier.
    frame->IdentifierSpinBox->setValue(1);
    for (QWidget* marked : {static_cast<QWidget*>(frame->HostEdit), static_cast<QWidget*>(frame->PortSpinBox),
                            static_cast<QWidget*>(frame->IdentifierSpinBox)})
      EXPECT_EQ(TextColor(marked), goldenrod) << marked->accessibleName().toStdString();
    EXPECT_FALSE(frame->IdentifierExistsHintLabel->isHidden());
    EXPECT_TRUE(host.ValidateSettings()) << "a warning only";
    frame->PortSpinBox->setValue(503);
    EXPECT_EQ(TextColor(frame->HostEdit), black) << "another port of the same host";
    EXPECT_TRUE(frame->IdentifierExistsHintLabel->isHidden());
  }
  // A new host edits the first terminal, to show that the exemption follows the edited terminal: 1
  // was marked for the second terminal but is plain here.
  TCommunicationTerminalSettingsFrame host;
  auto* frame = Prepare<TCommunicationTerminalModbusTCPSettingsFrame>(host, Class<TCommunicationTerminalModbusTCP>(),
                                                                      &helper, &first);
  EXPECT_EQ(frame->IdentifierSpinBox->value(), 1);
  EXPECT_TRUE(frame->IdentifierExistsHintLabel->isHidden()) << "its own 1";
  EXPECT_EQ(TextColor(frame->IdentifierSpinBox), black);
  // 0 and 255 are taken in; 256 cannot be.
  for (int id : {0, 255, 256}) {
    // QSpinBox clamps setValue to its range, so 256 ends up as 255. The std::min in the check
    // expresses just that: 0 gives 0, 255 gives 255 and 256 gives 255.
    frame->IdentifierSpinBox->setValue(id);
    auto written = host.SetSettings();
    EXPECT_EQ(std::dynamic_pointer_cast<TCommunicationTerminalModbusTCP>(written)->UnitID(), std::min(id, 255));
  }
  // Several terminals can share a host and port but not an identifier, so the mode for multiple
  // devices hides the identifier and leaves the host to be edited.
  frame->AdjustForMultiple();
  EXPECT_TRUE(frame->IdentifierSpinBox->isHidden());
  EXPECT_FALSE(frame->HostEdit->isHidden());
}

// FMain records the pickers, memo windows and messages that the frame asks for, and supplies the
// answers. Members are destroyed in reverse order, so the fake server goes away before the
// main-thread scope that it was created under.
class OPCSettingsFrameTest : public ::testing::Test {
 protected:
  test::TMainThreadScope FMain;
  test::TFakeOPCServer FServer;
};

TEST_F(OPCSettingsFrameTest, ListsThisComputersServersAndAnswersForAnotherHost) {
  TCommunicationTerminalOPCSettingsFrame frame;
  // A new frame is not valid yet. Picking a server from the list, which fills in the class ID, is
  // the only change made before the same check passes further down.
  EXPECT_FALSE(frame.ValidateSettings());
  const auto classes = OPCServerRows("");
  // The list may hold other servers registered on the machine, so the row of the fake is found by
  // its class ID in column 2 and not assumed to be the first.
  const auto fake = std::find_if(classes.begin(), classes.end(),
                                 [](const auto& aRow) { return aRow[2] == test::TFakeOPCServer::ClassID; });
  ASSERT_NE(fake, classes.end());
  // The answer is stored before the click because the picker is answered while the click is being
  // handled. It is the row's index: if the fake is the third row, the pick is 2.
  FMain.Dialogs->Picks = {static_cast<int>(fake - classes.begin())};
  frame.ListOPCServerButton->click();
  ASSERT_EQ(FMain.Dialogs->Pickers.size(), 1u);
  EXPECT_EQ(FMain.Dialogs->Pickers[0].Caption, "Список OPC-серверов");
  EXPECT_EQ(FMain.Dialogs->Pickers[0].Rows.size(), classes.size());
  EXPECT_EQ(frame.ClassIDEdit->text().toStdString(), test::TFakeOPCServer::ClassID);
  EXPECT_TRUE(frame.ValidateSettings());
  EXPECT_TRUE(frame.UnsecureConnectionWarningLabel->isHidden());

  // The status of the fake in a text window; state 7 has no state line.
  TOPCServerStatus status;
  // A FILETIME counts 100-nanosecond ticks from 1601. The Unix time in milliseconds is therefore
  // moved by the 11644473600000 ms between 1601 and 1970, then multiplied by 10000 ticks per
  // millisecond.
  status.ftStartTime = (1773144000000LL + 11644473600000LL) * 10000;
  status.dwServerState = 7;
  status.szVendorInfo = "Test vendor";
  // The server's state takes a copy of the status, so it has to be filled in completely before
  // this assignment, and assigned before the click that asks for it.
  FServer.State().Status = status;
  frame.GetOPCServerStatusButton->click();
  // If no text window came up, the frame has probably shown a message instead, so the first
  // message is printed with the failure. The check for an empty list keeps that output from
  // reading past its end.
  ASSERT_EQ(FMain.Dialogs->Memos.size(), 1u) << (FMain.Dialogs->Messages.empty() ? "" : FMain.Dialogs->Messages[0]);
  EXPECT_EQ(FMain.Dialogs->Memos[0].first, "Состояние OPC-сервера");
  const std::string& text = FMain.Dialogs->Memos[0].second;
  EXPECT_TRUE(text.starts_with("Время запуска: ")) << text;
  EXPECT_EQ(text.find("Статус сервера"), std::string::npos) << text;
  EXPECT_NE(text.find("Разработчик: Test vendor"), std::string::npos) << text;

  // Naming another computer shows the warning about the connection, and both buttons then answer
  // with a message instead of a list or a status.
  frame.HostEdit->setText("scada-2");
  EXPECT_FALSE(frame.UnsecureConnectionWarningLabel->isHidden());
  frame.ListOPCServerButton->click();
  frame.GetOPCServerStatusButton->click();
  // One message is expected from each of the two clicks. The picker count stays at 1, the one from
  // the local listing above, so no second list was opened.
  EXPECT_EQ(FMain.Dialogs->Messages, std::vector<std::string>(2, LoadResString(SRemoteOPCServersUnavailable)));
  EXPECT_EQ(FMain.Dialogs->Pickers.size(), 1u);
  EXPECT_EQ(frame.ClassIDEdit->text().toStdString(), test::TFakeOPCServer::ClassID) << "nothing in the frame changes";

  // The class ID is checked for its form as a GUID, so a text that does not parse makes the frame
  // invalid even though the host is filled in.
  frame.ClassIDEdit->setText("{not a guid}");
  EXPECT_FALSE(frame.ValidateSettings());
}

// The credentials must survive a change of mind: unticking the box greys them out, but they are
// still written to the terminal, so ticking it again later does not mean typing them anew.
TEST_F(OPCSettingsFrameTest, UntickingPrivateSecurityDisablesButKeepsTheCredentials) {
  TCommunicationTerminalOPC terminal;
  terminal.SetHost("scada-2");
  terminal.SetClassID(StringToGUID(test::TFakeOPCServer::ClassID));
  terminal.SetUsePrivateSecurity(true);
  terminal.SetUsername("operator");
  terminal.SetPassword("secret");
  TCommunicationTerminalSettingsFrame host;
  auto* frame =
      Prepare<TCommunicationTerminalOPCSettingsFrame>(host, Class<TCommunicationTerminalOPC>(), nullptr, &terminal);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->UsernameEdit->isEnabled());
  EXPECT_EQ(frame->PasswordEdit->echoMode(), QLineEdit::Password);
  frame->UsePrivateSecurityCheckBox->setChecked(false);
  EXPECT_FALSE(frame->UsernameEdit->isEnabled());
  EXPECT_FALSE(frame->PasswordLabel->isEnabled());
  // The settings are read back through the host, which returns a terminal of the base type. The
  // cast both checks that it is an OPC terminal and gives access to the fields compared below.
  auto written = std::dynamic_pointer_cast<TCommunicationTerminalOPC>(host.SetSettings());
  ASSERT_NE(written, nullptr);
  EXPECT_FALSE(written->UsePrivateSecurity());
  EXPECT_EQ(written->Username(), "operator");
  EXPECT_EQ(written->Password(), "secret");
  EXPECT_EQ(written->Host(), "scada-2");
  EXPECT_EQ(written->ClassID().ToString(), test::TFakeOPCServer::ClassID);
}

// Three different frames have to follow one rule for the tech number: fewer than eight digits is
// an error, a number already in use is a warning that still lets the settings through, and a free
// number is unmarked.
TEST(TechNumberFrames, ShortNumbersAreRedAndInvalidTakenOnesGoldenrodAndValid) {
  TFixedTerminalValuesInUse helper;
  // Pushed JSON numbers form one plain set, while the TCP and MQTT ones are grouped under a key
  // that begins with host and port. The cases set no port, so the marks also depend on the frames
  // starting with 15445 and 1883.
  helper.PassiveJSON = {"12345678"};
  helper.XMVEthernet = {{"10.0.0.7:15445", {"12345678"}}};
  helper.XMVMQTT = {{"127.0.0.1:1883::", {"12345678"}}};
  // The cases hold functions taking the host, not pointers to controls, because the loop builds a
  // new host for each case and the controls exist only once that host has its frame.
  struct TCase {
    std::string Name;
    const TCommunicationTerminalClass* Class;
    std::function<QLineEdit*(TCommunicationTerminalSettingsFrame&)> Edit;
    std::function<QLabel*(TCommunicationTerminalSettingsFrame&)> Hint;
    std::function<void(TCommunicationTerminalSettingsFrame&)> Prepare;
  };
  auto pushed = [](TCommunicationTerminalSettingsFrame& aHost) {
    return dynamic_cast<TCommunicationTerminalKavexPassiveJSONEthernetSettingsFrame*>(
        aHost.CommunicationTerminalSettingsFrame(Class<TCommunicationTerminalKavexPassiveJSONWiFi>()));
  };
  auto remote = [](TCommunicationTerminalSettingsFrame& aHost) {
    return dynamic_cast<TCommunicationTerminalXMVEthernetSettingsFrame*>(
        aHost.CommunicationTerminalSettingsFrame(Class<TCommunicationTerminalXMVEthernet>()));
  };
  auto mqtt = [](TCommunicationTerminalSettingsFrame& aHost) {
    return dynamic_cast<TCommunicationTerminalXMVMQTTSettingsFrame*>(
        aHost.CommunicationTerminalSettingsFrame(Class<TCommunicationTerminalXMVMQTT>()));
  };
  LastMQTTBrokerSettings() = TMQTTCredentials();
  const TCase cases[] = {
      {"pushed JSON",
       &Class<TCommunicationTerminalKavexPassiveJSONWiFi>(),
       [&](auto& aHost) { return pushed(aHost)->TechNumberEdit; },
       [&](auto& aHost) { return pushed(aHost)->TechNumberExistsHintLabel; },
       {}},
      {"TCP JSON", &Class<TCommunicationTerminalXMVEthernet>(),
       [&](auto& aHost) { return remote(aHost)->RemoteTechNumberEdit; },
       [&](auto& aHost) { return remote(aHost)->TechNumberExistsHintLabel; },
       [&](auto& aHost) { remote(aHost)->HostEdit->setText("10.0.0.7"); }},
      {"MQTT",
       &Class<TCommunicationTerminalXMVMQTT>(),
       [&](auto& aHost) { return mqtt(aHost)->TechNumberEdit; },
       [&](auto& aHost) { return mqtt(aHost)->TechNumberExistsHintLabel; },
       {}},
  };
  for (const TCase& c : cases) {
    TCommunicationTerminalSettingsFrame host;
    host.AssignCommunicationTerminalSettingsFrameHelper(&helper);
    host.AdjustAvailableCommunicationTerminals({c.Class});
    // An empty function means that the frame needs nothing more: pushed numbers have no host in
    // their key, and the MQTT frame starts with 127.0.0.1. The TCP frame needs the host that the
    // helper lists.
    if (c.Prepare) c.Prepare(host);
    QLineEdit* edit = c.Edit(host);
    ASSERT_NE(edit, nullptr) << c.Name;
    EXPECT_EQ(edit->text().toStdString(), "10000000") << c.Name;
    // Seven digits are one too few, so this is an error, and the host refuses the settings, unlike
    // for the taken number tried next.
    edit->setText("1234567");
    EXPECT_EQ(TextColor(edit), QColor::fromRgba(MarkRed)) << c.Name;
    EXPECT_FALSE(host.ValidateSettings()) << c.Name;
    edit->setText("12345678");
    EXPECT_EQ(TextColor(edit), QColor::fromRgba(MarkDarkGoldenrod)) << c.Name;
    EXPECT_FALSE(c.Hint(host)->isHidden()) << c.Name;
    EXPECT_TRUE(host.ValidateSettings()) << c.Name;
    // The last digit differs from the taken number, which must be enough to clear both the colour
    // and the hint.
    edit->setText("12345679");
    EXPECT_EQ(TextColor(edit), QColor::fromRgba(MarkBlack)) << c.Name;
    EXPECT_TRUE(c.Hint(host)->isHidden()) << c.Name;

    // The device that has the number keeps it unmarked.
    auto own = c.Class->Create();
    // The casts fill in whichever kind of terminal Create() returned. The host is set along with
    // the number because a number counts as the terminal's own only under the key it is listed by.
    if (auto* p = dynamic_cast<TCommunicationTerminalKavexPassiveJSON*>(own.get())) p->SetTechNumber("12345678");
    if (auto* r = dynamic_cast<TCommunicationTerminalXMVEthernet*>(own.get())) {
      r->SetHost("10.0.0.7");
      r->SetTechNumber("12345678");
    }
    if (auto* m = dynamic_cast<TCommunicationTerminalXMVMQTT*>(own.get())) {
      m->SetHost("127.0.0.1");
      m->SetTechNumber("12345678");
    }
    // The same host and line edit are used again, so the text 12345678, which was goldenrod a
    // moment ago, must now be black purely because of whose settings are being edited.
    host.ApplyRestrictions(*own);
    host.GetSettings(*own);
    EXPECT_EQ(edit->text().toStdString(), "12345678") << c.Name;
    EXPECT_EQ(TextColor(edit), QColor::fromRgba(MarkBlack)) << c.Name;
    EXPECT_TRUE(c.Hint(host)->isHidden()) << c.Name;
  }
}

// The broker's settings outlive the frame they were typed into, so the shared copy is reset at
// both ends of this test: first for known defaults, last so that later tests do not start with
// this broker.
TEST(MQTTSettingsFrame, AnEmptyBrokerHostKeepsOKDisabledAndTheBrokerIsRememberedForTheNextFrame) {
  LastMQTTBrokerSettings() = TMQTTCredentials();
  TCommunicationTerminalXMVMQTTSettingsFrame frame;
  EXPECT_EQ(frame.MQTTBrokerSettingsFrame->HostEdit->text().toStdString(), "127.0.0.1") << "never a public host";
  EXPECT_EQ(frame.TopicFilterEdit->text().toStdString(), "KAVEX/10000000/full");
  EXPECT_TRUE(frame.ValidateSettings());
  // A host made of a space counts as no host, so blank input cannot enable OK.
  frame.MQTTBrokerSettingsFrame->HostEdit->setText(" ");
  EXPECT_FALSE(frame.ValidateSettings());
  frame.MQTTBrokerSettingsFrame->HostEdit->setText("broker.plant");
  frame.MQTTBrokerSettingsFrame->PortSpinBox->setValue(8883);
  frame.MQTTBrokerSettingsFrame->UseSSLCheckBox->setChecked(true);
  frame.MQTTBrokerSettingsFrame->UsernameEdit->setText("reader");
  frame.MQTTBrokerSettingsFrame->PasswordEdit->setText("pw");
  EXPECT_EQ(frame.MQTTBrokerSettingsFrame->PasswordEdit->echoMode(), QLineEdit::Password);
  // The password starts out masked, and one click on the button shows it in plain text.
  frame.MQTTBrokerSettingsFrame->ShowPasswordButton->click();
  EXPECT_EQ(frame.MQTTBrokerSettingsFrame->PasswordEdit->echoMode(), QLineEdit::Normal);
  frame.TechNumberEdit->setText("12345678");
  // The topic filter is derived from the tech number: typing 12345678 replaces the default
  // 10000000 in the middle level of the topic.
  EXPECT_EQ(frame.TopicFilterEdit->text().toStdString(), "KAVEX/12345678/full");
  TCommunicationTerminalXMVMQTT terminal;
  frame.SetSettings(terminal);
  EXPECT_EQ(terminal.Host(), "broker.plant");
  EXPECT_EQ(terminal.Port(), 8883);
  EXPECT_TRUE(terminal.UseSSL());
  EXPECT_EQ(terminal.Username(), "reader");
  EXPECT_EQ(terminal.Password(), "pw");
  EXPECT_EQ(terminal.TechNumber(), "12345678");
  // A second frame, created after the settings were written, starts with the first one's broker,
  // its password included.
  TCommunicationTerminalXMVMQTTSettingsFrame next;
  EXPECT_EQ(next.MQTTBrokerSettingsFrame->HostEdit->text().toStdString(), "broker.plant");
  EXPECT_EQ(next.MQTTBrokerSettingsFrame->PasswordEdit->text().toStdString(), "pw");
  next.AdjustForMultiple();
  // In MQTT, + matches exactly one topic level, so a single filter takes in the topics of all
  // numbers. The number field has no meaning then and is hidden.
  EXPECT_EQ(next.TopicFilterEdit->text().toStdString(), "KAVEX/+/full");
  EXPECT_TRUE(next.TechNumberEdit->isHidden());
  EXPECT_TRUE(next.ValidateSettings());
  LastMQTTBrokerSettings() = TMQTTCredentials();
}

TEST(MQTTBrokerSettingsFrame, TheConnectionTestLogsTheBrokersAnswerLiveUntilItsWindowCloses) {
  if (!test::MosquittoPresent()) GTEST_SKIP() << "mosquitto is not installed (scripts/deps.txt lists it)";
  test::TMosquittoBroker broker;
  test::TMainThreadScope main;
  TMQTTBrokerSettingsFrame frame;
  frame.GetSettings({"127.0.0.1", broker.Port(), false, "", ""});
  std::string log;
  // The handler is registered before the click because the click does not return until the window
  // is closed. Everything that needs the open window has to happen in here.
  test::WhenShown<TMemoForm>([&](TMemoForm& aForm) {
    EXPECT_EQ(aForm.windowTitle().toStdString(), "Журнал соединения с MQTT-брокером");
    // The broker's answer arrives after the window opens, so the main thread's queue is pumped
    // until it shows up in the memo. Closing the window at once would end the test before the
    // connection was made.
    EXPECT_TRUE(main.PumpUntil([&] { return aForm.Memo->toPlainText().contains("CONNACK"); }, "the broker's answer"));
    // The text is copied out while the window still exists, since the checks run after it has
    // gone.
    log = aForm.Memo->toPlainText().toStdString();
    aForm.OKButton->click();
  });
  frame.ConnectToBrokerButton->click();
  EXPECT_NE(log.find("Подключение к MQTT-брокеру..."), std::string::npos) << log;
  EXPECT_TRUE(log.starts_with("[")) << log;
  // The client went with the window: nothing is queued for it any more.
  main.Dispatcher->ProcessPending();
}

const char* const kRemoteList = R"([
  {"caption":"Котельная","devices":[{"name":"ДОЛМ-3","techNumber":"12345678"},{"name":"Без номера"},
                                     {"name":"РАЛК-9","techNumber":"87654321"}]},
  {"devices":[{"name":"ДОЛМ-3 М","techNumber":"11111111"}]}
])";

// Rows can be hidden while they remain in the tree and in its count, so the hidden ones are
// skipped to get what the user sees.
std::vector<std::string> ShownItems(const TSelectRemoteDeviceForm& aForm) {
  std::vector<std::string> shown;
  for (int i = 0; i < aForm.TreeView->topLevelItemCount(); ++i)
    if (!aForm.TreeView->topLevelItem(i)->isHidden())
      shown.push_back(aForm.TreeView->topLevelItem(i)->text(0).toStdString());
  return shown;
}

TEST(SelectRemoteDeviceForm, ShowsTheChosenWindowsCheckedDevicesAndReturnsThePick) {
  TSelectRemoteDeviceForm form(kRemoteList);
  EXPECT_EQ(form.windowTitle().toStdString(), "Приборы удалённого компьютера");
  ASSERT_EQ(form.DevicesTreesComboBox->count(), 2);
  EXPECT_EQ(form.DevicesTreesComboBox->itemText(1).toStdString(), "Неизвестное окно");
  EXPECT_EQ(ShownItems(form), (std::vector<std::string>{"ДОЛМ-3 {12345678}", "РАЛК-9 {87654321}"}));
  // There is nothing to accept until a row is selected, so OK starts disabled.
  EXPECT_FALSE(form.OKButton->isEnabled());
  form.DevicesTreesComboBox->setCurrentIndex(1);
  EXPECT_EQ(ShownItems(form), (std::vector<std::string>{"ДОЛМ-3 М {11111111}"}));
  std::string name, number;
  // Switching to the other window selects no device, so the form has no pick to return.
  EXPECT_FALSE(form.SelectedDevice(name, number));

  // A double-click accepts; Cancel gives nothing.
  test::WhenShown<TSelectRemoteDeviceForm>([](TSelectRemoteDeviceForm& aForm) {
    // Row 1 is РАЛК-9, although it is third in the JSON: the device without a number between the
    // two takes up no row.
    QTreeWidgetItem* item = aForm.TreeView->topLevelItem(1);
    item->setSelected(true);
    EXPECT_TRUE(aForm.OKButton->isEnabled());
    // The signal is emitted directly in place of a real double-click. The row was selected
    // beforehand, because the form returns the selected row when it closes.
    emit aForm.TreeView->itemDoubleClicked(item, 0);
  });
  ASSERT_TRUE(SelectRemoteDevice(kRemoteList, name, number));
  EXPECT_EQ(name, "РАЛК-9");
  EXPECT_EQ(number, "87654321");
  test::WhenShown<TSelectRemoteDeviceForm>([](TSelectRemoteDeviceForm& aForm) {
    EXPECT_EQ(aForm.DevicesTreesComboBox->count(), 0);
    aForm.CancelButton->click();
  });
  // JSON that is not an array still opens the form, only with no windows in it. The name and
  // number still hold РАЛК-9 from the call before, and the checks at the end show that a cancelled
  // call clears them.
  EXPECT_FALSE(SelectRemoteDevice("{\"not\":\"an array\"}", name, number));
  // The second element is a number where a window is expected. The window read before it stays in
  // the list, but none is made current, so its device is not shown.
  TSelectRemoteDeviceForm cut(R"([{"caption":"A","devices":[{"name":"x","techNumber":"12345678"}]},7])");
  EXPECT_EQ(cut.DevicesTreesComboBox->count(), 1);
  EXPECT_EQ(cut.DevicesTreesComboBox->currentIndex(), -1) << "filling stopped: no window chosen";
  EXPECT_EQ(ShownItems(cut), std::vector<std::string>{});
  EXPECT_EQ(name, "");
  EXPECT_EQ(number, "");
}

TEST(WiFiConfigurationForm, ShowsTheRecordKeepsThePeriodRulesAndWritesItBack) {
  TKavexPassiveJSONWiFiConfiguration configuration;
  SetKavexPassiveJSONWiFiText(configuration.AccessPoint, "Sklad");
  SetKavexPassiveJSONWiFiText(configuration.Password, "pass1234");
  // The address is held with its first part in the highest byte: C0 A8 00 0A is 192.168.0.10.
  configuration.ServerAddress = 0xC0A8000A;
  // This port is shown as it was read, but the field is disabled, and OK writes 16445 in its
  // place.
  configuration.ServerPort = 1234;
  configuration.RecordPeriod = 60;
  // The send period is stored as a number of record periods: 10 times 60 s gives the 10 minutes
  // that the form shows.
  configuration.SendPeriodFactor = 10;
  test::WhenShown<TKavexPassiveJSONWiFiConfigurationForm>([](TKavexPassiveJSONWiFiConfigurationForm& aForm) {
    EXPECT_EQ(aForm.windowTitle().toStdString(), "Конфигурация Wi-Fi");
    EXPECT_EQ(aForm.StatisticPeriodTimeEdit->time(), QTime(0, 1, 0));
    EXPECT_EQ(aForm.SendPeriodTimeEdit->time(), QTime(0, 10, 0));
    EXPECT_EQ(aForm.ServerEdit->text().toStdString(), "192.168.0.10");
    EXPECT_EQ(aForm.PortSpinBox->value(), 1234);
    EXPECT_FALSE(aForm.PortSpinBox->isEnabled());
    EXPECT_EQ(aForm.PasswordEdit->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(aForm.OKButton->isEnabled());
    aForm.OKButton->click();
  });
  // The form edits a copy, so the original remains to compare with and to fill the second form
  // from.
  TKavexPassiveJSONWiFiConfiguration written = configuration;
  ASSERT_TRUE(ExecutePassiveJSONWiFiConfigurationForm(written));
  EXPECT_EQ(written.RecordPeriod, 60);
  EXPECT_EQ(written.SendPeriodFactor, 10);
  EXPECT_EQ(written.ServerPort, 16445);
  EXPECT_EQ(written.ServerAddress, 0xC0A8000Au);
  EXPECT_EQ(written.AccessPoint, configuration.AccessPoint);

  TKavexPassiveJSONWiFiConfigurationForm form;
  form.GetConfiguration(configuration);
  // The cases build on one another, as each edit starts from the periods the last one left. The
  // record period is at least a minute, and the send period is rounded to whole records, at least
  // one: 149 s becomes 2 records of 60 s, 151 s becomes 3, and 40 s becomes 1. Raising the record
  // period to 2 minutes then lifts a send period of 1 minute to 2.
  struct TCase {
    QTimeEdit* Edit;
    QTime Typed;
    QTime Record, Send;
  } cases[] = {
      {form.StatisticPeriodTimeEdit, QTime(0, 0, 30), QTime(0, 1, 0), QTime(0, 10, 0)},
      {form.SendPeriodTimeEdit, QTime(0, 2, 29), QTime(0, 1, 0), QTime(0, 2, 0)},
      {form.SendPeriodTimeEdit, QTime(0, 2, 31), QTime(0, 1, 0), QTime(0, 3, 0)},
      {form.SendPeriodTimeEdit, QTime(0, 0, 40), QTime(0, 1, 0), QTime(0, 1, 0)},
      {form.StatisticPeriodTimeEdit, QTime(0, 2, 0), QTime(0, 2, 0), QTime(0, 2, 0)},
  };
  for (const TCase& c : cases) {
    c.Edit->setTime(c.Typed);
    EXPECT_EQ(form.StatisticPeriodTimeEdit->time(), c.Record) << c.Typed.toString().toStdString();
    EXPECT_EQ(form.SendPeriodTimeEdit->time(), c.Send) << c.Typed.toString().toStdString();
  }
  // The first address lacks a part, and the second has parts padded with zeros. Both turn the
  // field red and disable OK.
  for (const char* bad : {"192.168.0", "192.168.000.010"}) {
    form.ServerEdit->setText(bad);
    EXPECT_EQ(TextColor(form.ServerEdit), QColor::fromRgba(MarkRed)) << bad;
    EXPECT_FALSE(form.OKButton->isEnabled()) << bad;
  }
  form.ServerEdit->setText("192.168.0.10");
  EXPECT_EQ(TextColor(form.ServerEdit), QColor::fromRgba(MarkBlack));
  EXPECT_TRUE(form.OKButton->isEnabled());
  // The name field of the record has 32 bytes, the last of which stays zero, so of 40 typed
  // characters 31 are kept.
  form.AccessPointEdit->setText(QString(40, 'A'));
  EXPECT_EQ(form.AccessPointEdit->text().size(), 31);
}

// A radio modem as the frame sees it: the clients it hears, or a failure to ask.
class TFakeDataSource : public test::TTestDevice, public IDataSource {
 public:
  // The clients all report the same measurement and name, so only their address and timestamp tell
  // the rows of the picker apart.
  struct TClient : TClientData {
    std::string FormatMeasures() const override { return "21.5 °C"; }
    std::string CommonName() const override { return "ДОЛМ-3 М 4-1"; }
  };
  std::vector<TClientDataRef> OnAir;
  bool ReadFails = false;
  // The queries for stored client data answer that there is none. The test works with the devices
  // on air alone.
  int32_t ClientDataCount(int32_t) override { return 0; }
  std::vector<TClientDataRef> ExtractClientData(int32_t) override { return {}; }
  bool PeekClientData(int32_t, TClientDataRef&) override { return false; }
  // A failed read empties the output as well as returning false, so the caller can tell a failure
  // from a successful read that heard nobody.
  bool ReadDevicesOnAir(std::vector<TClientDataRef>& aClientDatas) override {
    aClientDatas = ReadFails ? std::vector<TClientDataRef>{} : OnAir;
    return !ReadFails;
  }
  static TClientDataRef Client(int32_t aAddress, int64_t aTimestamp) {
    auto client = std::make_shared<TClient>();
    client->Address = aAddress;
    client->Timestamp = aTimestamp;
    return client;
  }
};

TEST(XMVInternalSettingsFrame, TakesADataSourceMarksItsTakenAddressesAndPicksFromTheAir) {
  test::TMainThreadScope main;
  auto source = MakeDeviceRef(std::make_unique<TFakeDataSource>());
  // The reference keeps ownership of the device. This pointer only gives access to the fake's own
  // fields and is valid as long as source is.
  auto* modem = static_cast<TFakeDataSource*>(source.get());
  modem->SetName("Радиомодем");
  modem->SetTechNumber("30000001");
  // The newer client is put first, with 9 a minute later than 5, so the picker shows them in order
  // of time only if the frame sorts them.
  modem->OnAir = {TFakeDataSource::Client(9, 1773144060000), TFakeDataSource::Client(5, 1773144000000)};
  auto plain = MakeDeviceRef(std::make_unique<test::TTestDevice>());
  // The device list is shared by the whole process, so both devices are taken out again at the end
  // of the test, or later tests would find them.
  Devices().Add(source);
  Devices().Add(plain);
  TFixedTerminalValuesInUse helper;
  helper.XMVInternal = {{source->GUID(), {5}}};

  TCommunicationTerminalSettingsFrame host;
  auto* frame = Prepare<TCommunicationTerminalXMVInternalSettingsFrame>(
      host, Class<TCommunicationTerminalXMVInternal>(), &helper);
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(host.ValidateSettings()) << "no source yet";
  EXPECT_FALSE(frame->DevicesOnAirSpeedButton->isEnabled());
  // Having a device chosen is not enough: the plain one does not implement IDataSource, so the
  // settings stay invalid.
  frame->SetDataSource(plain.get());
  EXPECT_FALSE(host.ValidateSettings()) << "a device that is no data source";
  frame->SetDataSource(source.get());
  EXPECT_EQ(frame->DataSourceButton->text().toStdString(), "Радиомодем {30000001}");
  EXPECT_EQ(frame->DataSourceButton->accessibleName(), frame->DataSourceButton->text());
  EXPECT_TRUE(host.ValidateSettings());
  // Address 5 is taken on this very source, since the helper lists addresses under the source's
  // GUID.
  frame->ClientAddressSpinBox->setValue(5);
  EXPECT_FALSE(frame->AddressRestrictedHintLabel->isHidden());
  EXPECT_EQ(TextColor(frame->ClientAddressSpinBox), QColor::fromRgba(MarkDarkGoldenrod));
  EXPECT_TRUE(host.ValidateSettings()) << "a warning only";

  // The clients on air, oldest first; the pick sets the address.
  main.Dialogs->Picks = {1};
  frame->DevicesOnAirSpeedButton->click();
  ASSERT_EQ(main.Dialogs->Pickers.size(), 1u);
  const auto& picker = main.Dialogs->Pickers[0];
  EXPECT_EQ(picker.Caption, "Приборы источника данных");
  EXPECT_EQ(picker.Headers, (std::vector<std::string>{"Прибор", "Адрес", "Данные", "Дата/время"}));
  ASSERT_EQ(picker.Rows.size(), 2u);
  // Address 5 comes first because its data are older, so the pick of row 1 stands for address 9,
  // which is free and clears the hint.
  EXPECT_EQ(picker.Rows[0][1], "5");
  EXPECT_EQ(picker.Rows[1][0], "ДОЛМ-3 М 4-1");
  EXPECT_TRUE(picker.Rows[1][2].starts_with("21.5 °C, ")) << picker.Rows[1][2];
  EXPECT_EQ(frame->ClientAddressSpinBox->value(), 9);
  EXPECT_TRUE(frame->AddressRestrictedHintLabel->isHidden());
  // A failed read gives a message and no new picker, and address 9 stays in the frame, as the
  // written settings show.
  modem->ReadFails = true;
  frame->DevicesOnAirSpeedButton->click();
  EXPECT_EQ(main.Dialogs->Messages, std::vector<std::string>{"Ошибка получения списка приборов источника данных!"});

  auto written = std::dynamic_pointer_cast<TCommunicationTerminalXMVInternal>(host.SetSettings());
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->DataSource(), source->GUID());
  EXPECT_EQ(written->ClientAddress(), 9);

  // The device that has address 5 on that source keeps it unmarked.
  TCommunicationTerminalXMVInternal own;
  own.SetDataSource(source->GUID());
  own.SetClientAddress(5);
  // The same host now edits a terminal that already has address 5 on this source, so the address
  // that was marked before is plain.
  host.ApplyRestrictions(own);
  host.GetSettings(own);
  EXPECT_EQ(frame->ClientAddressSpinBox->value(), 5);
  EXPECT_TRUE(frame->AddressRestrictedHintLabel->isHidden());
  Devices().Extract(plain.get());
  Devices().Extract(source.get());
}

// The desktop's answer to the instrument's question: the dialog itself.
class TWiFiFormDialogs : public test::TPickingDialogs {
 public:
  // The km:: prefix is needed: inside this method the bare name means the method itself, and the
  // call would recurse without end.
  bool ExecutePassiveJSONWiFiConfigurationForm(TKavexPassiveJSONWiFiConfiguration& aConfiguration) override {
    return km::ExecutePassiveJSONWiFiConfigurationForm(aConfiguration);
  }
};

TEST(WiFiConfigurationForm, WritesTheBlockOfAnEmulatedDOLM3M41AndReadsItBack) {
  test::TConfigurationScope configuration;
  test::TMainThreadScope main;
  auto dialogs = std::make_shared<TWiFiFormDialogs>();
  SetUserDialogs(dialogs);
  test::TFakeHIDScope hid;
  auto instrument = std::make_shared<test::TFakeHIDInstrument>();
  // The memory starts from the emulator's profile of the instrument, so the device object talks to
  // realistic contents instead of an empty block.
  emulator::ApplyProfile(instrument->Memory, emulator::ReadProfile("dolm3-m41", KM_EMULATOR_PATH));
  instrument->PID = 0x111B;
  hid.Backend->Plug("/dev/hidraw7", instrument);
  auto terminal = std::make_shared<TCommunicationTerminalKavexUSB>();
  const std::string id = instrument->Memory.WireIdentification();
  // The number is the last word of the identification string: rfind finds the last space, and the
  // text after it is taken. The terminal then looks for the instrument that was just plugged in.
  terminal->SetTechNumber(id.substr(id.rfind(' ') + 1));
  TDeviceDOLM3M41 device;
  device.SetCommunicationTerminal(terminal);

  // 31 characters is the longest name that leaves room for the closing zero, which is checked in
  // the stored record below.
  const std::string accessPoint(31, 'W');
  test::WhenShown<TKavexPassiveJSONWiFiConfigurationForm>([&](TKavexPassiveJSONWiFiConfigurationForm& aForm) {
    aForm.AccessPointEdit->setText(QString::fromStdString(accessPoint));
    aForm.PasswordEdit->setText("pass-1234");
    aForm.ServerEdit->setText("192.168.0.10");
    // The record period is set before the send period, because the send period is rounded to a
    // multiple of it as soon as it is entered. With 120 s in place, 9 minutes is 540 s, or 4.5
    // records.
    aForm.StatisticPeriodTimeEdit->setTime(QTime(0, 2, 0));
    aForm.SendPeriodTimeEdit->setTime(QTime(0, 9, 0));  // 4.5 records: halves to even, 4
    aForm.WiFiActiveCheckBox->setChecked(true);
    aForm.OKButton->click();
  });
  // The menu item runs the whole chain in one call: it reads the block, opens the dialog that the
  // handler above fills in, and writes the result. The single message reports that the write went
  // through.
  device.ConfigureWiFiMenuItemOnClick();
  ASSERT_EQ(dialogs->Messages, std::vector<std::string>{"Конфигурация записана"});
  std::vector<uint8_t> block;
  {
    // The memory is shared with the code that serves the instrument's requests, so the block is
    // copied under the lock, which is released before the decoding and the checks.
    std::lock_guard guard(instrument->Lock);
    block = *instrument->Memory.Read('I', KavexPassiveJSONWiFiBlockAddress, KavexPassiveJSONWiFiBlockSize);
  }
  TKavexPassiveJSONWiFiConfiguration stored;
  ASSERT_TRUE(DecodeKavexPassiveJSONWiFiConfiguration(block, stored));
  EXPECT_EQ(KavexPassiveJSONWiFiText(stored.AccessPoint), accessPoint);
  EXPECT_EQ(stored.AccessPoint[31], 0);
  EXPECT_EQ(stored.ServerAddress, 0xC0A8000Au);
  EXPECT_EQ(stored.ServerPort, 16445);
  EXPECT_EQ(stored.RecordPeriod, 120);
  EXPECT_EQ(stored.SendPeriodFactor, 4);
  EXPECT_TRUE(stored.Active);

  // Opened again, the dialog shows what the instrument now holds; Cancel writes nothing.
  test::WhenShown<TKavexPassiveJSONWiFiConfigurationForm>([&](TKavexPassiveJSONWiFiConfigurationForm& aForm) {
    EXPECT_EQ(aForm.AccessPointEdit->text().toStdString(), accessPoint);
    EXPECT_EQ(aForm.PasswordEdit->text().toStdString(), "pass-1234");
    EXPECT_EQ(aForm.ServerEdit->text().toStdString(), "192.168.0.10");
    EXPECT_EQ(aForm.StatisticPeriodTimeEdit->time(), QTime(0, 2, 0));
    // 9 minutes was entered, but the instrument holds 4 records of 120 s, so 8 minutes comes back.
    EXPECT_EQ(aForm.SendPeriodTimeEdit->time(), QTime(0, 8, 0));
    EXPECT_TRUE(aForm.WiFiActiveCheckBox->isChecked());
    aForm.CancelButton->click();
  });
  device.ConfigureWiFiMenuItemOnClick();
  // Still the one message from the first run, so cancelling did not report another write.
  EXPECT_EQ(dialogs->Messages.size(), 1u);
  SetUserDialogs(nullptr);
}

TEST(WiFiConfigurationForm, TheDesktopsOperatorDialogsOpenIt) {
  RegisterQtUserDialogs();
  TKavexPassiveJSONWiFiConfiguration configuration;
  configuration.RecordPeriod = 60;
  configuration.SendPeriodFactor = 1;
  // Cancel makes the call return false, but so would a call that opened nothing. The flag shows
  // that the form really appeared.
  bool shown = false;
  test::WhenShown<TKavexPassiveJSONWiFiConfigurationForm>([&](TKavexPassiveJSONWiFiConfigurationForm& aForm) {
    shown = true;
    aForm.CancelButton->click();
  });
  EXPECT_FALSE(UserDialogs().ExecutePassiveJSONWiFiConfigurationForm(configuration));
  EXPECT_TRUE(shown);
  // The registered dialogs are global, so they are removed again for the tests that follow.
  SetUserDialogs(nullptr);
}

// ---- pictures ----

TEST(RemoteTerminalFramesPictures, EveryFrameThePickerAndTheWiFiDialogInBothLanguages) {
  TFixedTerminalValuesInUse helper;
  helper.ModbusTCP = {{"192.168.0.1:502", {1}}};
  struct TCase {
    std::string Name;
    const TCommunicationTerminalClass* Class;
  } cases[] = {
      {"ModbusTCP", &Class<TCommunicationTerminalModbusTCP>()},
      {"OPC", &Class<TCommunicationTerminalOPC>()},
      {"XMVInternal", &Class<TCommunicationTerminalXMVInternal>()},
      {"KavexPassiveJSONWiFi", &Class<TCommunicationTerminalKavexPassiveJSONWiFi>()},
      {"XMVMQTT", &Class<TCommunicationTerminalXMVMQTT>()},
      {"XMVEthernet", &Class<TCommunicationTerminalXMVEthernet>()},
  };
  for (const TCase& c : cases)
    test::SavePicturesInBothLanguages("CommunicationTerminalSettingsForm-" + c.Name, [&](const std::string& aName) {
      // The form is built anew inside the callback, so that its texts are loaded in the language
      // that is in force for that picture.
      TCommunicationTerminalSettingsForm form;
      TCommunicationTerminalSettingsFrame& host = *form.CommunicationTerminalSettingsFrame;
      host.AssignCommunicationTerminalSettingsFrameHelper(&helper);
      host.AdjustAvailableCommunicationTerminals({c.Class});
      // The cast succeeds for the OPC case and is null for the others, which are pictured with
      // their starting values. The OPC frame has no class ID at first, so it is filled in to show
      // a complete form.
      if (auto* opc = dynamic_cast<TCommunicationTerminalOPCSettingsFrame*>(
              host.CommunicationTerminalSettingsFrame(*c.Class))) {
        opc->HostEdit->setText("scada-2");
        opc->ClassIDEdit->setText(test::TFakeOPCServer::ClassID);
        opc->UsePrivateSecurityCheckBox->setChecked(true);
        opc->UsernameEdit->setText("operator");
        opc->PasswordEdit->setText("secret");
      }
      form.Idle();
      // A failed ASSERT returns from this callback alone, so the remaining pictures are still
      // taken.
      ASSERT_NE(host.VisibleCommunicationTerminalSettingsFrame(), nullptr) << c.Name;
      // The picture tests also check accessibility: a control without a name would appear in this
      // list and fail the test by name.
      EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{}) << aName;
      test::SavePicture(form, aName);
    });
  test::SavePicturesInBothLanguages("SelectRemoteDeviceForm", [](const std::string& aName) {
    TSelectRemoteDeviceForm form(kRemoteList);
    // A selected row makes the picture show the form with OK enabled.
    form.TreeView->topLevelItem(0)->setSelected(true);
    EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{}) << aName;
    test::SavePicture(form, aName);
  });
  test::SavePicturesInBothLanguages("KavexPassiveJSONWiFiConfigurationForm", [](const std::string& aName) {
    TKavexPassiveJSONWiFiConfigurationForm form;
    TKavexPassiveJSONWiFiConfiguration configuration;
    SetKavexPassiveJSONWiFiText(configuration.AccessPoint, "Sklad-2");
    configuration.ServerAddress = 0xC0A8000A;
    configuration.ServerPort = 16445;
    configuration.RecordPeriod = 60;
    configuration.SendPeriodFactor = 10;
    configuration.Active = true;
    form.GetConfiguration(configuration);
    EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{}) << aName;
    test::SavePicture(form, aName);
  });
  test::SavePicturesInBothLanguages("PassiveJSONDeviceSearchProgress", [](const std::string& aName) {
    TProgressForm form(nullptr, LoadResString(SPassiveJSONSearchCaption), PassiveJSONSearchLabel(3), -1, true);
    test::SavePicture(form, aName);
  });
  // The log is written out by hand with fixed times, so the picture needs no broker and is the
  // same on each run.
  test::SavePicturesInBothLanguages("MQTTBrokerConnectionLog", [](const std::string& aName) {
    // The log's lines are written in the interface's language of the test.
    TMemoForm form(LoadResString(SMQTTConnectionLogCaption),
                   "[10.03.2026 12:00:00] " +
                       test::InLanguage("Подключение к MQTT-брокеру...", "Connecting to MQTT-broker...") +
                       "\r\n[10.03.2026 12:00:00] CONNACK",
                   false);
    test::SavePicture(form, aName);
  });
}

}  // namespace
}  // namespace km
