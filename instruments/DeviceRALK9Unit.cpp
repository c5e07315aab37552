/*
 * Builds the instrument's single channel from a configuration word, then fills it either from one
 * block read over the cable or from records that the radio modem collected. InitializeDevice picks
 * the source of that word and calls BuildChannel, which creates parameters just for the fitted
 * sensors. Polling and archive parsing then look the parameters up by address and skip those that
 * were not created, so the channel has to exist before either runs. One gas table ties together
 * configuration bits, register addresses, radio record fields and the order of gases in the
 * archive.
 */
#include "instruments/DeviceRALK9Unit.h"
#include "instruments/RawFieldsUnit.h"

#include "base/NumberFormat.h"
#include "instruments/DeviceDOLM3M4Unit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "instruments/ClientDataTOVK3LUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/KavexTimeUnit.h"
#include "model/ChannelUnit.h"

#include <algorithm>
#include <bit>

namespace km {

KM_RESOURCESTRING(SRALK9PBody, "представляющий собой портативный прибор в чёрном пластиковом корпусе.");

KM_RESOURCESTRING(SRALK9Family, "Анализатор качества воздуха РАЛК-9");
KM_RESOURCESTRING(SRALK9NName, "РАЛК-9-Н");
KM_RESOURCESTRING(SRALK9PName, "РАЛК-9-П");
KM_RESOURCESTRING(SRALK9NBody, "представляющий собой стационарный прибор в светлом пластиковом корпусе.");

void RegisterDeviceRALK9Texts() {
  AddEnglishResourceStrings({
      {&SRALK9Family, "Air quality analyzer RALK-9"},
      {&SRALK9NName, "RALK-9-N"},
      {&SRALK9PName, "RALK-9-P"},
      {&SRALK9NBody, "which is a stationary device in a light plastic case."},
      {&SRALK9PBody, "which is a portable device in a black plastic case."},
  });
}

namespace {

// The gases in address order with the configuration bit that says the sensor is there.
struct TRALK9Gas {
  int32_t Address;
  TDoubleParameterType Type;
  // A pointer to the record's field, so that RALK9RecordValues can read all the gases in one loop.
  float TTOVK3LV3ClientDataRALK9::*Value;
};
// The position in this table is the configuration bit: BuildChannel tests bit 0 for CH4 and bit 7
// for SO2. ParseStatistic assigns the archive's gas slots in the same order, so moving or
// inserting a row changes both meanings. Each address is also an offset into the block that
// ReadDevice reads; SO2 at 92 takes four bytes and ends exactly at 96.
constexpr TRALK9Gas kRALK9Gases[] = {{64, TDoubleParameterType::dptCH4PercentTwo, &TTOVK3LV3ClientDataRALK9::CH4},
                                     {68, TDoubleParameterType::dptO2PercentOne, &TTOVK3LV3ClientDataRALK9::O2},
                                     {72, TDoubleParameterType::dptCO2PPMZero, &TTOVK3LV3ClientDataRALK9::CO2},
                                     {76, TDoubleParameterType::dptCOMGM3Zero, &TTOVK3LV3ClientDataRALK9::CO},
                                     {80, TDoubleParameterType::dptNH3MGM3One, &TTOVK3LV3ClientDataRALK9::NH3},
                                     {84, TDoubleParameterType::dptH2SMGM3One, &TTOVK3LV3ClientDataRALK9::H2S},
                                     {88, TDoubleParameterType::dptNO2MGM3One, &TTOVK3LV3ClientDataRALK9::NO2},
                                     {92, TDoubleParameterType::dptSO2MGM3One, &TTOVK3LV3ClientDataRALK9::SO2}};
// In the archive CO2 is a whole number, while the other gases are in hundredths, so the parser has
// to recognise it.
constexpr int32_t kCO2Address = 72;
// Time 4 bytes, temperature 2, humidity 1, pressure 1, battery 2 and three gases of 2 bytes: 16 in
// all.
constexpr size_t kRALK9Record = 16;

// The two functions below cast by reference, which throws std::bad_cast for a record of another
// type, so they need a record that passes this test.
bool IsRALK9Record(const TClientData& aRecord) {
  return dynamic_cast<const TTOVK3LV3ClientDataRALK9*>(&aRecord) != nullptr;
}

// Lists all eight gases whether or not their sensors are fitted; the record's configuration word
// is not consulted here.
std::vector<std::pair<int32_t, float>> RALK9RecordValues(const TClientData& aRecord) {
  const auto& data = dynamic_cast<const TTOVK3LV3ClientDataRALK9&>(aRecord);
  std::vector<std::pair<int32_t, float>> values = {{RadioTemperatureAddress, data.Temperature},
                                                   {RadioHumidityAddress, data.Humidity},
                                                   {RadioPressureAddress, data.Pressure}};
  for (const TRALK9Gas& gas : kRALK9Gases) values.emplace_back(gas.Address, data.*gas.Value);
  return values;
}

// Bit 3 is the same low battery bit that ReadDevice names in its status table for the cable.
bool RALK9LowBattery(const TClientData& aRecord) {
  return (dynamic_cast<const TTOVK3LV3ClientDataRALK9&>(aRecord).Errors & (1u << 3)) != 0;
}

}  // namespace

const TRadioRecordFormat& TDeviceRALK9::RadioFormat() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers that hold it.
  static const TRadioRecordFormat format{IsRALK9Record, RALK9RecordValues, RALK9LowBattery};
  return format;
}

TDeviceType TDeviceRALK9::DeviceType() const {
  TDeviceType type;
  type.Identifier = StringToGUID("{0F258292-8F25-4159-B0A1-EAB71547AC95}");
  type.CommunicationTerminals = {&TCommunicationTerminalKavexUSB::StaticClass(),
                                 &TCommunicationTerminalXMVInternal::StaticClass()};
  type.PIDs = {4380};
  type.MajorVersions = {3};
  return type;
}

std::vector<TDeviceAlias> TDeviceRALK9::DeviceAliases() const {
  auto description = [](const TResourceString& aBody) {
    return LoadResString(SRALK9Family) + ", " + LoadResString(aBody) + "\r\n" + LoadResString(SDOLM3M4Radio);
  };
  return {MakeDeviceAlias(3, LoadResString(SRALK9NName), description(SRALK9NBody)),
          MakeDeviceAlias(3, LoadResString(SRALK9PName), description(SRALK9PBody))};
}

// Terminal classes are compared by the address of their descriptor, so the longer radio limit
// applies to exactly this class and others get the base limit.
int32_t TDeviceRALK9::MinimalPollPeriod(const TCommunicationTerminalClass* aCommunicationTerminalClass) const {
  if (aCommunicationTerminalClass == &TCommunicationTerminalXMVInternal::StaticClass()) return 120000;
  return TKavexDevice::MinimalPollPeriod(aCommunicationTerminalClass);
}

void TDeviceRALK9::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateRadioStatisticMenuItems(*this);
}

void TDeviceRALK9::DeviceControlPopupMenuPopup(TPopupMenu& aSender) {
  TDevice::DeviceControlPopupMenuPopup(aSender);
  RadioStatisticMenuPopup(*this, aSender);
}

// Temperature, humidity, battery and signal are created for every configuration; pressure needs
// bit 11 and each gas its own bit. For example 0x0805 has bits 0, 2 and 11 set and adds CH4, CO2
// and pressure. Each call adds another channel, so it is meant to run once per initialization.
void TDeviceRALK9::BuildChannel(uint32_t aConfigs) {
  TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
  channel->SetName(LoadResString(SChannel1));
  auto addDouble = [&](TDoubleParameterType aType, int32_t aAddress) {
    auto parameter = TKavexDoubleParameter::CreateParameter(channel, aType);
    parameter->InitializeParameter('R', aAddress, 4, true);
    channel->AddParameter(std::move(parameter));
  };
  addDouble(TDoubleParameterType::dptTemperatureCelsiusOne, RadioTemperatureAddress);
  addDouble(TDoubleParameterType::dptHumidityPercentZero, RadioHumidityAddress);
  if (StatusBit(aConfigs, 11)) addDouble(TDoubleParameterType::dptPressureMMHgZero, RadioPressureAddress);
  for (size_t i = 0; i < std::size(kRALK9Gases); ++i)
    if (StatusBit(aConfigs, static_cast<int>(i))) addDouble(kRALK9Gases[i].Type, kRALK9Gases[i].Address);
  auto battery = TKavexIntegerParameter::CreateParameter(channel, TIntegerParameterType::iptBatteryPercent);
  battery->InitializeParameter('R', RadioBatteryAddress, 2, true);
  channel->AddParameter(std::move(battery));
  auto signal = TKavexIntegerParameter::CreateParameter(channel, TIntegerParameterType::ipSignalDBM);
  signal->InitializeParameter('R', RadioSignalAddress, 0, false);
  channel->AddParameter(std::move(signal));
}

// The channel is built before the base initialization runs. Both sources give the same kind of
// configuration word, so the structure does not depend on the connection. A terminal of any other
// kind fails.
bool TDeviceRALK9::InitializeDevice() {
  if (CommunicationTerminalKavexOf(CommunicationTerminal())) {
    uint32_t config = 0;
    // Two bytes are enough: the highest bit that BuildChannel tests is 11.
    if (!ReadUnsigned('I', 0x1800, 2, config)) return false;
    BuildChannel(config);
  } else if (std::dynamic_pointer_cast<TCommunicationTerminalXMVInternal>(CommunicationTerminal())) {
    TClientDataRef record = PeekRadioRecord(*this, RadioFormat());
    // Until a radio record is available the set of sensors is unknown, so initialization fails
    // instead of guessing.
    if (!record) return false;
    BuildChannel(dynamic_cast<const TTOVK3LV3ClientDataRALK9&>(*record).Configs);
  } else {
    return false;
  }
  return TKavexDevice::InitializeDevice();
}

bool TDeviceRALK9::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  if (ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavexOf(CommunicationTerminal())) {
    // The block covers registers 0 to 95, so a register address serves directly as an offset into
    // it. A gas added above 92 would need a longer read.
    std::vector<uint8_t> block(96);
    if (!terminal->Read('R', 0, 96, block.data())) return false;
    // Bit 8 is the overflow flag that ResetStatistic clears.
    const TDOLM3M4StatusBits bits{
        15,
        {{3, &SBatteryLow}, {8, &SStatisticMemoryOverflowed}, {12, &SClockOutOfSync}, {14, &SRadioModuleFailure}},
        true};
    if (!ApplyDOLM3M4Block(*this, block, bits)) return false;
    // Gases without a sensor have no parameter and are skipped. The four bytes are first put
    // together as a little-endian word and then reinterpreted as a float, so neither alignment nor
    // the byte order of the computer matters.
    for (const TRALK9Gas& gas : kRALK9Gases)
      if (auto* parameter = FindKavexParameter<TKavexDoubleParameter>(gas.Address))
        parameter->SetValue(static_cast<double>(std::bit_cast<float>(LittleU32(block.data() + gas.Address))));
    return true;
  }
  if (auto terminal = std::dynamic_pointer_cast<TCommunicationTerminalXMVInternal>(CommunicationTerminal()))
    return ReadRadioRecords(*this, terminal->PollSourceExtractData(PollPeriod()), RadioFormat());
  return false;
}

bool TDeviceRALK9::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) {
  // The status word at R 28 with its overflow bit 8 and the length at R 24 are the same registers
  // that ResetStatistic writes; they have to change together.
  return DownloadStatusBlockStatistic({'R', 28, 4, 8, 'R', 24, 50, RadioStatisticCapacity}, aData, aTreatAsOverflowed,
                                      aProgress);
}

bool TDeviceRALK9::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  auto* temperature = FindKavexParameter<TKavexDoubleParameter>(RadioTemperatureAddress);
  auto* humidity = FindKavexParameter<TKavexDoubleParameter>(RadioHumidityAddress);
  auto* pressure = FindKavexParameter<TKavexDoubleParameter>(RadioPressureAddress);
  auto* battery = FindKavexParameter<TKavexIntegerParameter>(RadioBatteryAddress);
  // The archive carries the first three gases the device has.
  std::vector<TKavexDoubleParameter*> gases;
  // With CH4, CO2, NH3 and SO2 fitted, the three slots hold CH4, CO2 and NH3, and SO2 gets no
  // archive column.
  for (const TRALK9Gas& gas : kRALK9Gases)
    if (auto* parameter = FindKavexParameter<TKavexDoubleParameter>(gas.Address); parameter && gases.size() < 3)
      gases.push_back(parameter);
  const std::string fault = LoadResString(SSensorFailure);
  // Stays 0 until a record with a time is found, so an empty or blank archive makes the function
  // return false.
  int64_t rowTime = 0;
  const size_t size = aData.size();
  // An incomplete record at the end is ignored. Adding to the offset, instead of subtracting from
  // the size, keeps the test right for an empty archive, where an unsigned subtraction would wrap
  // around.
  for (size_t offset = 0; offset + kRALK9Record <= size; offset += kRALK9Record) {
    const uint8_t* r = aData.data() + offset;
    // A zero time marks a slot without data: nothing is stored, but the progress below still
    // advances.
    if (const uint32_t time = LittleU32(r); time != 0) {
      rowTime = KavexUnixTimeToUnixMs(time);
      TFieldDataArray row;
      if (temperature)
        row.push_back(LittleU16(r + 4) == 0xFFFF
                          ? temperature->CommentFieldData(fault)
                          : MeasureFieldData(*temperature, static_cast<int16_t>(LittleU16(r + 4)) / 10.0));
      if (humidity)
        row.push_back(r[6] == 0xFF ? humidity->CommentFieldData(fault)
                                   : MeasureFieldData(*humidity, static_cast<double>(r[6])));
      if (pressure)
        row.push_back(r[7] == 0xFF ? pressure->CommentFieldData(fault) : MeasureFieldData(*pressure, 700.0 + r[7]));
      if (battery) row.push_back(MeasureFieldData(*battery, int64_t{static_cast<int16_t>(LittleU16(r + 8))}));
      for (size_t i = 0; i < gases.size(); ++i) {
        const uint16_t raw = LittleU16(r + 10 + 2 * i);
        // A raw 1234 is 1234 ppm for CO2 but 12.34 for any other gas.
        const double value = gases[i]->Address() == kCO2Address ? static_cast<double>(raw) : raw / 100.0;
        row.push_back(MeasureFieldData(*gases[i], value));
      }
      WriteToDatabaseDownload(rowTime, row, TDataSource::dsAutomaticStatistic);
    }
    // Counts the record just handled, so the first of four reports 25 and the last 100.
    const double done = static_cast<double>(offset + kRALK9Record) * 100.0 / static_cast<double>(size);
    aProgress(static_cast<int>(RoundHalfEven(done)));
  }
  return rowTime != 0;
}

bool TDeviceRALK9::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadStatisticPeriodSeconds('I', 0x1802, aPeriodMs);
}

bool TDeviceRALK9::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteStatisticPeriodSeconds('I', 0x1802, aPeriodMs);
}

bool TDeviceRALK9::SynchronizeDateTime() { return WriteUnixClock('R', 32); }

bool TDeviceRALK9::ResetStatistic() {
  // The overflow flag first, then the length.
  uint32_t status = 0;
  if (!ReadUnsigned('R', 28, 4, status)) return false;
  // The word is read first so that just bit 8 changes: 0x0108 is written back as 0x0008. If this
  // write fails, the length is left alone and the archive can still be downloaded.
  if (!WriteUnsigned('R', 28, 4, status & ~(1u << 8))) return false;
  return WriteUnsigned('R', 24, 4, 0);
}

}  // namespace km
