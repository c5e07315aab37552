/*
 * Runs an MQTT client on a thread of its own and shares such clients between users with the same
 * connection settings. User calls queue subscriptions and publications under locks and wake the
 * thread, which connects, sends what is queued, keeps the link alive and handles incoming packets,
 * pass after pass. Sent work that awaits an answer moves to pending lists that belong to the
 * thread and need no lock. A failure closes the connection, and the next accepted CONNACK decides
 * whether pending work is resumed or queued afresh. The pool at the end counts users; the last
 * release abandons the client, which then frees itself.
 */
#include "comm/MQTTClientUnit.h"

#include <poll.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "base/GUID.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "model/JournalUnit.h"
#include "platform/ClientStream.h"
#include "platform/Clock.h"

namespace km {

namespace {

KM_RESOURCESTRING(SMQTTResolving, "Определение IP-адреса хоста...");
KM_RESOURCESTRING(SMQTTConnecting, "Установка TCP-соединения...");
KM_RESOURCESTRING(SMQTTConnected, "TCP-соединение установлено");
KM_RESOURCESTRING(SMQTTDisconnecting, "Закрытие TCP-соединения...");
KM_RESOURCESTRING(SMQTTDisconnected, "TCP-соединение закрыто");
KM_RESOURCESTRING(SMQTTSendingConnect, "Подключение к MQTT-брокеру...");
KM_RESOURCESTRING(SMQTTSendingDisconnect, "Отключение от MQTT-брокера...");
KM_RESOURCESTRING(SMQTTSendingPublish, "Отправка PUBLISH...");
KM_RESOURCESTRING(SMQTTSendingPublishId, "Отправка PUBLISH #%d...");
KM_RESOURCESTRING(SMQTTSendingSubscribe, "Отправка SUBSCRIBE #%d...");
KM_RESOURCESTRING(SMQTTSendingUnsubscribe, "Отправка UNSUBSCRIBE #%d...");
KM_RESOURCESTRING(SMQTTSendingPuback, "Отправка PUBACK #%d...");
KM_RESOURCESTRING(SMQTTSendingPubrec, "Отправка PUBREC #%d...");
KM_RESOURCESTRING(SMQTTSendingPubrel, "Отправка PUBREL #%d...");
KM_RESOURCESTRING(SMQTTSendingPubcomp, "Отправка PUBCOMP #%d...");
KM_RESOURCESTRING(SMQTTSendingPingreq, "Отправка PINGREQ...");
KM_RESOURCESTRING(SMQTTReceivedConnack, "Получен CONNACK (%s)");
KM_RESOURCESTRING(SMQTTReceivedSuback, "Получен SUBACK #%d");
KM_RESOURCESTRING(SMQTTReceivedUnsuback, "Получен UNSUBACK #%d");
KM_RESOURCESTRING(SMQTTReceivedPublish, "Получен PUBLISH");
KM_RESOURCESTRING(SMQTTReceivedPublishId, "Получен PUBLISH #%d");
KM_RESOURCESTRING(SMQTTReceivedPuback, "Получен PUBACK #%d");
KM_RESOURCESTRING(SMQTTReceivedPubrec, "Получен PUBREC #%d");
KM_RESOURCESTRING(SMQTTReceivedPubrel, "Получен PUBREL #%d");
KM_RESOURCESTRING(SMQTTReceivedPubcomp, "Получен PUBCOMP #%d");
KM_RESOURCESTRING(SMQTTReceivedPingresp, "Получен PINGRESP");

// Texts 0 to 5 follow the CONNACK return codes of MQTT 3.1.1. The code 255 is this client's own
// mark for having no usable answer.
KM_RESOURCESTRING(SMQTTConnack0, "Соединение с MQTT-брокером успешно установлено");
KM_RESOURCESTRING(SMQTTConnack1, "Неподдерживаемая версия протокола");
KM_RESOURCESTRING(SMQTTConnack2, "Идентификатор клиента отклонён");
KM_RESOURCESTRING(SMQTTConnack3, "MQTT-брокер недоступен");
KM_RESOURCESTRING(SMQTTConnack4, "Имя пользователя и/или пароль отклонены");
KM_RESOURCESTRING(SMQTTConnack5, "Отсутствует разрешение на подключение к MQTT-брокеру");
KM_RESOURCESTRING(SMQTTConnack255, "Сервер не ответил на CONNECT");
KM_RESOURCESTRING(SMQTTConnackUnknown, "Неизвестный код ответа MQTT-брокера: %d");

KM_RESOURCESTRING(SMQTTClosedByBroker, "брокер закрыл соединение");
// The first %s takes the broker as host:port, the second the reason. Which of this and the next
// text is used depends on whether the broker had ever accepted the client.
KM_RESOURCESTRING(SMQTTLinkLost, "Связь с MQTT-брокером %s потеряна: %s");
KM_RESOURCESTRING(SMQTTLinkNotMade, "Не удалось подключиться к MQTT-брокеру %s: %s");
KM_RESOURCESTRING(SMQTTLinkRestored, "Связь с MQTT-брокером %s восстановлена");
KM_RESOURCESTRING(SMQTTLinkMade, "Связь с MQTT-брокером %s установлена");
KM_RESOURCESTRING(SMQTTQueueFull,
                  "Очередь публикаций для MQTT-брокера %s заполнена: старые документы заменяются новыми");
// The number of documents is passed as text made by std::to_string, hence %s and not %d.
KM_RESOURCESTRING(SMQTTQueueDropped,
                  "Пока не было связи с MQTT-брокером %s, из очереди публикаций отброшено документов: %s");

constexpr uint32_t ConnectTimeoutMs = 10000;
constexpr uint32_t ConnackTimeoutMs = 10000;
constexpr uint32_t WriteTimeoutMs = 10000;
constexpr uint32_t DisconnectWriteTimeoutMs = 1000;
// The longest idle wait between two passes; new work or incoming data ends it sooner.
constexpr uint32_t PassPauseMs = 100;
// How long a client let go by its last user may still try to deliver what is queued.
constexpr uint32_t FinalizeGraceMs = 2000;
// A batch is written once it has reached this size, so one write can exceed it by part of the last
// packet: 65,000 gathered bytes are not yet enough, and a further packet of 2,000 makes a write of
// 67,000.
constexpr size_t BatchBytes = 64 * 1024;

// Global and not a member, because a thread counts itself out after it may already have deleted
// its client.
std::atomic<int> GRunningThreads{0};

// Formats a resource text holding one %d.
std::string TextWithId(const TResourceString& aText, int aValue) { return LoadResStringFormat(aText, {aValue}); }

// Milliseconds left until aDeadline (a steady-clock point), never negative.
int RemainingMs(std::chrono::steady_clock::time_point aDeadline) {
  // The cast cuts fractions off, so with 0.9 ms left the result is 0 and callers take the deadline
  // as reached.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(aDeadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

// With aCreateSuspended the caller can still set callbacks before calling Start; otherwise the
// thread runs before the constructor returns.
TMQTTClient::TMQTTClient(bool aCreateSuspended, const std::string& aHost, uint16_t aPort, bool aUseSSL,
                         const std::string& aUsername, const std::string& aPassword, bool aCleanSession,
                         TOnDiagnostic aOnDiagnostic)
    : FHost(aHost),
      FPort(aPort),
      FUseSSL(aUseSSL),
      FMQTTClientID(NewClientID()),
      FMQTTUsername(aUsername),
      FMQTTPassword(aPassword),
      FCleanSession(aCleanSession),
      FOnDiagnosticProcedure(std::move(aOnDiagnostic)) {
  FHasDiagnostic = static_cast<bool>(FOnDiagnosticProcedure);
  // The stream gets the same wake source and stop test that Pause uses, so both follow one stop
  // signal. It must exist before the thread starts, since the first pass uses it at once.
  FIdTCPClient = std::make_unique<TClientStream>(FWakePoll, [this] { return StopRequested(); });
  if (!aCreateSuspended) Start();
}

// Blocks until the thread has ended, unless Abandon has already detached it.
TMQTTClient::~TMQTTClient() {
  Terminate();
  if (FThread.joinable()) {
    // A thread cannot join itself: std::thread::join would throw, so when the destructor runs on
    // the client's own thread it lets the handle go instead.
    if (FThread.get_id() == std::this_thread::get_id())
      FThread.detach();
    else
      FThread.join();
  }
  // The stream holds a callback into this object, so it is released here while the other members
  // still exist.
  FIdTCPClient.reset();
}

void TMQTTClient::Start() {
  // The handle stays joinable after the thread has ended, so a finished client is not started a
  // second time.
  if (FThread.joinable()) return;
  // Counted before the thread exists; otherwise a short-lived thread could count itself out first
  // and the total would pass below zero.
  ++GRunningThreads;
  FThread = std::thread([this] { Execute(); });
}

// In test mode the first failure ends the thread instead of leading to a retry. The mode is set
// before the start so that the first pass already sees it.
void TMQTTClient::StartInTestMode() {
  FTestMode = true;
  Start();
}

int TMQTTClient::RunningThreads() { return GRunningThreads.load(); }

// More than a query: once an abandoned client is past its deadline, the first call to notice it
// sets FTerminated, and the loops that test either one then end.
bool TMQTTClient::StopRequested() {
  if (Terminated()) return true;
  if (FFinalizeTasksAndTerminate && std::chrono::steady_clock::now().time_since_epoch().count() > FFinalizeDeadline) {
    FTerminated = true;
    return true;
  }
  return false;
}

void TMQTTClient::Terminate() {
  // The flag goes first, so the thread finds it set when the wake reaches it.
  FTerminated = true;
  Wake();
}

void TMQTTClient::Wake() { FWakePoll.Wake(); }

// Waits in one of two ways. With aWakeOnWork it is the idle wait between passes, ended by a wake,
// a readable socket or pending input. Without it, it is the pause before a retry: new work does
// not shorten it, so a wake after 300 ms of a 1000 ms pause leads to a further wait of about 700
// ms.
void TMQTTClient::Pause(uint32_t aMs, bool aWakeOnWork) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMs);
  while (!StopRequested()) {
    int left = RemainingMs(deadline);
    if (left == 0) return;
    // A client abandoned during its retry pause goes straight to another attempt, since its time
    // to deliver is short.
    if (!aWakeOnWork && FFinalizeTasksAndTerminate) return;
    int socket = -1;
    if (aWakeOnWork && FIdTCPClient->Connected()) {
      // Polling the socket does not show input the stream already holds, so that is asked for
      // first; otherwise it would lie there until the time ran out.
      if (FIdTCPClient->Pending()) return;
      socket = FIdTCPClient->Socket();
    }
    const TWakeablePoll::TWaitResult result = FWakePoll.Wait(socket, POLLIN, left);
    if (result == TWakeablePoll::TWaitResult::Ready) return;
    if (result == TWakeablePoll::TWaitResult::Woken && aWakeOnWork) return;
  }
}

void TMQTTClient::Diagnostic(const std::string& aText, TDiagnosticLevel aLevel) {
  // The callback runs under the lock. Another thread that clears it through SetOnDiagnostic
  // therefore waits for a running call to finish, and the old callback is not entered after that.
  std::lock_guard lock(FOnDiagnosticMonitor);
  if (FOnDiagnosticProcedure) FOnDiagnosticProcedure(aText, aLevel);
}

void TMQTTClient::SetOnDiagnostic(TOnDiagnostic aOnDiagnostic) {
  std::lock_guard lock(FOnDiagnosticMonitor);
  FOnDiagnosticProcedure = std::move(aOnDiagnostic);
  // A copy that Progress reads without the lock. It may be briefly out of date, which does no more
  // than make or skip a text, since Diagnostic looks at the callback itself under the lock.
  FHasDiagnostic = static_cast<bool>(FOnDiagnosticProcedure);
}

void TMQTTClient::SetOnLinkChange(TOnLinkChange aOnLinkChange) {
  std::lock_guard lock(FOnDiagnosticMonitor);
  FOnLinkChange = std::move(aOnLinkChange);
}

// Fills in the broker as host:port, so callers leave that field empty.
void TMQTTClient::LinkChange(TLinkChange aChange) {
  aChange.Broker = Format("%s:%d", FHost.c_str(), FPort);
  std::lock_guard lock(FOnDiagnosticMonitor);
  if (FOnLinkChange) FOnLinkChange(aChange);
}

void TMQTTClient::LinkLost(const std::exception& aFailure) {
  // Tells of the step into lsDown, not of the state: ten failed attempts in a row give one report,
  // and the next can come only after LinkUp.
  if (FLinkState == TLinkState::lsDown) return;
  FLinkState = TLinkState::lsDown;
  // The transport's own words for an orderly close tell an operator nothing of who closed it.
  std::string reason = dynamic_cast<const EClientStreamClosed*>(&aFailure) != nullptr
                           ? LoadResString(SMQTTClosedByBroker)
                           : std::string(aFailure.what());
  // Line breaks in the failure text become spaces, so the reason fits into a one-line message.
  std::replace(reason.begin(), reason.end(), '\n', ' ');
  // FEverConnected lets the listener tell a link that was lost from one that was never made.
  LinkChange({TLinkChange::TKind::Lost, {}, std::move(reason), FEverConnected, 0});
}

void TMQTTClient::LinkUp() {
  // Both old values are kept before they are overwritten. The listener needs them to tell a first
  // connection after failures from a restored one, and a client that was not down reports nothing.
  const bool wasDown = FLinkState == TLinkState::lsDown;
  const bool everConnected = FEverConnected;
  FLinkState = TLinkState::lsUp;
  FEverConnected = true;
  if (!wasDown) return;
  uint64_t dropped;
  {
    std::lock_guard lock(FPublications.Lock);
    // Reports what was dropped since the last report: with 12 dropped in total and 5 already told,
    // it gives 7. Drops that happen while the link is up stay in the difference until the next
    // restored link.
    dropped = FDroppedPublications - FDroppedTold;
    FDroppedTold = FDroppedPublications;
    // Allows the next overflow to be told again.
    FQueueFullTold = false;
  }
  LinkChange({TLinkChange::TKind::Restored, {}, {}, everConnected, dropped});
}

// Callers let go of FPublications.Lock first, so the listener does not run while the queue is
// locked. From Publish it runs on the user's thread.
void TMQTTClient::TellQueueFull() { LinkChange({TLinkChange::TKind::QueueFull, {}, {}, false, 0}); }

void TMQTTClient::SetPublicationQueueLimits(size_t aPublications, size_t aBytes) {
  bool first;
  {
    std::lock_guard lock(FPublications.Lock);
    // A limit of 0 becomes 1. A byte limit of 0 is taken as it is and leaves the newest
    // publication alone in the queue, because trimming stops at one.
    FPublicationQueueLimit = std::max<size_t>(aPublications, 1);
    FPublicationQueueBytes = aBytes;
    // Lower limits apply at once to what is already queued.
    first = TrimPublications(nullptr);
  }
  if (first) TellQueueFull();
}

namespace {
// The measure behind FQueuedBytes: topic and payload, without container overhead. Adding and
// removing must both use it, or the sum drifts away from the queue.
size_t QueuedSize(const TMQTTPublication& aPublication) {
  return aPublication.TopicName.size() + aPublication.Payload.size();
}
}  // namespace

// Needs FPublications.Lock held. Drops publications until both limits are met or one is left, so a
// single oversized document stays. With a topic given, its oldest publication goes first: at a
// limit of 3, the queue A1 B1 A2 followed by A3 becomes B1 A2 A3. Without one, or without a match,
// the oldest of the queue goes. Returns true when this call dropped the first one since the
// overflow notice was last rearmed.
bool TMQTTClient::TrimPublications(const std::string* aTopic) {
  auto& items = FPublications.Items;
  bool first = false;
  while (items.size() > 1 && (items.size() > FPublicationQueueLimit || FQueuedBytes > FPublicationQueueBytes)) {
    // The newest stays: it is what a subscriber of its topic wants most.
    auto victim = items.begin();
    if (aTopic != nullptr) {
      // The search leaves out the last element, which after a Publish bears the topic itself and
      // would otherwise be found as its own victim.
      auto same = std::find_if(items.begin(), items.end() - 1,
                               [&](const TMQTTPublication& p) { return p.TopicName == *aTopic; });
      if (same != items.end() - 1) victim = same;
    }
    // Subtracted before the erase, which ends the life of the victim.
    FQueuedBytes -= QueuedSize(*victim);
    items.erase(victim);
    --FOutstandingPublications;
    ++FDroppedPublications;
    if (!FQueueFullTold) first = FQueueFullTold = true;
  }
  return first;
}

// Progress texts are made only when someone listens: a busy publisher would otherwise spend
// more on unread texts than on its packets.
void TMQTTClient::Progress(const TResourceString& aText) {
  if (FHasDiagnostic.load(std::memory_order_relaxed)) Diagnostic(LoadResString(aText), TDiagnosticLevel::dlInfo);
}

void TMQTTClient::Progress(const TResourceString& aText, int aPacketIdentifier) {
  if (FHasDiagnostic.load(std::memory_order_relaxed))
    Diagnostic(TextWithId(aText, aPacketIdentifier), TDiagnosticLevel::dlInfo);
}

// Passes on the progress of the TCP link. The array is indexed by the status value, so its order
// must follow the enumeration.
void TMQTTClient::SetTCPStatus(TTCPStatus aStatus) {
  FIdTCPStatus = aStatus;
  static const TResourceString* const texts[] = {&SMQTTResolving, &SMQTTConnecting, &SMQTTConnected,
                                                 &SMQTTDisconnecting, &SMQTTDisconnected};
  Progress(*texts[static_cast<int>(aStatus)]);
  // Without TCP there is no MQTT session either, so both marks fall back to their unconnected
  // values.
  if (aStatus == TTCPStatus::hsDisconnected) {
    FMQTTConnected = false;
    FMQTTConnackReturnCode = 255;
  }
}

// Values below 15 are raised to 15. That includes 0, which in MQTT would switch keep-alive off.
void TMQTTClient::SetKeepAliveInterval(uint16_t aSeconds) { FKeepAliveInterval = std::max<uint16_t>(aSeconds, 15); }

std::string TMQTTClient::MQTTClientID() const {
  // The thread replaces the identifier when the broker rejects it, while users may read it from
  // their own threads.
  std::lock_guard lock(FClientIDLock);
  return FMQTTClientID;
}

// Three letters and eight bytes in hex give 19 characters, letters and digits only, which stays
// within the 23 that an MQTT 3.1.1 broker must accept.
std::string TMQTTClient::NewClientID() {
  auto d = TGUID::NewGUID().D4;
  return Format("XMV%.2x%.2x%.2x%.2x%.2x%.2x%.2x%.2x", d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
}

std::string TMQTTClient::ConnackReturnString(uint8_t aReturnCode) {
  switch (aReturnCode) {
    case 0: return LoadResString(SMQTTConnack0);
    case 1: return LoadResString(SMQTTConnack1);
    case 2: return LoadResString(SMQTTConnack2);
    case 3: return LoadResString(SMQTTConnack3);
    case 4: return LoadResString(SMQTTConnack4);
    case 5: return LoadResString(SMQTTConnack5);
    case 255: return LoadResString(SMQTTConnack255);
    default: return TextWithId(SMQTTConnackUnknown, aReturnCode);
  }
}

// The key of the pool. AcquireMQTTClient builds the same text from its arguments, so a change of
// format must be made in both places, or released clients are no longer found.
std::string TMQTTClient::MQTTFingerprint() const {
  return Format("%s:%d %d %s:%s %d", FHost.c_str(), FPort, FUseSSL ? 1 : 0, FMQTTUsername.c_str(),
                FMQTTPassword.c_str(), FCleanSession ? 1 : 0);
}

// SUBSCRIBE, UNSUBSCRIBE and PUBLISH draw from one sequence. A QoS 0 publication uses up a number
// too, although its packet has no place for one.
uint16_t TMQTTClient::NextPacketIdentifier() { return NextMQTTPacketIdentifier(FMQTTNextPacketIdentifier); }

// ---- user calls ----

void TMQTTClient::Subscribe(const std::string& aTopicFilter, uint8_t aQoS) {
  // Checked on the caller's thread, before anything is queued, so a bad argument comes back to the
  // caller and does not disturb the connection.
  ValidateTopicFilter(aTopicFilter);
  if (aQoS > 2) throw EProtocolViolation("MQTT-3-8.3-4 Violation");
  {
    std::lock_guard lock(FSubscriptions.Lock);
    FSubscriptions.Items.push_back({aTopicFilter, aQoS});
  }
  Wake();
}

void TMQTTClient::Unsubscribe(const std::string& aTopicFilter) {
  ValidateTopicFilter(aTopicFilter);
  {
    std::lock_guard lock(FUnsubscriptions.Lock);
    // UNSUBSCRIBE carries filters without a QoS; 255 fills the field with a value outside the
    // valid 0 to 2.
    FUnsubscriptions.Items.push_back({aTopicFilter, 255});
  }
  Wake();
}

void TMQTTClient::Publish(const std::string& aTopicName, const TMQTTBytes& aPayload, uint8_t aQoS, bool aRetain) {
  if (aQoS > 2) throw EProtocolViolation("MQTT-3.3.1-4 Violation");
  ValidateTopicName(aTopicName);
  bool wasEmpty;
  bool firstDropped;
  {
    std::lock_guard lock(FPublications.Lock);
    // Must be read before the push, since it decides whether the thread needs a wake.
    wasEmpty = FPublications.Items.empty();
    FPublications.Items.push_back({aTopicName, aPayload, aQoS, aRetain, false});
    FQueuedBytes += QueuedSize(FPublications.Items.back());
    // Counts publications on their way. One leaves the count when it is dropped from the queue,
    // written as QoS 0, or acknowledged by PUBACK or PUBCOMP, or when a fresh session ends its
    // wait for PUBCOMP.
    ++FOutstandingPublications;
    firstDropped = TrimPublications(&aTopicName);
  }
  if (firstDropped) TellQueueFull();
  // The thread takes the whole queue at once: one wake per filling of an empty queue is enough.
  if (wasEmpty) Wake();
}

void TMQTTClient::Ping() {
  // A flag and not a counter: several calls before the next pass lead to one PINGREQ.
  FDoPingreq = true;
  Wake();
}

int TMQTTClient::PeekPublications(const std::string& aTopicFilter) const {
  std::lock_guard lock(FAcceptedIncomingPublishes.Lock);
  return static_cast<int>(
      std::count_if(FAcceptedIncomingPublishes.Items.begin(), FAcceptedIncomingPublishes.Items.end(),
                    [&](const TMQTTPublication& p) { return TopicNameMatchesTopicFilter(p.TopicName, aTopicFilter); }));
}

namespace {
// Moves the matching publications out under the lock and leaves the others in their order. Walking
// from the back keeps the lower indexes valid after an erase, and gives the newest first: m1, m2,
// m3 come out as m3, m2, m1.
template <typename TList, typename TPredicate>
std::vector<TMQTTPublication> ExtractNewestFirst(TList& aList, TPredicate aTake) {
  std::lock_guard lock(aList.Lock);
  std::vector<TMQTTPublication> taken;
  auto& items = aList.Items;
  for (size_t i = items.size(); i-- > 0;) {
    if (aTake(items[i])) {
      taken.push_back(std::move(items[i]));
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return taken;
}
}  // namespace

std::vector<TMQTTPublication> TMQTTClient::ExtractPublications(const std::string& aTopicFilter) {
  return ExtractNewestFirst(FAcceptedIncomingPublishes, [&](const TMQTTPublication& p) {
    return TopicNameMatchesTopicFilter(p.TopicName, aTopicFilter);
  });
}

// Takes those that carry the retain flag; other matches stay for ExtractPublications.
std::vector<TMQTTPublication> TMQTTClient::ExtractRetainedPublications(const std::string& aTopicFilter) {
  return ExtractNewestFirst(FAcceptedIncomingPublishes, [&](const TMQTTPublication& p) {
    return p.Retain && TopicNameMatchesTopicFilter(p.TopicName, aTopicFilter);
  });
}

// Hands the object over to its thread, so the caller must not use the pointer afterwards. The
// callbacks are cleared first, because they may refer to things of the caller that do not live as
// long.
void TMQTTClient::Abandon(bool aFinalizeTasks) {
  SetOnDiagnostic(nullptr);
  SetOnLinkChange(nullptr);
  bool freeNow;
  {
    // Execute takes the same lock for its last decision. Whichever of the two comes second sees
    // what the other has set, so exactly one of them deletes the object.
    std::lock_guard lock(FLifeLock);
    FFreeOnTerminate = true;
    if (aFinalizeTasks) {
      // The deadline is stored before the flag: StopRequested reads it as soon as it sees the
      // flag, and an unset deadline could end the client at once.
      FFinalizeDeadline =
          (std::chrono::steady_clock::now() + std::chrono::milliseconds(FinalizeGraceMs)).time_since_epoch().count();
      FFinalizeTasksAndTerminate = true;
    } else
      FTerminated = true;
    Wake();
    // True for a client whose thread was never started or has already passed its last block;
    // nobody else would free it then.
    freeNow = !FThread.joinable() || FThreadEnded;
    if (FThread.joinable()) FThread.detach();
  }
  if (freeNow) delete this;
}

// ---- the thread ----

void TMQTTClient::Execute() {
  // Linux allows thread names of 15 characters plus the terminator and refuses longer ones, so the
  // name is cut.
  std::string name = Format("MQTT %s:%d", FHost.c_str(), FPort).substr(0, 15);
  pthread_setname_np(pthread_self(), name.c_str());
  while (!Terminated()) {
    Pass();
    // An abandoned client ends after a pass that leaves the broker connected, without waiting for
    // acknowledgements, or when it has nothing to deliver. Until then it goes on trying up to its
    // deadline.
    if (FFinalizeTasksAndTerminate && (FMQTTConnected || NothingQueuedOrPending())) Terminate();
    Pause(PassPauseMs, true);
  }
  // DISCONNECT is sent only to a broker that had accepted the client; otherwise the socket is just
  // closed.
  Disconnect(FMQTTConnected);
  bool freeSelf;
  {
    std::lock_guard lock(FLifeLock);
    FThreadEnded = true;
    freeSelf = FFreeOnTerminate;
  }
  // Nothing of the object is touched past this point unless the thread owns it.
  if (freeSelf) delete this;
  --GRunningThreads;
}

// To be called from the thread alone: the queues are locked one at a time, the pending lists are
// read without a lock.
bool TMQTTClient::NothingQueuedOrPending() const {
  auto empty = [](const auto& aList) {
    std::lock_guard lock(aList.Lock);
    return aList.Items.empty();
  };
  return empty(FSubscriptions) && FPendingSubs.empty() && empty(FUnsubscriptions) && FPendingUnsubs.empty() &&
         FPendingIncomingPublishes.empty() && empty(FPublications) && FPendingOutgoingPublishes.empty() &&
         FPendingOutgoingPubrels.empty();
}

// One round of work: connect if needed, shake hands, send, keep alive, receive. Exceptions from
// these steps end in the local handler, which marks the client down, tells of it, closes the
// stream and then pauses or terminates. The next round therefore starts again from TCP.
void TMQTTClient::Pass() {
  // A client nobody holds any more gives up at the first failure instead of retrying for ever.
  auto failed = [this](const std::exception& e) {
    // Whoever hears of the failure must already see the client down.
    const bool polite = FMQTTConnected.exchange(false);
    Diagnostic(e.what(), TDiagnosticLevel::dlError);
    LinkLost(e);
    Disconnect(polite);
    if (FTestMode || FFinalizeTasksAndTerminate)
      Terminate();
    else
      Pause(FRetryPauseMs, false);
  };
  if (!FIdTCPClient->Connected()) {
    try {
      ConnectTransport();
    } catch (const std::exception& e) {
      failed(e);
      return;
    }
  }
  try {
    // A handshake that fails also closes the stream, so CONNECT goes out once per TCP connection,
    // as MQTT demands.
    if (!FMQTTConnected) {
      SendConnect();
      ReceiveConnack();
    }
    SendQueuedWork();
    KeepAlive();
    // Reads until nothing new arrives, so a burst of input is handled in one pass without pauses
    // in between.
    while (ReceiveAvailable()) {
    }
  } catch (const std::exception& e) {
    failed(e);
  }
}

void TMQTTClient::ConnectTransport() {
  try {
    // The callback reports the stages before the link stands; hsConnected is set below, once Open
    // has returned.
    FIdTCPClient->Open(FHost, FPort, FUseSSL, FTLSCAFile, ConnectTimeoutMs, [this](TClientStream::TStage aStage) {
      SetTCPStatus(aStage == TClientStream::TStage::Resolving ? TTCPStatus::hsResolving : TTCPStatus::hsConnecting);
    });
  } catch (...) {
    SetTCPStatus(TTCPStatus::hsDisconnected);
    throw;
  }
  // Leftover bytes of the old connection would be read as the start of the new one, and an old
  // unanswered ping would make KeepAlive fail the new link.
  FInBuffer.clear();
  FPingSentDateTime = 0;
  SetTCPStatus(TTCPStatus::hsConnected);
}

// Safe to call on a closed stream, when it just resets the state. The farewell packet is a
// courtesy with a short timeout: its failure is reported but not passed on, since the stream is
// closed in either case.
void TMQTTClient::Disconnect(bool aSendDisconnect) {
  if (aSendDisconnect && FIdTCPClient->Connected()) {
    Progress(SMQTTSendingDisconnect);
    FMQTTConnected = false;
    FMQTTConnackReturnCode = 255;
    try {
      FIdTCPClient->Write(BuildMQTTEmpty(mptDISCONNECT), DisconnectWriteTimeoutMs, false);
    } catch (const std::exception& e) {
      Diagnostic(e.what(), TDiagnosticLevel::dlError);
    }
  }
  FInBuffer.clear();
  if (FIdTCPClient->Connected()) {
    SetTCPStatus(TTCPStatus::hsDisconnecting);
    FIdTCPClient->Close();
    SetTCPStatus(TTCPStatus::hsDisconnected);
  }
  // Repeated for a stream that had already closed by itself, where the block above is skipped.
  FMQTTConnected = false;
  FMQTTConnackReturnCode = 255;
}

void TMQTTClient::SendPacket(const TMQTTBytes& aPacket) {
  FIdTCPClient->Write(aPacket, WriteTimeoutMs, true);
  // Reached only after a successful write. KeepAlive measures the silence from here, so ordinary
  // traffic puts off the next ping.
  FLastDataSentDateTime = NowUnixMs();
}

void TMQTTClient::SendConnect() {
  Progress(SMQTTSendingConnect);
  // Set back first, so that a broker which does not reply leaves the code for no answer and not
  // that of an earlier attempt.
  FMQTTConnackReturnCode = 255;
  SendPacket(BuildMQTTConnect(MQTTClientID(), FMQTTUsername, FMQTTPassword, FKeepAliveInterval, FCleanSession));
}

// Gathers bytes until FInBuffer holds one whole packet, which must be the CONNACK. The deadline
// covers the whole wait, not each read.
void TMQTTClient::ReceiveConnack() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ConnackTimeoutMs);
  TMQTTPacketView packet;
  while (!ScanMQTTPacket(FInBuffer, packet)) {
    if (StopRequested()) throw std::runtime_error("No CONNACK Received");
    int left = RemainingMs(deadline);
    if (left == 0 || !FIdTCPClient->WaitReadable(static_cast<uint32_t>(left))) {
      // The wait can also end early without data, for instance through a wake for new work. That
      // is no timeout while time remains.
      if (!StopRequested() && RemainingMs(deadline) > 0) continue;
      throw std::runtime_error("No CONNACK Received");
    }
    FIdTCPClient->ReadAvailable(FInBuffer);
  }
  if (packet.Type() != mptCONNACK) throw EProtocolViolation("MQTT-3.2.0-1 Violation");
  HandleConnack(packet);
  // Removes the CONNACK alone, and only after it has been handled. Packets the broker sent right
  // behind it stay for ReceiveAvailable.
  FInBuffer.erase(FInBuffer.begin(), FInBuffer.begin() + static_cast<std::ptrdiff_t>(packet.Size));
}

void TMQTTClient::HandleConnack(const TMQTTPacketView& aPacket) {
  // Worked out before the strict parser runs, so that a malformed CONNACK, which may throw there,
  // is still reported, as code 255.
  uint8_t code = aPacket.Body.size() == 2 ? aPacket.Body[1] : 255;
  Diagnostic(LoadResStringFormat(SMQTTReceivedConnack, {ConnackReturnString(code)}), TDiagnosticLevel::dlInfo);
  TMQTTConnack connack = ReadMQTTConnack(aPacket);
  FMQTTConnackReturnCode = connack.ReturnCode;
  // Code 2 rejects the client identifier. This attempt still fails below, but the next one
  // introduces itself with a new identifier.
  if (connack.ReturnCode == 2) {
    std::lock_guard lock(FClientIDLock);
    FMQTTClientID = NewClientID();
  }
  if (connack.ReturnCode != 0)
    throw EMQTTConnectionRejected(
        Format("MQTT Connection Rejected: %s", ConnackReturnString(connack.ReturnCode).c_str()));
  // MQTT 3.1.1 defines only the lowest bit of this byte, session present; the others must be zero.
  if (connack.AcknowledgeFlags > 1) throw EProtocolViolation("Invalid CONNACK Acknowledge Flags");
  bool sessionPresent = connack.AcknowledgeFlags == 1;
  // A clean session was asked for, so the broker cannot have kept an old one.
  if (FCleanSession && sessionPresent) throw EMQTTConnectionRejected("MQTT-3.2.2-1 Violation");
  if (sessionPresent)
    ResumeSession();
  else
    StartFreshSession();
  // Set after the session has been put in order: if a resend fails, the client still counts as not
  // connected. LinkUp follows, so its listener already finds the client connected.
  FMQTTConnected = true;
  LinkUp();
}

// The broker knows nothing of earlier work, so it is queued again ahead of what users have added
// since: acknowledged subscriptions first, then the unanswered ones. SendQueuedWork sends it with
// new packet identifiers.
void TMQTTClient::StartFreshSession() {
  {
    std::lock_guard lock(FSubscriptions.Lock);
    std::vector<TMQTTSubscription> again(FAcknowledgedSubs.begin(), FAcknowledgedSubs.end());
    for (auto& [id, subs] : FPendingSubs) again.insert(again.end(), subs.begin(), subs.end());
    FSubscriptions.Items.insert(FSubscriptions.Items.begin(), again.begin(), again.end());
  }
  FAcknowledgedSubs.clear();
  FPendingSubs.clear();
  {
    std::lock_guard lock(FUnsubscriptions.Lock);
    std::vector<TMQTTSubscription> again;
    for (auto& [id, filters] : FPendingUnsubs) again.insert(again.end(), filters.begin(), filters.end());
    FUnsubscriptions.Items.insert(FUnsubscriptions.Items.begin(), again.begin(), again.end());
  }
  FPendingUnsubs.clear();
  // These QoS 2 publications wait for a PUBREL that belongs to the old session and will not come
  // in the new one.
  FPendingIncomingPublishes.clear();
  bool firstDropped;
  {
    std::lock_guard lock(FPublications.Lock);
    std::vector<TMQTTPublication> again;
    for (auto& [id, publication] : FPendingOutgoingPublishes) {
      // For the new session this is a first delivery, so the DUP flag must be off.
      publication.Duplicate = false;
      // The bytes were taken off when the queue was emptied for sending and are charged again
      // here. The outstanding count is left alone, because the publication never left it.
      FQueuedBytes += QueuedSize(publication);
      again.push_back(std::move(publication));
    }
    FPublications.Items.insert(FPublications.Items.begin(), std::make_move_iterator(again.begin()),
                               std::make_move_iterator(again.end()));
    firstDropped = TrimPublications(nullptr);
  }
  FPendingOutgoingPublishes.clear();
  if (firstDropped) TellQueueFull();
  // The broker had confirmed receipt of these with PUBREC, so they are not published again; they
  // just stop being waited for.
  FOutstandingPublications -= FPendingOutgoingPubrels.size();
  FPendingOutgoingPubrels.clear();
}

// The broker still holds the session. Unacknowledged publications go out again under their old
// identifiers, by which it can recognise them, and acknowledged subscriptions need nothing.
void TMQTTClient::ResumeSession() {
  for (auto& [id, publication] : FPendingOutgoingPublishes) {
    if (publication.QoS == 0) continue;
    // DUP tells the broker that it may have seen this packet before.
    publication.Duplicate = true;
    Progress(SMQTTSendingPublishId, id);
    SendPacket(BuildMQTTPublish(publication, id));
  }
  // PUBREC has already come for these, so the exchange goes on from PUBREL without the payload.
  for (auto& [id, publication] : FPendingOutgoingPubrels) {
    Progress(SMQTTSendingPubrel, id);
    SendPacket(BuildMQTTAck(mptPUBREL, id));
  }
  {
    std::lock_guard lock(FSubscriptions.Lock);
    // Unanswered requests return to the queue and go out under a new identifier.
    for (auto& [id, subs] : FPendingSubs)
      FSubscriptions.Items.insert(FSubscriptions.Items.end(), subs.begin(), subs.end());
  }
  FPendingSubs.clear();
  {
    std::lock_guard lock(FUnsubscriptions.Lock);
    for (auto& [id, filters] : FPendingUnsubs)
      FUnsubscriptions.Items.insert(FUnsubscriptions.Items.end(), filters.begin(), filters.end());
  }
  FPendingUnsubs.clear();
}

void TMQTTClient::SendQueuedWork() {
  {
    std::lock_guard lock(FSubscriptions.Lock);
    if (!FSubscriptions.Items.empty()) {
      // What is queued goes into one SUBSCRIBE, answered by one SUBACK with a code per filter in
      // the same order.
      std::vector<TMQTTSubscription> subs(FSubscriptions.Items.begin(), FSubscriptions.Items.end());
      uint16_t id = NextPacketIdentifier();
      Progress(SMQTTSendingSubscribe, id);
      TMQTTBytes packet = BuildMQTTSubscribe(id, subs);
      // Recorded before the write: if that fails, the requests are still in the pending list, and
      // the next CONNACK puts them back into the queue.
      FPendingSubs.emplace_back(id, std::move(subs));
      FSubscriptions.Items.clear();
      SendPacket(packet);
    }
  }
  {
    std::lock_guard lock(FUnsubscriptions.Lock);
    if (!FUnsubscriptions.Items.empty()) {
      std::vector<TMQTTSubscription> filters(FUnsubscriptions.Items.begin(), FUnsubscriptions.Items.end());
      uint16_t id = NextPacketIdentifier();
      Progress(SMQTTSendingUnsubscribe, id);
      TMQTTBytes packet = BuildMQTTUnsubscribe(id, filters);
      FPendingUnsubs.emplace_back(id, std::move(filters));
      FUnsubscriptions.Items.clear();
      SendPacket(packet);
    }
  }
  // The queue is taken whole and the lock let go before writing, so users queuing from their
  // threads never wait on the network. What a failed write leaves unsent goes back to the front.
  std::deque<TMQTTPublication> publications;
  {
    std::lock_guard lock(FPublications.Lock);
    publications.swap(FPublications.Items);
    // The publications taken no longer count against the limits while they are written. Those that
    // come back after a failure are charged again.
    FQueuedBytes = 0;
  }
  // Whole packets are gathered into writes of up to BatchBytes: each packet still goes out in one
  // write, but a full queue no longer costs one system call per publication.
  TMQTTBytes batch;
  // Publications in the batch for which no acknowledgement will be awaited.
  size_t batchQoS0 = 0;
  auto flush = [&] {
    if (batch.empty()) return;
    size_t written = batchQoS0;
    batchQoS0 = 0;
    // Done before the write, with the counter already reset, so a write that throws cannot leave
    // them counted. Those of QoS 1 and 2 in a failed batch are in the pending list and are sent
    // again.
    FOutstandingPublications -= written;  // sent or lost with the connection, no longer waiting
    SendPacket(batch);
    batch.clear();
  };
  try {
    while (!publications.empty()) {
      AppendPublication(std::move(publications.front()), NextPacketIdentifier(), batch, batchQoS0);
      publications.pop_front();
      if (batch.size() >= BatchBytes) flush();
    }
    flush();
  } catch (...) {
    bool firstDropped;
    {
      std::lock_guard lock(FPublications.Lock);
      for (const TMQTTPublication& publication : publications) FQueuedBytes += QueuedSize(publication);
      FPublications.Items.insert(FPublications.Items.begin(), std::make_move_iterator(publications.begin()),
                                 std::make_move_iterator(publications.end()));
      firstDropped = TrimPublications(nullptr);
    }
    if (firstDropped) TellQueueFull();
    throw;
  }
}

// Adds the packet to the batch without sending it. QoS 1 and 2 publications are kept in the
// pending list until the broker answers, which is why the publication is taken by value and moved
// on.
void TMQTTClient::AppendPublication(TMQTTPublication aPublication, uint16_t aPacketIdentifier, TMQTTBytes& aBatch,
                                    size_t& aQoS0Count) {
  TMQTTBytes packet = BuildMQTTPublish(aPublication, aPacketIdentifier);
  aBatch.insert(aBatch.end(), packet.begin(), packet.end());
  if (aPublication.QoS == 0) {
    Progress(SMQTTSendingPublish);
    ++aQoS0Count;
    return;
  }
  Progress(SMQTTSendingPublishId, aPacketIdentifier);
  // The 16-bit identifiers come round again, so a number can still belong to an older publication
  // that awaits its answer.
  bool known = std::any_of(FPendingOutgoingPublishes.begin(), FPendingOutgoingPublishes.end(),
                           [&](const TPendingPublication& p) { return p.first == aPacketIdentifier; });
  if (known)
    ++aQoS0Count;  // sent, but its acknowledgement could not be told apart: not awaited
  else
    FPendingOutgoingPublishes.emplace_back(aPacketIdentifier, std::move(aPublication));
}

// Fails the link when an earlier PINGREQ has gone unanswered for too long; otherwise sends a new
// one when asked to or when the line has been silent.
void TMQTTClient::KeepAlive() {
  int64_t now = NowUnixMs();
  if (FPingSentDateTime != 0 && now - FPingSentDateTime > static_cast<int64_t>(FPingResponseTimeoutMs))
    throw std::runtime_error("No PINGRESP Received");
  // Whole seconds are compared: at an interval of 15, a silence of 15,999 ms counts as 15 and is
  // not yet due, 16,000 ms is. That is ahead of the 22.5 s, one and a half intervals, after which
  // a broker gives the client up.
  bool due = (now - FLastDataSentDateTime) / 1000 > FKeepAliveInterval;
  // The exchange stands first so that a request is used up even when a ping is due anyway; one
  // PINGREQ then serves both.
  if (FDoPingreq.exchange(false) || due) {
    Progress(SMQTTSendingPingreq);
    // The answer is awaited from the moment of asking, taken before the write it may follow.
    if (FPingSentDateTime == 0) FPingSentDateTime = now;
    SendPacket(BuildMQTTEmpty(mptPINGREQ));
  }
}

// Handles the complete packets in the buffer and returns whether this read brought anything, which
// tells Pass to read again.
bool TMQTTClient::ReceiveAvailable() {
  // Bytes left from an earlier read (behind a CONNACK, or a packet's first part) are handled
  // with what this read brings.
  bool arrived = FIdTCPClient->ReadAvailable(FInBuffer);
  // Moves on packet by packet while the buffer stays as it is, and one erase follows at the end.
  // With two packets and half a third, the two are handled and the half stays at the front.
  size_t offset = 0;
  TMQTTPacketView packet;
  try {
    while (ScanMQTTPacket(std::span<const uint8_t>(FInBuffer).subspan(offset), packet)) {
      HandlePacket(packet);
      offset += packet.Size;
    }
  } catch (...) {
    // Without this, packets handled before the failure would still be at the front of the buffer.
    // The connection is given up in any case.
    FInBuffer.clear();
    throw;
  }
  FInBuffer.erase(FInBuffer.begin(), FInBuffer.begin() + static_cast<std::ptrdiff_t>(offset));
  return arrived;
}

void TMQTTClient::HandlePacket(const TMQTTPacketView& aPacket) {
  switch (aPacket.Type()) {
    case mptPUBLISH: HandlePublish(aPacket); break;
    case mptPUBACK: HandlePuback(aPacket); break;
    case mptPUBREC: HandlePubrec(aPacket); break;
    case mptPUBREL: HandlePubrel(aPacket); break;
    case mptPUBCOMP: HandlePubcomp(aPacket); break;
    case mptSUBACK: HandleSuback(aPacket); break;
    case mptUNSUBACK: HandleUnsuback(aPacket); break;
    case mptPINGRESP: HandlePingresp(aPacket); break;
    // A second CONNACK, or a packet that only clients send, lands here, and the exception brings
    // the connection down.
    default: throw EProtocolViolation(Format("Invalid MQTT Command Received: %d", aPacket.Type()));
  }
}

// Puts the publication where Peek and Extract find it; it stays until a user takes it.
void TMQTTClient::Accept(TMQTTPublication aPublication) {
  std::lock_guard lock(FAcceptedIncomingPublishes.Lock);
  FAcceptedIncomingPublishes.Items.push_back(std::move(aPublication));
}

namespace {
// Finds the first entry with this packet identifier in a pending list, or the end when there is
// none.
template <typename TList>
auto FindId(TList& aList, uint16_t aId) {
  return std::find_if(aList.begin(), aList.end(), [aId](const auto& p) { return p.first == aId; });
}
}  // namespace

// QoS 0 is accepted at once, QoS 1 after its PUBACK, and QoS 2 is held back until PUBREL arrives.
void TMQTTClient::HandlePublish(const TMQTTPacketView& aPacket) {
  uint16_t id = 0;
  TMQTTPublication publication;
  ReadMQTTPublish(aPacket, publication, id);
  if (publication.QoS == 0) {
    Progress(SMQTTReceivedPublish);
    Accept(std::move(publication));
    return;
  }
  Progress(SMQTTReceivedPublishId, id);
  if (publication.QoS == 1) {
    Progress(SMQTTSendingPuback, id);
    // Sent before accepting: if the write fails, users have not seen the publication, and a
    // redelivery does not reach them twice.
    SendPacket(BuildMQTTAck(mptPUBACK, id));
    Accept(std::move(publication));
    return;
  }
  // A repeated PUBLISH with a known identifier is not stored again but still gets its PUBREC,
  // since the first one may have been lost.
  if (FindId(FPendingIncomingPublishes, id) == FPendingIncomingPublishes.end())
    FPendingIncomingPublishes.emplace_back(id, std::move(publication));
  Progress(SMQTTSendingPubrec, id);
  SendPacket(BuildMQTTAck(mptPUBREC, id));
}

void TMQTTClient::HandlePubrel(const TMQTTPacketView& aPacket) {
  uint16_t id = ReadMQTTAck(aPacket, mptPUBREL);
  Progress(SMQTTReceivedPubrel, id);
  auto it = FindId(FPendingIncomingPublishes, id);
  if (it == FPendingIncomingPublishes.end()) throw EProtocolViolation("PUBREL Packet Identifier Unknown");
  Progress(SMQTTSendingPubcomp, id);
  // The publication stays pending until PUBCOMP is written. After a failed write, a PUBREL
  // repeated in the resumed session still finds it.
  SendPacket(BuildMQTTAck(mptPUBCOMP, id));
  TMQTTPublication publication = std::move(it->second);
  FPendingIncomingPublishes.erase(it);
  Accept(std::move(publication));
}

// Completes a QoS 1 publication. An identifier that nobody waits for is a protocol error and ends
// the connection, as in the other acknowledgement handlers.
void TMQTTClient::HandlePuback(const TMQTTPacketView& aPacket) {
  uint16_t id = ReadMQTTAck(aPacket, mptPUBACK);
  Progress(SMQTTReceivedPuback, id);
  auto it = FindId(FPendingOutgoingPublishes, id);
  if (it == FPendingOutgoingPublishes.end()) throw EProtocolViolation("PUBACK Packet Identifier Unknown");
  FPendingOutgoingPublishes.erase(it);
  --FOutstandingPublications;
}

void TMQTTClient::HandlePubrec(const TMQTTPacketView& aPacket) {
  uint16_t id = ReadMQTTAck(aPacket, mptPUBREC);
  Progress(SMQTTReceivedPubrec, id);
  auto it = FindId(FPendingOutgoingPublishes, id);
  if (it == FPendingOutgoingPublishes.end()) throw EProtocolViolation("PUBREC Packet Identifier Unknown");
  Progress(SMQTTSendingPubrel, id);
  // Moved to the second list before PUBREL is written, so that after a failure ResumeSession
  // repeats the PUBREL and not the publication. It stays outstanding until PUBCOMP.
  FPendingOutgoingPubrels.push_back(std::move(*it));
  FPendingOutgoingPublishes.erase(it);
  SendPacket(BuildMQTTAck(mptPUBREL, id));
}

void TMQTTClient::HandlePubcomp(const TMQTTPacketView& aPacket) {
  uint16_t id = ReadMQTTAck(aPacket, mptPUBCOMP);
  Progress(SMQTTReceivedPubcomp, id);
  auto it = FindId(FPendingOutgoingPubrels, id);
  if (it == FPendingOutgoingPubrels.end()) throw EProtocolViolation("PUBCOMP Packet Identifier Unknown");
  FPendingOutgoingPubrels.erase(it);
  --FOutstandingPublications;
}

void TMQTTClient::HandleSuback(const TMQTTPacketView& aPacket) {
  std::vector<uint8_t> codes;
  uint16_t id = ReadMQTTSuback(aPacket, codes);
  Progress(SMQTTReceivedSuback, id);
  auto it = FindId(FPendingSubs, id);
  if (it == FPendingSubs.end()) throw EProtocolViolation("SUBACK Packet Identifier Unknown");
  const auto& requested = it->second;
  if (codes.size() > requested.size()) throw EProtocolViolation("MQTT-3.9.3-1 Violation");
  for (size_t i = 0; i < codes.size(); ++i) {
    // 0x80 means that the broker refused this filter. It is not remembered, so a fresh session
    // does not ask for it again.
    if (codes[i] == 0x80) continue;
    if (codes[i] > 2) throw EProtocolViolation("MQTT-3.9.3-2 Violation");
    bool known = std::any_of(FAcknowledgedSubs.begin(), FAcknowledgedSubs.end(),
                             [&](const TMQTTSubscription& s) { return s.TopicFilter == requested[i].TopicFilter; });
    // Stores the QoS granted, not the one requested: asked for 2 and given 1, the filter is
    // requested with 1 in a fresh session.
    if (!known) FAcknowledgedSubs.push_back({requested[i].TopicFilter, codes[i]});
  }
  FPendingSubs.erase(it);
}

void TMQTTClient::HandleUnsuback(const TMQTTPacketView& aPacket) {
  uint16_t id = ReadMQTTAck(aPacket, mptUNSUBACK);
  Progress(SMQTTReceivedUnsuback, id);
  auto it = FindId(FPendingUnsubs, id);
  if (it == FPendingUnsubs.end()) throw EProtocolViolation("UNSUBACK Packet Identifier Unknown");
  for (const auto& filter : it->second) {
    // Forgotten here, or StartFreshSession would bring the subscription back.
    std::erase_if(FAcknowledgedSubs, [&](const TMQTTSubscription& s) { return s.TopicFilter == filter.TopicFilter; });
  }
  FPendingUnsubs.erase(it);
}

void TMQTTClient::HandlePingresp(const TMQTTPacketView& aPacket) {
  ReadMQTTPingresp(aPacket);
  Progress(SMQTTReceivedPingresp);
  // Zero means that no ping is waiting for its answer.
  FPingSentDateTime = 0;
}

// ---- the pool ----

namespace {
// Statics inside functions are created on first use, so the pool also works when called during
// static initialisation.
std::mutex& PoolMonitor() {
  static std::mutex monitor;
  return monitor;
}
// Maps fingerprints to clients in use. Callers must hold PoolMonitor.
std::map<std::string, TMQTTClient*>& Pool() {
  static std::map<std::string, TMQTTClient*> pool;
  return pool;
}
}  // namespace

// Returns the running client for these settings or starts a new one; each call needs one
// ReleaseMQTTClient. The callbacks serve a new client only: a shared one keeps those of its first
// user.
TMQTTClient* AcquireMQTTClient(const std::string& aHost, uint16_t aPort, bool aUseSSL, const std::string& aUsername,
                               const std::string& aPassword, bool aCleanSession,
                               TMQTTClient::TOnDiagnostic aOnDiagnostic, TMQTTClient::TOnLinkChange aOnLinkChange) {
  std::lock_guard lock(PoolMonitor());
  std::string fingerprint = Format("%s:%d %d %s:%s %d", aHost.c_str(), aPort, aUseSSL ? 1 : 0, aUsername.c_str(),
                                   aPassword.c_str(), aCleanSession ? 1 : 0);
  auto& pool = Pool();
  auto it = pool.find(fingerprint);
  if (it != pool.end()) {
    it->second->IncUseCounter();
    return it->second;
  }
  auto* client =
      new TMQTTClient(true, aHost, aPort, aUseSSL, aUsername, aPassword, aCleanSession, std::move(aOnDiagnostic));
  // Before the thread runs, so that no failure goes by untold.
  client->SetOnLinkChange(std::move(aOnLinkChange));
  client->Start();
  // Still under the pool lock, so nobody can find the client before its first user is counted.
  client->IncUseCounter();
  pool.emplace(fingerprint, client);
  return client;
}

// Ignores null and clients that are not in the pool. After two acquires the first release just
// lowers the count, and the second lets the client go.
void ReleaseMQTTClient(TMQTTClient* aClient) {
  if (aClient == nullptr) return;
  std::lock_guard lock(PoolMonitor());
  auto& pool = Pool();
  auto it = pool.find(aClient->MQTTFingerprint());
  if (it == pool.end()) return;
  if (aClient->DecUseCounter() > 0) return;
  // Taken out before it is abandoned, so a later acquire makes a new client and does not get one
  // that is ending.
  pool.erase(it);
  // True gives the client up to FinalizeGraceMs to deliver what is queued. It may be deleted
  // within this call.
  aClient->Abandon(true);
}

// Makes a listener that writes link changes to the journal, and does nothing while there is no
// journal.
TMQTTClient::TOnLinkChange JournalMQTTLinkChanges() {
  return [](const TMQTTClient::TLinkChange& aChange) {
    if (!Journal) return;
    using TKind = TMQTTClient::TLinkChange::TKind;
    const char* broker = aChange.Broker.c_str();
    switch (aChange.Kind) {
      case TKind::Lost:
        Journal->JournalMQTTClientException(
            LoadResStringFormat(aChange.EverConnected ? SMQTTLinkLost : SMQTTLinkNotMade, {broker, aChange.Reason}));
        break;
      case TKind::Restored:
        Journal->AddEntry(LoadResStringFormat(aChange.EverConnected ? SMQTTLinkRestored : SMQTTLinkMade, {broker}),
                          TJournal::TSeverity::Info, nullptr);
        // A second entry, written only when documents were lost since the last such report.
        if (aChange.Dropped > 0)
          Journal->AddEntry(LoadResStringFormat(SMQTTQueueDropped, {broker, std::to_string(aChange.Dropped)}),
                            TJournal::TSeverity::Warning, nullptr);
        break;
      case TKind::QueueFull:
        Journal->AddEntry(LoadResStringFormat(SMQTTQueueFull, {broker}), TJournal::TSeverity::Warning, nullptr);
        break;
    }
  };
}

// The English twins of this module's texts.
void RegisterMQTTClientTexts() {
  // The same arguments are formatted into either language, so a twin needs the same placeholders
  // in the same order as its Russian text.
  AddEnglishResourceStrings({
      {&SMQTTResolving, "Resolving host IP-address..."},
      {&SMQTTConnecting, "Establishing a TCP-connection..."},
      {&SMQTTConnected, "TCP-connection established"},
      {&SMQTTDisconnecting, "Closing TCP-connection..."},
      {&SMQTTDisconnected, "TCP-connection closed"},
      {&SMQTTSendingConnect, "Connecting to MQTT-broker..."},
      {&SMQTTSendingDisconnect, "Disconnecting from MQTT-broker..."},
      {&SMQTTSendingPublish, "Sending PUBLISH..."},
      {&SMQTTSendingPublishId, "Sending PUBLISH #%d..."},
      {&SMQTTSendingSubscribe, "Sending SUBSCRIBE #%d..."},
      {&SMQTTSendingUnsubscribe, "Sending UNSUBSCRIBE #%d..."},
      {&SMQTTSendingPuback, "Sending PUBACK #%d..."},
      {&SMQTTSendingPubrec, "Sending PUBREC #%d..."},
      {&SMQTTSendingPubrel, "Sending PUBREL #%d..."},
      {&SMQTTSendingPubcomp, "Sending PUBCOMP #%d..."},
      {&SMQTTSendingPingreq, "Sendnig PINGREQ..."},
      {&SMQTTReceivedConnack, "CONNACK received(%s)"},
      {&SMQTTReceivedSuback, "SUBACK received #%d"},
      {&SMQTTReceivedUnsuback, "UNSUBACK received #%d"},
      {&SMQTTReceivedPublish, "PUBLISH received"},
      {&SMQTTReceivedPublishId, "PUBLISH received #%d"},
      {&SMQTTReceivedPuback, "PUBACK received #%d"},
      {&SMQTTReceivedPubrec, "PUBREC received #%d"},
      {&SMQTTReceivedPubrel, "PUBREL received #%d"},
      {&SMQTTReceivedPubcomp, "PUBCOMP received #%d"},
      {&SMQTTReceivedPingresp, "PINGRESP received"},
      {&SMQTTConnack0, "Connection accepted"},
      {&SMQTTConnack1, "Connection rejected for unsupported protocol version"},
      {&SMQTTConnack2, "Connection rejected for rejected client ID"},
      {&SMQTTConnack3, "Connection rejected for unavailable server"},
      {&SMQTTConnack4, "Connection rejected for bad username or password"},
      {&SMQTTConnack5, "Connection rejected for unauthorized"},
      {&SMQTTConnack255, "Server did not respond"},
      {&SMQTTConnackUnknown, "Unknown MQTT-broker error code: %d"},
      {&SMQTTClosedByBroker, "the broker closed the connection"},
      {&SMQTTLinkLost, "Connection to MQTT-broker %s lost: %s"},
      {&SMQTTLinkNotMade, "Could not connect to MQTT-broker %s: %s"},
      {&SMQTTLinkRestored, "Connection to MQTT-broker %s restored"},
      {&SMQTTLinkMade, "Connection to MQTT-broker %s established"},
      {&SMQTTQueueFull, "The publication queue for MQTT-broker %s is full: old documents are replaced by new ones"},
      {&SMQTTQueueDropped, "While MQTT-broker %s was unreachable, documents dropped from the publication queue: %s"},
  });
}

}  // namespace km
