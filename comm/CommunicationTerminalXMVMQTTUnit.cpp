/*
 * Takes device documents from an MQTT broker, either for one tech number or for every device found
 * in a scan. Connect acquires a client subscribed to the terminal's topic, Retrieve takes the
 * newest document from it on each poll, and Disconnect gives it back; FLock guards the held client
 * throughout. ColdStartRetrieve does the same in one call with a client acquired just for it. The
 * scan is independent of any terminal: it runs a local client and collects retained documents
 * until the broker falls quiet.
 */
#include "comm/CommunicationTerminalXMVMQTTUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "comm/MQTTClientUnit.h"
#include "model/SecretsStoreUnit.h"
#include "platform/Clock.h"
#include "platform/StopRequest.h"

#include <stdexcept>
#include <thread>

namespace km {

KM_RESOURCESTRING(SCommunicationTerminalXMVMQTTName, "MQTT-брокер 3.1.1 (TCP/IP)");
KM_RESOURCESTRING(SMQTTTechNumberNotATopicLevel,
                  "Технологический номер \"%s\" не может быть частью раздела MQTT (символы /, + и # недопустимы)!");

KM_RESOURCESTRING(SMQTTScanInitializing, "Инициализация подключения к MQTT-брокеру...");
KM_RESOURCESTRING(SMQTTScanSubscribing, "Подписка и получение списка приборов на брокере...");
KM_RESOURCESTRING(SMQTTScanFound, "Обнаружено приборов: %d");

KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalXMVMQTT, "TCommunicationTerminalXMVMQTT",
                                       TCommunicationTerminal, &SCommunicationTerminalXMVMQTTName);

// Gives null for a terminal of another kind; otherwise the result shares ownership with aTerminal.
ICommunicationTerminalXMVMQTTRef CommunicationTerminalXMVMQTTOf(const ICommunicationTerminalRef& aTerminal) {
  return std::dynamic_pointer_cast<ICommunicationTerminalXMVMQTT>(aTerminal);
}

TMQTTCredentials& LastMQTTBrokerSettings() {
  static TMQTTCredentials settings;
  return settings;
}

bool IsMQTTTopicLevel(const std::string& aText) {
  // The explicit length 4 brings the NUL into the set; without it the string would end after "#".
  // "12345678" passes, "1/2" and an empty text do not.
  return !aText.empty() && aText.find_first_of(std::string("/+#\0", 4)) == std::string::npos;
}

TCommunicationTerminalXMVMQTT::~TCommunicationTerminalXMVMQTT() { Disconnect(); }

// Built from the current tech number on each call, while the subscription is made only in
// AcquireClient. After a change of tech number, Connect has to run again.
std::string TCommunicationTerminalXMVMQTT::Topic() const { return "KAVEX/" + FTechNumber + "/full"; }

std::string TCommunicationTerminalXMVMQTT::Description() const {
  return Format("%s %s:%d, %s", TCommunicationTerminal::Description().c_str(), FHost.c_str(), static_cast<int>(FPort),
                FTechNumber.c_str());
}

void TCommunicationTerminalXMVMQTT::Save(TMemIniFile& aIniFile, const std::string& aSection) const {
  TCommunicationTerminal::Save(aIniFile, aSection);
  aIniFile.WriteString(aSection, "Host", FHost);
  aIniFile.WriteInteger(aSection, "Port", FPort);
  aIniFile.WriteBool(aSection, "UseSSL", FUseSSL);
  aIniFile.WriteString(aSection, "Username", FUsername);
  aIniFile.WriteString(aSection, "Password", FPassword.empty() ? std::string() : SecretsStore().Protect(FPassword));
  aIniFile.WriteString(aSection, "TechNumber", FTechNumber);
}

void TCommunicationTerminalXMVMQTT::Load(const TMemIniFile& aIniFile, const std::string& aSection) {
  TCommunicationTerminal::Load(aIniFile, aSection);
  FHost = aIniFile.ReadString(aSection, "Host", FHost);
  const int port = aIniFile.ReadInteger(aSection, "Port", FPort);
  // The port is checked as an int before narrowing: 70000 would otherwise turn into 4464. A value
  // out of range leaves the current port in place.
  if (port >= 1 && port <= 65535) FPort = static_cast<uint16_t>(port);
  FUseSSL = aIniFile.ReadBool(aSection, "UseSSL", FUseSSL);
  FUsername = aIniFile.ReadString(aSection, "Username", FUsername);
  // A password that cannot be decrypted loads as empty: the broker refuses the connection and the
  // journal says so.
  if (TStoredSecret password = ReadStoredSecret(aIniFile, aSection, "Password"); password.Present)
    FPassword = password.Value;
  FTechNumber = aIniFile.ReadString(aSection, "TechNumber", FTechNumber);
}

TMQTTClient* TCommunicationTerminalXMVMQTT::AcquireClient() const {
  // Refused rather than escaped: "KAVEX/1/2/full" or "KAVEX/#/full" would read other devices.
  if (!IsMQTTTopicLevel(FTechNumber))
    throw std::runtime_error(LoadResStringFormat(SMQTTTechNumberNotATopicLevel, {FTechNumber}));
  // The connection's turns reach the journal, not every retry of the shared client; its progress
  // texts never do.
  TMQTTClient* client =
      AcquireMQTTClient(FHost, FPort, FUseSSL, FUsername, FPassword, true, nullptr, JournalMQTTLinkChanges());
  client->Subscribe(Topic(), 2);
  return client;
}

void TCommunicationTerminalXMVMQTT::Connect() {
  // Acquired before the lock and before the old client is released, so if this raises, the held
  // client and its time stay as they were.
  TMQTTClient* client = AcquireClient();
  std::lock_guard lock(FLock);
  // A second Connect without Disconnect gives the first client back.
  ReleaseMQTTClient(FMQTTClient);
  FMQTTClient = client;
  FAcquireDateTime.store(NowUnixMs());
}

void TCommunicationTerminalXMVMQTT::Disconnect() {
  // Waits for a Retrieve under way, which holds the same lock for its whole wait, so the client is
  // not released while TakeNewest is using it.
  std::lock_guard lock(FLock);
  ReleaseMQTTClient(FMQTTClient);
  FMQTTClient = nullptr;
  FAcquireDateTime.store(0);
}

bool TCommunicationTerminalXMVMQTT::TakeNewest(TMQTTClient& aClient, int64_t aSince, std::string& aDataJSON) const {
  const std::string topic = Topic();
  // The wait counts from aSince, not from this call. With aSince 10000, a call at 11000 waits
  // until 13000 at the latest, and a call at 20000 does not wait at all, so only the first polls
  // after Connect can be delayed.
  while (aClient.PeekPublications(topic) == 0 && NowUnixMs() - aSince < RetrieveWaitMs && !StopRequested())
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Extracted even after a time-out or stop, since a document may have arrived after the last
  // peek; the extracted list decides the result.
  std::vector<TMQTTPublication> publications = aClient.ExtractPublications(topic);
  if (publications.empty()) return false;
  // Newest first; the older ones are dropped.
  aDataJSON = publications.front().PayloadAsString();
  return true;
}

bool TCommunicationTerminalXMVMQTT::Retrieve(std::string& aDataJSON) {
  std::lock_guard lock(FLock);
  if (FMQTTClient == nullptr) return false;
  return TakeNewest(*FMQTTClient, FAcquireDateTime.load(), aDataJSON);
}

bool TCommunicationTerminalXMVMQTT::ColdStartRetrieve(std::string& aDataJSON) {
  // Zero means not connected, and the full wait then starts now, with the time spent in
  // AcquireClient counted in. If the terminal has been connected for longer than RetrieveWaitMs,
  // only what has already arrived is taken.
  const int64_t acquired = FAcquireDateTime.load();
  const int64_t since = acquired != 0 ? acquired : NowUnixMs();
  TMQTTClient* client = AcquireClient();
  try {
    const bool result = TakeNewest(*client, since, aDataJSON);
    ReleaseMQTTClient(client);
    return result;
  } catch (...) {
    ReleaseMQTTClient(client);
    throw;
  }
}

std::optional<std::vector<std::string>> RetrieveDevicesJSONStrings(
    const TMQTTCredentials& aBroker, const std::function<bool()>& aCancelled,
    const std::function<void(const std::string&)>& aLabel) {
  auto label = [&](const std::string& aText) {
    if (aLabel) aLabel(aText);
  };
  auto cancelled = [&] { return (aCancelled && aCancelled()) || StopRequested(); };
  label(LoadResString(SMQTTScanInitializing));
  TMQTTClient client(true, aBroker.Host, aBroker.Port, aBroker.SSL, aBroker.Username, aBroker.Password, true,
                     [&](const std::string& aText, TMQTTClient::TDiagnosticLevel) { label(aText); });
  client.Start();
  // There is no time limit here: only a connection or a cancel ends the loop.
  while (!client.MQTTConnected()) {
    if (cancelled()) {
      client.SetOnDiagnostic(nullptr);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // From here on the label belongs to the scan's own texts, which client messages would overwrite.
  client.SetOnDiagnostic(nullptr);
  label(LoadResString(SMQTTScanSubscribing));
  const std::string filter = "KAVEX/+/full";
  client.Subscribe(filter, 2);
  std::vector<std::string> documents;
  // Each accepted document moves the deadline. With documents taken 1000 and 2500 ms after the
  // start, the scan ends at about 5500. The monotonic clock keeps a change of system time from
  // cutting it short or stretching it.
  int64_t deadline = MonotonicMs() + ScanQuietMs;
  while (MonotonicMs() < deadline) {
    // A cancel discards what was gathered; an empty list, by contrast, means a completed scan that
    // found nothing.
    if (cancelled()) return std::nullopt;
    label(LoadResStringFormat(SMQTTScanFound, {static_cast<int>(documents.size())}));
    std::vector<TMQTTPublication> publications = client.ExtractRetainedPublications(filter);
    // Oldest first, as they arrived.
    for (auto it = publications.rbegin(); it != publications.rend(); ++it) {
      std::string techNumber;
      // The "+" in the filter matches any text, so the level is checked here: "12345678" is
      // accepted, "1234567" and "1234567A" are skipped and do not prolong the scan.
      if (!TMQTTClient::GetSubTopic(it->TopicName, 2, techNumber) || techNumber.size() != 8 ||
          techNumber.find_first_not_of("0123456789") != std::string::npos)
        continue;
      documents.push_back(it->PayloadAsString());
      deadline = MonotonicMs() + ScanQuietMs;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return documents;
}

// The English twins of this module's texts.
void RegisterCommunicationTerminalXMVMQTTTexts() {
  AddEnglishResourceStrings({
      {&SCommunicationTerminalXMVMQTTName, "MQTT-broker 3.1.1 (TCP/IP)"},
      {&SMQTTScanInitializing, "Initializing connection to MQTT-broker..."},
      {&SMQTTScanSubscribing, "Subscribing and receiving broadcast..."},
      {&SMQTTScanFound, "Publishes received: %d"},
      {&SMQTTTechNumberNotATopicLevel,
       "The tech number \"%s\" cannot be part of an MQTT topic (/, + and # are not allowed)!"},
  });
}

}  // namespace km
