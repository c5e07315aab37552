// Any bytes as a device file: loading must not crash, and what a device writes back must load
// into a device that writes exactly the same text again.
#include "FuzzDevice.h"
#include "comm/CommRegistrationUnit.h"
#include "model/DeviceUnit.h"
#include "base/IniFilesClassHelperUnit.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using km::fuzz::TFuzzDevice;

// Nothing when the file is refused (a communication interface class this build does not know).
std::optional<std::string> DeviceLoadAndSave(std::string_view aText) {
  km::TMemIniFile ini;
  ini.SetStrings(aText);
  ini.Rename("/nonexistent/{0F8A2C41-6B1D-4E7A-9C3B-5D2E8F1A4B60}.ini", false);
  TFuzzDevice device;
  try {
    device.LoadDevice(ini);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  km::TMemIniFile out;
  device.SaveDevice(out);
  return out.GetStrings();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterCommClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<std::string> once =
      DeviceLoadAndSave(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!once) return 0;
  // What a device wrote is never refused, and writes back the same.
  if (DeviceLoadAndSave(*once) != once) std::abort();
  return 0;
}
