#include "instruments/DeviceMARN4Unit.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "base/LanguageManagerUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"
#include "instruments/KavexTimeUnit.h"
#include "instruments/MeasureAttributeUnit.h"
#include "model/CalculatedDoubleParameterUnit.h"
#include "model/ChannelUnit.h"
#include "model/DevicesUnit.h"

namespace km {

// Defined outside the unnamed namespace because the header declares it for use elsewhere; the
// texts further down stay local to this unit.
KM_RESOURCESTRING(SPressureSensorManualValue,
                  "Сенсор давления неисправен или отсутствует, используется ручное значение");

namespace {

constexpr int32_t kCategoryMARN4 = 8;
constexpr uint32_t kMARN4ConfigurationAddress = 0x1800;
constexpr uint32_t kMARN4PeriodAddress = 0x1802;
constexpr uint32_t kMARN4ClockAddress = 80;
// The portable status word takes bytes 78 and 79. The live block is read from R[0], so the same
// number serves as an offset in the block and as the R address that ResetStatistic reads and
// writes.
constexpr size_t kPortableStatus = 78;
constexpr size_t kPortableLength = 76;
constexpr int kPortableOverflowBit = 7;
constexpr size_t kSPStatus = 72;
// П-У.
constexpr uint32_t kPUConfigurationAddress = 176;
constexpr uint32_t kPUDecimalsAddress = 256;
constexpr uint32_t kPULengthAddress = 220;
constexpr uint32_t kPUPeriodAddress = 224;
constexpr size_t kPUStatus = 84;
constexpr size_t kPUPressureSensor = 95;
constexpr int32_t kPUOxygen = 32;
constexpr int32_t kPUCarbonDioxide = 36;
constexpr int32_t kPUCarbonDioxide2 = 40;
// Both this bit and the next belong to the four-byte configuration word at I[176], not to the
// status word of the live block. ReadDevice therefore reads the configuration again on each poll
// to report the overflow.
constexpr int kPUOverflowBit = 24;
constexpr int kPUArchiveControlBit = 26;
constexpr size_t kPURecord = 16;

KM_RESOURCESTRING(SPressureSensorDefaultValue,
                  "Сенсор давления неисправен или отсутствует, используется значение по умолчанию");
KM_RESOURCESTRING(SPressureSensorFailure, "Сенсор давления неисправен!");
KM_RESOURCESTRING(SMARN4SPName, "МАРН-4 С-П");
KM_RESOURCESTRING(SMARN4PKVName, "МАРН-4 П-К-В");
KM_RESOURCESTRING(SMARN4PDVName, "МАРН-4 П-Д-В");
KM_RESOURCESTRING(SMARN4PUName, "МАРН-4 П-У");
KM_RESOURCESTRING(SMARN4SPSentence,
                  "представляющий собой стационарный прибор в сером пластиковом корпусе с однострочным сегментным "
                  "светодиодным индикатором.");
KM_RESOURCESTRING(SMARN4SPRelays, "Прибор имеет 2 реле.");
KM_RESOURCESTRING(SMARN4PKVSentence,
                  "представляющий собой портативный прибор, выполненный в чёрном металлическом корпусе с "
                  "однострочным жидкокристаллическим индикатором.");
KM_RESOURCESTRING(SMARN4PDVSentence,
                  "представляющий собой портативный прибор, выполненный в чёрном пластиковом корпусе с "
                  "двухстрочным жидкокристаллическим индикатором.");
KM_RESOURCESTRING(SMARN4PUSentence,
                  "представляющий собой стационарный прибор, выполненный в светлом пластиковом корпусе с "
                  "TFT-индикатором.");

// The eight gas slots: slot i lies at R[4·i], is announced by configuration bit 8 + i and
// reported faulty by status bit 8 + i; its archive value is the i16 over the scale.
struct TGasSlot {
  TDoubleParameterType Type;
  double Scale;
};
// The order of the rows is part of the protocol, since the index yields the address, the
// configuration bit and the fault bit. Slot 2, for example, has its float at R[8] and uses bit 10
// in both words. The scales are doubles, so dividing a raw archive integer keeps the fraction:
// 2095 in slot 1 becomes 20.95.
constexpr std::array<TGasSlot, 8> kSlots = {{
    {TDoubleParameterType::dptCH4PercentTwo, 100},
    {TDoubleParameterType::dptO2PercentOne, 100},
    {TDoubleParameterType::dptCO2PPMZero, 100},
    {TDoubleParameterType::dptCOMGM3Zero, 10},
    {TDoubleParameterType::dptNH3MGM3One, 10},
    {TDoubleParameterType::dptH2SMGM3One, 10},
    {TDoubleParameterType::dptNO2MGM3One, 10},
    {TDoubleParameterType::dptSO2MGM3One, 10},
}};

// Address to fault bit of the portable models.
const std::map<int32_t, int>& FaultBits() {
  // Built once, on the first call, and shared afterwards. The entries run from 0 -> 8 and 4 -> 9
  // up to 28 -> 15.
  static const std::map<int32_t, int> bits = [] {
    std::map<int32_t, int> map;
    for (int i = 0; i < 8; ++i) map[4 * i] = 8 + i;
    return map;
  }();
  return bits;
}

const std::array<TStatusBit, 1> kPortableErrors = {{{0, &SFlashMemoryFailure}}};
// The two portable models number their battery bits differently: bit 5 is a low battery here but a
// critical one on П-Д-В, where bit 6 means low. Their tables cannot be merged. Bit 1, the pressure
// sensor, is in neither table because its warning also depends on which gases are fitted.
const std::array<TStatusBit, 2> kPKVWarnings = {{{5, &SBatteryLow}, {7, &SStatisticMemoryOverflowed}}};
const std::array<TStatusBit, 1> kPDVCriticalWarning = {{{5, &SBatteryCritical}}};
const std::array<TStatusBit, 2> kPDVWarnings = {{{6, &SBatteryLow}, {7, &SStatisticMemoryOverflowed}}};
const std::array<TStatusBit, 4> kPUErrors = {
    {{8, &SLSEGeneratorFailure}, {1, &SConfigurationMissing}, {2, &SFlashMemoryFailure}, {3, &SADCFailure}}};
const std::array<TStatusBit, 2> kPUWarnings = {{{0, &SClockOutOfSync}, {4, &STFTIndicatorFailure}}};
const std::array<TStatusBit, 1> kPUConfigurationWarnings = {{{kPUOverflowBit, &SStatisticMemoryOverflowed}}};

// The float of a parameter's address within a live block; false for an address outside it
// (a device file edited by hand).
bool BlockFloat(std::span<const uint8_t> aBlock, int32_t aAddress, float& aValue) {
  // The sign has to be tested before the cast. An address of -4 would become a huge unsigned
  // number, adding 4 would wrap it to 0, and the size test would pass. In a 128-byte block the
  // last address accepted is 124.
  if (aAddress < 0 || static_cast<size_t>(aAddress) + 4 > aBlock.size()) return false;
  aValue = FixedMapFloat(aBlock.data() + aAddress);
  return true;
}

void AddGasParameter(TChannel& aChannel, size_t aSlot) {
  auto parameter = TKavexDoubleParameter::CreateParameter(&aChannel, kSlots[aSlot].Type);
  parameter->InitializeParameter('R', static_cast<int32_t>(4 * aSlot), 4, true);
  aChannel.AddParameter(std::move(parameter));
}

// The configuration word of С-П, П-К-В and П-Д-В; false when the read fails.
bool ReadGasConfiguration(TKavexDevice& aDevice, uint32_t& aWord) {
  return ReadFixedMapField(*aDevice.CommunicationTerminalKavex(), {'I', kMARN4ConfigurationAddress, 2}, aWord);
}

TDeviceAlias MARN4Alias(const TResourceString& aName, const TResourceString& aSentence) {
  return MakeDeviceAlias(kCategoryMARN4, LoadResString(aName), FamilyDescription(kCategoryMARN4, aSentence));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// С-П

bool TDeviceMARN4SP::InitializeDevice() {
  uint32_t configuration = 0;
  // The configuration is read before the channel is added, so a failed read returns without
  // leaving an empty channel behind.
  if (!ReadGasConfiguration(*this, configuration)) return false;
  TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
  channel->SetName(LoadResString(SChannel1));
  for (size_t slot = 0; slot < kSlots.size(); ++slot)
    if (((configuration >> (8 + slot)) & 1) != 0) {
      // The loop ends at the lowest announced slot, because this model has a single sensor. A word
      // of 0x0500 has bits 8 and 10 set and yields only slot 0. With none of bits 8 to 15 set the
      // channel stays empty, which ReadDevice allows for.
      AddGasParameter(*channel, slot);
      break;
    }
  return TKavexDevice::InitializeDevice();
}

bool TDeviceMARN4SP::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  std::array<uint8_t, 128> block{};
  if (!CommunicationTerminalKavex()->Read('R', 0, block.size(), block.data())) return false;
  // One status byte covers the whole device: bit 4 is the sensor failure, bit 5 the flash memory
  // failure and bit 6 the pressure sensor. The per-slot fault bits of the portable models are not
  // used here.
  const uint8_t status = block[kSPStatus];
  if ((status >> 5 & 1) != 0) AppendError(LoadResString(SFlashMemoryFailure));
  // The flag follows from the collected text, so an error that must stop the poll has to be
  // appended before this line.
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  const std::vector<TKavexDoubleParameter*> parameters = MeasuredDoubleParameters(*this);
  // A device whose configuration announced no gas is still a successful poll; front() on the empty
  // vector would be undefined.
  if (parameters.empty()) return true;
  TKavexDoubleParameter* parameter = parameters.front();
  const int32_t address = parameter->Address();
  // Addresses 0, 4 and 8 are slots 0 to 2: methane, oxygen and carbon dioxide. For the other gases
  // the state of the pressure sensor is not reported.
  if ((address == 0 || address == 4 || address == 8) && (status >> 6 & 1) != 0)
    AppendWarning(LoadResString(SPressureSensorDefaultValue));
  float value = 0;
  // A failed sensor gets the error text in place of a value, so the float in the block is not
  // shown as a measurement. An address outside the block sets neither.
  if ((status >> 4 & 1) != 0)
    parameter->SetError(LoadResString(SSensorFailure));
  else if (BlockFloat(block, address, value))
    parameter->SetValue(value);
  return true;
}

std::vector<TDeviceAlias> TDeviceMARN4SP::DeviceAliases() const {
  TDeviceAlias alias = MARN4Alias(SMARN4SPName, SMARN4SPSentence);
  alias.Description += "\r\n" + LoadResString(SMARN4SPRelays);
  return {alias};
}

TDeviceType TDeviceMARN4SP::DeviceType() const {
  return MakeKavexDeviceType("{9E08CC4B-34FD-42C0-9F70-2D592EDF6BC0}", {"TCommunicationTerminalKavexUSB"}, {4104}, {1});
}

// ---------------------------------------------------------------------------------------------
// П-К-В and П-Д-В

void TDeviceMARN4Portable::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

bool TDeviceMARN4Portable::InitializeDevice() {
  uint32_t configuration = 0;
  if (!ReadGasConfiguration(*this, configuration)) return false;
  TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
  channel->SetName(LoadResString(SChannel1));
  // Unlike С-П, each announced slot gets a parameter. A word of 0x0500 creates slots 0 and 2, at
  // addresses 0 and 8. ParseStatistic relies on this set, because an archive record holds two
  // bytes for each fitted gas and nothing for the rest.
  for (size_t slot = 0; slot < kSlots.size(); ++slot)
    if (((configuration >> (8 + slot)) & 1) != 0) AddGasParameter(*channel, slot);
  return TKavexDevice::InitializeDevice();
}

bool TDeviceMARN4Portable::ReadLiveBlock(std::array<uint8_t, 128>& aBlock) {
  return CommunicationTerminalKavex()->Read('R', 0, aBlock.size(), aBlock.data());
}

bool TDeviceMARN4Portable::HasPressureCompensatedGas() const { return !FindKavexParameters({0, 4, 8}).empty(); }

void TDeviceMARN4Portable::SetGasValues(const std::array<uint8_t, 128>& aBlock) {
  const std::span<const uint8_t> status(aBlock.data() + kPortableStatus, 2);
  for (TKavexDoubleParameter* parameter : MeasuredDoubleParameters(*this)) {
    const auto fault = FaultBits().find(parameter->Address());
    float value = 0;
    // The fault bit takes precedence over the float. An address missing from the map has no fault
    // bit and goes straight to the bounds-checked read, so an unusual address leaves the parameter
    // untouched at worst.
    if (fault != FaultBits().end() && FixedMapBit(status, fault->second))
      parameter->SetError(LoadResString(SSensorFailure));
    else if (BlockFloat(aBlock, parameter->Address(), value))
      parameter->SetValue(value);
  }
}

bool TDeviceMARN4Portable::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed,
                                             const TProgressProcedure& aProgress) {
  // Both portable models use this one archive description. The lookup result is dereferenced at
  // once, so the name must match an existing entry.
  return DownloadFixedMapArchive(*CommunicationTerminalKavex(), *FindFixedMapArchive("MARN4PKV"), aData,
                                 aTreatAsOverflowed, aProgress);
}

bool TDeviceMARN4Portable::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  // Slots without a parameter stay null and are skipped in the row loop, since they take no bytes
  // in a record. With slots 0 and 2 fitted, a record is four bytes: the first two for slot 0, the
  // next two for slot 2.
  std::array<TKavexDoubleParameter*, 8> slots{};
  for (size_t slot = 0; slot < slots.size(); ++slot)
    slots[slot] = FindKavexParameter<TKavexDoubleParameter>(static_cast<int32_t>(4 * slot));
  auto marker = [&](size_t aAt, const char* aText) {
    // The length is compared first, so std::equal does not run past the end. The subtraction
    // cannot wrap, because p moves only after the bytes it passes were checked to exist.
    return aData.size() - aAt >= 4 && std::equal(aText, aText + 4, aData.begin() + static_cast<ptrdiff_t>(aAt));
  };
  // Zero means that no header has been seen yet. Records met in that state are still consumed, to
  // keep the position right, but are not stored.
  int64_t time = 0;
  uint32_t period = 0;
  size_t p = 0;
  while (aData.size() - p >= 2) {
    const size_t start = p;
    if (marker(p, "NEXT")) break;
    if (marker(p, "TIME")) {
      // A header cut off by the end of the data has no time to give.
      if (aData.size() - p < 16) break;
      int64_t header = 0;
      if (!KavexTimeToUnixMs(aData.data() + p + 4, header))
        throw std::runtime_error(LoadResString(SStatisticParseError));
      const uint32_t headerPeriod = FixedMapUnsigned({aData.data() + p + 10, 2});
      // Set one period back because the step below adds a period before each record, the first
      // included. With a header of 12:00:00 and a period of 60 s, time starts at 11:59:00, the
      // first record gets 12:00:00 and the second 12:01:00.
      time = header - int64_t{headerPeriod} * 1000;
      period = headerPeriod;
      p += 16;
    }
    if (time != 0) time += int64_t{period} * 1000;
    TFieldDataArray row;
    for (size_t slot = 0; slot < slots.size(); ++slot) {
      if (slots[slot] == nullptr) continue;
      // A record cut short by the end of the data is dropped whole, as its row has not been
      // written yet. The result is then true if some header was read.
      if (aData.size() - p < 2) return time != 0;
      // The cast restores the sign: the bytes of 0xFFF6 read as 65526 unsigned, but as -10 after
      // it, which at a scale of 100 is -0.1.
      const auto raw = static_cast<int16_t>(FixedMapUnsigned({aData.data() + p, 2}));
      row.push_back(MeasureFieldData(*slots[slot], raw / kSlots[slot].Scale));
      p += 2;
    }
    if (time != 0) WriteToDatabaseDownload(time, row, TDataSource::dsAutomaticStatistic);
    if (aProgress) aProgress(FixedMapPercent(p, aData.size()));
    // Without a gas parameter, data other than the two markers advances nothing: the rest of
    // the data cannot be read, and the parse fails rather than loop on it.
    if (p == start) return false;
  }
  return time != 0;
}

bool TDeviceMARN4Portable::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  // The field is two bytes wide, so it can hold at most 65535, while П-У keeps its period in four
  // bytes.
  return ReadFixedMapPeriod(*CommunicationTerminalKavex(), {{'I', kMARN4PeriodAddress, 2}}, aPeriodMs);
}

bool TDeviceMARN4Portable::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteFixedMapPeriod(*CommunicationTerminalKavex(), {{'I', kMARN4PeriodAddress, 2}}, aPeriodMs);
}

bool TDeviceMARN4Portable::SynchronizeDateTime() {
  // П-У has its clock at the same address but takes Unix seconds; the six-byte form here matches
  // the time in the archive headers, which is also six bytes.
  return WriteFixedMapClock(*CommunicationTerminalKavex(), {'R', kMARN4ClockAddress, TFixedMapClockForm::SixBytes});
}

bool TDeviceMARN4Portable::ResetStatistic() {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  // Zeroing the stored length comes first. If a later step fails, the method returns false
  // although the length has already been cleared.
  if (!WriteFixedMapField(*terminal, {'R', kPortableLength, 2}, 0)) return false;
  uint32_t flags = 0;
  if (!ReadFixedMapField(*terminal, {'R', kPortableStatus, 2}, flags)) return false;
  // The status word is written back only when the overflow bit is set, and then with the other
  // bits as they were read: 0x0181 becomes 0x0101.
  if ((flags >> kPortableOverflowBit & 1) == 0) return true;
  return WriteFixedMapField(*terminal, {'R', kPortableStatus, 2}, flags & ~(1u << kPortableOverflowBit));
}

bool TDeviceMARN4PKV::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  std::array<uint8_t, 128> block{};
  if (!ReadLiveBlock(block)) return false;
  const std::span<const uint8_t> status(block.data() + kPortableStatus, 2);
  AppendStatusErrors(*this, status, kPortableErrors);
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  // The sensor bit alone is not enough for a warning; a device with only gases such as ammonia
  // stays silent. This model falls back on a manually entered pressure, П-Д-В on a default one,
  // hence the different texts.
  if (FixedMapBit(status, 1) && HasPressureCompensatedGas()) AppendWarning(LoadResString(SPressureSensorManualValue));
  AppendStatusWarnings(*this, status, kPKVWarnings);
  SetGasValues(block);
  return true;
}

std::vector<TDeviceAlias> TDeviceMARN4PKV::DeviceAliases() const {
  return {MARN4Alias(SMARN4PKVName, SMARN4PKVSentence)};
}

TDeviceType TDeviceMARN4PKV::DeviceType() const {
  return MakeKavexDeviceType("{D7A9415F-A0B2-4768-9B95-4A4C6597ED99}", {"TCommunicationTerminalKavexUSB"}, {4107},
                             {2, 3, 4, 5});
}

bool TDeviceMARN4PDV::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  std::array<uint8_t, 128> block{};
  if (!ReadLiveBlock(block)) return false;
  const std::span<const uint8_t> status(block.data() + kPortableStatus, 2);
  // The critical battery is told even when a device error stops the poll.
  AppendStatusWarnings(*this, status, kPDVCriticalWarning);
  // From here the order is that of П-К-В: errors first, and the remaining warnings and gas values
  // only if there were none.
  AppendStatusErrors(*this, status, kPortableErrors);
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  if (FixedMapBit(status, 1) && HasPressureCompensatedGas()) AppendWarning(LoadResString(SPressureSensorDefaultValue));
  AppendStatusWarnings(*this, status, kPDVWarnings);
  SetGasValues(block);
  return true;
}

std::vector<TDeviceAlias> TDeviceMARN4PDV::DeviceAliases() const {
  return {MARN4Alias(SMARN4PDVName, SMARN4PDVSentence)};
}

TDeviceType TDeviceMARN4PDV::DeviceType() const {
  return MakeKavexDeviceType("{67FEA118-8DB7-46AB-8BD4-6FCB9620415E}", {"TCommunicationTerminalKavexUSB"}, {4106}, {1});
}

// ---------------------------------------------------------------------------------------------
// П-У

void TDeviceMARN4PU::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

bool TDeviceMARN4PU::InitializeDevice() {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  std::array<uint8_t, 4> configuration{};
  std::array<uint8_t, 2> decimals{};
  // Both reads must succeed before the channel is created. The first decimals byte belongs to
  // oxygen, the second to carbon dioxide on either of its two addresses.
  if (!terminal->Read('I', kPUConfigurationAddress, 4, configuration.data()) ||
      !terminal->Read('I', kPUDecimalsAddress, 2, decimals.data()))
    return false;
  TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
  channel->SetName(LoadResString(SChannel1));
  // Returns the stored parameter as a plain pointer for the nitrogen formula. The channel has
  // taken ownership, so the pointer must not be deleted.
  auto add = [&](TDoubleParameterType aType, uint8_t aDecimal, int32_t aAddress) {
    auto parameter = TKavexDoubleParameter::CreateParameter(channel, aType);
    parameter->SetDecimal(aDecimal);
    parameter->InitializeParameter('R', aAddress, 4, true);
    return static_cast<const TParameter*>(channel->AddParameter(std::move(parameter)));
  };
  const TParameter* oxygen = nullptr;
  const TParameter* carbonDioxide = nullptr;
  if (FixedMapBit(configuration, 0)) oxygen = add(TDoubleParameterType::dptO2PercentOne, decimals[0], kPUOxygen);
  if (FixedMapBit(configuration, 1))
    carbonDioxide = add(TDoubleParameterType::dptCO2PPMZero, decimals[1], kPUCarbonDioxide);
  if (FixedMapBit(configuration, 2))
    carbonDioxide = add(TDoubleParameterType::dptCO2PPMZero, decimals[1], kPUCarbonDioxide2);
  // Nitrogen has to come after the gases, because its formula refers to the parameters created
  // above.
  if (FixedMapBit(configuration, 3)) {
    auto nitrogen = std::make_unique<TCalculatedDoubleParameter>(channel);
    std::vector<const TParameter*> variables;
    if (oxygen != nullptr) variables.push_back(oxygen);
    if (carbonDioxide != nullptr) variables.push_back(carbonDioxide);
    const char* formulas[] = {"100", "100-X0", "100-X0-X1"};
    // The number of variables selects the formula, and at most two are pushed, so the index stays
    // within 0 to 2. The X numbers follow the order of pushing: with carbon dioxide alone it
    // becomes X0 and the formula is "100-X0".
    nitrogen->InitializeParameter(variables, formulas[variables.size()]);
    InitializeDoubleParameterType(*nitrogen, TDoubleParameterType::dptN2);
    // Takes the larger of the two settings: decimals of 1 and 2 show nitrogen with 2.
    nitrogen->SetDecimal(std::max(decimals[0], decimals[1]));
    channel->AddParameter(std::move(nitrogen));
  }
  return TKavexDevice::InitializeDevice();
}

bool TDeviceMARN4PU::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  // The size of 96 reaches exactly to the pressure sensor byte at offset 95, the last one used.
  std::array<uint8_t, 96> block{};
  std::array<uint8_t, 4> configuration{};
  if (!terminal->Read('R', 0, block.size(), block.data()) ||
      !terminal->Read('I', kPUConfigurationAddress, 4, configuration.data()))
    return false;
  const std::span<const uint8_t> status(block.data() + kPUStatus, 2);
  AppendStatusErrors(*this, status, kPUErrors);
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  if (block[kPUPressureSensor] != 0) AppendWarning(LoadResString(SPressureSensorFailure));
  AppendStatusWarnings(*this, status, kPUWarnings);
  AppendStatusWarnings(*this, configuration, kPUConfigurationWarnings);
  // Value and state run in parallel: i = 0, 1, 2 pairs the floats at 32, 36 and 40 with the state
  // bytes at 92, 93 and 94. A gas that is not fitted has no parameter and is passed over.
  for (int i = 0; i < 3; ++i) {
    const int32_t address = kPUOxygen + 4 * i;
    auto* parameter = FindKavexParameter<TKavexDoubleParameter>(address);
    if (parameter == nullptr) continue;
    // A null result means that the state byte carries no fault text, and only then is the float
    // taken as the value.
    if (const TResourceString* text = ValueStateText(block[92 + static_cast<size_t>(i)], HALVValueStateBits()))
      parameter->SetError(LoadResString(*text));
    else
      parameter->SetValue(FixedMapFloat(block.data() + address));
  }
  return true;
}

bool TDeviceMARN4PU::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) {
  return DownloadFixedMapArchive(*CommunicationTerminalKavex(), *FindFixedMapArchive("MARN4PU"), aData,
                                 aTreatAsOverflowed, aProgress);
}

bool TDeviceMARN4PU::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  auto* oxygen = FindKavexParameter<TKavexDoubleParameter>(kPUOxygen);
  auto* carbonDioxide = FindKavexParameter<TKavexDoubleParameter>(kPUCarbonDioxide);
  // Whichever address the carbon dioxide parameter has, its archive value is at offset 8 of the
  // record, so one pointer is enough.
  if (carbonDioxide == nullptr) carbonDioxide = FindKavexParameter<TKavexDoubleParameter>(kPUCarbonDioxide2);
  // Counts whole records only: 40 bytes give two records, and the last 8 bytes are ignored. Empty
  // data skips the loop and still returns true.
  for (size_t k = 0; (k + 1) * kPURecord <= aData.size(); ++k) {
    const uint8_t* record = aData.data() + k * kPURecord;
    const uint32_t time = FixedMapUnsigned({record, 4});
    // An erased or overflowed time would store the record in 1970 or 2106.
    if (time != 0 && time != 0xFFFFFFFF) {
      TFieldDataArray row;
      // A gas without a parameter adds nothing to the row, but its offset remains in the record.
      // This differs from the portable archive, where a missing gas shortens the record.
      if (oxygen != nullptr) row.push_back(MeasureFieldData(*oxygen, static_cast<double>(FixedMapFloat(record + 4))));
      if (carbonDioxide != nullptr)
        row.push_back(MeasureFieldData(*carbonDioxide, static_cast<double>(FixedMapFloat(record + 8))));
      WriteToDatabaseDownload(KavexUnixTimeToUnixMs(time), row, TDataSource::dsAutomaticStatistic);
    }
    if (aProgress) aProgress(FixedMapPercent(k * kPURecord, aData.size()));
  }
  return true;
}

bool TDeviceMARN4PU::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadFixedMapPeriod(*CommunicationTerminalKavex(), {{'I', kPUPeriodAddress, 4}}, aPeriodMs);
}

bool TDeviceMARN4PU::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteFixedMapPeriod(*CommunicationTerminalKavex(), {{'I', kPUPeriodAddress, 4}}, aPeriodMs);
}

bool TDeviceMARN4PU::SynchronizeDateTime() {
  return WriteFixedMapClock(*CommunicationTerminalKavex(), {'R', kMARN4ClockAddress, TFixedMapClockForm::UnixSeconds});
}

bool TDeviceMARN4PU::ResetStatistic() {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  const TFixedMapField configurationField{'I', kPUConfigurationAddress, 4};
  uint32_t configuration = 0;
  if (!ReadFixedMapField(*terminal, configurationField, configuration)) return false;
  // The configuration is written twice, with the length cleared in between. From 0x0500000F the
  // first write stores 0x0400000F, without bit 24; the second stores 0x0000000F, without bit 26.
  // The other bits keep the values read at the start. Each step runs only if the one before it
  // succeeded.
  configuration &= ~(1u << kPUOverflowBit);
  if (!WriteFixedMapField(*terminal, configurationField, configuration)) return false;
  if (!WriteFixedMapField(*terminal, {'I', kPULengthAddress, 4}, 0)) return false;
  configuration &= ~(1u << kPUArchiveControlBit);
  return WriteFixedMapField(*terminal, configurationField, configuration);
}

std::vector<TDeviceAlias> TDeviceMARN4PU::DeviceAliases() const { return {MARN4Alias(SMARN4PUName, SMARN4PUSentence)}; }

TDeviceType TDeviceMARN4PU::DeviceType() const {
  return MakeKavexDeviceType("{B641E5D1-8794-4274-B98A-91C519311F6F}", {"TCommunicationTerminalKavexUSB"}, {4114}, {1});
}

// Registers the four concrete models. The shared portable base is left out, as it defines no
// NewInstance, alias or device type of its own. The English texts are added in the same call.
void RegisterDeviceMARN4Classes() {
  RegisterDeviceClass<TDeviceMARN4SP>("TDeviceMARN4SP");
  RegisterDeviceClass<TDeviceMARN4PKV>("TDeviceMARN4PKV");
  RegisterDeviceClass<TDeviceMARN4PDV>("TDeviceMARN4PDV");
  RegisterDeviceClass<TDeviceMARN4PU>("TDeviceMARN4PU");
  AddEnglishResourceStrings({
      {&SPressureSensorManualValue, "The pressure sensor is broken or missing, manual pressure value is used"},
      {&SPressureSensorDefaultValue, "The pressure sensor is broken or missing, default pressure value is used"},
      {&SPressureSensorFailure, "The pressure sensor failed!"},
      {&SMARN4SPName, "MARN-4 S-P"},
      {&SMARN4PKVName, "MARN-4 P-K-V"},
      {&SMARN4PDVName, "MARN-4 P-D-V"},
      {&SMARN4PUName, "MARN-4 P-U"},
      {&SMARN4SPSentence, "which is a stationary device in a gray plastic case with a one-line segment LED indicator."},
      {&SMARN4SPRelays, "The device has 2 relays."},
      {&SMARN4PKVSentence, "which is a portable device in a black metal case with a one-line liquid crystal display."},
      {&SMARN4PDVSentence,
       "which is a portable device in a black plastic case with a two-line liquid crystal display."},
      {&SMARN4PUSentence, "stationary device in a light plastic case with a TFT indicator."},
  });
}

}  // namespace km
