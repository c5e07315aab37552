/*
 * Gives the instrument classes common tools for devices whose memory layout is known in advance.
 * The lowest layer converts little-endian bytes and reads or writes single fields through a
 * terminal; archive download, logging period and clock setting are built on it and are driven by
 * small descriptions instead of code per device. A table holds the archive descriptions by name,
 * and the remaining functions turn status bits into texts and assemble device captions and types.
 * Apart from that table, built once and then only read, no state is kept here.
 */
#include "instruments/FixedMapUnit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "instruments/KavexTimeUnit.h"

namespace km {

KM_RESOURCESTRING(SFamilyDOLM3, "Термогигрометр ДОЛМ-3");

// The lowest byte comes first: E8 03 gives 1000. Bytes after the fourth are ignored and an empty
// span gives 0. Each byte is widened before the shift, so the top one can't spill into a sign bit.
uint32_t FixedMapUnsigned(std::span<const uint8_t> aBytes) {
  uint32_t value = 0;
  for (size_t i = 0; i < std::min<size_t>(aBytes.size(), 4); ++i) value |= uint32_t{aBytes[i]} << (8 * i);
  return value;
}

float FixedMapFloat(const uint8_t* aBytes) {
  // Going through the integer makes the result independent of the computer's own byte order, and
  // the copy avoids reading the bits through a pointer of the wrong type. The bytes 00 00 C8 41
  // become 0x41C80000, which is 25.0. The caller must supply four readable bytes.
  const uint32_t bits = FixedMapUnsigned({aBytes, 4});
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool FixedMapBit(std::span<const uint8_t> aField, int aBit) {
  // Bits are counted through the field from its first byte, so bit 24 of a four-byte field is the
  // lowest bit of byte 3. A bit outside the field counts as clear and is not an error.
  if (aBit < 0 || static_cast<size_t>(aBit / 8) >= aField.size()) return false;
  return (aField[static_cast<size_t>(aBit / 8)] >> (aBit % 8) & 1) != 0;
}

bool ReadFixedMapField(ICommunicationTerminalKavex& aTerminal, const TFixedMapField& aField, uint32_t& aValue) {
  std::array<uint8_t, 4> bytes{};
  // Fields wider than four bytes are cut to four, the size of the buffer. On failure aValue keeps
  // what the caller had in it.
  const uint16_t size = std::min<uint16_t>(aField.Size, 4);
  if (!aTerminal.Read(aField.Memory, aField.Address, size, bytes.data())) return false;
  aValue = FixedMapUnsigned({bytes.data(), size});
  return true;
}

bool WriteFixedMapField(ICommunicationTerminalKavex& aTerminal, const TFixedMapField& aField, uint32_t aValue) {
  // Only the low bytes that fit the field are sent: 0x12345 into a two-byte field arrives as
  // 0x2345. Callers that could exceed the field have to limit the value first, as
  // FixedMapPeriodValue does.
  const std::array<uint8_t, 4> bytes = {static_cast<uint8_t>(aValue), static_cast<uint8_t>(aValue >> 8),
                                        static_cast<uint8_t>(aValue >> 16), static_cast<uint8_t>(aValue >> 24)};
  return aTerminal.Write(aField.Memory, aField.Address, std::min<uint16_t>(aField.Size, 4), bytes.data());
}

// Rounds to the nearest whole number and sends exact halves to the even neighbour: 1500 / 1000
// gives 2, and so does 2500 / 1000. The divisor must not be zero.
uint64_t RoundHalfEvenDivide(uint64_t aValue, uint64_t aDivisor) {
  const uint64_t quotient = aValue / aDivisor;
  const uint64_t twice = (aValue % aDivisor) * 2;
  if (twice > aDivisor || (twice == aDivisor && (quotient & 1) != 0)) return quotient + 1;
  return quotient;
}

int FixedMapPercent(uint64_t aPart, uint64_t aWhole) {
  // An empty whole counts as finished, which also keeps zero away from the division. One part of
  // eight is 12.5 and is shown as 12.
  if (aWhole == 0) return 100;
  return static_cast<int>(RoundHalfEvenDivide(aPart * 100, aWhole));
}

bool ReadFixedMapChunks(ICommunicationTerminalKavex& aTerminal, uint32_t aStart, uint32_t aLength, uint32_t aChunk,
                        TFixedMapBytes& aData, const TFixedMapProgress& aProgress) {
  // The buffer gets its full length before the first read, so after a failure it is still that
  // long, with zeros where nothing arrived. The returned flag, not the size, tells whether the
  // data is complete. A length of zero succeeds without a read or a progress call.
  aData.assign(aLength, 0);
  bool result = true;
  // Whole chunks go first and the rest in one shorter read. For 100 bytes in chunks of 32 that is
  // three reads and then 4 bytes from offset 96, with progress 32, 64, 96 and 100. The chunk must
  // be non-zero and fit the 16-bit size of a read.
  const uint32_t chunks = aLength / aChunk;
  for (uint32_t k = 0; k < chunks; ++k) {
    result = aTerminal.Read('F', aStart + k * aChunk, static_cast<uint16_t>(aChunk), aData.data() + size_t{k} * aChunk);
    if (!result) return false;
    if (aProgress) aProgress(FixedMapPercent(uint64_t{k + 1} * aChunk, aLength));
  }
  if (const uint32_t remainder = aLength % aChunk; remainder != 0) {
    result = aTerminal.Read('F', aStart + aLength - remainder, static_cast<uint16_t>(remainder),
                            aData.data() + aLength - remainder);
    if (result && aProgress) aProgress(100);
  }
  return result;
}

bool DownloadFixedMapArchive(ICommunicationTerminalKavex& aTerminal, const TFixedMapArchive& aArchive,
                             TFixedMapBytes& aData, bool aTreatAsOverflowed, const TFixedMapProgress& aProgress) {
  aData.clear();
  bool overflowed = aTreatAsOverflowed;
  if (aArchive.Flags) {
    std::array<uint8_t, 4> flags{};
    const uint16_t size = std::min<uint16_t>(aArchive.Flags->Size, 4);
    if (!aTerminal.Read(aArchive.Flags->Memory, aArchive.Flags->Address, size, flags.data())) return false;
    // Either the caller's wish or the device's own bit is enough to treat the archive as
    // overflowed. The flags are read in both cases, so a device that doesn't answer fails here.
    overflowed = overflowed || FixedMapBit({flags.data(), size}, aArchive.OverflowBit);
  }
  if (aProgress) aProgress(0);
  uint32_t length = 0;
  // An overflowed archive is read at its full size, because its counter no longer tells how much
  // is stored. A description with neither a fixed size nor a size field falls back to the counter
  // even then.
  if (overflowed && (aArchive.OverflowLength != 0 || aArchive.OverflowLengthField)) {
    length = aArchive.OverflowLength;
    if (aArchive.OverflowLengthField) {
      uint32_t full = 0;
      if (!ReadFixedMapField(aTerminal, *aArchive.OverflowLengthField, full)) return false;
      // The subtraction accounts for a part at the start that is not archive. For GARV802 a
      // reported 65536 leaves 65024 bytes, read from address 512. A size no larger than that part
      // gives 0 instead of wrapping around to a huge length.
      length = full > aArchive.OverflowLengthLess ? full - aArchive.OverflowLengthLess : 0;
    }
  } else {
    uint32_t count = 0;
    if (!ReadFixedMapField(aTerminal, aArchive.Length, count)) return false;
    // The counter may count records and not bytes: 300 with a unit of 16 means 4800 bytes. The
    // product is formed in 64 bits and capped, since 32 bits could wrap to a small, believable
    // length.
    const uint64_t bytes = uint64_t{count} * aArchive.LengthUnit;
    length = static_cast<uint32_t>(std::min<uint64_t>(bytes, std::numeric_limits<uint32_t>::max()));
  }
  if (aProgress && !aArchive.ZeroReportedOnce) aProgress(0);
  return ReadFixedMapChunks(aTerminal, aArchive.Start, length, aArchive.Chunk, aData, aProgress);
}

const std::vector<TFixedMapArchiveRow>& FixedMapArchiveTable() {
  // Built on the first call and never changed afterwards, so the pointers FindFixedMapArchive
  // hands out stay valid for the rest of the run.
  static const std::vector<TFixedMapArchiveRow> table = [] {
    std::vector<TFixedMapArchiveRow> rows;
    auto row = [&](const char* aKind, std::optional<TFixedMapField> aFlags, int aBit,
                   TFixedMapField aLength) -> TFixedMapArchive& {
      TFixedMapArchive archive;
      archive.Flags = aFlags;
      archive.OverflowBit = aBit;
      archive.Length = aLength;
      rows.push_back({aKind, archive});
      // The reference points into the vector, and the next row may move its contents. Finish all
      // settings of one row before adding another.
      return rows.back().Archive;
    };
    row("MARN4PKV", TFixedMapField{'R', 78, 2}, 7, {'R', 76, 2}).OverflowLength = 0xFFE0;
    {
      auto& a = row("MARN4PU", TFixedMapField{'I', 176, 4}, 24, {'I', 220, 4});
      a.OverflowLength = 30000;
      a.ZeroReportedOnce = true;
    }
    {
      auto& a = row("GARV802", TFixedMapField{'R', 26, 2}, 8, {'R', 20, 4});
      a.OverflowLengthField = TFixedMapField{'R', 34, 4};
      a.OverflowLengthLess = 512;
      a.Start = 512;
    }
    {
      // With no flags field only the caller can declare an overflow, and with no overflow size
      // given the counter decides the length in that case too.
      auto& a = row("GARV802Store", std::nullopt, 0, {'I', 0x1806, 2});
      a.LengthUnit = 16;
      a.ZeroReportedOnce = true;
    }
    row("PortableGasanalyzerLED", TFixedMapField{'R', 78, 2}, 6, {'R', 76, 2}).OverflowLengthField =
        TFixedMapField{'R', 92, 4};
    {
      auto& a = row("PortableThermometerLED", TFixedMapField{'R', 16, 1}, 7, {'R', 12, 2});
      a.OverflowLength = 0x7FF6;
      a.Chunk = 16;
    }
    row("FARN14", TFixedMapField{'R', 12, 4}, 8, {'R', 8, 4}).OverflowLengthField = TFixedMapField{'R', 24, 4};
    row("SUMB11K1", TFixedMapField{'R', 16, 4}, 4, {'R', 8, 4}).OverflowLengthField = TFixedMapField{'R', 24, 4};
    {
      auto& a = row("ZORK5KSR", TFixedMapField{'R', 12, 1}, 2, {'R', 8, 2});
      // The full size needs its own number here: 65536 is one more than the two-byte length field
      // can express.
      a.OverflowLength = 65536;
      a.Chunk = 32;
    }
    // The HALV transmitters keep their archive state in configuration memory.
    row("HALVVelocity", TFixedMapField{'I', 24, 4}, 24, {'I', 0, 4}).OverflowLength = 0xF800;
    row("HALVHumidity", TFixedMapField{'I', 24, 4}, 24, {'I', 0, 4}).OverflowLength = 0x8000;
    row("HALVGas", TFixedMapField{'I', 24, 4}, 24, {'I', 0, 4}).OverflowLength = 0xF600;
    return rows;
  }();
  return table;
}

// The name must match exactly, including case; an unknown one gives null.
const TFixedMapArchive* FindFixedMapArchive(const std::string& aKind) {
  for (const TFixedMapArchiveRow& row : FixedMapArchiveTable())
    if (aKind == row.Kind) return &row.Archive;
  return nullptr;
}

uint32_t FixedMapPeriodValue(const TFixedMapPeriod& aPeriod, uint32_t aPeriodMs) {
  // Rounds to whole seconds before applying the unit, so 1500 ms counts as 2 s and 500 ms as 0.
  // The result is then held to the largest value of the field: 70000 s at one unit per second
  // becomes 65535 in two bytes, where plain truncation would have stored 4464.
  const uint64_t value = RoundHalfEvenDivide(aPeriodMs, 1000) * aPeriod.UnitsPerSecond;
  const uint64_t maximum = aPeriod.Field.Size >= 4 ? 0xFFFFFFFFull : (1ull << (8 * aPeriod.Field.Size)) - 1;
  return static_cast<uint32_t>(std::min(value, maximum));
}

bool ReadFixedMapPeriod(ICommunicationTerminalKavex& aTerminal, const TFixedMapPeriod& aPeriod, uint32_t& aPeriodMs) {
  aPeriodMs = 0;
  uint32_t value = 0;
  if (!ReadFixedMapField(aTerminal, aPeriod.Field, value)) return false;
  // The reverse of FixedMapPeriodValue, again in whole seconds. Long periods are capped at the
  // largest 32-bit number of milliseconds, about 49.7 days. The units per second must not be zero.
  const uint64_t ms = RoundHalfEvenDivide(value, aPeriod.UnitsPerSecond) * 1000;
  aPeriodMs = static_cast<uint32_t>(std::min<uint64_t>(ms, std::numeric_limits<uint32_t>::max()));
  return true;
}

bool WriteFixedMapPeriod(ICommunicationTerminalKavex& aTerminal, const TFixedMapPeriod& aPeriod, uint32_t aPeriodMs) {
  if (!WriteFixedMapField(aTerminal, aPeriod.Field, FixedMapPeriodValue(aPeriod, aPeriodMs))) return false;
  // The command is sent only after the period itself has been written, so a failed write never
  // makes the device act on the old value.
  if (aPeriod.Command) return WriteFixedMapField(aTerminal, *aPeriod.Command, aPeriod.CommandValue);
  return true;
}

bool WriteFixedMapClock(ICommunicationTerminalKavex& aTerminal, const TFixedMapClock& aClock) {
  switch (aClock.Form) {
    case TFixedMapClockForm::SixBytes: {
      const std::array<uint8_t, 6> bytes = KavexTimeNow();
      return aTerminal.Write(aClock.Memory, aClock.Address, 6, bytes.data());
    }
    case TFixedMapClockForm::UnixSeconds:
      return WriteFixedMapField(aTerminal, {aClock.Memory, aClock.Address, 4}, KavexUnixTimeNow());
    case TFixedMapClockForm::Seconds2000:
      return WriteFixedMapField(aTerminal, {aClock.Memory, aClock.Address, 4}, Kavex2000TimeNow());
  }
  return false;
}

void AppendStatusErrors(TDevice& aDevice, std::span<const uint8_t> aField, std::span<const TStatusBit> aBits) {
  // Every set bit adds its text, in the order of the table and not of the bit numbers.
  for (const TStatusBit& bit : aBits)
    if (FixedMapBit(aField, bit.Bit)) aDevice.AppendError(LoadResString(*bit.Text));
}

void AppendStatusWarnings(TDevice& aDevice, std::span<const uint8_t> aField, std::span<const TStatusBit> aBits) {
  for (const TStatusBit& bit : aBits)
    if (FixedMapBit(aField, bit.Bit)) aDevice.AppendWarning(LoadResString(*bit.Text));
}

const TResourceString* ValueStateText(uint8_t aState, std::span<const TStatusBit> aBits) {
  // Gives only the first match, so the order of the table is the priority when several bits are
  // set. The state is a single byte, which leaves bits 0 to 7 to test.
  for (const TStatusBit& bit : aBits)
    if ((aState >> bit.Bit & 1) != 0) return bit.Text;
  return nullptr;
}

}  // namespace km

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalUnit.h"

namespace km {

namespace {
KM_RESOURCESTRING(SFamilyKOLT2, "Гигрометр КОЛТ-2");
KM_RESOURCESTRING(SFamilyVIDN3, "Измеритель плотности теплового потока ВИДН-3");
KM_RESOURCESTRING(SFamilySUMB11, "Измеритель температуры СУМБ-11");
KM_RESOURCESTRING(SFamilyFARN14, "Люксметр ФАРН-14");
KM_RESOURCESTRING(SFamilyMARN4, "Газоанализатор МАРН-4");
KM_RESOURCESTRING(SFamilyKAMB6, "pH-метр/иономер КАМБ-6");
KM_RESOURCESTRING(SFamilyZORK5, "Газоанализатор ЗОРК-5");
KM_RESOURCESTRING(SFamilyTULM6, "Газоанализатор ТУЛМ-6");
KM_RESOURCESTRING(SFamilyGARV8, "Термоанемометр ГАРВ-8");
KM_RESOURCESTRING(SFamilyBULM5, "Измеритель-регулятор температуры БУЛМ-5");

const TResourceString* FamilyCaptionText(int32_t aCategory) {
  switch (aCategory) {
    case 1: return &SFamilyKOLT2;
    case 2: return &SFamilyDOLM3;
    case 4: return &SFamilyVIDN3;
    case 5: return &SFamilySUMB11;
    case 6: return &SFamilyBULM5;
    case 7: return &SFamilyFARN14;
    case 8: return &SFamilyMARN4;
    case 9: return &SFamilyKAMB6;
    case 10: return &SFamilyZORK5;
    case 11: return &SFamilyTULM6;
    case 13: return &SFamilyGARV8;
    // Categories without a text, 14 among them, end here; FamilyCaption turns the null into an
    // empty string.
    default: return nullptr;
  }
}
}  // namespace

std::string FamilyCaption(int32_t aCategory) {
  const TResourceString* text = FamilyCaptionText(aCategory);
  return text != nullptr ? LoadResString(*text) : std::string();
}

std::string FamilyDescription(int32_t aCategory, const TResourceString& aSentence) {
  return FamilyCaption(aCategory) + ", " + LoadResString(aSentence);
}

TDeviceType MakeKavexDeviceType(const char* aIdentifier, std::initializer_list<const char*> aTerminals,
                                std::vector<int32_t> aPIDs, std::vector<int32_t> aMajorVersions) {
  TDeviceType type;
  type.Identifier = StringToGUID(aIdentifier);
  for (const char* name : aTerminals)
    if (const TCommunicationTerminalClass* terminal = FindCommunicationTerminalClassByName(name))
      type.CommunicationTerminals.push_back(terminal);
  type.PIDs = std::move(aPIDs);
  type.MajorVersions = std::move(aMajorVersions);
  type.Discontinued = false;
  type.Platforms = pfAllPlatforms;
  return type;
}

void RegisterFixedMapTexts() {
  // These captions are shared by the device units, which is why they are translated once here and
  // not in each unit's own registration.
  AddEnglishResourceStrings({
      {&SFamilyKOLT2, "Hygrometer KOLT-2"},
      {&SFamilyDOLM3, "Thermohygrometer DOLM-3"},
      {&SFamilyVIDN3, "Heat flux density meter VIDN-3"},
      {&SFamilySUMB11, "Thermometer SUMB-11"},
      {&SFamilyFARN14, "Luxmeter FARN-14"},
      {&SFamilyMARN4, "Gas analyzer MARN-4"},
      {&SFamilyKAMB6, "pH-meter/ionmeter KAMB-6"},
      {&SFamilyZORK5, "Gas analyzer ZORK-5"},
      {&SFamilyTULM6, "Gas analyzer TULM-6"},
      {&SFamilyGARV8, "Thermoanemometer GARV-8"},
      {&SFamilyBULM5, "Thermometer-controller BULM-5"},
  });
}

}  // namespace km
