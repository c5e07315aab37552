/*
 * Polls three kinds of Kavex instrument, turns their archives into database rows, and reads or
 * writes their archive period, clock and fill state. A poll starts with the shared part, which
 * reads the control and status words and gives up on a device error before a value is read. The
 * velocity model then judges three quantities at fixed addresses, while the humidity and gas
 * models use the channel that InitializeDevice builds from configuration held in the device. That
 * channel also sets the layout of their archive records, so it must exist before an archive is
 * parsed. Differences between models come in through the virtual addresses and bit numbers.
 */
#include "instruments/DeviceHALVUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/KavexTimeUnit.h"
#include "model/DevicesUnit.h"

#include <array>

namespace km {

namespace {

constexpr uint32_t kHALVFillAddress = 0;
constexpr uint32_t kHALVPeriodAddress = 4;
constexpr uint32_t kHALVControlAddress = 24;
// Holds the bitwise complement of the control word, so a write to the control word must be
// followed by one here.
constexpr uint32_t kHALVControlComplementAddress = 28;
// Counted from the lowest bit of the control word: ReadDevice reports it as a warning and
// ResetStatistic clears it.
constexpr int kHALVOverflowBit = 24;
// Set in the same write that clears the overflow bit.
constexpr int kClearedBit = 16;

// A clause that starts in lower case, handed to FamilyDescription together with the category; a
// new wording should keep that form.
KM_RESOURCESTRING(SHALVSentence,
                  "представляющий собой портативный прибор, выполненный в чёрном металлическом корпусе с "
                  "TFT-индикатором.");
KM_RESOURCESTRING(SHALVGARV801T, "ГАРВ-8-01 Т");
KM_RESOURCESTRING(SHALVDOLM3KT, "ДОЛМ-3 К-Т");
KM_RESOURCESTRING(SHALVKOLT2KPT, "КОЛТ-2 К-П-Т");
KM_RESOURCESTRING(SHALVMARN4PTV, "МАРН-4 П-Т-В");
KM_RESOURCESTRING(SHALVZORK5VKMT, "ЗОРК-5 В-К-М-Т");
KM_RESOURCESTRING(SHALVZORK5VCOMT, "ЗОРК-5 В-СО-М-Т");
KM_RESOURCESTRING(SHALVZORK5NKMT, "ЗОРК-5 Н-К-М-Т");
KM_RESOURCESTRING(SHALVZORK5NCOMT, "ЗОРК-5 Н-СО-М-Т");
KM_RESOURCESTRING(SHALVTULM6VMT, "ТУЛМ-6 В-М-Т");
KM_RESOURCESTRING(SHALVTULM6NMT, "ТУЛМ-6 Н-М-Т");

// The category is used twice, for the alias itself and for its description, so the two cannot
// disagree.
TDeviceAlias HALVAlias(int32_t aCategory, const TResourceString& aName) {
  return MakeDeviceAlias(aCategory, LoadResString(aName), FamilyDescription(aCategory, SHALVSentence));
}

uint32_t ReadU32(const std::array<uint8_t, 4>& aBytes) { return FixedMapUnsigned(aBytes); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TDeviceHALV

void TDeviceHALV::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

// Returns false both when a read fails and when the device reports an error, so the models' own
// ReadDevice stops in either case. Warnings do not stop the poll.
bool TDeviceHALV::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  std::array<uint8_t, 4> control{}, status{};
  if (!terminal->Read('I', kHALVControlAddress, 4, control.data())) return false;
  if (!terminal->Read('R', StatusAddress(), 4, status.data())) return false;
  // The third bit depends on the model: 7 for velocity, 8 for humidity and gas.
  const std::array<TStatusBit, 3> errors = {
      {{1, &SConfigurationMissing}, {2, &SFlashMemoryFailure}, {LSEFaultBit(), &SLSEGeneratorFailure}}};
  AppendStatusErrors(*this, status, errors);
  // The flag follows the whole error string, so the errors must be appended before this line.
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  const std::array<TStatusBit, 1> clock = {{{0, &SClockOutOfSync}}};
  AppendStatusWarnings(*this, status, clock);
  const std::array<TStatusBit, 1> overflow = {{{kHALVOverflowBit, &SStatisticMemoryOverflowed}}};
  AppendStatusWarnings(*this, control, overflow);
  return true;
}

bool TDeviceHALV::InitializeDevice() {
  // The velocity model is built when added and reads no configuration.
  if (MeasureAttributesCount() == 0) return TKavexDevice::InitializeDevice();
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  std::vector<TMeasureAttribute> attributes;
  // Both configuration reads come before the channel is created, so a failed read returns with no
  // channel added.
  if (!ReadMeasureAttributes(*terminal, MeasureAttributesAddress(), MeasureAttributesCount(), attributes)) return false;
  std::vector<uint8_t> display(DisplayConfigSize);
  if (!terminal->Read('I', DisplayConfigAddress(), DisplayConfigSize, display.data())) return false;
  auto channel = std::make_unique<TChannel>(this);
  channel->SetName(LoadResString(SChannel) + " 1");
  int32_t maxAddress = MaxAddress();
  {
    // The channel joins the device however the build ends.
    struct TAppend {
      // Channel is a reference to the local pointer, so the destructor moves out the channel with
      // whatever parameters it has by then. It runs at the end of the inner block, also when an
      // exception leaves the loop, and therefore before the base initialization below.
      TDeviceHALV* Device;
      std::unique_ptr<TChannel>& Channel;
      ~TAppend() { Device->AddChannel(std::move(Channel)); }
    } append{this, channel};
    // Six one-byte indexes into the attribute table lie at offsets 300 to 305 of the display
    // configuration; their order is the order in which parameters are added.
    for (uint32_t i = 0; i < 6; ++i) {
      const uint8_t index = display[DisplayQuantitiesOffset + i];
      // 255 marks an unused display position, so the channel may end up with fewer than six
      // parameters.
      if (index == 255) continue;
      AddConfiguredParameter(*this, *channel, attributes, index, true, maxAddress);
      // Stored on each pass rather than after the loop, so the device keeps the last stored
      // address if a later parameter throws.
      SetMaxAddress(maxAddress);
    }
  }
  return TKavexDevice::InitializeDevice();
}

bool TDeviceHALV::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) {
  // The archive is looked up by the model's name for it; an unknown name fails here before the
  // terminal is used.
  const TFixedMapArchive* archive = FindFixedMapArchive(ArchiveKind());
  if (archive == nullptr) return false;
  return DownloadFixedMapArchive(*CommunicationTerminalKavex(), *archive, aData, aTreatAsOverflowed, aProgress);
}

bool TDeviceHALV::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadFixedMapPeriod(*CommunicationTerminalKavex(), {{'I', kHALVPeriodAddress, 4}}, aPeriodMs);
}

bool TDeviceHALV::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteFixedMapPeriod(*CommunicationTerminalKavex(), {{'I', kHALVPeriodAddress, 4}}, aPeriodMs);
}

// The clock form is the same for the three models, but the address is not: 28 for velocity, 160
// for humidity and 240 for gas.
bool TDeviceHALV::SynchronizeDateTime() {
  return WriteFixedMapClock(*CommunicationTerminalKavex(), {'R', ClockAddress(), TFixedMapClockForm::Seconds2000});
}

// Zeroes the fill field first, then deals with the overflow mark if it is set. A failure in a
// later step returns false with the fill field already zero, so the operation is not all or
// nothing.
bool TDeviceHALV::ResetStatistic() {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  if (!WriteFixedMapField(*terminal, {'I', kHALVFillAddress, 4}, 0)) return false;
  std::array<uint8_t, 4> control{};
  if (!terminal->Read('I', kHALVControlAddress, 4, control.data())) return false;
  uint32_t word = ReadU32(control);
  // Without an overflow the zeroed fill field is enough, and the control word and its complement
  // stay untouched.
  if ((word >> kHALVOverflowBit & 1) == 0) return true;
  // Both bits change in one word: 0x01000000 becomes 0x00010000, and the complement written
  // afterwards is 0xFFFEFFFF. The other bits keep the values just read.
  word = (word | 1u << kClearedBit) & ~(1u << kHALVOverflowBit);
  if (!WriteFixedMapField(*terminal, {'I', kHALVControlAddress, 4}, word)) return false;
  return WriteFixedMapField(*terminal, {'I', kHALVControlComplementAddress, 4}, ~word);
}

bool TDeviceHALV::ReadConfiguredValues() {
  // Depends on the maximum address that InitializeDevice stored while building the channel.
  return PollConfiguredValues(*this, ValuesAddress(), ValueStatesAddress(), MaxAddress(), HALVValueStateBits());
}

// Records carry no quantity identifiers: slot j belongs to the j-th measured parameter that is
// available for statistics. The parameter list must therefore match, in number and order, the one
// the device recorded with, or values land under the wrong quantity.
bool TDeviceHALV::ParseConfiguredStatistic(const TBytes& aData, uint32_t aSkip, const TProgressProcedure& aProgress) {
  std::vector<TKavexDoubleParameter*> parameters;
  for (TKavexDoubleParameter* parameter : MeasuredDoubleParameters(*this))
    if (parameter->StatisticAvailable()) parameters.push_back(parameter);
  const size_t head = 4 + aSkip;
  // With three quantities a humidity record takes 4 + 3 + 15 = 22 bytes; with four, a gas record
  // takes 4 + 0 + 20 = 24. The head keeps the size above zero even with no parameters, so the loop
  // below still ends.
  const size_t size = head + 5 * parameters.size();
  // An incomplete record at the end is ignored, and empty data gives no rows but still succeeds.
  for (size_t offset = 0; offset + size <= aData.size(); offset += size) {
    const uint8_t* record = aData.data() + offset;
    TFieldDataArray row;
    for (size_t j = 0; j < parameters.size(); ++j) {
      const uint8_t* slot = record + head + 5 * j;
      // The fifth byte of a slot is its state. A state with a text puts that text in the row in
      // place of the number, so the row keeps one entry per parameter.
      if (const TResourceString* text = ValueStateText(slot[4], HALVValueStateBits()))
        row.push_back(parameters[j]->CommentFieldData(LoadResString(*text)));
      else
        row.push_back(MeasureFieldData(*parameters[j], static_cast<double>(FixedMapFloat(slot))));
    }
    WriteToDatabaseDownload(ConfiguredRecordTime(record), row, TDataSource::dsAutomaticStatistic);
    if (aProgress) aProgress(FixedMapPercent(offset + size, aData.size()));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Models

void TDeviceHALVVelocity::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  // The channel is fixed here, with three 4-byte values at R addresses 0, 4 and 8. The maximum
  // address is that of the last value, not the end of the block.
  TDeviceHALV::BuildDevice(aDeviceFeatures);
  auto channel = std::make_unique<TChannel>(this);
  channel->SetName(LoadResString(SChannel1));
  const std::array<std::pair<TDoubleParameterType, int32_t>, 3> quantities = {
      {{TDoubleParameterType::dptVelocityMPSTwo, 0},
       {TDoubleParameterType::dptFlowRateM3PHOne, 4},
       {TDoubleParameterType::dptTemperatureCelsiusOne, 8}}};
  for (const auto& [type, address] : quantities) {
    auto parameter = TKavexDoubleParameter::CreateParameter(channel.get(), type);
    parameter->InitializeParameter('R', address, 4, true);
    channel->AddParameter(std::move(parameter));
  }
  AddChannel(std::move(channel));
  SetMaxAddress(8);
  TKavexDevice::InitializeDevice();
}

bool TDeviceHALVVelocity::ReadDevice() {
  if (!TDeviceHALV::ReadDevice()) return false;
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  std::array<uint8_t, 12> values{};
  std::array<uint8_t, 4> sensor{};
  if (!terminal->Read('R', ValuesAddress(), 12, values.data())) return false;
  if (!terminal->Read('R', ValueStatesAddress(), 4, sensor.data())) return false;
  // Velocity and flow rate fail with bit 0 or 4, temperature with bit 1 or 4.
  const std::array<std::pair<int32_t, std::array<int, 2>>, 3> judged = {{{0, {0, 4}}, {4, {0, 4}}, {8, {1, 4}}}};
  for (const auto& [address, bits] : judged) {
    // The address serves both to find the parameter and as the offset into the 12 bytes read; a
    // quantity with no parameter at its address is skipped.
    auto* parameter = FindKavexParameter<TKavexDoubleParameter>(address);
    if (parameter == nullptr) continue;
    if (FixedMapBit(sensor, bits[0]) || FixedMapBit(sensor, bits[1]))
      parameter->SetError(LoadResString(SSensorFailure));
    else
      parameter->SetValue(FixedMapFloat(values.data() + address));
  }
  // Done after the loop because the channel's flag depends on the new state of its parameters
  // together.
  for (const auto& channel : Channels()) channel->SetErrorFlag(channel->AreAllMeasuredParametersInError());
  return true;
}

// A record has 20 bytes: time at 0, floats at 4, 8 and 12, and the state byte at 16; the last
// three bytes are not used. State 0x02 marks just the temperature as failed, while 0x10 marks all
// three quantities.
bool TDeviceHALVVelocity::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  constexpr size_t kRecord = 20;
  const std::array<std::pair<int32_t, std::array<int, 2>>, 3> judged = {{{0, {0, 4}}, {4, {0, 4}}, {8, {1, 4}}}};
  for (size_t offset = 0; offset + kRecord <= aData.size(); offset += kRecord) {
    const uint8_t* record = aData.data() + offset;
    const uint8_t state = record[16];
    TFieldDataArray row;
    for (const auto& [address, bits] : judged) {
      auto* parameter = FindKavexParameter<TKavexDoubleParameter>(address);
      if (parameter == nullptr) continue;
      // The same bit pairs as in the live poll, so a change to one table belongs in the other as
      // well.
      if ((state >> bits[0] & 1) != 0 || (state >> bits[1] & 1) != 0)
        row.push_back(parameter->CommentFieldData(LoadResString(SSensorFailure)));
      else
        row.push_back(MeasureFieldData(*parameter, static_cast<double>(FixedMapFloat(record + 4 + address))));
    }
    WriteToDatabaseDownload(ConfiguredRecordTime(record), row, TDataSource::dsAutomaticStatistic);
    if (aProgress) aProgress(FixedMapPercent(offset + kRecord, aData.size()));
  }
  return true;
}

std::vector<TDeviceAlias> TDeviceHALVVelocity::DeviceAliases() const { return {HALVAlias(13, SHALVGARV801T)}; }

TDeviceType TDeviceHALVVelocity::DeviceType() const {
  return MakeKavexDeviceType("{9E9F518E-440F-447A-9B27-CAC09E56677C}", {"TCommunicationTerminalKavexUSB"}, {4113}, {1});
}

// The short circuit matters: values are not polled once the common part has failed or found a
// device error.
bool TDeviceHALVHumidity::ReadDevice() { return TDeviceHALV::ReadDevice() && ReadConfiguredValues(); }

bool TDeviceHALVHumidity::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  // Three bytes between the time and the first slot are skipped, so the first value starts at
  // offset 7.
  return ParseConfiguredStatistic(aData, 3, aProgress);
}

std::vector<TDeviceAlias> TDeviceHALVHumidity::DeviceAliases() const {
  return {HALVAlias(2, SHALVDOLM3KT), HALVAlias(1, SHALVKOLT2KPT)};
}

TDeviceType TDeviceHALVHumidity::DeviceType() const {
  return MakeKavexDeviceType("{4EAF0BAE-A272-4ED6-9E60-A5734A4E77A0}", {"TCommunicationTerminalKavexUSB"}, {4116}, {2});
}

bool TDeviceHALVGas::ReadDevice() { return TDeviceHALV::ReadDevice() && ReadConfiguredValues(); }

bool TDeviceHALVGas::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  // The first value follows the time directly, at offset 4.
  return ParseConfiguredStatistic(aData, 0, aProgress);
}

std::vector<TDeviceAlias> TDeviceHALVGas::DeviceAliases() const {
  // These names share one class and carry no features, because the quantities come from the
  // device's own configuration.
  return {HALVAlias(8, SHALVMARN4PTV),   HALVAlias(10, SHALVZORK5VKMT),  HALVAlias(10, SHALVZORK5VCOMT),
          HALVAlias(10, SHALVZORK5NKMT), HALVAlias(10, SHALVZORK5NCOMT), HALVAlias(11, SHALVTULM6VMT),
          HALVAlias(11, SHALVTULM6NMT)};
}

TDeviceType TDeviceHALVGas::DeviceType() const {
  return MakeKavexDeviceType("{4C1A1290-0F45-4DEB-8722-5B3D924C7588}", {"TCommunicationTerminalKavexUSB"}, {4114},
                             {1, 2, 3, 4});
}

void RegisterDeviceHALVClasses() {
  RegisterDeviceClass<TDeviceHALVVelocity>("TDeviceHALVVelocity");
  RegisterDeviceClass<TDeviceHALVHumidity>("TDeviceHALVHumidity");
  RegisterDeviceClass<TDeviceHALVGas>("TDeviceHALVGas");
  // The entries are keyed by the address of the Russian string, so a string added above needs its
  // own entry here.
  AddEnglishResourceStrings({
      {&SHALVSentence, "which is a portable device in a black metal case with a TFT indicator."},
      {&SHALVGARV801T, "GARV-8-01 T"},
      {&SHALVDOLM3KT, "DOLM-3 K-T"},
      {&SHALVKOLT2KPT, "KOLT-2 K-P-T"},
      {&SHALVMARN4PTV, "MARN-4 P-T-V"},
      {&SHALVZORK5VKMT, "ZORK-5 V-K-M-T"},
      {&SHALVZORK5VCOMT, "ZORK-5 V-CO-M-T"},
      {&SHALVZORK5NKMT, "ZORK-5 N-K-M-T"},
      {&SHALVZORK5NCOMT, "ZORK-5 N-CO-M-T"},
      {&SHALVTULM6VMT, "TULM-6 V-M-T"},
      {&SHALVTULM6NMT, "TULM-6 N-M-T"},
  });
}

}  // namespace km
