#pragma once
// A device's own settings file, written whole and read into a new device of the class its
// [Device] "Identifier" names. The sections themselves are the device's virtual SaveDevice and
// LoadDevice.
#include <memory>
#include <string>

namespace km {

class TDevice;

// The configuration folder's "devices", created when missing.
std::string DevicesConfigDirectory();
std::string ConfigFile(const TDevice& aDevice);
void SaveDevice(const TDevice& aDevice);
// nullptr when no class of that identifier is registered.
std::unique_ptr<TDevice> LoadDevice(const std::string& aFile);

}  // namespace km
