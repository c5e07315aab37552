/*
 * Checks the path from a remote server's answer to a device in the local system. Text is parsed
 * into rows, the rows are grouped by window and filtered against numbers already in use, and a
 * chosen row becomes a device on a terminal that is then added to a window. The tests work on the
 * global Devices() list, so the fixture empties it after a test. Tests that add devices hold a
 * configuration scope, which must outlive the devices and their databases.
 */
#include "dialogs/AddXMVDeviceModelUnit.h"

#include "comm/CommunicationTerminalXMVEthernetUnit.h"
#include "comm/CommunicationTerminalXMVMQTTUnit.h"
#include "comm/DeviceXMVRemoteUnit.h"
#include "dialogs/CommunicationTerminalRemoteSettingsModelUnit.h"
#include "dialogs/DialogsRegistrationUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/JournalCapture.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace km {
namespace {

using TModel = TAddXMVDeviceModel;
using TRow = TModel::TRemoteDevice;

// Reduces rows to their technological numbers in order, so one comparison shows which rows were
// kept and in what sequence.
std::vector<std::string> Numbers(const TModel::TRemoteDevices& aDevices) {
  std::vector<std::string> numbers;
  for (const TRow& device : aDevices) numbers.push_back(device.TechNumber);
  return numbers;
}

// The device list is global and outlives a test. Without the clearing in the destructor, a number
// added by one test would count as taken in the next.
class AddXMVDeviceModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterDialogsClasses(); }
  ~AddXMVDeviceModel() override { Devices().Clear(); }
};

// Damage to the outer structure costs the whole list, while a bad device costs only itself. In the
// third case the valid 11111111 is lost because of the 5 after it. "+1234567" and "1234567/" are
// eight characters long, so a length check alone would let them through, and the unquoted 12345678
// is a JSON number, not a string.
TEST_F(AddXMVDeviceModel, ListAnswersAreParsedDefensively) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::vector<std::string> Numbers;
  } cases[] = {
      {"not an array", R"({"caption":"A"})", {}},
      {"not JSON", "[{", {}},
      {"a non-object element empties the list",
       R"([{"caption":"A","devices":[{"name":"a","techNumber":"11111111"}]},5])",
       {}},
      {"devices without name or number are left out",
       R"([{"devices":[{"name":"a"},{"techNumber":"11111111"},7,{"name":"b","techNumber":"22222222"}]}])",
       {"22222222"}},
      {"numbers must be eight digits",
       R"([{"devices":[{"name":"a","techNumber":"1234567"},{"name":"b","techNumber":"+1234567"},
                       {"name":"c","techNumber":"123456789"},{"name":"d","techNumber":12345678},
                       {"name":"e","techNumber":"1234567/"},{"name":"f","techNumber":"33333333"}]}])",
       {"33333333"}},
      {"a name of control characters only is refused",
       R"([{"devices":[{"name":"\u0001\u001f","techNumber":"44444444"}]}])",
       {}},
  };
  for (const TCase& c : cases) {
    // The cases share one EXPECT_EQ, so the trace is what tells a failure's case.
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Numbers(TModel::ParseDevicesList(c.Text)), c.Numbers);
  }
}

// A window's id is the first group of its GUID. A missing or unreadable GUID gives id 0, and a
// missing caption gives a placeholder.
TEST_F(AddXMVDeviceModel, WindowsWithoutGuidAreGroupedUnderTheFirstCaption) {
  const TModel::TRemoteDevices devices = TModel::ParseDevicesList(R"([
    {"guid":"{0000ABCD-0000-0000-0000-000000000001}","caption":"Котельная",
     "devices":[{"name":"Котёл\u0007 1","techNumber":"11111111","communicationTerminal":"USB","inactive":true}]},
    {"caption":"Без GUID","devices":[{"name":"Насос","techNumber":"22222222"}]},
    {"guid":"не GUID","devices":[{"name":"Вентиль","techNumber":"33333333"}]},
    {"guid":"{0000ABCD-0000-0000-0000-000000000002}","devices":[{"name":"Щит","techNumber":"44444444"}]}])");
  ASSERT_EQ(devices.size(), 4u);
  EXPECT_EQ(devices[0], (TRow{"Котёл 1", "11111111", "USB", "НЕАКТИВЕН", {0xABCD, "Котельная"}}));
  EXPECT_EQ(devices[1], (TRow{"Насос", "22222222", "???", "", {0, "Без GUID"}}));
  EXPECT_EQ(devices[2].DeviceTree, (TModel::TDeviceTree{0, "Неизвестное окно"}));
  // Four blocks make two windows, because the id alone tells them apart. The third block joins id
  // 0 and the fourth joins 0xABCD, and the caption met first stays.
  EXPECT_EQ(TModel::DevicesTrees(devices), (std::vector<TModel::TDeviceTree>{{0xABCD, "Котельная"}, {0, "Без GUID"}}));
  // Selection also goes by id, so devices whose captions differ come back together.
  EXPECT_EQ(Numbers(TModel::DevicesOf(devices, 0)), (std::vector<std::string>{"22222222", "33333333"}));
  EXPECT_EQ(Numbers(TModel::DevicesOf(devices, 0xABCD)), (std::vector<std::string>{"11111111", "44444444"}));

  // With no other caption under id 0, the placeholder becomes the window's caption.
  const TModel::TRemoteDevices unnamed =
      TModel::ParseDevicesList(R"([{"devices":[{"name":"Насос","techNumber":"22222222"}]}])");
  EXPECT_EQ(TModel::DevicesTrees(unnamed), (std::vector<TModel::TDeviceTree>{{0, "Неизвестное окно"}}));
}

// Here a document holds one device, so a bad one is dropped alone. Of six, the array, the text
// that is not JSON and the seven-digit number go, and three remain.
TEST_F(AddXMVDeviceModel, BrokerDocumentsNameTheirWindows) {
  const TModel::TRemoteDevices devices = TModel::ParseDeviceDocuments({
      R"({"devicesTreeID":7,"devicesTreeName":"Цех","name":"Котёл","techNumber":"11111111","communicationTerminal":"COM"})",
      R"([1,2])",
      "не JSON",
      R"({"devicesTreeID":-1,"name":"Насос","techNumber":"22222222"})",
      R"({"devicesTreeID":4294967296,"name":"Вентиль","techNumber":"33333333"})",
      R"({"devicesTreeID":7,"name":"Щит","techNumber":"4444444"})",
  });
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0], (TRow{"Котёл", "11111111", "COM", "", {7, "Цех"}}));
  EXPECT_EQ(devices[1].DeviceTree, (TModel::TDeviceTree{0, "Неизвестное окно"}));
  // 4294967296 is 2^32, one more than 32 bits can hold. The device is kept, but under id 0.
  EXPECT_EQ(devices[2].DeviceTree.first, 0u);
  // The bound is in bytes, as size() counts them, and 300 exceeds it.
  const std::string longName(300, 'x');
  EXPECT_EQ(SanitizeRemoteName(longName).size(), MaxRemoteNameLength);
  // A two-byte character across the bound is dropped whole.
  EXPECT_EQ(SanitizeRemoteName(std::string(255, 'x') + "ё"), std::string(255, 'x'));
}

TEST_F(AddXMVDeviceModel, AddAllSkipsNumbersOfTheWholeSystemAndNewDevicesPollAtTenSeconds) {
  test::TConfigurationScope configuration;
  auto elsewhere = MakeDeviceRef(std::make_unique<test::TTestDevice>());
  elsewhere->SetTechNumber("22222222");
  Devices().Add(elsewhere);  // in another window
  const TModel::TRemoteDevices rows = TModel::ParseDevicesList(R"([{"devices":[
    {"name":"a","techNumber":"11111111"},{"name":"b","techNumber":"22222222"},{"name":"c","techNumber":"11111111"}]}])");
  EXPECT_TRUE(RemoteDeviceAddable(rows[0]));
  EXPECT_FALSE(RemoteDeviceAddable(rows[1]));
  // Three rows give one. Row b has a number the system already holds, and row c repeats the number
  // of row a within the same answer.
  const std::vector<TRow> toAdd = RemoteDevicesToAddAll(rows);
  EXPECT_EQ(Numbers(toAdd), (std::vector<std::string>{"11111111"}));

  TDevicesTreeFrame window(false);
  // The same row goes through both terminal kinds. The first pass finds the window empty and adds
  // the device; the second meets a number that is now taken.
  for (auto terminal : std::vector<std::shared_ptr<TCommunicationTerminal>>{
           std::make_shared<TCommunicationTerminalXMVEthernet>(), std::make_shared<TCommunicationTerminalXMVMQTT>()}) {
    TDeviceRef device = MakeXMVRemoteDevice(toAdd[0], terminal);
    EXPECT_NE(dynamic_cast<TDeviceXMVRemote*>(device.get()), nullptr);
    EXPECT_EQ(device->Name(), "a");
    EXPECT_EQ(device->TechNumber(), "11111111");
    // Ten seconds is a floor, not a fixed value: if the device's minimum for this terminal class
    // is longer, that minimum is used.
    EXPECT_EQ(device->PollPeriod(), std::max<int64_t>(10000, device->MinimalPollPeriod(&terminal->ClassType())));
    EXPECT_TRUE(device->WriteStatistic());
    // The number has to reach the terminal as well as the device. The two terminal classes are
    // cast separately to read it.
    if (auto* ethernet = dynamic_cast<TCommunicationTerminalXMVEthernet*>(terminal.get())) {
      EXPECT_EQ(ethernet->TechNumber(), "11111111");
    }
    if (auto* mqtt = dynamic_cast<TCommunicationTerminalXMVMQTT*>(terminal.get())) {
      EXPECT_EQ(mqtt->TechNumber(), "11111111");
    }
    if (window.AttachedDevices().empty()) {
      AddXMVRemoteDevice(window, device);
      // One call puts the device both in the system, where it is found by number, and in the
      // window.
      EXPECT_EQ(FindDeviceByTechNumber("11111111"), device);
      EXPECT_EQ(window.AttachedDevices().size(), 1u);
    } else {
      // The refusal must come before anything is attached, so the window still holds one device
      // afterwards.
      EXPECT_THROW(AddXMVRemoteDevice(window, device), EDeviceAlreadyExistsException);
      EXPECT_EQ(window.AttachedDevices().size(), 1u);
    }
  }
  // After the add, a's number is taken too, so the same rows offer nothing more.
  EXPECT_TRUE(RemoteDevicesToAddAll(rows).empty());
}

// A device the dialog adds opens its database, so its first polls are stored; a database that
// cannot be opened is journalled as the loader journals one, and the device is added all the same.
TEST_F(AddXMVDeviceModel, AnAddedDeviceOpensItsDatabaseOrJournalsWhyNot) {
  // Declared before the devices, so it is destroyed after them.
  test::TConfigurationScope configuration;
  test::TJournalCapture journal;
  TDevicesTreeFrame window(false);
  const TModel::TRemoteDevices rows = TModel::ParseDevicesList(
      R"([{"devices":[{"name":"a","techNumber":"11111111"},{"name":"b","techNumber":"22222222"}]}])");
  TDeviceRef opened = MakeXMVRemoteDevice(rows[0], std::make_shared<TCommunicationTerminalXMVEthernet>());
  AddXMVRemoteDevice(window, opened);
  // Fatal on failure, because the next line dereferences the connection.
  ASSERT_TRUE(opened->FDConnection());
  EXPECT_TRUE(opened->FDConnection()->Connected());
  // The database file is named after the device's GUID, which lets the second half of the test
  // block the path in advance.
  EXPECT_TRUE(std::filesystem::exists(configuration.File("databases/" + opened->GUID().ToString() + ".sqlite3")));
  EXPECT_EQ(journal.CountContaining("базы данных"), 0u) << testing::PrintToString(journal.Texts());

  TDeviceRef refused = MakeXMVRemoteDevice(rows[1], std::make_shared<TCommunicationTerminalXMVEthernet>());
  // A folder where the database file would be: SQLite cannot open it.
  std::filesystem::create_directories(configuration.File("databases/" + refused->GUID().ToString() + ".sqlite3"));
  AddXMVRemoteDevice(window, refused);
  EXPECT_EQ(window.AttachedDevices().size(), 2u);
  // Exactly one entry, naming the device. The check above shows that the failure did not keep the
  // device out of the window.
  EXPECT_EQ(journal.CountContaining("Критическая ошибка при инициализации базы данных прибора \"b\""), 1u)
      << testing::PrintToString(journal.Texts());
  // Done here because the fixture's destructor runs only after the local configuration and journal
  // are gone, and the devices should leave the list while both still exist.
  Devices().Clear();
}

}  // namespace
}  // namespace km
