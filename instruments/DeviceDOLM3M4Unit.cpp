/*
 * Holds what the radio-capable instruments share and, on top of it, the DOLM-3 M 4 itself. A
 * device first gets a channel from BuildDOLM3M4Channel, with measured values limited to those it
 * has. A poll then fills it in one of two ways: ApplyDOLM3M4Block decodes the 56-byte block read
 * over USB, while ReadRadioRecords turns the newest radio record into live values and older ones
 * into downloaded rows. Both look parameters up by address and skip those the channel lacks, so
 * the channel must exist first. TDeviceDOLM3M41 uses the same routines with its own record format
 * and status bits.
 */
#include "instruments/DeviceDOLM3M4Unit.h"
#include "instruments/RawFieldsUnit.h"

#include "comm/CommunicationTerminalKavexUnit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/DeviceDOLM3MUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "instruments/ClientDataTOVK3LUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"
#include "model/ChannelUnit.h"

#include <bit>
#include <cmath>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SDOLM3M4Radio, "С возможностью передачи данных по радиоканалу.");

KM_RESOURCESTRING(SDOLM3M4Body, "представляющий собой портативный прибор в чёрном пластиковом корпусе.");

KM_RESOURCESTRING(SDOLM3M4DName, "ДОЛМ-3 М 4-Д");

void RegisterDeviceDOLM3M4Texts() {
  AddEnglishResourceStrings({
      {&SDOLM3M4DName, "DOLM-3 M 4-D"},
      {&SDOLM3M4Body, "which is a portable device in a black plastic case with a sinlge-line liquid crystal display."},
      {&SDOLM3M4Radio, "With the wireless data transfer feature."},
  });
}

namespace {

// Negative infinity marks a value that was not sent. NaN counts as sent: it means a failed sensor,
// which the record routines test separately, after this.
bool Transmitted(float aValue) { return !(std::isinf(aValue) && aValue < 0); }

// Temperature, humidity and pressure of a radio record as a downloaded row's pairs.
void AddRadioValue(TFieldDataArray& aRow, TKavexDevice& aDevice, int32_t aAddress, float aValue) {
  auto* parameter = aDevice.FindKavexParameter<TKavexDoubleParameter>(aAddress);
  if (!parameter) return;
  if (!Transmitted(aValue))
    aRow.push_back(parameter->CommentFieldData(LoadResString(SDataMissing)));
  else if (std::isnan(aValue))
    aRow.push_back(parameter->CommentFieldData(LoadResString(SSensorFailure)));
  else
    aRow.push_back(MeasureFieldData(*parameter, static_cast<double>(aValue)));
}

// Returns false just for a foreign record; a missing or failed value is noted on its own parameter
// and the record still counts as read.
bool ApplyRadioRecord(TKavexDevice& aDevice, const TClientData& aRecord, const TRadioRecordFormat& aFormat) {
  if (!aFormat.IsOwn(aRecord)) {
    aDevice.SetErrorString(LoadResString(SDataOfOtherDeviceType));
    return false;
  }
  // A format may leave LowBattery empty, as TDeviceDOLM3M4 does, so it is tested before it is
  // called.
  if (aFormat.LowBattery && aFormat.LowBattery(aRecord)) aDevice.AppendWarning(LoadResString(SBatteryLow));
  for (auto [address, value] : aFormat.Values(aRecord)) {
    auto* parameter = aDevice.FindKavexParameter<TKavexDoubleParameter>(address);
    if (!parameter) continue;
    if (!Transmitted(value)) {
      parameter->SetError(LoadResString(SDataMissing));
    } else if (std::isnan(value)) {
      parameter->SetError(LoadResString(SSensorFailure));
    } else {
      parameter->SetErrorFlag(false);
      parameter->SetValue(static_cast<double>(value));
    }
  }
  if (auto* battery = aDevice.FindKavexParameter<TKavexIntegerParameter>(RadioBatteryAddress))
    battery->SetValue(int64_t{aRecord.Battery});
  if (auto* signal = aDevice.FindKavexParameter<TKavexIntegerParameter>(RadioSignalAddress))
    signal->SetValue(int64_t{aRecord.Signal});
  return true;
}

// The row counterpart of ApplyRadioRecord. A foreign record is dropped without an error text,
// since the poll's result belongs to the newest record. A low battery becomes text in the row's
// comment field instead of a device warning.
void WriteRadioRecord(TKavexDevice& aDevice, const TClientData& aRecord, const TRadioRecordFormat& aFormat) {
  if (!aFormat.IsOwn(aRecord)) return;
  TFieldDataArray row;
  if (aFormat.LowBattery && aFormat.LowBattery(aRecord))
    row.push_back({aDevice.CommentFieldName(), LoadResString(SBatteryLow)});
  for (auto [address, value] : aFormat.Values(aRecord)) AddRadioValue(row, aDevice, address, value);
  if (auto* battery = aDevice.FindKavexParameter<TKavexIntegerParameter>(RadioBatteryAddress))
    row.push_back(MeasureFieldData(*battery, int64_t{aRecord.Battery}));
  if (auto* signal = aDevice.FindKavexParameter<TKavexIntegerParameter>(RadioSignalAddress))
    row.push_back(MeasureFieldData(*signal, int64_t{aRecord.Signal}));
  aDevice.WriteToDatabaseDownload(aRecord.Timestamp, row, TDevice::TDataSource::dsAutomaticStatistic);
}

bool IsUSB(const TDevice& aDevice) {
  return dynamic_cast<const TCommunicationTerminalKavexUSB*>(aDevice.CommunicationTerminal().get()) != nullptr;
}

bool IsDOLM3M4Record(const TClientData& aRecord) {
  return dynamic_cast<const TTOVK3LV1V2ClientDataDOLM3M4*>(&aRecord) != nullptr ||
         dynamic_cast<const TTOVK3LV3ClientDataDOLM3M4*>(&aRecord) != nullptr;
}

std::vector<std::pair<int32_t, float>> DOLM3M4RecordValues(const TClientData& aRecord) {
  const auto& data = dynamic_cast<const TTOVK3LClientData&>(aRecord);
  return {{RadioTemperatureAddress, data.Temperature},
          {RadioHumidityAddress, data.Humidity},
          {RadioPressureAddress, data.Pressure}};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared by the radio-capable classes

std::shared_ptr<TCommunicationTerminalXMVInternal> CommunicationTerminalXMVInternalOf(const TDevice& aDevice) {
  auto terminal = std::dynamic_pointer_cast<TCommunicationTerminalXMVInternal>(aDevice.CommunicationTerminal());
  if (!terminal) throw std::runtime_error(LoadResString(SInvalidCommunicationInterface));
  return terminal;
}

// Null covers three cases: the poll itself failed, for which no text is set here, it brought no
// record, or the record belongs to another device type. A returned record has passed IsOwn, so
// callers can cast it.
TClientDataRef PeekRadioRecord(TKavexDevice& aDevice, const TRadioRecordFormat& aFormat) {
  TClientDataRef record;
  if (!CommunicationTerminalXMVInternalOf(aDevice)->PollSourcePeekData(aDevice.PollPeriod(), record)) return nullptr;
  if (!record) {
    aDevice.SetErrorString(LoadResString(SNoDataReceived));
    return nullptr;
  }
  if (!aFormat.IsOwn(*record)) {
    aDevice.SetErrorString(LoadResString(SDataOfOtherDeviceType));
    return nullptr;
  }
  return record;
}

bool ReadRadioRecords(TKavexDevice& aDevice, const std::vector<TClientDataRef>& aRecords,
                      const TRadioRecordFormat& aFormat) {
  if (aRecords.empty()) {
    aDevice.SetErrorString(LoadResString(SNoDataReceived));
    return false;
  }
  // Records must come oldest first, as back() is taken for the newest. With three records the
  // third becomes live and, if statistics are written, the first two become rows, even when the
  // third is rejected. The result speaks for the newest alone.
  const bool result = ApplyRadioRecord(aDevice, *aRecords.back(), aFormat);
  // The newest record reaches the database through the poll's own live row.
  if (aDevice.WriteStatistic())
    for (size_t i = 0; i + 1 < aRecords.size(); ++i) WriteRadioRecord(aDevice, *aRecords[i], aFormat);
  return result;
}

// Each call adds another channel, so building a device must reach it once. Parameters are added in
// the order temperature, humidity, pressure, battery, signal.
void BuildDOLM3M4Channel(TKavexDevice& aDevice, bool aTemperature, bool aHumidity, bool aPressure) {
  TChannel* channel = aDevice.AddChannel(std::make_unique<TChannel>(&aDevice));
  channel->SetName(LoadResString(SChannel1));
  auto addDouble = [&](TDoubleParameterType aType, int32_t aAddress) {
    auto parameter = TKavexDoubleParameter::CreateParameter(channel, aType);
    // The address is also the byte offset at which ApplyDOLM3M4Block finds the 4-byte float, so
    // the two cannot be changed separately.
    parameter->InitializeParameter('R', aAddress, 4, true);
    channel->AddParameter(std::move(parameter));
  };
  if (aTemperature) addDouble(TDoubleParameterType::dptTemperatureCelsiusOne, RadioTemperatureAddress);
  if (aHumidity) addDouble(TDoubleParameterType::dptHumidityPercentZero, RadioHumidityAddress);
  if (aPressure) addDouble(TDoubleParameterType::dptPressureMMHgZero, RadioPressureAddress);
  auto battery = TKavexIntegerParameter::CreateParameter(channel, TIntegerParameterType::iptBatteryPercent);
  battery->InitializeParameter('R', RadioBatteryAddress, 2, true);
  channel->AddParameter(std::move(battery));
  auto signal = TKavexIntegerParameter::CreateParameter(channel, TIntegerParameterType::ipSignalDBM);
  // Length 0, as the signal level is not taken from the USB block: ApplyDOLM3M4Block makes this
  // parameter dormant, and radio records fill it.
  signal->InitializeParameter('R', RadioSignalAddress, 0, false);
  channel->AddParameter(std::move(signal));
}

bool ApplyDOLM3M4Block(TKavexDevice& aDevice, const std::vector<uint8_t>& aBlock, const TDOLM3M4StatusBits& aBits) {
  // The highest bytes used are 54 and 55, the battery, so decoding a shorter block would read past
  // its end.
  if (aBlock.size() < 56) return false;
  const uint32_t status = LittleU32(aBlock.data() + 28);
  // A negative number means there is no such bit, as in the unused warning entries. Testing it
  // first avoids a shift by a negative count, which is undefined.
  auto bit = [&](int aBit) { return aBit >= 0 && ((status >> aBit) & 1u) != 0; };
  if (bit(aBits.MemoryFault)) aDevice.AppendError(LoadResString(SFlashMemoryFailure));
  // Error text already present counts too, not just the memory fault. With MemoryFault at 15 a
  // status of 0x8000 stops here, and the parameters get no new values.
  aDevice.SetErrorFlag(!aDevice.ErrorString().empty());
  if (aDevice.Error()) return false;
  for (auto [warning, text] : aBits.Warnings)
    if (text && bit(warning)) aDevice.AppendWarning(LoadResString(*text));
  const std::pair<int32_t, int> values[] = {
      {RadioTemperatureAddress, 1}, {RadioHumidityAddress, 2}, {RadioPressureAddress, 9}};
  for (auto [address, fault] : values) {
    auto* parameter = aDevice.FindKavexParameter<TKavexDoubleParameter>(address);
    if (!parameter) continue;
    // Status 0x0204 has bits 2 and 9 set: humidity and pressure report a sensor failure, and
    // temperature is still read from the block.
    if (bit(fault))
      parameter->SetError(LoadResString(SSensorFailure));
    else
      parameter->SetValue(static_cast<double>(LittleF32(aBlock.data() + address)));
  }
  if (auto* battery = aDevice.FindKavexParameter<TKavexIntegerParameter>(RadioBatteryAddress)) {
    // Low byte first, then a cast to signed 16 bits: 0x64, 0x00 gives 100 and 0xFF, 0xFF gives -1,
    // which would be 65535 without the cast.
    if (aBits.Battery)
      battery->SetValue(int64_t{static_cast<int16_t>(aBlock[54] | aBlock[55] << 8)});
    else
      battery->SetDormant(true);
  }
  if (auto* signal = aDevice.FindKavexParameter<TKavexIntegerParameter>(RadioSignalAddress)) signal->SetDormant(true);
  return true;
}

// The statistics items have to be created first, because the period item renamed next is one of
// them.
void CreateRadioStatisticMenuItems(TKavexDevice& aDevice) {
  aDevice.CreateStatisticMenuItems();
  aDevice.SetWritePeriodMenuItem()->Text = LoadResString(SSetWritePeriodRadioMenuItem);
}

// Statistics and clock commands work on the instrument itself, so they are enabled over USB and
// disabled on any other link.
void RadioStatisticMenuPopup(TKavexDevice& aDevice, TPopupMenu& aSender) {
  const bool usb = IsUSB(aDevice);
  for (TMenuItem* item :
       {aDevice.RestoreStatisticMenuItem(), aDevice.DownloadStatisticMenuItem(), aDevice.SetWritePeriodMenuItem(),
        aDevice.SynchronizeDateTimeMenuItem(), aDevice.ResetStatisticMenuItem()})
    if (item) item->Enabled = usb;
  HideRedundantSeparators(aSender);
}

// ---------------------------------------------------------------------------------------------
// TDeviceDOLM3M4

const TRadioRecordFormat& TDeviceDOLM3M4::RadioFormat() {
  static const TRadioRecordFormat format{IsDOLM3M4Record, DOLM3M4RecordValues, {}};
  return format;
}

TDeviceType TDeviceDOLM3M4::DeviceType() const {
  TDeviceType type;
  type.Identifier = StringToGUID("{95A70DA6-7103-42E3-BFF4-D36F4CE8FED0}");
  type.CommunicationTerminals = {&TCommunicationTerminalKavexUSB::StaticClass(),
                                 &TCommunicationTerminalXMVInternal::StaticClass()};
  type.PIDs = {4133, 4389, 4134, 4390};
  type.MajorVersions = {1};
  return type;
}

std::vector<TDeviceAlias> TDeviceDOLM3M4::DeviceAliases() const {
  const std::string description =
      LoadResString(SFamilyDOLM3) + ", " + LoadResString(SDOLM3M4Body) + "\r\n" + LoadResString(SDOLM3M4Radio);
  return {MakeDeviceAlias(2, LoadResString(SClientDOLM3M4), description),
          MakeDeviceAlias(2, LoadResString(SDOLM3M4DName), description + "\r\n" + LoadResString(SDOLM3PressureFeature),
                          MakeDeviceFeatures({0}))};
}

int32_t TDeviceDOLM3M4::MinimalPollPeriod(const TCommunicationTerminalClass* aCommunicationTerminalClass) const {
  if (aCommunicationTerminalClass == &TCommunicationTerminalXMVInternal::StaticClass()) return 120000;
  return TKavexDevice::MinimalPollPeriod(aCommunicationTerminalClass);
}

void TDeviceDOLM3M4::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateRadioStatisticMenuItems(*this);
}

void TDeviceDOLM3M4::DeviceControlPopupMenuPopup(TPopupMenu& aSender) {
  TDevice::DeviceControlPopupMenuPopup(aSender);
  RadioStatisticMenuPopup(*this, aSender);
}

// Works from the alias features, with no instrument asked. The base InitializeDevice is named
// explicitly, since the override below would query the link and add a second channel.
void TDeviceDOLM3M4::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TKavexDevice::BuildDevice(aDeviceFeatures);
  BuildDOLM3M4Channel(*this, true, true, aDeviceFeatures.test(0));
  TKavexDevice::InitializeDevice();
}

bool TDeviceDOLM3M4::InitializeDevice() {
  if (CommunicationTerminalKavexOf(CommunicationTerminal())) {
    uint32_t config = 0;
    if (!ReadUnsigned('I', 0x1800, 2, config)) return false;
    // Here bit 6 means no humidity, unlike either table of TDeviceDOLM3M41. A word of 0x0840 has
    // bits 6 and 11 set, so the channel gets temperature and pressure without humidity.
    BuildDOLM3M4Channel(*this, true, !StatusBit(config, 6), StatusBit(config, 11));
  } else if (std::dynamic_pointer_cast<TCommunicationTerminalXMVInternal>(CommunicationTerminal())) {
    TClientDataRef record = PeekRadioRecord(*this, RadioFormat());
    if (!record) return false;
    const auto& data = dynamic_cast<const TTOVK3LClientData&>(*record);
    BuildDOLM3M4Channel(*this, Transmitted(data.Temperature), Transmitted(data.Humidity), Transmitted(data.Pressure));
  } else {
    return false;
  }
  return TKavexDevice::InitializeDevice();
}

bool TDeviceDOLM3M4::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  if (ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavexOf(CommunicationTerminal())) {
    std::vector<uint8_t> block(56);
    if (!terminal->Read('R', 0, 56, block.data())) return false;
    // Bit 15 fails the poll, while 12, 8 and 14 just warn. The final true has the battery decoded
    // from the block instead of made dormant.
    const TDOLM3M4StatusBits bits{
        15,
        {{12, &SClockOutOfSync}, {8, &SStatisticMemoryOverflowed}, {14, &SRadioModuleFailure}, {-1, nullptr}},
        true};
    return ApplyDOLM3M4Block(*this, block, bits);
  }
  if (auto terminal = std::dynamic_pointer_cast<TCommunicationTerminalXMVInternal>(CommunicationTerminal()))
    return ReadRadioRecords(*this, terminal->PollSourceExtractData(PollPeriod()), RadioFormat());
  return false;
}

// R 28 is the status word that ReadDevice decodes and 8 its overflow bit. ResetStatistic passes
// the same descriptor, so the two have to be kept in step.
bool TDeviceDOLM3M4::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) {
  return DownloadStatusBlockStatistic({'R', 28, 4, 8, 'R', 24, 50, RadioStatisticCapacity}, aData, aTreatAsOverflowed,
                                      aProgress);
}

// Pressure in one signed byte counted from 700: 45 gives 745, and 0xEC, which is -20, gives 680.
bool TDeviceDOLM3M4::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  // The same 8-byte stream as the DOLM-3 M V of firmware 3: pressure as a signed byte from 700.
  return ParseBinaryStatistic(*this, aData, DOLM3MVFirmware3Binary, aProgress);
}

bool TDeviceDOLM3M4::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadStatisticPeriodSeconds('I', 0x1802, aPeriodMs);
}

bool TDeviceDOLM3M4::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteStatisticPeriodSeconds('I', 0x1802, aPeriodMs);
}

bool TDeviceDOLM3M4::SynchronizeDateTime() { return WriteUnixClock('R', 32); }

bool TDeviceDOLM3M4::ResetStatistic() {
  return ResetStatusBlockStatistic({'R', 28, 4, 8, 'R', 24, 50, RadioStatisticCapacity});
}

}  // namespace km
