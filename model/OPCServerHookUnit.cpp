#include "model/OPCServerHookUnit.h"

#include "model/DeviceUnit.h"

#include <algorithm>
#include <mutex>

namespace km {

namespace {
std::mutex ServersLock;
std::vector<IOPCServerObject*>& Servers() {
  static std::vector<IOPCServerObject*> servers;
  return servers;
}
}  // namespace

void RegisterOPCServerObject(IOPCServerObject* aServer) {
  std::lock_guard lock(ServersLock);
  if (aServer && std::find(Servers().begin(), Servers().end(), aServer) == Servers().end())
    Servers().push_back(aServer);
}

void UnregisterOPCServerObject(IOPCServerObject* aServer) {
  std::lock_guard lock(ServersLock);
  std::erase(Servers(), aServer);
}

std::vector<IOPCServerObject*> XMVOPCCOMServers() {
  std::lock_guard lock(ServersLock);
  return Servers();
}

void UpdateOPCServers(TDevice& aDevice) {
  // With no server object alive (the service without an OPC server) a poll costs no main-thread
  // turn; one made meanwhile hears of the device's next poll.
  {
    std::lock_guard lock(ServersLock);
    if (Servers().empty()) return;
  }
  aDevice.RunOnMainThreadWhileAlive([&aDevice] {
    // Server objects live on the main thread: the list read here cannot lose one meanwhile.
    for (IOPCServerObject* server : XMVOPCCOMServers()) {
      server->UpdateDataAccess2(aDevice);
      server->UpdateAlarmsEvents(aDevice);
    }
  });
}

}  // namespace km
