// The devices-on-air rules without widgets: the refresh and its line, the rows, which addresses
// can still be added, the new client's technological number and the device made for a record,
// added, refused or given up.
#include "dialogs/DataSourceClientsModelUnit.h"

#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "dialogs/AddXMVDeviceModelUnit.h"
#include "dialogs/DialogsRegistrationUnit.h"
#include "instruments/ClientDataTOVK3LUnit.h"
#include "instruments/DeviceDOLM3M4Unit.h"
#include "instruments/DeviceTOVK3LUnit.h"
#include "model/DataSourceInterfaceUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/UserUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/JournalCapture.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

namespace km {
namespace {

// A source answering what it is told: the records, or a communication failure.
class TToldDataSource : public IDataSource {
 public:
  bool Answers = true;
  std::vector<TClientDataRef> OnAir;
  // Counts the reads, so a test can tell whether a refresh reads once or tries again.
  int Reads = 0;
  int32_t ClientDataCount(int32_t) override { return 0; }
  std::vector<TClientDataRef> ExtractClientData(int32_t) override { return {}; }
  bool PeekClientData(int32_t, TClientDataRef&) override { return false; }
  bool ReadDevicesOnAir(std::vector<TClientDataRef>& aClientDatas) override {
    ++Reads;
    // A failed read also empties the caller's list, so records of an earlier read cannot remain in
    // it.
    aClientDatas = Answers ? OnAir : std::vector<TClientDataRef>{};
    return Answers;
  }
};

// The record's class T decides which device kind it stands for; the measured values are the same
// for all kinds.
template <class T>
TClientDataRef Record(int32_t aAddress) {
  auto record = std::make_shared<T>();
  record->Address = aAddress;
  record->Temperature = 21.5f;
  record->Battery = 87;
  record->Signal = -70;
  return record;
}

std::vector<int32_t> Addresses(const std::vector<TClientDataRef>& aRecords) {
  std::vector<int32_t> addresses;
  for (const TClientDataRef& record : aRecords) addresses.push_back(record->Address);
  return addresses;
}

// Each test starts with one device in the system, the modem that the clients are read through.
// Counts of Devices() in the tests include it.
class DataSourceClientsModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterDialogsClasses(); }
  DataSourceClientsModel() {
    FModem = MakeDeviceRef(std::make_unique<TDeviceTOVK3L>());
    FModem->SetName("Модем");
    FModem->SetTechNumber("10000001");
    Devices().Add(FModem);
  }
  ~DataSourceClientsModel() override {
    // Users go first, then the windows, and the devices last, so no window is left holding a
    // device that has been taken out of the system.
    Users.reset();
    FreeDevicesTreeFrames();
    Devices().Clear();
  }
  // A device already reading the modem under aAddress.
  TDeviceRef Client(int32_t aAddress, const std::string& aName) {
    auto device = MakeDeviceRef(std::make_unique<test::TTestDevice>());
    device->SetName(aName);
    auto terminal = std::make_shared<TCommunicationTerminalXMVInternal>();
    // The client refers to its modem by GUID, not by pointer. This GUID and the client address
    // together mark an address as in use.
    terminal->SetDataSource(FModem->GUID());
    terminal->SetClientAddress(aAddress);
    device->SetCommunicationTerminal(terminal);
    Devices().Add(device);
    return device;
  }

  // Declared first, so it exists before the constructor makes the modem and is destroyed after the
  // destructor body and FModem.
  test::TConfigurationScope FConfiguration;
  TDeviceRef FModem;
};

TEST_F(DataSourceClientsModel, RefreshSortsByAddressAndCountsOrReportsTheFailure) {
  TToldDataSource source;
  // Given out of order as 7, 5, 6 to show the sorting. Address 6 has the plain record class, which
  // matches no known device.
  source.OnAir = {Record<TTOVK3LV3ClientDataDOLM3M41>(7), Record<TTOVK3LV3ClientDataDOLM3M4>(5),
                  Record<TTOVK3LV3ClientData>(6)};
  TDevicesOnAir onAir = ReadDataSourceClients(source);
  EXPECT_EQ(Addresses(onAir.Records), (std::vector<int32_t>{5, 6, 7}));
  EXPECT_EQ(onAir.ResultText, "Приборов: 3");
  const auto row = DataSourceClientRow(*onAir.Records[0]);
  EXPECT_EQ(row[0], "ДОЛМ-3 М 4");
  EXPECT_EQ(row[DataSourceClientsAddressColumn], "5");
  EXPECT_EQ(row[2], onAir.Records[0]->FormatMeasures());
  EXPECT_EQ(row[3], onAir.Records[0]->FormatDateTime());
  EXPECT_EQ(row[4], onAir.Records[0]->FormatBattery());
  EXPECT_EQ(row[5], onAir.Records[0]->FormatSignal());
  EXPECT_EQ(DataSourceClientRow(*onAir.Records[1])[0], "Неизвестный прибор");

  source.Answers = false;
  onAir = ReadDataSourceClients(source);
  // A failure gives no records and a text of its own, not a count of zero.
  EXPECT_TRUE(onAir.Records.empty());
  EXPECT_EQ(onAir.ResultText, "Ошибка связи!");
  // Two refreshes made two reads, so a failed read is not repeated.
  EXPECT_EQ(source.Reads, 2);
}

TEST_F(DataSourceClientsModel, NewTechNumbersAreNeverTheWildcardNorTaken) {
  // Together with the modem's 10000001 this makes two neighbouring numbers taken, which the third
  // case draws one after the other.
  Client(9, "Занятый")->SetTechNumber("10000002");
  struct TCase {
    const char* Name;
    // Taken from the front, one per draw. It must hold enough values, because front() on an empty
    // deque is undefined.
    std::deque<uint32_t> Draws;
    const char* Number;
  } cases[] = {
      {"the first draw", {12345678}, "12345678"},
      {"the wildcard is drawn again", {99999999, 23456789}, "23456789"},
      {"a number of the system is drawn again", {10000001, 10000002, 10000003}, "10000003"},
      {"below the range is drawn again", {9999999, 10000000}, "10000000"},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(NewDataSourceClientTechNumber([&] {
                uint32_t next = c.Draws.front();
                c.Draws.pop_front();
                return next;
              }),
              c.Number);
    // All draws used up means that each refused number led to exactly one more draw.
    EXPECT_TRUE(c.Draws.empty());
  }
  // The random draw stays inside the range and below the wildcard.
  for (int i = 0; i < 1000; ++i) {
    const std::string number = NewDataSourceClientTechNumber();
    ASSERT_EQ(number.size(), 8u);
    // Comparing as text gives the numeric order here because both sides have eight digits.
    ASSERT_GE(number, "10000000");
    ASSERT_LT(number, "99999999");
  }
}

TEST_F(DataSourceClientsModel, TheClientDeviceIsNamedBoundAndPolledAsItsClassNeeds) {
  TClientDataRef record = Record<TTOVK3LV3ClientDataDOLM3M4>(5);
  // The modem gives the data source and the record gives the class, the address and the name:
  // kind, then address in angle brackets.
  TDeviceRef device = MakeDataSourceClientDevice(*FModem, *record);
  ASSERT_NE(device, nullptr);
  EXPECT_NE(dynamic_cast<TDeviceDOLM3M4*>(device.get()), nullptr);
  EXPECT_EQ(device->Name(), "ДОЛМ-3 М 4 <5>");
  auto terminal = std::dynamic_pointer_cast<TCommunicationTerminalXMVInternal>(device->CommunicationTerminal());
  ASSERT_NE(terminal, nullptr);
  EXPECT_EQ(terminal->DataSource(), FModem->GUID());
  EXPECT_EQ(terminal->ClientAddress(), 5);
  // Unlike the remote devices with their ten seconds, this one polls at the minimum its class has
  // for the internal terminal.
  EXPECT_EQ(device->PollPeriod(), device->MinimalPollPeriod(&TCommunicationTerminalXMVInternal::StaticClass()));
  EXPECT_GT(device->PollPeriod(), 0);
  EXPECT_TRUE(device->WriteStatistic());
  EXPECT_EQ(device->TechNumber().size(), 8u);
  EXPECT_NE(device->TechNumber(), "99999999");
  // The device is only made here. Putting it into the system is a separate step, so it can still
  // be dropped.
  EXPECT_FALSE(Devices().Contains(device.get()));

  // Unknown kinds make nothing; an address in use is refused with the device that has it.
  EXPECT_EQ(MakeDataSourceClientDevice(*FModem, *Record<TTOVK3LV3ClientData>(6)), nullptr);
  EXPECT_TRUE(DataSourceClientAddable(*FModem, *record));
  Client(5, "Склад");
  EXPECT_FALSE(DataSourceClientAddable(*FModem, *record));
  // Caught by hand because the message is checked too: it must name the address and the device
  // that holds it.
  try {
    MakeDataSourceClientDevice(*FModem, *record);
    ADD_FAILURE() << "no refusal";
  } catch (const EDeviceAlreadyExistsException& e) {
    EXPECT_STREQ(e.what(), "Прибор с адресом 5 уже присутствует в списке под именем \"Склад\"!");
  }
}

TEST_F(DataSourceClientsModel, AddingGoesIntoTheModemsWindowOnlyOnOKAndWithTheRights) {
  test::TJournalCapture journal;
  TDevicesTreeFrameRef window = CreateDevicesTreeFrame(true);
  window->SetCaption("Котельная");
  // The modem's window is where its clients go, so the modem has to be attached before the add.
  window->Attach(FModem.get());
  TClientDataRef record = Record<TTOVK3LV3ClientDataDOLM3M41>(7);

  // Cancel: no device in the system, no file, nothing journalled.
  std::vector<std::string> edited;
  // Stands for the settings dialog. It gets the finished device, already named, and its result
  // decides whether the device is kept.
  auto cancel = [&](TDevice& aDevice) {
    edited.push_back(aDevice.Name());
    return false;
  };
  EXPECT_EQ(AddDataSourceClient(*FModem, *record, cancel), nullptr);
  EXPECT_EQ(edited, std::vector<std::string>{"ДОЛМ-3 М 4-1 <7>"});
  // The one device is the modem; the refused client was not added even for a moment that leaves a
  // trace in the list, window or journal.
  EXPECT_EQ(Devices().Count(), 1u);
  EXPECT_EQ(window->AttachedDevices().size(), 1u);
  EXPECT_TRUE(journal.Texts().empty());

  // OK with the name edited: in the list and its file, journalled, in the window, expanded.
  TDeviceRef added = AddDataSourceClient(*FModem, *record, [](TDevice& aDevice) {
    aDevice.SetName("Склад");
    return true;
  });
  ASSERT_NE(added, nullptr);
  EXPECT_TRUE(Devices().Contains(added.get()));
  EXPECT_EQ(FindDataSourceClient(*FModem, 7), added);
  EXPECT_EQ(window->AttachedDevices().back(), added);
  EXPECT_TRUE(std::filesystem::exists(ConfigFile(*added)));
  EXPECT_EQ(journal.CountContaining("Склад"), 1u);
  EXPECT_FALSE(DataSourceClientAddable(*FModem, *record));

  // With users defined: the right to add devices and access to the window are needed.
  Users = std::make_unique<TUsers>();
  TUserPtr user = Users->Add();
  user->SetName("оператор");
  user->SetPasswordHash(TUser::HashPassword("1", 1000));
  ASSERT_NE(LoginUser("оператор", "1"), nullptr);
  TClientDataRef other = Record<TTOVK3LV3ClientDataDOLM3M4>(8);
  // Each pass grants one of the two and withholds the other, so the refusals show that neither is
  // enough alone.
  for (const auto& [right, access] : {std::pair{false, true}, std::pair{true, false}}) {
    user->SetPermissions(right ? TUserPermissions{TUserPermission::upAddDeleteDevices} : TUserPermissions{});
    user->SetObjects(access ? std::vector<TGUID>{window->GUID()} : std::vector<TGUID>{});
    EXPECT_THROW(AddDataSourceClient(*FModem, *other, [](TDevice&) { return true; }), EUserAccessDenied);
  }
  // The modem and the client added earlier: the refused attempts left nothing behind.
  EXPECT_EQ(Devices().Count(), 2u);

  // A modem in no window has nowhere to put its clients.
  window->Deattach(FModem.get());
  // With users gone, the null result can only come from the missing window and not from missing
  // rights.
  Users.reset();
  EXPECT_EQ(AddDataSourceClient(*FModem, *other, [](TDevice&) { return true; }), nullptr);
}

}  // namespace
}  // namespace km
