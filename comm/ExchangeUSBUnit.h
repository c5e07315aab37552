#pragma once
// The maker's protocol over USB HID feature reports. An instrument is named by its tech number,
// not by a device path: the path changes when the instrument moves to another socket, and Linux
// hands a freed hidraw number to the next device plugged in. The path found for a tech number is
// cached together with the identity of that plug-in, and the identity is checked on every open,
// so a reused path is never taken for the instrument that had it before.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace km {

inline constexpr int USBAttempts = 4;
inline constexpr uint32_t USBAttemptPauseMs = 25;
// Replies equal to the request (not answered yet) do not count as attempts; these bound them.
inline constexpr int USBUnansweredLimit = 200;
inline constexpr uint32_t USBUnansweredTimeMs = 2000;

// One opened HID device.
class IHIDDevice {
 public:
  virtual ~IHIDDevice() = default;
  virtual uint16_t VendorID() const = 0;
  virtual uint16_t ProductID() const = 0;
  // Names this plug-in of the device: differs after a replug and between two devices.
  virtual std::string Identity() const = 0;
  // Bytes of the largest feature report, report id included; 0 when the descriptor gives none.
  virtual size_t FeatureReportLength() const = 0;
  // Drops the input reports queued so far.
  virtual void FlushInput() = 0;
  // aReport[0] is the report id.
  virtual bool SetFeature(std::span<const uint8_t> aReport) = 0;
  virtual bool GetFeature(std::span<uint8_t> aReport) = 0;
};

// The HID devices of the computer.
class IHIDBackend {
 public:
  virtual ~IHIDBackend() = default;
  // The paths of the present HID devices, in system order.
  virtual std::vector<std::string> DevicePaths() = 0;
  // nullptr when the path is gone or cannot be opened.
  virtual std::unique_ptr<IHIDDevice> Open(const std::string& aPath) = 0;
};

// The largest feature report a HID report descriptor declares, in bytes with the report id byte
// (what every report of the maker's protocol is long); 0 when it declares none, or more than
// 4096 bytes.
size_t HIDFeatureReportLength(std::span<const uint8_t> aDescriptor);

// The Linux hidraw devices (/dev/hidraw*), through the hidraw ioctls.
std::shared_ptr<IHIDBackend> HidrawBackend();
// The backend the exchanges use; nullptr restores the hidraw backend.
void SetHIDBackend(std::shared_ptr<IHIDBackend> aBackend);
std::shared_ptr<IHIDBackend> HIDBackend();

// What is known about one connected instrument.
struct TUSBConnInfo {
  std::string Path;
  bool CheckSum = false;
  std::string TechNumber;
  uint16_t BlockLength = 0;
  uint16_t PID = 0;
  std::string Identity;  // of the plug-in the path belonged to when it was found
  bool operator==(const TUSBConnInfo&) const = default;
};

// The first maker's device with product id aPID (0 or 0xFFFF: any) and tech number aTechNumber
// ("99999999": any); empty when none.
TUSBConnInfo FindUSBDevice(const std::string& aTechNumber, uint16_t aPID);
// Every maker's device (with product id aPID unless 0xFFFF) whose tech number could be read,
// sorted by tech number.
std::vector<TUSBConnInfo> EnumerateUSBDevices(uint16_t aPID);
// The tech number over an open device: the identification, else the product's memory place.
bool ReadUSBTechNumber(IHIDDevice& aDevice, TUSBConnInfo& aInfo);

// Operations by tech number. aBuffer holds at least aCount bytes; false on any failure.
bool ReadUSB(const std::string& aTechNumber, char aMemory, uint32_t aAddress, uint8_t* aBuffer, uint16_t aCount);
bool WriteUSB(const std::string& aTechNumber, char aMemory, uint32_t aAddress, const uint8_t* aBuffer, uint16_t aCount);
bool CommandUSB(const std::string& aTechNumber, uint8_t aCommand, uint16_t& aLength, std::span<uint8_t> aData);
bool IDReadUSB(const std::string& aTechNumber, std::string& aIDString);

// The cache of paths by tech number (tests look at it and empty it).
bool USBConnectionCacheEntry(const std::string& aTechNumber, TUSBConnInfo& aInfo);
void ClearUSBConnectionCache();

}  // namespace km
