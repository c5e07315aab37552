/*
 * Fetches the statistic archive of an instrument or SD card as bytes and turns those bytes into
 * timed database rows. The download functions learn the length from registers, read F memory piece
 * by piece into a local buffer and hand it over only on success, so a failed read leaves the
 * output empty. The parsers look up the device's parameters by address once, leave out fields
 * whose parameter is absent, and pass rows to WriteToDatabaseDownload. Variant tables select field
 * layout, fault text and the rule for success. The SD-card readers build images in the fixed slots
 * that ParseTextStatistic and ParseSDCardRecords step through.
 */
#include "instruments/KavexStatisticFormatsUnit.h"
#include "instruments/RawFieldsUnit.h"

#include "base/DateUtils.h"
#include "base/NumberFormat.h"
#include "base/StringUtils.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/KavexTimeUnit.h"
#include "platform/RemovableDrive.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SStatisticParseError, "Ошибка распознавания статистики!");

namespace {

// This is both the size of an F memory read and the slot size of the text image, so a change would
// affect ReadSDCardFile and ParseTextStatistic as well.
constexpr uint32_t kBlock = 128;

// aWhole must not be 0. The callers either test it or report from inside a loop that needs data to
// run: 128 of 300 gives 42.67 and so 43.
int Percent(uint64_t aPart, uint64_t aWhole) {
  return static_cast<int>(RoundHalfEven(static_cast<double>(aPart) * 100.0 / static_cast<double>(aWhole)));
}

bool ReadRegister(const ICommunicationTerminalKavexRef& aTerminal, uint32_t aAddress, uint16_t aSize, uint32_t& aValue,
                  char aMemory = 'R') {
  // Zeroed so that a 2-byte register leaves the upper half of the value 0. aSize must not exceed
  // 4, the size of this buffer.
  uint8_t bytes[4] = {};
  if (!aTerminal->Read(aMemory, aAddress, aSize, bytes)) return false;
  aValue = LittleU32(bytes);
  return true;
}

// Reads aLength bytes of F memory in aBlock-byte pieces and the tail, one progress report per
// piece in percent of aWhole (none when it is 0); true when nothing was to be read.
bool ReadFBlocks(const ICommunicationTerminalKavexRef& aTerminal, TStatisticBytes& aData, uint32_t aLength,
                 uint32_t aBlockSize, const TStatisticProgress& aProgress, uint32_t aWhole) {
  aData.assign(aLength, 0);
  bool result = true;
  // The end of the block is computed in 64 bits, so the comparison cannot wrap for a large length.
  for (uint32_t i = 0; (uint64_t{i} + 1) * aBlockSize <= aLength; ++i) {
    result = aTerminal->Read('F', i * aBlockSize, static_cast<uint16_t>(aBlockSize), aData.data() + i * aBlockSize);
    if (!result) return false;
    // The cap matters when more is read than was recorded: a 128-byte read for a 40-byte statistic
    // would otherwise report 320 percent.
    if (aWhole > 0) aProgress(std::min(Percent(uint64_t{i + 1} * aBlockSize, aWhole), 100));
  }
  if (const uint32_t tail = aLength % aBlockSize; tail != 0) {
    result = aTerminal->Read('F', aLength - tail, static_cast<uint16_t>(tail), aData.data() + aLength - tail);
    if (result && aWhole > 0) aProgress(100);
  }
  return result;
}

// The largest statistic memory of the instruments is far below this; a larger length is a
// damaged register, refused rather than allocated.
constexpr uint32_t kMaximalLength = 16u << 20;

// A length of exactly 16777216 bytes still passes. Callers run this before allocating their
// buffer, and the exception carries both numbers to the operator, which a plain false could not.
void CheckLength(uint32_t aLength) {
  if (aLength > kMaximalLength)
    throw std::runtime_error(
        LoadResStringFormat(SStatisticLengthTooLarge, {std::to_string(aLength), std::to_string(kMaximalLength)}));
}

template <class T>
T* Find(TKavexDevice& aDevice, int32_t aAddress) {
  // A null result is normal for a device without that parameter, and the parsers then leave the
  // field out of the row.
  return aDevice.FindKavexParameter<T>(aAddress);
}

void AddDouble(TFieldDataArray& aRow, TKavexDoubleParameter* aParameter, bool aFault, double aValue,
               const TResourceString& aFaultText) {
  if (!aParameter) return;
  // A fault still adds a field, holding the text instead of a number, so the row shows that the
  // sensor failed rather than that it does not exist.
  aRow.push_back(aFault ? aParameter->CommentFieldData(LoadResString(aFaultText))
                        : MeasureFieldData(*aParameter, aValue));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Download modes

bool DownloadStatisticBytes(TKavexDevice& aDevice, TStatisticBytes& aData, bool aTreatAsOverflowed,
                            const TStatisticProgress& aProgress) {
  aData.clear();
  ICommunicationTerminalKavexRef terminal = aDevice.CommunicationTerminalKavex();
  uint32_t status = 0, length = 0;
  if (!ReadRegister(terminal, 28, 4, status)) return false;
  aProgress(0);
  // Bit 8 of the status word marks a memory that has overflowed. The length then comes from
  // register 50 instead of 24, as it does when the caller asks for overflow treatment.
  if (!ReadRegister(terminal, ((status >> 8) & 1) != 0 || aTreatAsOverflowed ? 50 : 24, 4, length)) return false;
  aProgress(0);
  CheckLength(length);
  // At least one block is read, as the instruments expect; the tail that is no whole block is
  // read too, so the last records are never left as zeros.
  TStatisticBytes buffer;
  if (!ReadFBlocks(terminal, buffer, std::max(length, kBlock), kBlock, aProgress, length)) return false;
  // Padding from the minimal first block is cut off again: a length of 0 reads 128 bytes and
  // returns true with no data.
  buffer.resize(length);
  aData = std::move(buffer);
  return true;
}

bool DownloadStatisticPages(TKavexDevice& aDevice, TStatisticBytes& aData, const TStatisticProgress& aProgress) {
  aData.clear();
  ICommunicationTerminalKavexRef terminal = aDevice.CommunicationTerminalKavex();
  uint32_t value = 0;
  if (!ReadRegister(terminal, 24, 4, value)) return false;
  // The low 31 bits hold the index of the last page, hence the added 1: 0x80000004 means 5 pages,
  // 640 bytes. The top bit is the mode flag tested in DownloadStatisticByMode.
  const uint64_t pages = uint64_t{value & 0x7FFFFFFFu} + 1;
  aProgress(0);
  // The page index is 16 bits on the wire of some links; a count past what F memory can hold
  // is a damaged register.
  if (pages > 0x10000) return false;
  TStatisticBytes buffer(pages * kBlock);
  for (uint32_t p = 0; p < pages; ++p) {
    // F memory is addressed by page number in this mode, not by byte offset; only the place in the
    // buffer is multiplied by the page size.
    if (!terminal->Read('F', p, kBlock, buffer.data() + uint64_t{p} * kBlock)) return false;
    aProgress(Percent(p + 1, pages));
  }
  aData = std::move(buffer);
  return true;
}

bool DownloadStatisticByMode(TKavexDevice& aDevice, TStatisticBytes& aData, bool aTreatAsOverflowed,
                             const TStatisticProgress& aProgress) {
  uint32_t mode = 0;
  if (!ReadRegister(aDevice.CommunicationTerminalKavex(), 24, 4, mode)) return false;
  // The top bit of register 24 chooses between page and byte addressing. The chosen function reads
  // the register again for itself, and the page mode takes no account of aTreatAsOverflowed.
  return (mode >> 31) != 0 ? DownloadStatisticPages(aDevice, aData, aProgress)
                           : DownloadStatisticBytes(aDevice, aData, aTreatAsOverflowed, aProgress);
}

bool DownloadStatisticRecords(TKavexDevice& aDevice, TStatisticBytes& aData, const TStatisticProgress& aProgress) {
  constexpr uint32_t kRecord = 36;
  aData.clear();
  ICommunicationTerminalKavexRef terminal = aDevice.CommunicationTerminalKavex();
  uint32_t last = 0;
  if (!ReadRegister(terminal, 24, 4, last)) return false;
  // The register holds the index of the last record, so even 0 means one record. Adding in 64 bits
  // turns 0xFFFFFFFF into a count that is refused below instead of wrapping to 0.
  const uint64_t records = uint64_t{last} + 1;
  aProgress(0);
  if (records > 0x10000) return false;
  TStatisticBytes buffer(records * kRecord);
  for (uint32_t r = 0; r < records; ++r) {
    // The address is the record number; each read returns one 36-byte record.
    if (!terminal->Read('F', r, kRecord, buffer.data() + uint64_t{r} * kRecord)) return false;
    aProgress(Percent(r + 1, records));
  }
  aData = std::move(buffer);
  return true;
}

bool DownloadStatisticChunks(TKavexDevice& aDevice, TStatisticBytes& aData, bool aTreatAsOverflowed,
                             const TStatisticProgress& aProgress) {
  aData.clear();
  // The page register depends on the major version, so an unknown version ends the download before
  // any statistic register is read.
  if (!aDevice.EnsureVersion()) return false;
  return DownloadStatisticChunks(aDevice, aData, aTreatAsOverflowed, aDevice.MajorVersion() >= 3 ? 60 : 36, aProgress);
}

bool DownloadStatisticChunks(TKavexDevice& aDevice, TStatisticBytes& aData, bool aTreatAsOverflowed,
                             uint32_t aPageRegister, const TStatisticProgress& aProgress) {
  aData.clear();
  ICommunicationTerminalRef link = aDevice.CommunicationTerminal();
  ICommunicationTerminalKavexRef terminal = aDevice.CommunicationTerminalKavex();
  // The concrete link class decides the transfer: 128-byte chunks over USB and 64-byte chunks
  // otherwise, with page selection over the serial link only.
  const bool usb = dynamic_cast<const TCommunicationTerminalKavexUSB*>(link.get()) != nullptr;
  const bool serial = dynamic_cast<const TCommunicationTerminalKavexCOM*>(link.get()) != nullptr;
  const uint32_t chunk = usb ? 128 : 64;
  uint32_t status = 0, length = 0;
  if (!ReadRegister(terminal, 28, 2, status)) return false;
  aProgress(0);
  if (!ReadRegister(terminal, ((status >> 8) & 1) != 0 || aTreatAsOverflowed ? 50 : 24, 4, length)) return false;
  aProgress(0);
  CheckLength(length);
  TStatisticBytes buffer(length);
  // No page number equals -1, so the first serial read selects its page even when that is page 0.
  // The signed 64-bit type keeps the comparison exact.
  int64_t lastPage = -1;
  // Every read over a serial line goes to the page of its own offset, the tail's included.
  auto selectPage = [&](uint32_t aOffset) {
    // Offset 65600 is 0x10040: page 0x10000 is selected and 0x40 sent as the address. Chunks start
    // at multiples of 64 and 64 divides 65536, so a read cannot cross a page boundary.
    const uint32_t page = aOffset & 0xFFFF0000u;
    if (!serial || page == lastPage) return true;
    // Remembered before the write is confirmed, which does no harm because a failed write ends the
    // whole download.
    lastPage = page;
    const uint8_t bytes[4] = {static_cast<uint8_t>(page), static_cast<uint8_t>(page >> 8),
                              static_cast<uint8_t>(page >> 16), static_cast<uint8_t>(page >> 24)};
    return terminal->Write('R', aPageRegister, 4, bytes);
  };
  // A serial line carries 16-bit addresses: the page register holds the rest.
  auto address = [serial](uint32_t aOffset) { return serial ? aOffset & 0xFFFFu : aOffset; };
  bool result = true;
  for (uint32_t i = 0; (uint64_t{i} + 1) * chunk <= length; ++i) {
    const uint32_t offset = i * chunk;
    if (!selectPage(offset)) return false;
    result = terminal->Read('F', address(offset), static_cast<uint16_t>(chunk), buffer.data() + offset);
    if (!result) return false;
    aProgress(Percent(uint64_t{i + 1} * chunk, length));
  }
  if (const uint32_t tail = length % chunk; tail != 0) {
    if (!selectPage(length - tail)) return false;
    result = terminal->Read('F', address(length - tail), static_cast<uint16_t>(tail), buffer.data() + length - tail);
    if (result) aProgress(100);
  }
  // With a length of 0 nothing is read, result is still true, and the caller receives empty data
  // as a success.
  if (result) aData = std::move(buffer);
  return result;
}

bool DownloadStatisticConfigured(TKavexDevice& aDevice, TStatisticBytes& aData, bool aTreatAsOverflowed,
                                 const TStatisticProgress& aProgress) {
  aData.clear();
  ICommunicationTerminalKavexRef terminal = aDevice.CommunicationTerminalKavex();
  uint32_t configuration = 0, status = 0, length = 0;
  if (!ReadRegister(terminal, 16, 4, configuration, 'I') || !ReadRegister(terminal, 32, 4, status)) return false;
  aProgress(0);
  if (!ReadRegister(terminal, ((configuration >> 24) & 1) != 0 || aTreatAsOverflowed ? 48 : 40, 4, length))
    return false;
  aProgress(0);
  CheckLength(length);
  TStatisticBytes buffer;
  // An empty statistic causes no F read here, unlike in DownloadStatisticBytes, which fetches at
  // least one block.
  if (!ReadFBlocks(terminal, buffer, length, kBlock, aProgress, length)) return false;
  aData = std::move(buffer);
  return true;
}

bool DownloadStatistic16(TKavexDevice& aDevice, TStatisticBytes& aData, bool aTreatAsOverflowed, uint32_t aFullLength,
                         const TStatisticProgress& aProgress) {
  aData.clear();
  ICommunicationTerminalKavexRef terminal = aDevice.CommunicationTerminalKavex();
  // The full length is preset and stays in force when the memory has overflowed or the caller asks
  // for overflow treatment.
  uint32_t status = 0, length = aFullLength;
  if (!ReadRegister(terminal, 14, 2, status)) return false;
  aProgress(0);
  // The order of the conditions matters: the recorded length is read, replacing the preset, only
  // when neither overflow condition holds.
  if (((status >> 8) & 1) == 0 && !aTreatAsOverflowed && !ReadRegister(terminal, 16, 2, length)) return false;
  aProgress(0);
  TStatisticBytes buffer;
  // Blocks of 16 bytes match the record size that ParseStatistic16 steps through.
  if (!ReadFBlocks(terminal, buffer, length, 16, aProgress, length)) return false;
  aData = std::move(buffer);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The 8-byte record stream

using TSecond = TBinaryStatisticVariant::TSecondField;
using TShort = TBinaryStatisticVariant::TShortRecord;
// These tables are filled by position, so reordering members of the variant type would silently
// exchange flags of the same type. The fault text is held by address and loaded only when a faulty
// field is stored.
const TBinaryStatisticVariant DOLM3M61Firmware3Binary{TSecond::Humidity,       true, false, &SValueOutOfRange,
                                                      TShort::EndsBelow8Bytes, true};
const TBinaryStatisticVariant DOLM3M6Binary{TSecond::Humidity,     true, false, &SValueOutOfRange,
                                            TShort::FieldsMustFit, false};
const TBinaryStatisticVariant DOLM3M71Binary{TSecond::Humidity,     true, false, &SValueOutOfRange,
                                             TShort::FieldsMustFit, true};
const TBinaryStatisticVariant DOLM3MVFirmware3Binary{TSecond::Humidity,       true, false, &SSensorFailure,
                                                     TShort::EndsBelow8Bytes, false};
const TBinaryStatisticVariant DOLM3KBinary{TSecond::Humidity,     false, true, &SValueOutOfRange,
                                           TShort::FieldsMustFit, true};
const TBinaryStatisticVariant DOLM3K1Binary{TSecond::Humidity,     true, true, &SUnknownError,
                                            TShort::FieldsMustFit, false};
// A dew point takes bytes 6 and 7 of the record, where other variants keep humidity and pressure
// in one byte each, so no pressure goes with it.
const TBinaryStatisticVariant KOLT2KPBinary{TSecond::DewPoint,       false, false, &SSensorFailure,
                                            TShort::EndsBelow8Bytes, false};
const TBinaryStatisticVariant KOLT2KP1Binary{TSecond::DewPoint,     false, false, &SUnknownError,
                                             TShort::FieldsMustFit, false};
const TBinaryStatisticVariant DOLM3MFamilyBinary{TSecond::Humidity,       false, false, &SSensorFailure,
                                                 TShort::EndsBelow8Bytes, false, 36};
const TBinaryStatisticVariant DOLM3R0203Binary{TSecond::Humidity,       false, false, &SSensorFailure,
                                               TShort::EndsBelow8Bytes, false, 30,    16};

bool ParseBinaryStatistic(TKavexDevice& aDevice, const TStatisticBytes& aData, const TBinaryStatisticVariant& aVariant,
                          const TStatisticProgress& aProgress) {
  auto* temperature = Find<TKavexDoubleParameter>(aDevice, StatisticTemperatureAddress);
  auto* second = Find<TKavexDoubleParameter>(
      aDevice, aVariant.Second == TSecond::Humidity ? StatisticHumidityAddress : StatisticDewPointAddress);
  auto* pressure = aVariant.Pressure ? Find<TKavexDoubleParameter>(aDevice, StatisticPressureAddress) : nullptr;
  auto* blackSphere =
      aVariant.BlackSphere ? Find<TKavexDoubleParameter>(aDevice, StatisticBlackSphereAddress) : nullptr;
  // The integer pressure uses byte 7, the same byte as the double pressure; the kind of parameter
  // decides how that byte is converted.
  auto* integerPressure = aVariant.IntegerPressureAddress >= 0
                              ? Find<TKavexIntegerParameter>(aDevice, aVariant.IntegerPressureAddress)
                              : nullptr;
  // The variant selects either an integer or a double battery parameter, so a row does not receive
  // the charge twice.
  auto* battery =
      aVariant.DoubleBatteryAddress < 0 ? Find<TKavexIntegerParameter>(aDevice, StatisticBatteryAddress) : nullptr;
  auto* doubleBattery = aVariant.DoubleBatteryAddress >= 0
                            ? Find<TKavexDoubleParameter>(aDevice, aVariant.DoubleBatteryAddress)
                            : nullptr;
  // The battery byte is stored without conversion, so a parameter with a unit other than percent
  // would receive a value in the wrong scale.
  if (doubleBattery && doubleBattery->Units() != "%") doubleBattery = nullptr;
  const TResourceString& fault = *aVariant.FaultText;
  int64_t rowTime = 0;
  // 255 means that no charge is known, and rows then carry no battery field. A battery record
  // holding 255 brings this state back.
  int batteryValue = 255;
  const size_t size = aData.size();
  for (size_t offset = 0; offset < size;) {
    const size_t left = size - offset;
    const uint8_t* r = aData.data() + offset;
    // Variants with EndsBelow8Bytes stop at an incomplete 8-byte record. The others need only the
    // time here and check their fields against the remaining bytes below.
    if (aVariant.Short == TShort::EndsBelow8Bytes ? left < 8 : left < 4) break;
    const uint32_t time = LittleU32(r);
    if (time == 0) {
      // A battery record: its charge goes with the records after it.
      if (left < 5) break;
      batteryValue = r[4];
      // The step is 8 even if only 5 bytes were left. The offset may then pass the end, which
      // finishes the loop and is why the progress report limits it to size.
      offset += 8;
    } else {
      // Every field the device has must be in the data; a record cut short ends the parse.
      size_t needed = 4;
      if (temperature) needed = 6;
      if (second) needed = std::max<size_t>(needed, aVariant.Second == TSecond::Humidity ? 7 : 8);
      if (pressure || integerPressure) needed = std::max<size_t>(needed, 8);
      if (blackSphere) needed = std::max<size_t>(needed, 10);
      if (needed > left) break;
      rowTime = KavexUnixTimeToUnixMs(time);
      TFieldDataArray row;
      // Signed tenths: bytes C9 FF are -55, so -5.5. The fault mark FF FF is tested on the raw
      // value, since read as a number it would become -0.1.
      if (temperature) AddDouble(row, temperature, LittleU16(r + 4) == 0xFFFF, LittleI16(r + 4) / 10.0, fault);
      if (second && aVariant.Second == TSecond::Humidity) AddDouble(row, second, r[6] == 0xFF, r[6], fault);
      if (second && aVariant.Second == TSecond::DewPoint)
        AddDouble(row, second, LittleU16(r + 6) == 0xFFFF, LittleI16(r + 6) / 10.0, fault);
      // The byte is a signed distance from 700: 0x32 gives 750 and 0xEC gives 680. 0xFF is the
      // fault mark, so 699 cannot be expressed.
      if (pressure) AddDouble(row, pressure, r[7] == 0xFF, static_cast<int8_t>(r[7]) + 700.0, fault);
      // Unlike the double pressure, no 700 is added here; the raw signed byte goes through the
      // parameter's own polynomial coefficients.
      if (integerPressure)
        row.push_back(r[7] == 0xFF ? integerPressure->CommentFieldData(LoadResString(fault))
                                   : MeasureFieldData(*integerPressure, integerPressure->ApplyPolynomialCoefficients(
                                                                            static_cast<int8_t>(r[7]))));
      if (blackSphere) AddDouble(row, blackSphere, LittleU16(r + 8) == 0xFFFF, LittleI16(r + 8) / 10.0, fault);
      if (battery && batteryValue != 255) row.push_back(MeasureFieldData(*battery, static_cast<int64_t>(batteryValue)));
      if (doubleBattery && batteryValue != 255)
        row.push_back(MeasureFieldData(*doubleBattery, static_cast<double>(batteryValue)));
      aDevice.WriteToDatabaseDownload(rowTime, row, TDevice::TDataSource::dsAutomaticStatistic);
      // Measurement records take 16 bytes when the black sphere parameter was found and 8
      // otherwise, while a battery record takes 8 in both cases.
      offset += blackSphere ? 16 : 8;
    }
    aProgress(Percent(std::min(offset, size), size));
  }
  // Variants with AlwaysTrue accept data without a single measurement; for the others that is a
  // failed parse.
  return aVariant.AlwaysTrue || rowTime != 0;
}

// ---------------------------------------------------------------------------------------------
// The marked stream

bool ParseMarkedStatistic(TKavexDevice& aDevice, const TStatisticBytes& aData, TMarkedStatisticKind aKind,
                          const TStatisticProgress& aProgress) {
  auto* temperature = Find<TKavexDoubleParameter>(aDevice, StatisticTemperatureAddress);
  auto* humidity = Find<TKavexDoubleParameter>(aDevice, StatisticHumidityAddress);
  auto* pressure =
      aKind == TMarkedStatisticKind::DOLM3MV ? Find<TKavexDoubleParameter>(aDevice, StatisticPressureAddress) : nullptr;
  auto* integerPressure = aKind == TMarkedStatisticKind::DOLM3M3Legacy
                              ? Find<TKavexIntegerParameter>(aDevice, StatisticIntegerPressureAddress)
                              : nullptr;
  // An integer pressure adds two bytes to each measurement, so this size also sets the step
  // through the stream.
  const size_t measurement = integerPressure ? 6 : 4;
  const size_t size = aData.size();
  int64_t rowTime = 0;
  int64_t interval = 0;
  bool next = false;
  for (size_t offset = 0; offset + 4 <= size;) {
    const uint8_t* entry = aData.data() + offset;
    // The marker ends the valid data; whatever lies behind it is not parsed.
    if (std::memcmp(entry, "NEXT", 4) == 0) {
      next = true;
      break;
    }
    size_t at = offset;
    if (std::memcmp(entry, "TIME", 4) == 0) {
      // A time entry is 4 bytes of marker, 6 of time and 2 of interval, followed directly by its
      // first measurement; all of it must be present.
      if (offset + 12 + measurement > size) break;
      int64_t time = 0;
      // An unreadable time raises for DOLM3MS. For the other kinds the previous row time stays,
      // while the interval is still taken from this entry.
      if (KavexTimeToUnixMs(entry + 4, time))
        rowTime = time;
      else if (aKind == TMarkedStatisticKind::DOLM3MS)
        throw std::runtime_error(LoadResString(SStatisticParseError));
      interval = LittleU16(entry + 10);
      at = offset + 12;
    } else {
      if (offset + measurement > size) break;
      // Entries without a marker follow the previous one by the interval in seconds: after a time
      // of 12:00:00 with interval 60, the next two rows get 12:01:00 and 12:02:00.
      if (rowTime != 0) rowTime += interval * 1000;
    }
    const uint8_t* m = aData.data() + at;
    TFieldDataArray row;
    if (temperature) row.push_back(MeasureFieldData(*temperature, LittleI16(m) / 10.0));
    if (humidity) {
      double value = 0;
      // The kinds store humidity differently: one byte of whole units, unsigned tenths or signed
      // tenths. In tenths, 455 becomes 45.5.
      switch (aKind) {
        case TMarkedStatisticKind::DOLM3MV: value = m[2]; break;
        case TMarkedStatisticKind::DOLM3M3Legacy: value = LittleU16(m + 2) / 10.0; break;
        case TMarkedStatisticKind::DOLM3MS: value = LittleI16(m + 2) / 10.0; break;
      }
      row.push_back(MeasureFieldData(*humidity, value));
    }
    // Byte 3 is free for the pressure only because DOLM3MV keeps its humidity in the single byte
    // 2.
    if (pressure) row.push_back(MeasureFieldData(*pressure, static_cast<int8_t>(m[3]) + 700.0));
    if (integerPressure) row.push_back(MeasureFieldData(*integerPressure, static_cast<int64_t>(LittleU16(m + 4))));
    // Measurements before the first valid time have no time and are not stored.
    if (rowTime != 0) aDevice.WriteToDatabaseDownload(rowTime, row, TDevice::TDataSource::dsAutomaticStatistic);
    offset = at + measurement;
    aProgress(Percent(offset, size));
  }
  // Reaching the end marker counts as success even without a row, except for DOLM3MS, which needs
  // a valid time in every case.
  if (next && aKind != TMarkedStatisticKind::DOLM3MS) return true;
  return rowTime != 0;
}

// ---------------------------------------------------------------------------------------------
// 16-byte records

bool ParseStatistic16(TKavexDevice& aDevice, const TStatisticBytes& aData, const TStatisticProgress& aProgress) {
  auto* temperature = Find<TKavexDoubleParameter>(aDevice, StatisticTemperatureAddress);
  auto* humidity = Find<TKavexDoubleParameter>(aDevice, StatisticHumidityAddress);
  auto* pressure = Find<TKavexDoubleParameter>(aDevice, StatisticPressureAddress);
  int64_t rowTime = 0;
  for (size_t offset = 0; offset + 16 <= aData.size(); offset += 16) {
    // Reported before the record is handled, so 100 is not reached here: two records give 0 and
    // 50.
    aProgress(Percent(offset, aData.size()));
    const uint8_t* r = aData.data() + offset;
    rowTime = Kavex2000TimeToUnixMs(LittleU32(r + 12));
    TFieldDataArray row;
    // Three 32-bit floats at offsets 0, 4 and 8 precede the time at 12. NaN marks a failed sensor,
    // and AddDouble skips parameters the device lacks.
    for (auto [parameter, at] : {std::pair{temperature, 0}, std::pair{humidity, 4}, std::pair{pressure, 8}}) {
      const float value = LittleF32(r + at);
      AddDouble(row, parameter, std::isnan(value), value, SSensorFailure);
    }
    aDevice.WriteToDatabaseDownload(rowTime, row, TDevice::TDataSource::dsAutomaticStatistic);
  }
  // Data shorter than one 16-byte record produces no row and returns false.
  return rowTime != 0;
}

// ---------------------------------------------------------------------------------------------
// Text image

const TTextStatisticVariant DOLM3M61Text{3, 3, 0, &SSensorFailure, {0, 4, 8, -1}};
// A maximum of -1 lifts the upper limit on the number of fields; -1 among the addresses leaves
// that column without a parameter.
const TTextStatisticVariant DOLM3M6Text{3, -1, 0, &SSensorFailure, {0, 4, 8, -1}};
// The fourth column is stored only from lines with exactly four fields, although longer lines are
// accepted for their first three.
const TTextStatisticVariant DOLM3K1Text{3, -1, 4, &SUnknownError, {0, 4, 8, 12}};
const TTextStatisticVariant KOLT2KP1Text{2, 2, 0, &SUnknownError, {0, 4, -1, -1}};

namespace {

// "dd.mm.yyyy HH:MM:SS" at aText[aAt].
bool DateStampAt(std::string_view aText, size_t aAt) {
  // In this pattern 0 stands for any digit and the other characters must match literally. Value
  // ranges are not checked here, so 99.99.2024 25:00:00 also fits.
  static constexpr std::string_view kShape = "00.00.0000 00:00:00";
  if (aAt + kShape.size() > aText.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i)
    if (kShape[i] == '0' ? !IsAsciiDigit(aText[aAt + i]) : aText[aAt + i] != kShape[i]) return false;
  return true;
}

// Every date stamp of a line, as a regular-expression search finds them (left to right, none
// overlapping).
std::vector<size_t> DateStamps(std::string_view aLine) {
  std::vector<size_t> found;
  for (size_t i = 0; i < aLine.size();) {
    if (DateStampAt(aLine, i)) {
      found.push_back(i);
      // This is the length of kShape; skipping the whole stamp keeps the matches from overlapping.
      i += 19;
    } else {
      ++i;
    }
  }
  return found;
}

// The text must consist of digits, which DateStampAt has ensured for the pieces passed here. They
// are at most four characters long, so the value cannot overflow.
int Number(std::string_view aText) {
  int value = 0;
  for (char c : aText) value = value * 10 + (c - '0');
  return value;
}

// One field: a TAB, spaces, and a number with an optional minus and decimal comma, or nothing.
struct TField {
  // False for a column that is present but has no number; ParseTextStatistic stores such a column
  // as a fault.
  bool HasValue = false;
  double Value = 0;
};

// The columns keep their positions even when empty: TAB 21,5 TAB -3,0 TAB gives three fields,
// 21.5, -3.0 and one without a value.
std::vector<TField> Fields(std::string_view aLine) {
  std::vector<TField> fields;
  for (size_t i = 0; i < aLine.size(); ++i) {
    if (aLine[i] != '\t') continue;
    size_t at = i + 1;
    while (at < aLine.size() && aLine[at] == ' ') ++at;
    TField field;
    size_t digits = at + (at < aLine.size() && aLine[at] == '-' ? 1 : 0);
    size_t end = digits;
    while (end < aLine.size() && IsAsciiDigit(aLine[end])) ++end;
    if (end > digits) {
      // The comma belongs to the number only when a digit follows it: 12,5 gives 12.5, but a
      // trailing comma is left out and gives 12.
      if (end + 1 < aLine.size() && aLine[end] == ',' && IsAsciiDigit(aLine[end + 1])) {
        end += 2;
        while (end < aLine.size() && IsAsciiDigit(aLine[end])) ++end;
      }
      std::string number(aLine.substr(at, end - at));
      std::replace(number.begin(), number.end(), ',', '.');
      field.HasValue = true;
      field.Value = std::strtod(number.c_str(), nullptr);
      // The loop's own increment then continues with the character right after the number, which
      // may be the next TAB.
      i = end - 1;
    }
    fields.push_back(field);
  }
  return fields;
}

// "Battery:<digits>\tError:0x<hex digits>" exactly once: the charge's low 8 bits.
bool BatteryLine(std::string_view aLine, int& aBattery) {
  int matches = 0;
  int battery = -1;
  for (size_t i = aLine.find("Battery:"); i != std::string_view::npos; i = aLine.find("Battery:", i + 1)) {
    size_t at = i + 8, end = at;
    while (end < aLine.size() && IsAsciiDigit(aLine[end])) ++end;
    if (end == at || aLine.substr(end, 9) != "\tError:0x" || end + 9 >= aLine.size() ||
        !std::isxdigit(static_cast<unsigned char>(aLine[end + 9])))
      continue;
    ++matches;
    const std::string digits(aLine.substr(at, end - at));
    // Nine digits always fit into an int; a longer number would make std::stoi throw, so it is
    // marked as unusable instead.
    battery = digits.size() <= 9 ? std::stoi(digits) : -1;
  }
  // On false aBattery is left alone, so the charge from an earlier battery line stays in force.
  if (matches != 1 || battery < 0) return false;
  // Only the low byte counts: 355 becomes 99. A result of 255 means no known charge to
  // ParseTextStatistic.
  aBattery = battery & 0xFF;
  return true;
}

}  // namespace

bool ParseTextStatistic(TKavexDevice& aDevice, const TStatisticBytes& aData, const TTextStatisticVariant& aVariant,
                        const TStatisticProgress& aProgress) {
  TKavexDoubleParameter* parameters[4] = {};
  for (int i = 0; i < 4; ++i)
    if (aVariant.Addresses[i] >= 0) parameters[i] = Find<TKavexDoubleParameter>(aDevice, aVariant.Addresses[i]);
  auto* battery = Find<TKavexIntegerParameter>(aDevice, StatisticBatteryAddress);
  int batteryValue = 255;
  size_t rows = 0;
  // Slot 0 holds the heading and is skipped; an incomplete last slot is ignored.
  for (size_t offset = kBlock; offset + kBlock <= aData.size(); offset += kBlock) {
    const char* slot = reinterpret_cast<const char*>(aData.data() + offset);
    // A line that fills its slot has no terminating zero, so the length must be bounded by the
    // slot size.
    const std::string_view line(slot, strnlen(slot, kBlock));
    const std::vector<size_t> stamps = DateStamps(line);
    if (stamps.size() == 1) {
      const std::string_view s = line.substr(stamps[0], 19);
      TDateTime date = 0;
      const int hour = Number(s.substr(11, 2)), minute = Number(s.substr(14, 2)), second = Number(s.substr(17, 2));
      // The date check refuses days such as 31.02, and the time parts are tested before EncodeTime
      // is called. A line with an impossible stamp is skipped without ending the parse.
      if (TryEncodeDate(Number(s.substr(6, 4)), Number(s.substr(3, 2)), Number(s.substr(0, 2)), date) && hour < 24 &&
          minute < 60 && second < 60) {
        const int64_t rowTime = LocalDateTimeToUnixMs(date + EncodeTime(hour, minute, second, 0));
        const std::vector<TField> fields = Fields(line);
        const int count = static_cast<int>(fields.size());
        if (count >= aVariant.MinimalFields && (aVariant.MaximalFields < 0 || count <= aVariant.MaximalFields)) {
          TFieldDataArray row;
          for (int i = 0; i < count && i < 4; ++i) {
            // A fourth column whose line has another number of fields has no certain meaning for
            // this variant, so only the first three are stored.
            if (i == 3 && count != aVariant.FieldsForFourth) break;
            if (!parameters[i]) continue;
            AddDouble(row, parameters[i], !fields[i].HasValue, fields[i].Value, *aVariant.FaultText);
          }
          if (battery && batteryValue != 255)
            row.push_back(MeasureFieldData(*battery, static_cast<int64_t>(batteryValue)));
          aDevice.WriteToDatabaseDownload(rowTime, row, TDevice::TDataSource::dsAutomaticStatistic);
          ++rows;
        }
      }
    } else {
      // A line with no date stamp, or with several, is tried as a battery line; its charge goes
      // with the rows after it.
      BatteryLine(line, batteryValue);
    }
    aProgress(Percent(offset, aData.size()));
  }
  return rows > 0;
}

bool ParseSDCardRecords(TKavexDevice& aDevice, const TStatisticBytes& aData, const TStatisticProgress& aProgress) {
  auto* temperature = Find<TKavexDoubleParameter>(aDevice, StatisticTemperatureAddress);
  auto* humidity = Find<TKavexDoubleParameter>(aDevice, StatisticHumidityAddress);
  auto* pressure = Find<TKavexDoubleParameter>(aDevice, StatisticPressureAddress);
  size_t rows = 0;
  // The first 36 bytes are the start of the card's sector 0, placed there by ReadSDCardDrive, and
  // hold no measurement.
  for (size_t offset = 36; offset + 36 <= aData.size(); offset += 36) {
    const uint8_t* r = aData.data() + offset;
    int64_t rowTime = 0;
    // The six time bytes at offset 30 close the 36-byte record. A record with an invalid time is
    // skipped and the parse goes on.
    if (KavexTimeToUnixMs(r + 30, rowTime)) {
      // Bits 1, 2 and 9 mark faults of temperature, humidity and pressure: a status of 0x0204
      // stores fault texts for humidity and pressure and a number for temperature.
      const uint16_t status = LittleU16(r + 28);
      TFieldDataArray row;
      AddDouble(row, temperature, (status >> 1) & 1, LittleF32(r), SSensorFailure);
      AddDouble(row, humidity, (status >> 2) & 1, LittleF32(r + 4), SSensorFailure);
      AddDouble(row, pressure, (status >> 9) & 1, LittleF32(r + 8), SSensorFailure);
      aDevice.WriteToDatabaseDownload(rowTime, row, TDevice::TDataSource::dsAutomaticStatistic);
      ++rows;
    }
    aProgress(Percent(offset, aData.size()));
  }
  return rows > 0;
}

bool ParseStatisticByContent(TKavexDevice& aDevice, const TStatisticBytes& aData, const TTextStatisticVariant& aText,
                             const TBinaryStatisticVariant& aBinary, const TStatisticProgress& aProgress) {
  if (aData.size() < 9) return false;
  // Eight leading digits identify the text image, whose heading ReadSDCardFile copies to this
  // place; a single other byte sends the data to the binary parser.
  for (size_t i = 0; i < 8; ++i)
    if (!IsAsciiDigit(static_cast<char>(aData[i]))) return ParseBinaryStatistic(aDevice, aData, aBinary, aProgress);
  return ParseTextStatistic(aDevice, aData, aText, aProgress);
}

// ---------------------------------------------------------------------------------------------
// SD card

bool IsSDCardStatisticFile(const std::string& aPath) {
  const size_t slash = aPath.rfind('/');
  const size_t dot = aPath.rfind('.');
  // The dot must lie behind the last slash, so a folder named card.xls does not make a file inside
  // it match. Upper and lower case are treated alike.
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
         LowerCaseASCII(aPath.substr(dot)) == ".xls";
}

bool ReadSDCardFile(const std::string& aPath, TStatisticBytes& aData) {
  aData.clear();
  std::ifstream file(aPath, std::ios::binary);
  // A file that cannot be opened raises, while one with too few lines returns false, so the caller
  // can tell them apart.
  if (!file) throw std::runtime_error("cannot open " + aPath);
  std::ostringstream content;
  content << file.rdbuf();
  std::string text = content.str();
  // A UTF-8 byte order mark would otherwise take up part of the eight heading characters that
  // ParseStatisticByContent tests.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  // The second line is not used, so at least three lines are needed to have one with data.
  if (lines.size() <= 2) return false;
  TStatisticBytes image((lines.size() - 1) * kBlock, 0);
  auto copy = [&](const std::string& aLine, size_t aOffset, size_t aMax) {
    // Converted before it is cut, because CP1251 uses one byte per character and the cut then
    // cannot split one.
    const std::string ansi = UTF8ToCP1251(aLine);
    std::memcpy(image.data() + aOffset, ansi.data(), std::min(ansi.size(), aMax));
  };
  copy(lines[0], 0, 8);
  for (size_t i = 2; i < lines.size(); ++i) copy(lines[i], (i - 1) * kBlock, kBlock);
  aData = std::move(image);
  return true;
}

bool ReadSDCardDrive(const std::string& aRoot, TStatisticBytes& aData) {
  aData.clear();
  int handle = OpenDrive(aRoot);
  if (handle < 0) return false;
  TStatisticBytes image;
  uint8_t sector[512];
  bool result = ReadOpenedDrive(handle, 512, sector, 0);
  if (result) {
    // These bytes only fill the first record position, which ParseSDCardRecords passes over.
    image.assign(sector, sector + 36);
    // A card filled to its end has no sector to end the statistic: its end ends it.
    for (int64_t offset = 512; ReadOpenedDrive(handle, 512, sector, offset); offset += 512) {
      // Each statistic sector starts with this nine-byte mark, followed by one 36-byte record; the
      // first sector without it ends the reading. Three marked sectors give an image of 144 bytes.
      if (std::memcmp(sector, "STATISTIC", 9) != 0) break;
      image.insert(image.end(), sector + 9, sector + 45);
    }
  }
  // Reached after a failed first read as well, so the drive is closed in both cases.
  CloseDrive(handle);
  if (result) aData = std::move(image);
  return result;
}

void RegisterKavexStatisticFormatsTexts() {
  AddEnglishResourceStrings({{&SStatisticParseError, "Statistic parse error!"}});
}

}  // namespace km
