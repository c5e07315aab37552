#pragma once
// The state of one emulated instrument: sparse memories, identification, write hooks, the
// access log and the faults it is told to show. The front ends (serial, UDP, TCP) translate
// their frames into calls on it.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace km::emulator {

class TEmulatedInstrument {
 public:
  using TBytes = std::vector<uint8_t>;
  // Called after every accepted write, with the area, start address and bytes written.
  using TWriteHook = std::function<void(char aMemory, uint32_t aAddress, const TBytes& aData)>;

  // The memory areas an instrument has; any other letter is refused.
  static bool HasMemory(char aMemory);

  void SetIdentification(std::string aUTF8) { FIdentification = std::move(aUTF8); }
  // The identification as it goes on the wire (the instruments' single-byte code page).
  std::string WireIdentification() const;

  void Set(char aMemory, uint32_t aAddress, const TBytes& aData);
  // Unset bytes read as zero; nullopt for an unknown area.
  std::optional<TBytes> Read(char aMemory, uint32_t aAddress, uint32_t aCount) const;
  bool Write(char aMemory, uint32_t aAddress, const TBytes& aData);
  void AddWriteHook(TWriteHook aHook) { FWriteHooks.push_back(std::move(aHook)); }

  // How F memory is addressed: an address counts aUnit bytes (pages of 128, records of 36); and,
  // with a page register, an address below 64 KiB lies in the 64 KiB page the register names.
  void SetStatisticAddressing(uint32_t aUnit, std::optional<std::pair<char, uint32_t>> aPageRegister,
                              uint32_t aPageSize = 1);

  // The instrument's clock: a register of aSize bytes that reads the running time in aForm and
  // is set by a write that covers it. Its time is local wall-clock seconds since 1970 counted
  // without a zone; it runs on from aStart at the host's pace.
  enum class TClockForm { Unix, From2000, SixBytes };
  void SetClock(char aMemory, uint32_t aAddress, TClockForm aForm, int64_t aStart);
  bool HasClock() const { return FClock.has_value(); }
  // The clock's time now; 0 without a clock.
  int64_t ClockSeconds() const;

  // A fault applies to the first aRequests requests, or to every request when aRequests is 0.
  void AddFault(const std::string& aName, unsigned aRequests);
  // Decides which faults the next request shows; call once per request.
  void BeginRequest();
  bool Fault(const std::string& aName) const { return FActive.count(aName) > 0; }
  uint32_t SlowMs() const { return FSlowMs; }
  void SetSlowMs(uint32_t aMs) { FSlowMs = aMs; }

  // One line per request in the access log (when one is open), flushed at once so that a test
  // reading the file sees every request that was answered before.
  bool OpenLog(const std::string& aPath);
  void Log(const std::string& aLine);

 private:
  struct TClock {
    char Memory;
    uint32_t Address;
    TClockForm Form;
    int64_t Start;  // wall-clock seconds at StartMonotonicMs
    int64_t StartMonotonicMs;
  };
  uint32_t ClockSize() const;
  TBytes EncodeClock(int64_t aSeconds) const;
  std::optional<int64_t> DecodeClock(const TBytes& aBytes) const;

  struct TFault {
    unsigned Remaining;  // requests still affected; 0 = every request
    bool Limited;
  };
  std::string FIdentification = "EMU-1 r1.00 10000000";
  std::map<char, std::map<uint32_t, uint8_t>> FMemories;
  std::vector<TWriteHook> FWriteHooks;
  std::map<std::string, TFault> FFaults;
  std::set<std::string> FActive;
  uint32_t FSlowMs = 2000;
  FILE* FLog = nullptr;
  std::optional<TClock> FClock;
  uint32_t FStatisticUnit = 1;
  std::optional<std::pair<char, uint32_t>> FPageRegister;
  uint32_t FPageSize = 1;  // bytes per unit of the page register
};

// Milliseconds of a clock that only runs forward.
int64_t MonotonicNowMs();
// The host's local wall-clock time now, as seconds since 1970 counted without a zone.
int64_t HostWallClockSeconds();

// Hexadecimal text to bytes (either letter case); nullopt for an odd length or a bad digit.
std::optional<TEmulatedInstrument::TBytes> ParseHexBytes(const std::string& aText);
std::string HexBytes(const TEmulatedInstrument::TBytes& aData);

}  // namespace km::emulator
