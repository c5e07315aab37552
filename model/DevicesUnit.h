#pragma once
// The device-class registry, the process-wide device list with loading, saving and autostart,
// and the finders over it.
//
// Polling threads, servers and notifications read the list while the main thread changes it,
// so the list shares ownership of its devices: a reader works on a snapshot, and a device
// taken out of the list lives on until the last reader lets it go. Finders of channels,
// parameters and thresholds hand out references that keep their device alive the same way.
#include "base/GUID.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace km {

class IGUIDAble;
class TChannel;
class TDevice;
class TParameter;
class TThreshold;

using TDeviceRef = std::shared_ptr<TDevice>;

// How a shared device is freed: taken off its polling thread first, so that no poll runs while
// its class's part of the object is taken apart, then destroyed.
struct TDeviceDeleter {
  void operator()(TDevice* aDevice) const;
};

// The one way to share a device with the list: the reference frees it through TDeviceDeleter.
TDeviceRef MakeDeviceRef(std::unique_ptr<TDevice> aDevice);
template <class T>
std::shared_ptr<T> MakeDeviceRef(std::unique_ptr<T> aDevice) {
  T* device = aDevice.get();
  return std::shared_ptr<T>(MakeDeviceRef(std::unique_ptr<TDevice>(std::move(aDevice))), device);
}

// ---- Device classes ----

// What the platform's class reference of a device class gives: its name, its virtual
// constructor, and its class functions (DeviceType, DeviceAliases, Pollable ...), which are
// answered by one instance of the class made on first use.
class TDeviceClass {
 public:
  using TCreateFunction = std::unique_ptr<TDevice> (*)();

  TDeviceClass(std::string aClassName, TCreateFunction aCreate);
  ~TDeviceClass();
  TDeviceClass(const TDeviceClass&) = delete;
  TDeviceClass& operator=(const TDeviceClass&) = delete;

  const std::string& ClassName() const { return FClassName; }
  std::unique_ptr<TDevice> Create() const;
  const TDevice& ClassInstance() const;

 private:
  std::string FClassName;
  TCreateFunction FCreate;
  mutable std::once_flag FInstanceOnce;
  mutable std::unique_ptr<TDevice> FInstance;
};

// Appends a class; its library's Register…Classes() call makes it once per device class.
const TDeviceClass& RegisterDeviceClass(const std::string& aClassName, TDeviceClass::TCreateFunction aCreate);
// RegisterDeviceClass<TDeviceX>("TDeviceX"): the name is the one device files store.
template <class T>
const TDeviceClass& RegisterDeviceClass(const char* aClassName) {
  return RegisterDeviceClass(aClassName, [] { return std::unique_ptr<TDevice>(std::make_unique<T>()); });
}
// In registration order.
std::vector<const TDeviceClass*> DeviceClasses();
// The first registered class whose DeviceType().Identifier equals aIdentifier; nullptr if none.
const TDeviceClass* FindDeviceClass(const TGUID& aIdentifier);

// ---- The global device list ----

class TDevices {
 public:
  // The devices in list order, each kept alive for as long as the caller holds the copy.
  std::vector<TDeviceRef> Snapshot() const;
  size_t Count() const;
  bool Contains(const TDevice* aDevice) const;
  // Only a reference made by MakeDeviceRef: one freed any other way could still be polled.
  void Add(TDeviceRef aDevice);
  // Takes a device out and hands it over; nullptr when it is not in the list.
  TDeviceRef Extract(const TDevice* aDevice);
  // Empties the list in list order; each device is freed when its last reader lets it go.
  void Clear();
  // The first device in list order with that GUID or tech number (exact comparison), from an
  // index made again only after the list or a device's key changed: servers ask these for every
  // request and must not copy a thousand devices each time.
  TDeviceRef FindByGUID(const TGUID& aGUID) const;
  TDeviceRef FindByTechNumber(const std::string& aTechNumber) const;
  // FindByGUID of each, under one hold of the list, in the order asked; those not found left out.
  std::vector<TDeviceRef> FindByGUIDs(const std::vector<TGUID>& aGUIDs) const;

 private:
  // The list held for reading with its index current.
  std::shared_lock<std::shared_mutex> IndexedReadLock() const;
  void IndexLocked() const;
  TDeviceRef FindByGUIDLocked(const TGUID& aGUID) const;

  mutable std::shared_mutex FLock;
  std::vector<TDeviceRef> FItems;
  // Positions in FItems, valid while FIndexEdition is the keys' edition (the list's changes move
  // it under FLock).
  mutable uint64_t FIndexEdition = 0;
  mutable bool FIndexed = false;
  mutable std::unordered_map<TGUID, size_t> FByGUID;
  mutable std::unordered_map<std::string, size_t> FByTechNumber;
};

// The process-wide list ("Devices").
TDevices& Devices();

// Each device holds its database open with the log and the shared memory; the journal, sockets,
// ports and the program's own files take a few more.
inline constexpr uint64_t kFilesPerDevice = 3;
inline constexpr uint64_t kFilesBesideDevices = 64;
// How many of aDevices find no file left for their database under a limit of aLimit open files.
size_t DevicesBeyondOpenFileLimit(size_t aDevices, uint64_t aLimit);

// Before any database is opened, a limit of open files too low for the loaded devices is said
// once, in the journal and on the error stream, with how many will fail and how to raise it.
// Loads every file of the devices folder named by a braced GUID and ".ini", in name order, and
// appends the devices. A file that cannot be read or loaded is journalled and skipped, as is a
// second file of a GUID already in the list; the folder itself unreadable raises.
void LoadDevices();
// Saves every device's file in list order; a failing save does not stop the others, and the
// first failure is raised when all have been tried.
void SaveDevices();
// StartPolling of every device whose Autostart and Active are set, in list order.
void StartAutostartDevices();

// LoadDevices leaves the devices' databases to a few threads of their own, which open them (and
// make those not there yet) in list order while the devices start: opening a thousand costs
// about a second, and making one writes and syncs a new file. A device's database is opened or
// made under the device's monitor.
//
// Whether the device's database is ready: one still waiting is opened at once on the caller's
// thread (when the device's monitor can be had), one being opened is waited for; false only when
// a stop request ended the wait. TDevice::FDConnection asks it, so every user of a connection
// finds its database as the loader would have left it; a polling turn asks it first of all.
bool DeviceDatabaseReady(const TDevice& aDevice);
// The databases not begun stay unopened (and unmade: the next start makes them); those under way
// are finished. Nothing is opened after it returns, until devices are loaded again.
void StopOpeningDatabases();

// ---- Finders (the first match in list order) ----

TDeviceRef FindDevice(const TGUID& aGUID);
// Exact, case-sensitive comparison.
TDeviceRef FindDeviceByTechNumber(const std::string& aTechNumber);
// Against "%s [%s]" of the name and tech number.
TDeviceRef FindDeviceByNameAndTechNumber(const std::string& aText);
std::shared_ptr<TChannel> FindChannel(const TGUID& aGUID);
std::shared_ptr<TParameter> FindParameter(const TGUID& aGUID);
std::shared_ptr<TThreshold> FindThreshold(const TGUID& aGUID);
// A device, else a channel, else a parameter, else a threshold.
std::shared_ptr<IGUIDAble> FindObject(const TGUID& aGUID);

// The device on the internal terminal of aDataSource under aClientAddress.
TDeviceRef FindDataSourceClient(const TDevice& aDataSource, int32_t aClientAddress);
// The devices on internal terminals whose data source is aDataSource.
std::vector<TDeviceRef> DataSourceClients(const TDevice& aDataSource);

// The journal text of a device file that could not be loaded, with the file and the cause.
std::string DeviceFileExceptionText(const std::string& aFile, const std::string& aMessage);

}  // namespace km
