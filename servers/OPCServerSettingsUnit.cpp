/*
 * Moves the OPC server's switches between the ini file and one process-wide record. Loading fills
 * a local record first and then stores it whole, so a reader never meets a half-loaded set.
 * Readers get a copy made under the lock.
 */
#include "servers/OPCServerSettingsUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "platform/ConfigurationFolder.h"

#include <mutex>

namespace km {

namespace {

constexpr char kOPCServerSection[] = "OPCServer";

std::mutex SettingsLock;
// The returned reference may be used only while SettingsLock is held.
TOPCServerSettings& Settings() {
  static TOPCServerSettings settings;
  return settings;
}

}  // namespace

void TOPCServerSettings::LoadOPCServerSettings() {
  const TMemIniFile ini(OPCServerSettingsConfigFile());
  DA2Active = ini.ReadBool(kOPCServerSection, "DA2Active", DA2Active);
  HDAActive = ini.ReadBool(kOPCServerSection, "HDAActive", HDAActive);
  AEActive = ini.ReadBool(kOPCServerSection, "AEActive", AEActive);
  SPActive = ini.ReadBool(kOPCServerSection, "SPActive", SPActive);
}

void TOPCServerSettings::SaveOPCServerSettings() const {
  ForceDirectories(ConfigurationDirectory());
  TMemIniFile ini(OPCServerSettingsConfigFile());
  // Drops what was read from the file, so keys other than these four do not survive a save.
  ini.Clear();
  ini.WriteBool(kOPCServerSection, "DA2Active", DA2Active);
  ini.WriteBool(kOPCServerSection, "HDAActive", HDAActive);
  ini.WriteBool(kOPCServerSection, "AEActive", AEActive);
  ini.WriteBool(kOPCServerSection, "SPActive", SPActive);
  ini.UpdateFile();
}

std::string TOPCServerSettings::OPCServerSettingsConfigFile() {
  return IncludeTrailingPathDelimiter(ConfigurationDirectory()) + "opcserver.ini";
}

TOPCServerSettings OPCServerSettings() {
  std::lock_guard lock(SettingsLock);
  return Settings();
}

void SetOPCServerSettings(const TOPCServerSettings& aSettings) {
  std::lock_guard lock(SettingsLock);
  Settings() = aSettings;
}

void LoadOPCServerSettings() {
  // Starts from the defaults, not the current switches: a key removed from the file falls back to
  // its default.
  TOPCServerSettings settings;
  settings.LoadOPCServerSettings();
  SetOPCServerSettings(settings);
}

}  // namespace km
