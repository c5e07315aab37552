/*
 * Publishes documents through one MQTT client shared by all users of the exporter. Acquire and
 * Leave count those users: the first takes the client, provided a host is set, and the last gives
 * it back. The settings come from an ini file and go back to it with the password protected.
 * FMonitor guards the settings, the count and the client pointer together. A changed host, port or
 * login reaches the connection only when a client is next taken, which Reacquire forces.
 */
#include "servers/MQTTExporterUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "comm/MQTTClientUnit.h"
#include "model/JournalUnit.h"
#include "model/SecretsStoreUnit.h"
#include "platform/ConfigurationFolder.h"

#include <algorithm>
#include <mutex>

namespace km {

static_assert(TMQTTExporter::DefaultQueueLimit == TMQTTClient::DefaultPublicationQueueLimit,
              "a file without the key keeps the client's own bound");

namespace {
constexpr const char* SettingsSection = "MQTTExporter";
constexpr const char* ConfigFileName = "mqttexporter.ini";
}  // namespace

TMQTTExporter::~TMQTTExporter() {
  std::lock_guard lock(FMonitor);
  GiveClientBack();
}

std::string TMQTTExporter::MQTTExporterConfigFile() {
  return IncludeTrailingPathDelimiter(ConfigurationDirectory()) + ConfigFileName;
}

bool TMQTTExporter::LoadMQTTExporter(const TMemIniFile& aIniFile) {
  bool plainPassword = false;
  std::lock_guard lock(FMonitor);
  // Each read has the current value as its default, so a key missing from the file changes
  // nothing.
  FHost = aIniFile.ReadString(SettingsSection, "Host", FHost);
  FPort = static_cast<uint16_t>(aIniFile.ReadInteger(SettingsSection, "Port", FPort) & 0xFFFF);
  FUseSSL = aIniFile.ReadBool(SettingsSection, "UseSSL", FUseSSL);
  FUsername = aIniFile.ReadString(SettingsSection, "Username", FUsername);
  // Zero or a negative number becomes 1, the same lower bound that SetQueueLimit keeps.
  FQueueLimit = std::max(1, aIniFile.ReadInteger(SettingsSection, "QueueLimit", FQueueLimit));
  if (TStoredSecret password = ReadStoredSecret(aIniFile, SettingsSection, "Password"); password.Present) {
    FPassword = password.Value;
    plainPassword = password.Plain;
    // The start goes on; the broker refuses the login and that is journalled as its failure.
    if (!password.Error.empty() && Journal) Journal->JournalMQTTClientException(password.Error);
  }
  return plainPassword;
}

void TMQTTExporter::LoadMQTTExporter() {
  const std::string file = MQTTExporterConfigFile();
  // The lock is not held here: the load and the save each take it for themselves.
  if (LoadMQTTExporter(TMemIniFile(file))) {
    SaveMQTTExporter();  // the plain password leaves the disk at once
  } else {
    KeepSecretFileMode(file);
  }
}

void TMQTTExporter::SaveMQTTExporter() const {
  TMemIniFile ini;
  {
    std::lock_guard lock(FMonitor);
    ini.WriteString(SettingsSection, "Host", FHost);
    ini.WriteInteger(SettingsSection, "Port", FPort);
    ini.WriteBool(SettingsSection, "UseSSL", FUseSSL);
    ini.WriteString(SettingsSection, "Username", FUsername);
    // An empty password is written as an empty text and does not pass through the secrets store.
    ini.WriteString(SettingsSection, "Password", FPassword.empty() ? std::string() : SecretsStore().Protect(FPassword));
    // Only a bound set by hand is written, so the file of an installation that never set one
    // stays as it was.
    if (FQueueLimit != DefaultQueueLimit) ini.WriteInteger(SettingsSection, "QueueLimit", FQueueLimit);
  }
  // The file is written after the lock is released, so a slow disk does not hold up Publish. The
  // text starts with the UTF-8 byte order mark.
  WriteSecretFile(MQTTExporterConfigFile(), "\xEF\xBB\xBF" + ini.GetStrings());
}

// The caller holds FMonitor, here and in GiveClientBack. A client already held is kept, even if
// the settings have changed since it was taken.
void TMQTTExporter::TakeClient() {
  // An empty host is the switched-off exporter: no broker is ever guessed.
  if (FMQTTClient != nullptr || FHost.empty()) return;
  // The connection's turns are journalled, not every failed attempt, nor the progress texts.
  FMQTTClient = AcquireMQTTClient(FHost, FPort, FUseSSL, FUsername, FPassword, true, nullptr, JournalMQTTLinkChanges());
  // Each client taken gets the limit again, so a value loaded or set while none was held takes
  // effect here.
  FMQTTClient->SetPublicationQueueLimits(FQueueLimit, TMQTTClient::DefaultPublicationQueueBytes);
}

void TMQTTExporter::GiveClientBack() {
  if (FMQTTClient == nullptr) return;
  ReleaseMQTTClient(FMQTTClient);
  FMQTTClient = nullptr;
}

void TMQTTExporter::Acquire() {
  std::lock_guard lock(FMonitor);
  // The user is counted even when an empty host leaves the exporter without a client; a later
  // Reacquire can then take one for the users already there.
  ++FUseCount;
  TakeClient();
}

void TMQTTExporter::Leave() {
  std::lock_guard lock(FMonitor);
  // A Leave without its Acquire stops at zero; a negative count would make the next Acquire look
  // like no user at all.
  if (FUseCount > 0) --FUseCount;
  if (FUseCount == 0) GiveClientBack();
}

void TMQTTExporter::Reacquire() {
  std::lock_guard lock(FMonitor);
  // Giving back comes first because TakeClient does nothing while a client is held. With no users
  // left, none is taken again.
  GiveClientBack();
  if (FUseCount > 0) TakeClient();
}

void TMQTTExporter::Publish(const std::string& aTopic, const std::string& aMessage, bool aRetain, int32_t aQoS) {
  // The lock is held through the client's Publish, so Leave or Reacquire in another thread cannot
  // release the client in the middle of the call. Without a client the document is dropped.
  std::lock_guard lock(FMonitor);
  if (FMQTTClient == nullptr) return;
  // A QoS outside 0..2 goes to the client as one it refuses, never truncated into a valid one.
  const uint8_t qos = aQoS >= 0 && aQoS <= 2 ? static_cast<uint8_t>(aQoS) : uint8_t{3};
  FMQTTClient->Publish(aTopic, TMQTTBytes(aMessage.begin(), aMessage.end()), qos, aRetain);
}

bool TMQTTExporter::PublishesTo(const std::string& aHost, uint16_t aPort) const {
  std::lock_guard lock(FMonitor);
  // Compares the settings, not the connection: it can be true while no client is held.
  return FHost == aHost && FPort == aPort;
}

std::string TMQTTExporter::Host() const {
  std::lock_guard lock(FMonitor);
  return FHost;
}
void TMQTTExporter::SetHost(const std::string& aValue) {
  std::lock_guard lock(FMonitor);
  FHost = aValue;
}
uint16_t TMQTTExporter::Port() const {
  std::lock_guard lock(FMonitor);
  return FPort;
}
void TMQTTExporter::SetPort(uint16_t aValue) {
  std::lock_guard lock(FMonitor);
  FPort = aValue;
}
bool TMQTTExporter::UseSSL() const {
  std::lock_guard lock(FMonitor);
  return FUseSSL;
}
void TMQTTExporter::SetUseSSL(bool aValue) {
  std::lock_guard lock(FMonitor);
  FUseSSL = aValue;
}
std::string TMQTTExporter::Username() const {
  std::lock_guard lock(FMonitor);
  return FUsername;
}
void TMQTTExporter::SetUsername(const std::string& aValue) {
  std::lock_guard lock(FMonitor);
  FUsername = aValue;
}
std::string TMQTTExporter::Password() const {
  std::lock_guard lock(FMonitor);
  return FPassword;
}
void TMQTTExporter::SetPassword(const std::string& aValue) {
  std::lock_guard lock(FMonitor);
  FPassword = aValue;
}
int32_t TMQTTExporter::QueueLimit() const {
  std::lock_guard lock(FMonitor);
  return FQueueLimit;
}
void TMQTTExporter::SetQueueLimit(int32_t aValue) {
  std::lock_guard lock(FMonitor);
  FQueueLimit = std::max(1, aValue);
  // Unlike the broker settings, the limit is passed to a held client at once, with no Reacquire.
  if (FMQTTClient != nullptr)
    FMQTTClient->SetPublicationQueueLimits(FQueueLimit, TMQTTClient::DefaultPublicationQueueBytes);
}
int32_t TMQTTExporter::UseCount() const {
  std::lock_guard lock(FMonitor);
  return FUseCount;
}
bool TMQTTExporter::HoldsClient() const {
  std::lock_guard lock(FMonitor);
  return FMQTTClient != nullptr;
}

}  // namespace km
