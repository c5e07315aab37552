/*
 * Drives a two-channel meter through a fixed register map: builds the channels, polls them, sets
 * clock and period, and downloads, parses and clears the archive. A poll takes one block of R
 * registers with both values, a status byte and a state byte per channel. A download yields raw
 * bytes with the channels' decimals appended, and parsing works from those bytes and the built
 * channels. The fill and command registers depend on the firmware version, so download and clear
 * call EnsureVersion before touching them.
 */
#include "instruments/DeviceBlockBULM52Unit.h"

#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/LanguageManagerUnit.h"
#include "instruments/DeviceBlock2014Unit.h"
#include "base/NumberFormat.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/KavexTimeUnit.h"
#include "model/ChannelUnit.h"
#include "model/DevicesUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/StatisticDataUnit.h"
#include "platform/StopRequest.h"

namespace km {

namespace {

KM_RESOURCESTRING(SBULM52Name, "БУЛМ-5/2");
KM_RESOURCESTRING(SBULM52Outputs,
                  "Блок индикации имеет 2 реле/оптосимистора, либо 2 токовых выхода, либо 1 реле/оптосимистор и 1 "
                  "токовый выход, либо не имеет выходных устройств.");
KM_RESOURCESTRING(SCurrentOutput1Failure, "Токовый выход 1 неисправен!");
KM_RESOURCESTRING(SCurrentOutput2Failure, "Токовый выход 2 неисправен!");

// Both numbers serve twice: as the R address of a channel's value and as its offset in the block
// ReadDevice takes from R 0. They also identify the parameter in later lookups.
constexpr int32_t kChannel1 = 0;
constexpr int32_t kChannel2 = 4;
constexpr uint32_t kBULM52StatusAddress = 40;
constexpr uint32_t kBULM52ClockAddress = 45;
constexpr uint32_t kBULM52ConfigurationAddress = 4096;
constexpr uint32_t kBULM52PeriodAddress = 4100;
constexpr uint32_t kBULM52DecimalsAddress = 4118;
constexpr uint32_t kPiece = 32;
constexpr int kBULM52OverflowBit = 2;
constexpr int kRecordingBit = 6;
constexpr char kEndTag[] = "NEXT";
constexpr char kTimeTag[] = "TIME";
constexpr char kBULM52TrailerTag[] = "NEXTPCED";
constexpr size_t kTrailerSize = 10;

const std::array<TStatusBit, 2> kBULM52Errors = {{{0, &SADCFailure}, {1, &SFlashMemoryFailure}}};
const std::array<TStatusBit, 3> kBULM52Warnings = {
    {{kBULM52OverflowBit, &SStatisticMemoryOverflowed}, {5, &SCurrentOutput1Failure}, {6, &SCurrentOutput2Failure}}};

const TFixedMapPeriod kBULM52Period{{'I', kBULM52PeriodAddress, 2}, 2};

bool Tag(const uint8_t* aBytes, const char* aTag) { return std::memcmp(aBytes, aTag, std::strlen(aTag)) == 0; }

// The low byte comes first. The cast restores the sign: FF FF is 65535 before it and -1 after.
int16_t Signed16(const uint8_t* aBytes) { return static_cast<int16_t>(aBytes[0] | aBytes[1] << 8); }

// 235 with one decimal becomes 23.5; with zero decimals the raw number is returned.
double Scaled(int16_t aRaw, int aDecimals) {
  double value = aRaw;
  for (int i = 0; i < aDecimals; ++i) value /= 10;
  return value;
}

}  // namespace

void TDeviceBlockBULM52::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

void TDeviceBlockBULM52::OnCommunicationTerminalChanged() {
  TFixedMapDevice::OnCommunicationTerminalChanged();
  // The block answers at most 32 bytes per serial request.
  if (auto com = std::dynamic_pointer_cast<TCommunicationTerminalKavexCOM>(CommunicationTerminal()))
    com->SetCOMBlock(32);
}

void TDeviceBlockBULM52::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TFixedMapDevice::BuildDevice(aDeviceFeatures);
  for (const auto& [name, address] : {std::pair{&SChannel1, kChannel1}, std::pair{&SChannel2, kChannel2}}) {
    auto channel = std::make_unique<TChannel>(this);
    channel->SetName(LoadResString(*name));
    auto parameter =
        TKavexDoubleParameter::CreateParameter(channel.get(), TDoubleParameterType::dptTemperatureCelsiusOne);
    parameter->InitializeParameter('R', address, 4, true);
    parameter->SetFluidity(true);
    channel->AddParameter(std::move(parameter));
    AddChannel(std::move(channel));
  }
  InitializeDevice();
}

// Errors are judged before values: a set error bit ends the poll with false before either channel
// is updated, while a warning only adds its text and the poll goes on.
bool TDeviceBlockBULM52::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  std::array<uint8_t, 48> block{};
  if (!CommunicationTerminalKavex()->Read('R', 0, block.size(), block.data())) return false;
  const std::span<const uint8_t> status(block.data() + kBULM52StatusAddress, 1);
  AppendStatusErrors(*this, status, kBULM52Errors);
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  AppendStatusWarnings(*this, status, kBULM52Warnings);
  for (const auto& [address, state] : {std::pair{kChannel1, block[41]}, std::pair{kChannel2, block[42]}}) {
    auto* parameter = FindKavexParameter<TKavexDoubleParameter>(address);
    if (parameter == nullptr) continue;
    // Either of the two low bits replaces the value with an error text: state 2 does, state 4 does
    // not. The channels are judged separately.
    if ((state & 0x03) != 0)
      parameter->SetError(LoadResString(SSensorConnectionOrSettings));
    else
      parameter->SetValue(FixedMapFloat(block.data() + address));
  }
  return true;
}

bool TDeviceBlockBULM52::SynchronizeDateTime() {
  return WriteFixedMapClock(*CommunicationTerminalKavex(), {'R', kBULM52ClockAddress, TFixedMapClockForm::SixBytes});
}

bool TDeviceBlockBULM52::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadFixedMapPeriod(*CommunicationTerminalKavex(), kBULM52Period, aPeriodMs);
}

bool TDeviceBlockBULM52::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteFixedMapPeriod(*CommunicationTerminalKavex(), kBULM52Period, aPeriodMs);
}

// aData is cleared first and filled only on success; until then the bytes collect in a local
// buffer.
bool TDeviceBlockBULM52::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed,
                                           const TProgressProcedure& aProgress) {
  aData.clear();
  if (!EnsureVersion()) return false;
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  uint32_t status = 0;
  if (!ReadFixedMapField(*terminal, {'R', kBULM52StatusAddress, 1}, status)) return false;
  if (aProgress) aProgress(0);
  // The full size stands when the overflow bit is set or the caller asks for it; the condition
  // below then stops before reading the fill register. Otherwise the two-byte fill value replaces
  // it.
  uint32_t length = OverflowedStatisticSize;
  if ((status >> kBULM52OverflowBit & 1) == 0 && !aTreatAsOverflowed &&
      !ReadFixedMapField(*terminal, {'R', FillAddress(), 2}, length))
    return false;
  TBytes data;
  if (!ReadFixedMapChunks(*terminal, 0, length, kPiece, data, aProgress)) return false;
  std::array<uint8_t, 2> decimals{};
  // A failed read is tolerated here: the stream goes out without a trailer and ParseStatistic
  // falls back on the parameters' own decimals.
  if (terminal->Read('I', kBULM52DecimalsAddress, 2, decimals.data())) {
    data.insert(data.end(), kBULM52TrailerTag, kBULM52TrailerTag + 8);
    data.insert(data.end(), decimals.begin(), decimals.end());
  }
  aData = std::move(data);
  return true;
}

// Walks the stream by position. A record takes eight bytes, the first four holding two signed
// values; a time block puts twelve bytes in front of one: tag, six clock bytes, two period bytes.
// With a time block at 0, the values are at 12 and the next step starts at 20. The record behind a
// valid time block gets its time, the following ones a period more each.
bool TDeviceBlockBULM52::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  auto* first = FindKavexParameter<TKavexDoubleParameter>(kChannel1);
  auto* second = FindKavexParameter<TKavexDoubleParameter>(kChannel2);
  int d1 = first != nullptr ? first->Decimal() : 0;
  int d2 = second != nullptr ? second->Decimal() : 0;
  size_t size = aData.size();
  // The trailer must be cut off before the walk, as its first four characters equal the end tag.
  // Its decimals take precedence over those of the current parameters.
  if (size >= kTrailerSize && Tag(aData.data() + size - kTrailerSize, kBULM52TrailerTag)) {
    d1 = aData[size - 2];
    d2 = aData[size - 1];
    size -= kTrailerSize;
  }
  const uint8_t* data = aData.data();
  bool timeKnown = false;
  int64_t time = 0, periodMs = 0;
  for (size_t i = 0; i + 4 <= size;) {
    // An end tag is a normal finish even when no record was stored.
    if (Tag(data + i, kEndTag)) return true;
    size_t j = i;
    if (Tag(data + i, kTimeTag)) {
      if (size - i < 10) break;
      int64_t read = 0;
      // A time block with an impossible date keeps the time before it.
      if (KavexTimeToUnixMs(data + i + 4, read)) {
        time = read;
        timeKnown = true;
      }
      if (size - i < 12) break;
      // The stored period is halved to give seconds: 120 gives 60 s, or 60000 ms.
      periodMs =
          static_cast<int64_t>(RoundHalfEvenDivide(static_cast<uint16_t>(data[i + 10] | data[i + 11] << 8), 2)) * 1000;
      j = i + 12;
    } else if (timeKnown) {
      time += periodMs;
    }
    if (j + 4 <= size) {
      TFieldDataArray row;
      if (first != nullptr) row.push_back(MeasureFieldData(*first, Scaled(Signed16(data + j), d1)));
      if (second != nullptr) row.push_back(MeasureFieldData(*second, Scaled(Signed16(data + j + 2), d2)));
      // Values before the first time block have no time and are not stored.
      if (timeKnown) WriteToDatabaseDownload(time, row, TDataSource::dsAutomaticStatistic);
    }
    // The step covers the whole record though only four bytes were required, so i can pass size;
    // min keeps the progress in range.
    i = j + 8;
    if (aProgress) aProgress(FixedMapPercent(std::min(i, size), size));
  }
  return timeKnown;
}

// Clearing is a handshake: 0xFFFF goes to the command register, configuration bit 6 is cleared,
// the fill register is zeroed and the overflow bit is removed from the status. The command
// register must then read 2 within three looks, and only after that is bit 6 set.
bool TDeviceBlockBULM52::ResetStatistic() {
  if (!EnsureVersion()) return false;
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  uint32_t configuration = 0;
  if (!ReadFixedMapField(*terminal, {'I', kBULM52ConfigurationAddress, 2}, configuration)) return false;
  if (!WriteFixedMapField(*terminal, {'R', CommandAddress(), 2}, 0xFFFF)) return false;
  // Only bit 6 changes: a configuration of 0x0041 is written as 0x0001 here and as 0x0041 again in
  // the last step.
  if (!WriteFixedMapField(*terminal, {'I', kBULM52ConfigurationAddress, 2}, configuration & ~(1u << kRecordingBit)))
    return false;
  // The fill register of this firmware generation (the old one keeps it at R[32]).
  if (!WriteFixedMapField(*terminal, {'R', FillAddress(), 2}, 0)) return false;
  uint32_t status = 0;
  if (!ReadFixedMapField(*terminal, {'R', kBULM52StatusAddress, 1}, status)) return false;
  if (!WriteFixedMapField(*terminal, {'R', kBULM52StatusAddress, 1}, status & ~(1u << kBULM52OverflowBit)))
    return false;
  bool acknowledged = false;
  for (int attempt = 0; attempt < 3 && !acknowledged; ++attempt) {
    if (attempt > 0) {
      // Without a Pause function the wait is cut into 50 ms slices, so a stop request ends it
      // early; the register is still looked at afterwards.
      if (Pause)
        Pause(500);
      else
        for (int waited = 0; waited < 500 && !StopRequested(); waited += 50)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    uint32_t command = 0;
    if (!ReadFixedMapField(*terminal, {'R', CommandAddress(), 2}, command)) return false;
    acknowledged = command == 2;
  }
  if (!acknowledged) return false;
  return WriteFixedMapField(*terminal, {'I', kBULM52ConfigurationAddress, 2}, configuration | 1u << kRecordingBit);
}

std::vector<TDeviceAlias> TDeviceBlockBULM52::DeviceAliases() const {
  return {MakeDeviceAlias(6, LoadResString(SBULM52Name),
                          FamilyDescription(6, SBlockSDIN) + "\r\n" + LoadResString(SBlockA) + "\r\n" +
                              LoadResString(SBlockC) + "\r\n" + LoadResString(SBULM52Outputs))};
}

TDeviceType TDeviceBlockBULM52::DeviceType() const {
  return MakeKavexDeviceType("{52772CA4-A0B7-44B2-B1AC-5D30642DFD21}", {"TCommunicationTerminalKavexCOM"}, {}, {1, 2});
}

void RegisterDeviceBlockBULM52Classes() {
  RegisterDeviceClass<TDeviceBlockBULM52>("TDeviceBlockBULM52");
  AddEnglishResourceStrings({
      {&SBULM52Name, "BULM-5/2"},
      {&SBULM52Outputs,
       "The device has 2 relays/opto-isolators, or 2 current outputs, or 1 relay/opto-isolator and 1 current output, "
       "or has no output devices at all."},
      {&SCurrentOutput1Failure, "Current output 1 failed!"},
      {&SCurrentOutput2Failure, "Current output 2 failed!"},
  });
}

}  // namespace km
