/*
 * Drives a panel block with up to two oxygen inputs over the fixed-map helpers. InitializeDevice
 * reads the configuration to decide which channels exist, and both the live reading and the
 * archive parser then find their parameters by the input addresses, skipping an input that is off.
 * The archive is described by a row of the shared table and downloaded by the shared routine,
 * while its record format is decoded here. Clearing it is a handshake with the block in which the
 * order of the writes matters.
 */
#include "instruments/DeviceZORK5KSRUnit.h"
#include "instruments/RawFieldsUnit.h"

#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/LanguageManagerUnit.h"
#include "instruments/DeviceBlock2014Unit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/KavexTimeUnit.h"
#include "model/DevicesUnit.h"

namespace km {

namespace {

KM_RESOURCESTRING(SZORK51, "ЗОРК-5/1-Щ-К (24 В)");
KM_RESOURCESTRING(SZORK52, "ЗОРК-5/2-Щ-К (24 В)");
KM_RESOURCESTRING(SZORK5Outputs, "Блок индикации имеет 2 реле, либо 2 токовых выхода, либо 1 реле и 1 токовый выход.");
KM_RESOURCESTRING(SZORK5Power, "Блок индикации имеет питание 12..24 В.");

// Addresses of the inputs' floats in memory R, used as lookup keys in ReadDevice and
// ParseStatistic alike.
constexpr int32_t kInput1Address = 0;
constexpr int32_t kInput2Address = 4;
const TFixedMapField kLength{'R', 8, 2};
const TFixedMapField kHandshake{'R', 10, 2};
const TFixedMapField kZORK5KSRStatus{'R', 12, 1};
const TFixedMapField kZORK5KSRConfiguration{'I', 0x1000, 2};
const TFixedMapPeriod kZORK5KSRPeriod{{'I', 0x1004, 2}};
constexpr uint32_t kArchiveBit = 1u << 6;
constexpr uint32_t kAcknowledged = 2;
constexpr int kHandshakeReads = 3;

// These bits fail the whole reading, while the one in the next table is only a warning and lets
// the values through. Bits 3 and 4 of the same byte are left to the two inputs.
const std::array<TStatusBit, 2> kZORK5KSRErrors = {{{0, &SADCFailure}, {1, &SFlashMemoryFailure}}};
const std::array<TStatusBit, 1> kZORK5KSRWarnings = {{{2, &SStatisticMemoryOverflowed}}};

}  // namespace

// The default pause blocks the calling thread; SetHandshakePause replaces it.
TDeviceZORK5KSR::TDeviceZORK5KSR()
    : FPause([](uint32_t aMs) { std::this_thread::sleep_for(std::chrono::milliseconds(aMs)); }) {}

void TDeviceZORK5KSR::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

bool TDeviceZORK5KSR::InitializeDevice() {
  uint32_t configuration = 0;
  if (!ReadFixedMapField(*CommunicationTerminalKavex(), {'I', 0x1000, 4}, configuration)) return false;
  // Bit 2 turns on the first input and bit 3 the second, so 0x0C gives two channels and 0x08 only
  // "Channel 2". A failed read returns before a channel is added.
  if ((configuration & 0x04) != 0)
    AddFixedChannel(LoadResString(SChannel1), {{TDoubleParameterType::dptO2PercentOne, kInput1Address}});
  if ((configuration & 0x08) != 0)
    AddFixedChannel(LoadResString(SChannel2), {{TDoubleParameterType::dptO2PercentOne, kInput2Address}});
  return TKavexDevice::InitializeDevice();
}

bool TDeviceZORK5KSR::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  // One read of R[0..15] brings both floats and the status byte at 12. A status of 0x0C, for
  // instance, gives the overflow warning and a sensor failure on input 1, while input 2 still gets
  // its value.
  std::array<uint8_t, 16> live{};
  if (!CommunicationTerminalKavex()->Read('R', 0, live.size(), live.data())) return false;
  const std::span<const uint8_t> status(live.data() + kZORK5KSRStatus.Address, 1);
  AppendStatusErrors(*this, status, kZORK5KSRErrors);
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  AppendStatusWarnings(*this, status, kZORK5KSRWarnings);
  SetFixedValue(kInput1Address, live.data() + kInput1Address, FixedMapBit(status, 3) ? &SSensorFailure : nullptr);
  SetFixedValue(kInput2Address, live.data() + kInput2Address, FixedMapBit(status, 4) ? &SSensorFailure : nullptr);
  return true;
}

bool TDeviceZORK5KSR::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) {
  // The lookup result is used without a test, so the table in FixedMapUnit.cpp must keep a row
  // with exactly this name.
  return DownloadFixedMapArchive(*CommunicationTerminalKavex(), *FindFixedMapArchive("ZORK5KSR"), aData,
                                 aTreatAsOverflowed, aProgress);
}

bool TDeviceZORK5KSR::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  auto* input1 = FindKavexParameter<TKavexDoubleParameter>(kInput1Address);
  auto* input2 = FindKavexParameter<TKavexDoubleParameter>(kInput2Address);
  int64_t t = 0, period = 0;
  size_t p = 0;
  // Walks the data in four-byte records. "NEXT" ends it; "TIME" opens a 12-byte header of tag, six
  // time bytes and a two-byte period in seconds, and the record right after it has the header's
  // own time. With a header of 12:00:00 and a period of 60, the records fall at 12:00:00,
  // 12:01:00, 12:02:00.
  while (p + 4 <= aData.size()) {
    const uint8_t* at = aData.data() + p;
    if (std::memcmp(at, "NEXT", 4) == 0) return true;
    if (std::memcmp(at, "TIME", 4) == 0) {
      if (p + 10 > aData.size()) break;
      int64_t header = 0;
      // A header with no date keeps the time running from the last good one.
      if (KavexTimeToUnixMs(at + 4, header)) t = header;
      p += 12;
      // This test also covers the period bytes read next, which the earlier test for 10 bytes
      // doesn't.
      if (p + 4 > aData.size()) break;
      period = at[10] | at[11] << 8;
      at = aData.data() + p;
    } else if (t != 0) {
      t += period * 1000;
    }
    // Every record holds both inputs, whichever are in use.
    TFieldDataArray row;
    // Each input is a signed 16-bit number in tenths of a percent, the first at offset 0 and the
    // second at 2: a stored 209 becomes 20.9.
    if (input1) row.push_back(MeasureFieldData(*input1, LittleI16(at) / 10.0));
    if (input2) row.push_back(MeasureFieldData(*input2, LittleI16(at + 2) / 10.0));
    // Records met before the first valid header have no time and are not stored. If no such header
    // turns up before the data runs out, the method returns false.
    if (t != 0) WriteToDatabaseDownload(t, row, TDataSource::dsAutomaticStatistic);
    p += 4;
    if (aProgress) aProgress(FixedMapPercent(p, aData.size()));
  }
  return t != 0;
}

bool TDeviceZORK5KSR::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadFixedMapPeriod(*CommunicationTerminalKavex(), kZORK5KSRPeriod, aPeriodMs);
}

bool TDeviceZORK5KSR::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteFixedMapPeriod(*CommunicationTerminalKavex(), kZORK5KSRPeriod, aPeriodMs);
}

bool TDeviceZORK5KSR::SynchronizeDateTime() {
  return WriteFixedMapClock(*CommunicationTerminalKavex(), {'R', 15, TFixedMapClockForm::SixBytes});
}

bool TDeviceZORK5KSR::ResetStatistic() {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  uint32_t configuration = 0, status = 0;
  // The configuration is read first because the last step needs it again. Writing 0xFFFF keeps a 2
  // left from an earlier clear from passing as the new answer. Then the archive bit and the length
  // are cleared, and so is status bit 2, which would otherwise make the next download take the
  // full 65536 bytes.
  if (!ReadFixedMapField(*terminal, kZORK5KSRConfiguration, configuration) ||
      !WriteFixedMapField(*terminal, kHandshake, 0xFFFF) ||
      !WriteFixedMapField(*terminal, kZORK5KSRConfiguration, configuration & ~kArchiveBit) ||
      !WriteFixedMapField(*terminal, kLength, 0) || !ReadFixedMapField(*terminal, kZORK5KSRStatus, status) ||
      !WriteFixedMapField(*terminal, kZORK5KSRStatus, status & ~0x04u))
    return false;
  // The block answers 2 once it has cleared its archive; the archive bit stays clear until then.
  bool acknowledged = false;
  for (int attempt = 1; attempt <= kHandshakeReads && !acknowledged; ++attempt) {
    uint32_t handshake = 0;
    if (!ReadFixedMapField(*terminal, kHandshake, handshake)) return false;
    acknowledged = handshake == kAcknowledged;
    // The second read follows the first at once; only from the second on does a miss cost a pause,
    // so an unanswered clear waits two pauses, 1000 ms in all.
    if (!acknowledged && attempt >= 2) FPause(HandshakePauseMs);
  }
  if (!acknowledged) return false;
  // Sets the archive bit whatever its earlier state, so archiving is on after a successful clear
  // even if it was off before; the other bits return as they were read.
  return WriteFixedMapField(*terminal, kZORK5KSRConfiguration, configuration | kArchiveBit);
}

std::vector<TDeviceAlias> TDeviceZORK5KSR::DeviceAliases() const {
  std::string description = FamilyDescription(10, SBlockSDIN);
  for (const TResourceString* line : {&SBlockA, &SBlockC, &SZORK5Outputs, &SZORK5Power})
    description += "\r\n" + LoadResString(*line);
  return {MakeDeviceAlias(10, LoadResString(SZORK51), description),
          MakeDeviceAlias(10, LoadResString(SZORK52), description)};
}

TDeviceType TDeviceZORK5KSR::DeviceType() const {
  return MakeKavexDeviceType("{D5EC4551-C692-4FD4-8FB7-5EE8DCB59351}", {"TCommunicationTerminalKavexCOM"}, {}, {2});
}

void RegisterDeviceZORK5KSRClasses() {
  RegisterDeviceClass<TDeviceZORK5KSR>("TDeviceZORK5KSR");
  AddEnglishResourceStrings({
      {&SZORK51, "ZORK-5/1-Sch-K (24 V)"},
      {&SZORK52, "ZORK-5/2-Sch-K (24 V)"},
      {&SZORK5Outputs, "The device has 2 relays, or 2 current outputs, or 1 relay and 1 current output."},
      {&SZORK5Power, "The device is powered by 12..24 V."},
  });
}

}  // namespace km
