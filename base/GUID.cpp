/*
 * Creates, prints, parses and hashes 128-bit identifiers. Two layouts meet here: the 38-character
 * text in braces writes each field with its high digit first, while the 16-byte form stores D1, D2
 * and D3 low byte first. New identifiers and hashes go through the byte form. The parsers all rest
 * on the TryStringToGUID that returns bool and differ in how they report failure.
 */
#include "base/GUID.h"

#include "base/StringUtils.h"

#include <cstdio>
#include <random>
#include <stdexcept>
#include <sys/random.h>

namespace km {
namespace {

// The caller guarantees that pos + len lies inside s; up to 16 digits fit. "1F" gives 1 * 16 + 15
// = 31. After a failure out holds a partial value.
bool ParseHex(std::string_view s, size_t pos, size_t len, uint64_t& out) {
  out = 0;
  for (size_t i = 0; i < len; ++i) {
    int v = HexDigitValue(s[pos + i]);
    if (v < 0) return false;
    out = (out << 4) | static_cast<uint64_t>(v);
  }
  return true;
}

}  // namespace

TGUID TGUID::NewGUID() {
  uint8_t b[16];
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked for, so the loop requests the rest.
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n <= 0) {
      // getrandom only fails before the pool is ready on very old kernels: fall back.
      static thread_local std::mt19937_64 gen{std::random_device{}()};
      // Bytes already received are kept; only the remainder comes from the generator.
      for (; got < sizeof b; ++got) b[got] = static_cast<uint8_t>(gen());
      break;
    }
    got += static_cast<size_t>(n);
  }
  TGUID g = FromBytes(b);
  // Marks the value as a random (version 4) GUID of the standard variant: D3 0xABCD becomes
  // 0x4BCD, and a D4[0] of 0xFF becomes 0xBF.
  g.D3 = static_cast<uint16_t>((g.D3 & 0x0FFF) | 0x4000);
  g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);
  return g;
}

std::string TGUID::ToString() const {
  // Written digit by digit: the servers name windows by it in every answer of theirs.
  static const char digits[] = "0123456789ABCDEF";
  // Prefilled with hyphens, so those at 9, 14, 19 and 24 remain between the groups written below.
  std::string text(38, '-');
  auto put = [&text](size_t aAt, uint64_t aValue, int aDigits) {
    // Fills from the last digit leftwards, which pads small values with zeros: 0x2A in four digits
    // is "002A".
    for (int i = aDigits - 1; i >= 0; --i, aValue >>= 4) text[aAt + static_cast<size_t>(i)] = digits[aValue & 15];
  };
  text.front() = '{';
  text.back() = '}';
  put(1, D1, 8);
  put(10, D2, 4);
  put(15, D3, 4);
  put(20, static_cast<uint64_t>(D4[0]) << 8 | D4[1], 4);
  uint64_t node = 0;
  for (int i = 2; i < 8; ++i) node = node << 8 | D4[i];
  put(25, node, 12);
  return text;
}

std::array<uint8_t, 16> TGUID::ToBytes() const {
  std::array<uint8_t, 16> b{};
  // Low byte first: D1 0x11223344 is stored as 44 33 22 11. FromBytes must mirror this order.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(D1 >> (8 * i));
  for (int i = 0; i < 2; ++i) b[4 + i] = static_cast<uint8_t>(D2 >> (8 * i));
  for (int i = 0; i < 2; ++i) b[6 + i] = static_cast<uint8_t>(D3 >> (8 * i));
  for (int i = 0; i < 8; ++i) b[8 + i] = D4[i];
  return b;
}

TGUID TGUID::FromBytes(const uint8_t* b) {
  TGUID g;
  g.D1 = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  g.D2 = static_cast<uint16_t>(b[4] | b[5] << 8);
  g.D3 = static_cast<uint16_t>(b[6] | b[7] << 8);
  for (int i = 0; i < 8; ++i) g.D4[i] = b[8 + i];
  return g;
}

bool TryStringToGUID(std::string_view s, TGUID& g) {
  // The length is tested first, as the fixed positions here and in the ParseHex calls below rely
  // on it.
  if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-')
    return false;
  uint64_t v;
  TGUID r;
  if (!ParseHex(s, 1, 8, v)) return false;
  r.D1 = static_cast<uint32_t>(v);
  if (!ParseHex(s, 10, 4, v)) return false;
  r.D2 = static_cast<uint16_t>(v);
  if (!ParseHex(s, 15, 4, v)) return false;
  r.D3 = static_cast<uint16_t>(v);
  for (int i = 0; i < 2; ++i) {
    if (!ParseHex(s, 20 + 2 * i, 2, v)) return false;
    r.D4[i] = static_cast<uint8_t>(v);
  }
  for (int i = 0; i < 6; ++i) {
    if (!ParseHex(s, 25 + 2 * i, 2, v)) return false;
    r.D4[2 + i] = static_cast<uint8_t>(v);
  }
  // Assigned only after every group has parsed, so a failed call leaves the caller's value
  // untouched.
  g = r;
  return true;
}

std::optional<TGUID> TryStringToGUID(std::string_view aText) {
  TGUID g;
  if (TryStringToGUID(aText, g)) return g;
  return std::nullopt;
}

TGUID StringToGUID(std::string_view aText) {
  TGUID g;
  if (!TryStringToGUID(aText, g)) throw std::invalid_argument("'" + std::string(aText) + "' is not a valid GUID value");
  return g;
}

bool IsGUIDIniFileName(std::string_view aFileName) {
  // 42 is the 38 characters of the GUID plus ".ini", whose letters match in either case.
  if (aFileName.size() != 42) return false;
  auto ext = aFileName.substr(38);
  if (!(ext[0] == '.' && (ext[1] | 0x20) == 'i' && (ext[2] | 0x20) == 'n' && (ext[3] | 0x20) == 'i')) return false;
  return TryStringToGUID(aFileName.substr(0, 38)).has_value();
}

}  // namespace km

size_t std::hash<km::TGUID>::operator()(const km::TGUID& g) const noexcept {
  auto b = g.ToBytes();
  uint64_t lo = 0, hi = 0;
  for (int i = 0; i < 8; ++i) lo |= uint64_t(b[i]) << (8 * i);
  for (int i = 0; i < 8; ++i) hi |= uint64_t(b[8 + i]) << (8 * i);
  // Multiplying one half keeps GUIDs with equal halves from all hashing to 0, as a plain XOR
  // would.
  return static_cast<size_t>(lo ^ (hi * 0x9E3779B97F4A7C15ull));
}
