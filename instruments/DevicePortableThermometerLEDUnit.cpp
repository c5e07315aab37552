/*
 * Supports two portable meters on a common base. The base reads the status byte, handles period,
 * clock and archive, and walks the archive image in ParseSamples; each model builds its own
 * parameters, reads its floats and supplies a callback that turns a raw sample into a database
 * row. A model's ReadDevice has to call the base version first, because that decides whether the
 * device has an error at all. The sample parser keeps its place by a running time, where zero
 * means that a block header is expected next.
 */
#include "instruments/DevicePortableThermometerLEDUnit.h"

#include <array>
#include <stdexcept>

#include "base/LanguageManagerUnit.h"
#include "instruments/DeviceRALK9Unit.h"
#include "base/NumberFormat.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"
#include "instruments/KavexTimeUnit.h"
#include "model/DevicesUnit.h"

namespace km {

KM_RESOURCESTRING(SMeasureError, "Ошибка измерения!");

namespace {

KM_RESOURCESTRING(SSUMB11S01, "СУМБ-11 С-01");
KM_RESOURCESTRING(SSUMB11K01, "СУМБ-11 К-01");
KM_RESOURCESTRING(SSUMB11SLED, "Прибор имеет светодиодный индикатор.");
KM_RESOURCESTRING(SSUMB11SLCD, "Прибор имеет жидкокристаллический индикатор.");
KM_RESOURCESTRING(SVIDN3, "ВИДН-3");
KM_RESOURCESTRING(SVIDN3Sentence,
                  "представляющий собой портативный прибор в чёрном пластиковом корпусе со светодиодным индикатором.");

constexpr uint32_t kThermometerLEDStatusAddress = 16;
const TFixedMapField kCommand{'R', 14, 2};
const TFixedMapPeriod kThermometerLEDPeriod{{'I', 0x1004, 2}, 4, kCommand, 4};
const std::array<TStatusBit, 2> kThermometerLEDErrors = {{{0, &SADCFailure}, {3, &SBatteryCritical}}};
// Bit 7 is the 0x80 that ResetStatistic clears in the same status byte.
const std::array<TStatusBit, 3> kThermometerLEDWarnings = {
    {{1, &SStatisticMemoryFailure}, {5, &SBatteryLow}, {7, &SStatisticMemoryOverflowed}}};
// The word 0x8000 read as signed. ParseSamples tests for it before anything else, so it can close
// a block early, before all sixteen samples are present.
constexpr int16_t kEndOfBlock = -32768;
constexpr int kSamplesPerBlock = 16;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Base

void TDevicePortableThermometerLED::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

// Covers only the part common to both models: status, errors and warnings. It returns false on a
// device error, which also stops the derived ReadDevice before it requests values.
bool TDevicePortableThermometerLED::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  uint8_t status = 0;
  if (!CommunicationTerminalKavex()->Read('R', kThermometerLEDStatusAddress, 1, &status)) return false;
  AppendStatusErrors(*this, {&status, 1}, kThermometerLEDErrors);
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  AppendStatusWarnings(*this, {&status, 1}, kThermometerLEDWarnings);
  return true;
}

// Reads aCount bytes from R[0] and then the status byte again, so the measurement check uses a
// status taken after the values rather than the earlier one from ReadDevice. The caller's buffer
// must hold aCount bytes.
bool TDevicePortableThermometerLED::ReadValues(uint8_t* aValues, uint16_t aCount, uint8_t& aStatus) {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  return terminal->Read('R', 0, aCount, aValues) && terminal->Read('R', kThermometerLEDStatusAddress, 1, &aStatus);
}

bool TDevicePortableThermometerLED::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed,
                                                      const TProgressProcedure& aProgress) {
  return DownloadFixedMapArchive(*CommunicationTerminalKavex(), *FindFixedMapArchive("PortableThermometerLED"), aData,
                                 aTreatAsOverflowed, aProgress);
}

bool TDevicePortableThermometerLED::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadFixedMapPeriod(*CommunicationTerminalKavex(), kThermometerLEDPeriod, aPeriodMs);
}

bool TDevicePortableThermometerLED::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteFixedMapPeriod(*CommunicationTerminalKavex(), kThermometerLEDPeriod, aPeriodMs);
}

bool TDevicePortableThermometerLED::SynchronizeDateTime() {
  return WriteFixedMapClock(*CommunicationTerminalKavex(), {'R', 18, TFixedMapClockForm::SixBytes});
}

// The && chain fixes the order and stops at the first failed transfer, without undoing earlier
// writes. Both read-modify-write steps touch one bit each: bit 15 is set in the control word, and
// bit 7 is cleared in the status byte, so 0xA0 becomes 0x20 and the low-battery bit stays.
bool TDevicePortableThermometerLED::ResetStatistic() {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  uint32_t control = 0, status = 0;
  return WriteFixedMapField(*terminal, {'R', 12, 2}, 0) && WriteFixedMapField(*terminal, kCommand, 4) &&
         ReadFixedMapField(*terminal, {'I', 0x1000, 2}, control) &&
         WriteFixedMapField(*terminal, {'I', 0x1000, 2}, control | 0x8000) &&
         ReadFixedMapField(*terminal, {'R', kThermometerLEDStatusAddress, 1}, status) &&
         WriteFixedMapField(*terminal, {'R', kThermometerLEDStatusAddress, 1}, status & ~0x80u);
}

// A block is an eight-byte header, six bytes of date and two of period, followed by up to sixteen
// two-byte samples. A full block thus takes 40 bytes. Truncated data ends the walk quietly with
// true, while an undecodable date throws. The callback is given the raw sample and need not know
// about times or blocks.
bool TDevicePortableThermometerLED::ParseSamples(const TBytes& aData, const TProgressProcedure& aProgress,
                                                 const std::function<TFieldDataArray(int16_t)>& aRow) {
  // Joins two bytes with the low one first, so 0x34 0x12 gives 0x1234, and then makes the result
  // signed. Callers check that both bytes exist before using it.
  auto word = [&](size_t aAt) { return static_cast<int16_t>(aData[aAt] | aData[aAt + 1] << 8); };
  int64_t t = 0, period = 0;
  int count = 0;
  size_t p = 0;
  for (;;) {
    if (p + 2 > aData.size()) break;
    int16_t w = word(p);
    p += 2;
    // Setting the time to zero makes the next word the start of a header. Repeated markers are
    // simply passed over one by one.
    if (w == kEndOfBlock) {
      t = 0;
      continue;
    }
    if (t == 0) {
      // A header: the two bytes of w and six more.
      if (p + 6 > aData.size()) break;
      // The first two date bytes were already consumed as w, hence the offsets back from p. The
      // remaining four start at p, and the period word follows at p + 4.
      const std::array<uint8_t, 6> date = {aData[p - 2], aData[p - 1], aData[p],
                                           aData[p + 1], aData[p + 2], aData[p + 3]};
      if (!KavexTimeToUnixMs(date.data(), t)) throw std::runtime_error(LoadResString(SStatisticParseError));
      // The unsigned cast keeps period words above 32767 positive. The archive counts in quarter
      // seconds: a word of 240 gives 60 seconds, and the samples are then 60000 ms apart.
      period = static_cast<int64_t>(RoundHalfEvenDivide(static_cast<uint16_t>(word(p + 4)), 4));
      p += 6;
      if (p + 2 > aData.size()) break;
      // The first sample belongs to the header's own time, so it is taken here without adding a
      // period.
      w = word(p);
      p += 2;
      count = 0;
    } else {
      // Later samples have no time of their own. With a header at 12:00:00 and a period of 60
      // seconds, the second falls at 12:01:00 and the sixteenth at 12:15:00.
      t += period * 1000;
    }
    ++count;
    const TFieldDataArray row = aRow(w);
    if (t != 0) WriteToDatabaseDownload(t, row, TDataSource::dsAutomaticStatistic);
    // A full block ends by count, so the following word is treated as a header even without an end
    // marker.
    if (count == kSamplesPerBlock) t = 0;
    if (aProgress) aProgress(FixedMapPercent(p, aData.size()));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// SUMB-11 S

void TDeviceSUMB11S::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TKavexDevice::BuildDevice(aDeviceFeatures);
  AddFixedChannel(LoadResString(SChannel1), {{TDoubleParameterType::dptTemperatureCelsiusOne, 0}});
  TKavexDevice::InitializeDevice();
}

bool TDeviceSUMB11S::ReadDevice() {
  if (!TDevicePortableThermometerLED::ReadDevice()) return false;
  std::array<uint8_t, 4> value{};
  uint8_t status = 0;
  if (!ReadValues(value.data(), 4, status)) return false;
  // On a failed measurement the parameter gets the error text; a null text means that the float is
  // to be used.
  SetFixedValue(0, value.data(), MeasureFailed(status) ? &SMeasureError : nullptr);
  return true;
}

bool TDeviceSUMB11S::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  auto* temperature = FindKavexParameter<TKavexDoubleParameter>(0);
  if (temperature == nullptr) return false;
  // Samples are tenths of a degree: 235 is stored as 23.5 and -57 as -5.7. The pointer captured by
  // reference is only needed while ParseSamples runs.
  return ParseSamples(aData, aProgress, [&](int16_t aSample) {
    // Always one decimal with a point, whatever the parameter's decimals or the user's locale.
    return TFieldDataArray{{temperature->MeasureFieldName(), FloatToStrFixed(aSample / 10.0, 1)}};
  });
}

std::vector<TDeviceAlias> TDeviceSUMB11S::DeviceAliases() const {
  // Both models share this text up to the line break; the sentence about the indicator is the only
  // difference in their descriptions.
  const std::string description = FamilyDescription(5, SRALK9PBody) + "\r\n";
  return {MakeDeviceAlias(5, LoadResString(SSUMB11S01), description + LoadResString(SSUMB11SLED)),
          MakeDeviceAlias(5, LoadResString(SSUMB11K01), description + LoadResString(SSUMB11SLCD))};
}

TDeviceType TDeviceSUMB11S::DeviceType() const {
  return MakeKavexDeviceType("{18F570F9-2E8F-43F0-8FA8-3929AAD258EF}", {"TCommunicationTerminalKavexCOM"}, {}, {1});
}

// ---------------------------------------------------------------------------------------------
// VIDN-3

void TDeviceVIDN3::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TKavexDevice::BuildDevice(aDeviceFeatures);
  AddFixedChannel(LoadResString(SChannel1), {{TDoubleParameterType::dptHeatFluxOneWM2One, HeatFluxAddress},
                                             {TDoubleParameterType::dptTemperatureCelsiusOne, TemperatureAddress}});
  TKavexDevice::InitializeDevice();
}

// The float in the temperature slot doubles as a mode mark. When it equals HeatFluxMode exactly,
// the heat flux is the live quantity; any other value is itself the temperature.
bool TDeviceVIDN3::ReadDevice() {
  if (!TDevicePortableThermometerLED::ReadDevice()) return false;
  std::array<uint8_t, 8> values{};
  uint8_t status = 0;
  if (!ReadValues(values.data(), 8, status)) return false;
  // The meter measures one quantity at a time; the other is dormant.
  const bool heatFluxMode = FixedMapFloat(values.data() + TemperatureAddress) == HeatFluxMode;
  const TResourceString* fault = MeasureFailed(status) ? &SMeasureError : nullptr;
  // Pairs each address with whether its quantity is being measured now. The address also serves as
  // the offset into values, so both floats must lie within the eight bytes read. A measurement
  // fault is shown on the active quantity only.
  for (const auto& [address, active] :
       {std::pair{HeatFluxAddress, heatFluxMode}, {TemperatureAddress, !heatFluxMode}}) {
    auto* parameter = FindKavexParameter<TKavexDoubleParameter>(address);
    if (parameter == nullptr) continue;
    if (!active)
      parameter->SetDormant(true);
    else
      SetFixedValue(address, values.data() + address, fault);
  }
  return true;
}

bool TDeviceVIDN3::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  auto* heatFlux = FindKavexParameter<TKavexDoubleParameter>(HeatFluxAddress);
  auto* temperature = FindKavexParameter<TKavexDoubleParameter>(TemperatureAddress);
  // Both parameters are required because each row fills both columns: a value for the measured
  // quantity and a comment marking the other as inactive.
  if (heatFlux == nullptr || temperature == nullptr) return false;
  const std::string inactive = LoadResString(SInactive);
  return ParseSamples(aData, aProgress, [&](int16_t aSample) {
    // Traced through the branches, 10235 is 235 degrees and -10235 is -235 degrees, while 350 is a
    // heat flux of 350. The limits are not symmetrical: 10000 means 0 degrees, but -10000 is still
    // heat flux.
    const int v = aSample;
    // Samples past ±10000 are whole degrees offset by 10000; the rest is heat flux in W/m².
    if (v >= 10000 || v < -10000)
      return TFieldDataArray{{temperature->MeasureFieldName(), std::to_string(v >= 10000 ? v - 10000 : v + 10000)},
                             heatFlux->CommentFieldData(inactive)};
    return TFieldDataArray{{heatFlux->MeasureFieldName(), std::to_string(v)}, temperature->CommentFieldData(inactive)};
  });
}

std::vector<TDeviceAlias> TDeviceVIDN3::DeviceAliases() const {
  return {MakeDeviceAlias(4, LoadResString(SVIDN3), FamilyDescription(4, SVIDN3Sentence))};
}

TDeviceType TDeviceVIDN3::DeviceType() const {
  return MakeKavexDeviceType("{76956248-066F-4FE8-8E2E-F7602796ECD9}", {"TCommunicationTerminalKavexCOM"}, {}, {1});
}

// Only the two concrete models are registered; the shared base is used through them.
void RegisterDevicePortableThermometerLEDClasses() {
  RegisterDeviceClass<TDeviceSUMB11S>("TDeviceSUMB11S");
  RegisterDeviceClass<TDeviceVIDN3>("TDeviceVIDN3");
  AddEnglishResourceStrings({
      {&SMeasureError, "Measure error!"},
      {&SSUMB11S01, "SUMB-11 S-01"},
      {&SSUMB11K01, "SUMB-11 K-01"},
      {&SSUMB11SLED, "The device has an LED indicator."},
      {&SSUMB11SLCD, "The device has a LCD indicator."},
      {&SVIDN3, "VIDN-3"},
      {&SVIDN3Sentence, "which is a portable device in a black plastic case with an LED indicator."},
  });
}

}  // namespace km
