#pragma once
// The receiver of the documents that instruments push over UDP: one process-wide store of the
// documents per tech number, and one UDP server on port 16445 that fills it and answers every
// accepted document with the computer's clock (the instrument sets its own clock from it). The
// server opens when the first pushed-JSON terminal needs it and closes when the last one lets it
// go; the desktop program leaves the port to the service while the service runs.
#include "comm/CommunicationTerminalKavexPassiveJSONInterfaceUnit.h"
#include "platform/Socket.h"
#include "platform/WakeablePoll.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace km {

// A datagram longer than this is dropped unread: an instrument's document is a few hundred bytes.
inline constexpr size_t KavexPassiveJSONMaxDatagram = 2048;
// A longer "techNumber" names no instrument.
inline constexpr size_t KavexPassiveJSONMaxTechNumber = 64;

// What one datagram holds once parsed.
struct TKavexPassiveJSONDatagram {
  enum class TKind {
    Document,      // an object with a tech number
    Oversized,     // longer than KavexPassiveJSONMaxDatagram
    NotJSON,       // text that is no JSON at all
    NotObject,     // JSON, but an array or a plain value
    NoTechNumber,  // an object without a usable "techNumber" (missing, empty, too long, not text)
  };
  TKind Kind = TKind::NotJSON;
  std::string TechNumber;
  std::string DeviceName;  // "deviceName", else "???"
  std::string JSON;        // the datagram decoded from the instruments' code page (CP1251)
  // "timestamp" when it is an integer, else nullopt (the receive time stands in).
  std::optional<int64_t> DocumentTime;
};

// Never raises; any bytes give one of the kinds above.
TKavexPassiveJSONDatagram ParseKavexPassiveJSONDatagram(std::string_view aDatagram);

// The reply to an accepted document: {"result":"ok","timestamp":N} with N the computer's local
// wall-clock time counted in seconds as if it were UTC.
std::string KavexPassiveJSONReply(int64_t aLocalSeconds);
// That N for now.
int64_t KavexPassiveJSONReplyTime();

// The documents per tech number, each list in ascending document time. A device's poll consumes
// its list. Bounded, so that documents of numbers no device takes, or a flood of made-up numbers,
// cannot exhaust memory: past a bound the oldest document of the number that sent last longest
// ago goes first, and past the number bound that whole number. Every method takes the store's
// lock; any thread.
class TKavexPassiveJSONStore {
 public:
  struct TLimits {
    size_t TechNumbers = 1000;
    size_t RecordsPerTechNumber = 1000;
    size_t Records = 20000;
  };

  TKavexPassiveJSONStore() : TKavexPassiveJSONStore(TLimits{}) {}
  explicit TKavexPassiveJSONStore(TLimits aLimits) : FLimits(aLimits) {}
  TKavexPassiveJSONStore(const TKavexPassiveJSONStore&) = delete;
  TKavexPassiveJSONStore& operator=(const TKavexPassiveJSONStore&) = delete;

  // Stores a parsed document received at aNowUnixSeconds from aIP; anything but a document
  // changes nothing and gives false.
  bool Add(const TKavexPassiveJSONDatagram& aDatagram, const std::string& aIP, int64_t aNowUnixSeconds);
  // The documents of aTechNumber, oldest first (only the newest with aOnlyLast), and the list
  // emptied; empty when there are none.
  std::vector<TKavexPassiveJSONDeviceData> Take(const std::string& aTechNumber, bool aOnlyLast);
  // The newest document of aTechNumber, left in place.
  std::optional<TKavexPassiveJSONDeviceData> Newest(const std::string& aTechNumber) const;
  // Every number with its newest document (an empty record when its list is empty), sorted by
  // number in byte order: what a device search offers.
  std::vector<std::pair<std::string, TKavexPassiveJSONDeviceData>> Snapshot() const;
  // Every waiting document of every number, oldest document time first (the receive time where
  // the document has none).
  std::vector<TKavexPassiveJSONDeviceData> AllRecords() const;

  size_t TechNumberCount() const;
  size_t RecordCount() const;
  const TLimits& Limits() const { return FLimits; }
  void Clear();

 private:
  struct TEntry {
    TKavexPassiveJSONDeviceData Data;
    int64_t DocumentTime;
  };
  struct TList {
    std::deque<TEntry> Entries;
    std::list<std::string>::iterator Recency;
  };
  void DropOldestOfLeastRecent();

  const TLimits FLimits;
  mutable std::mutex FLock;
  std::unordered_map<std::string, TList> FLists;
  // The numbers from the one that sent last longest ago to the latest.
  std::list<std::string> FRecency;
  size_t FRecords = 0;
};

// The process's store, shared by the server and every pushed-JSON terminal.
TKavexPassiveJSONStore& KavexPassiveJSONStore();
// The documents of the store as shown to the operator: the monitor of the received data.
inline std::vector<std::pair<std::string, TKavexPassiveJSONDeviceData>> KavexPassiveJSONSnapshot() {
  return KavexPassiveJSONStore().Snapshot();
}

// What the operator's received-data window shows: the documents newest first, each as
// "IP @ dd.mm.yyyy hh:nn:ss" (the local receive time), the raw JSON and an empty line, CRLF.
std::string KavexPassiveJSONReceivedText(const TKavexPassiveJSONStore& aStore = KavexPassiveJSONStore());

class TKavexPassiveJSONUDPServer {
 public:
  static constexpr uint16_t KavexPassiveJSONUDPPort = 16445;

  // aStandAsideWhileServiceRuns: the desktop program's server, which does not open while the
  // service runs (the service then receives the datagrams).
  explicit TKavexPassiveJSONUDPServer(bool aStandAsideWhileServiceRuns = false,
                                      TKavexPassiveJSONStore& aStore = KavexPassiveJSONStore());
  // Closes the server (without the stop entry when nobody activated it).
  ~TKavexPassiveJSONUDPServer();
  TKavexPassiveJSONUDPServer(const TKavexPassiveJSONUDPServer&) = delete;
  TKavexPassiveJSONUDPServer& operator=(const TKavexPassiveJSONUDPServer&) = delete;

  // The port it opens on; 0 lets the system pick one (tests). Set before the first Activate.
  uint16_t DefaultPort() const { return FDefaultPort; }
  void SetDefaultPort(uint16_t aPort) { FDefaultPort = aPort; }
  // The port it listens on while open, else 0.
  uint16_t BoundPort() const { return FBoundPort.load(); }

  // One more user; opens the server when it is closed (journalling the port). A port that
  // cannot be opened is journalled (once until the next success) and raised, the use not counted.
  void Activate();
  // One user fewer; the last one closes the server.
  void Release();
  // Closes the server when it is open and journals that it stopped; the count stays.
  void Deactivate();
  // Opens it again after a Deactivate when someone still uses it; raises as Activate does.
  void Reopen();
  bool Active() const { return FBoundPort.load() != 0; }
  int32_t UsageCount() const;
  // Tells this server from one made later at the same address (a second start of the system).
  uint64_t Serial() const { return FSerial; }

  // Told (queued to the main thread) before and after each datagram is handled: the desktop
  // program's busy icon. Set before the first Activate.
  void SetOnTaskStart(std::function<void()> aProc) { FOnTaskStart = std::move(aProc); }
  void SetOnTaskEnd(std::function<void()> aProc) { FOnTaskEnd = std::move(aProc); }

  // What the listener does with one datagram from aIP: the reply to send back, or nullopt when
  // the datagram is dropped. A JSON value that is not an object is journalled once per opening.
  std::optional<std::string> HandleDatagram(std::string_view aDatagram, const std::string& aIP);

 private:
  void Open();  // under FLock; the count untouched
  void Listen();
  void Close();
  void JournalException(const std::string& aMessage);
  void TaskNotice(const std::function<void()>& aProc) const;

  const uint64_t FSerial;
  const bool FStandAsideWhileServiceRuns;
  TKavexPassiveJSONStore& FStore;
  uint16_t FDefaultPort = KavexPassiveJSONUDPPort;
  std::function<void()> FOnTaskStart, FOnTaskEnd;

  mutable std::mutex FLock;  // count, opening and closing
  int32_t FUsageCount = 0;
  TSocket FSocket;
  std::unique_ptr<TWakeablePoll> FStopEvent;  // made at each opening, so no stop of an earlier one stays
  std::thread FListener;
  std::atomic<uint16_t> FBoundPort{0};
  std::string FLastActivateFailure;
  std::mutex FExceptionLock;  // listener-side journal rate limit
  std::string FLastException;
};

// The process's server: created (closed) by the start sequence before the devices load, freed by
// the stop after them; nullptr outside (tests, tools), where terminals only read the store.
extern std::unique_ptr<TKavexPassiveJSONUDPServer> KavexPassiveJSONUDPServer;

}  // namespace km
