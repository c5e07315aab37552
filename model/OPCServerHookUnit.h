#pragma once
// What a poll tells the program's OPC server: the live server objects register here and are
// told, on the main thread, that a device has new data and events.
#include <vector>

namespace km {

class TDevice;

class IOPCServerObject {
 public:
  virtual ~IOPCServerObject() = default;
  // Sends the data-change callbacks due for the device's items (main thread).
  virtual void UpdateDataAccess2(TDevice& aDevice) = 0;
  // Gathers and sends the device's alarms and events (main thread).
  virtual void UpdateAlarmsEvents(TDevice& aDevice) = 0;
};

// Server objects register when they are made and unregister before they are destroyed.
void RegisterOPCServerObject(IOPCServerObject* aServer);
void UnregisterOPCServerObject(IOPCServerObject* aServer);
// The live server objects in registration order.
std::vector<IOPCServerObject*> XMVOPCCOMServers();

// After a poll: UpdateDataAccess2 and then UpdateAlarmsEvents of every live server object, on
// the main thread. From another thread the call is handed over without waiting (the caller
// holds the device monitor) and dropped if the device is destroyed first. Nothing is handed over
// while no server object lives.
void UpdateOPCServers(TDevice& aDevice);

}  // namespace km
