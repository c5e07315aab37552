#pragma once
// The statistic memories of the DOLM-3 and KOLT-2 instruments: the download modes (how the bytes
// are fetched from F memory) and the record formats (how the bytes become rows), each written
// once and chosen by the instrument classes with their registers and variants. Downloads return
// false on any failed read; parsers write their rows with the device's WriteToDatabaseDownload
// and never store a record without a valid time.
#include "instruments/KavexDeviceUnit.h"

#include <cstdint>
#include <string>

namespace km {

using TStatisticBytes = TKavexDevice::TBytes;
using TStatisticProgress = TKavexDevice::TProgressProcedure;

// ---------------------------------------------------------------------------------------------
// Download modes

// Byte mode: status R 28 (bit 8 overflowed), length R 24 or, overflowed / restore, R 50; F in
// 128-byte blocks and the tail that is no whole block.
bool DownloadStatisticBytes(TKavexDevice& aDevice, TStatisticBytes& aData, bool aTreatAsOverflowed,
                            const TStatisticProgress& aProgress);
// Page mode: R 24 without bit 31 is the last page index; F read by page index, 128 bytes each.
bool DownloadStatisticPages(TKavexDevice& aDevice, TStatisticBytes& aData, const TStatisticProgress& aProgress);
// R 24 bit 31 chooses page mode, else byte mode.
bool DownloadStatisticByMode(TKavexDevice& aDevice, TStatisticBytes& aData, bool aTreatAsOverflowed,
                             const TStatisticProgress& aProgress);
// Record-index mode: R 24 is the last record index; F read by record index, 36 bytes each.
bool DownloadStatisticRecords(TKavexDevice& aDevice, TStatisticBytes& aData, const TStatisticProgress& aProgress);
// Chunked mode: status R 28 (2 bytes), length R 24 / R 50; 64-byte chunks (128 over USB); over a
// serial line the 64 KiB page of every read, the tail's included, is written to the page
// register first (R 36 with firmware major 1 or 2, R 60 with 3), only when it changes.
bool DownloadStatisticChunks(TKavexDevice& aDevice, TStatisticBytes& aData, bool aTreatAsOverflowed,
                             const TStatisticProgress& aProgress);
// The same with the page register at R aPageRegister whatever the firmware (no version read).
bool DownloadStatisticChunks(TKavexDevice& aDevice, TStatisticBytes& aData, bool aTreatAsOverflowed,
                             uint32_t aPageRegister, const TStatisticProgress& aProgress);
// Block mode with configuration flags: I 16 bit 24 overflowed, length R 40 / R 48, 128-byte blocks.
bool DownloadStatisticConfigured(TKavexDevice& aDevice, TStatisticBytes& aData, bool aTreatAsOverflowed,
                                 const TStatisticProgress& aProgress);
// 16-byte block mode: status R 14 (bit 8), length R 16 (2 bytes) or, overflowed, aFullLength.
bool DownloadStatistic16(TKavexDevice& aDevice, TStatisticBytes& aData, bool aTreatAsOverflowed, uint32_t aFullLength,
                         const TStatisticProgress& aProgress);
// The fixed full lengths of the 16-byte block mode.
constexpr uint32_t DOLM3M3LegacyFullLength = 32758;
constexpr uint32_t DOLM3MSFullLength = 32750;

// ---------------------------------------------------------------------------------------------
// Record formats

// Parameter addresses of the formats.
constexpr int32_t StatisticTemperatureAddress = 0;
constexpr int32_t StatisticHumidityAddress = 4;
constexpr int32_t StatisticDewPointAddress = 4;
constexpr int32_t StatisticPressureAddress = 8;
constexpr int32_t StatisticBlackSphereAddress = 12;
constexpr int32_t StatisticIntegerPressureAddress = 12;
constexpr int32_t StatisticBatteryAddress = 54;

// The 8-byte record stream of one class.
struct TBinaryStatisticVariant {
  enum class TSecondField { Humidity, DewPoint };
  enum class TShortRecord { EndsBelow8Bytes, FieldsMustFit };
  TSecondField Second;
  bool Pressure;     // byte 7
  bool BlackSphere;  // bytes 8-9 of a 16-byte record
  const TResourceString* FaultText;
  TShortRecord Short;
  bool AlwaysTrue;  // else true only when a record had a time
  // Byte 7 into an integer pressure parameter at this address, through its polynomial; -1 none.
  int32_t IntegerPressureAddress = -1;
  // The battery byte into a double parameter at this address, only while it shows percent (a
  // voltage battery gets no archive value); -1: the integer battery parameter at 54.
  int32_t DoubleBatteryAddress = -1;
};
extern const TBinaryStatisticVariant DOLM3M61Firmware3Binary, DOLM3M6Binary, DOLM3M71Binary, DOLM3MVFirmware3Binary,
    DOLM3KBinary, DOLM3K1Binary, KOLT2KPBinary, KOLT2KP1Binary, DOLM3MFamilyBinary, DOLM3R0203Binary;
bool ParseBinaryStatistic(TKavexDevice& aDevice, const TStatisticBytes& aData, const TBinaryStatisticVariant& aVariant,
                          const TStatisticProgress& aProgress);

// The marked stream ("TIME" blocks, measurements, "NEXT") of one class.
enum class TMarkedStatisticKind { DOLM3MV, DOLM3M3Legacy, DOLM3MS };
bool ParseMarkedStatistic(TKavexDevice& aDevice, const TStatisticBytes& aData, TMarkedStatisticKind aKind,
                          const TStatisticProgress& aProgress);

// 16-byte records of floats and a 2000-form time (DOLM-3 M 3-E).
bool ParseStatistic16(TKavexDevice& aDevice, const TStatisticBytes& aData, const TStatisticProgress& aProgress);

// The text image (128-byte slots of the lines of an SD file or of page mode) of one class.
struct TTextStatisticVariant {
  int MinimalFields;
  int MaximalFields;    // more fields write no row; -1: no limit
  int FieldsForFourth;  // the 4th field is used only with exactly this many fields; 0: never
  const TResourceString* FaultText;
  int32_t Addresses[4];  // parameter of each field, -1 none
};
extern const TTextStatisticVariant DOLM3M61Text, DOLM3M6Text, DOLM3K1Text, KOLT2KP1Text;
// True when at least one row was written (a file without a usable line is a failure).
bool ParseTextStatistic(TKavexDevice& aDevice, const TStatisticBytes& aData, const TTextStatisticVariant& aVariant,
                        const TStatisticProgress& aProgress);
// The 36-byte raw records after a 36-byte header (an SD card read raw, record-index mode).
bool ParseSDCardRecords(TKavexDevice& aDevice, const TStatisticBytes& aData, const TStatisticProgress& aProgress);
// A text image when the first 8 bytes are digits (a tech number), else the 8-byte stream;
// false for fewer than 9 bytes.
bool ParseStatisticByContent(TKavexDevice& aDevice, const TStatisticBytes& aData, const TTextStatisticVariant& aText,
                             const TBinaryStatisticVariant& aBinary, const TStatisticProgress& aProgress);

// ---------------------------------------------------------------------------------------------
// SD card

// The statistic file as a text image: line 0's first 8 bytes in slot 0, line n + 1 in slot n.
// False (nothing read) for 2 lines or fewer; raises when the file cannot be read.
bool ReadSDCardFile(const std::string& aPath, TStatisticBytes& aData);
// A card read raw: the header of sector 0 and the record of every "STATISTIC" sector after it,
// up to the first other sector or the end of the card. False when a sector cannot be read.
bool ReadSDCardDrive(const std::string& aRoot, TStatisticBytes& aData);
// The file name ends in ".xls" in any case.
bool IsSDCardStatisticFile(const std::string& aPath);

KM_RESOURCESTRING_EXTERN(SStatisticParseError);

}  // namespace km
