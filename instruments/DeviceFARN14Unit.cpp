/*
 * Polls the two meters, fetches their automatic statistic and turns the raw bytes into database
 * rows. A poll reads one block of R, checks the status bits in it through DecodeStatus and only
 * then sets the values, so a device error ends the poll before any value is set. DownloadStatistic
 * fills a byte buffer and ParseStatistic walks it; the buffer is all that passes between them.
 * ParseStatistic carries the last battery charge from record to record, so the records have to
 * stay in archive order. BuildDevice comes first, since polling and parsing look parameters up by
 * the addresses it registers.
 */
#include "instruments/DeviceFARN14Unit.h"
#include "instruments/RawFieldsUnit.h"

#include <array>

#include "base/LanguageManagerUnit.h"
#include "instruments/DeviceRALK9Unit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/KavexTimeUnit.h"
#include "model/DevicesUnit.h"

namespace km {

namespace {

KM_RESOURCESTRING(SFARN14, "ФАРН-14");
KM_RESOURCESTRING(SSUMB11K021, "СУМБ-11 К-02-1");
KM_RESOURCESTRING(SSUMB11K031, "СУМБ-11 К-03-1");
// Starts mid-sentence because it is handed to FamilyDescription as one part of a longer
// description, so the lower-case start has to stay.
KM_RESOURCESTRING(SSUMB11K1Sentence,
                  "представляющий собой портативный прибор в чёрном пластиковом корпусе со щупом и однострочным "
                  "жидкокристаллическим индикатором.");

// Used for both meters, which keep the period in the same two bytes of I.
const TFixedMapPeriod kFARN14Period{{'I', 0x1802, 2}};
// Marks that no battery record has been met yet. A charge byte of 255 in an archive has the same
// effect: the rows after it get no battery field.
constexpr uint8_t kNoBattery = 255;

// Bit numbers count over the whole four-byte status word. Bit 5 is left out because it concerns
// the illuminance value alone; ReadDevice handles it without ending the poll.
const std::array<TStatusBit, 3> kFARN14Errors = {
    {{1, &SADCFailure}, {4, &SBatteryCritical}, {7, &SFlashMemoryFailure}}};
// Bit 8 is also the one ResetStatistic clears, so the two places have to change together.
const std::array<TStatusBit, 2> kFARN14Warnings = {{{6, &SClockOutOfSync}, {8, &SStatisticMemoryOverflowed}}};
const std::array<TStatusBit, 2> kSUMB11K1Errors = {{{0, &SFlashMemoryFailure}, {5, &SBatteryCritical}}};
// Bit 4 means overflow here but a battery error in the FARN-14 word, so the tables can't be
// shared. ResetStatistic of this meter clears the same bit 4.
const std::array<TStatusBit, 3> kSUMB11K1Warnings = {
    {{11, &SClockOutOfSync}, {4, &SStatisticMemoryOverflowed}, {3, &SBatteryLow}}};

// Device errors stop the poll; warnings are added. False when the poll stops.
template <size_t E, size_t W>
bool DecodeStatus(TDevice& aDevice, std::span<const uint8_t> aStatus, const std::array<TStatusBit, E>& aErrors,
                  const std::array<TStatusBit, W>& aWarnings) {
  AppendStatusErrors(aDevice, aStatus, aErrors);
  // The test is on the whole error string, so text put there before this call raises the flag too.
  // Warnings are appended later and don't count towards it here.
  aDevice.SetErrorFlag(!aDevice.ErrorString().empty());
  if (aDevice.Error()) return false;
  AppendStatusWarnings(aDevice, aStatus, aWarnings);
  return true;
}

// Clears the overflow bit of the status word and writes it back, whether it was set or not.
bool WriteBackWithout(ICommunicationTerminalKavex& aTerminal, const TFixedMapField& aField, uint32_t aStatus,
                      int aBit) {
  // The other bits go back as they were read: with bit 8, 0x0110 becomes 0x0010.
  return WriteFixedMapField(aTerminal, aField, aStatus & ~(1u << aBit));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// FARN-14

void TDeviceFARN14::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TKavexDevice::BuildDevice(aDeviceFeatures);
  TChannel* channel =
      AddFixedChannel(LoadResString(SChannel1), {{TDoubleParameterType::dptIlluminanceLuxOne, IlluminanceAddress}});
  // The charge is an integer parameter, unlike the double one passed to AddFixedChannel, so it is
  // made by hand. It is set up before the move because the channel takes it over and the local
  // pointer must not be used afterwards.
  auto battery = TKavexIntegerParameter::CreateParameter(channel, TIntegerParameterType::iptBatteryPercent);
  battery->InitializeParameter('R', BatteryAddress, 4, true);
  channel->AddParameter(std::move(battery));
  TKavexDevice::InitializeDevice();
}

void TDeviceFARN14::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

bool TDeviceFARN14::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  // One read covers the illuminance at 0, the status at 12 to 15 and the battery at 36, so values
  // and status come from the same exchange.
  std::array<uint8_t, 64> live{};
  if (!CommunicationTerminalKavex()->Read('R', 0, live.size(), live.data())) return false;
  const std::span<const uint8_t> status(live.data() + 12, 4);
  if (!DecodeStatus(*this, status, kFARN14Errors, kFARN14Warnings)) return false;
  // An out-of-range reading marks only this parameter; the battery is still updated and the poll
  // succeeds.
  SetFixedValue(IlluminanceAddress, live.data(), FixedMapBit(status, 5) ? &SValueOutOfRange : nullptr);
  if (auto* battery = FindKavexParameter<TKavexIntegerParameter>(BatteryAddress))
    battery->SetValue(static_cast<int64_t>(FixedMapUnsigned({live.data() + BatteryAddress, 2})));
  return true;
}

bool TDeviceFARN14::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) {
  return DownloadFixedMapArchive(*CommunicationTerminalKavex(), *FindFixedMapArchive("FARN14"), aData,
                                 aTreatAsOverflowed, aProgress);
}

bool TDeviceFARN14::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  auto* illuminance = FindKavexParameter<TKavexDoubleParameter>(IlluminanceAddress);
  auto* battery = FindKavexParameter<TKavexIntegerParameter>(BatteryAddress);
  uint8_t charge = kNoBattery;
  int64_t t = 0;
  // Both kinds of record take 8 bytes, so the step is fixed and a shorter tail is ignored.
  for (size_t p = 0; p + 8 <= aData.size(); p += 8) {
    const uint8_t* record = aData.data() + p;
    // The charge holds until the next record of this kind: a charge of 80 followed by two timed
    // records gives two rows with 80.
    if (const uint32_t time = LittleU32(record); time == 0) {
      charge = record[4];
    } else {
      t = KavexUnixTimeToUnixMs(time);
      TFieldDataArray row;
      if (illuminance) {
        // The stored number is in tenths, so 1234 becomes 123.4. A value of -1 stands for out of
        // range and is written as a comment, not as -0.1.
        const int16_t value = LittleI16(record + 4);
        row.push_back(value == -1 ? illuminance->CommentFieldData(LoadResString(SValueOutOfRange))
                                  : MeasureFieldData(*illuminance, value / 10.0));
      }
      if (battery && charge != kNoBattery) row.push_back(MeasureFieldData(*battery, int64_t{charge}));
      WriteToDatabaseDownload(t, row, TDataSource::dsAutomaticStatistic);
    }
    if (aProgress) aProgress(FixedMapPercent(p + 8, aData.size()));
  }
  // False when no timed record was found, as with empty data or battery records alone.
  return t != 0;
}

bool TDeviceFARN14::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadFixedMapPeriod(*CommunicationTerminalKavex(), kFARN14Period, aPeriodMs);
}

bool TDeviceFARN14::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteFixedMapPeriod(*CommunicationTerminalKavex(), kFARN14Period, aPeriodMs);
}

bool TDeviceFARN14::SynchronizeDateTime() {
  return WriteFixedMapClock(*CommunicationTerminalKavex(), {'R', 16, TFixedMapClockForm::UnixSeconds});
}

bool TDeviceFARN14::ResetStatistic() {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  uint32_t status = 0;
  // Each step runs only if the one before it succeeded. The status is read after the field at 8 is
  // zeroed, so the word written back is the one that stood after that write.
  return WriteFixedMapField(*terminal, {'R', 8, 4}, 0) && ReadFixedMapField(*terminal, {'R', 12, 4}, status) &&
         WriteBackWithout(*terminal, {'R', 12, 4}, status, 8);
}

std::vector<TDeviceAlias> TDeviceFARN14::DeviceAliases() const {
  return {MakeDeviceAlias(7, LoadResString(SFARN14), FamilyDescription(7, SRALK9PBody))};
}

TDeviceType TDeviceFARN14::DeviceType() const {
  return MakeKavexDeviceType("{F01D674D-8EA1-4179-80DF-C8291BFDEEFD}", {"TCommunicationTerminalKavexUSB"}, {4127, 4383},
                             {1});
}

// ---------------------------------------------------------------------------------------------
// SUMB-11 K1

void TDeviceSUMB11K1::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TKavexDevice::BuildDevice(aDeviceFeatures);
  // The battery is a double parameter here because the polynomial works on it. This call adds it,
  // which is why the lookup below is used without a null check. With -275 + 125 x, 2.2 V gives 0
  // percent and 3.0 V gives 100.
  AddFixedChannel(LoadResString(SChannel1), {{TDoubleParameterType::dptTemperatureCelsiusOne, TemperatureAddress},
                                             {TDoubleParameterType::dptBatteryPercentZero, BatteryAddress}});
  // The instrument reports its battery voltage; the polynomial turns it into percent.
  FindKavexParameter<TKavexDoubleParameter>(BatteryAddress)->SetPolynomialCoefficients({-275.0, 125.0});
  TKavexDevice::InitializeDevice();
}

void TDeviceSUMB11K1::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

bool TDeviceSUMB11K1::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  // Twenty bytes reach exactly to the end of the status word at 16; a field read beyond it needs a
  // larger block.
  std::array<uint8_t, 20> live{};
  if (!CommunicationTerminalKavex()->Read('R', 0, live.size(), live.data())) return false;
  const std::span<const uint8_t> status(live.data() + 16, 4);
  if (!DecodeStatus(*this, status, kSUMB11K1Errors, kSUMB11K1Warnings)) return false;
  SetFixedValue(TemperatureAddress, live.data(), FixedMapBit(status, 7) ? &SSensorFailure : nullptr);
  SetFixedValue(BatteryAddress, live.data() + BatteryAddress, nullptr);
  return true;
}

bool TDeviceSUMB11K1::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) {
  return DownloadFixedMapArchive(*CommunicationTerminalKavex(), *FindFixedMapArchive("SUMB11K1"), aData,
                                 aTreatAsOverflowed, aProgress);
}

bool TDeviceSUMB11K1::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  auto* temperature = FindKavexParameter<TKavexDoubleParameter>(TemperatureAddress);
  auto* battery = FindKavexParameter<TKavexDoubleParameter>(BatteryAddress);
  uint8_t charge = kNoBattery;
  int64_t t = 0;
  size_t p = 0;
  // Records differ in length, 8 bytes with a charge and 6 with a time, so the time is tested first
  // and each branch checks its own length. A charge record and two timed ones take p through 8, 14
  // and 20; a wrong step would read later records from the middle.
  while (p + 4 <= aData.size()) {
    const uint8_t* record = aData.data() + p;
    if (const uint32_t time = LittleU32(record); time == 0) {
      // A record cut off at the end stops the parse; rows already written stay.
      if (p + 8 > aData.size()) break;
      charge = record[4];
      p += 8;
    } else {
      if (p + 6 > aData.size()) break;
      t = KavexUnixTimeToUnixMs(time);
      TFieldDataArray row;
      // The archive holds signed tenths, so -52 becomes -5.2.
      if (temperature) row.push_back(MeasureFieldData(*temperature, LittleI16(record + 4) / 10.0));
      // The archive holds the percent itself, not the voltage the polynomial expects.
      if (battery && charge != kNoBattery) row.push_back(MeasureFieldData(*battery, static_cast<double>(charge)));
      WriteToDatabaseDownload(t, row, TDataSource::dsAutomaticStatistic);
      p += 6;
    }
    if (aProgress) aProgress(FixedMapPercent(p, aData.size()));
  }
  return t != 0;
}

bool TDeviceSUMB11K1::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadFixedMapPeriod(*CommunicationTerminalKavex(), kFARN14Period, aPeriodMs);
}

bool TDeviceSUMB11K1::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteFixedMapPeriod(*CommunicationTerminalKavex(), kFARN14Period, aPeriodMs);
}

bool TDeviceSUMB11K1::SynchronizeDateTime() {
  return WriteFixedMapClock(*CommunicationTerminalKavex(), {'R', 12, TFixedMapClockForm::UnixSeconds});
}

bool TDeviceSUMB11K1::ResetStatistic() {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  uint32_t status = 0;
  // The status is read first, so a failed read leaves the instrument unchanged. The word written
  // back is the one from before the field at 8 was zeroed.
  return ReadFixedMapField(*terminal, {'R', 16, 4}, status) && WriteFixedMapField(*terminal, {'R', 8, 4}, 0) &&
         WriteBackWithout(*terminal, {'R', 16, 4}, status, 4);
}

std::vector<TDeviceAlias> TDeviceSUMB11K1::DeviceAliases() const {
  // Both model names belong to this one class and differ only in the name shown.
  const std::string description = FamilyDescription(5, SSUMB11K1Sentence);
  return {MakeDeviceAlias(5, LoadResString(SSUMB11K021), description),
          MakeDeviceAlias(5, LoadResString(SSUMB11K031), description)};
}

TDeviceType TDeviceSUMB11K1::DeviceType() const {
  return MakeKavexDeviceType("{1C77A2AC-7D8E-4209-824F-4F8A6E628D6B}", {"TCommunicationTerminalKavexUSB"}, {4109}, {1});
}

void RegisterDeviceFARN14Classes() {
  RegisterDeviceClass<TDeviceFARN14>("TDeviceFARN14");
  RegisterDeviceClass<TDeviceSUMB11K1>("TDeviceSUMB11K1");
  // Entries are tied to the address of a string, not to its text, so the Russian wording can
  // change without touching the pairs.
  AddEnglishResourceStrings({
      {&SFARN14, "FARN-14"},
      {&SSUMB11K021, "SUMB-11 K-02-1"},
      {&SSUMB11K031, "SUMB-11 K-03-1"},
      {&SSUMB11K1Sentence,
       "which is a portable device in a black plastic case with a probe and a one-line liquid crystal indicator."},
  });
}

}  // namespace km
