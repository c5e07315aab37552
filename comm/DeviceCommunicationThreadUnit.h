#pragma once
// The polling threads: a pool of at most four threads, each owning a list of devices that it
// polls when they fall due. Devices that share a serial port, a host or a data source always
// share one thread, so their exchanges never overlap inside the program.
#include "model/DevicePollingPoolUnit.h"
#include "base/GUID.h"
#include "platform/Monitor.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace km {

class TDevice;

// What a terminal tells the pool of its physical link. Terminals of serial ports (the maker's
// protocol, Modbus RTU and ASCII), of hosts (UDP, Wi-Fi, Modbus TCP, other instances over TCP
// or MQTT) and of a radio-modem data source implement it; any other terminal has no rule. Every
// change of the port, host or data source is counted (PollingLinksChanged): the pool's index of
// the links its threads serve is built again from it.
class IPollingLink {
 public:
  enum class TKind { SerialPort, Host, DataSource };
  virtual TKind PollingLinkKind() const = 0;
  // The port name or the host text, compared exactly.
  virtual std::string PollingLinkKey() const = 0;
  // The device whose data a radio-modem client reads (TKind::DataSource).
  virtual TGUID PollingDataSource() const { return {}; }

 protected:
  ~IPollingLink() = default;
};

class TDeviceCommunicationThread {
 public:
  explicit TDeviceCommunicationThread(int aIndex);
  // Terminates the thread and waits for its end, then removes every device still in the list.
  ~TDeviceCommunicationThread();
  TDeviceCommunicationThread(const TDeviceCommunicationThread&) = delete;
  TDeviceCommunicationThread& operator=(const TDeviceCommunicationThread&) = delete;

  // Runs the loop; aOnTerminate (may be empty) is called on the thread when the loop ends.
  void Start(std::function<void(TDeviceCommunicationThread&)> aOnTerminate);
  bool Started() const { return FThread.joinable(); }
  // The caller runs on this polling thread (a device stopping itself during its turn). Known
  // from the thread's first instruction on, whatever the starter has stored yet.
  bool IsCurrentThread() const;
  // The caller runs on some polling thread: it must never wait for a turn to end, its own
  // thread's or another's (two turns waiting for each other would never end).
  static bool OnPollingThread();

  // OnStartPoll, then into the list, then a wake-up; failures are journalled, not raised.
  void AddDevice(TDevice& aDevice);
  // Out of the list, OnEndPoll, a wake-up. Called from outside the polling threads it waits
  // until a turn of the device under way is over (a turn never waits for the main thread, so
  // the caller may be the main thread); called from a polling thread it does not wait.
  void RemoveDevice(TDevice& aDevice);
  bool HasDevice(const TGUID& aGUID) const;
  bool HasDeviceWithComPort(const std::string& aComPort) const;
  bool HasDeviceWithHost(const std::string& aHost) const;
  size_t DevicesCount() const;
  int Index() const { return FIndex; }

  void Terminate();
  // Waits for the loop's end (after Terminate); a polling thread never waits for itself.
  void Join();
  bool Terminated() const { return FTerminated.load(); }
  // The exception that ended the loop, if one did.
  std::exception_ptr FatalException() const;

  // Wakes the loop (a device's settings changed, a test moved the clock).
  void Wakeup() { FWakeupEvent.SetEvent(); }

 private:
  void Execute();
  void Turn(TDevice& aDevice, int64_t& aNextDue, bool& aHasNextDue);
  // Whether aMessage is new for the device (so to be journalled); PollSucceeded whether a failure
  // ended (so its end to be journalled).
  bool NewPollError(const TDevice& aDevice, const std::string& aMessage);
  bool PollSucceeded(const TDevice& aDevice);
  bool InList(const TDevice* aDevice) const;
  // What the pool's choice asks of the list, answered without walking it: how many devices of
  // the list have each GUID, serial port and host. Kept under FLock; built again from the list
  // when a link changed since (PollingLinksEdition), so an edited terminal counts under its new
  // port or host.
  struct TLinks {
    uint64_t Edition = 0;
    std::unordered_map<TGUID, int> GUIDs;
    std::unordered_map<std::string, int> Ports;
    std::unordered_map<std::string, int> Hosts;
  };
  static void CountLinks(TLinks& aLinks, const TDevice& aDevice, int aStep);
  const TLinks& Links() const;

  const int FIndex;
  mutable std::mutex FLock;
  std::condition_variable FTurnEnded;
  std::vector<TDevice*> FDevices;
  // How often each device stands in FDevices: every pass asks it of each device, so it must not
  // walk the list.
  std::unordered_map<const TDevice*, size_t> FListed;
  // Removals from FDevices so far: while none came since a pass took its copy of the list, every
  // device of the copy is still listed, and the pass asks FListed nothing.
  uint64_t FRemovals = 0;
  // The poll error last journalled for a device, until a poll succeeds: an error repeating at
  // every poll is journalled once, and its end once. Under FLock; a device leaving the list
  // leaves it too, so its next start journals afresh.
  std::unordered_map<const TDevice*, std::string> FPollErrors;
  mutable TLinks FLinks;
  TDevice* FCurrentDevice = nullptr;  // the device whose turn runs now
  // Set when the turn under way should end at once (its device stopped, the thread terminated);
  // the reads and exchanges of the turn consult it through StopRequested.
  std::atomic<bool> FStopTurn{false};
  TEvent FWakeupEvent{false, false};
  std::atomic<bool> FTerminated{false};
  std::exception_ptr FFatalException;
  std::function<void(TDeviceCommunicationThread&)> FOnTerminate;
  std::thread FThread;
};

// The pool, in creation order. Changed and searched only by whoever starts and stops polling
// (the main thread); the polling threads never touch it.
class TDeviceCommunicationThreads : public IDevicePollingPool {
 public:
  static constexpr size_t MaxThreads = 4;
  ~TDeviceCommunicationThreads() override;

  // The device-side entry points (StartPolling, StopPolling, the device destructor).
  void AttachDevice(TDevice& aDevice) override { Attach(aDevice); }
  void DetachDevice(TDevice& aDevice) override { Detach(aDevice); }

  TDeviceCommunicationThread* Find(const TGUID& aGUID) const;
  TDeviceCommunicationThread* Attach(TDevice& aDevice);
  void Detach(TDevice& aDevice);
  size_t Count() const;
  TDeviceCommunicationThread& operator[](size_t aIndex) const;
  // Frees every thread in pool order (each removes its remaining devices).
  void Clear();
  // Every thread takes no new turn from now on and the turns under way end; the devices stay in
  // their lists until stopped or freed. The first step of a program's stop.
  void StopTurns();

 private:
  TDeviceCommunicationThread* Choose(TDevice& aDevice);
  TDeviceCommunicationThread* NewThread();
  // Guards the list only: never held while a device starts or stops or a thread is freed, so a
  // turn that starts or stops a device never waits for whoever waits for that turn.
  mutable std::mutex FLock;
  std::vector<std::unique_ptr<TDeviceCommunicationThread>> FThreads;
  // Threads chosen by an attach whose device is not in their list yet: not freed meanwhile.
  std::vector<const TDeviceCommunicationThread*> FAttaching;
};

// The process-wide pool, created empty by the program before any device starts.
extern std::unique_ptr<TDeviceCommunicationThreads> DeviceCommunicationThreads;
// Creates the process-wide pool and makes it the devices' polling pool.
void CreateDeviceCommunicationThreads();
// Frees every thread in pool order, then the pool (after the devices were stopped).
void FreeDeviceCommunicationThreads();
// End handler given to every new thread; the desktop program reports a thread that died.
extern std::function<void(TDeviceCommunicationThread&)> DeviceCommunicationThreadOnTerminate;

TDeviceCommunicationThread* FindDeviceCommunicationThread(const TGUID& aGUID);
TDeviceCommunicationThread* FindDeviceCommunicationThread(const TDevice& aDevice);
TDeviceCommunicationThread* AttachDeviceToCommunicationThread(TDevice& aDevice);
void DetachDeviceFromCommunicationThread(TDevice& aDevice);

}  // namespace km
