#include "tools/emulator/EmulatedInstrument.h"

#include "base/StringUtils.h"

namespace km::emulator {

bool TEmulatedInstrument::HasMemory(char aMemory) {
  return aMemory == 'R' || aMemory == 'I' || aMemory == 'F' || aMemory == 'P' || aMemory == 'D';
}

std::string TEmulatedInstrument::WireIdentification() const { return UTF8ToCP1251(FIdentification); }

void TEmulatedInstrument::Set(char aMemory, uint32_t aAddress, const TBytes& aData) {
  auto& memory = FMemories[aMemory];
  for (size_t i = 0; i < aData.size(); ++i) memory[aAddress + static_cast<uint32_t>(i)] = aData[i];
}

std::optional<TEmulatedInstrument::TBytes> TEmulatedInstrument::Read(char aMemory, uint32_t aAddress,
                                                                     uint32_t aCount) const {
  if (!HasMemory(aMemory)) return std::nullopt;
  TBytes data(aCount, 0);
  auto memory = FMemories.find(aMemory);
  if (memory == FMemories.end()) return data;
  for (uint32_t i = 0; i < aCount; ++i) {
    auto cell = memory->second.find(aAddress + i);
    if (cell != memory->second.end()) data[i] = cell->second;
  }
  return data;
}

bool TEmulatedInstrument::Write(char aMemory, uint32_t aAddress, const TBytes& aData) {
  if (!HasMemory(aMemory)) return false;
  Set(aMemory, aAddress, aData);
  for (const TWriteHook& hook : FWriteHooks) hook(aMemory, aAddress, aData);
  return true;
}

void TEmulatedInstrument::AddFault(const std::string& aName, unsigned aRequests) {
  FFaults[aName] = TFault{aRequests, aRequests > 0};
}

void TEmulatedInstrument::BeginRequest() {
  FActive.clear();
  for (auto& [name, fault] : FFaults) {
    if (!fault.Limited) {
      FActive.insert(name);
    } else if (fault.Remaining > 0) {
      --fault.Remaining;
      FActive.insert(name);
    }
  }
}

bool TEmulatedInstrument::OpenLog(const std::string& aPath) {
  FLog = std::fopen(aPath.c_str(), "a");
  return FLog != nullptr;
}

void TEmulatedInstrument::Log(const std::string& aLine) {
  if (FLog == nullptr) return;
  std::fputs(aLine.c_str(), FLog);
  std::fputc('\n', FLog);
  std::fflush(FLog);
}

std::optional<TEmulatedInstrument::TBytes> ParseHexBytes(const std::string& aText) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (aText.size() % 2 != 0) return std::nullopt;
  TEmulatedInstrument::TBytes data;
  for (size_t i = 0; i < aText.size(); i += 2) {
    int high = digit(aText[i]), low = digit(aText[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    data.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return data;
}

std::string HexBytes(const TEmulatedInstrument::TBytes& aData) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : aData) {
    text += kHex[b >> 4];
    text += kHex[b & 0x0F];
  }
  return text;
}

}  // namespace km::emulator
