#pragma once
// The maker's protocol over Bluetooth LE: a paired instrument is found by the tech number in the
// name it advertises, the protocol's GATT service carries one request characteristic (written)
// and one reply characteristic (read). Nothing is cached between operations: every operation
// finds the instrument anew.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace km {

inline constexpr const char* BLEServiceUUID = "d973f2e0-b19e-11e2-9e96-0800200c9a66";
inline constexpr const char* BLERequestCharacteristicUUID = "d973f2e1-b19e-11e2-9e96-0800200c9a66";
inline constexpr const char* BLEReplyCharacteristicUUID = "d973f2e2-b19e-11e2-9e96-0800200c9a66";

// A device paired with the computer (or, from a discovery, one seen advertising).
struct TBLEPairedDevice {
  std::string Name;
  std::string Address;  // 12 hexadecimal digits, lower case, no separators
};

// The protocol's service of one instrument, with both characteristics present.
class IBLEGATTPeer {
 public:
  virtual ~IBLEGATTPeer() = default;
  // Writes the request characteristic's value (plain bytes).
  virtual bool WriteRequest(std::span<const uint8_t> aFrame) = 0;
  // Reads the reply characteristic's value from the device.
  virtual bool ReadReply(std::vector<uint8_t>& aFrame) = 0;
};

class IBLEBackend {
 public:
  virtual ~IBLEBackend() = default;
  // The paired devices, in system order.
  virtual std::vector<TBLEPairedDevice> PairedDevices() = 0;
  // nullptr when the device, its protocol service or either characteristic is missing.
  virtual std::unique_ptr<IBLEGATTPeer> Open(const std::string& aAddress) = 0;
  // The devices seen advertising (paired or not), each reported once as it is seen, until
  // aTimeMs passed or aStopped answers true; returns after the end in either case.
  virtual void DiscoverDevices(uint32_t aTimeMs, const std::function<void(const TBLEPairedDevice&)>& aFound,
                               const std::function<bool()>& aStopped) = 0;
};

// BlueZ over the system D-Bus. Without a system bus it lists nothing and opens nothing.
std::shared_ptr<IBLEBackend> BlueZBackend();
// The backend the exchanges use; nullptr restores BlueZ.
void SetBLEBackend(std::shared_ptr<IBLEBackend> aBackend);
std::shared_ptr<IBLEBackend> BLEBackend();

// "aa:bb:..." or "AABB..." to 12 lower-case hexadecimal digits; empty when it is neither.
std::string BLEAddressDigits(const std::string& aAddress);
// The address of the first paired device named for aTechNumber ("99999999": any); empty when none.
std::string FindBLEDeviceAddress(const std::string& aTechNumber);

// aBuffer holds at least aCount bytes. False on any failure, with aBuffer partly filled.
bool ReadBLE(const std::string& aTechNumber, char aMemory, uint32_t aAddress, uint8_t* aBuffer, uint16_t aCount);
bool WriteBLE(const std::string& aTechNumber, char aMemory, uint32_t aAddress, const uint8_t* aBuffer, uint16_t aCount);
bool CommandBLE(const std::string& aTechNumber, uint8_t aCommand, uint16_t& aLength, std::span<uint8_t> aData);
// The identification up to its first zero byte.
bool IDReadBLE(const std::string& aTechNumber, std::string& aIDString);

}  // namespace km
