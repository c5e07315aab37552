/*
 * Finds a paired Bluetooth LE instrument through BlueZ on the system D-Bus and carries protocol
 * requests and replies over two GATT characteristics. A read, write or command resolves the tech
 * number to an address, opens a peer for it and wraps the peer in a link, which the shared Kavex
 * routines then drive. BlueZ is queried as a snapshot of its object tree, in which devices,
 * services and characteristics are tied together by object paths. The backend is process-wide,
 * replaceable state behind a mutex. Errors raised by D-Bus calls become false, nullptr or an empty
 * list.
 */
#include "comm/ExchangeBLEUnit.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cctype>
#include <map>
#include <mutex>
#include <thread>

#include "base/StringUtils.h"
#include "comm/KavexLinkUnit.h"
#include "comm/KavexUSBFramingUnit.h"

namespace km {

namespace {

// ---- BlueZ ----

using TProperties = std::map<std::string, sdbus::Variant>;
using TManagedObjects = std::map<sdbus::ObjectPath, std::map<std::string, TProperties>>;

// Five seconds, in the microseconds that withTimeout takes. A call that runs longer raises
// sdbus::Error, so a timeout is handled like any other failed call.
constexpr uint64_t BlueZCallTimeoutUs = 5'000'000;

// The type signature is checked before get, because reading a variant as another type throws. A
// property that is absent or not a string gives an empty string.
std::string StringProperty(const TProperties& aProperties, const std::string& aName) {
  auto found = aProperties.find(aName);
  if (found == aProperties.end() || found->second.peekValueType() != "s") return "";
  return found->second.get<std::string>();
}

// Object paths have their own D-Bus type, "o", which StringProperty would refuse. Open needs them
// to follow a service to its device and a characteristic to its service.
std::string PathProperty(const TProperties& aProperties, const std::string& aName) {
  auto found = aProperties.find(aName);
  if (found == aProperties.end() || found->second.peekValueType() != "o") return "";
  return found->second.get<sdbus::ObjectPath>();
}

bool BoolProperty(const TProperties& aProperties, const std::string& aName) {
  auto found = aProperties.find(aName);
  return found != aProperties.end() && found->second.peekValueType() == "b" && found->second.get<bool>();
}

// The lambda takes unsigned char because tolower is undefined for negative char values. The UUID
// constants are lower case already, so only the text from BlueZ needs converting.
std::string Lower(std::string aText) {
  std::transform(aText.begin(), aText.end(), aText.begin(), [](unsigned char c) { return std::tolower(c); });
  return aText;
}

class TBlueZPeer final : public IBLEGATTPeer {
 public:
  TBlueZPeer(std::unique_ptr<sdbus::IConnection> aConnection, std::string aRequestPath, std::string aReplyPath)
      : FConnection(std::move(aConnection)),
        FRequest(sdbus::createProxy(*FConnection, "org.bluez", aRequestPath)),
        FReply(sdbus::createProxy(*FConnection, "org.bluez", aReplyPath)) {}

  bool WriteRequest(std::span<const uint8_t> aFrame) override {
    try {
      // A byte vector is marshalled as the D-Bus array that WriteValue expects. The option type
      // "request" selects a write with response, so success means the device has acknowledged it.
      const std::vector<uint8_t> value(aFrame.begin(), aFrame.end());
      FRequest->callMethod("WriteValue")
          .onInterface("org.bluez.GattCharacteristic1")
          .withTimeout(BlueZCallTimeoutUs)
          .withArguments(value, TProperties{{"type", sdbus::Variant(std::string("request"))}});
      return true;
    } catch (const sdbus::Error&) {
      return false;  // not connected, out of range: the operation fails
    }
  }
  bool ReadReply(std::vector<uint8_t>& aFrame) override {
    try {
      // The options map is part of the ReadValue signature and has to be passed even when it is
      // empty.
      FReply->callMethod("ReadValue")
          .onInterface("org.bluez.GattCharacteristic1")
          .withTimeout(BlueZCallTimeoutUs)
          .withArguments(TProperties{})
          .storeResultsTo(aFrame);
      return true;
    } catch (const sdbus::Error&) {
      return false;
    }
  }

 private:
  // Must stay declared before the proxies, which are created on *FConnection: members are built in
  // this order and destroyed in reverse, so the connection outlives both.
  std::unique_ptr<sdbus::IConnection> FConnection;
  std::unique_ptr<sdbus::IProxy> FRequest, FReply;
};

class TBlueZBackend final : public IBLEBackend {
 public:
  std::vector<TBLEPairedDevice> PairedDevices() override {
    std::vector<TBLEPairedDevice> devices;
    std::unique_ptr<sdbus::IConnection> connection;
    TManagedObjects objects;
    if (!ManagedObjects(connection, objects)) return devices;
    for (const auto& [path, interfaces] : objects) {
      auto device = interfaces.find("org.bluez.Device1");
      // BlueZ also keeps Device1 objects for devices it has merely seen, so the Paired property
      // decides; a missing one counts as false.
      if (device == interfaces.end() || !BoolProperty(device->second, "Paired")) continue;
      std::string name = StringProperty(device->second, "Name");
      if (name.empty()) name = StringProperty(device->second, "Alias");
      const std::string address = BLEAddressDigits(StringProperty(device->second, "Address"));
      if (!address.empty()) devices.push_back({name, address});
    }
    return devices;
  }

  // Walks the snapshot from device to service to characteristics, because each object names only
  // its parent. aAddress must already have the form BLEAddressDigits returns. Only objects BlueZ
  // lists at this moment count: nothing here connects the device or waits for its services to
  // appear.
  std::unique_ptr<IBLEGATTPeer> Open(const std::string& aAddress) override {
    std::unique_ptr<sdbus::IConnection> connection;
    TManagedObjects objects;
    // An empty address has to be refused: BLEAddressDigits returns an empty string for a device
    // without a usable address, and the comparison below would then match that device.
    if (aAddress.empty() || !ManagedObjects(connection, objects)) return nullptr;
    std::string devicePath;
    for (const auto& [path, interfaces] : objects) {
      auto device = interfaces.find("org.bluez.Device1");
      if (device != interfaces.end() && BLEAddressDigits(StringProperty(device->second, "Address")) == aAddress)
        devicePath = path;
    }
    if (devicePath.empty()) return nullptr;
    std::string servicePath;
    for (const auto& [path, interfaces] : objects) {
      auto service = interfaces.find("org.bluez.GattService1");
      if (service != interfaces.end() && PathProperty(service->second, "Device") == devicePath &&
          Lower(StringProperty(service->second, "UUID")) == BLEServiceUUID)
        servicePath = path;
    }
    if (servicePath.empty()) return nullptr;
    std::string requestPath, replyPath;
    for (const auto& [path, interfaces] : objects) {
      auto characteristic = interfaces.find("org.bluez.GattCharacteristic1");
      if (characteristic == interfaces.end() || PathProperty(characteristic->second, "Service") != servicePath)
        continue;
      const std::string uuid = Lower(StringProperty(characteristic->second, "UUID"));
      if (uuid == BLERequestCharacteristicUUID) requestPath = path;
      if (uuid == BLEReplyCharacteristicUUID) replyPath = path;
    }
    if (requestPath.empty() || replyPath.empty()) return nullptr;
    try {
      // The constructor creates the proxies and may throw. The connection moves into the peer,
      // which keeps it open for the writes and reads to come.
      return std::make_unique<TBlueZPeer>(std::move(connection), requestPath, replyPath);
    } catch (const sdbus::Error&) {
      return nullptr;
    }
  }

  // Every adapter discovers while the object tree is looked at a few times a second: BlueZ
  // adds a device object for each advertiser it hears.
  void DiscoverDevices(uint32_t aTimeMs, const std::function<void(const TBLEPairedDevice&)>& aFound,
                       const std::function<bool()>& aStopped) override {
    std::unique_ptr<sdbus::IConnection> connection;
    TManagedObjects objects;
    if (!ManagedObjects(connection, objects)) return;
    std::vector<std::unique_ptr<sdbus::IProxy>> adapters;
    for (const auto& [path, interfaces] : objects) {
      if (interfaces.find("org.bluez.Adapter1") == interfaces.end()) continue;
      try {
        auto adapter = sdbus::createProxy(*connection, "org.bluez", path);
        adapter->callMethod("StartDiscovery").onInterface("org.bluez.Adapter1").withTimeout(BlueZCallTimeoutUs);
        adapters.push_back(std::move(adapter));
      } catch (const sdbus::Error&) {
        // An adapter that is off or already discovering for another program: the others go on.
      }
    }
    std::vector<std::string> reported;
    // A steady clock keeps the limit right when the system time is changed. aStopped is asked once
    // a round, so a stop takes effect only after the current round and its pause.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeMs);
    while (!adapters.empty() && !aStopped() && std::chrono::steady_clock::now() < end) {
      if (!ManagedObjects(connection, objects)) break;
      for (const auto& [path, interfaces] : objects) {
        auto device = interfaces.find("org.bluez.Device1");
        if (device == interfaces.end()) continue;
        const std::string address = BLEAddressDigits(StringProperty(device->second, "Address"));
        const std::string name = StringProperty(device->second, "Name");
        // A device still without a name is skipped but not remembered, so a later round can report
        // it once the name has arrived. The address identifies it, since several devices may share
        // a name.
        if (address.empty() || name.empty() || std::find(reported.begin(), reported.end(), address) != reported.end())
          continue;
        reported.push_back(address);
        aFound({name, address});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    for (auto& adapter : adapters) {
      try {
        adapter->callMethod("StopDiscovery").onInterface("org.bluez.Adapter1").withTimeout(BlueZCallTimeoutUs);
      } catch (const sdbus::Error&) {
        // The adapter went away meanwhile: nothing to stop.
      }
    }
  }

 private:
  // False without a system bus or without BlueZ on it.
  static bool ManagedObjects(std::unique_ptr<sdbus::IConnection>& aConnection, TManagedObjects& aObjects) {
    try {
      aConnection = sdbus::createSystemBusConnection();
      auto manager = sdbus::createProxy(*aConnection, "org.bluez", "/");
      // One answer holds the whole tree: object path, then interface name, then properties. This
      // spares a separate call for each device, service and characteristic.
      manager->callMethod("GetManagedObjects")
          .onInterface("org.freedesktop.DBus.ObjectManager")
          .withTimeout(BlueZCallTimeoutUs)
          .storeResultsTo(aObjects);
      return true;
    } catch (const sdbus::Error&) {
      return false;
    }
  }
};

// Has to be held for every access to CurrentBLEBackend. It guards the pointer only; the backend's
// own methods run after it is released.
std::mutex BLEBackendLock;
std::shared_ptr<IBLEBackend>& CurrentBLEBackend() {
  static std::shared_ptr<IBLEBackend> backend;
  return backend;
}

// ---- the link over one opened peer ----

class TKavexBLELink final : public IKavexLink {
 public:
  // The key holds the requested number, not the one found: a search for "99999999" gives
  // "BLE99999999" whichever instrument is opened. aPeer is only referenced and must outlive the
  // link.
  TKavexBLELink(IBLEGATTPeer& aPeer, const std::string& aTechNumber) : FPeer(aPeer), FKey("BLE" + aTechNumber) {}
  std::string LinkKey() const override { return FKey; }
  uint32_t BlockSize() const override { return BLEBlock; }
  uint32_t PauseAfterBlockMs() const override { return 0; }
  bool MemoryCode(char aMemory, uint8_t& aCode) const override { return KavexUSBMemoryCode(aMemory, aCode); }
  // One write and one read; no repetition at this level.
  bool Exchange(const TKavexRequest& aRequest, std::vector<uint8_t>& aData) override {
    const std::vector<uint8_t> frame = BLERequestFrame(aRequest);
    if (frame.empty() || !FPeer.WriteRequest(frame)) return false;
    std::vector<uint8_t> reply;
    // The reply's length is checked before parsing: fewer than 4 bytes, or more than
    // BLEReplyBufferSize, fails the exchange.
    if (!FPeer.ReadReply(reply) || reply.size() < 4 || reply.size() > BLEReplyBufferSize) return false;
    return ParseBLEReply(aRequest, reply, aData);
  }

 private:
  IBLEGATTPeer& FPeer;
  std::string FKey;
};

// The peer is declared before the link that refers to it and lives until aOperation returns, so
// one transfer keeps one connection for all its blocks. When no instrument is found or opened, the
// result is false and aOperation is not called.
template <class TOperation>
bool WithBLEInstrument(const std::string& aTechNumber, TOperation aOperation) {
  const std::string address = FindBLEDeviceAddress(aTechNumber);
  if (address.empty()) return false;
  std::unique_ptr<IBLEGATTPeer> peer = BLEBackend()->Open(address);
  if (peer == nullptr) return false;
  TKavexBLELink link(*peer, aTechNumber);
  return aOperation(link);
}

}  // namespace

std::shared_ptr<IBLEBackend> BlueZBackend() { return std::make_shared<TBlueZBackend>(); }

void SetBLEBackend(std::shared_ptr<IBLEBackend> aBackend) {
  std::lock_guard guard(BLEBackendLock);
  CurrentBLEBackend() = std::move(aBackend);
}

// Creates the BlueZ backend on the first call, and again after SetBLEBackend(nullptr). The
// returned shared_ptr keeps the backend alive for its caller even if another thread replaces it
// meanwhile.
std::shared_ptr<IBLEBackend> BLEBackend() {
  std::lock_guard guard(BLEBackendLock);
  if (CurrentBLEBackend() == nullptr) CurrentBLEBackend() = BlueZBackend();
  return CurrentBLEBackend();
}

// Colons are skipped, any other non-hexadecimal character rejects the whole text, and exactly 12
// digits must remain: "AA:BB:CC:DD:EE:0F" gives "aabbccddee0f", while the same digits separated by
// dashes give an empty string.
std::string BLEAddressDigits(const std::string& aAddress) {
  std::string digits;
  for (char c : aAddress) {
    if (c == ':') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return "";
    digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return digits.size() == 12 ? digits : "";
}

std::string FindBLEDeviceAddress(const std::string& aTechNumber) {
  for (const TBLEPairedDevice& device : BLEBackend()->PairedDevices()) {
    const std::string techNumber = BLENameTechNumber(device.Name);
    // A name that yields no tech number is skipped even when any instrument will do, so unrelated
    // paired devices are not picked.
    if (techNumber.empty() || (aTechNumber != KavexAnyTechNumber && techNumber != aTechNumber)) continue;
    // Normalised again because a backend set from outside may deliver addresses in another form.
    const std::string address = BLEAddressDigits(device.Address);
    if (!address.empty()) return address;
  }
  return "";
}

bool ReadBLE(const std::string& aTechNumber, char aMemory, uint32_t aAddress, uint8_t* aBuffer, uint16_t aCount) {
  uint8_t code;
  // Checked before the search, so a request that cannot succeed causes no bus traffic. The code
  // itself is dropped here; the link derives it again in MemoryCode.
  if (!KavexUSBMemoryCode(aMemory, code) || aCount == 0) return false;
  return WithBLEInstrument(aTechNumber,
                           [&](IKavexLink& aLink) { return ReadKavex(aLink, aMemory, aAddress, aBuffer, aCount); });
}

bool WriteBLE(const std::string& aTechNumber, char aMemory, uint32_t aAddress, const uint8_t* aBuffer,
              uint16_t aCount) {
  uint8_t code;
  // As in ReadBLE, a count of zero is a failure and not an empty success.
  if (!KavexUSBMemoryCode(aMemory, code) || aCount == 0) return false;
  return WithBLEInstrument(aTechNumber,
                           [&](IKavexLink& aLink) { return WriteKavex(aLink, aMemory, aAddress, aBuffer, aCount); });
}

bool CommandBLE(const std::string& aTechNumber, uint8_t aCommand, uint16_t& aLength, std::span<uint8_t> aData) {
  return WithBLEInstrument(aTechNumber,
                           [&](IKavexLink& aLink) { return CommandKavex(aLink, aCommand, aLength, aData); });
}

bool IDReadBLE(const std::string& aTechNumber, std::string& aIDString) {
  aIDString.clear();
  std::array<uint8_t, BLECommandBufferSize> data{};
  uint16_t length = 0;
  if (!CommandBLE(aTechNumber, KavexIdentificationCommand, length, data)) return false;
  // The search ends at length, so an identification without a zero byte is taken whole. With
  // length 5 and the bytes 'A', 'B', 0, 'C', 'D' the text is "AB".
  const auto end = std::find(data.begin(), data.begin() + length, 0);
  aIDString = CP1251ToUTF8(std::string(data.begin(), end));
  return true;
}

}  // namespace km
