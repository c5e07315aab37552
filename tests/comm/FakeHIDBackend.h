#pragma once
// An in-process HID backend whose devices answer the maker's feature reports from the emulated
// instrument's memory model, with the faults a real instrument shows: replies that repeat the
// request, refusals, silence, unplugging and replugging under another path.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "comm/ExchangeUSBUnit.h"
#include "tools/emulator/EmulatedInstrument.h"

namespace km::test {

struct TFakeHIDInstrument {
  emulator::TEmulatedInstrument Memory;
  uint16_t VendorID = 0x3412;
  uint16_t PID = 0x1002;
  size_t ReportLength = 64;
  // Faults, each for the next so many replies.
  int Echoes = 0;    // the reply repeats the request
  int Refusals = 0;  // status RefusalStatus
  uint8_t RefusalStatus = 5;
  int BadChecksums = 0;
  int Silences = 0;  // reading the reply fails
  // Called with each request report as the device takes it (outside the device's lock).
  std::function<void(const std::vector<uint8_t>&)> OnRequest;
  // Every request report the device took, in order.
  std::vector<std::vector<uint8_t>> Requests;
  std::mutex Lock;

  static uint8_t Sum(const std::vector<uint8_t>& aBytes, size_t aFrom, size_t aCount) {
    return static_cast<uint8_t>(std::accumulate(aBytes.begin() + aFrom, aBytes.begin() + aFrom + aCount, 0xFFu));
  }

  // The reply to aRequest as the instrument builds it.
  std::vector<uint8_t> Answer(const std::vector<uint8_t>& aRequest) {
    static const char letters[] = "RFIPD";
    std::vector<uint8_t> reply(ReportLength, 0);
    const bool checksum = PID > 0x0FFF;
    const uint32_t address =
        aRequest[1] | aRequest[2] << 8 | aRequest[3] << 16 | static_cast<uint32_t>(aRequest[4]) << 24;
    const uint8_t code = aRequest[5];
    const uint8_t n = aRequest[6];
    uint8_t status = Refusals > 0 ? (--Refusals, RefusalStatus) : 0;
    if ((code & 0x7F) <= 4 && (code & 0x80) != 0) {  // read
      auto data = Memory.Read(letters[code & 0x7F], address, n);
      if (!data || aRequest[7] != Sum(aRequest, 1, 6)) status = 1;
      reply[1] = status;
      const size_t first = checksum ? 3 : 2;
      if (data) std::copy(data->begin(), data->end(), reply.begin() + static_cast<long>(first));
      if (checksum) reply[n + 3u] = Sum(reply, 2, n + 1u);
    } else if (code <= 4) {  // write
      const std::vector<uint8_t> data(aRequest.begin() + 7, aRequest.begin() + 7 + n);
      if (aRequest[7u + n] != Sum(aRequest, 1, 6u + n) || !Memory.Write(letters[code], address, data)) status = 1;
      reply[1] = status;
      reply[3] = static_cast<uint8_t>(0xFF + reply[1] + reply[2]);
    } else {  // command: the identification
      const std::string id = Memory.WireIdentification();
      const size_t k = std::min(id.size(), ReportLength - 4);
      reply[1] = status;
      reply[2] = static_cast<uint8_t>(k);
      std::copy_n(id.begin(), k, reply.begin() + 3);
      reply[k + 3] = Sum(reply, 2, k + 1);
    }
    if (BadChecksums > 0 && checksum) {
      --BadChecksums;
      reply[3] ^= 0x5A;
    }
    return reply;
  }
};

class TFakeHIDDevice final : public IHIDDevice {
 public:
  TFakeHIDDevice(std::shared_ptr<TFakeHIDInstrument> aInstrument, std::string aIdentity)
      : FInstrument(std::move(aInstrument)), FIdentity(std::move(aIdentity)) {}
  uint16_t VendorID() const override { return FInstrument->VendorID; }
  uint16_t ProductID() const override { return FInstrument->PID; }
  std::string Identity() const override { return FIdentity; }
  size_t FeatureReportLength() const override { return FInstrument->ReportLength; }
  void FlushInput() override {}
  bool SetFeature(std::span<const uint8_t> aReport) override {
    if (FInstrument->OnRequest) FInstrument->OnRequest(std::vector<uint8_t>(aReport.begin(), aReport.end()));
    std::lock_guard guard(FInstrument->Lock);
    FLast.assign(aReport.begin(), aReport.end());
    FInstrument->Requests.push_back(FLast);
    return aReport.size() == FInstrument->ReportLength;
  }
  bool GetFeature(std::span<uint8_t> aReport) override {
    std::lock_guard guard(FInstrument->Lock);
    auto& instrument = *FInstrument;
    if (instrument.Silences > 0) {
      --instrument.Silences;
      return false;
    }
    if (aReport.size() != instrument.ReportLength || FLast.size() != instrument.ReportLength) return false;
    if (instrument.Echoes != 0) {
      if (instrument.Echoes > 0) --instrument.Echoes;  // negative: for ever
      std::copy(FLast.begin(), FLast.end(), aReport.begin());
      return true;
    }
    const std::vector<uint8_t> reply = instrument.Answer(FLast);
    std::copy(reply.begin(), reply.end(), aReport.begin());
    return true;
  }

 private:
  std::shared_ptr<TFakeHIDInstrument> FInstrument;
  std::string FIdentity;
  std::vector<uint8_t> FLast;
};

class TFakeHIDBackend final : public IHIDBackend {
 public:
  // Plugs aInstrument in at aPath as a new plug-in (a new identity).
  void Plug(const std::string& aPath, std::shared_ptr<TFakeHIDInstrument> aInstrument) {
    std::lock_guard guard(FLock);
    FPlugged[aPath] = {std::move(aInstrument), aPath + "#" + std::to_string(++FPlugIns)};
  }
  void Unplug(const std::string& aPath) {
    std::lock_guard guard(FLock);
    FPlugged.erase(aPath);
  }
  std::vector<std::string> DevicePaths() override {
    std::lock_guard guard(FLock);
    std::vector<std::string> paths;
    for (const auto& entry : FPlugged) paths.push_back(entry.first);
    return paths;
  }
  std::unique_ptr<IHIDDevice> Open(const std::string& aPath) override {
    std::lock_guard guard(FLock);
    auto entry = FPlugged.find(aPath);
    if (entry == FPlugged.end()) return nullptr;
    return std::make_unique<TFakeHIDDevice>(entry->second.first, entry->second.second);
  }

 private:
  std::mutex FLock;
  std::map<std::string, std::pair<std::shared_ptr<TFakeHIDInstrument>, std::string>> FPlugged;
  int FPlugIns = 0;
};

// Installs a fake backend (and an empty path cache) for the life of the scope.
class TFakeHIDScope {
 public:
  TFakeHIDScope() : Backend(std::make_shared<TFakeHIDBackend>()) {
    ClearUSBConnectionCache();
    SetHIDBackend(Backend);
  }
  ~TFakeHIDScope() {
    SetHIDBackend(nullptr);
    ClearUSBConnectionCache();
  }
  std::shared_ptr<TFakeHIDBackend> Backend;
};

}  // namespace km::test
