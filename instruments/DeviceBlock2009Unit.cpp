/*
 * Works a display block that describes its own setup: channels and parameters are built from
 * tables in its memory, then live values are polled and the archive is fetched. InitializeDevice
 * has to run first, since ReadDevice polls up to the MaxAddress() it sets and ParseStatistic walks
 * the parameters it creates. DownloadStatistic fills a byte buffer through a paged window, and
 * ParseStatistic cuts that buffer into records and hands each dated one to the database. The
 * archive mask read at setup decides which parameters own a place in a record, so a buffer must be
 * parsed with the configuration under which it was recorded.
 */
#include "instruments/DeviceBlock2009Unit.h"

#include <array>
#include <cmath>
#include <optional>

#include "base/IniFilesClassHelperUnit.h"
#include "instruments/DeviceBlock2014Unit.h"
#include "base/LanguageManagerUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/KavexTimeUnit.h"
#include "instruments/XMVParameterClassesUnit.h"
#include "model/DevicesUnit.h"

namespace km {

namespace {

// Several areas sit back to back, which helps when checking a changed number: 612 + 96 gives the
// clock at 708, 2560 + 32 * 15 gives the attributes at 3040, 8140 + 16 gives the period at 8156,
// and 8180 + 4 gives the control complement at 8184.
constexpr uint32_t kBlock2009ValuesAddress = 0;
constexpr uint32_t kValueStatesAddress = 612;
constexpr uint32_t kBlock2009ClockAddress = 708;
constexpr uint32_t kBlock2009StatusAddress = 716;
constexpr uint32_t kDisplayConfigsAddress = 2560;
constexpr uint32_t kDisplayConfigsCount = 32;
constexpr uint32_t kDisplayConfigSize = 15;
constexpr uint32_t kAttributesAddress = 3040;
constexpr uint32_t kAttributesCount = 96;
constexpr uint32_t kBlock2009FillAddress = 8136;
constexpr uint32_t kMaskAddress = 8140;
constexpr uint32_t kBlock2009PeriodAddress = 8156;
constexpr uint32_t kPageAddress = 8164;
constexpr uint32_t kBlock2009ControlAddress = 8180;
constexpr uint32_t kBlock2009ControlComplementAddress = 8184;
// Must stay a divisor of PageSize: 65536 / 128 is 512, so a read starting on a chunk boundary
// cannot run across the end of a page.
constexpr uint32_t kChunk = 128;
constexpr int kBlock2009OverflowBit = 24;
constexpr size_t kRecordHeader = 8;

KM_RESOURCESTRING(SBlock2009Sentence,
                  "представляющий собой стационарный блок индикации с подключаемыми к нему измерительными "
                  "преобразователями, корпус которого соответствует стандарту DIN 43700 (1/4).");
KM_RESOURCESTRING(SBlock2009Outputs,
                  "Блок индикации имеет 8 реле, либо 8 токовых выходов, либо 4 реле, либо 4 токовых выхода.");
KM_RESOURCESTRING(SBlock2009DOLM, "ДОЛМ-3/4-Щ2");
KM_RESOURCESTRING(SBlock2009KOLT, "КОЛТ-2/2-Щ2");
KM_RESOURCESTRING(SBlock2009ZORK, "ЗОРК-5/4-Щ2");

// The numbers are bit positions in the status word. Bits listed here as errors make ReadDevice
// fail, while those in the warning table leave the reading usable.
const std::array<TStatusBit, 3> kBlock2009Errors = {
    {{1, &SConfigurationMissing}, {2, &SFlashMemoryFailure}, {5, &SLSEGeneratorFailure}}};
const std::array<TStatusBit, 2> kBlock2009Warnings = {{{0, &SClockOutOfSync}, {3, &SStatisticMemoryFailure}}};
const std::array<TStatusBit, 1> kBlock2009ControlWarnings = {{{kBlock2009OverflowBit, &SStatisticMemoryOverflowed}}};

// Selects the archive page of aOffset when it is not the selected one.
bool SelectPage(ICommunicationTerminalKavex& aTerminal, uint64_t aOffset, std::optional<uint32_t>& aSelected) {
  const auto page = static_cast<uint32_t>(aOffset / TDeviceBlock2009::PageSize);
  if (aSelected == page) return true;
  // The choice is remembered only after the write succeeds, so a failed write cannot leave
  // aSelected naming a page the block never switched to.
  if (!WriteFixedMapField(aTerminal, {'I', kPageAddress, 2}, page)) return false;
  aSelected = page;
  return true;
}

}  // namespace

void TDeviceBlock2009::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

bool TDeviceBlock2009::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  std::array<uint8_t, 4> control{}, status{};
  if (!terminal->Read('I', kBlock2009ControlAddress, 4, control.data())) return false;
  if (!terminal->Read('R', kBlock2009StatusAddress, 4, status.data())) return false;
  AppendStatusErrors(*this, status, kBlock2009Errors);
  // Errors are judged before warnings are added and before values are polled: with any error text
  // present the method ends here and no value is read.
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  AppendStatusWarnings(*this, status, kBlock2009Warnings);
  AppendStatusWarnings(*this, control, kBlock2009ControlWarnings);
  return PollConfiguredValues(*this, kBlock2009ValuesAddress, kValueStatesAddress, MaxAddress(), HALVValueStateBits());
}

bool TDeviceBlock2009::InitializeDevice() {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  std::array<uint8_t, kAttributesCount * 2> attributes{};
  std::array<uint8_t, kDisplayConfigsCount * kDisplayConfigSize> displays{};
  std::array<uint8_t, 16> mask{};
  // The three tables are read before the first channel is added, so a failed read leaves no
  // half-built configuration behind.
  if (!terminal->Read('I', kAttributesAddress, attributes.size(), attributes.data()) ||
      !terminal->Read('I', kDisplayConfigsAddress, displays.size(), displays.data()) ||
      !terminal->Read('I', kMaskAddress, mask.size(), mask.data()))
    return false;
  int32_t maxAddress = MaxAddress();
  for (uint32_t d = 0; d < kDisplayConfigsCount; ++d) {
    const uint8_t* display = displays.data() + d * kDisplayConfigSize;
    // Bit 0 of the first byte marks a display in use. The channel name takes d + 1 rather than a
    // running count, so with display 0 off, display 1 still gets the number 2.
    if ((display[0] & 1) == 0) continue;
    TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
    channel->SetName(LoadResString(SChannel) + " " + std::to_string(d + 1));
    for (int position = 0; position < 2; ++position) {
      const uint8_t k = display[1 + position];
      // 255 marks an empty position, so a display may carry one quantity or none.
      if (k == 255) continue;
      // An index past the attribute table is skipped with a warning, never read past it.
      if (k >= kAttributesCount) {
        AppendWarning(
            LoadResStringFormat(SQuantityOutsideAttributeTable, {std::to_string(k), std::to_string(kAttributesCount)}));
        continue;
      }
      // The little-endian word packs class in bits 0-6, units in bits 7-13 and decimals in bits
      // 14-15. For example 0x8105 gives class 5, units 2 and 2 decimals.
      const auto word = static_cast<uint16_t>(attributes[2 * k] | attributes[2 * k + 1] << 8);
      auto parameter = std::make_unique<TKavexDoubleParameter>(channel);
      // The raw pointer is taken before the move, because the channel owns the parameter
      // afterwards and the unique_ptr is empty.
      TKavexDoubleParameter* added = parameter.get();
      channel->AddParameter(std::move(parameter));
      std::string text;
      GetParameterClassName(word & 0x7F, text);
      added->SetName(text);
      GetParameterClassSymbol(word & 0x7F, text);
      added->SetSymbol(text);
      GetParameterUnits((word >> 7) & 0x7F, text);
      added->SetUnits(text);
      added->SetDecimal(word >> 14);
      // Values are four bytes each and indexed like the attributes, so k = 10 lies at address 40.
      // Bit k of the mask belongs to the same quantity; 16 mask bytes hold 128 bits, enough for
      // the 96 attributes.
      const auto address = static_cast<int32_t>(4 * k);
      added->InitializeParameter('R', address, 4, FixedMapBit(mask, k));
      if (address > maxAddress) maxAddress = address;
      SetMaxAddress(maxAddress);
    }
  }
  return TKavexDevice::InitializeDevice();
}

bool TDeviceBlock2009::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) {
  aData.clear();
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  uint32_t length = 0, control = 0;
  if (!ReadFixedMapField(*terminal, {'I', kBlock2009FillAddress, 4}, length) ||
      !ReadFixedMapField(*terminal, {'I', kBlock2009ControlAddress, 4}, control))
    return false;
  // Once the archive has wrapped, the fill no longer tells its size, so the full 262144 bytes are
  // fetched. The caller can force the same with aTreatAsOverflowed.
  if ((control >> kBlock2009OverflowBit & 1) != 0 || aTreatAsOverflowed) length = OverflowedStatisticSize;
  // The fill is the instrument's word; the archive never holds more than its four pages.
  if (length > OverflowedStatisticSize) length = OverflowedStatisticSize;
  if (aProgress) aProgress(0);
  aData.resize(length);
  // Reads address the selected page, so the address on the wire is the offset within it.
  std::optional<uint32_t> selected;
  // Everything below this mark goes in full chunks and the rest in one short read: a length of 300
  // gives 256, hence reads of 128, 128 and 44 bytes. A length of 0 reads nothing and succeeds with
  // an empty buffer.
  const uint32_t whole = length - length % kChunk;
  for (uint32_t offset = 0; offset < length;) {
    const uint32_t size = offset < whole ? kChunk : length - whole;
    // The selection starts out empty, so the first pass writes the page register whatever page the
    // block was left on. Later writes happen only at a boundary: offset 65536 selects page 1 and
    // is read at address 0.
    if (!SelectPage(*terminal, offset, selected)) return false;
    if (!terminal->Read('F', offset % PageSize, static_cast<uint16_t>(size), aData.data() + offset)) return false;
    offset += size;
    if (aProgress) aProgress(FixedMapPercent(offset, length));
  }
  return true;
}

bool TDeviceBlock2009::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  const std::vector<TKavexDoubleParameter*> parameters = MeasuredDoubleParameters(*this);
  size_t m = 0;
  for (TKavexDoubleParameter* parameter : parameters) m += parameter->StatisticAvailable() ? 1 : 0;
  // A record is an eight-byte header followed by one float per archived parameter, so three of
  // them make 20 bytes. The size cannot be 0 even with no archived parameter, and an incomplete
  // record at the end is ignored.
  const size_t size = kRecordHeader + 4 * m;
  for (size_t offset = 0; offset + size <= aData.size(); offset += size) {
    const uint8_t* record = aData.data() + offset;
    // A record whose time bytes are no date has no time of its own: it is skipped rather than
    // stored at time 0 or over the previous record's row.
    int64_t time = 0;
    if (KavexTimeToUnixMs(record, time)) {
      TFieldDataArray row;
      size_t c = 0;
      for (TKavexDoubleParameter* parameter : parameters) {
        // An unarchived parameter still gets a cell, keeping the row in step with the parameter
        // list, but it takes no bytes and so must not advance c.
        if (!parameter->StatisticAvailable()) {
          row.push_back(parameter->CommentFieldData(LoadResString(SParameterNotInStatistic)));
          continue;
        }
        const float value = FixedMapFloat(record + kRecordHeader + 4 * c++);
        if (std::isnan(value))
          row.push_back(parameter->CommentFieldData(LoadResString(SUnknownError)));
        else
          row.push_back(MeasureFieldData(*parameter, static_cast<double>(value)));
      }
      WriteToDatabaseDownload(time, row, TDataSource::dsAutomaticStatistic);
    }
    if (aProgress) aProgress(FixedMapPercent(offset, aData.size()));
  }
  return true;
}

bool TDeviceBlock2009::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadFixedMapPeriod(*CommunicationTerminalKavex(), {{'I', kBlock2009PeriodAddress, 4}}, aPeriodMs);
}

bool TDeviceBlock2009::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteFixedMapPeriod(*CommunicationTerminalKavex(), {{'I', kBlock2009PeriodAddress, 4}}, aPeriodMs);
}

bool TDeviceBlock2009::SynchronizeDateTime() {
  return WriteFixedMapClock(*CommunicationTerminalKavex(), {'R', kBlock2009ClockAddress, TFixedMapClockForm::SixBytes});
}

bool TDeviceBlock2009::ResetStatistic() {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  uint32_t control = 0;
  if (!ReadFixedMapField(*terminal, {'I', kBlock2009ControlAddress, 4}, control)) return false;
  // The other control bits are kept as read. The complement is written second and must be that of
  // the word just sent: from 0 the pair is 0x04010000 and 0xFBFEFFFF.
  control |= 1u << 16 | 1u << 26;
  if (!WriteFixedMapField(*terminal, {'I', kBlock2009ControlAddress, 4}, control)) return false;
  return WriteFixedMapField(*terminal, {'I', kBlock2009ControlComplementAddress, 4}, ~control);
}

std::vector<TDeviceAlias> TDeviceBlock2009::DeviceAliases() const {
  std::vector<TDeviceAlias> aliases;
  // Only the first pair names its type; the list type is deduced from it and the remaining braces
  // convert to it.
  for (const auto& [category, name] : {std::pair{2, &SBlock2009DOLM}, {1, &SBlock2009KOLT}, {10, &SBlock2009ZORK}}) {
    std::string text = FamilyDescription(category, SBlock2009Sentence);
    for (const TResourceString* sentence : {&SBlockA, &SBlockC, &SBlock2009Outputs})
      text += "\r\n" + LoadResString(*sentence);
    aliases.push_back(MakeDeviceAlias(category, LoadResString(*name), text));
  }
  return aliases;
}

TDeviceType TDeviceBlock2009::DeviceType() const {
  return MakeKavexDeviceType("{5395CB40-A09E-456A-B3F7-D72F316BDB6D}",
                             {"TCommunicationTerminalKavexCOM", "TCommunicationTerminalKavexUSB"}, {1}, {1});
}

// SBlockA and SBlockC, also used in the aliases, get their English text in
// RegisterDeviceBlock2014Classes, so both functions are needed for a complete English description.
void RegisterDeviceBlock2009Classes() {
  RegisterDeviceClass<TDeviceBlock2009>("TDeviceBlock2009");
  AddEnglishResourceStrings({
      {&SBlock2009Sentence,
       "which is a stationary display unit device with connectable measuring transducers, the casing "
       "compatible with the DIN 43700 (1/8) standard."},
      {&SBlock2009Outputs, "The device has 8 relays, or 8 current outputs, or 4 relay and 4 current output."},
      {&SBlock2009DOLM, "DOLM-3/4-Sch2"},
      {&SBlock2009KOLT, "KOLT-2/2-Sch2"},
      {&SBlock2009ZORK, "ZORK-5/4-Sch2"},
  });
}

}  // namespace km
