#pragma once
// How devices reach the polling threads. The threads live in the communication layer, above
// the model; the pool installs itself here when the program starts.
#include <cstdint>
#include <memory>

namespace km {

class TDevice;

class IDevicePollingPool {
 public:
  virtual ~IDevicePollingPool() = default;
  // Puts the device on a polling thread: OnStartPoll, add, wake. A device that a thread already
  // holds is not added twice. Failures of OnStartPoll are the pool's to journal.
  virtual void AttachDevice(TDevice& aDevice) = 0;
  // Takes the device off the thread that holds it (remove, OnEndPoll); nothing when none does.
  // When it returns, no turn of that device is running any more, so the device may be freed.
  virtual void DetachDevice(TDevice& aDevice) = 0;
};

// Installs the pool (nullptr removes it); also routes the device destructor's detach to it.
// The pool must outlive every device attached to it.
void SetDevicePollingPool(IDevicePollingPool* aPool);
IDevicePollingPool* DevicePollingPool();

// What ties a device to a polling thread (its GUID, its terminal, the port, host or data source
// the terminal names) changes rarely: whoever changes it counts the change, and the pool, which
// keeps an index of the links its threads serve, looks at the devices again when the count moved.
void PollingLinksChanged();
uint64_t PollingLinksEdition();

}  // namespace km
