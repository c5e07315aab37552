#pragma once
// The terminal through which a remote-instance device takes the full documents another instance
// publishes, retained, to an MQTT broker on "KAVEX/<tech number>/full": it holds a pooled broker
// client from the start to the end of polling, subscribed to the topic of one tech number, and
// hands the newest document to each poll.
#include "comm/CommunicationTerminalUnit.h"
#include "model/GatheredDataTerminalInterfaceUnit.h"
#include "model/MQTTBrokerTerminalInterfaceUnit.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>
#include <string>

namespace km {

class TMQTTClient;

class ICommunicationTerminalXMVMQTT {
 public:
  virtual ~ICommunicationTerminalXMVMQTT() = default;
  // Takes a pooled client and subscribes to the terminal's topic; raises for a tech number that
  // cannot be one level of a topic.
  virtual void Connect() = 0;
  virtual void Disconnect() = 0;
  // The newest document arrived since the last call, as UTF-8 text; false when none (or when
  // not connected). Waits up to RetrieveWaitMs after Connect for the retained one.
  virtual bool Retrieve(std::string& aDataJSON) = 0;
  // The same with a client of its own, without Connect: for a structure synchronisation by hand.
  virtual bool ColdStartRetrieve(std::string& aDataJSON) = 0;
};
using ICommunicationTerminalXMVMQTTRef = std::shared_ptr<ICommunicationTerminalXMVMQTT>;

class TCommunicationTerminalXMVMQTT final : public TCommunicationTerminal,
                                            public ICommunicationTerminalXMVMQTT,
                                            public IGatheredDataTerminal,
                                            public IMQTTBrokerTerminal {
  KM_COMMUNICATION_TERMINAL_CLASS
 public:
  static constexpr uint16_t DefaultPort = 1883;
  static constexpr int64_t RetrieveWaitMs = 3000;

  ~TCommunicationTerminalXMVMQTT() override;

  const std::string& Host() const { return FHost; }
  void SetHost(std::string aValue) { FHost = std::move(aValue); }
  uint16_t Port() const { return FPort; }
  void SetPort(uint16_t aValue) { FPort = aValue; }
  bool UseSSL() const { return FUseSSL; }
  void SetUseSSL(bool aValue) { FUseSSL = aValue; }
  const std::string& Username() const { return FUsername; }
  void SetUsername(std::string aValue) { FUsername = std::move(aValue); }
  const std::string& Password() const { return FPassword; }
  void SetPassword(std::string aValue) { FPassword = std::move(aValue); }
  const std::string& TechNumber() const { return FTechNumber; }
  void SetTechNumber(std::string aValue) { FTechNumber = std::move(aValue); }
  // "KAVEX/<tech number>/full".
  std::string Topic() const;
  int64_t AcquireDateTime() const { return FAcquireDateTime.load(); }

  std::string BrokerHost() const override { return FHost; }
  uint16_t BrokerPort() const override { return FPort; }

  // "[MQTT-брокер 3.1.1 (TCP/IP)] host:port, tech number".
  std::string Description() const override;
  using TCommunicationTerminal::Load;
  using TCommunicationTerminal::Save;
  // "Host", "Port", "UseSSL", "Username", "Password" (protected by the secrets store), "TechNumber".
  void Save(TMemIniFile& aIniFile, const std::string& aSection) const override;
  // A password not in the protected form is read as plain text; one that cannot be unprotected
  // (another installation's key) is read as empty.
  void Load(const TMemIniFile& aIniFile, const std::string& aSection) override;

  void Connect() override;
  void Disconnect() override;
  bool Retrieve(std::string& aDataJSON) override;
  bool ColdStartRetrieve(std::string& aDataJSON) override;

 private:
  TMQTTClient* AcquireClient() const;
  // Waits for a publication on the topic until aSince + RetrieveWaitMs, then takes the newest.
  bool TakeNewest(TMQTTClient& aClient, int64_t aSince, std::string& aDataJSON) const;

  // Connect and Disconnect run on the polling thread, Retrieve too; the lock keeps a Disconnect
  // of another thread (a device taken apart) away from a Retrieve under way.
  mutable std::mutex FLock;
  TMQTTClient* FMQTTClient = nullptr;
  std::atomic<int64_t> FAcquireDateTime{0};
  std::string FHost;
  uint16_t FPort = DefaultPort;
  bool FUseSSL = false;
  std::string FUsername;
  std::string FPassword;
  std::string FTechNumber;
};

// The broker settings a new terminal settings frame starts with: the last applied in any such
// frame; at first this computer's own broker, never a public one a mirror's settings would leak to.
struct TMQTTCredentials {
  std::string Host = "127.0.0.1";
  uint16_t Port = TCommunicationTerminalXMVMQTT::DefaultPort;
  bool SSL = false;
  std::string Username;
  std::string Password;
};
// Main thread only.
TMQTTCredentials& LastMQTTBrokerSettings();

// The device-list scan of the settings frame and the add-remote-devices dialog: the payloads
// (UTF-8) of the retained documents on "KAVEX/<eight digits>/full" of the broker, in the order
// found, gathered until ScanQuietMs pass without a new one. A private client (clean session)
// connects first, retrying until it can; aLabel gets its messages and then the scan's texts.
// Nothing when aCancelled answers true before the end. Runs on the calling thread (not the main one).
constexpr int64_t ScanQuietMs = 3000;
std::optional<std::vector<std::string>> RetrieveDevicesJSONStrings(
    const TMQTTCredentials& aBroker, const std::function<bool()>& aCancelled,
    const std::function<void(const std::string&)>& aLabel);

ICommunicationTerminalXMVMQTTRef CommunicationTerminalXMVMQTTOf(const ICommunicationTerminalRef& aTerminal);
// The tech number can stand as one level of a topic (no "/", "+", "#" or NUL, not empty).
bool IsMQTTTopicLevel(const std::string& aText);

KM_RESOURCESTRING_EXTERN(SCommunicationTerminalXMVMQTTName);
KM_RESOURCESTRING_EXTERN(SMQTTTechNumberNotATopicLevel);
KM_RESOURCESTRING_EXTERN(SMQTTScanInitializing);
KM_RESOURCESTRING_EXTERN(SMQTTScanSubscribing);
KM_RESOURCESTRING_EXTERN(SMQTTScanFound);

}  // namespace km
