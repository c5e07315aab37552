// End to end: the add-remote-devices dialog lists the windows and devices of a running
// XMVService over TCP JSON, of a crafted LIST answer, and of the documents retained on a
// mosquitto broker, and adds them to windows of this instance.
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalXMVEthernetUnit.h"
#include "comm/DeviceCommunicationThreadUnit.h"
#include "comm/DeviceXMVRemoteUnit.h"
#include "dialogs/ui/AddXMVDeviceFormUnit.h"
#include "dialogs/ui/CommunicationTerminalSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalXMVEthernetSettingsFrameUnit.h"
#include "dialogs/ui/CommunicationTerminalXMVMQTTSettingsFrameUnit.h"
#include "dialogs/ui/MQTTBrokerSettingsFrameUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesTreeFrameUnit.h"

#include "DialogTestSupport.h"
#include "ShellTestSupport.h"
#include "tests/comm/MQTTTestSupport.h"
#include "tests/comm/ScriptedLineServer.h"
#include "tests/dialogs/TerminalFramesTestSupport.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/FixedPort.h"
#include "tests/support/Sqlite3.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>

namespace km {
namespace {

// The TCP JSON frame the dialog opens with, pointed at this computer.
TCommunicationTerminalXMVEthernetSettingsFrame* LocalEthernetFrame(TAddXMVDeviceForm& aForm) {
  // The cast gives null when another terminal's frame is visible, so callers assert the result
  // before they use it. Only the host is set here; the port stays as the frame has it, and a test
  // whose server listens elsewhere sets PortSpinBox itself.
  auto* ethernet = dynamic_cast<TCommunicationTerminalXMVEthernetSettingsFrame*>(
      aForm.CommunicationTerminalSettingsFrame->VisibleCommunicationTerminalSettingsFrame());
  if (ethernet) ethernet->HostEdit->setText("127.0.0.1");
  return ethernet;
}

TEST(AddXMVDeviceFormEndToEnd, ListsTheServicesWindowsAndAddAllSkipsNumbersOfTheSystem) {
  // The service is not told a port and LocalEthernetFrame leaves the dialog's port alone, so both
  // sides meet at the default one. It has to be held before the service starts, or the dialog
  // could list the devices of some other process.
  test::TFixedPort port(TCommunicationTerminalXMVEthernet::DefaultPort);
  ASSERT_TRUE(port.Held());
  test::TConfigurationScope configuration;
  // The devices and tcpserver.ini are written into the scope's folder before the service is
  // started on that same folder, so they are there when it starts up.
  for (const auto& [name, number] : {std::pair<std::string, std::string>{"Склад", "00000001"}, {"Цех", "00000002"}}) {
    auto device = test::MakeKavexDevice(name, std::make_shared<TCommunicationTerminalKavexUDP>(), {});
    device->SetTechNumber(number);
    SaveDevice(*device);
  }
  configuration.Write("tcpserver.ini", "[TCPServer]\nActive=1\nFullAccess=1\n");
  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  // A started service does not yet mean an open port. The connection is tried until it is
  // accepted, because the dialog's Refresh below asks only once.
  ASSERT_TRUE(test::WaitUntil([] { return test::PortAccepts(TCommunicationTerminalXMVEthernet::DefaultPort); },
                              "the service's TCP JSON server"));

  test::TMainThreadScope main;
  // "Склад" is already in the system, in another window.
  auto elsewhere = MakeDeviceRef(std::make_unique<test::TTestDevice>());
  // Only the number equals that of "Склад": the device is of another class and got no name here.
  // That is enough for the dialog to treat the listed one as present.
  elsewhere->SetTechNumber("00000001");
  Devices().Add(elsewhere);
  TDevicesTreeFrame window(false);
  TAddXMVDeviceForm form(&window, nullptr);
  auto* ethernet = LocalEthernetFrame(form);
  ASSERT_NE(ethernet, nullptr);
  form.RefreshButton->click();
  EXPECT_EQ(main.Dialogs->Messages, std::vector<std::string>{});
  // The service has two devices and neither was put in a window, so they come under a single entry
  // for lost and found devices.
  ASSERT_EQ(form.DevicesTreesComboBox->count(), 1);
  EXPECT_EQ(form.DevicesTreesComboBox->itemText(0).toStdString(), "Потерянные и найденные приборы");
  ASSERT_EQ(form.StringGrid->rowCount(), 2);
  // The service lists its devices in the order of their files' names, which are random GUIDs.
  const int taken = form.StringGrid->item(0, 1)->text() == "00000001" ? 0 : 1;
  // There are exactly two rows, asserted above, so the other index is 1 - taken: 0 gives 1 and 1
  // gives 0. The checks below then hold in either order of the files.
  const int free = 1 - taken;
  EXPECT_EQ(form.StringGrid->item(taken, 0)->text().toStdString(), "Склад");
  EXPECT_EQ(form.StringGrid->item(free, 0)->text().toStdString(), "Цех");
  EXPECT_EQ(form.StringGrid->item(free, 1)->text().toStdString(), "00000002");
  // The number's colour marks a device that the system already has; the free row must differ from
  // it.
  EXPECT_EQ(form.StringGrid->item(taken, 1)->foreground().color(), QColor(0xB8, 0x86, 0x0B));
  EXPECT_NE(form.StringGrid->item(free, 1)->foreground().color(), QColor(0xB8, 0x86, 0x0B));
  // Add one follows the selected row, while Add all needs just one free row in the list. That is
  // why the first goes off on the taken row and the second is on although one of the two devices
  // is taken.
  form.StringGrid->selectRow(taken);
  EXPECT_FALSE(form.AddOneButton->isEnabled());
  form.StringGrid->selectRow(free);
  EXPECT_TRUE(form.AddOneButton->isEnabled());
  EXPECT_TRUE(form.AddAllButton->isEnabled());

  form.AddAllButton->click();
  EXPECT_EQ(main.Dialogs->Messages, std::vector<std::string>{});
  const auto attached = window.AttachedDevices();
  // Two rows were listed and one was skipped without a message, so a single device arrives, as a
  // TDeviceXMVRemote and not as a copy of the service's own device class.
  ASSERT_EQ(attached.size(), 1u);
  EXPECT_NE(dynamic_cast<TDeviceXMVRemote*>(attached[0].get()), nullptr);
  EXPECT_EQ(attached[0]->TechNumber(), "00000002");
  EXPECT_EQ(attached[0]->Name(), "Цех");
  EXPECT_EQ(attached[0]->PollPeriod(), 10000);
  // Now both listed numbers are in the system, 00000001 from before and 00000002 by the click, so
  // neither button has anything left to add.
  EXPECT_FALSE(form.AddAllButton->isEnabled());
  EXPECT_FALSE(form.AddOneButton->isEnabled());

  EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{});
  test::SavePicturesInBothLanguages("AddXMVDeviceForm", [&](const std::string& aName) {
    // A new form is built inside the callback for each picture, so its texts are made in the
    // language set for that picture. StoreList feeds it a parsed document directly, and no
    // connection is needed.
    TAddXMVDeviceForm shown(&window, nullptr);
    shown.StoreList(
        &TCommunicationTerminalXMVEthernet::StaticClass(),
        TAddXMVDeviceModel::ParseDevicesList(
            R"([{"caption":"Котельная","devices":[{"name":"Склад","techNumber":"00000001","inactive":true},)"
            R"({"name":"Котёл","techNumber":"00000003","communicationTerminal":"USB"}]}])"));
    EXPECT_EQ(test::UnnamedControls(shown), std::vector<std::string>{});
    test::SavePicture(shown, aName);
  });
  // Devices() is shared by the tests of this process. A device left in it would make its number
  // count as taken in the next test.
  Devices().Clear();
}

// A device added through the dialog gets its database at once, as one made by the wizard or a
// paste: its first polls are stored and "Синхронизировать данные измерений" fills it, without a
// restart of the program.
TEST(AddXMVDeviceFormEndToEnd, AnAddedDeviceStoresItsPollsAndSynchronisesWithoutARestart) {
  using namespace std::chrono_literals;
  test::TFixedPort port(TCommunicationTerminalXMVEthernet::DefaultPort);
  ASSERT_TRUE(port.Held());
  auto emulator = test::StartEmulator(test::KavexUDPLink(), {"--set", "R:0000=00009A41"});
  test::TConfigurationScope serving;
  auto original = test::MakeKavexDevice("Котельная", test::TerminalFor(test::KavexUDPLink(), *emulator),
                                        {test::KavexDouble(0, 4, 2)});
  original->SetTechNumber("00000031");
  // Autostart makes the service poll without anyone asking, and the statistic settings make it
  // store what it polled. Without them the wait for rows below would run out.
  original->SetAutostart(true);
  original->SetPollPeriod(1000);
  original->SetWriteStatistic(true);
  original->SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
  SaveDevice(*original);
  serving.Write("tcpserver.ini", "[TCPServer]\nActive=1\nFullAccess=1\n");
  // A device's database is named by its GUID. The mirror made later has a GUID and a data folder
  // of its own, so the test follows two separate files.
  const std::string originalDatabase = serving.File("databases/" + original->GUID().ToString() + ".sqlite3");
  test::TServiceRun service(serving.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  // The count is 0 while the file does not exist, so the waits below may ask before the database
  // is made. Empty output also becomes 0 through atoi. A condition of "1" is true for each row and
  // counts the whole table.
  const auto rows = [](const std::string& aDatabase, const std::string& aWhere) {
    return std::filesystem::exists(aDatabase)
               ? std::atoi(test::Sqlite3Raw(aDatabase, "SELECT count(*) FROM STATISTIC WHERE " + aWhere).Output.c_str())
               : 0;
  };
  // Several rows must exist on the other side before this instance joins; otherwise the
  // synchronisation would have no history to bring.
  ASSERT_TRUE(test::WaitUntil([&] { return rows(originalDatabase, "1") >= 3; }, "rows of the other instance", 60s));
  ASSERT_TRUE(test::WaitUntil([] { return test::PortAccepts(TCommunicationTerminalXMVEthernet::DefaultPort); },
                              "the service's TCP JSON server"));

  // This instance, on a folder of its own, with its polling threads.
  test::TConfigurationScope configuration;
  test::TMainThreadScope main;
  TDeviceCommunicationThreads pool;
  SetDevicePollingPool(&pool);
  TDevicesTreeFrame window(false);
  {
    // The form lives only in this block. Everything after it works with the device that the window
    // holds, which shows that an added device does not depend on the dialog.
    TAddXMVDeviceForm form(&window, nullptr);
    ASSERT_NE(LocalEthernetFrame(form), nullptr);
    form.RefreshButton->click();
    ASSERT_EQ(form.StringGrid->rowCount(), 1);
    form.AddAllButton->click();
    EXPECT_EQ(main.Dialogs->Messages, std::vector<std::string>{});
  }
  ASSERT_EQ(window.AttachedDevices().size(), 1u);
  TDeviceRef device = window.AttachedDevices()[0];
  // The mirror is the same object as device, seen as the class that has
  // SynchronizeAndParseStatistic. The raw pointer is good only as long as the device is, so device
  // stays in scope to the end.
  auto* mirror = dynamic_cast<TDeviceXMVRemote*>(device.get());
  ASSERT_NE(mirror, nullptr);
  const std::string database = configuration.File("databases/" + device->GUID().ToString() + ".sqlite3");
  EXPECT_TRUE(std::filesystem::exists(database)) << "no database before the first poll";

  device->StartPolling();
  // Rows with DataSource 0 come from this instance's own polls and rows with DataSource 1 from the
  // synchronisation. The two steps are told apart by this column.
  EXPECT_TRUE(test::WaitUntil([&] { return rows(database, "DataSource = 0") >= 1; }, "a stored poll", 60s));
  device->StopPolling();

  // Every row the other instance stored by now is here afterwards (a row a poll brought already
  // keeps its place).
  const int stored = rows(originalDatabase, "1");
  // The range from 0 to now takes in the whole history. The stored rows were counted before this
  // call because the service goes on polling: a count made afterwards could include rows written
  // too late to be fetched, and the comparison below would fail by chance.
  EXPECT_NO_THROW(mirror->SynchronizeAndParseStatistic(0, NowUnixMs(), nullptr));
  EXPECT_GE(rows(database, "DataSource = 1"), 1);
  // All rows are counted here, whatever their source, since a moment that a poll had already
  // stored keeps its row and does not appear again with DataSource 1.
  EXPECT_GE(rows(database, "1"), stored);
  pool.Clear();
  // The registered pointer refers to a local object, so it is reset while the pool still exists,
  // after its threads were cleared.
  SetDevicePollingPool(nullptr);
  Devices().Clear();
  EXPECT_EQ(service.Signal(SIGTERM), 0);
}

std::vector<std::string> Combo(const QComboBox& aCombo) {
  std::vector<std::string> texts;
  for (int i = 0; i < aCombo.count(); ++i) texts.push_back(aCombo.itemText(i).toStdString());
  return texts;
}

// Column 1 holds the number. Each row needs an item there, because the pointer is used without a
// check.
std::vector<std::string> Numbers(const QTableWidget& aGrid) {
  std::vector<std::string> numbers;
  for (int row = 0; row < aGrid.rowCount(); ++row) numbers.push_back(aGrid.item(row, 1)->text().toStdString());
  return numbers;
}

// The numbers come in the window's order. Where that depends on the order in which a broker
// delivered its documents, the caller sorts them before comparing.
std::vector<std::string> AttachedNumbers(const TDevicesTreeFrame& aWindow) {
  std::vector<std::string> numbers;
  for (const auto& device : aWindow.AttachedDevices()) numbers.push_back(device->TechNumber());
  return numbers;
}

// What the other side sent is checked before anything is listed: numbers of seven digits or with
// a sign are not offered; windows without a GUID share one entry under the first one's caption.
TEST(AddXMVDeviceFormEndToEnd, ACraftedListIsCheckedAndWindowsWithoutGuidShareOneEntry) {
  test::TConfigurationScope configuration;
  test::TMainThreadScope main;
  // The server's thread reads the answer the test changes between requests.
  std::mutex answerLock;
  std::string answer;
  auto setAnswer = [&](std::string aAnswer) {
    std::lock_guard lock(answerLock);
    answer = std::move(aAnswer);
  };
  // The callback ignores the request and gives the same answer to any line; what was asked is
  // checked later through Requests(). The lock and the answer are declared before the server, so
  // they outlive its thread.
  test::TScriptedLineServer server([&](const std::string&) {
    std::lock_guard lock(answerLock);
    return answer;
  });
  TDevicesTreeFrame window(false);
  TAddXMVDeviceForm form(&window, nullptr);
  auto* ethernet = LocalEthernetFrame(form);
  ASSERT_NE(ethernet, nullptr);
  ethernet->PortSpinBox->setValue(server.Port());

  // Data is only the value of the "data" field; the loop wraps it into an answer. Windows are the
  // expected entries in order, and FirstWindowNumbers the grid's rows for the entry that is shown
  // right after a refresh.
  struct TCase {
    const char* Name;
    std::string Data;
    std::vector<std::string> Windows;
    std::vector<std::string> FirstWindowNumbers;
  } cases[] = {
      {"captioned",
       R"([{"caption":"Котельная","devices":[{"name":"Семь","techNumber":"1234567"},)"
       R"({"name":"Знак","techNumber":"+2345678"},{"name":"Котёл","techNumber":"11111111"}]},)"
       R"({"caption":"Склад","devices":[{"name":"Насос","techNumber":"22222222"}]},)"
       R"({"guid":"{0000ABCD-0000-0000-0000-000000000001}","caption":"Цех",)"
       R"("devices":[{"name":"Щит","techNumber":"33333333"}]}])",
       {"Котельная", "Цех"},
       {"11111111", "22222222"}},
      {"without a caption",
       R"([{"devices":[{"name":"Котёл","techNumber":"11111111"},{"name":"Цепочка","techNumber":"1111+111"}]}])",
       {"Неизвестное окно"},
       {"11111111"}},
  };
  // In the first case 1234567 has seven digits and +2345678 has eight characters but a sign, so
  // both drop out. "Котельная" and "Склад" have no GUID and merge into the entry "Котельная" with
  // 11111111 and 22222222; "Цех" has a GUID and stays apart. In the second case 1111+111 falls to
  // its inner sign.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The answer is a single line ended by CR LF. The pieces of raw string above join without line
    // breaks, so the document cannot end early.
    setAnswer("{\"success\":true,\"data\":" + c.Data + "}\r\n");
    // The same form is refreshed for each case, so the list must be replaced and not extended: the
    // second case expects its one entry alone.
    form.RefreshButton->click();
    EXPECT_EQ(main.Dialogs->Messages, std::vector<std::string>{});
    EXPECT_EQ(Combo(*form.DevicesTreesComboBox), c.Windows);
    EXPECT_EQ(Numbers(*form.StringGrid), c.FirstWindowNumbers);
  }
  EXPECT_EQ(server.Requests(), std::vector<std::string>(2, "{\"request\":\"list\"}\r\n"));

  // Enter in the host field asks again and leaves the dialog open, even with OK as the default
  // button that Enter would press.
  setAnswer(R"({"success":true,"data":[{"caption":"Цех","devices":[{"name":"Щит","techNumber":"44444444"}]}]})"
            "\r\n");
  form.show();
  form.OKButton->setDefault(true);
  ethernet->HostEdit->setFocus();
  // Qt gives the main Enter key and the keypad's one different codes, so both are sent.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(ethernet->HostEdit, &press);
  }
  EXPECT_TRUE(form.isVisible());
  // A result of 0 alone would not tell a rejected dialog from an open one, so it is checked along
  // with the visibility.
  EXPECT_EQ(form.result(), 0);
  EXPECT_EQ(main.Dialogs->Messages, std::vector<std::string>{});
  EXPECT_EQ(Combo(*form.DevicesTreesComboBox), std::vector<std::string>{"Цех"});
  EXPECT_EQ(Numbers(*form.StringGrid), std::vector<std::string>{"44444444"});
  // Two refreshes by the button and two by the keys make four: each key press asked exactly once.
  EXPECT_EQ(server.Requests().size(), 4u);
  form.hide();
}

// Documents retained on a broker: listed by their windows; Add all fills the first window; a
// second window's Add all then finds nothing that is not already in the system.
TEST(AddXMVDeviceFormEndToEnd, RetainedBrokerDocumentsAreListedAndAddedOnceInTheWholeSystem) {
  if (!test::MosquittoPresent()) GTEST_SKIP() << "mosquitto is not installed (scripts/deps.txt lists it)";
  test::TConfigurationScope configuration;
  test::TMosquittoBroker broker;
  const std::pair<std::string, std::string> published[] = {
      {"KAVEX/11111111/full",
       R"({"devicesTreeID":7,"devicesTreeName":"Котельная","name":"Котёл","techNumber":"11111111","inactive":true})"},
      {"KAVEX/22222222/full", R"({"devicesTreeName":"Склад","name":"Насос","techNumber":"22222222"})"},
      {"KAVEX/33333333/full", R"({"name":"Щит","techNumber":"33333333","communicationTerminal":"USB"})"},
  };
  // With -r the broker keeps each document and hands it to a client that subscribes later, as the
  // dialog does. The payload stands in single quotes so that the shell leaves the JSON's double
  // quotes alone, which means that a payload must not contain a single quote.
  for (const auto& [topic, payload] : published)
    test::RunOrThrow("mosquitto_pub -h 127.0.0.1 -p " + std::to_string(broker.Port()) + " -r -q 1 -t " + topic +
                     " -m '" + payload + "'");
  test::TMainThreadScope main;
  TDevicesTreeFrame first(false), second(false);
  // Through the Update button, or with aEnter through Enter in the broker's host field.
  auto scan = [&](TAddXMVDeviceForm& aForm, bool aEnter) {
    aForm.CommunicationTerminalSettingsFrame->CommunicationTerminalComboBox->setCurrentIndex(1);
    // The change handler is called explicitly, so that the MQTT frame is the visible one before it
    // is looked up in the next statement.
    aForm.CommunicationTerminalSettingsFrame->CommunicationTerminalComboBoxChange();
    auto* mqtt = dynamic_cast<TCommunicationTerminalXMVMQTTSettingsFrame*>(
        aForm.CommunicationTerminalSettingsFrame->VisibleCommunicationTerminalSettingsFrame());
    // A failed ASSERT leaves only this lambda, not the test. The callers therefore wrap scan in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_NE(mqtt, nullptr);
    mqtt->MQTTBrokerSettingsFrame->HostEdit->setText("127.0.0.1");
    mqtt->MQTTBrokerSettingsFrame->PortSpinBox->setValue(broker.Port());
    if (aEnter) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(mqtt->MQTTBrokerSettingsFrame->HostEdit, &press);
    } else {
      aForm.RefreshButton->click();
    }
    // The documents arrive through the event loop after the click has returned, so the loop is
    // pumped until the first entry appears.
    ASSERT_TRUE(main.PumpUntil([&] { return aForm.DevicesTreesComboBox->count() > 0; }, "the broker's documents"));
  };

  TAddXMVDeviceForm form(&first, nullptr);
  ASSERT_NO_FATAL_FAILURE(scan(form, false));
  EXPECT_EQ(main.Dialogs->Messages, std::vector<std::string>{});
  // The order of the documents is the broker's; the entries follow it.
  auto windows = Combo(*form.DevicesTreesComboBox);
  std::sort(windows.begin(), windows.end());
  EXPECT_EQ(windows, (std::vector<std::string>{"Котельная", "Склад"}));
  const int boiler = form.DevicesTreesComboBox->findText("Котельная");
  form.DevicesTreesComboBox->setCurrentIndex(boiler);
  EXPECT_EQ(Numbers(*form.StringGrid), std::vector<std::string>{"11111111"});
  EXPECT_EQ(form.StringGrid->item(0, 3)->text().toStdString(), "НЕАКТИВЕН");
  // There are two entries, so the one that is not "Котельная" has the index 1 - boiler. Documents
  // 22222222 and 33333333 have no devicesTreeID and share it; 11111111 with ID 7 has its own.
  form.DevicesTreesComboBox->setCurrentIndex(1 - boiler);
  auto unnamed = Numbers(*form.StringGrid);
  std::sort(unnamed.begin(), unnamed.end());
  EXPECT_EQ(unnamed, (std::vector<std::string>{"22222222", "33333333"}));
  // Add all takes the devices of the entry on show, not of the whole list: 11111111 stays out
  // although it was listed.
  form.AddAllButton->click();
  EXPECT_EQ(main.Dialogs->Messages, std::vector<std::string>{});
  auto added = AttachedNumbers(first);
  std::sort(added.begin(), added.end());
  EXPECT_EQ(added, (std::vector<std::string>{"22222222", "33333333"}));
  for (const auto& device : first.AttachedDevices()) {
    EXPECT_NE(dynamic_cast<TDeviceXMVRemote*>(device.get()), nullptr);
    // The period is 10000 unless the MQTT terminal's minimum for this device is larger; then the
    // minimum wins.
    EXPECT_EQ(device->PollPeriod(),
              std::max<int64_t>(10000, device->MinimalPollPeriod(&TCommunicationTerminalXMVMQTT::StaticClass())));
  }

  TAddXMVDeviceForm other(&second, nullptr);
  other.show();
  ASSERT_NO_FATAL_FAILURE(scan(other, true));
  EXPECT_TRUE(other.isVisible());
  other.DevicesTreesComboBox->setCurrentIndex(other.DevicesTreesComboBox->findText("Склад"));
  EXPECT_FALSE(other.AddAllButton->isEnabled());
  // A click on a disabled button does nothing, so the handler is called directly. It must itself
  // find that there is nothing to add.
  other.AddAllButtonClick();
  EXPECT_TRUE(second.AttachedDevices().empty());
  // The two devices are those of the first window; the second attempt created none, attached or
  // loose.
  EXPECT_EQ(Devices().Count(), 2u);
  Devices().Clear();
}

}  // namespace
}  // namespace km
