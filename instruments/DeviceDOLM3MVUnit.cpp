/*
 * Serves two models, one on USB and one on a serial port, with a single implementation that
 * branches on the firmware major. Polling takes the values and the status word from one block and
 * picks the status tables by major. Parsing, clock setting and clearing call EnsureVersion first
 * and return false for a major outside 1 to 3. The two small descendants add only their aliases
 * and device types, and BuildDevice makes the parameters that ReadDevice later looks up by
 * address.
 */
#include "instruments/DeviceDOLM3MVUnit.h"

#include "base/LanguageManagerUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/DeviceDOLM3MUnit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"
#include "model/ChannelUnit.h"
#include "model/DevicesUnit.h"

#include <array>
#include <span>

namespace km {

KM_RESOURCESTRING(SDOLM3M2VName, "ДОЛМ-3 М 2-В");
KM_RESOURCESTRING(SDOLM3M2DVName, "ДОЛМ-3 М 2-Д-В");
KM_RESOURCESTRING(SDOLM3M3VName, "ДОЛМ-3 М 3-В");
KM_RESOURCESTRING(SDOLM3M3DVName, "ДОЛМ-3 М 3-Д-В");
KM_RESOURCESTRING(SDOLM3MVBody,
                  "представляющий собой портативный прибор в чёрном металлическом пылевлагозащищённом (IP65) корпусе.");

namespace {

// Firmware 1 and 2 share the marked statistic format, the six-byte clock and the two-byte status
// writes; firmware 3 has its own branch for each of these.
bool Firmware12(int32_t aMajor) { return aMajor == 1 || aMajor == 2; }

// Device errors, then warnings, in the order they are appended.
const std::array<TStatusBit, 1> kErrors12 = {{{10, &SFlashMemoryFailure}}};
// The memory failure moves from bit 10 in firmware 1 and 2 to bit 15 in firmware 3, while low
// battery and overflow keep bits 3 and 8.
const std::array<TStatusBit, 1> kErrors3 = {{{15, &SFlashMemoryFailure}}};
const std::array<TStatusBit, 2> kWarnings12 = {{{3, &SBatteryLow}, {8, &SStatisticMemoryOverflowed}}};
const std::array<TStatusBit, 3> kWarnings3 = {
    {{12, &SClockOutOfSync}, {3, &SBatteryLow}, {8, &SStatisticMemoryOverflowed}}};

// Both descendants share this pair of aliases: the plain model, then the pressure model, whose
// feature 0 makes BuildDevice add the pressure parameter.
std::vector<TDeviceAlias> DOLM3MVAliases(const TResourceString& aName, const TResourceString& aPressureName) {
  const std::string description = FamilyDescription(2, SDOLM3MVBody);
  return {MakeDeviceAlias(2, LoadResString(aName), description),
          MakeDeviceAlias(2, LoadResString(aPressureName), description + "\r\n" + LoadResString(SDOLM3PressureFeature),
                          MakeDeviceFeatures({0}))};
}

}  // namespace

void TDeviceDOLM3MV::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

void TDeviceDOLM3MV::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TKavexDevice::BuildDevice(aDeviceFeatures);
  TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
  channel->SetName(LoadResString(SChannel1));
  std::vector<std::pair<TDoubleParameterType, int32_t>> quantities = {
      {TDoubleParameterType::dptTemperatureCelsiusOne, TemperatureAddress},
      {TDoubleParameterType::dptHumidityPercentZero, HumidityAddress}};
  // Pressure is a four-byte value at address 8 here and needs no polynomial, unlike the 16-bit
  // offset value of TDeviceDOLM3MK1235D7.
  if (aDeviceFeatures.test(0)) quantities.emplace_back(TDoubleParameterType::dptPressureMMHgZero, PressureAddress);
  for (auto [type, address] : quantities) {
    auto parameter = TKavexDoubleParameter::CreateParameter(channel, type);
    parameter->InitializeParameter('R', address, 4, true);
    // The channel takes ownership here, so a parameter must be fully set up before it is moved.
    channel->AddParameter(std::move(parameter));
  }
  auto battery = TKavexIntegerParameter::CreateParameter(channel, TIntegerParameterType::iptBatteryPercent);
  battery->InitializeParameter('R', BatteryAddress, 2, true);
  channel->AddParameter(std::move(battery));
  TKavexDevice::InitializeDevice();
}

bool TDeviceDOLM3MV::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  std::array<uint8_t, LiveBlockSize> block{};
  if (!CommunicationTerminalKavex()->Read('R', 0, LiveBlockSize, block.data())) return false;
  // In firmware 1 and 2 the six-byte clock starts at address 30, inside these four bytes. Every
  // bit tested in this method is below 16, so the clock bytes do not take part.
  const std::span<const uint8_t> status(block.data() + StatusAddress, 4);
  // Any major other than 3 falls to the tables of firmware 1 and 2.
  const bool firmware3 = MajorVersion() == 3;
  if (firmware3)
    AppendStatusErrors(*this, status, kErrors3);
  else
    AppendStatusErrors(*this, status, kErrors12);
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  if (firmware3)
    AppendStatusWarnings(*this, status, kWarnings3);
  else
    AppendStatusWarnings(*this, status, kWarnings12);
  for (auto [address, bit] :
       {std::pair{TemperatureAddress, 1}, std::pair{HumidityAddress, 2}, std::pair{PressureAddress, 9}}) {
    auto* parameter = FindKavexParameter<TKavexDoubleParameter>(address);
    // Pressure is not found when the device was built without feature 0, and its status bit 9 is
    // then ignored.
    if (parameter == nullptr) continue;
    if (FixedMapBit(status, bit))
      parameter->SetError(LoadResString(SSensorFailure));
    else
      parameter->SetValue(FixedMapFloat(block.data() + address));
  }
  // The block is 55 bytes long and address 54 is its last byte, so the battery is taken as one
  // signed byte: 0x64 gives 100.
  if (auto* battery = FindKavexParameter<TKavexIntegerParameter>(BatteryAddress))
    battery->SetValue(int64_t{static_cast<int8_t>(block[BatteryAddress])});
  return true;
}

bool TDeviceDOLM3MV::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) {
  return DownloadStatisticChunks(*this, aData, aTreatAsOverflowed, aProgress);
}

bool TDeviceDOLM3MV::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  // The version must be known before a format is chosen, because the same bytes would be read by a
  // different parser under another major.
  if (!EnsureVersion()) return false;
  if (Firmware12(MajorVersion())) return ParseMarkedStatistic(*this, aData, TMarkedStatisticKind::DOLM3MV, aProgress);
  if (MajorVersion() == 3) return ParseBinaryStatistic(*this, aData, DOLM3MVFirmware3Binary, aProgress);
  return false;
}

bool TDeviceDOLM3MV::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadStatisticPeriodSeconds('I', PeriodAddress, aPeriodMs);
}

bool TDeviceDOLM3MV::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteStatisticPeriodSeconds('I', PeriodAddress, aPeriodMs);
}

bool TDeviceDOLM3MV::SynchronizeDateTime() {
  if (!EnsureVersion()) return false;
  // The address changes along with the form: six bytes at 30 for firmware 1 and 2, a Unix time at
  // 32 for firmware 3.
  if (Firmware12(MajorVersion())) return WriteSixByteClock('R', SixByteClockAddress);
  if (MajorVersion() == 3) return WriteUnixClock('R', UnixClockAddress);
  return false;
}

// Firmware 1 and 2 are cleared by zeroing the length and dropping the overflow bit, firmware 3 by
// setting one status bit. If the version cannot be had, nothing is written.
bool TDeviceDOLM3MV::ResetStatistic() {
  if (!EnsureVersion()) return false;
  uint32_t status = 0;
  if (Firmware12(MajorVersion())) {
    if (!WriteUnsigned('R', StatisticLengthAddress, 2, 0)) return false;
    if (!ReadUnsigned('R', StatusAddress, 2, status)) return false;
    // Two bytes are written, not four, because the clock begins at address 30, right after them.
    // For example, 0x0108 becomes 0x0008.
    return WriteUnsigned('R', StatusAddress, 2, status & ~(1u << 8));
  }
  if (MajorVersion() == 3) {
    if (!ReadUnsigned('R', StatusAddress, 4, status)) return false;
    // The shift binds tighter than the OR, so only bit 31 is added: 0x00000008 becomes 0x80000008.
    // The length register is not written in this branch.
    return WriteUnsigned('R', StatusAddress, 4, status | 1u << 31);
  }
  return false;
}

std::vector<TDeviceAlias> TDeviceDOLM3M2V::DeviceAliases() const {
  return DOLM3MVAliases(SDOLM3M2VName, SDOLM3M2DVName);
}

TDeviceType TDeviceDOLM3M2V::DeviceType() const {
  return MakeKavexDeviceType("{1DAB6A4D-6B26-4AB4-B99D-99908F73351B}", {"TCommunicationTerminalKavexUSB"}, {4125, 4379},
                             {1, 2, 3});
}

std::vector<TDeviceAlias> TDeviceDOLM3M3V::DeviceAliases() const {
  return DOLM3MVAliases(SDOLM3M3VName, SDOLM3M3DVName);
}

// The number lists equal those of TDeviceDOLM3M2V; the identifier and the terminal name tell the
// two types apart.
TDeviceType TDeviceDOLM3M3V::DeviceType() const {
  return MakeKavexDeviceType("{AF73EBE4-F523-4CD3-BDAA-48AC41BE6FE9}", {"TCommunicationTerminalKavexCOM"}, {4125, 4379},
                             {1, 2, 3});
}

void RegisterDeviceDOLM3MVClasses() {
  // Only the two concrete models are registered; TDeviceDOLM3MV holds their common code and
  // defines no NewInstance of its own.
  RegisterDeviceClass<TDeviceDOLM3M2V>("TDeviceDOLM3M2V");
  RegisterDeviceClass<TDeviceDOLM3M3V>("TDeviceDOLM3M3V");
  AddEnglishResourceStrings({{&SDOLM3M2VName, "DOLM-3 M 2-V"},
                             {&SDOLM3M2DVName, "DOLM-3 M 2-D-V"},
                             {&SDOLM3M3VName, "DOLM-3 M 3-V"},
                             {&SDOLM3M3DVName, "DOLM-3 M 3-D-V"},
                             {&SDOLM3MVBody,
                              "which is a portable device in a black metal dust- and moisture-proof "
                              "(IP65) case."}});
}

}  // namespace km
