/*
 * Serves one thermohygrometer over three links: a direct USB connection, a radio modem and JSON
 * documents pushed over Wi-Fi. InitializeDevice finds out which link is attached and builds a
 * channel with the values the instrument reports having; ReadDevice makes the same choice and
 * fills those parameters, so the channel must exist first. Over USB, bit positions and some
 * addresses depend on the firmware major, which EnsureVersion has to establish before VersionMap
 * is asked. FConfigWord is shared state: initialization or the Wi-Fi dialog flow fills it, and the
 * control menu reads it.
 */
#include "instruments/DeviceDOLM3M41Unit.h"
#include "instruments/RawFieldsUnit.h"

#include "comm/CommunicationTerminalKavexPassiveJSONUnit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/DeviceDOLM3MUnit.h"
#include "instruments/DeviceDOLM3M4Unit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "comm/KavexPassiveJSONDocumentUnit.h"
#include "comm/KavexPassiveJSONWiFiConfigurationUnit.h"
#include "instruments/ClientDataTOVK3LUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"
#include "model/ChannelUnit.h"
#include "model/UserDialogsInterfaceUnit.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SDOLM3M41Name, "ДОЛМ-3 М 4-1");
KM_RESOURCESTRING(SDOLM3M4D1Name, "ДОЛМ-3 М 4-Д-1");
KM_RESOURCESTRING(SDOLM3M41Body, "представляющий собой портативный прибор в чёрном пластиковом корпусе.");
KM_RESOURCESTRING(SDOLM3M41Radio, "С возможностью передачи данных по радиоканалу (LoRa или Wi-Fi).");
KM_RESOURCESTRING(SConfigureWiFiMenuItem, "Конфигурация Wi-Fi");
KM_RESOURCESTRING(SDeviceConnectionError, "Ошибка связи с прибором!");
KM_RESOURCESTRING(SNoWiFiFeature, "В подключенном приборе нет функции передачи данных по Wi-Fi!");
KM_RESOURCESTRING(SWiFiConfigurationWritten, "Конфигурация записана");

void RegisterDeviceDOLM3M41Texts() {
  AddEnglishResourceStrings(
      {{&SDOLM3M41Name, "DOLM-3 M 4-1"},
       {&SDOLM3M4D1Name, "DOLM-3 M 4-D-1"},
       {&SDOLM3M41Body, "which is a portable device in a black plastic case with a two-line liquid crystal display."},
       {&SDOLM3M41Radio, "With the wireless data transfer feature (LoRa or Wi-Fi)."},
       {&SConfigureWiFiMenuItem, "Wi-Fi configuration"},
       {&SDeviceConnectionError, "Connection error!"},
       {&SNoWiFiFeature, "The connected device does not have a Wi-Fi data transfer feature!"},
       {&SWiFiConfigurationWritten, "Wi-Fi configuration written"}});
}

namespace {

bool IsDOLM3M41Record(const TClientData& aRecord) {
  return dynamic_cast<const TTOVK3LV1V2ClientDataDOLM3M41*>(&aRecord) != nullptr ||
         dynamic_cast<const TTOVK3LV3ClientDataDOLM3M41*>(&aRecord) != nullptr;
}

// The reference cast throws std::bad_cast on an unrelated record, so IsDOLM3M41Record has to
// accept it first, as the shared radio routines ensure through IsOwn. The pairs also set the field
// order of a downloaded row.
std::vector<std::pair<int32_t, float>> DOLM3M41RecordValues(const TClientData& aRecord) {
  const auto& data = dynamic_cast<const TTOVK3LClientData&>(aRecord);
  return {{RadioTemperatureAddress, data.Temperature},
          {RadioHumidityAddress, data.Humidity},
          {RadioPressureAddress, data.Pressure}};
}

// What differs between the firmware major versions.
struct TVersionMap {
  // Bits of the configuration word with opposite senses: the first one set means humidity is
  // absent, the second one set means pressure is present.
  int NoHumidityBit, PressureBit;
  TDOLM3M4StatusBits Status;
  uint16_t StatusWidth;
  uint32_t PeriodAddress;
};
// With major 2 a status of 0x0400 has bit 10 set and fails the poll as a memory fault, while
// 0x0800 sets bit 11 and just warns about the clock. The -1 entry fills the unused fourth warning,
// and the false leaves the battery dormant over USB.
const TVersionMap kMajor2{
    14,
    15,
    {10, {{11, &SClockOutOfSync}, {8, &SStatisticMemoryOverflowed}, {0, &SRadioModuleFailure}, {-1, nullptr}}, false},
    2,
    0x1804};
// Status positions and period address equal those of TDeviceDOLM3M4, and configuration bits 8 and
// 11 are also the ones InitializeDevice tests in a pushed document.
const TVersionMap kMajor3{
    8,
    11,
    {15, {{12, &SClockOutOfSync}, {8, &SStatisticMemoryOverflowed}, {14, &SRadioModuleFailure}, {-1, nullptr}}, true},
    4,
    0x1802};

// Null means a major without a table; callers have to check, because no bit position or address
// can be assumed for it.
const TVersionMap* VersionMap(int32_t aMajorVersion) {
  if (aMajorVersion == 2) return &kMajor2;
  if (aMajorVersion == 3) return &kMajor3;
  return nullptr;
}

// The fault bit of each value of a pushed document.
struct TJSONValue {
  int32_t Address;
  std::optional<double> TKavexPassiveJSONDocument::*Value;
  int FaultBit;
};
// Fault bits 1, 2 and 9 are the same ones ApplyDOLM3M4Block tests in the USB status word.
constexpr TJSONValue kJSONValues[] = {{RadioTemperatureAddress, &TKavexPassiveJSONDocument::Temperature, 1},
                                      {RadioHumidityAddress, &TKavexPassiveJSONDocument::Humidity, 2},
                                      {RadioPressureAddress, &TKavexPassiveJSONDocument::Pressure, 9}};

// Radio kind (bits 0 to 3 of the configuration word) of the Wi-Fi module.
constexpr int32_t kWiFiRadio = 13;

// A document that is no JSON object counts as one without any member.
TKavexPassiveJSONDocument ParseDocument(const TKavexPassiveJSONDeviceData& aData) {
  TKavexPassiveJSONDocument document;
  ParseKavexPassiveJSONDocument(aData.JSON, document);
  return document;
}

}  // namespace

TDeviceDOLM3M41::TDeviceDOLM3M41() = default;

// The empty third member is LowBattery, so radio records of this class raise no battery warning.
// The static is built once, on first use.
const TRadioRecordFormat& TDeviceDOLM3M41::RadioFormat() {
  static const TRadioRecordFormat format{IsDOLM3M41Record, DOLM3M41RecordValues, {}};
  return format;
}

TDeviceType TDeviceDOLM3M41::DeviceType() const {
  TDeviceType type;
  type.Identifier = StringToGUID("{EECBB84A-40E1-4E6A-8EAD-7A40DA28A630}");
  type.CommunicationTerminals = {&TCommunicationTerminalKavexUSB::StaticClass(),
                                 &TCommunicationTerminalXMVInternal::StaticClass(),
                                 &TCommunicationTerminalKavexPassiveJSONWiFi::StaticClass()};
  type.PIDs = {4379};
  // Each major listed here needs an entry in VersionMap, or its USB polls end in the unknown
  // firmware error.
  type.MajorVersions = {2, 3};
  return type;
}

// Feature 0, set on the second alias, is what BuildDevice tests to add the pressure parameter.
std::vector<TDeviceAlias> TDeviceDOLM3M41::DeviceAliases() const {
  const std::string description =
      LoadResString(SFamilyDOLM3) + ", " + LoadResString(SDOLM3M41Body) + "\r\n" + LoadResString(SDOLM3M41Radio);
  return {MakeDeviceAlias(2, LoadResString(SDOLM3M41Name), description),
          MakeDeviceAlias(2, LoadResString(SDOLM3M4D1Name), description + "\r\n" + LoadResString(SDOLM3PressureFeature),
                          MakeDeviceFeatures({0}))};
}

int32_t TDeviceDOLM3M41::MinimalPollPeriod(const TCommunicationTerminalClass* aCommunicationTerminalClass) const {
  if (aCommunicationTerminalClass == &TCommunicationTerminalXMVInternal::StaticClass() ||
      aCommunicationTerminalClass == &TCommunicationTerminalKavexPassiveJSONWiFi::StaticClass())
    return 120000;
  return TKavexDevice::MinimalPollPeriod(aCommunicationTerminalClass);
}

void TDeviceDOLM3M41::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateRadioStatisticMenuItems(*this);
  TPopupMenu& menu = DeviceControlPopupMenu();
  FConfigureWiFiMenuItem = AddMenuItem(
      menu, LoadResString(SConfigureWiFiMenuItem), [this] { ConfigureWiFiMenuItemOnClick(); }, 14);
  auto& items = menu.Items;
  auto synchronize = std::find_if(items.begin(), items.end(),
                                  [&](const auto& aItem) { return aItem.get() == SynchronizeDateTimeMenuItem(); });
  // Moves the newly added last item to just behind the clock item: clock, reset, Wi-Fi becomes
  // clock, Wi-Fi, reset. The list holds pointers, so FConfigureWiFiMenuItem still points at the
  // same item afterwards. Without a clock item the entry stays last.
  if (synchronize != items.end()) std::rotate(synchronize + 1, items.end() - 1, items.end());
}

void TDeviceDOLM3M41::DeviceControlPopupMenuPopup(TPopupMenu& aSender) {
  TDevice::DeviceControlPopupMenuPopup(aSender);
  if (FConfigureWiFiMenuItem) {
    // Hidden once the instrument is known to have another radio.
    const int32_t word = FConfigWord;
    // The low four bits decide: 0x080D gives 13 and shows the item, 0x0801 gives 1 and hides it.
    // While the word is unknown, ConfigureWiFi makes the check.
    FConfigureWiFiMenuItem->Visible = word == -1 || (word & 0xF) == kWiFiRadio;
    FConfigureWiFiMenuItem->Enabled =
        dynamic_cast<const TCommunicationTerminalKavexUSB*>(CommunicationTerminal().get()) != nullptr;
  }
  // Runs last because it ends by hiding redundant separators, which depends on the items being
  // visible or not by then.
  RadioStatisticMenuPopup(*this, aSender);
}

void TDeviceDOLM3M41::ConfigureWiFiMenuItemOnClick() {
  RunGuarded([this] { ConfigureWiFi(); });
}

// Reads the Wi-Fi block, lets the user edit the decoded settings and writes the whole block back.
// Cancelling the dialog returns before the write, so the instrument keeps its settings.
void TDeviceDOLM3M41::ConfigureWiFi() {
  // Reads the word here if initialization has not supplied it; the Wi-Fi block begins with it. Two
  // bytes give 0 to 65535, so a real word cannot be mistaken for -1.
  if (FConfigWord == -1) {
    uint32_t word = 0;
    if (!ReadUnsigned('I', KavexPassiveJSONWiFiBlockAddress, 2, word))
      throw std::runtime_error(LoadResString(SDeviceConnectionError));
    FConfigWord = static_cast<int32_t>(word);
  }
  if ((FConfigWord & 0xF) != kWiFiRadio) throw std::runtime_error(LoadResString(SNoWiFiFeature));
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  std::vector<uint8_t> block(KavexPassiveJSONWiFiBlockSize);
  if (!terminal->Read('I', KavexPassiveJSONWiFiBlockAddress, static_cast<uint16_t>(block.size()), block.data()))
    throw std::runtime_error(LoadResString(SDeviceConnectionError));
  TKavexPassiveJSONWiFiConfiguration configuration;
  DecodeKavexPassiveJSONWiFiConfiguration(block, configuration);
  IUserDialogs& dialogs = UserDialogs();
  if (!dialogs.ExecutePassiveJSONWiFiConfigurationForm(configuration)) return;
  EncodeKavexPassiveJSONWiFiConfiguration(configuration, block);
  if (!terminal->Write('I', KavexPassiveJSONWiFiBlockAddress, static_cast<uint16_t>(block.size()), block.data()))
    throw std::runtime_error(LoadResString(SDeviceConnectionError));
  dialogs.ShowMessage(LoadResString(SWiFiConfigurationWritten));
}

// Builds the structure from the alias features without asking an instrument.
// TKavexDevice::InitializeDevice is called by its qualified name because the override below would
// query the link and add a second channel.
void TDeviceDOLM3M41::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TKavexDevice::BuildDevice(aDeviceFeatures);
  BuildDOLM3M4Channel(*this, true, true, aDeviceFeatures.test(0));
  TKavexDevice::InitializeDevice();
}

bool TDeviceDOLM3M41::InitializeDevice() {
  const ICommunicationTerminalRef link = CommunicationTerminal();
  if (CommunicationTerminalKavexOf(link)) {
    uint32_t config = 0;
    if (!ReadUnsigned('I', 0x1800, 2, config)) return false;
    FConfigWord = static_cast<int32_t>(config);
    if (!EnsureVersion()) {
      SetErrorString(LoadResString(SFirmwareVersionUndetermined));
      return false;
    }
    if (const TVersionMap* map = VersionMap(MajorVersion())) {
      // For major 3 a word of 0x0800 has bit 8 clear and bit 11 set, giving humidity and pressure.
      // For major 2 it has bits 14 and 15 clear, giving humidity without pressure.
      BuildDOLM3M4Channel(*this, true, !StatusBit(config, map->NoHumidityBit), StatusBit(config, map->PressureBit));
    } else {
      // A firmware this class does not know: the values every version has, so that the device
      // keeps a structure; the polls report the version until the instrument is replaced.
      SetErrorString(LoadResString(SUnknownFirmwareVersion));
      BuildDOLM3M4Channel(*this, true, false, false);
    }
  } else if (std::dynamic_pointer_cast<TCommunicationTerminalXMVInternal>(link)) {
    TClientDataRef record = PeekRadioRecord(*this, RadioFormat());
    if (!record) return false;
    const auto& data = dynamic_cast<const TTOVK3LClientData&>(*record);
    // Negative infinity stands for a value the instrument does not send, so it gets no parameter.
    // NaN passes as transmitted: the sensor is there but failed, which the poll reports on the
    // parameter.
    auto transmitted = [](float aValue) { return !(std::isinf(aValue) && aValue < 0); };
    BuildDOLM3M4Channel(*this, transmitted(data.Temperature), transmitted(data.Humidity), transmitted(data.Pressure));
  } else if (ICommunicationTerminalKavexPassiveJSONRef terminal = CommunicationTerminalKavexPassiveJSONOf(link)) {
    TKavexPassiveJSONDeviceData data;
    if (!terminal->Peek(PollPeriod(), data)) return false;
    const TKavexPassiveJSONDocument document = ParseDocument(data);
    // Without the configuration word the set of sensors is unknown, so no channel is built and
    // initialization fails.
    if (!document.Configs) return false;
    BuildDOLM3M4Channel(*this, true, !WordBit(*document.Configs, 8), WordBit(*document.Configs, 11));
  } else {
    return false;
  }
  return TKavexDevice::InitializeDevice();
}

bool TDeviceDOLM3M41::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  const ICommunicationTerminalRef link = CommunicationTerminal();
  if (ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavexOf(link)) {
    if (!EnsureVersion()) {
      SetErrorString(LoadResString(SFirmwareVersionUndetermined));
      return false;
    }
    std::vector<uint8_t> block(56);
    if (!terminal->Read('R', 0, 56, block.data())) return false;
    const TVersionMap* map = VersionMap(MajorVersion());
    // An unknown major fails the poll before decoding, since there is no telling which status bit
    // means what.
    if (!map) {
      SetErrorString(LoadResString(SUnknownFirmwareVersion));
      SetErrorFlag(true);
      return false;
    }
    return ApplyDOLM3M4Block(*this, block, map->Status);
  }
  if (auto terminal = std::dynamic_pointer_cast<TCommunicationTerminalXMVInternal>(link))
    return ReadRadioRecords(*this, terminal->PollSourceExtractData(PollPeriod()), RadioFormat());
  if (ICommunicationTerminalKavexPassiveJSONRef terminal = CommunicationTerminalKavexPassiveJSONOf(link))
    return ReadPassiveJSONData(terminal->Retrieve(PollPeriod()));
  return false;
}

bool TDeviceDOLM3M41::ReadPassiveJSONData(const std::vector<TKavexPassiveJSONDeviceData>& aData) {
  if (aData.empty()) {
    SetErrorString(LoadResString(SNoDataReceived));
    return false;
  }
  // The newest document as the live values, at the instrument's time.
  const TKavexPassiveJSONDocument newest = ParseDocument(aData.back());
  const int64_t time = KavexPassiveJSONRecordTime(aData.back(), newest);
  SetCurrentDataTimestamp(time);
  SetDatabaseTimestamp(time);
  for (const TJSONValue& value : kJSONValues) {
    auto* parameter = FindKavexParameter<TKavexDoubleParameter>(value.Address);
    if (!parameter) continue;
    const std::optional<double>& number = newest.*value.Value;
    // Absence is tested before the fault bit, so a field left out reads as missing data even when
    // its bit is set. With Errors at 0x0204, bits 2 and 9 mark humidity and pressure as failed
    // while temperature is taken.
    if (!number) {
      parameter->SetError(LoadResString(SDataMissing));
    } else if (WordBit(newest.Errors, value.FaultBit)) {
      parameter->SetError(LoadResString(SSensorFailure));
    } else {
      // Clears an error left by an earlier poll before the new value goes in.
      parameter->SetErrorFlag(false);
      parameter->SetValue(*number);
    }
  }
  const std::pair<int32_t, std::optional<int64_t>> integers[] = {{RadioBatteryAddress, newest.Battery},
                                                                 {RadioSignalAddress, newest.Signal}};
  for (const auto& [address, number] : integers) {
    auto* parameter = FindKavexParameter<TKavexIntegerParameter>(address);
    if (!parameter) continue;
    if (number) {
      parameter->SetErrorFlag(false);
      parameter->SetValue(*number);
    } else {
      parameter->SetError(LoadResString(SDataMissing));
    }
  }
  if (!WriteStatistic()) return true;
  // The bound i + 1 keeps the newest document out, since it already supplied the live values.
  // Three documents give rows for 0 and 1, a single one gives none.
  for (size_t i = 0; i + 1 < aData.size(); ++i) {
    const TKavexPassiveJSONDocument document = ParseDocument(aData[i]);
    // Makes the same choice of missing, failed or measured as above, but into a row; calling
    // SetValue here would overwrite the newest reading.
    TFieldDataArray row;
    for (const TJSONValue& value : kJSONValues) {
      auto* parameter = FindKavexParameter<TKavexDoubleParameter>(value.Address);
      if (!parameter) continue;
      const std::optional<double>& number = document.*value.Value;
      if (!number)
        row.push_back(parameter->CommentFieldData(LoadResString(SDataMissing)));
      else if (WordBit(document.Errors, value.FaultBit))
        row.push_back(parameter->CommentFieldData(LoadResString(SSensorFailure)));
      else
        row.push_back(MeasureFieldData(*parameter, *number));
    }
    const std::pair<int32_t, std::optional<int64_t>> rowIntegers[] = {{RadioBatteryAddress, document.Battery},
                                                                      {RadioSignalAddress, document.Signal}};
    for (const auto& [address, number] : rowIntegers) {
      auto* parameter = FindKavexParameter<TKavexIntegerParameter>(address);
      if (!parameter) continue;
      row.push_back(number ? MeasureFieldData(*parameter, *number)
                           : parameter->CommentFieldData(LoadResString(SDataMissing)));
    }
    WriteToDatabaseDownload(KavexPassiveJSONRecordTime(aData[i], document), row, TDataSource::dsAutomaticStatistic);
  }
  return true;
}

// R 28 is the status word and 8 its overflow bit; both version tables place that bit alike, so the
// download does not ask for the version.
bool TDeviceDOLM3M41::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) {
  return DownloadStatusBlockStatistic({'R', 28, 4, 8, 'R', 24, 50, RadioStatisticCapacity}, aData, aTreatAsOverflowed,
                                      aProgress);
}

bool TDeviceDOLM3M41::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  return ParseBinaryStatistic(*this, aData, DOLM3MVFirmware3Binary, aProgress);
}

// The version comes first because the period lies at 0x1804 for major 2 and at 0x1802 for major 3.
// An unknown major returns false.
bool TDeviceDOLM3M41::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  if (!EnsureVersion()) return false;
  const TVersionMap* map = VersionMap(MajorVersion());
  return map && ReadStatisticPeriodSeconds('I', map->PeriodAddress, aPeriodMs);
}

bool TDeviceDOLM3M41::WriteStatisticPeriod(uint32_t aPeriodMs) {
  if (!EnsureVersion()) return false;
  const TVersionMap* map = VersionMap(MajorVersion());
  return map && WriteStatisticPeriodSeconds('I', map->PeriodAddress, aPeriodMs);
}

bool TDeviceDOLM3M41::SynchronizeDateTime() { return WriteUnixClock('R', 32); }

// The status width differs from the download's fixed 4: it is 2 for major 2, so the version must
// be known before the reset.
bool TDeviceDOLM3M41::ResetStatistic() {
  if (!EnsureVersion()) return false;
  const TVersionMap* map = VersionMap(MajorVersion());
  return map && ResetStatusBlockStatistic({'R', 28, map->StatusWidth, 8, 'R', 24, 50, RadioStatisticCapacity});
}

}  // namespace km
