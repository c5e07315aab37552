#pragma once
// The system's MQTT 3.1.1 client: one background thread per broker connection that subscribes,
// keeps what arrives until its users take it, and sends queued publications at QoS 0, 1 and 2.
// Users never build packets; they queue work from their own threads. Pooled clients are shared
// by everyone with the same broker settings.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/LanguageManagerUnit.h"
#include "comm/MQTTPacketUnit.h"
#include "platform/WakeablePoll.h"

namespace km {

class TClientStream;

class TMQTTClient {
 public:
  using TMQTTPublication = ::km::TMQTTPublication;
  using TMQTTSubscription = ::km::TMQTTSubscription;
  using EProtocolViolation = EMQTTProtocolViolation;
  using EMQTTConnectionRejected = ::km::EMQTTConnectionRejected;

  enum class TDiagnosticLevel : uint8_t { dlInfo = 0, dlWarning = 1, dlError = 2 };
  using TOnDiagnostic = std::function<void(const std::string& aText, TDiagnosticLevel aLevel)>;

  enum class TTCPStatus { hsResolving, hsConnecting, hsConnected, hsDisconnecting, hsDisconnected };

  // A turn of the broker connection, told once per turn however many attempts fail meanwhile.
  struct TLinkChange {
    enum class TKind {
      Lost,       // a connection that was up failed, or the first attempt did (EverConnected false)
      Restored,   // a connection is up again after a Lost
      QueueFull,  // the publication queue let go of a publication, the first time since Restored
    };
    TKind Kind = TKind::Lost;
    std::string Broker;          // host:port
    std::string Reason;          // Lost: why
    bool EverConnected = false;  // Lost, Restored: whether a connection was up before the loss
    uint64_t Dropped = 0;        // Restored: publications let go since the last Restored
  };
  using TOnLinkChange = std::function<void(const TLinkChange& aChange)>;

  // Bounds of the queue of publications not yet sent, which grows while the broker is away.
  static constexpr size_t DefaultPublicationQueueLimit = 100000;
  static constexpr size_t DefaultPublicationQueueBytes = 64u << 20;

  TMQTTClient(bool aCreateSuspended, const std::string& aHost, uint16_t aPort, bool aUseSSL,
              const std::string& aUsername, const std::string& aPassword, bool aCleanSession,
              TOnDiagnostic aOnDiagnostic = nullptr);
  // Destroy: requests termination and waits for the thread.
  ~TMQTTClient();
  TMQTTClient(const TMQTTClient&) = delete;
  TMQTTClient& operator=(const TMQTTClient&) = delete;

  // Starts a client created suspended.
  void Start();
  // Connection test: stop at the first failure instead of retrying.
  void StartInTestMode();

  void Subscribe(const std::string& aTopicFilter, uint8_t aQoS);
  void Unsubscribe(const std::string& aTopicFilter);
  void Publish(const std::string& aTopicName, const TMQTTBytes& aPayload, uint8_t aQoS, bool aRetain);
  void Ping();

  int PeekPublications(const std::string& aTopicFilter) const;
  // Newest first.
  std::vector<TMQTTPublication> ExtractPublications(const std::string& aTopicFilter);
  std::vector<TMQTTPublication> ExtractRetainedPublications(const std::string& aTopicFilter);

  // Lets go of the client: it frees itself when its thread ends. With aFinalizeTasks it first
  // sends what is queued while the broker can be reached; a connection failure ends it (a client
  // nobody holds has nobody to retry for). The caller must not touch the client afterwards.
  void Abandon(bool aFinalizeTasks);

  int IncUseCounter() { return ++FUseCount; }
  int DecUseCounter() { return --FUseCount; }
  int UseCount() const { return FUseCount.load(); }

  // The pool key; it holds the password and lives only in memory.
  std::string MQTTFingerprint() const;

  static bool GetSubTopic(const std::string& aFullTopic, int aLevel, std::string& aSubTopic) {
    return MQTTGetSubTopic(aFullTopic, aLevel, aSubTopic);
  }
  static bool TopicNameMatchesTopicFilter(const std::string& aTopicName, const std::string& aTopicFilter) {
    return MQTTTopicNameMatchesTopicFilter(aTopicName, aTopicFilter);
  }
  static void ValidateTopicFilter(const std::string& aTopicFilter) { ValidateMQTTTopicFilter(aTopicFilter); }
  static void ValidateTopicName(const std::string& aTopicName) { ValidateMQTTTopicName(aTopicName); }
  // "XMV" and sixteen lower-case hexadecimal digits of a fresh random GUID.
  static std::string NewClientID();
  static std::string ConnackReturnString(uint8_t aReturnCode);

  void SetOnDiagnostic(TOnDiagnostic aOnDiagnostic);
  // Told on the client thread (QueueFull on the publishing thread) under the diagnostic lock;
  // Abandon clears it as it clears the diagnostic callback.
  void SetOnLinkChange(TOnLinkChange aOnLinkChange);
  const std::string& MQTTHost() const { return FHost; }
  uint16_t MQTTPort() const { return FPort; }
  bool MQTTSSL() const { return FUseSSL; }
  const std::string& MQTTUsername() const { return FMQTTUsername; }
  const std::string& MQTTPassword() const { return FMQTTPassword; }
  bool MQTTCleanSession() const { return FCleanSession; }
  uint16_t KeepAliveInterval() const { return FKeepAliveInterval; }
  // Values below 15 s become 15 s. Set before the client starts.
  void SetKeepAliveInterval(uint16_t aSeconds);
  std::string MQTTClientID() const;
  bool MQTTConnected() const { return FMQTTConnected.load(); }
  uint8_t MQTTConnackReturnCode() const { return FMQTTConnackReturnCode.load(); }
  std::string MQTTConnackReturnString() const { return ConnackReturnString(MQTTConnackReturnCode()); }
  TTCPStatus TCPStatus() const { return FIdTCPStatus.load(); }
  bool TCPConnected() const { return TCPStatus() == TTCPStatus::hsConnected; }

  // Trusted roots for the broker's certificate: a PEM file, or empty for the platform's roots.
  // Set before the client starts.
  void SetTLSCAFile(const std::string& aPath) { FTLSCAFile = aPath; }
  // How long a PINGREQ may go unanswered before the connection counts as dead and is made
  // again. 10000 ms by default. Set before the client starts.
  void SetPingResponseTimeout(uint32_t aMs) { FPingResponseTimeoutMs = aMs; }
  // The pause after a failure before the next attempt; 1000 ms by default. Set before the client
  // starts.
  void SetRetryPause(uint32_t aMs) { FRetryPauseMs = aMs; }
  // Publications queued or sent and not yet acknowledged (QoS 0 ones until written).
  size_t OutstandingPublications() const { return FOutstandingPublications.load(); }
  // Past aPublications queued or aBytes of topics and payloads, a new publication lets go of the
  // oldest queued one of its own topic, else of the oldest of all. Any thread.
  void SetPublicationQueueLimits(size_t aPublications, size_t aBytes);
  // Publications let go by those bounds since the client was made.
  uint64_t DroppedPublications() const { return FDroppedPublications.load(); }

  // Client threads alive in the process (abandoned ones included).
  static int RunningThreads();

 private:
  template <typename T>
  struct TLockedList {
    mutable std::mutex Lock;
    std::deque<T> Items;
  };
  using TPendingPublication = std::pair<uint16_t, TMQTTPublication>;
  using TPendingSubscribe = std::pair<uint16_t, std::vector<TMQTTSubscription>>;

  void Execute();
  void Pass();
  bool Terminated() const { return FTerminated.load(); }
  void Terminate();
  // Termination requested, or the grace of an abandoned client has run out (which requests it).
  bool StopRequested();
  void Wake();
  // Pauses up to aMs; ends at once on a termination request, and with aWakeOnWork also when
  // work is queued or data arrives.
  void Pause(uint32_t aMs, bool aWakeOnWork);
  void Diagnostic(const std::string& aText, TDiagnosticLevel aLevel);
  void LinkChange(TLinkChange aChange);
  void LinkLost(const std::exception& aFailure);
  void LinkUp();
  void TellQueueFull();
  // Under FPublications.Lock: keeps the queue within its bounds, letting go of the oldest
  // publication of aTopic first when one is given; true when this was the first let go since the
  // connection came back.
  bool TrimPublications(const std::string* aTopic);
  void Progress(const TResourceString& aText);
  void Progress(const TResourceString& aText, int aPacketIdentifier);
  void SetTCPStatus(TTCPStatus aStatus);
  bool NothingQueuedOrPending() const;

  void ConnectTransport();
  // Sends DISCONNECT first when aSendDisconnect and the connection is still open.
  void Disconnect(bool aSendDisconnect);
  void SendPacket(const TMQTTBytes& aPacket);
  void SendConnect();
  void ReceiveConnack();
  void HandleConnack(const TMQTTPacketView& aPacket);
  void StartFreshSession();
  void ResumeSession();
  void SendQueuedWork();
  // Builds the packet into aBatch and records a QoS 1-2 publication as pending; aQoS0Count counts
  // the publications of the batch that wait for nothing once written.
  void AppendPublication(TMQTTPublication aPublication, uint16_t aPacketIdentifier, TMQTTBytes& aBatch,
                         size_t& aQoS0Count);
  void KeepAlive();
  // Reads what has arrived and handles every whole packet; false when nothing arrived.
  bool ReceiveAvailable();
  void HandlePacket(const TMQTTPacketView& aPacket);
  void HandlePublish(const TMQTTPacketView& aPacket);
  void HandlePubrel(const TMQTTPacketView& aPacket);
  void HandlePuback(const TMQTTPacketView& aPacket);
  void HandlePubrec(const TMQTTPacketView& aPacket);
  void HandlePubcomp(const TMQTTPacketView& aPacket);
  void HandleSuback(const TMQTTPacketView& aPacket);
  void HandleUnsuback(const TMQTTPacketView& aPacket);
  void HandlePingresp(const TMQTTPacketView& aPacket);
  void Accept(TMQTTPublication aPublication);
  uint16_t NextPacketIdentifier();

  const std::string FHost;
  const uint16_t FPort;
  const bool FUseSSL;
  // Termination requests and queued work end the pauses and the waits of the connection.
  TWakeablePoll FWakePoll;
  std::unique_ptr<TClientStream> FIdTCPClient;
  std::atomic<TTCPStatus> FIdTCPStatus{TTCPStatus::hsDisconnected};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinalizeTasksAndTerminate{false};
  std::atomic<int64_t> FFinalizeDeadline{0};  // steady-clock ticks
  std::atomic<bool> FMQTTConnected{false};
  std::atomic<uint8_t> FMQTTConnackReturnCode{255};
  TLockedList<TMQTTSubscription> FSubscriptions;
  std::deque<TPendingSubscribe> FPendingSubs;
  std::vector<TMQTTSubscription> FAcknowledgedSubs;
  TLockedList<TMQTTSubscription> FUnsubscriptions;
  std::deque<TPendingSubscribe> FPendingUnsubs;
  std::deque<TPendingPublication> FPendingIncomingPublishes;
  TLockedList<TMQTTPublication> FAcceptedIncomingPublishes;
  TLockedList<TMQTTPublication> FPublications;
  std::deque<TPendingPublication> FPendingOutgoingPublishes;
  std::deque<TPendingPublication> FPendingOutgoingPubrels;
  std::atomic<bool> FDoPingreq{false};
  uint16_t FKeepAliveInterval = 60;
  int64_t FLastDataSentDateTime = 0;
  int64_t FPingSentDateTime = 0;  // 0 while no PINGREQ is unanswered
  uint32_t FPingResponseTimeoutMs = 10000;
  uint32_t FRetryPauseMs = 1000;
  mutable std::mutex FClientIDLock;
  std::string FMQTTClientID;
  const std::string FMQTTUsername;
  const std::string FMQTTPassword;
  std::atomic<uint32_t> FMQTTNextPacketIdentifier{0};
  const bool FCleanSession;
  TOnDiagnostic FOnDiagnosticProcedure;
  TOnLinkChange FOnLinkChange;
  enum class TLinkState : uint8_t { lsStarting, lsUp, lsDown };
  TLinkState FLinkState = TLinkState::lsStarting;  // client thread only
  bool FEverConnected = false;                     // client thread only
  std::mutex FOnDiagnosticMonitor;
  std::atomic<bool> FHasDiagnostic{false};
  std::atomic<int> FUseCount{0};
  bool FTestMode = false;
  std::string FTLSCAFile;
  TMQTTBytes FInBuffer;
  std::atomic<size_t> FOutstandingPublications{0};
  // Under FPublications.Lock.
  size_t FQueuedBytes = 0;
  size_t FPublicationQueueLimit = DefaultPublicationQueueLimit;
  size_t FPublicationQueueBytes = DefaultPublicationQueueBytes;
  bool FQueueFullTold = false;
  uint64_t FDroppedTold = 0;
  std::atomic<uint64_t> FDroppedPublications{0};

  std::thread FThread;
  std::mutex FLifeLock;  // guards the hand-over between Abandon and the end of the thread
  bool FFreeOnTerminate = false;
  bool FThreadEnded = false;
};

// The process-wide pool of shared clients, keyed by host, port, TLS, user name, password and
// clean-session flag. A client already pooled keeps the callbacks it was made with.
TMQTTClient* AcquireMQTTClient(const std::string& aHost, uint16_t aPort, bool aUseSSL, const std::string& aUsername,
                               const std::string& aPassword, bool aCleanSession,
                               TMQTTClient::TOnDiagnostic aOnDiagnostic,
                               TMQTTClient::TOnLinkChange aOnLinkChange = nullptr);
void ReleaseMQTTClient(TMQTTClient* aClient);

// What the users of pooled clients journal of the broker connection: a loss once, with the
// broker and the reason, as an MQTT client error; the return once; the publications the queue
// bound let go, once when it starts and counted when the connection is back.
TMQTTClient::TOnLinkChange JournalMQTTLinkChanges();

}  // namespace km
