#pragma once
// A device's own settings file, written whole and read into a new device of the class its
// [Device] "Identifier" names. The sections themselves are the device's virtual SaveDevice and
// LoadDevice.
#include <memory>
#include <string>

namespace km {

class TDevice;
class TMemIniFile;

// The configuration folder's "devices", created when missing.
std::string DevicesConfigDirectory();
std::string ConfigFile(const TDevice& aDevice);
void SaveDevice(const TDevice& aDevice);
// nullptr when no class of that identifier is registered. The device's database is opened
// (made when missing); a failure to open it is journalled and leaves live rows to try again.
std::unique_ptr<TDevice> LoadDevice(const std::string& aFile);
// LoadDevice in two steps, so that many devices can open their databases side by side: the
// device without its database, then the database (its failure journalled as LoadDevice does).
std::unique_ptr<TDevice> LoadDeviceSettings(const std::string& aFile);
// The same from the file aFile already read: reading and parsing many files can run side by side,
// the devices are then made one by one in the files' order.
std::unique_ptr<TDevice> LoadDeviceSettings(const std::string& aFile, const TMemIniFile& aIni);
void LoadDeviceDatabase(TDevice& aDevice);
// The second step without the journal: the failure's message, empty on success. Callable for
// different devices from different threads at once.
std::string TryInitializeDatabase(TDevice& aDevice);
// Journals a database that could not be opened and starts its outage.
void DatabaseInitializationFailed(TDevice& aDevice, const std::string& aMessage);

}  // namespace km
