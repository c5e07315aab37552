#include "comm/DeviceCommunicationThreadUnit.h"

#include "model/DeviceUnit.h"
#include "model/JournalUnit.h"
#include "platform/Clock.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicePollUnit.h"
#include "model/DevicesUnit.h"
#include "platform/SideBySide.h"
#include "platform/StopRequest.h"

#include <algorithm>
#include <limits>
#include <pthread.h>

namespace km {

std::unique_ptr<TDeviceCommunicationThreads> DeviceCommunicationThreads;
std::function<void(TDeviceCommunicationThread&)> DeviceCommunicationThreadOnTerminate;

namespace {

using namespace std::chrono_literals;

// How often a thread waiting for a device's monitor looks whether the device was stopped.
constexpr auto kMonitorRetry = 50ms;

const IPollingLink* PollingLinkOf(const TDevice& aDevice) {
  auto terminal = aDevice.CommunicationTerminal();
  return dynamic_cast<const IPollingLink*>(terminal.get());
}

// The polling thread the caller runs on, set by the thread itself before anything else.
thread_local const TDeviceCommunicationThread* CurrentPollingThread = nullptr;

// Now as the threads count it: whole seconds of UTC, in milliseconds.
int64_t PollClock() { return NowUnixMs() / 1000 * 1000; }

void JournalStep(void (TJournal::*aMethod)(const TDevice&, const std::string&), const TDevice& aDevice,
                 const std::string& aMessage) {
  if (Journal) (Journal.get()->*aMethod)(aDevice, aMessage);
}

}  // namespace

TDeviceCommunicationThread::TDeviceCommunicationThread(int aIndex) : FIndex(aIndex) {}

TDeviceCommunicationThread::~TDeviceCommunicationThread() {
  Terminate();
  Join();
  std::vector<TDevice*> left;
  {
    std::lock_guard lock(FLock);
    left = FDevices;
  }
  for (TDevice* device : left) RemoveDevice(*device);
}

bool TDeviceCommunicationThread::IsCurrentThread() const { return CurrentPollingThread == this; }

bool TDeviceCommunicationThread::OnPollingThread() { return CurrentPollingThread != nullptr; }

void TDeviceCommunicationThread::Start(std::function<void(TDeviceCommunicationThread&)> aOnTerminate) {
  if (FThread.joinable()) return;
  FOnTerminate = std::move(aOnTerminate);
  FThread = StartNeededThread([this] { Execute(); });
}

void TDeviceCommunicationThread::AddDevice(TDevice& aDevice) {
  try {
    aDevice.OnStartPoll(this);
    {
      std::lock_guard lock(FLock);
      FDevices.push_back(&aDevice);
      ++FListed[&aDevice];
      FPollErrors.erase(&aDevice);
      if (FLinks.Edition == PollingLinksEdition()) CountLinks(FLinks, aDevice, +1);
    }
    aDevice.SetDeviceCommunicationThread(this);
    FWakeupEvent.SetEvent();
  } catch (const std::exception& e) {
    if (Journal) Journal->JournalDeviceStartPollException(aDevice, e.what());
  }
}

void TDeviceCommunicationThread::RemoveDevice(TDevice& aDevice) {
  {
    std::unique_lock lock(FLock);
    auto it = std::find(FDevices.begin(), FDevices.end(), &aDevice);
    if (it != FDevices.end()) {
      FDevices.erase(it);
      ++FRemovals;
      if (--FListed[&aDevice] == 0) {
        FListed.erase(&aDevice);
        FPollErrors.erase(&aDevice);
      }
      if (FLinks.Edition == PollingLinksEdition()) CountLinks(FLinks, aDevice, -1);
    }
    // A turn of the device under way gives up between its steps.
    if (FCurrentDevice == &aDevice) FStopTurn = true;
    // A turn of the device under way ends before the device may go away. A polling thread
    // never waits: the turn may be its own (a device stopping itself), or one whose device
    // stops a device of this thread and so waits for it in turn.
    if (!OnPollingThread()) FTurnEnded.wait(lock, [&] { return FCurrentDevice != &aDevice; });
  }
  if (aDevice.DeviceCommunicationThread() == this) aDevice.SetDeviceCommunicationThread(nullptr);
  try {
    aDevice.OnEndPoll();
  } catch (const std::exception& e) {
    if (Journal) Journal->JournalDeviceEndPollException(aDevice, e.what());
  }
  FWakeupEvent.SetEvent();
}

bool TDeviceCommunicationThread::NewPollError(const TDevice& aDevice, const std::string& aMessage) {
  std::lock_guard lock(FLock);
  auto [last, added] = FPollErrors.try_emplace(&aDevice, aMessage);
  if (added) return true;
  if (last->second == aMessage) return false;
  last->second = aMessage;
  return true;
}

bool TDeviceCommunicationThread::PollSucceeded(const TDevice& aDevice) {
  std::lock_guard lock(FLock);
  return FPollErrors.erase(&aDevice) != 0;
}

bool TDeviceCommunicationThread::InList(const TDevice* aDevice) const { return FListed.count(aDevice) != 0; }

void TDeviceCommunicationThread::CountLinks(TLinks& aLinks, const TDevice& aDevice, int aStep) {
  // A count that falls to nothing leaves the map: the maps stay as small as the list.
  auto count = [aStep](auto& aMap, const auto& aKey) {
    if ((aMap[aKey] += aStep) <= 0) aMap.erase(aKey);
  };
  count(aLinks.GUIDs, aDevice.GUID());
  if (const IPollingLink* link = PollingLinkOf(aDevice)) {
    switch (link->PollingLinkKind()) {
      case IPollingLink::TKind::SerialPort: count(aLinks.Ports, link->PollingLinkKey()); break;
      case IPollingLink::TKind::Host: count(aLinks.Hosts, link->PollingLinkKey()); break;
      case IPollingLink::TKind::DataSource: break;
    }
  }
}

const TDeviceCommunicationThread::TLinks& TDeviceCommunicationThread::Links() const {
  // The edition is read before the links: a change made while they are counted moves it again,
  // and the next question counts anew.
  const uint64_t edition = PollingLinksEdition();
  if (FLinks.Edition != edition) {
    FLinks = TLinks{};
    FLinks.Edition = edition;
    for (const TDevice* device : FDevices) CountLinks(FLinks, *device, +1);
  }
  return FLinks;
}

bool TDeviceCommunicationThread::HasDevice(const TGUID& aGUID) const {
  std::lock_guard lock(FLock);
  return Links().GUIDs.count(aGUID) != 0;
}

bool TDeviceCommunicationThread::HasDeviceWithComPort(const std::string& aComPort) const {
  std::lock_guard lock(FLock);
  return Links().Ports.count(aComPort) != 0;
}

bool TDeviceCommunicationThread::HasDeviceWithHost(const std::string& aHost) const {
  std::lock_guard lock(FLock);
  return Links().Hosts.count(aHost) != 0;
}

size_t TDeviceCommunicationThread::DevicesCount() const {
  std::lock_guard lock(FLock);
  return FDevices.size();
}

void TDeviceCommunicationThread::Join() {
  if (FThread.joinable() && !IsCurrentThread()) FThread.join();
}

void TDeviceCommunicationThread::Terminate() {
  FTerminated = true;
  FStopTurn = true;
  FWakeupEvent.SetEvent();
}

std::exception_ptr TDeviceCommunicationThread::FatalException() const {
  std::lock_guard lock(FLock);
  return FFatalException;
}

void TDeviceCommunicationThread::Execute() {
  CurrentPollingThread = this;
  SetThreadStopFlag(&FStopTurn);
  std::string name = "GDeviceCommuni" + std::to_string(FIndex);  // the kernel keeps 15 characters
  pthread_setname_np(pthread_self(), name.c_str());
  try {
    while (!Terminated()) {
      std::vector<TDevice*> snapshot;
      uint64_t removals = 0;
      {
        std::lock_guard lock(FLock);
        snapshot = FDevices;
        removals = FRemovals;
      }
      // Under FLock: whether a device of the copy is listed still.
      auto listed = [&](const TDevice* aDevice) { return FRemovals == removals || InList(aDevice); };
      int64_t nextDue = 0;
      bool hasNextDue = false;
      for (TDevice* device : snapshot) {
        if (Terminated()) break;
        {
          std::lock_guard lock(FLock);
          if (!listed(device)) continue;
          FCurrentDevice = device;
          FStopTurn = Terminated();
        }
        // Wait for the monitor, but give the device up as soon as it is stopped: whoever stops
        // it may hold its monitor and wait for this turn to end. A poll edits no link in place,
        // so the servers' listing stays good across it.
        bool locked = false;
        while (!Terminated()) {
          if (device->Monitor().TryLockQuietlyFor(kMonitorRetry)) {
            locked = true;
            break;
          }
          std::lock_guard lock(FLock);
          if (!listed(device)) break;
        }
        if (locked) {
          bool stillIn;
          {
            std::lock_guard lock(FLock);
            stillIn = listed(device);
          }
          if (stillIn) {
            try {
              Turn(*device, nextDue, hasNextDue);
            } catch (...) {
              device->Monitor().unlock();
              throw;
            }
          }
          device->Monitor().unlock();
        }
        {
          std::lock_guard lock(FLock);
          FCurrentDevice = nullptr;
        }
        FTurnEnded.notify_all();
      }
      if (Terminated()) break;
      if (!hasNextDue) {
        FWakeupEvent.Wait();
      } else {
        int64_t wait = nextDue - PollClock();
        if (wait < 0) wait = 0;
        if (wait > std::numeric_limits<uint32_t>::max()) wait = std::numeric_limits<uint32_t>::max();
        FWakeupEvent.WaitFor(std::chrono::milliseconds(wait));
      }
    }
  } catch (...) {
    {
      std::lock_guard lock(FLock);
      FFatalException = std::current_exception();
      FCurrentDevice = nullptr;
    }
    FTurnEnded.notify_all();
  }
  if (FOnTerminate) FOnTerminate(*this);
}

void TDeviceCommunicationThread::Turn(TDevice& aDevice, int64_t& aNextDue, bool& aHasNextDue) {
  // A device stopped, or a program stopping, before its turn began is not polled any more.
  if (StopRequested()) return;
  // A database the start has not opened yet is opened now, under the monitor the turn holds:
  // whoever else wants it never waits for a poll of a silent instrument to end.
  DeviceDatabaseReady(aDevice);
  const int64_t now = PollClock();
  const bool pollable = aDevice.Pollable();
  const bool due = pollable ? now >= aDevice.LastPoll() + aDevice.PollPeriod() : aDevice.LastPoll() == 0;
  if (due) {
    try {
      PollDevice(aDevice);
      if (PollSucceeded(aDevice) && Journal) Journal->JournalDevicePollRestored(aDevice);
    } catch (const std::exception& e) {
      aDevice.Panic(e.what());
      // A wait the stop cut short (a busy link, a silent instrument) is no fault of the device.
      if (!StopRequested() && NewPollError(aDevice, e.what()))
        JournalStep(&TJournal::JournalDevicePollException, aDevice, e.what());
      aDevice.SynchronizedUpdateVisualDelegates();
    }
    // A read cut short by a stop holds partly old values: no row, export or notice is made of it.
    if (StopRequested()) return;
    try {
      if (aDevice.Statisticable() && TimeToWriteToDatabase(aDevice)) WriteToDatabaseRealTime(aDevice);
    } catch (const std::exception& e) {
      aDevice.Panic(e.what());
      JournalStep(&TJournal::JournalDeviceDatabaseException, aDevice, e.what());
      aDevice.SynchronizedUpdateVisualDelegates();
    }
    try {
      ProceedDataExport(aDevice);
    } catch (const std::exception& e) {
      JournalStep(&TJournal::JournalDeviceDataExportException, aDevice, e.what());
    }
    try {
      ProceedNotifications(aDevice);
    } catch (const std::exception& e) {
      JournalStep(&TJournal::JournalDeviceNotificationsException, aDevice, e.what());
    }
  }
  if (pollable) {
    int64_t due2 = aDevice.LastPoll() + aDevice.PollPeriod();
    if (!aHasNextDue || due2 < aNextDue) {
      aNextDue = due2;
      aHasNextDue = true;
    }
  }
}

TDeviceCommunicationThreads::~TDeviceCommunicationThreads() { Clear(); }

size_t TDeviceCommunicationThreads::Count() const {
  std::lock_guard lock(FLock);
  return FThreads.size();
}

TDeviceCommunicationThread& TDeviceCommunicationThreads::operator[](size_t aIndex) const {
  std::lock_guard lock(FLock);
  return *FThreads.at(aIndex);
}

void TDeviceCommunicationThreads::Clear() {
  std::vector<std::unique_ptr<TDeviceCommunicationThread>> threads;
  {
    std::lock_guard lock(FLock);
    threads.swap(FThreads);
  }
  // Every thread ends before any is freed: a turn may still use another thread of the pool
  // (a device stopping a device of another thread). Then they go in pool order, each letting
  // its remaining devices go.
  for (auto& thread : threads) thread->Terminate();
  for (auto& thread : threads) thread->Join();
  for (auto& thread : threads) thread.reset();
}

void TDeviceCommunicationThreads::StopTurns() {
  std::lock_guard lock(FLock);
  for (auto& thread : FThreads) thread->Terminate();
}

TDeviceCommunicationThread* TDeviceCommunicationThreads::Find(const TGUID& aGUID) const {
  std::lock_guard lock(FLock);
  for (const auto& t : FThreads)
    if (t->HasDevice(aGUID)) return t.get();
  return nullptr;
}

TDeviceCommunicationThread* TDeviceCommunicationThreads::NewThread() {
  FThreads.push_back(std::make_unique<TDeviceCommunicationThread>(static_cast<int>(FThreads.size())));
  return FThreads.back().get();
}

TDeviceCommunicationThread* TDeviceCommunicationThreads::Choose(TDevice& aDevice) {
  if (FThreads.empty()) return NewThread();
  for (const auto& t : FThreads)
    if (t->DevicesCount() == 0) return t.get();
  if (const IPollingLink* link = PollingLinkOf(aDevice)) {
    for (const auto& t : FThreads) {
      switch (link->PollingLinkKind()) {
        case IPollingLink::TKind::SerialPort:
          if (t->HasDeviceWithComPort(link->PollingLinkKey())) return t.get();
          break;
        case IPollingLink::TKind::Host:
          if (t->HasDeviceWithHost(link->PollingLinkKey())) return t.get();
          break;
        case IPollingLink::TKind::DataSource:
          if (t->HasDevice(link->PollingDataSource())) return t.get();
          break;
      }
    }
  }
  if (FThreads.size() >= MaxThreads) {
    TDeviceCommunicationThread* fewest = FThreads.front().get();
    for (const auto& t : FThreads)
      if (t->DevicesCount() < fewest->DevicesCount()) fewest = t.get();
    return fewest;
  }
  return NewThread();
}

TDeviceCommunicationThread* TDeviceCommunicationThreads::Attach(TDevice& aDevice) {
  TDeviceCommunicationThread* thread;
  {
    std::lock_guard lock(FLock);
    for (const auto& t : FThreads)
      if (t->HasDevice(aDevice.GUID())) return t.get();
    thread = Choose(aDevice);
    FAttaching.push_back(thread);
  }
  // OnStartPoll may wait for the main thread: no lock of the pool is held meanwhile.
  thread->AddDevice(aDevice);
  std::lock_guard lock(FLock);
  FAttaching.erase(std::find(FAttaching.begin(), FAttaching.end(), thread));
  if (!thread->Started()) thread->Start(DeviceCommunicationThreadOnTerminate);
  return thread;
}

void TDeviceCommunicationThreads::Detach(TDevice& aDevice) {
  TDeviceCommunicationThread* thread = nullptr;
  {
    std::lock_guard lock(FLock);
    for (const auto& t : FThreads)
      if (t->HasDevice(aDevice.GUID())) {
        thread = t.get();
        break;
      }
  }
  if (!thread) return;
  thread->RemoveDevice(aDevice);
  // Freeing a thread waits for its end, which no polling thread may do (its own end would never
  // come): a device stopped from a polling thread leaves its empty thread in the pool for the
  // next device (rule 3).
  if (TDeviceCommunicationThread::OnPollingThread()) return;
  std::unique_ptr<TDeviceCommunicationThread> freed;
  {
    std::lock_guard lock(FLock);
    auto it = std::find_if(FThreads.begin(), FThreads.end(), [&](const auto& t) { return t.get() == thread; });
    if (it == FThreads.end() || (*it)->DevicesCount() != 0 ||
        std::find(FAttaching.begin(), FAttaching.end(), thread) != FAttaching.end())
      return;
    freed = std::move(*it);
    FThreads.erase(it);
  }
}

TDeviceCommunicationThread* FindDeviceCommunicationThread(const TGUID& aGUID) {
  return DeviceCommunicationThreads ? DeviceCommunicationThreads->Find(aGUID) : nullptr;
}

TDeviceCommunicationThread* FindDeviceCommunicationThread(const TDevice& aDevice) {
  return FindDeviceCommunicationThread(aDevice.GUID());
}

TDeviceCommunicationThread* AttachDeviceToCommunicationThread(TDevice& aDevice) {
  if (!DeviceCommunicationThreads) CreateDeviceCommunicationThreads();
  return DeviceCommunicationThreads->Attach(aDevice);
}

void CreateDeviceCommunicationThreads() {
  FreeDeviceCommunicationThreads();
  DeviceCommunicationThreads = std::make_unique<TDeviceCommunicationThreads>();
  SetDevicePollingPool(DeviceCommunicationThreads.get());
}

void FreeDeviceCommunicationThreads() {
  if (!DeviceCommunicationThreads) return;
  DeviceCommunicationThreads->Clear();
  if (DevicePollingPool() == DeviceCommunicationThreads.get()) SetDevicePollingPool(nullptr);
  DeviceCommunicationThreads.reset();
}

void DetachDeviceFromCommunicationThread(TDevice& aDevice) {
  if (DeviceCommunicationThreads) DeviceCommunicationThreads->Detach(aDevice);
}

}  // namespace km
