#pragma once
// The one publisher of device documents to an MQTT broker: every device that exports shares one
// pooled broker connection, held while at least one of them polls. Its settings live in
// "mqttexporter.ini" of the configuration folder, the password protected by the secrets store.
//
// Without a settings file, or with an empty host, nothing is exported: the exporter counts its
// users but takes no client, so a fresh installation never sends device data anywhere.
#include "model/MQTTDataExportUnit.h"
#include "platform/Monitor.h"

#include <cstdint>
#include <string>

namespace km {

class TMemIniFile;
class TMQTTClient;

class TMQTTExporter : public IMQTTDataExporter {
 public:
  TMQTTExporter() = default;
  // Gives back a client still held (the devices normally give it back by leaving first).
  ~TMQTTExporter() override;
  TMQTTExporter(const TMQTTExporter&) = delete;
  TMQTTExporter& operator=(const TMQTTExporter&) = delete;

  // Configuration folder + "mqttexporter.ini", the folder created when missing.
  static std::string MQTTExporterConfigFile();
  // Reads the file (current values as defaults); a missing file keeps them. A password found
  // stored in plain text is taken and the file rewritten with it protected.
  void LoadMQTTExporter();
  // The same from a file already read; true when the password was stored in plain text.
  bool LoadMQTTExporter(const TMemIniFile& aIniFile);
  // Rewrites the file from the settings (owner-only, password protected).
  void SaveMQTTExporter() const;

  void Acquire() override;
  void Leave() override;
  // The broker settings changed: the held client is swapped for one with the new settings.
  void Reacquire();
  void Publish(const std::string& aTopic, const std::string& aMessage, bool aRetain, int32_t aQoS) override;
  bool PublishesTo(const std::string& aHost, uint16_t aPort) const override;

  // Settings, each read and written under the exporter's lock.
  std::string Host() const;
  void SetHost(const std::string& aValue);
  uint16_t Port() const;
  void SetPort(uint16_t aValue);
  bool UseSSL() const;
  void SetUseSSL(bool aValue);
  std::string Username() const;
  void SetUsername(const std::string& aValue);
  std::string Password() const;
  void SetPassword(const std::string& aValue);

  // The most documents kept for the broker while it cannot be reached ("QueueLimit", only in a
  // file edited by hand); past it the oldest document of the same device goes first.
  static constexpr int32_t DefaultQueueLimit = 100000;
  int32_t QueueLimit() const;
  void SetQueueLimit(int32_t aValue);

  int32_t UseCount() const;
  // Whether a pooled client is held at the moment.
  bool HoldsClient() const;

 private:
  void TakeClient();
  void GiveClientBack();

  mutable TMonitor FMonitor;
  std::string FHost;
  uint16_t FPort = 1883;
  bool FUseSSL = false;
  std::string FUsername;
  std::string FPassword;
  int32_t FUseCount = 0;
  TMQTTClient* FMQTTClient = nullptr;
  int32_t FQueueLimit = DefaultQueueLimit;
};

}  // namespace km
