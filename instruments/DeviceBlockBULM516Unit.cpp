/*
 * Polls sixteen temperature channels through fixed addresses and downloads, parses and restarts
 * their archive. InitializeDevice builds one channel per input, and both ReadDevice and
 * ParseStatistic match channels to the instrument's bit masks by position, marking a channel whose
 * structure no longer fits. DownloadStatistic works out the record size and count from the
 * instrument's settings, fetches the records one by one and appends a trailer with the mask,
 * record size and scale codes. ParseStatistic relies on that trailer alone for the layout, so the
 * two must change together.
 */
#include "instruments/DeviceBlockBULM516Unit.h"
#include "instruments/RawFieldsUnit.h"

#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "base/LanguageManagerUnit.h"
#include "instruments/DeviceKAMB6TUnit.h"
#include "base/StringUtils.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/DeviceBlock2014Unit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/KavexTimeUnit.h"
#include "model/ChannelUnit.h"
#include "model/DevicesUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/StatisticDataUnit.h"

namespace km {

namespace {

KM_RESOURCESTRING(SBULM516Name, "БУЛМ-5/16");
KM_RESOURCESTRING(SBULM516Sentence,
                  "представляющий собой стационарный настольный блок индикации в чёрном пластиковом корпусе со "
                  "светодиодным индикатором.");
KM_RESOURCESTRING(SBULM516Outputs,
                  "Блок индикации имеет 8 реле, либо 8 оптосимисторов, либо не имеет выходных устройств.");
KM_RESOURCESTRING(SMemoryDamaged, "Память прибора повреждена!");
KM_RESOURCESTRING(SInvalidSensorType, "Неверный тип датчика!");
KM_RESOURCESTRING(SAboveNSC, "Измеренное значение превысило НСХ!");

constexpr uint32_t kBULM516ValuesAddress = 638;
constexpr uint32_t kInternalArea = 9728;            // P memory
constexpr uint32_t kBULM516DecimalsAddress = 5072;  // P memory
// Exactly eight characters are copied and compared, without the terminating zero.
constexpr char kBULM516TrailerTag[] = "NEXTINFO";

// ReadStatisticPeriod and WriteStatisticPeriod share this field, and ResetStatistic reads the same
// address.
const TFixedMapPeriod kBULM516Period{{'I', 230, 2}, 1};

// The channel's one temperature, or nullptr when the operator changed the channel's structure.
TKavexDoubleParameter* SoleTemperature(const TChannel& aChannel) {
  // Null results both from a count other than one and from a single parameter of another type, so
  // callers must test the pointer before use.
  const std::vector<TParameter*> measured = aChannel.MeasuredParameters();
  return measured.size() == 1 ? dynamic_cast<TKavexDoubleParameter*>(measured[0]) : nullptr;
}

}  // namespace

uint32_t TDeviceBlockBULM516::RecordSize(uint16_t aArchivedMask, const uint8_t* aCodes) {
  // A record is 6 bytes of time plus 2 bytes per slot. Mask 0x0007 with one configuration code
  // equal to 4 gives 3 + 1 slots, hence 14 bytes. The size is at least 6, so it can be used as a
  // divisor, and at most 54.
  uint32_t slots = static_cast<uint32_t>(std::popcount(aArchivedMask));
  for (int i = 0; i < 8; ++i)
    if (aCodes[i] == 4 || aCodes[i] == 5) ++slots;
  return 6 + 2 * slots;
}

uint32_t TDeviceBlockBULM516::RecordCount(uint32_t aInternalKiB, uint32_t aPages, uint32_t aRecordSize,
                                          uint32_t aOffset, uint32_t aArea, bool aOverflowed) {
  // Areas below 2 mean the internal memory is still being filled; from 2 on, the internal area is
  // full and area - 2 pages lie behind the current one. With 4 KiB internal, 14-byte records, area
  // 3 and offset 140: 4096 / 14 = 292, plus 32768 / 14 = 2340, plus 140 / 14 = 10, gives 2642
  // records.
  const uint32_t internal = aInternalKiB * 1024 / aRecordSize;
  if (aOverflowed) return internal + aPages * PageSize / aRecordSize;
  if (aArea < 2) return aOffset / aRecordSize;
  return internal + (aArea - 2) * PageSize / aRecordSize + aOffset / aRecordSize;
}

float TDeviceBlockBULM516::ScaleFactor(uint8_t aCode) {
  static constexpr float kFactors[] = {1.0f, 0.5f, 0.2f, 0.1f, 0.05f, 0.02f, 0.01f, 0.005f, 0.002f, 0.001f};
  // Code 3 gives 0.1, so a stored 253 becomes 25.3. A code past the table leaves the stored number
  // unscaled.
  return aCode < std::size(kFactors) ? kFactors[aCode] : 1.0f;
}

void TDeviceBlockBULM516::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

bool TDeviceBlockBULM516::InitializeDevice() {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  std::array<uint8_t, 2> archived{}, active{};
  std::array<uint8_t, Channels16> decimals{};
  // All reads come before the first AddChannel, so a failed read leaves no partly built channel
  // list.
  if (!terminal->Read('I', 232, 2, archived.data()) || !terminal->Read('I', 190, 2, active.data()) ||
      !terminal->Read('P', kBULM516DecimalsAddress, decimals.size(), decimals.data()))
    return false;
  const uint16_t activeMask = LittleU16(active.data());
  for (int i = 0; i < Channels16; ++i) {
    TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
    channel->SetName(Format("%s %d", LoadResString(SChannel).c_str(), i + 1));
    auto parameter = TKavexDoubleParameter::CreateParameter(channel, TDoubleParameterType::dptTemperatureCelsiusOne);
    // Channel 3 (i = 2) gets address 638 + 8 = 646, the same place ReadDevice takes its value from
    // in the block it reads at once.
    parameter->InitializeParameter('R', static_cast<int32_t>(kBULM516ValuesAddress + 4 * i), 4, false);
    parameter->SetActive(WordBit(activeMask, i));
    parameter->SetDecimal(decimals[i]);
    channel->AddParameter(std::move(parameter));
  }
  return TKavexDevice::InitializeDevice();
}

bool TDeviceBlockBULM516::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  std::array<uint8_t, 64> values{};
  std::array<uint8_t, 2> aboveNSC{}, wrongType{}, connection{}, active{};
  uint8_t flags = 0, damaged = 0;
  if (!terminal->Read('R', kBULM516ValuesAddress, values.size(), values.data()) ||
      !terminal->Read('R', 738, 2, aboveNSC.data()) || !terminal->Read('R', 740, 2, wrongType.data()) ||
      !terminal->Read('R', 750, 2, connection.data()) || !terminal->Read('I', 190, 2, active.data()) ||
      !terminal->Read('R', 49, 1, &flags) || !terminal->Read('R', 743, 1, &damaged))
    return false;
  // Damaged memory, or error text already present at this point, ends the poll here, before a
  // channel or value is touched.
  if (damaged != 0) AppendError(LoadResString(SMemoryDamaged));
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  if ((flags & 1) != 0) AppendWarning(LoadResString(SStatisticMemoryOverflowed));
  // The mask is read again on each poll, so a channel switched on or off in the instrument is
  // followed without rebuilding the channels.
  const uint16_t activeMask = LittleU16(active.data());
  for (int i = 0; i < Channels16 && static_cast<size_t>(i) < Channels().size(); ++i) {
    TChannel& channel = *Channels()[static_cast<size_t>(i)];
    TKavexDoubleParameter* parameter = SoleTemperature(channel);
    if (parameter == nullptr) {
      // Only this channel is put in error; the loop goes on, so the remaining channels still get
      // their values.
      channel.SetErrorFlag(true);
      channel.SetErrorString(LoadResString(SInvalidXMVChannelConfiguration));
      continue;
    }
    if (!WordBit(activeMask, i)) {
      // Cleared with the other error marks before the next poll.
      parameter->SetDormant(true);
      continue;
    }
    // The first matching condition wins, so a sensor with a connection fault is reported as such
    // even when its other bits are set too. A value is stored only when none of the three is set.
    if (WordBit(LittleU16(connection.data()), i))
      parameter->SetError(LoadResString(SSensorConnectionOrSettings));
    else if (WordBit(LittleU16(wrongType.data()), i))
      parameter->SetError(LoadResString(SInvalidSensorType));
    else if (WordBit(LittleU16(aboveNSC.data()), i))
      parameter->SetError(LoadResString(SAboveNSC));
    else
      parameter->SetValue(FixedMapFloat(values.data() + 4 * i));
    channel.SetErrorFlag(channel.AreAllMeasuredParametersInError());
  }
  return true;
}

bool TDeviceBlockBULM516::SynchronizeDateTime() {
  return WriteFixedMapClock(*CommunicationTerminalKavex(), {'R', 0, TFixedMapClockForm::SixBytes});
}

bool TDeviceBlockBULM516::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadFixedMapPeriod(*CommunicationTerminalKavex(), kBULM516Period, aPeriodMs);
}

bool TDeviceBlockBULM516::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteFixedMapPeriod(*CommunicationTerminalKavex(), kBULM516Period, aPeriodMs);
}

bool TDeviceBlockBULM516::DownloadStatistic(TBytes& aData, bool, const TProgressProcedure& aProgress) {
  // The caller's data is emptied first and filled only by the move at the end, so a failed read
  // never leaves a partial archive. The overflow argument is ignored: bit 0 of the instrument's
  // own flags byte decides.
  aData.clear();
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  std::array<uint8_t, 2> mask{}, offset{};
  std::array<uint8_t, 8> codes{};
  std::array<uint8_t, Channels16> scales{};
  uint8_t internalKiB = 0, pages = 0, area = 0, flags = 0;
  if (!terminal->Read('I', 232, 2, mask.data()) || !terminal->Read('I', 32, 8, codes.data()) ||
      !terminal->Read('I', 234, 1, &internalKiB) || !terminal->Read('R', 749, 1, &pages) ||
      !terminal->Read('R', 46, 2, offset.data()) || !terminal->Read('R', 48, 1, &area) ||
      !terminal->Read('R', 49, 1, &flags) || !terminal->Read('I', 206, scales.size(), scales.data()))
    return false;
  const uint32_t size = RecordSize(LittleU16(mask.data()), codes.data());
  const uint32_t count = RecordCount(internalKiB, pages, size, LittleU16(offset.data()), area, (flags & 1) != 0);
  if (aProgress) aProgress(0);

  // Where each record lies. The serial line addresses 16 bits, so a record it cannot reach (an
  // external page from the third on, a large internal area) refuses the download instead of
  // reading another place that answers to the same low address bits.
  struct TPlace {
    char Memory;
    uint32_t Address;
  };
  // The whole list is built before the first record is read, so an archive beyond the link's reach
  // throws at once and not halfway through a long transfer.
  std::vector<TPlace> places;
  places.reserve(count);
  // Area 1 is the internal memory and 2 to 10 are the external pages; without internal memory the
  // records start on the first page.
  uint32_t current = internalKiB == 0 ? 2 : 1, at = 0;
  for (uint32_t r = 0; r < count && current <= 10; ++r) {
    const bool internal = current == 1;
    const TPlace place = internal ? TPlace{'P', kInternalArea + at} : TPlace{'F', (current - 2) * PageSize + at};
    // The sum is taken in 64 bits so that it cannot wrap. Internal records start at 9728, which
    // leaves 65536 - 9728 = 55808 reachable bytes for them.
    if (uint64_t{place.Address} + size > 0x10000)
      throw std::runtime_error(LoadResStringFormat(SStatisticBeyondLink, {std::to_string(uint64_t{count} * size)}));
    places.push_back(place);
    at += size;
    // A record is never split between areas. With 14-byte records the last one on a page starts at
    // 32746; the next would start at 32760 and end past 32768, so it moves to offset 0 of the next
    // area.
    if (at + size > (internal ? uint32_t{internalKiB} * 1024 : PageSize)) {
      ++current;
      at = 0;
    }
  }
  TBytes data(size_t{count} * size, 0);
  for (size_t r = 0; r < places.size(); ++r) {
    if (!terminal->Read(places[r].Memory, places[r].Address, static_cast<uint16_t>(size), data.data() + r * size))
      return false;
    if (aProgress) aProgress(FixedMapPercent((r + 1) * size, data.size()));
  }
  // The trailer is 8 bytes of tag, 2 of mask, 2 of record size with the low byte first, and 16
  // scale codes: 28 in all, equal to TrailerSize. With no records the data is the trailer alone,
  // which ParseStatistic accepts and stores nothing from.
  data.insert(data.end(), kBULM516TrailerTag, kBULM516TrailerTag + 8);
  data.insert(data.end(), mask.begin(), mask.end());
  data.push_back(static_cast<uint8_t>(size));
  data.push_back(static_cast<uint8_t>(size >> 8));
  data.insert(data.end(), scales.begin(), scales.end());
  aData = std::move(data);
  return true;
}

bool TDeviceBlockBULM516::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  if (aData.size() < TrailerSize) return false;
  const uint8_t* trailer = aData.data() + aData.size() - TrailerSize;
  if (std::memcmp(trailer, kBULM516TrailerTag, 8) != 0) return false;
  const uint16_t mask = LittleU16(trailer + 8);
  const uint32_t size = LittleU16(trailer + 10);
  // Six bytes hold the time, so a smaller size cannot be a record, and a size of zero would keep
  // the loop below from advancing.
  if (size < 6) return false;
  std::array<float, Channels16> factors{};
  for (int i = 0; i < Channels16; ++i) factors[static_cast<size_t>(i)] = ScaleFactor(trailer[12 + i]);
  const size_t records = aData.size() - TrailerSize;
  bool timeKnown = false;
  int64_t time = 0;
  // Stops at the last whole record; leftover bytes before the trailer are ignored.
  for (size_t offset = 0; offset + size <= records; offset += size) {
    const uint8_t* record = aData.data() + offset;
    int64_t read = 0;
    // An impossible date keeps the time before it; a first record without one is not stored.
    if (KavexTimeToUnixMs(record, read)) {
      time = read;
      timeKnown = true;
    }
    TFieldDataArray row;
    uint32_t slot = 0;
    for (int i = 0; i < Channels16 && static_cast<size_t>(i) < Channels().size(); ++i) {
      const TChannel& channel = *Channels()[static_cast<size_t>(i)];
      const bool archived = WordBit(mask, i);
      // Slots are packed without gaps for channels left out of the archive. With mask 0x0005,
      // channel 1 is at offset 6 and channel 3 at 8. The slot is counted before the parameter is
      // checked, so a channel with a changed structure does not shift those after it.
      const uint32_t at = 6 + 2 * slot;
      if (archived) ++slot;
      TKavexDoubleParameter* parameter = SoleTemperature(channel);
      if (parameter == nullptr) {
        row.push_back(channel.CommentFieldData(LoadResString(SInvalidXMVChannelConfiguration)));
        continue;
      }
      if (!archived) {
        row.push_back(parameter->CommentFieldData(LoadResString(SParameterNotInStatistic)));
        continue;
      }
      if (at + 2 > size) continue;  // a trailer whose mask promises more slots than the record has
      // The stored word is signed: 0xFF9C is -100, which with factor 0.1 gives -10.0. Without the
      // int16_t cast it would come out as a large positive value.
      const float value =
          static_cast<float>(static_cast<int16_t>(LittleU16(record + at))) * factors[static_cast<size_t>(i)];
      row.push_back(MeasureFieldData(*parameter, static_cast<double>(value)));
    }
    if (timeKnown) WriteToDatabaseDownload(time, row, TDataSource::dsAutomaticStatistic);
    if (aProgress) aProgress(FixedMapPercent(offset, aData.size()));
  }
  return true;
}

bool TDeviceBlockBULM516::ResetStatistic() {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  uint32_t period = 0, mask = 0;
  // Both fields are read before anything is written, so a failed read leaves the instrument
  // unchanged. The mask goes back to its own address with the same value; the period is written to
  // address 50, not to 230 where it was read.
  if (!ReadFixedMapField(*terminal, {'I', 230, 2}, period) || !ReadFixedMapField(*terminal, {'I', 232, 2}, mask))
    return false;
  if (!WriteFixedMapField(*terminal, {'I', 232, 2}, mask)) return false;
  return WriteFixedMapField(*terminal, {'I', 50, 2}, period);
}

std::vector<TDeviceAlias> TDeviceBlockBULM516::DeviceAliases() const {
  return {MakeDeviceAlias(6, LoadResString(SBULM516Name),
                          FamilyDescription(6, SBULM516Sentence) + "\r\n" + LoadResString(SBULM516Outputs))};
}

TDeviceType TDeviceBlockBULM516::DeviceType() const {
  // Only the serial terminal is listed, the link whose 16-bit addressing DownloadStatistic checks
  // each record against.
  return MakeKavexDeviceType("{395B4B4C-BAC4-4D1D-9255-C79D93200FAF}", {"TCommunicationTerminalKavexCOM"}, {}, {});
}

void RegisterDeviceBlockBULM516Classes() {
  RegisterDeviceClass<TDeviceBlockBULM516>("TDeviceBlockBULM516");
  // Each English text is tied to its Russian default by the address of the resource string, so a
  // new string needs an entry here as well.
  AddEnglishResourceStrings({
      {&SBULM516Name, "BULM-5/16"},
      {&SBULM516Sentence, "which is a stationary desktop display unit in a black plastic case with a LED indicator."},
      {&SBULM516Outputs, "The device has 8 relays, or 8 opto-isolators, or has no output devices at all."},
      {&SMemoryDamaged, "Device memory is damaged!"},
      {&SInvalidSensorType, "Invalid sensor type!"},
      {&SAboveNSC, "The measured value exceeded sensor NSC!"},
  });
}

}  // namespace km
