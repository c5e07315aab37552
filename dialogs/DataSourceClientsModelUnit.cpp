/*
 * Turns what a data source hears into grid rows and makes a device for a chosen record. A read
 * gives records sorted by address with a result line. The Add state and the device maker both look
 * for an existing client under the record's address, so the check is repeated when the device is
 * made. The add command goes from the window through the rights, the new device and the settings
 * callback to the devices tree, and stops with nullptr when there is no window, no device class or
 * no consent.
 */
#include "dialogs/DataSourceClientsModelUnit.h"

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "dialogs/AddXMVDeviceModelUnit.h"
#include "model/DataSourceInterfaceUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/UserUnit.h"

#include <random>

namespace km {

KM_RESOURCESTRING(SDataSourceClientsCount, "Приборов: %d");
KM_RESOURCESTRING(SDataSourceClientsCommunicationError, "Ошибка связи!");
KM_RESOURCESTRING(SSelectFreeAddressReason, "Выделите прибор с адресом, для которого прибор ещё не добавлен");
KM_RESOURCESTRING(SDataSourceClientAlreadyExists, "Прибор с адресом %d уже присутствует в списке под именем \"%s\"!");

namespace {

// Both limits have eight digits, so a number between them becomes an eight-character text without
// padding.
constexpr uint32_t kFirstTechNumber = 10000000;
constexpr uint32_t kWildcardTechNumber = 99999999;

// The name must match exactly; an empty or unknown one gives nullptr, which
// MakeDataSourceClientDevice passes on to its caller.
const TDeviceClass* DeviceClassNamed(const std::string& aClassName) {
  if (aClassName.empty()) return nullptr;
  for (const TDeviceClass* deviceClass : DeviceClasses())
    if (deviceClass->ClassName() == aClassName) return deviceClass;
  return nullptr;
}

}  // namespace

TDevicesOnAir ReadDataSourceClients(IDataSource& aDataSource) {
  TDevicesOnAir result;
  if (!aDataSource.ReadDevicesOnAir(result.Records)) {
    // Drops whatever a failed read may have put in the list, so the error text never stands beside
    // a partial result.
    result.Records.clear();
    result.ResultText = LoadResString(SDataSourceClientsCommunicationError);
    return result;
  }
  SortClientDataByAddress(result.Records);
  result.ResultText = LoadResStringFormat(SDataSourceClientsCount, {static_cast<int64_t>(result.Records.size())});
  return result;
}

std::array<std::string, DataSourceClientsColumnCount> DataSourceClientRow(const TClientData& aRecord) {
  // The order here is the column order; DataSourceClientsAddressColumn (1) relies on the address
  // being second.
  return {aRecord.CommonName(),     std::to_string(aRecord.Address), aRecord.FormatMeasures(),
          aRecord.FormatDateTime(), aRecord.FormatBattery(),         aRecord.FormatSignal()};
}

bool DataSourceClientAddable(const TDevice& aDataSource, const TClientData& aRecord) {
  return FindDataSourceClient(aDataSource, aRecord.Address) == nullptr;
}

std::vector<std::string> DataSourceClientsResultTexts() {
  return {LoadResStringFormat(SDataSourceClientsCount, {int64_t{999}}),
          LoadResString(SDataSourceClientsCommunicationError)};
}

TControlState AddDataSourceClientState(const TDevice& aDataSource, const TClientData* aSelected) {
  // Both states are built before AllOf sees them, so the null test in the second guards the
  // dereference. Without a selection that second state counts as met, and only the row reason
  // remains.
  return AllOf({ControlState(aSelected != nullptr, SelectRowReason()),
                ControlState(aSelected == nullptr || DataSourceClientAddable(aDataSource, *aSelected),
                             SSelectFreeAddressReason)});
}

std::string NewDataSourceClientTechNumber(const std::function<uint32_t()>& aDraw) {
  std::function<uint32_t()> draw = aDraw;
  if (!draw) {
    // The wildcard is the top of the range: drawing below it never meets it.
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    // The engine sits behind a shared pointer because the lambda is const when called, yet each
    // draw must advance the engine; copies of the function share one sequence.
    draw = [engine] {
      // The distribution includes both ends, hence the minus one: the highest draw is 99999998.
      return std::uniform_int_distribution<uint32_t>(kFirstTechNumber, kWildcardTechNumber - 1)(*engine);
    };
  }
  // The loop ends only with a number that is in range and unused, so aDraw must come to one in the
  // end. A draw of 99999999 is skipped, while 10000000 is taken if no device has it.
  for (;;) {
    const uint32_t number = draw();
    if (number < kFirstTechNumber || number >= kWildcardTechNumber) continue;
    std::string text = std::to_string(number);
    if (!FindDeviceByTechNumber(text)) return text;
  }
}

TDeviceRef MakeDataSourceClientDevice(const TDevice& aDataSource, const TClientData& aRecord) {
  // Comes first, so a duplicate address raises before anything is created, and the message can
  // name the client already there.
  if (TDeviceRef client = FindDataSourceClient(aDataSource, aRecord.Address))
    throw EDeviceAlreadyExistsException(
        LoadResStringFormat(SDataSourceClientAlreadyExists, {static_cast<int64_t>(aRecord.Address), client->Name()}));
  const TDeviceClass* deviceClass = DeviceClassNamed(aRecord.DeviceClass());
  if (!deviceClass) return nullptr;
  std::unique_ptr<TDevice> device = deviceClass->Create();
  device->SetName(aRecord.CommonName() + " <" + std::to_string(aRecord.Address) + ">");
  auto terminal = std::make_shared<TCommunicationTerminalXMVInternal>();
  terminal->SetDataSource(aDataSource.GUID());
  terminal->SetClientAddress(aRecord.Address);
  device->SetCommunicationTerminal(std::move(terminal));
  device->SetTechNumber(NewDataSourceClientTechNumber());
  device->SetPollPeriod(device->MinimalPollPeriod(&TCommunicationTerminalXMVInternal::StaticClass()));
  device->SetWriteStatistic(true);
  return MakeDeviceRef(std::move(device));
}

TDeviceRef AddDataSourceClient(const TDevice& aDataSource, const TClientData& aRecord,
                               const std::function<bool(TDevice&)>& aEditCommonSettings) {
  TDevicesTreeFrameRef frame = FindDevicesTreeFrame(aDataSource);
  // A source in no window has nowhere for its clients to go.
  if (!frame) return nullptr;
  AssertUserPermission(TUserPermission::upAddDeleteDevices);
  AssertUserObjectAccessible(frame->GUID(), frame->Caption());
  TDeviceRef device = MakeDataSourceClientDevice(aDataSource, aRecord);
  // The callback runs only when there is a device. Its edits are made before the device enters the
  // tree, so a cancel has nothing to take out again.
  if (!device || !aEditCommonSettings(*device)) return nullptr;
  AddNewDeviceToDevicesTree(*frame, device);
  return device;
}

void RegisterDataSourceClientsModelTexts() {
  // The translations keep the placeholders in the order of the originals, because the arguments
  // are passed by position: address first, then name.
  AddEnglishResourceStrings({
      {&SSelectFreeAddressReason, "Select a device whose address has no device added yet"},
      {&SDataSourceClientsCount, "Devices count: %d"},
      {&SDataSourceClientsCommunicationError, "Communication error!"},
      {&SDataSourceClientAlreadyExists, "Device with address %d already exists under the name \"%s\"!"},
  });
}

}  // namespace km
