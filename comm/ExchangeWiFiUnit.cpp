#include "comm/ExchangeWiFiUnit.h"

#include <poll.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <vector>
#include <functional>

#include "comm/ExchangeUtilityUnit.h"
#include "comm/KavexFramingUnit.h"
#include "comm/KavexLinkUnit.h"
#include "platform/Socket.h"

namespace km {

namespace {

// One pooled connection. It is only ever used under the link lock of its host and port.
class TWiFiClient {
 public:
  TWiFiClient(std::string aHost, uint16_t aPort) : FHost(std::move(aHost)), FPort(aPort) {}

  bool Connected() const { return FSocket.IsOpen(); }

  // A fresh connection; the instrument needs a moment after it before the first request.
  bool Connect() {
    if (!FSocket.ConnectTCP(FHost, FPort, ExchangeTimeouts().WiFiConnectMs)) return false;
    ExchangePause(WiFiSettlePauseMs);
    return true;
  }

  // One request and its reply, without repetition; true with aData = the data of an accepted
  // reply. A broken connection is closed, so the next operation connects afresh.
  bool Exchange(const TKavexRequest& aRequest, std::vector<uint8_t>& aData) {
    if (!Connected()) return false;
    const uint32_t timeout = ExchangeTimeouts().WiFiReadMs;
    if (!FSocket.Send(KavexRequest(aRequest), timeout)) {
      FSocket.Close();
      return false;
    }
    // The instrument needs time by the size of the transfer (a command: by its data).
    ExchangePause(static_cast<uint32_t>(aRequest.Count) + WiFiReplyPauseMs);
    const size_t needed = aRequest.Kind == TKavexReplyKind::rkRead    ? aRequest.Count + 4u
                          : aRequest.Kind == TKavexReplyKind::rkWrite ? 4u
                                                                      : WiFiCommandCollect;
    std::vector<uint8_t> reply;
    std::array<uint8_t, 4096> chunk;
    while (reply.size() < needed) {
      if (!WaitForSocket(FSocket.Handle(), POLLIN, timeout)) break;
      const ssize_t n = FSocket.Receive(chunk);
      if (n == TSocket::ReceiveNothing) continue;
      if (n <= 0) {
        FSocket.Close();
        break;
      }
      reply.insert(reply.end(), chunk.begin(), chunk.begin() + n);
    }
    // The stream has no attempts of its own: short and refused replies both fail the block.
    if (JudgeKavexReply(aRequest.Kind, reply, aRequest.Count) != TKavexReplyVerdict::rvAccepted) return false;
    const auto data = KavexReplyData(aRequest.Kind, reply, aRequest.Count);
    aData.assign(data.begin(), data.end());
    return true;
  }

 private:
  std::string FHost;
  uint16_t FPort;
  TSocket FSocket;
};

// The pool lives as long as the program; a host:port, once used, keeps its client.
class TWiFiConnections {
 public:
  TWiFiClient& Get(const std::string& aHost, uint16_t aPort) {
    std::lock_guard<std::mutex> guard(FLock);
    auto& client = FClients[aHost + ":" + std::to_string(aPort)];
    if (!client) client = std::make_unique<TWiFiClient>(aHost, aPort);
    return *client;
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(FLock);
    return FClients.size();
  }

 private:
  std::mutex FLock;
  std::map<std::string, std::unique_ptr<TWiFiClient>> FClients;
};

TWiFiConnections& WiFiConnections() {
  static TWiFiConnections connections;
  return connections;
}

// The pooled connection of one host and port, taken from the pool (and connected when it is
// not) on the first exchange of an operation, under the link lock. A failed block gets one
// reconnect and one repetition; a command gets neither.
class TKavexWiFiLink final : public IKavexLink {
 public:
  TKavexWiFiLink(const std::string& aHost, uint16_t aPort) : FHost(aHost), FPort(aPort) {}
  std::string LinkKey() const override { return "WiFi_" + FHost + ":" + std::to_string(FPort); }
  uint32_t BlockSize() const override { return WiFiBlock; }
  uint32_t PauseAfterBlockMs() const override { return WiFiSettlePauseMs; }

  bool Exchange(const TKavexRequest& aRequest, std::vector<uint8_t>& aData) override {
    if (FClient == nullptr) {
      FClient = &WiFiConnections().Get(FHost, FPort);
      // When this connect fails the exchange fails and the rule below connects once more.
      if (!FClient->Connected()) FClient->Connect();
    }
    if (FClient->Exchange(aRequest, aData)) return true;
    if (aRequest.Kind == TKavexReplyKind::rkCommand || !FClient->Connect()) return false;
    return FClient->Exchange(aRequest, aData);
  }

 private:
  std::string FHost;
  uint16_t FPort;
  TWiFiClient* FClient = nullptr;
};

}  // namespace

bool ReadWiFi(const std::string& aHost, uint16_t aPort, char aMemory, uint32_t aAddress, uint8_t* aBuffer,
              uint16_t aCount) {
  TKavexWiFiLink link(aHost, aPort);
  return ReadKavex(link, aMemory, aAddress, aBuffer, aCount);
}

bool WriteWiFi(const std::string& aHost, uint16_t aPort, char aMemory, uint32_t aAddress, const uint8_t* aBuffer,
               uint16_t aCount) {
  TKavexWiFiLink link(aHost, aPort);
  return WriteKavex(link, aMemory, aAddress, aBuffer, aCount);
}

bool CommandWiFi(const std::string& aHost, uint16_t aPort, uint8_t aCommand, uint16_t& aLength,
                 std::span<uint8_t> aData) {
  TKavexWiFiLink link(aHost, aPort);
  return CommandKavex(link, aCommand, aLength, aData);
}

bool IDReadWiFi(const std::string& aHost, uint16_t aPort, std::string& aIDString) {
  return IDReadKavex(std::bind_front(CommandWiFi, std::cref(aHost), aPort), aIDString);
}

size_t WiFiConnectionCount() { return WiFiConnections().Count(); }

}  // namespace km
