#include "model/DevicesUnit.h"

#include "base/ClassRegistry.h"
#include "base/IniFilesClassHelperUnit.h"
#include "model/ChannelUnit.h"
#include "model/CommunicationTerminalXMVInternalInterfaceUnit.h"
#include "model/DataSourceInterfaceUnit.h"
#include "model/DevicePollingPoolUnit.h"
#include "model/DeviceUnit.h"
#include "model/JournalUnit.h"
#include "base/LanguageManagerUnit.h"
#include "model/ParameterUnit.h"
#include "base/StringUtils.h"
#include "model/ThresholdUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DeviceFileReadAheadUnit.h"

#include "platform/SideBySide.h"
#include "platform/StopRequest.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <iostream>

#include <sys/resource.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace km {

KM_RESOURCESTRING(SDeviceFileLoadError, "Не удалось загрузить файл прибора \"%s\": \"%s\"!");
KM_RESOURCESTRING(SDeviceFileDuplicateGUID, "Прибор с таким GUID уже загружен из другого файла");
KM_RESOURCESTRING(SDeviceFileUnknownClass, "Класс прибора в файле не указан или неизвестен этой программе");
KM_RESOURCESTRING(SOpenFileLimitTooLow,
                  "Процессу разрешено открыть %llu файлов, а %zu приборам нужно %llu: базы данных %zu приборов "
                  "не откроются. Поднимите предел (LimitNOFILE= в файле службы systemd, ulimit -n для программы)");
KM_RESOURCESTRING(SNoPollingPool, "Система опроса приборов не запущена!");

namespace {

TGUID DeviceClassIdentifier(const TDeviceClass& aClass) { return aClass.ClassInstance().DeviceType().Identifier; }

// Never destroyed: class instances made for the class functions must not be torn down after
// the modules they use.
TClassRegistry<TDeviceClass, &DeviceClassIdentifier>& ClassRegistry() {
  static auto* classes = new TClassRegistry<TDeviceClass, &DeviceClassIdentifier>;
  return *classes;
}

std::atomic<IDevicePollingPool*> GlobalPollingPool{nullptr};

void DetachFromPool(TDevice& aDevice) {
  if (IDevicePollingPool* pool = GlobalPollingPool.load()) pool->DetachDevice(aDevice);
}

const ICommunicationTerminalXMVInternal* InternalTerminal(const TDevice& aDevice, ICommunicationTerminalRef& aHolder) {
  aHolder = aDevice.CommunicationTerminal();
  return dynamic_cast<const ICommunicationTerminalXMVInternal*>(aHolder.get());
}

// Journalled with the GUID the file's name stands for; without a journal (tools, early start)
// the text goes to the standard error stream rather than nowhere.
void ReportFileException(const std::filesystem::path& aFile, const std::string& aMessage) {
  std::string text = DeviceFileExceptionText(aFile.string(), aMessage);
  if (Journal)
    Journal->AddEntry(TryStringToGUID(aFile.stem().string()).value_or(TGUID::Empty()), text, nullptr,
                      TJournal::TSeverity::Error);
  else
    std::cerr << text << std::endl;
}

// A data source is started before its clients and stopped after them. The sets keep a
// misconfigured chain (a device naming itself, or two devices naming each other) from
// recursing without end.
void StartPollingChain(TDevice& aDevice, std::set<const TDevice*>& aVisited) {
  if (!aVisited.insert(&aDevice).second) return;
  ICommunicationTerminalRef terminal;
  if (const auto* internal = InternalTerminal(aDevice, terminal))
    if (TDeviceRef source = FindDevice(internal->DataSource())) StartPollingChain(*source, aVisited);
  IDevicePollingPool* pool = GlobalPollingPool.load();
  if (pool == nullptr) throw std::logic_error(LoadResString(SNoPollingPool));
  pool->AttachDevice(aDevice);
}

void StopPollingChain(TDevice& aDevice, std::set<const TDevice*>& aVisited) {
  if (!aVisited.insert(&aDevice).second) return;
  if (dynamic_cast<const IDataSource*>(&aDevice) != nullptr)
    for (const TDeviceRef& client : DataSourceClients(aDevice)) StopPollingChain(*client, aVisited);
  DetachFromPool(aDevice);
}

template <class TPredicate>
TDeviceRef FindDeviceIf(TPredicate aPredicate) {
  for (const TDeviceRef& device : Devices().Snapshot())
    if (aPredicate(*device)) return device;
  return nullptr;
}

}  // namespace

// ---- Device classes ----

TDeviceClass::TDeviceClass(std::string aClassName, TCreateFunction aCreate)
    : FClassName(std::move(aClassName)), FCreate(aCreate) {}

TDeviceClass::~TDeviceClass() = default;

std::unique_ptr<TDevice> TDeviceClass::Create() const { return FCreate(); }

const TDevice& TDeviceClass::ClassInstance() const {
  std::call_once(FInstanceOnce, [this] { FInstance = FCreate(); });
  return *FInstance;
}

const TDeviceClass& RegisterDeviceClass(const std::string& aClassName, TDeviceClass::TCreateFunction aCreate) {
  return ClassRegistry().Register(aClassName, aCreate);
}

std::vector<const TDeviceClass*> DeviceClasses() { return ClassRegistry().Entries(); }

const TDeviceClass* FindDeviceClass(const TGUID& aIdentifier) { return ClassRegistry().Find(aIdentifier); }

// ---- The global device list ----

std::vector<TDeviceRef> TDevices::Snapshot() const {
  std::shared_lock lock(FLock);
  return FItems;
}

size_t TDevices::Count() const {
  std::shared_lock lock(FLock);
  return FItems.size();
}

bool TDevices::Contains(const TDevice* aDevice) const {
  std::shared_lock lock(FLock);
  return std::any_of(FItems.begin(), FItems.end(), [&](const TDeviceRef& d) { return d.get() == aDevice; });
}

namespace {

using namespace std::chrono_literals;

// The databases of the devices LoadDevices loaded, opened (or made) in list order by up to
// kThreads threads that end when none is left. A database is opened only under its device's
// monitor, so the structure a new table is made from stands still meanwhile; a device in a
// polling turn is passed over: the turn opens it first (DeviceDatabaseReady).
class TDatabaseOpening {
 public:
  static constexpr size_t kThreads = 4;

  void Add(const std::vector<TDevice*>& aDevices) {
    if (aDevices.empty()) return;
    DevicesDatabaseDirectory();  // made once, before the threads look for it
    std::unique_lock lock(FLock);
    if (FRunning == 0) JoinLocked();
    FQueued.insert(FQueued.end(), aDevices.begin(), aDevices.end());
    FPending += aDevices.size();
    FThreads.reserve(FThreads.size() + kThreads);
    while (FRunning < std::min(kThreads, FQueued.size())) {
      // Counted before it runs: the thread's end counts it out.
      ++FRunning;
      std::thread thread = StartHelperThread([this] { Work(); });
      if (!thread.joinable()) {
        --FRunning;
        break;
      }
      FThreads.push_back(std::move(thread));
    }
    if (FRunning > 0) return;
    // The system gives no thread at all: the databases are opened here and now.
    ++FRunning;
    lock.unlock();
    Work();
  }

  bool Ready(const TDevice& aDevice) {
    // Once all are open a connection costs no more than it did; the thread opening this very
    // database asks for its connection on the way.
    if (FPending.load() == 0 || Opening == &aDevice) return true;
    std::unique_lock lock(FLock);
    for (;;) {
      auto it = std::find(FQueued.begin(), FQueued.end(), &aDevice);
      if (it == FQueued.end() && FUnderWay.count(&aDevice) == 0) return true;
      // try_lock never waits, so the list's lock may be held for it.
      if (it != FQueued.end() && (*it)->Monitor().try_lock()) {
        TDevice& device = **it;
        FQueued.erase(it);
        Open(lock, device);
        return true;
      }
      if (StopRequested()) return false;
      FChanged.wait_for(lock, 50ms);
    }
  }

  // A device about to be freed is neither opened nor left half made.
  void Forget(const TDevice& aDevice) {
    if (FPending.load() == 0) return;
    std::unique_lock lock(FLock);
    if (auto it = std::find(FQueued.begin(), FQueued.end(), &aDevice); it != FQueued.end()) {
      FQueued.erase(it);
      --FPending;
    }
    FChanged.wait(lock, [&] { return FUnderWay.count(&aDevice) == 0; });
  }

  void Stop() {
    std::lock_guard lock(FLock);
    FPending -= FQueued.size();
    FQueued.clear();
    FChanged.notify_all();
    JoinLocked();
  }

 private:
  void Work() {
    std::unique_lock lock(FLock);
    // A stop leaves the rest queued for the stop to drop (StopOpeningDatabases).
    while (!FQueued.empty() && !ProcessStopRequested()) {
      auto it = std::find_if(FQueued.begin(), FQueued.end(), [](TDevice* d) { return d->Monitor().try_lock(); });
      if (it == FQueued.end()) {
        FChanged.wait_for(lock, 10ms);
        continue;
      }
      TDevice& device = **it;
      FQueued.erase(it);
      Open(lock, device);
    }
    --FRunning;
  }

  // Called with the list's lock and the device's monitor held, the device out of the queue;
  // returns with the lock held and the monitor let go. A failure is journalled as the loader
  // journals it.
  void Open(std::unique_lock<std::mutex>& aLock, TDevice& aDevice) {
    FUnderWay.insert(&aDevice);
    aLock.unlock();
    Opening = &aDevice;
    if (std::string failure = TryInitializeDatabase(aDevice); !failure.empty())
      DatabaseInitializationFailed(aDevice, failure);
    Opening = nullptr;
    // A window that could not read the device's structure while the database was opened (it
    // waits for no monitor) reads it now. Still under the monitor, as every update of a device
    // is: the structure is walked here, and the delegates called here read it on this thread.
    aDevice.SynchronizedUpdateVisualDelegates();
    aDevice.Monitor().unlock();
    aLock.lock();
    FUnderWay.erase(&aDevice);
    --FPending;
    FChanged.notify_all();
  }

  // Waits, with the list's lock given up meanwhile, for threads that find the queue empty and
  // end: none of them holds the lock for longer than the database it opens.
  void JoinLocked() {
    std::vector<std::thread> threads;
    threads.swap(FThreads);
    FLock.unlock();
    for (std::thread& thread : threads) thread.join();
    FLock.lock();
  }

  static thread_local const TDevice* Opening;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TDevice*> FQueued;
  std::set<const TDevice*> FUnderWay;
  std::vector<std::thread> FThreads;
  size_t FRunning = 0;
  // Queued and under way, read without the lock.
  std::atomic<size_t> FPending{0};
};

thread_local const TDevice* TDatabaseOpening::Opening = nullptr;

// Never destroyed: devices freed late (the list's own end) still ask it.
TDatabaseOpening& DatabaseOpening() {
  static auto* opening = new TDatabaseOpening;
  return *opening;
}

}  // namespace

bool DeviceDatabaseReady(const TDevice& aDevice) { return DatabaseOpening().Ready(aDevice); }

void StopOpeningDatabases() { DatabaseOpening().Stop(); }

void TDeviceDeleter::operator()(TDevice* aDevice) const {
  if (!aDevice) return;
  DetachFromPool(*aDevice);
  DatabaseOpening().Forget(*aDevice);
  aDevice->BeforeDestruction();
  delete aDevice;
}

TDeviceRef MakeDeviceRef(std::unique_ptr<TDevice> aDevice) { return TDeviceRef(aDevice.release(), TDeviceDeleter()); }

namespace {
// Moved by every change of the list or of a listed device's GUID or tech number.
std::atomic<uint64_t> GDeviceKeysEdition{1};
}  // namespace

std::atomic<uint64_t>& DeviceListingEdition() {
  static std::atomic<uint64_t> edition{1};
  return edition;
}

void DeviceListingChanged() { DeviceListingEdition().fetch_add(1, std::memory_order_release); }

void DeviceKeysChanged() {
  GDeviceKeysEdition.fetch_add(1, std::memory_order_release);
  DeviceListingChanged();
}

void TDevices::Add(TDeviceRef aDevice) {
  if (!aDevice) throw std::invalid_argument("TDevices::Add: no device");
  if (!std::get_deleter<TDeviceDeleter>(aDevice))
    throw std::invalid_argument("TDevices::Add: a device is shared through MakeDeviceRef");
  std::lock_guard lock(FLock);
  FItems.push_back(std::move(aDevice));
  DeviceKeysChanged();
}

TDeviceRef TDevices::Extract(const TDevice* aDevice) {
  std::lock_guard lock(FLock);
  auto it = std::find_if(FItems.begin(), FItems.end(), [&](const TDeviceRef& d) { return d.get() == aDevice; });
  if (it == FItems.end()) return nullptr;
  TDeviceRef result = std::move(*it);
  FItems.erase(it);
  DeviceKeysChanged();
  return result;
}

std::shared_lock<std::shared_mutex> TDevices::IndexedReadLock() const {
  // Many server threads ask at once: they read side by side, and only a stale index is made
  // again under the list's own lock.
  for (;;) {
    std::shared_lock lock(FLock);
    if (FIndexed && FIndexEdition == GDeviceKeysEdition.load(std::memory_order_acquire)) return lock;
    lock.unlock();
    std::lock_guard writing(FLock);
    IndexLocked();
  }
}

void TDevices::IndexLocked() const {
  // The edition is read before the keys: a key changed while they are read moves it again, and
  // the next question indexes anew.
  const uint64_t edition = GDeviceKeysEdition.load(std::memory_order_acquire);
  if (FIndexed && FIndexEdition == edition) return;
  FByGUID.clear();
  FByTechNumber.clear();
  for (size_t i = 0; i < FItems.size(); ++i) {
    FByGUID.emplace(FItems[i]->GUID(), i);  // the first in list order stays
    FByTechNumber.emplace(FItems[i]->TechNumber(), i);
  }
  FIndexEdition = edition;
  FIndexed = true;
}

TDeviceRef TDevices::FindByGUIDLocked(const TGUID& aGUID) const {
  auto it = FByGUID.find(aGUID);
  if (it == FByGUID.end()) return nullptr;
  if (FItems[it->second]->GUID() == aGUID) return FItems[it->second];
  // A key changed since the index was made, a moment ago: the list itself answers.
  for (const TDeviceRef& device : FItems)
    if (device->GUID() == aGUID) return device;
  return nullptr;
}

TDeviceRef TDevices::FindByGUID(const TGUID& aGUID) const {
  const auto lock = IndexedReadLock();
  return FindByGUIDLocked(aGUID);
}

std::vector<TDeviceRef> TDevices::FindByGUIDs(const std::vector<TGUID>& aGUIDs) const {
  std::vector<TDeviceRef> result;
  result.reserve(aGUIDs.size());
  const auto lock = IndexedReadLock();
  for (const TGUID& guid : aGUIDs)
    if (TDeviceRef device = FindByGUIDLocked(guid)) result.push_back(std::move(device));
  return result;
}

TDeviceRef TDevices::FindByTechNumber(const std::string& aTechNumber) const {
  const auto lock = IndexedReadLock();
  auto it = FByTechNumber.find(aTechNumber);
  if (it == FByTechNumber.end()) return nullptr;
  if (FItems[it->second]->TechNumber() == aTechNumber) return FItems[it->second];
  for (const TDeviceRef& device : FItems)
    if (device->TechNumber() == aTechNumber) return device;
  return nullptr;
}

namespace {
// Closing is mostly waiting for the disk, which takes several files' syncs at once.
constexpr size_t kClosingThreads = 8;
}  // namespace

void TDevices::Clear() {
  StopOpeningDatabases();
  std::vector<TDeviceRef> items;
  {
    std::lock_guard lock(FLock);
    items.swap(FItems);
    DeviceKeysChanged();
  }
  // Devices are freed outside the lock: the deleter detaches from the polling thread, which
  // may itself look into the list. Stopped here too, not only by the deleter: a reader's snapshot
  // may keep a device alive a little longer, but not polled.
  for (TDeviceRef& device : items) DetachFromPool(*device);
  // Each close copies the rows of its log into the database file and syncs it: a thousand one
  // after another take seconds, and they touch different files.
  RunSideBySide(items.size(), kClosingThreads, [&](size_t i) { items[i]->CloseFDConnection(); });
  for (TDeviceRef& device : items) device.reset();
}

TDevices& Devices() {
  static TDevices devices;
  return devices;
}

size_t DevicesBeyondOpenFileLimit(size_t aDevices, uint64_t aLimit) {
  const uint64_t need = aDevices * kFilesPerDevice + kFilesBesideDevices;
  if (aLimit >= need) return 0;
  const uint64_t fit = aLimit > kFilesBesideDevices ? (aLimit - kFilesBesideDevices) / kFilesPerDevice : 0;
  return aDevices - static_cast<size_t>(std::min<uint64_t>(fit, aDevices));
}

namespace {

// Said once, before any database is opened: otherwise each device beyond the limit is journalled
// on its own with SQLite's "unable to open", and nothing says why.
void WarnOfOpenFileLimit(size_t aDevices) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  const size_t failing = DevicesBeyondOpenFileLimit(aDevices, limit.rlim_cur);
  if (failing == 0) return;
  const unsigned long long needed = aDevices * kFilesPerDevice + kFilesBesideDevices;
  const std::string text = LoadResStringFormat(
      SOpenFileLimitTooLow, {static_cast<unsigned long long>(limit.rlim_cur), aDevices, needed, failing});
  // The service's journal puts its errors on the console too.
  if (Journal)
    Journal->AddEntry(TGUID::Empty(), text, nullptr, TJournal::TSeverity::Error);
  else
    std::cerr << text << std::endl;
}

// The device of a file read, or nullptr when it makes none (the reason journalled).
std::unique_ptr<TDevice> MakeLoadedDevice(const std::filesystem::path& aFile, TDeviceFileReadAhead::TRead aRead,
                                          std::set<TGUID>& aIdentifiers) {
  try {
    if (aRead.Error) std::rethrow_exception(aRead.Error);
    std::unique_ptr<TDevice> device =
        aRead.Ini ? LoadDeviceSettings(aFile.string(), *aRead.Ini) : LoadDeviceSettings(aFile.string());
    if (!device) {
      ReportFileException(aFile, LoadResString(SDeviceFileUnknownClass));
      return nullptr;
    }
    if (FindDevice(device->GUID()) || !aIdentifiers.insert(device->GUID()).second) {
      ReportFileException(aFile, LoadResString(SDeviceFileDuplicateGUID));
      return nullptr;
    }
    return device;
  } catch (const std::exception& e) {
    ReportFileException(aFile, e.what());
  }
  return nullptr;
}

}  // namespace

void LoadDevices() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(DevicesConfigDirectory())) {
    std::error_code ec;
    if (entry.is_regular_file(ec) && IsGUIDIniFileName(entry.path().filename().string())) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  // The files are read and parsed a little ahead, off the calling thread; the devices are made
  // from them one by one in the files' order, so the list and the journal's reports keep that
  // order. A stop asked meanwhile ends the loading: the devices made stay, the rest wait for the
  // next start.
  TDeviceFileReadAhead readAhead(files);
  std::vector<std::unique_ptr<TDevice>> loaded;
  std::set<TGUID> identifiers;
  for (size_t i = 0; i < files.size() && !ProcessStopRequested(); ++i) {
    std::unique_ptr<TDevice> device = MakeLoadedDevice(files[i], readAhead.Take(i), identifiers);
    readAhead.Done(i);
    if (device) loaded.push_back(std::move(device));
  }
  WarnOfOpenFileLimit(loaded.size());
  std::vector<TDevice*> devices;
  for (auto& device : loaded) {
    devices.push_back(device.get());
    Devices().Add(MakeDeviceRef(std::move(device)));
  }
  // In the list by now, so that freeing one takes it out of the queue first.
  DatabaseOpening().Add(devices);
}

void SaveDevices() {
  std::exception_ptr first;
  for (const TDeviceRef& device : Devices().Snapshot()) {
    try {
      SaveDevice(*device);
    } catch (const std::exception&) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

void StartAutostartDevices() {
  for (const TDeviceRef& device : Devices().Snapshot())
    if (device->Autostart() && device->Active()) device->StartPolling();
}

// ---- Finders ----

TDeviceRef FindDevice(const TGUID& aGUID) { return Devices().FindByGUID(aGUID); }

TDeviceRef FindDeviceByTechNumber(const std::string& aTechNumber) { return Devices().FindByTechNumber(aTechNumber); }

TDeviceRef FindDeviceByNameAndTechNumber(const std::string& aText) {
  return FindDeviceIf([&](const TDevice& d) { return d.NameAndTechNumber() == aText; });
}

std::shared_ptr<TChannel> FindChannel(const TGUID& aGUID) {
  for (const TDeviceRef& device : Devices().Snapshot())
    for (const auto& channel : device->Channels())
      if (channel->GUID() == aGUID) return std::shared_ptr<TChannel>(device, channel.get());
  return nullptr;
}

std::shared_ptr<TParameter> FindParameter(const TGUID& aGUID) {
  for (const TDeviceRef& device : Devices().Snapshot())
    for (TParameter* parameter : device->Parameters())
      if (parameter->GUID() == aGUID) return std::shared_ptr<TParameter>(device, parameter);
  return nullptr;
}

std::shared_ptr<TThreshold> FindThreshold(const TGUID& aGUID) {
  for (const TDeviceRef& device : Devices().Snapshot())
    for (TThreshold* threshold : device->Thresholds())
      if (threshold->GUID() == aGUID) return std::shared_ptr<TThreshold>(device, threshold);
  return nullptr;
}

std::shared_ptr<IGUIDAble> FindObject(const TGUID& aGUID) {
  if (TDeviceRef device = FindDevice(aGUID)) return device;
  if (auto channel = FindChannel(aGUID)) return channel;
  if (auto parameter = FindParameter(aGUID)) return parameter;
  if (auto threshold = FindThreshold(aGUID)) return threshold;
  return nullptr;
}

TDeviceRef FindDataSourceClient(const TDevice& aDataSource, int32_t aClientAddress) {
  return FindDeviceIf([&](const TDevice& d) {
    ICommunicationTerminalRef terminal;
    const auto* internal = InternalTerminal(d, terminal);
    return internal != nullptr && internal->DataSource() == aDataSource.GUID() &&
           internal->ClientAddress() == aClientAddress;
  });
}

std::vector<TDeviceRef> DataSourceClients(const TDevice& aDataSource) {
  std::vector<TDeviceRef> result;
  for (const TDeviceRef& device : Devices().Snapshot()) {
    ICommunicationTerminalRef terminal;
    const auto* internal = InternalTerminal(*device, terminal);
    if (internal == nullptr) continue;
    TDeviceRef source = FindDevice(internal->DataSource());
    if (source.get() == &aDataSource) result.push_back(device);
  }
  return result;
}

// ---- Polling control ----

void TDevice::StartPolling() {
  std::set<const TDevice*> visited;
  StartPollingChain(*this, visited);
}

void TDevice::StopPolling() {
  std::set<const TDevice*> visited;
  StopPollingChain(*this, visited);
}

void SetDevicePollingPool(IDevicePollingPool* aPool) {
  GlobalPollingPool.store(aPool);
  SetDevicePollingDetacher(aPool != nullptr ? &DetachFromPool : nullptr);
}

IDevicePollingPool* DevicePollingPool() { return GlobalPollingPool.load(); }

// ---- Reports ----

std::string DeviceFileExceptionText(const std::string& aFile, const std::string& aMessage) {
  return LoadResStringFormat(SDeviceFileLoadError, {aFile, aMessage});
}

// The English twins of this module's texts.
void RegisterDevicesTexts() {
  AddEnglishResourceStrings({
      {&SDeviceFileLoadError, "Failed to load device file \"%s\": \"%s\"!"},
      {&SDeviceFileDuplicateGUID, "A device with this GUID is already loaded from another file"},
      {&SDeviceFileUnknownClass, "The file names no device class, or one this program does not know"},
      {&SOpenFileLimitTooLow,
       "The process may open %llu files, and %zu devices need %llu: the databases of %zu devices will not open. "
       "Raise the limit (LimitNOFILE= in the systemd unit file, ulimit -n for the program)"},
      {&SNoPollingPool, "Device polling system is not running!"},
  });
}

}  // namespace km
