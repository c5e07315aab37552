#pragma once
// What the maker's instruments with a memory map fixed by the model share: the archive download
// (flags, length, overflow length, chunks), the record period and clock fields, status bits and
// their texts, value-state bytes and little-endian fields. Each instrument class is a row of
// these tables plus what is truly its own.
#include "comm/CommunicationTerminalKavexInterfaceUnit.h"
#include "model/DeviceTypeUnit.h"
#include "model/DeviceUnit.h"
#include "platform/ResourceString.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace km {

using TFixedMapBytes = std::vector<uint8_t>;
using TFixedMapProgress = std::function<void(int)>;

// A field of instrument memory: area letter, byte address, size in bytes (at most 4 for numbers).
struct TFixedMapField {
  char Memory = 'R';
  uint32_t Address = 0;
  uint16_t Size = 4;
};

// Little-endian unsigned value of up to 4 bytes; bytes past the span count as 0.
uint32_t FixedMapUnsigned(std::span<const uint8_t> aBytes);
float FixedMapFloat(const uint8_t* aBytes);
// Bit n of a field: bit n mod 8 of byte n div 8; false past the field.
bool FixedMapBit(std::span<const uint8_t> aField, int aBit);
// Reads a field as an unsigned value; false when the read fails (aValue stays as it was).
bool ReadFixedMapField(ICommunicationTerminalKavex& aTerminal, const TFixedMapField& aField, uint32_t& aValue);
bool WriteFixedMapField(ICommunicationTerminalKavex& aTerminal, const TFixedMapField& aField, uint32_t aValue);

// Round(aPart / aWhole * 100), halves to even.
int FixedMapPercent(uint64_t aPart, uint64_t aWhole);
// Round(aValue / aDivisor), halves to even.
uint64_t RoundHalfEvenDivide(uint64_t aValue, uint64_t aDivisor);

// One row of the archive download table.
struct TFixedMapArchive {
  std::optional<TFixedMapField> Flags;  // none: the length alone decides
  int OverflowBit = 0;
  TFixedMapField Length;
  uint32_t LengthUnit = 1;  // bytes per unit of the length field (records of 16 bytes: 16)
  // The length when overflowed: a constant, or a u32 register less an amount.
  uint32_t OverflowLength = 0;
  std::optional<TFixedMapField> OverflowLengthField;
  uint32_t OverflowLengthLess = 0;
  uint32_t Start = 0;  // F address of the archive's first byte
  uint32_t Chunk = 128;
  bool ZeroReportedOnce = false;
};

// The download: flags, then the length (the overflow length when the flags say so or when
// aTreatAsOverflowed), then the chunks. False on a failed read; L = 0 gives true and no data.
bool DownloadFixedMapArchive(ICommunicationTerminalKavex& aTerminal, const TFixedMapArchive& aArchive,
                             TFixedMapBytes& aData, bool aTreatAsOverflowed, const TFixedMapProgress& aProgress);
// The chunk loop alone: aLength bytes from F[aStart] in aChunk pieces, then the remainder.
bool ReadFixedMapChunks(ICommunicationTerminalKavex& aTerminal, uint32_t aStart, uint32_t aLength, uint32_t aChunk,
                        TFixedMapBytes& aData, const TFixedMapProgress& aProgress);

// The archive download rows, by the kind of instrument they serve.
struct TFixedMapArchiveRow {
  const char* Kind;
  TFixedMapArchive Archive;
};
const std::vector<TFixedMapArchiveRow>& FixedMapArchiveTable();
const TFixedMapArchive* FindFixedMapArchive(const std::string& aKind);

// The record period field: seconds × UnitsPerSecond. A period that does not fit the field is
// written as the field's largest value, never as its low bits.
struct TFixedMapPeriod {
  TFixedMapField Field;
  uint32_t UnitsPerSecond = 1;
  // Written after a successful write of the period (the quarter-second meters' apply command).
  std::optional<TFixedMapField> Command;
  uint32_t CommandValue = 0;
};
bool ReadFixedMapPeriod(ICommunicationTerminalKavex& aTerminal, const TFixedMapPeriod& aPeriod, uint32_t& aPeriodMs);
bool WriteFixedMapPeriod(ICommunicationTerminalKavex& aTerminal, const TFixedMapPeriod& aPeriod, uint32_t aPeriodMs);
// The value the field receives for aPeriodMs.
uint32_t FixedMapPeriodValue(const TFixedMapPeriod& aPeriod, uint32_t aPeriodMs);

// The clock register and its form: six bytes, Unix seconds of the local wall clock, or seconds
// since 2000-01-01 of the local wall clock.
enum class TFixedMapClockForm { SixBytes, UnixSeconds, Seconds2000 };
struct TFixedMapClock {
  char Memory = 'R';
  uint32_t Address = 0;
  TFixedMapClockForm Form = TFixedMapClockForm::SixBytes;
};
bool WriteFixedMapClock(ICommunicationTerminalKavex& aTerminal, const TFixedMapClock& aClock);

// A status bit and its text; AppendStatusBits appends the texts of the set bits in table order.
struct TStatusBit {
  int Bit;
  const TResourceString* Text;
};
void AppendStatusErrors(TDevice& aDevice, std::span<const uint8_t> aField, std::span<const TStatusBit> aBits);
void AppendStatusWarnings(TDevice& aDevice, std::span<const uint8_t> aField, std::span<const TStatusBit> aBits);
// The text of the first listed bit set in a value-state byte; nullptr when none is.
const TResourceString* ValueStateText(uint8_t aState, std::span<const TStatusBit> aBits);

}  // namespace km

namespace km {

// The family caption of a device category of the maker's instruments (1, 2, 4, 5, 6, 7, 8, 9, 10,
// 11, 13); empty for any other. An alias description is "%s, %s" of it and the model's sentence.
std::string FamilyCaption(int32_t aCategory);
std::string FamilyDescription(int32_t aCategory, const TResourceString& aSentence);
// The device type of a class: identifier, the named terminal classes that are registered (in the
// order given), product ids and firmware majors; never discontinued, every platform.
TDeviceType MakeKavexDeviceType(const char* aIdentifier, std::initializer_list<const char*> aTerminals,
                                std::vector<int32_t> aPIDs, std::vector<int32_t> aMajorVersions);

KM_RESOURCESTRING_EXTERN(SFamilyDOLM3);

}  // namespace km
