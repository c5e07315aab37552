/*
 * Talks to a remote computer over TCP in lines: one JSON request out, JSON lines back. Ping, List
 * and Data go through Request, which uses a new connection for one line each way; Archive holds
 * its own connection, because a header line is followed by many row lines. TLineConnection does
 * the framing, the time-outs and the stop check for both. The terminal keeps no connection between
 * calls, only its settings. RetrieveDevicesListJSONString runs List for a bare host and port and
 * turns failures into exceptions.
 */
#include "comm/CommunicationTerminalXMVEthernetUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "platform/Socket.h"
#include "platform/StopRequest.h"

#include <nlohmann/json.hpp>

#include <poll.h>

#include <chrono>
#include <cmath>
#include <stdexcept>

namespace km {

// The same name in every language.
KM_RESOURCESTRING(SCommunicationTerminalXMVEthernetName, "Kavex Merovia (TCP/IP)");
KM_RESOURCESTRING(SRemoteComputerConnectionError, "Ошибка связи с удалённым компьютером!");
KM_RESOURCESTRING(SRemoteDevicesListError, "Ошибка получения списка приборов удалённого компьютера!");
KM_RESOURCESTRING(SRemoteInvalidJSON, "Некорректный JSON!");

KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalXMVEthernet, "TCommunicationTerminalXMVEthernet",
                                       TCommunicationTerminal, &SCommunicationTerminalXMVEthernetName);

ICommunicationTerminalXMVEthernetRef CommunicationTerminalXMVEthernetOf(const ICommunicationTerminalRef& aTerminal) {
  // Null for a null reference and for other kinds; otherwise the result shares ownership of the
  // terminal.
  return std::dynamic_pointer_cast<ICommunicationTerminalXMVEthernet>(aTerminal);
}

namespace {

using TClock = std::chrono::steady_clock;

// A JSON string literal of the text: a tech number with quotes cannot change the request.
std::string Quoted(const std::string& aText) {
  // The result includes the surrounding quotes: A"1 becomes "A\"1". Line breaks are escaped as
  // well, which keeps a request on one line, and bytes that are not valid UTF-8 are replaced
  // instead of raising an exception.
  return nlohmann::json(aText).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One connection to the server with a buffer of what arrived past the last line.
class TLineConnection {
 public:
  // After TimedOut the connection can still be read; callers treat Failed as the end of it.
  enum class TResult { Line, TimedOut, Failed };

  bool Connect(const std::string& aHost, uint16_t aPort) {
    return FSocket.ConnectTCP(aHost, aPort, TCommunicationTerminalXMVEthernet::ConnectTimeoutMs);
  }
  bool WriteLine(const std::string& aLine) {
    const std::string data = aLine + "\r\n";
    return FSocket.Send({reinterpret_cast<const uint8_t*>(data.data()), data.size()},
                        TCommunicationTerminalXMVEthernet::ConnectTimeoutMs);
  }
  // One line (LF, and a CR before it, dropped) within aTimeoutMs. A closed or broken
  // connection, a line past the bound and a stop request fail.
  TResult ReadLine(std::string& aLine, uint32_t aTimeoutMs) {
    // Fixed once at the start, so a server that sends a few bytes at a time cannot prolong the
    // wait.
    const auto deadline = TClock::now() + std::chrono::milliseconds(aTimeoutMs);
    for (;;) {
      // The buffer is searched before the socket is read, since one receive may bring several
      // lines: from "a\r\nb\r\nc" two calls return "a" and "b", and the third waits for the rest
      // of "c". The search starts at FScanned so that a long line is not scanned from its
      // beginning after each chunk.
      if (const size_t end = FBuffer.find('\n', FScanned); end != std::string::npos) {
        aLine.assign(FBuffer, 0, end);
        if (!aLine.empty() && aLine.back() == '\r') aLine.pop_back();
        FBuffer.erase(0, end + 1);
        // The bytes behind the removed line have not been searched yet.
        FScanned = 0;
        return TResult::Line;
      }
      FScanned = FBuffer.size();
      // Reached only when the buffer holds no line feed, so it limits how much an unfinished line
      // may accumulate.
      if (FBuffer.size() > TCommunicationTerminalXMVEthernet::MaxReplyLineLength) return TResult::Failed;
      if (StopRequested()) return TResult::Failed;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
      // What has arrived stays in FBuffer, so a later call continues the same line.
      if (left <= 0) return TResult::TimedOut;
      // Slices, so that a stop request ends a wait on a silent server.
      if (!WaitForSocket(FSocket.Handle(), POLLIN, static_cast<uint32_t>(std::min<int64_t>(left, 100)))) continue;
      uint8_t chunk[65536];
      const ssize_t n = FSocket.Receive(chunk);
      // Must be tested before the next line, where zero (closed by the server) and negative
      // results end the connection.
      if (n == TSocket::ReceiveNothing) continue;
      if (n <= 0) return TResult::Failed;
      FBuffer.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(n));
    }
  }

 private:
  TSocket FSocket;
  std::string FBuffer;
  // No line feed lies in FBuffer before this position.
  size_t FScanned = 0;
};

}  // namespace

std::string TCommunicationTerminalXMVEthernet::Description() const {
  return Format("%s %s:%d, %s", TCommunicationTerminal::Description().c_str(), FHost.c_str(), static_cast<int>(FPort),
                FTechNumber.c_str());
}

void TCommunicationTerminalXMVEthernet::Save(TMemIniFile& aIniFile, const std::string& aSection) const {
  TCommunicationTerminal::Save(aIniFile, aSection);
  aIniFile.WriteString(aSection, "Host", FHost);
  aIniFile.WriteInteger(aSection, "Port", FPort);
  aIniFile.WriteString(aSection, "TechNumber", FTechNumber);
}

void TCommunicationTerminalXMVEthernet::Load(const TMemIniFile& aIniFile, const std::string& aSection) {
  TCommunicationTerminal::Load(aIniFile, aSection);
  // The current value serves as the default, so a missing key leaves the setting as it was.
  FHost = aIniFile.ReadString(aSection, "Host", FHost);
  // A port outside 1..65535 keeps the current one.
  const int port = aIniFile.ReadInteger(aSection, "Port", FPort);
  // The range is checked before narrowing: 65537 cast to 16 bits would become port 1.
  if (port >= 1 && port <= 65535) FPort = static_cast<uint16_t>(port);
  FTechNumber = aIniFile.ReadString(aSection, "TechNumber", FTechNumber);
}

// Tech number 17 and type "x" give {"request":"data","device":"17","type":"x"}.
std::string TCommunicationTerminalXMVEthernet::DataRequest(const std::string& aTechNumber, const std::string& aType) {
  return "{\"request\":\"data\",\"device\":" + Quoted(aTechNumber) + ",\"type\":" + Quoted(aType) + "}";
}

std::string TCommunicationTerminalXMVEthernet::ArchiveRequest(const std::string& aTechNumber, int64_t aStartDateTime,
                                                              int64_t aEndDateTime) {
  return "{\"request\":\"archive\",\"device\":" + Quoted(aTechNumber) + ",\"start\":" + std::to_string(aStartDateTime) +
         ",\"end\":" + std::to_string(aEndDateTime) + "}";
}

// A new connection for each request means a late reply cannot be taken for the answer to the next
// one. True says only that a line came, not that it is valid JSON or reports success; aReply is
// unchanged on failure.
bool TCommunicationTerminalXMVEthernet::Request(const std::string& aLine, std::string& aReply) const {
  TLineConnection connection;
  if (!connection.Connect(FHost, FPort) || !connection.WriteLine(aLine)) return false;
  return connection.ReadLine(aReply, FReadTimeoutMs) == TLineConnection::TResult::Line;
}

bool TCommunicationTerminalXMVEthernet::Ping(std::string& aPingJSON) {
  return Request("{\"request\":\"ping\"}", aPingJSON);
}

bool TCommunicationTerminalXMVEthernet::List(std::string& aListJSON) {
  return Request("{\"request\":\"list\"}", aListJSON);
}

bool TCommunicationTerminalXMVEthernet::Data(std::string& aDataJSON, const std::string& aType) {
  return Request(DataRequest(FTechNumber, aType), aDataJSON);
}

bool TCommunicationTerminalXMVEthernet::Archive(int64_t aStartDateTime, int64_t aEndDateTime,
                                                std::vector<std::string>& aStatisticJSON,
                                                const std::function<void(int)>& aProgressCallback) {
  // Cleared before anything can fail, so rows of an earlier call are not mistaken for this one's.
  aStatisticJSON.clear();
  auto progress = [&](int aValue) {
    if (aProgressCallback) aProgressCallback(aValue);
  };
  progress(0);
  TLineConnection connection;
  if (!connection.Connect(FHost, FPort)) return false;
  progress(0);
  if (!connection.WriteLine(ArchiveRequest(FTechNumber, aStartDateTime, aEndDateTime))) return false;
  // One line, read in 100 ms slices with the progress reported before each, waiting at most
  // the read time-out. A broken connection raises: the rows so far are no answer.
  auto waitLine = [&](int aProgress, std::string& aLine) {
    // A line cut by the end of a slice is continued in the next, because the connection keeps its
    // buffer. The limit is tested after each slice, so the wait may overrun it by about one slice:
    // with 250 ms it ends after the third, near 300 ms.
    const auto start = TClock::now();
    for (;;) {
      progress(aProgress);
      switch (connection.ReadLine(aLine, 100)) {
        case TLineConnection::TResult::Line: return true;
        case TLineConnection::TResult::Failed: throw std::runtime_error(LoadResString(SRemoteComputerConnectionError));
        // Leaves the switch only; the loop goes on to the time-out test.
        case TLineConnection::TResult::TimedOut: break;
      }
      if (TClock::now() - start > std::chrono::milliseconds(FReadTimeoutMs)) return false;
    }
  };
  std::string header;
  if (!waitLine(0, header)) return false;
  // With exceptions off, malformed text gives a discarded value, which is no object and is refused
  // by the next test.
  const nlohmann::json parsed = nlohmann::json::parse(header, nullptr, false);
  if (!parsed.is_object()) return false;
  const auto success = parsed.find("success");
  const auto data = parsed.find("data");
  if (success == parsed.end() || !success->is_boolean() || data == parsed.end() || !data->is_object()) return false;
  const auto rows = data->find("rows");
  // Refuses 12.5, which get would cut to 12, and "12", on which it would throw.
  if (rows == data->end() || !rows->is_number_integer()) return false;
  const int64_t count = rows->get<int64_t>();
  // An unsigned number too large for int64_t turns negative in the conversion and is refused here
  // too.
  if (count < 0 || count > MaxArchiveRows) return false;
  // A row that does not come within the time-out is skipped so that the rest still arrive, but
  // the download is then incomplete and no success.
  bool complete = true;
  size_t bytes = 0;
  for (int64_t i = 0; i < count; ++i) {
    std::string row;
    // The share of rows before this one, in percent: with 4 rows 0, 25, 50, 75. A count of zero
    // never enters the loop, so there is no division by zero.
    const int position = static_cast<int>(std::nearbyint(static_cast<double>(i) * 100.0 / static_cast<double>(count)));
    if (!waitLine(position, row)) {
      complete = false;
      continue;
    }
    // Adds up the rows kept so far, since a limit on each line alone would not bound the whole
    // answer.
    bytes += row.size();
    // More than one answer may hold is no answer.
    if (bytes > MaxArchiveBytes) {
      aStatisticJSON.clear();
      return false;
    }
    aStatisticJSON.push_back(std::move(row));
  }
  // On false, rows that did arrive remain in aStatisticJSON, so the caller must check the result
  // before using them.
  return complete;
}

std::string RetrieveDevicesListJSONString(const std::string& aHost, uint16_t aPort) {
  TCommunicationTerminalXMVEthernet terminal;
  terminal.SetHost(aHost);
  terminal.SetPort(aPort);
  std::string reply;
  if (!terminal.List(reply)) throw std::runtime_error(LoadResString(SRemoteComputerConnectionError));
  // Key order kept as the server wrote it.
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(reply, nullptr, false);
  // The failures are told apart in order: no reply line is a connection error, a reply that is no
  // JSON object is invalid JSON, and an object without a true "success" and a "data" array is a
  // list error.
  if (!parsed.is_object()) throw std::runtime_error(LoadResString(SRemoteInvalidJSON));
  const auto success = parsed.find("success");
  const auto data = parsed.find("data");
  if (success == parsed.end() || !success->is_boolean() || !success->get<bool>() || data == parsed.end() ||
      !data->is_array())
    throw std::runtime_error(LoadResString(SRemoteDevicesListError));
  // Only the array is returned, as compact text: {"success":true,"data":[1, 2]} gives [1,2].
  return data->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The English twins of this module's texts.
void RegisterCommunicationTerminalXMVEthernetTexts() {
  AddEnglishResourceStrings({
      {&SRemoteComputerConnectionError, "Error connecting to remote computer!"},
      {&SRemoteDevicesListError, "Error getting devices list from the remote computer!"},
      {&SRemoteInvalidJSON, "Invalid JSON!"},
  });
}

}  // namespace km
