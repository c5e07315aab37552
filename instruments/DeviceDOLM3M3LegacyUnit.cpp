/*
 * Handles a discontinued thermohygrometer on a serial line whose sensor set follows from the model
 * name chosen, not from the instrument. The alias with pressure carries feature 0, and BuildDevice
 * adds the pressure parameter when it finds that feature. A poll reads one live block that holds
 * the values and the status word together. Archive parsing depends on the firmware's major
 * version, and clearing the archive is a fixed series of register writes.
 */
#include "instruments/DeviceDOLM3M3LegacyUnit.h"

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

KM_RESOURCESTRING(SDOLM3M3LegacyName, "ДОЛМ-3 М 3 (модель выпуска до 2019 года)");
KM_RESOURCESTRING(SDOLM3M3DLegacyName, "ДОЛМ-3 М 3-Д (модель выпуска до 2019 года)");
KM_RESOURCESTRING(SDOLM3M3LegacyBody, "представляющий собой портативный прибор в чёрном пластиковом корпусе.");
KM_RESOURCESTRING(SDOLM3M3LegacyDiscontinued, "Снятая с производства модель, выпускавшаяся до 2019 года.");

namespace {

// Numbers are bits of the two-byte status word. Bits 1, 2 and 9 are absent from both tables
// because ReadDevice turns them into errors of single parameters.
const std::array<TStatusBit, 2> kDOLM3M3LegacyErrors = {{{0, &SROMFailure}, {10, &SFlashMemoryFailure}}};
const std::array<TStatusBit, 2> kDOLM3M3LegacyWarnings = {{{3, &SBatteryLow}, {8, &SStatisticMemoryOverflowed}}};

}  // namespace

void TDeviceDOLM3M3Legacy::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

// The channel is complete before the base InitializeDevice runs at the end. Temperature and
// humidity are built in any case.
void TDeviceDOLM3M3Legacy::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TKavexDevice::BuildDevice(aDeviceFeatures);
  TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
  channel->SetName(LoadResString(SChannel1));
  for (auto [type, address] : {std::pair{TDoubleParameterType::dptTemperatureCelsiusOne, TemperatureAddress},
                               std::pair{TDoubleParameterType::dptHumidityPercentZero, HumidityAddress}}) {
    auto parameter = TKavexDoubleParameter::CreateParameter(channel, type);
    parameter->InitializeParameter('R', address, 4, true);
    channel->AddParameter(std::move(parameter));
  }
  // Feature 0 comes from the second entry of DeviceAliases; the two places must agree on the
  // number. Pressure is a two-byte integer here, unlike the four-byte values above.
  if (aDeviceFeatures.test(0)) {
    auto pressure = TKavexIntegerParameter::CreateParameter(channel, TIntegerParameterType::iptPressureMMHg);
    pressure->InitializeParameter('R', PressureAddress, 2, true);
    channel->AddParameter(std::move(pressure));
  }
  TKavexDevice::InitializeDevice();
}

// Status is judged first: an error bit ends the poll with false before the values are set, whereas
// warnings are added after the error flag is decided and do not stop it.
bool TDeviceDOLM3M3Legacy::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  std::array<uint8_t, LiveBlockSize> block{};
  if (!CommunicationTerminalKavex()->Read('R', 0, LiveBlockSize, block.data())) return false;
  // A view into the block just read, not a copy, so the status and the values come from the same
  // read.
  const std::span<const uint8_t> status(block.data() + StatusAddress, 2);
  AppendStatusErrors(*this, status, kDOLM3M3LegacyErrors);
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  AppendStatusWarnings(*this, status, kDOLM3M3LegacyWarnings);
  for (auto [address, bit] : {std::pair{TemperatureAddress, 1}, std::pair{HumidityAddress, 2}}) {
    auto* parameter = FindKavexParameter<TKavexDoubleParameter>(address);
    if (parameter == nullptr) continue;
    if (FixedMapBit(status, bit))
      parameter->SetError(LoadResString(SSensorFailure));
    else
      parameter->SetValue(FixedMapFloat(block.data() + address));
  }
  // The lookup yields null for the model without pressure, and the step is skipped. The low byte
  // comes first and the number is unsigned: F8 02 is 0x02F8, or 760.
  if (auto* pressure = FindKavexParameter<TKavexIntegerParameter>(PressureAddress)) {
    if (FixedMapBit(status, 9))
      pressure->SetError(LoadResString(SSensorFailure));
    else
      pressure->SetValue(int64_t{block[PressureAddress] | block[PressureAddress + 1] << 8});
  }
  return true;
}

// The shared routine gets this model's full archive length along with the caller's overflow flag.
bool TDeviceDOLM3M3Legacy::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed,
                                             const TProgressProcedure& aProgress) {
  return DownloadStatistic16(*this, aData, aTreatAsOverflowed, DOLM3M3LegacyFullLength, aProgress);
}

bool TDeviceDOLM3M3Legacy::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  // Only firmware 4 keeps the marked stream; what the others store is not recognised.
  if (!EnsureVersion() || MajorVersion() != 4) return false;
  return ParseMarkedStatistic(*this, aData, TMarkedStatisticKind::DOLM3M3Legacy, aProgress);
}

bool TDeviceDOLM3M3Legacy::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadStatisticPeriodSeconds('I', PeriodAddress, aPeriodMs);
}

bool TDeviceDOLM3M3Legacy::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteStatisticPeriodSeconds('I', PeriodAddress, aPeriodMs);
}

bool TDeviceDOLM3M3Legacy::SynchronizeDateTime() { return WriteSixByteClock('R', ClockAddress); }

// Four registers are changed in turn, and the first failed read or write ends the series with
// false. The length is zeroed, 10 goes to the reset register, bit 15 is set in the control word
// and bit 8, the overflow warning, is cleared in the status.
bool TDeviceDOLM3M3Legacy::ResetStatistic() {
  if (!WriteUnsigned('R', LengthAddress, 2, 0)) return false;
  if (!WriteUnsigned('R', ResetAddress, 2, 10)) return false;
  uint32_t word = 0;
  if (!ReadUnsigned('I', ControlAddress, 2, word)) return false;
  if (!WriteUnsigned('I', ControlAddress, 2, word | 1u << 15)) return false;
  if (!ReadUnsigned('R', StatusAddress, 2, word)) return false;
  // The other status bits are written back as read: 0x0108 becomes 0x0008, so a low battery
  // warning stays.
  return WriteUnsigned('R', StatusAddress, 2, word & ~(1u << 8));
}

// Only the second entry passes a feature set, and that alone makes BuildDevice add pressure.
std::vector<TDeviceAlias> TDeviceDOLM3M3Legacy::DeviceAliases() const {
  const std::string description = FamilyDescription(2, SDOLM3M3LegacyBody);
  const std::string discontinued = "\r\n" + LoadResString(SDOLM3M3LegacyDiscontinued);
  return {MakeDeviceAlias(2, LoadResString(SDOLM3M3LegacyName), description + discontinued),
          MakeDeviceAlias(2, LoadResString(SDOLM3M3DLegacyName),
                          description + "\r\n" + LoadResString(SDOLM3PressureFeature) + discontinued,
                          MakeDeviceFeatures({0}))};
}

TDeviceType TDeviceDOLM3M3Legacy::DeviceType() const {
  TDeviceType type =
      MakeKavexDeviceType("{97B607FE-46B1-4EC4-A22F-758B8010709A}", {"TCommunicationTerminalKavexCOM"}, {}, {4});
  // Set on the finished description, as the call above takes no argument for it.
  type.Discontinued = true;
  return type;
}

void RegisterDeviceDOLM3M3LegacyClasses() {
  RegisterDeviceClass<TDeviceDOLM3M3Legacy>("TDeviceDOLM3M3Legacy");
  AddEnglishResourceStrings(
      {{&SDOLM3M3LegacyName, "DOLM-3 M 3 (model before 2019)"},
       {&SDOLM3M3DLegacyName, "DOLM-3 M 3-D (model before 2019)"},
       {&SDOLM3M3LegacyBody,
        "which is a portable device in a black plastic case with a one-line liquid crystal display."},
       {&SDOLM3M3LegacyDiscontinued, "A discontinued model produced before 2019."}});
}

}  // namespace km
