/*
 * Builds request frames and checks replies for instruments on USB and Bluetooth LE, and finds an
 * instrument's tech number in text, memory or a Bluetooth name. Both links use the same additive
 * checksum and little-endian address but place the fields differently. Builders return an empty
 * vector for a request that cannot be sent; parsers return false for a bad reply, and what they
 * leave in the data must then not be used. The functions keep no state between calls.
 */
#include "comm/KavexUSBFramingUnit.h"

#include <algorithm>
#include <cctype>
#include <numeric>

#include "base/StringUtils.h"

namespace km {

namespace {

uint8_t CheckSum(std::span<const uint8_t> aBytes) {
  // The sum starts at 0xFF and keeps its low byte: 01 02 gives 0x102, so 0x02. Because of the
  // start value, a run of zeros gives 0xFF and not 0.
  return static_cast<uint8_t>(std::accumulate(aBytes.begin(), aBytes.end(), 0xFFu));
}

void PutAddress(uint8_t* aTarget, uint32_t aAddress) {
  for (int i = 0; i < 4; ++i) aTarget[i] = static_cast<uint8_t>(aAddress >> (8 * i));
}

// Code points of a UTF-8 text; a broken sequence gives its lead byte as a code point, so every
// path still hashes to something stable.
std::vector<uint32_t> CodePoints(const std::string& aText) {
  std::vector<uint32_t> points;
  for (size_t i = 0; i < aText.size();) {
    const auto lead = static_cast<uint8_t>(aText[i]);
    // Length 0 marks a byte that cannot start a sequence, such as a stray continuation byte.
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    // A sequence running past the end is refused here, before the loop reads its continuation
    // bytes.
    bool valid = length != 0 && i + length <= aText.size();
    uint32_t point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<uint8_t>(aText[i + k]);
      valid = (next & 0xC0) == 0x80;
      point = (point << 6) | (next & 0x3F);
    }
    if (!valid) {
      points.push_back(lead);
      // Moves on by one byte only, so what follows the broken lead is still read: E2 41 at the end
      // of the text gives the points E2 and 41.
      ++i;
      continue;
    }
    points.push_back(point);
    i += length;
  }
  return points;
}

}  // namespace

bool KavexUSBMemoryCode(char aMemory, uint8_t& aCode) {
  switch (aMemory) {
    case 'R': aCode = 0; return true;
    case 'F': aCode = 1; return true;
    case 'I': aCode = 2; return true;
    case 'P': aCode = 3; return true;
    case 'D': aCode = 4; return true;
    default: return false;
  }
}

std::vector<uint8_t> USBRequestReport(const TKavexRequest& aRequest, size_t aReportLength) {
  const bool read = aRequest.Kind == TKavexReplyKind::rkRead;
  const bool command = aRequest.Kind == TKavexReplyKind::rkCommand;
  // The count travels in one byte. Only a command may carry no data; a read or write of zero bytes
  // is refused.
  if (aRequest.Count > 0xFF || (!command && aRequest.Count == 0)) return {};
  // A transfer's reply must fit the report as well as its request.
  if (!command && aRequest.Count + KavexUSBReportOverhead > aReportLength) return {};
  const size_t dataBytes = read ? 0 : aRequest.Count;
  // Eight bytes surround the data. A write of 4 bytes needs a report of at least 12: address in
  // bytes 1 to 4, code in 5, count in 6, data in 7 to 10, checksum in 11.
  if (8 + dataBytes > aReportLength || (dataBytes != 0 && aRequest.Data == nullptr)) return {};
  std::vector<uint8_t> report(aReportLength, 0);
  PutAddress(&report[1], command ? 0 : aRequest.Address);
  // The top bit of the code marks a read; a write to the same memory sends the code without it.
  report[5] = static_cast<uint8_t>(read ? aRequest.Code | 0x80 : aRequest.Code);
  report[6] = static_cast<uint8_t>(aRequest.Count);
  if (dataBytes != 0) std::copy_n(aRequest.Data, dataBytes, report.begin() + 7);
  // Covers everything from the address to the last data byte. Byte 0 is left out, and the rest of
  // the report stays zero.
  report[7 + dataBytes] = CheckSum(std::span(report).subspan(1, 6 + dataBytes));
  return report;
}

bool ParseUSBReply(const TKavexRequest& aRequest, bool aCheckSum, std::span<const uint8_t> aReply,
                   std::vector<uint8_t>& aData) {
  aData.clear();
  if (aReply.size() < 2) return false;
  const uint8_t status = aReply[1];
  switch (aRequest.Kind) {
    case TKavexReplyKind::rkRead: {
      const size_t n = aRequest.Count;
      if (status != 0) return false;
      // With a checksum the data starts one byte later, after a byte that is summed but not
      // returned. For 8 bytes the data is at 3 to 10, the checksum at 11, and the sum runs over 2
      // to 10.
      if (aCheckSum) {
        if (aReply.size() < n + 4 || aReply[n + 3] != CheckSum(aReply.subspan(2, n + 1))) return false;
        aData.assign(aReply.begin() + 3, aReply.begin() + 3 + static_cast<long>(n));
      } else {
        if (aReply.size() < n + 2) return false;
        aData.assign(aReply.begin() + 2, aReply.begin() + 2 + static_cast<long>(n));
      }
      return true;
    }
    case TKavexReplyKind::rkWrite:
      if (status != 0) return false;
      // The size is tested before bytes 2 and 3 are read. The status is 0 by now, so a byte 2 of 5
      // needs a checksum of 4.
      return !aCheckSum || (aReply.size() >= 4 && aReply[3] == static_cast<uint8_t>(0xFF + aReply[1] + aReply[2]));
    case TKavexReplyKind::rkCommand: {
      // A command accepts status 254 besides 0, and its data is returned in both cases. The size
      // check also keeps the subtraction of 3 below from wrapping.
      if ((status != 0 && status != 254) || aReply.size() < 3) return false;
      // The reply announces its own data length; the request's count plays no part here.
      size_t k = aReply[2];
      if (aCheckSum) {
        if (aReply.size() < k + 4 || aReply[k + 3] != CheckSum(aReply.subspan(2, k + 1))) return false;
      } else {
        k = std::min(k, aReply.size() - 3);  // an announcement past the report is cut to it
      }
      aData.assign(aReply.begin() + 3, aReply.begin() + 3 + static_cast<long>(k));
      return true;
    }
  }
  return false;
}

std::string TechNumberInText(const std::string& aText) {
  size_t run = 0;
  for (size_t i = 0; i < aText.size(); ++i) {
    run = IsAsciiDigit(aText[i]) ? run + 1 : 0;
    // Returns as soon as a run reaches eight digits, so a longer run gives its first eight:
    // 123456789 gives 12345678.
    if (run == 8) return aText.substr(i - 7, 8);
  }
  return "";
}

std::optional<TUSBTechNumberPlace> USBTechNumberPlace(uint16_t aPID) {
  using enum TUSBTechNumberPlace::TText;
  // An entry of 8 goes with 8-bit text and one of 16 with UTF-16, which is eight characters either
  // way, the length TechNumberFromMemory cuts to. An unlisted id gives nullopt.
  switch (aPID) {
    case 1:
    case 0x1001: return TUSBTechNumberPlace{0x1FEA, 8, tt8Bit};
    case 2:
    case 0x1002: return TUSBTechNumberPlace{0x190C, 16, ttUTF16};
    case 3:
    case 0x1003: return TUSBTechNumberPlace{0x1930, 16, ttEither};
    case 5:
    case 0x100D: return TUSBTechNumberPlace{0x190C, 16, ttUTF16};
    case 6:
    case 0x100C: return TUSBTechNumberPlace{0x1952, 16, ttUTF16};
    case 7:
    case 0x1007: return TUSBTechNumberPlace{0x1926, 16, ttUTF16};
    case 8:
    case 0x1008: return TUSBTechNumberPlace{0x193C, 16, ttUTF16};
    case 9: return TUSBTechNumberPlace{0x190C, 16, ttUTF16};
    case 10:
    case 0x100A: return TUSBTechNumberPlace{0x1840, 16, ttUTF16};
    case 11:
    case 0x100B: return TUSBTechNumberPlace{0x196A, 16, ttUTF16};
    case 0x100E: return TUSBTechNumberPlace{0x1952, 16, ttUTF16};
    case 0x1015: return TUSBTechNumberPlace{0x0000, 8, tt8Bit};
    default: return std::nullopt;
  }
}

std::string TechNumberFromMemory(const TUSBTechNumberPlace& aPlace, std::span<const uint8_t> aBytes) {
  bool utf16 = aPlace.Text == TUSBTechNumberPlace::ttUTF16;
  // Digits in little-endian UTF-16 have a zero second byte: 31 00 is read as UTF-16, 31 32 as
  // 8-bit text.
  if (aPlace.Text == TUSBTechNumberPlace::ttEither) utf16 = aBytes.size() < 2 || aBytes[1] == 0;
  std::string ansi;
  if (utf16) {
    std::string utf8;
    // Stops at a zero unit or the end; an odd last byte is ignored.
    for (size_t i = 0; i + 1 < aBytes.size(); i += 2) {
      const uint32_t unit = aBytes[i] | (aBytes[i + 1] << 8);
      if (unit == 0) break;
      // A lone surrogate has no character of the code page; it ends up as the code page's '?'.
      AppendUTF8(utf8, unit >= 0xD800 && unit <= 0xDFFF ? '?' : unit);
    }
    ansi = UTF8ToCP1251(utf8);
  } else {
    const auto zero = std::find(aBytes.begin(), aBytes.end(), 0);
    ansi.assign(aBytes.begin(), zero);
  }
  // Cut while the text is in the code page, where each character is one byte; cutting UTF-8 could
  // split a letter.
  if (ansi.size() > 8) ansi.resize(8);
  return CP1251ToUTF8(ansi);
}

std::string USBPathHash(const std::string& aPath) {
  uint32_t hash = 0;
  // Rotates the hash left by 5 bits and XORs in the next unit: "A" gives 65, and "AB" gives 2080
  // XOR 66 = 2146. An empty path gives 0.
  auto mix = [&hash](uint32_t aUnit) { hash = ((hash << 5) | (hash >> 27)) ^ aUnit; };
  for (uint32_t point : CodePoints(aPath)) {
    // Points beyond 16 bits are mixed as their two UTF-16 surrogates, so the hash runs over UTF-16
    // units: 0x1F600 goes in as 0xD83D and 0xDE00.
    if (point >= 0x10000) {
      point -= 0x10000;
      mix(0xD800 + (point >> 10));
      mix(0xDC00 + (point & 0x3FF));
    } else {
      mix(point);
    }
  }
  // The result is signed, so a hash with its top bit set is printed with a minus sign.
  return std::to_string(static_cast<int32_t>(hash));
}

// ---- Bluetooth LE ----

std::vector<uint8_t> BLERequestFrame(const TKavexRequest& aRequest) {
  const bool read = aRequest.Kind == TKavexReplyKind::rkRead;
  const bool command = aRequest.Kind == TKavexReplyKind::rkCommand;
  if (aRequest.Count > BLEBlock || (!command && aRequest.Count == 0)) return {};
  const size_t dataBytes = read ? 0 : aRequest.Count;
  if (dataBytes != 0 && aRequest.Data == nullptr) return {};
  // Nine bytes surround the data, so a write of 4 bytes makes a frame of 13. Unlike the USB
  // report, the frame has no padding and states its total length in byte 1.
  std::vector<uint8_t> frame(9 + dataBytes, 0);
  frame[0] = BLEFrameStart;
  frame[1] = static_cast<uint8_t>(frame.size());
  PutAddress(&frame[2], command ? 0 : aRequest.Address);
  frame[6] = static_cast<uint8_t>(read ? aRequest.Code | 0x80 : aRequest.Code);
  frame[7] = static_cast<uint8_t>(aRequest.Count);
  if (dataBytes != 0) std::copy_n(aRequest.Data, dataBytes, frame.begin() + 8);
  // Starts at the address; the start byte and the length byte are not part of the sum.
  frame.back() = CheckSum(std::span(frame).subspan(2, 6 + dataBytes));
  return frame;
}

bool ParseBLEReply(const TKavexRequest& aRequest, std::span<const uint8_t> aReply, std::vector<uint8_t>& aData) {
  aData.clear();
  const size_t r = aReply.size();
  // The length must match exactly for reads and writes. Each case leaves at least 4 bytes, which
  // the status, checksum and data positions below rely on.
  switch (aRequest.Kind) {
    case TKavexReplyKind::rkRead:
      if (r != aRequest.Count + 4u) return false;
      break;
    case TKavexReplyKind::rkWrite:
      if (r != 4) return false;
      break;
    case TKavexReplyKind::rkCommand:
      if (r < 4 || r > BLECommandBufferSize) return false;
      break;
  }
  // Unlike over USB, a command must have status 0 here as well. For a read of 8 bytes r is 12: the
  // sum covers bytes 2 to 10, the checksum is byte 11 and the data is 3 to 10.
  if (aReply[1] != 0 || aReply[r - 1] != CheckSum(aReply.subspan(2, r - 3))) return false;
  if (aRequest.Kind != TKavexReplyKind::rkWrite) aData.assign(aReply.begin() + 3, aReply.end() - 1);
  return true;
}

namespace {
// "KAVEX-" three digits "-" eight digits, letter case ignored.
bool IsBLEName(const std::string& aName) {
  // The fixed length comes first, so every index below is in range: the type digits are at 6 to 8,
  // the second dash at 9 and the tech number at 10 to 17.
  if (aName.size() != 18) return false;
  static const char prefix[] = "KAVEX-";
  for (size_t i = 0; i < 6; ++i)
    if (std::toupper(static_cast<unsigned char>(aName[i])) != prefix[i]) return false;
  if (aName[9] != '-') return false;
  for (size_t i : {6, 7, 8})
    if (!IsAsciiDigit(aName[i])) return false;
  for (size_t i = 10; i < 18; ++i)
    if (!IsAsciiDigit(aName[i])) return false;
  return true;
}
}  // namespace

// Both readers depend on the full pattern: "kavex-105-12345678" gives 12345678 here and 105 below,
// while any other name gives an empty string.
std::string BLENameTechNumber(const std::string& aName) { return IsBLEName(aName) ? aName.substr(10) : ""; }
std::string BLENameTypeCode(const std::string& aName) { return IsBLEName(aName) ? aName.substr(6, 3) : ""; }

}  // namespace km
