// Any bytes as the archive or store of every fixed-map instrument class (GARV-8-02 archive and
// store, SUMB-11 and VIDN-3 sample blocks, FARN-14 and SUMB-11 K1 battery-interleaved records,
// ZORK-5 KSR records with markers) and as the GARV-8-01 stored points: no read past the data,
// progress within 0..100, and the only exception a parse may raise is its parse error.
#include "fuzz/FuzzConfigurationFolder.h"
#include "fuzz/StatisticParserFuzz.h"
#include "instruments/DeviceFARN14Unit.h"
#include "instruments/DeviceGARV8Unit.h"
#include "instruments/DevicePortableThermometerLEDUnit.h"
#include "instruments/DeviceZORK5KSRUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Built once, as the add-device wizard builds them, then without a database (rows are dropped).
std::vector<std::unique_ptr<km::TKavexDevice>>& ArchiveDevices() {
  static std::vector<std::unique_ptr<km::TKavexDevice>> devices = [] {
    km::fuzz::UsePrivateConfigurationFolder();
    std::vector<std::unique_ptr<km::TKavexDevice>> built;
    built.push_back(std::make_unique<km::TDeviceGARV802>());
    built.push_back(std::make_unique<km::TDeviceSUMB11S>());
    built.push_back(std::make_unique<km::TDeviceVIDN3>());
    built.push_back(std::make_unique<km::TDeviceFARN14>());
    built.push_back(std::make_unique<km::TDeviceSUMB11K1>());
    for (auto& device : built) device->BuildDevice({});
    for (auto& device : built) device->SetFDConnection(nullptr);
    // The block learns its inputs from the instrument: without one it has none, and its walk
    // over markers and records is what is fuzzed.
    built.push_back(std::make_unique<km::TDeviceZORK5KSR>());
    return built;
  }();
  return devices;
}

void Parse(km::TKavexDevice& aDevice, const km::TKavexDevice::TBytes& aData, bool aStore) {
  try {
    if (aStore)
      (void)aDevice.ParseStore(aData, km::fuzz::CheckPercent);
    else
      (void)aDevice.ParseStatistic(aData, km::fuzz::CheckPercent);
  } catch (const std::runtime_error& e) {
    if (e.what() != km::LoadResString(km::SStatisticParseError)) throw;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterInstrumentsClasses();
  ArchiveDevices();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const km::TKavexDevice::TBytes bytes(data, data + size);
  for (auto& device : ArchiveDevices()) Parse(*device, bytes, false);
  Parse(*ArchiveDevices().front(), bytes, true);
  for (int decimals : {0, 2}) (void)km::TDeviceGARV801::StorePointLines(bytes, decimals);
  return 0;
}
