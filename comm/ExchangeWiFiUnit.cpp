#include "comm/ExchangeWiFiUnit.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <asio.hpp>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "comm/ExchangeUDPUnit.h"
#include "comm/ExchangeUtilityUnit.h"

namespace km {

using asio::ip::tcp;

namespace {

// One pooled connection. It is only ever used under the link lock of its host and port.
class TWiFiClient {
 public:
  TWiFiClient(std::string aHost, uint16_t aPort) : FHost(std::move(aHost)), FPort(aPort), FSocket(FIO) {}

  bool Connected() const { return FSocket.is_open(); }

  // A fresh connection; the instrument needs a moment after it before the first request.
  bool Connect() {
    Disconnect();
    try {
      tcp::resolver resolver(FIO);
      const tcp::endpoint peer = *resolver.resolve(FHost, std::to_string(FPort)).begin();
      FSocket.open(peer.protocol());
      FSocket.non_blocking(true);
      asio::error_code ec;
      FSocket.connect(peer, ec);
      if (ec == asio::error::in_progress || ec == asio::error::would_block) {
        if (!detail::WaitForSocket(FSocket.native_handle(), POLLOUT, ExchangeTimeouts().WiFiConnectMs)) {
          Disconnect();
          return false;
        }
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(FSocket.native_handle(), SOL_SOCKET, SO_ERROR, &error, &length);
        ec = asio::error_code(error, asio::system_category());
      }
      if (ec) {
        Disconnect();
        return false;
      }
    } catch (const std::system_error&) {
      // Unresolvable host or no socket: the connect failed.
      Disconnect();
      return false;
    }
    ExchangePause(WiFiSettlePauseMs);
    return true;
  }

  void Disconnect() {
    asio::error_code ignored;
    FSocket.close(ignored);
  }

  // One request and its reply, without repetition. A broken connection is closed, so the next
  // operation connects afresh.
  bool Exchange(const std::vector<uint8_t>& aRequest, TKavexReplyKind aKind, uint16_t aCount,
                std::vector<uint8_t>& aReply) {
    if (!Connected()) return false;
    if (!SendAll(aRequest)) {
      Disconnect();
      return false;
    }
    // The instrument needs time by the size of the transfer (a command: by its data).
    const size_t dataBytes = aKind == TKavexReplyKind::rkCommand ? aRequest.size() - 8 : aCount;
    ExchangePause(static_cast<uint32_t>(dataBytes) + WiFiReplyPauseMs);
    const size_t needed = aKind == TKavexReplyKind::rkRead    ? aCount + 4u
                          : aKind == TKavexReplyKind::rkWrite ? 4u
                                                              : WiFiCommandCollect;
    aReply.clear();
    const uint32_t timeout = ExchangeTimeouts().WiFiReadMs;
    std::array<uint8_t, 4096> chunk;
    while (aReply.size() < needed) {
      if (!detail::WaitForSocket(FSocket.native_handle(), POLLIN, timeout)) break;
      asio::error_code ec;
      const size_t n = FSocket.read_some(asio::buffer(chunk), ec);
      if (ec == asio::error::would_block) continue;
      if (ec || n == 0) {
        Disconnect();
        break;
      }
      aReply.insert(aReply.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
    }
    // The stream has no attempts of its own: short and refused replies both fail the block.
    return JudgeKavexReply(aKind, aReply, aCount) == TKavexReplyVerdict::rvAccepted;
  }

 private:
  bool SendAll(const std::vector<uint8_t>& aData) {
    size_t sent = 0;
    while (sent < aData.size()) {
      asio::error_code ec;
      sent += FSocket.write_some(asio::buffer(aData.data() + sent, aData.size() - sent), ec);
      if (ec == asio::error::would_block) {
        if (!detail::WaitForSocket(FSocket.native_handle(), POLLOUT, ExchangeTimeouts().WiFiReadMs)) return false;
      } else if (ec) {
        return false;
      }
    }
    return true;
  }

  std::string FHost;
  uint16_t FPort;
  asio::io_context FIO;
  tcp::socket FSocket;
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

std::string WiFiLinkKey(const std::string& aHost, uint16_t aPort) {
  return "WiFi_" + aHost + ":" + std::to_string(aPort);
}

TWiFiClient& ConnectedClient(const std::string& aHost, uint16_t aPort) {
  TWiFiClient& client = WiFiConnections().Get(aHost, aPort);
  if (!client.Connected()) client.Connect();
  return client;
}

// A read into aTarget, or a write from aSource when aTarget is null, in blocks of 128 bytes. A
// failed block gets one reconnect and one repetition; the instrument gets its settling pause
// after every full block and after the whole transfer.
bool TransferWiFi(const std::string& aHost, uint16_t aPort, char aMemory, uint32_t aAddress, uint16_t aCount,
                  uint8_t* aTarget, const uint8_t* aSource) {
  uint8_t code;
  if (!KavexMemoryCode(aMemory, code) || aCount == 0 || (aTarget == nullptr && aSource == nullptr)) return false;
  TExchangeMutexLock lock(WiFiLinkKey(aHost, aPort));
  TWiFiClient& client = ConnectedClient(aHost, aPort);
  const bool ok =
      TransferInBlocks(aAddress, aCount, WiFiBlock, 0xFFFFFFFF, [&](uint32_t aBlock, uint32_t aOffset, uint32_t aN) {
        auto block = [&] {
          return detail::KavexBlock(client, code, aBlock, static_cast<uint16_t>(aN),
                                    aTarget != nullptr ? aTarget + aOffset : nullptr,
                              aSource != nullptr ? aSource + aOffset : nullptr);
        };
        if (!block() && (!client.Connect() || !block())) return false;
        if (aN == WiFiBlock) ExchangePause(WiFiSettlePauseMs);
        return true;
      });
  if (ok) ExchangePause(WiFiSettlePauseMs);
  return ok;
}

}  // namespace

bool ReadWiFi(const std::string& aHost, uint16_t aPort, char aMemory, uint32_t aAddress, uint8_t* aBuffer,
              uint16_t aCount) {
  return aBuffer != nullptr && TransferWiFi(aHost, aPort, aMemory, aAddress, aCount, aBuffer, nullptr);
}

bool WriteWiFi(const std::string& aHost, uint16_t aPort, char aMemory, uint32_t aAddress, const uint8_t* aBuffer,
               uint16_t aCount) {
  return aBuffer != nullptr && TransferWiFi(aHost, aPort, aMemory, aAddress, aCount, nullptr, aBuffer);
}

bool CommandWiFi(const std::string& aHost, uint16_t aPort, uint8_t aCommand, uint16_t& aLength,
                 std::span<uint8_t> aData) {
  if (aLength > aData.size()) return false;
  TExchangeMutexLock lock(WiFiLinkKey(aHost, aPort));
  TWiFiClient& client = ConnectedClient(aHost, aPort);
  std::vector<uint8_t> reply;
  if (!client.Exchange(KavexRequest(0, aLength, aCommand, aData.data()), TKavexReplyKind::rkCommand, 0, reply))
    return false;
  aLength = KavexCommandReplyData(reply, aData);
  return true;
}

bool IDReadWiFi(const std::string& aHost, uint16_t aPort, std::string& aIDString) {
  return detail::KavexIDRead(
      [&](uint16_t& aLength, std::span<uint8_t> aData) {
        return CommandWiFi(aHost, aPort, KavexIdentificationCommand, aLength, aData);
      },
      aIDString);
}

size_t WiFiConnectionCount() { return WiFiConnections().Count(); }

}  // namespace km
