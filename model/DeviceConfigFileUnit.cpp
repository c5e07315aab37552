// The device's own file: "Device", the terminal, channels with their parameters and
// thresholds, notification rules, and whatever sections a device class adds after the base.
#include "model/DeviceConfigFileUnit.h"

#include "model/ChannelUnit.h"
#include "model/CommunicationTerminalInterfaceUnit.h"
#include "model/DeviceUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "model/JournalUnit.h"
#include "model/NotificationRuleUnit.h"
#include "model/ScheduleUnit.h"
#include "base/NumberFormat.h"
#include "base/StringUtils.h"
#include "platform/ConfigurationFolder.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SDeviceFileNotFound, "Файл прибора \"%s\" не найден!");
KM_RESOURCESTRING(SDeviceFileValueUnreadable,
                  "Файл прибора \"%s\": значение [%s] %s=\"%s\" не читается, взято значение по умолчанию!");
KM_RESOURCESTRING(SDeviceTooManyColumns,
                  "Прибор \"%s\" {%s} не загружен: для хранения его результатов измерений нужно %d столбцов "
                  "таблицы статистики, а база данных допускает не более %d!");

namespace {

constexpr const char* kDevice = "Device";
constexpr const char* kCommunicationTerminal = "CommunicationTerminal";
constexpr const char* kWriteStatisticSchedule = "WriteStatisticSchedule";
constexpr const char* kWriteStatisticPeriod = "WriteStatisticPeriod";
// Older files counted the write period in polls.
constexpr const char* kWriteStatisticPatternEveryXValue = "WriteStatisticPatternEveryXValue";

// The GUID a device file stands for: its name without folder and extension.
TGUID GUIDFromFileName(const std::string& aFileName) {
  if (aFileName.empty()) return TGUID::NewGUID();
  std::optional<TGUID> guid = TryStringToGUID(std::filesystem::path(aFileName).stem().string());
  return guid ? *guid : TGUID::NewGUID();
}

void ReportDatabaseInitializationException(TDevice& aDevice, const std::string& aMessage) {
  if (Journal)
    Journal->JournalDeviceDatabaseInitializationException(aDevice, aMessage);
  else
    std::cerr << aDevice.NameAndTechNumber() << ": " << aMessage << std::endl;
}

}  // namespace

std::string DevicesConfigDirectory() { return ConfigurationSubdirectory("devices"); }

std::string ConfigFile(const TDevice& aDevice) {
  return IncludeTrailingPathDelimiter(DevicesConfigDirectory()) + aDevice.GUID().ToString() + ".ini";
}

void TDevice::SaveDevice(TMemIniFile& aMemIniFile) const {
  aMemIniFile.Clear();
  aMemIniFile.WriteGUID(kDevice, "Identifier", DeviceType().Identifier);
  aMemIniFile.WriteString(kDevice, "Name", Name());
  aMemIniFile.WriteString(kDevice, "TechNumber", TechNumber());
  if (Pollable()) aMemIniFile.WriteInt64(kDevice, "PollPeriod", PollPeriod());
  if (Statisticable()) {
    aMemIniFile.WriteBool(kDevice, "WriteStatistic", WriteStatistic());
    aMemIniFile.WriteEnumeration(kDevice, "WriteStatisticPattern", WriteStatisticPattern());
    aMemIniFile.WriteInt64(kDevice, kWriteStatisticPeriod, WriteStatisticPeriod());
    SaveSchedules(WriteStatisticSchedule(), aMemIniFile, kDevice, kWriteStatisticSchedule);
  }
  aMemIniFile.WriteBool(kDevice, "Autostart", Autostart());
  aMemIniFile.WriteBool(kDevice, "Active", Active());
  if (ICommunicationTerminalRef terminal = CommunicationTerminal()) terminal->Save(aMemIniFile, kCommunicationTerminal);
  const auto& channels = Channels();
  for (size_t i = 0; i < channels.size(); ++i) channels[i]->SaveChannel(aMemIniFile, Format("Channel%zu", i));
  const auto& notifications = Notifications();
  for (size_t j = 0; j < notifications.size(); ++j)
    notifications[j]->SaveNotification(aMemIniFile, Format("Notification%zu", j));
  aMemIniFile.WriteBool(kDevice, "DataExportMQTT", DataExportMQTT());
  aMemIniFile.WriteInteger(kDevice, "DataExportMQTTQoS", DataExportMQTTQoS());
}

void SaveDevice(const TDevice& aDevice) {
  // Every save rewrites the whole file, so the old one is never read.
  TMemIniFile ini;
  ini.Rename(ConfigFile(aDevice), false);
  aDevice.SaveDevice(ini);
  ini.UpdateFile();
}

void TDevice::ClampLoadedPollPeriod(const std::string& aText, bool aJournal) {
  if (!Pollable()) return;
  // A file edited by hand may hold what the settings never give: no period, or a negative one,
  // polls without a pause; a huge one never polls. The settings' range: the class minimum (at
  // least one second) to the longest time their hh:nn:ss field holds.
  const int64_t lowest = std::max<int64_t>(1000, MinimalPollPeriod(nullptr));
  constexpr int64_t kHighest = 86'399'000;
  int64_t value = 0;
  const bool number = TryStrToInt64(aText, value);
  const int64_t clamped = !number ? lowest : std::clamp(value, lowest, kHighest);
  if (number && clamped == value) return;
  SetPollPeriod(clamped);
  if (aJournal && Journal) Journal->JournalDevicePollPeriodOutOfRange(*this, aText + " → " + std::to_string(clamped));
}

void TDevice::LoadDevice(const TMemIniFile& aMemIniFile) {
  SetGUID(GUIDFromFileName(aMemIniFile.FileName()));
  SetName(aMemIniFile.ReadString(kDevice, "Name", Name()));
  SetTechNumber(aMemIniFile.ReadString(kDevice, "TechNumber", TechNumber()));
  const bool hasPollPeriod = aMemIniFile.ValueExists(kDevice, "PollPeriod");
  SetPollPeriod(aMemIniFile.ReadInt64(kDevice, "PollPeriod", PollPeriod()));
  SetWriteStatistic(aMemIniFile.ReadBool(kDevice, "WriteStatistic", WriteStatistic()));
  SetWriteStatisticPattern(aMemIniFile.ReadEnumeration(kDevice, "WriteStatisticPattern", WriteStatisticPattern(),
                                                       TWriteStatisticPattern::wspBySchedule));
  if (aMemIniFile.ValueExists(kDevice, kWriteStatisticPeriod)) {
    SetWriteStatisticPeriod(aMemIniFile.ReadInt64(kDevice, kWriteStatisticPeriod, WriteStatisticPeriod()));
  } else if (aMemIniFile.ValueExists(kDevice, kWriteStatisticPatternEveryXValue)) {
    int64_t period = 0;
    int64_t everyX = aMemIniFile.ReadInteger(kDevice, kWriteStatisticPatternEveryXValue, 0);
    if (!__builtin_mul_overflow(everyX, PollPeriod(), &period)) SetWriteStatisticPeriod(period);
  }
  LoadSchedules(WriteStatisticSchedule(), aMemIniFile, kDevice, kWriteStatisticSchedule);
  SetAutostart(aMemIniFile.ReadBool(kDevice, "Autostart", Autostart()));
  SetActive(aMemIniFile.ReadBool(kDevice, "Active", Active()));
  // Without the communication layer (a build of the model alone) the device keeps its terminal.
  if (ICommunicationTerminalRef terminal = LoadCommunicationTerminal(aMemIniFile, kCommunicationTerminal))
    SetCommunicationTerminal(std::move(terminal));
  // A file without the key keeps the class's period, which is brought into the range too, so the
  // period a device polls with is the one it saves and loads back.
  ClampLoadedPollPeriod(
      hasPollPeriod ? aMemIniFile.ReadString(kDevice, "PollPeriod", "") : std::to_string(PollPeriod()), hasPollPeriod);
  for (int i = 0;; ++i) {
    std::string section = Format("Channel%d", i);
    if (!aMemIniFile.SectionExists(section)) break;
    auto channel = std::make_unique<TChannel>(this);
    channel->LoadChannel(aMemIniFile, section);
    AddChannel(std::move(channel));
  }
  for (int j = 0;; ++j) {
    std::string section = Format("Notification%d", j);
    if (!aMemIniFile.SectionExists(section)) break;
    const TNotificationClass* kind = FindNotificationClass(aMemIniFile.ReadGUID(section, "Identifier", TGUID::Empty()));
    if (kind == nullptr) continue;
    std::shared_ptr<TNotificationRule> rule = kind->Create(this);
    rule->LoadNotification(aMemIniFile, section);
    AddNotification(std::move(rule));
  }
  SetDataExportMQTT(aMemIniFile.ReadBool(kDevice, "DataExportMQTT", DataExportMQTT()));
  SetDataExportMQTTQoS(aMemIniFile.ReadInteger(kDevice, "DataExportMQTTQoS", DataExportMQTTQoS()));
}

namespace {

// A value the device file holds but that could not be read was replaced by its default: the
// device then polls with a setting nobody chose (a port placeholder becomes the default port),
// so each such key is journalled once per load. The poll period has its own, clearer entry.
void ReportUnreadableValues(const std::string& aFile, const TMemIniFile& aIni, const TDevice& aDevice) {
  for (const TMemIniFile::TUnreadableValue& u : aIni.UnreadableValues()) {
    if (u.Section == kDevice && u.Name == "PollPeriod") continue;
    const std::string text = LoadResStringFormat(SDeviceFileValueUnreadable, {aFile, u.Section, u.Name, u.Value});
    if (Journal)
      Journal->AddEntry(aDevice.GUID(), text, nullptr, TJournal::TSeverity::Warning);
    else
      std::cerr << text << std::endl;
  }
}

}  // namespace

std::unique_ptr<TDevice> LoadDeviceSettings(const std::string& aFile) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(aFile, ec))
    throw std::runtime_error(LoadResStringFormat(SDeviceFileNotFound, {aFile}));
  return LoadDeviceSettings(aFile, TMemIniFile(aFile));
}

std::unique_ptr<TDevice> LoadDeviceSettings(const std::string& aFile, const TMemIniFile& aIni) {
  TGUID identifier = aIni.ReadGUID(kDevice, "Identifier", TGUID::Empty());
  const TDeviceClass* deviceClass = identifier.IsEmpty() ? nullptr : FindDeviceClass(identifier);
  if (deviceClass == nullptr) return nullptr;
  std::unique_ptr<TDevice> device = deviceClass->Create();
  device->LoadDevice(aIni);
  ReportUnreadableValues(aFile, aIni, *device);
  // A table SQLite cannot make would fail every poll; such a device is refused whole.
  if (device->Statisticable()) {
    const int columns = StatisticColumnCount(*device);
    const int most = MaximalStatisticColumnCount();
    if (columns > most)
      throw std::runtime_error(
          LoadResStringFormat(SDeviceTooManyColumns, {device->Name(), device->TechNumber(), columns, most}));
  }
  return device;
}

std::string TryInitializeDatabase(TDevice& aDevice) {
  try {
    aDevice.InitializeDatabase();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

void DatabaseInitializationFailed(TDevice& aDevice, const std::string& aMessage) {
  ReportDatabaseInitializationException(aDevice, aMessage);
  DatabaseOutageBegan(aDevice, aMessage);
}

void LoadDeviceDatabase(TDevice& aDevice) {
  if (std::string failure = TryInitializeDatabase(aDevice); !failure.empty())
    DatabaseInitializationFailed(aDevice, failure);
}

std::unique_ptr<TDevice> LoadDevice(const std::string& aFile) {
  std::unique_ptr<TDevice> device = LoadDeviceSettings(aFile);
  if (device) LoadDeviceDatabase(*device);
  return device;
}

// The English twins of this module's texts.
void RegisterDeviceConfigFileTexts() {
  AddEnglishResourceStrings({
      {&SDeviceFileNotFound, "Device file \"%s\" not found!"},
      {&SDeviceFileValueUnreadable,
       "Device file \"%s\": the value [%s] %s=\"%s\" cannot be read, the default is used!"},
      {&SDeviceTooManyColumns,
       "Device \"%s\" {%s} not loaded: storing its readings needs %d statistic table columns, the database "
       "allows at most %d!"},
  });
}

}  // namespace km
