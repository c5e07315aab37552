/*
 * Holds the state behind the front ends: sparse byte maps per memory area, a running clock laid
 * over one register, and named faults. Read composes its result from an address translation for F,
 * the stored bytes and the live clock. Write stores through Set, then adjusts the clock and
 * finally runs the hooks. BeginRequest settles which faults are active, and Fault answers from
 * that set until the next call.
 */
#include "tools/emulator/EmulatedInstrument.h"

#include "base/DateUtils.h"
#include "base/StringUtils.h"

#include <chrono>
#include <ctime>

namespace km::emulator {

bool TEmulatedInstrument::HasMemory(char aMemory) {
  return aMemory == 'R' || aMemory == 'I' || aMemory == 'F' || aMemory == 'P' || aMemory == 'D';
}

std::string TEmulatedInstrument::WireIdentification() const { return UTF8ToCP1251(FIdentification); }

// Stores bytes without the area check, clock update or hooks that Write adds, which lets profiles
// and hooks change memory without side effects. The address is a plain byte offset even for F,
// since Read does the scaling.
void TEmulatedInstrument::Set(char aMemory, uint32_t aAddress, const TBytes& aData) {
  auto& memory = FMemories[aMemory];
  for (size_t i = 0; i < aData.size(); ++i) memory[aAddress + static_cast<uint32_t>(i)] = aData[i];
}

std::optional<TEmulatedInstrument::TBytes> TEmulatedInstrument::Read(char aMemory, uint32_t aAddress,
                                                                     uint32_t aCount) const {
  if (!HasMemory(aMemory)) return std::nullopt;
  if (aMemory == 'F') {
    // Worked in 64 bits because the product can pass 32 bits. With a unit of 36, address 3 becomes
    // byte 108.
    uint64_t address = uint64_t{aAddress} * FStatisticUnit;
    if (FPageRegister && aAddress < 0x10000) {
      // The register is read anew each time, so a page change takes effect on the next read. With
      // unit 1, page size 65536 and register bytes 02 00 00 00, address 0x0010 becomes 0x20010.
      const TBytes page = Read(FPageRegister->first, FPageRegister->second, 4).value_or(TBytes(4, 0));
      address += uint64_t{page[0] | page[1] << 8 | page[2] << 16 | static_cast<uint32_t>(page[3]) << 24} * FPageSize;
    }
    // Beyond the 32-bit range there are no cells, so the read succeeds with zeros instead of
    // wrapping round to low addresses.
    if (address > 0xFFFFFFFFull) return TBytes(aCount, 0);
    aAddress = static_cast<uint32_t>(address);
  }
  TBytes data(aCount, 0);
  auto memory = FMemories.find(aMemory);
  if (memory != FMemories.end()) {
    for (uint32_t i = 0; i < aCount; ++i) {
      auto cell = memory->second.find(aAddress + i);
      if (cell != memory->second.end()) data[i] = cell->second;
    }
  }
  // The clock register reads the running time.
  if (FClock && FClock->Memory == aMemory) {
    const TBytes clock = EncodeClock(ClockSeconds());
    // Only the bytes that overlap the read are replaced, and they win over stored ones. For a
    // clock at 0x100, a 2-byte read at 0x102 gets clock bytes 2 and 3.
    for (uint32_t i = 0; i < clock.size(); ++i) {
      const uint64_t at = uint64_t{FClock->Address} + i;
      if (at >= aAddress && at < uint64_t{aAddress} + aCount) data[at - aAddress] = clock[i];
    }
  }
  return data;
}

bool TEmulatedInstrument::Write(char aMemory, uint32_t aAddress, const TBytes& aData) {
  if (!HasMemory(aMemory)) return false;
  Set(aMemory, aAddress, aData);
  // True when the written range and the register share at least one byte. Writing 2 bytes at 0x12
  // to a 4-byte clock at 0x10 qualifies, and replaces only its upper two bytes.
  if (FClock && FClock->Memory == aMemory && uint64_t{aAddress} < uint64_t{FClock->Address} + ClockSize() &&
      uint64_t{aAddress} + aData.size() > FClock->Address) {
    // The register as written (bytes not written keep the time they showed).
    TBytes bytes = EncodeClock(ClockSeconds());
    for (uint32_t i = 0; i < bytes.size(); ++i) {
      const uint64_t at = uint64_t{FClock->Address} + i;
      if (at >= aAddress && at < uint64_t{aAddress} + aData.size()) bytes[i] = aData[at - aAddress];
    }
    // A valid value becomes the new starting point, paired with the present monotonic time. A
    // refused one leaves the clock running as before, yet the write still counts as accepted.
    if (auto seconds = DecodeClock(bytes)) {
      FClock->Start = *seconds;
      FClock->StartMonotonicMs = MonotonicNowMs();
      Log(Format("clock %lld", static_cast<long long>(*seconds)));
    } else {
      Log("clock refused");
    }
  }
  // Hooks run last, so they see the new bytes and the updated clock.
  for (const TWriteHook& hook : FWriteHooks) hook(aMemory, aAddress, aData);
  return true;
}

void TEmulatedInstrument::SetStatisticAddressing(uint32_t aUnit, std::optional<std::pair<char, uint32_t>> aPageRegister,
                                                 uint32_t aPageSize) {
  // Zero is turned into 1, as a zero multiplier would map every address to the same place.
  FStatisticUnit = aUnit == 0 ? 1 : aUnit;
  FPageRegister = aPageRegister;
  FPageSize = aPageSize == 0 ? 1 : aPageSize;
}

void TEmulatedInstrument::SetClock(char aMemory, uint32_t aAddress, TClockForm aForm, int64_t aStart) {
  FClock = TClock{aMemory, aAddress, aForm, aStart, MonotonicNowMs()};
}

int64_t TEmulatedInstrument::ClockSeconds() const {
  if (!FClock) return 0;
  // Counting on the monotonic clock keeps the time steady when the host's clock is adjusted. Part
  // seconds are cut off: 2500 ms after the start adds 2.
  return FClock->Start + (MonotonicNowMs() - FClock->StartMonotonicMs) / 1000;
}

// Must agree with the number of bytes EncodeClock returns, because Write uses it to detect an
// overlap.
uint32_t TEmulatedInstrument::ClockSize() const { return FClock && FClock->Form == TClockForm::SixBytes ? 6 : 4; }

// Needs a clock to be set. The six-byte form is plain binary, from seconds up to the year, with
// 2024 stored as 24. The other forms are 32-bit counts, lowest byte first: with From2000, one
// second into 2000 gives 01 00 00 00.
TEmulatedInstrument::TBytes TEmulatedInstrument::EncodeClock(int64_t aSeconds) const {
  if (FClock->Form == TClockForm::SixBytes) {
    const TDateParts p = DecodeDateTime(UnixMsToDateTime(aSeconds * 1000));
    return {static_cast<uint8_t>(p.Second), static_cast<uint8_t>(p.Minute),
            static_cast<uint8_t>(p.Hour),   static_cast<uint8_t>(p.Day),
            static_cast<uint8_t>(p.Month),  static_cast<uint8_t>((p.Year - 2000) & 0xFF)};
  }
  const auto value = static_cast<uint32_t>(FClock->Form == TClockForm::From2000 ? aSeconds - 946684800 : aSeconds);
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

// The reverse of EncodeClock, with the same need for a set clock. Only the six-byte form can be
// refused, for a time or date out of range; any four bytes are a valid count.
std::optional<int64_t> TEmulatedInstrument::DecodeClock(const TBytes& aBytes) const {
  if (FClock->Form == TClockForm::SixBytes) {
    TDateTime date = 0;
    if (aBytes[0] > 59 || aBytes[1] > 59 || aBytes[2] > 23 ||
        !TryEncodeDate(2000 + aBytes[5], aBytes[4], aBytes[3], date))
      return std::nullopt;
    return DateTimeToUnixMs(date + EncodeTime(aBytes[2], aBytes[1], aBytes[0], 0)) / 1000;
  }
  const int64_t value =
      int64_t{aBytes[0]} | int64_t{aBytes[1]} << 8 | int64_t{aBytes[2]} << 16 | int64_t{aBytes[3]} << 24;
  return FClock->Form == TClockForm::From2000 ? value + 946684800 : value;
}

int64_t MonotonicNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t HostWallClockSeconds() {
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return DateTimeToUnixMs(UnixMsToLocalDateTime(now)) / 1000;
}

// Adding a name again replaces the earlier entry and its remaining count.
void TEmulatedInstrument::AddFault(const std::string& aName, unsigned aRequests) {
  FFaults[aName] = TFault{aRequests, aRequests > 0};
}

// Every limited fault counts down on each request, whether or not the request makes use of it.
// With a count of 2 it is active for two requests and then stays off; Limited tells such a used-up
// count from the 0 that means no limit.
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
  // Opens for appending, so lines from an earlier run stay. On failure the handle is null and Log
  // does nothing.
  FLog = std::fopen(aPath.c_str(), "a");
  return FLog != nullptr;
}

void TEmulatedInstrument::Log(const std::string& aLine) {
  if (FLog == nullptr) return;
  std::fputs(aLine.c_str(), FLog);
  std::fputc('\n', FLog);
  std::fflush(FLog);
}

// Empty text gives an empty vector, not nullopt. "1f" gives 1 * 16 + 15 = 31.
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

// Writes two upper-case digits per byte without separators, which ParseHexBytes can read back.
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
