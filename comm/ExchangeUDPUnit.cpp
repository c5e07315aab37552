#include "comm/ExchangeUDPUnit.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <functional>

#include "base/StringUtils.h"
#include "comm/ExchangeUtilityUnit.h"
#include "comm/KavexFramingUnit.h"
#include "comm/KavexLinkUnit.h"
#include "platform/Socket.h"
#include "platform/StopRequest.h"

namespace km {

namespace {

std::string UDPLinkKey(const std::string& aHost, uint16_t aPort) {
  return "UDP_" + aHost + ":" + std::to_string(aPort);
}

// The link of one instrument for one operation: a fresh socket, connected on the first attempt.
// Lives within the call that made it, as the host it names.
class TKavexUDPLink final : public IKavexLink {
 public:
  TKavexUDPLink(const std::string& aHost, uint16_t aPort) : FHost(aHost), FPort(aPort) {}
  std::string LinkKey() const override { return UDPLinkKey(FHost, FPort); }
  uint32_t BlockSize() const override { return UDPBlock; }
  uint32_t PauseAfterBlockMs() const override { return 0; }
  // Up to three attempts of send and receive; a short reply costs an attempt, a refused one ends
  // the exchange at once.
  bool Exchange(const TKavexRequest& aRequest, std::vector<uint8_t>& aData) override {
    const std::vector<uint8_t> request = KavexRequest(aRequest);
    const uint32_t timeout = ExchangeTimeouts().UDPReceiveMs;
    std::array<uint8_t, UDPReceiveBufferSize> buffer;
    bool unanswered = false;
    for (int attempt = 0; attempt < UDPAttempts && !StopRequested(); ++attempt) {
      // Unresolvable host, refused port, network down: this attempt failed.
      if (!FSocket.IsOpen() && !FSocket.ConnectUDP(FHost, FPort)) continue;
      if (!FSocket.Send(request, timeout)) continue;
      const ssize_t n = FSocket.ReceiveWithin(buffer, timeout);
      if (n < 0) {
        unanswered = true;
        continue;
      }
      const std::span<const uint8_t> reply(buffer.data(), static_cast<size_t>(n));
      const TKavexReplyVerdict verdict = JudgeKavexReply(aRequest.Kind, reply, aRequest.Count);
      if (verdict == TKavexReplyVerdict::rvShort) continue;
      if (verdict != TKavexReplyVerdict::rvAccepted) return false;
      const auto data = KavexReplyData(aRequest.Kind, reply, aRequest.Count);
      aData.assign(data.begin(), data.end());
      // A reply carries nothing of its request: an instrument slower than the time-out answers
      // the request and its repeat, and that second answer would be taken for the next request's.
      // The next request leaves from another socket.
      if (unanswered) FRetired = std::move(FSocket);
      return true;
    }
    return false;
  }

 private:
  const std::string& FHost;
  uint16_t FPort;
  TSocket FSocket;
  // A socket whose request went unanswered in time: still open, so that its port is not given to
  // the next socket while late answers may come to it.
  TSocket FRetired;
};

// The receiving side of a search: one socket per local address, each allowed to broadcast.
class TUDPSearchServer {
 public:
  explicit TUDPSearchServer(TUDPServerReceiver& aReceiver) : FReceiver(aReceiver) {}

  // A binding that cannot be made (the address went away meanwhile) is left out; the search
  // goes on over the others.
  void AddBinding(const TLocalIPv4Address& aAddress) {
    TSocket socket;
    if (!socket.BindBroadcastUDP(aAddress.Address)) return;
    const std::string broadcast = IPv4BroadcastAddress(aAddress.Address, aAddress.Mask);
    if (!broadcast.empty()) FBroadcastAddresses[aAddress.Address] = broadcast;
    FBindings.emplace_back(aAddress.Address, std::move(socket));
  }

  void Broadcast(std::span<const uint8_t> aRequest, uint16_t aPort) {
    for (auto& [address, socket] : FBindings) {
      auto broadcast = FBroadcastAddresses.find(address);
      if (broadcast == FBroadcastAddresses.end()) continue;
      // One binding that cannot send must not keep the others from it.
      socket.SendTo(aRequest, broadcast->second, aPort);
    }
  }

  // Hands every datagram that arrives within aMs to the receiver.
  void Listen(uint32_t aMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMs);
    std::vector<uint8_t> buffer(8192);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return;
      std::vector<pollfd> fds;
      for (auto& binding : FBindings) fds.push_back({binding.second.Handle(), POLLIN, 0});
      if (poll(fds.data(), fds.size(), static_cast<int>(left)) <= 0) continue;
      for (size_t i = 0; i < fds.size(); ++i) {
        if ((fds[i].revents & POLLIN) == 0) continue;
        std::string peer;
        uint16_t peerPort = 0;
        const ssize_t n = FBindings[i].second.Receive(buffer, &peer, &peerPort);
        if (n >= 0) FReceiver.OnUDPRead(std::span(buffer.data(), static_cast<size_t>(n)), peer, peerPort);
      }
    }
  }

 private:
  TUDPServerReceiver& FReceiver;
  std::vector<std::pair<std::string, TSocket>> FBindings;
  std::map<std::string, std::string> FBroadcastAddresses;
};

}  // namespace

bool ReadUDP(const std::string& aHost, uint16_t aPort, char aMemory, uint32_t aAddress, uint8_t* aBuffer,
             uint16_t aCount) {
  TKavexUDPLink link(aHost, aPort);
  return ReadKavex(link, aMemory, aAddress, aBuffer, aCount);
}

bool WriteUDP(const std::string& aHost, uint16_t aPort, char aMemory, uint32_t aAddress, const uint8_t* aBuffer,
              uint16_t aCount) {
  TKavexUDPLink link(aHost, aPort);
  return WriteKavex(link, aMemory, aAddress, aBuffer, aCount);
}

bool CommandUDP(const std::string& aHost, uint16_t aPort, uint8_t aCommand, uint16_t& aLength,
                std::span<uint8_t> aData) {
  TKavexUDPLink link(aHost, aPort);
  return CommandKavex(link, aCommand, aLength, aData);
}

bool IDReadUDP(const std::string& aHost, uint16_t aPort, std::string& aIDString) {
  return IDReadKavex(std::bind_front(CommandUDP, std::cref(aHost), aPort), aIDString);
}

void TUDPServerReceiver::OnUDPRead(std::span<const uint8_t> aData, const std::string& aPeerIP, uint16_t aPeerPort) {
  FResponses.push_back(TResponse{std::vector<uint8_t>(aData.begin(), aData.end()), aPeerIP, aPeerPort});
}

std::vector<TLocalIPv4Address> LocalIPv4Addresses() {
  std::vector<TLocalIPv4Address> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr || entry->ifa_addr->sa_family != AF_INET ||
        (entry->ifa_flags & IFF_UP) == 0)
      continue;
    auto text = [](const sockaddr* aAddress) {
      return IPv4Text(ntohl(reinterpret_cast<const sockaddr_in*>(aAddress)->sin_addr.s_addr));
    };
    addresses.push_back({text(entry->ifa_addr), text(entry->ifa_netmask)});
  }
  freeifaddrs(list);
  return addresses;
}

std::string IPv4BroadcastAddress(const std::string& aAddress, const std::string& aMask) {
  uint32_t address, mask;
  if (!IPv4Value(aAddress, address) || !IPv4Value(aMask, mask)) return "";
  return IPv4Text((address & mask) | ~mask);
}

std::string UDPSearchIdentification(std::span<const uint8_t> aDatagram) {
  std::string text;
  size_t position = 8;
  for (int part = 0; part < 3 && position < aDatagram.size(); ++part) {
    const auto zero = std::find(aDatagram.begin() + static_cast<long>(position), aDatagram.end(), 0);
    if (zero == aDatagram.end()) break;
    const size_t end = static_cast<size_t>(zero - aDatagram.begin());
    text += CP1251ToUTF8(std::string_view(reinterpret_cast<const char*>(aDatagram.data()) + position, end - position));
    text += ' ';
    position = end + 1;
  }
  if (!text.empty()) text.pop_back();
  return text;
}

std::vector<std::pair<std::string, std::string>> SearchUDPDevices() {
  return SearchUDPDevices(LocalIPv4Addresses(), UDPSearchPort);
}

std::vector<std::pair<std::string, std::string>> SearchUDPDevices(const std::vector<TLocalIPv4Address>& aAddresses,
                                                                  uint16_t aPort) {
  const std::vector<uint8_t> request = KavexRequest(0, 0, KavexIdentificationCommand);
  TExchangeMutexLock lock(UDPLinkKey("255.255.255.255", aPort));
  TUDPServerReceiver receiver;
  {
    TUDPSearchServer server(receiver);
    for (const TLocalIPv4Address& address : aAddresses) server.AddBinding(address);
    server.Broadcast(request, aPort);
    server.Listen(ExchangeTimeouts().UDPSearchListenMs);
  }
  std::vector<std::pair<std::string, std::string>> found;
  for (const TUDPServerReceiver::TResponse& response : receiver.Responses())
    if (response.Data.size() >= 6 && response.Data[0] == 0)
      found.emplace_back(response.PeerIP, UDPSearchIdentification(response.Data));
  return found;
}

}  // namespace km
