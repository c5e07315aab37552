/*
 * Lets the BLE exchange code run without a radio. The backend lists devices and opens a peer by
 * address; the peer stores the frame it is given and, when the reply is read, has the shared
 * instrument build it from that frame. A request therefore acts on the memory at ReadReply, not at
 * WriteRequest. The backend's mutex guards the device lists, while the instrument's own guards its
 * state during a request or reply.
 */
#pragma once
// An in-process Bluetooth LE backend: paired devices by name and address, each a GATT peer that
// answers the maker's frames from the emulated instrument's memory model, with faults (refusal,
// a reply one byte too long, silence).
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "comm/ExchangeBLEUnit.h"
#include "tools/emulator/EmulatedInstrument.h"

namespace km::test {

struct TFakeBLEInstrument {
  emulator::TEmulatedInstrument Memory;
  int Refusals = 0;
  int LongReplies = 0;
  int Silences = 0;
  bool HasService = true;
  std::vector<std::vector<uint8_t>> Requests;
  std::mutex Lock;

  // Sum modulo 256 starting from 0xFF: bytes 1 and 2 give 0x102, hence 0x02. The range must lie
  // inside aBytes.
  static uint8_t Sum(const std::vector<uint8_t>& aBytes, size_t aFrom, size_t aCount) {
    return static_cast<uint8_t>(std::accumulate(aBytes.begin() + aFrom, aBytes.begin() + aFrom + aCount, 0xFFu));
  }

  std::vector<uint8_t> Answer(const std::vector<uint8_t>& aRequest) {
    static const char letters[] = "RFIPD";
    // Eight header bytes and a checksum make nine, the shortest frame; byte 1 holds the whole
    // length. Anything else gets a short reply without the 0x21 start and spends no refusal.
    if (aRequest.size() < 9 || aRequest[0] != 0x21 || aRequest[1] != aRequest.size()) return {0, 1, 0, 0xFF};
    const uint32_t address =
        aRequest[2] | aRequest[3] << 8 | aRequest[4] << 16 | static_cast<uint32_t>(aRequest[5]) << 24;
    // Bit 7 marks a read and the low bits pick the letter: 0x81 reads F, 0x01 writes it. Codes
    // whose low bits exceed 4 get the identification.
    const uint8_t code = aRequest[6];
    const uint8_t n = aRequest[7];
    // A pending refusal takes precedence over the checksum, which covers all but the first two
    // bytes and the last.
    const uint8_t status = Refusals > 0                                               ? (--Refusals, 7)
                           : aRequest.back() == Sum(aRequest, 2, aRequest.size() - 3) ? 0
                                                                                      : 1;
    std::vector<uint8_t> reply{0x21, status, 0};
    if ((code & 0x80) != 0 && (code & 0x7F) <= 4) {
      const auto data = Memory.Read(letters[code & 0x7F], address, n);
      if (data)
        reply.insert(reply.end(), data->begin(), data->end());
      else
        reply[1] = 1;
    } else if (code <= 4) {
      if (!Memory.Write(letters[code], address, std::vector<uint8_t>(aRequest.begin() + 8, aRequest.end() - 1)))
        reply[1] = 1;
    } else {
      const std::string id = Memory.WireIdentification();
      reply.insert(reply.end(), id.begin(), id.end());
      reply.push_back(0);
    }
    // Taken from byte 2, so the status in byte 1 stays outside it. A successful read of n bytes
    // makes a reply of n + 4.
    reply.push_back(Sum(reply, 2, reply.size() - 2));
    if (LongReplies > 0) {
      --LongReplies;
      reply.push_back(0);
    }
    return reply;
  }
};

class TFakeBLEPeer final : public IBLEGATTPeer {
 public:
  explicit TFakeBLEPeer(std::shared_ptr<TFakeBLEInstrument> aInstrument) : FInstrument(std::move(aInstrument)) {}
  bool WriteRequest(std::span<const uint8_t> aFrame) override {
    std::lock_guard guard(FInstrument->Lock);
    FLast.assign(aFrame.begin(), aFrame.end());
    FInstrument->Requests.push_back(FLast);
    return true;
  }
  bool ReadReply(std::vector<uint8_t>& aFrame) override {
    std::lock_guard guard(FInstrument->Lock);
    // Silence is checked before the answer is built, so the request changes no memory and spends
    // no other fault.
    if (FInstrument->Silences > 0) {
      --FInstrument->Silences;
      return false;
    }
    aFrame = FInstrument->Answer(FLast);
    return true;
  }

 private:
  std::shared_ptr<TFakeBLEInstrument> FInstrument;
  std::vector<uint8_t> FLast;
};

class TFakeBLEBackend final : public IBLEBackend {
 public:
  void Pair(const std::string& aName, const std::string& aAddress, std::shared_ptr<TFakeBLEInstrument> aInstrument) {
    std::lock_guard guard(FLock);
    FDevices.push_back({{aName, aAddress}, std::move(aInstrument)});
  }
  std::vector<TBLEPairedDevice> PairedDevices() override {
    std::lock_guard guard(FLock);
    std::vector<TBLEPairedDevice> devices;
    for (const auto& device : FDevices) devices.push_back(device.first);
    return devices;
  }
  // A device heard advertising but not paired.
  void Advertise(const std::string& aName, const std::string& aAddress) {
    std::lock_guard guard(FLock);
    FAdvertising.push_back({aName, aAddress});
  }
  // The paired and the advertising devices in the order they were added; a discovery that is
  // asked to stop after aStopAfter devices (-1: never) waits for the stop before it ends, as
  // one that runs until its time is up.
  int DiscoveryStopAfter = -1;
  int Discoveries = 0;
  void DiscoverDevices(uint32_t, const std::function<void(const TBLEPairedDevice&)>& aFound,
                       const std::function<bool()>& aStopped) override {
    // Copied under the lock and reported without it, so that a callback may call the backend
    // again; the mutex is not recursive and would deadlock.
    std::vector<TBLEPairedDevice> seen;
    {
      std::lock_guard guard(FLock);
      ++Discoveries;
      for (const auto& device : FDevices) seen.push_back(device.first);
      seen.insert(seen.end(), FAdvertising.begin(), FAdvertising.end());
    }
    for (size_t i = 0; i < seen.size(); ++i) {
      // With 2, devices 0 and 1 are reported before the wait; a value not below the number of
      // devices never triggers it.
      if (static_cast<int>(i) == DiscoveryStopAfter) {
        while (!aStopped()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return;
      }
      if (aStopped()) return;
      aFound(seen[i]);
    }
  }
  std::unique_ptr<IBLEGATTPeer> Open(const std::string& aAddress) override {
    std::lock_guard guard(FLock);
    // aAddress must already be in the form BLEAddressDigits gives, as only the stored address is
    // converted. A device without the service is passed over like an unknown one.
    for (const auto& device : FDevices)
      if (BLEAddressDigits(device.first.Address) == aAddress && device.second->HasService)
        return std::make_unique<TFakeBLEPeer>(device.second);
    return nullptr;
  }

 private:
  std::mutex FLock;
  std::vector<std::pair<TBLEPairedDevice, std::shared_ptr<TFakeBLEInstrument>>> FDevices;
  std::vector<TBLEPairedDevice> FAdvertising;
};

// Installs the fake for the life of the scope; tests pair devices through Backend, the same object
// the exchange code is given.
class TFakeBLEScope {
 public:
  TFakeBLEScope() : Backend(std::make_shared<TFakeBLEBackend>()) { SetBLEBackend(Backend); }
  ~TFakeBLEScope() { SetBLEBackend(nullptr); }
  std::shared_ptr<TFakeBLEBackend> Backend;
};

}  // namespace km::test
