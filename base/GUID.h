#pragma once
// GUID value type: braced upper-case text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace km {

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  std::array<uint8_t, 8> D4{};

  static TGUID Empty() { return {}; }
  // A new random (version 4) GUID.
  static TGUID NewGUID();

  bool IsEmpty() const { return *this == TGUID{}; }
  // The "id" other instances and MQTT payloads know an object by: the first 32 bits.
  uint32_t Id() const { return D1; }
  // Braced upper-case text of 38 characters.
  std::string ToString() const;

  // The 16 bytes as the platform lays the structure out in memory (D1..D3 little-endian).
  std::array<uint8_t, 16> ToBytes() const;
  static TGUID FromBytes(const uint8_t* aBytes);

  friend bool operator==(const TGUID&, const TGUID&) = default;
  friend std::strong_ordering operator<=>(const TGUID&, const TGUID&) = default;
};

// Parses braced GUID text (hex digits of either case); nothing on any other text.
std::optional<TGUID> TryStringToGUID(std::string_view aText);
bool TryStringToGUID(std::string_view aText, TGUID& aGUID);
// Raises std::invalid_argument on text that is not a braced GUID.
TGUID StringToGUID(std::string_view aText);
inline std::string GUIDToString(const TGUID& aGUID) { return aGUID.ToString(); }

// True for a file name made of a braced GUID followed by ".ini" (any case of the extension).
bool IsGUIDIniFileName(std::string_view aFileName);

}  // namespace km

template <>
struct std::hash<km::TGUID> {
  size_t operator()(const km::TGUID& g) const noexcept;
};
