#pragma once
// What the fuzz targets of the OPC server's clients share: the input read as a client's arguments
// (and the device that never polls).
#include "FuzzDevice.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace km::fuzz {

// Reads the input front to back; past its end every read gives zeros.
class TBytes {
 public:
  TBytes(const uint8_t* aData, size_t aSize) : FData(aData), FSize(aSize) {}
  bool More() const { return FPosition < FSize; }
  uint8_t Byte() { return FPosition < FSize ? FData[FPosition++] : 0; }
  // A short text; one byte in four picks a name or an item ID of the model instead.
  std::string Text(const std::vector<std::string>& aKnown) {
    const uint8_t pick = Byte();
    if (pick % 4 == 0 && !aKnown.empty()) return aKnown[pick / 4 % aKnown.size()];
    std::string text;
    for (size_t n = Byte() % 24; n > 0; --n) text += static_cast<char>(Byte());
    return text;
  }
  // Fewer than aCount handles, each below aLimit.
  std::vector<uint32_t> Handles(uint32_t aCount = 5, uint32_t aLimit = 8) {
    std::vector<uint32_t> handles(Byte() % aCount);
    for (auto& handle : handles) handle = Byte() % aLimit;
    return handles;
  }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPosition = 0;
};

}  // namespace km::fuzz
