#pragma once
// A DA group of a client's server object: the state the server's own operations read (name,
// handles, update rate, the removed mark). Its items, reads and callbacks come with the groups'
// own interfaces.
#include "platform/ObjectLayer.h"

#include <cstdint>
#include <string>

namespace km {

class TDevice;
class TXMVOPCCOMServer;

class TXMVOPCDA2Group final : public TObjectImpl<IUnknown> {
 public:
  explicit TXMVOPCDA2Group(TXMVOPCCOMServer* aServer) : FServer(aServer) {}

  std::string Name;
  bool Active = false;
  uint32_t ClientHandle = 0;
  uint32_t ServerHandle = 0;
  uint32_t UpdateRate = 0;
  // Taken out of the server's list while a client still held it.
  bool Removed = false;
  // Cut off from its clients by a forced removal: every later call fails.
  bool Disconnected = false;

  // The shortest rate the group's items can be delivered at.
  uint32_t CalculateMinimalUpdateRate() const { return 0; }
  // The data-change callbacks due for the device's items after a poll.
  void Update(TDevice&) {}
  // References held by others than the one asking (who must hold one).
  TXMVOPCCOMServer* Server() const { return FServer; }
  uint32_t OtherReferences() {
    const uint32_t count = AddRef();
    Release();
    return count - 2;
  }

 private:
  TXMVOPCCOMServer* FServer;
};

}  // namespace km
