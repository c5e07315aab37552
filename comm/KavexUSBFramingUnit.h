#pragma once
// The maker's memory-access protocol in USB HID feature reports and in Bluetooth LE frames:
// the request layouts, the reply rules (status, checksum), the tech number of an instrument and
// the path hash of the USB link lock. Bytes in, bytes out: no devices here.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comm/KavexFramingUnit.h"

namespace km {

inline constexpr uint16_t KavexUSBVendorID = 0x3412;
inline constexpr uint32_t KavexUSBReportOverhead = 9;  // report length − largest transfer
inline constexpr const char* KavexAnyTechNumber = "99999999";

// "R" 0, "F" 1, "I" 2, "P" 3, "D" 4: the areas USB and Bluetooth reach; false for any other.
bool KavexUSBMemoryCode(char aMemory, uint8_t& aCode);

// Replies of products above 0x0FFF carry a checksum.
inline bool USBProductHasChecksum(uint16_t aPID) { return aPID > 0x0FFF; }

// The aReportLength-byte feature report of aRequest (byte 0 the report id 0, the rest zero past
// the checksum); empty when the request does not fit the report.
std::vector<uint8_t> USBRequestReport(const TKavexRequest& aRequest, size_t aReportLength);
// Judges a reply report; true with aData = a read's aCount bytes or a command's reply bytes
// (without the length byte, cut to the report). Status not 0 (for commands not 0 or 254), a bad
// checksum on a checksum product, or a report too short for what it announces: false.
bool ParseUSBReply(const TKavexRequest& aRequest, bool aCheckSum, std::span<const uint8_t> aReply,
                   std::vector<uint8_t>& aData);

// The first eight decimal digits in a row in an identification text; empty when none.
std::string TechNumberInText(const std::string& aText);
// Where a product keeps its tech number in area "I" when the identification gives none.
struct TUSBTechNumberPlace {
  uint32_t Address;
  uint8_t Count;
  enum TText { tt8Bit, ttUTF16, ttEither } Text;
};
std::optional<TUSBTechNumberPlace> USBTechNumberPlace(uint16_t aPID);
// The tech number from the bytes read at that place (cut to 8 characters); empty when none.
std::string TechNumberFromMemory(const TUSBTechNumberPlace& aPlace, std::span<const uint8_t> aBytes);

// The decimal hash of a device path that names its link lock (rotate left 5, XOR each UTF-16
// code unit, read as signed).
std::string USBPathHash(const std::string& aPath);

// ---- Bluetooth LE ----

inline constexpr uint32_t BLEBlock = 239;
inline constexpr uint8_t BLEFrameStart = 0x21;
inline constexpr size_t BLEReplyBufferSize = 251;    // reads and writes
inline constexpr size_t BLECommandBufferSize = 239;  // commands

// The frame of aRequest; empty when it does not fit (more than 239 data bytes).
std::vector<uint8_t> BLERequestFrame(const TKavexRequest& aRequest);
// Judges a reply frame: a read reply exactly Count + 4 bytes, a write reply exactly 4, a command
// reply at least 4 and at most the command buffer; status 0 and the checksum. True with aData =
// a read's bytes or a command's reply bytes.
bool ParseBLEReply(const TKavexRequest& aRequest, std::span<const uint8_t> aReply, std::vector<uint8_t>& aData);
// The tech number of an advertised name "KAVEX-ttt-nnnnnnnn" (any letter case); empty otherwise.
std::string BLENameTechNumber(const std::string& aName);
// The three-digit type code of such a name; empty otherwise.
std::string BLENameTypeCode(const std::string& aName);

}  // namespace km
