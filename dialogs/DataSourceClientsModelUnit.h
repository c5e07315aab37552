#pragma once
// What the devices-on-air dialog works with, without widgets: the clients a data source (the
// radio modem) hears now, one grid row each, and the making of a device for one of them on the
// internal terminal bound to the source and the client's radio address.
#include "base/ControlStateUnit.h"
#include "model/ClientDataUnit.h"
#include "model/DevicesUnit.h"
#include "platform/ResourceString.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace km {

class IDataSource;
class TDevicesTreeFrame;

KM_RESOURCESTRING_EXTERN(SDataSourceClientsCount);
KM_RESOURCESTRING_EXTERN(SDataSourceClientsCommunicationError);
KM_RESOURCESTRING_EXTERN(SDataSourceClientAlreadyExists);

// The clients on air of one refresh, sorted by address, and the line under the buttons.
struct TDevicesOnAir {
  std::vector<TClientDataRef> Records;
  std::string ResultText;
};
// Asks the source now; a communication failure gives no record and "Ошибка связи!".
TDevicesOnAir ReadDataSourceClients(IDataSource& aDataSource);

// The grid's columns: device, address, data, date/time, battery, signal.
inline constexpr size_t DataSourceClientsColumnCount = 6;
inline constexpr size_t DataSourceClientsAddressColumn = 1;
std::array<std::string, DataSourceClientsColumnCount> DataSourceClientRow(const TClientData& aRecord);

// The widest texts the result label shows (a three-digit count, the communication error), in the
// interface language: the control column is laid out to show them whole.
std::vector<std::string> DataSourceClientsResultTexts();

// A record can be added while no device reads the source under its address.
bool DataSourceClientAddable(const TDevice& aDataSource, const TClientData& aRecord);
// Add answers for a selected record (null: none) that DataSourceClientAddable allows; otherwise
// it says what enables it.
TControlState AddDataSourceClientState(const TDevice& aDataSource, const TClientData* aSelected);

// A free technological number for a new client: from 10000000 to 99999999, never the wildcard
// "99999999" (which stands for any instrument in USB, Bluetooth LE and SD-card ownership) and
// never one a device of the system has. aDraw gives candidates in that range (a random draw
// unless a test says otherwise).
std::string NewDataSourceClientTechNumber(const std::function<uint32_t()>& aDraw = {});

// The device for a record: raises EDeviceAlreadyExistsException when a client of the source has
// its address; nullptr when no device class stands for the record. The device is named "%s <%d>"
// of the record's common name and address, reads the source through the internal terminal under
// that address, has a new technological number, the class's shortest poll period for that
// terminal and writes statistics.
TDeviceRef MakeDataSourceClientDevice(const TDevice& aDataSource, const TClientData& aRecord);

// The operator's add command for a record: the window holding the source and the rights to add a
// device there, the device, the common settings (aEditCommonSettings, false on cancel), then the
// device in the system, its file, the journal and the window. Nothing is left behind on cancel.
// Returns the device added, or nullptr.
TDeviceRef AddDataSourceClient(const TDevice& aDataSource, const TClientData& aRecord,
                               const std::function<bool(TDevice&)>& aEditCommonSettings);

}  // namespace km
