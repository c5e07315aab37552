// Any bytes as an instrument's identity text and as a Bluetooth LE advertised name: the parsers
// take nothing that is not in the text, the tech number is eight digits of it, the firmware token
// a part of it, and a name is listed only when it is exactly the maker's pattern.
#include "dialogs/CommunicationTerminalCOMSettingsModelUnit.h"
#include "dialogs/CommunicationTerminalKavexSettingsModelUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string name = km::DeviceNameFromIDString(text);
  const std::string number = km::TechNumberFromIDString(text);
  const std::string firmware = km::FirmwareVersionFromIDString(text);
  const std::string caption = km::DeviceCaptionFromIDString(text);
  if (name.size() > text.size()) std::abort();
  if (!number.empty() && (number.size() != 8 || text.find(number) == std::string::npos)) std::abort();
  if (!firmware.empty() && (firmware[0] != 'r' || text.find(firmware) == std::string::npos)) std::abort();
  if (caption.empty() != text.empty()) std::abort();
  if (const auto parsed = km::ParseBLEAdvertisedName(text))
    if ("KAVEX-" + parsed->first + "-" + parsed->second != text) std::abort();
  return 0;
}
