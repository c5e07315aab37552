#include "comm/ExchangeUDPUnit.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <chrono>
#include <map>
#include <memory>

#include "comm/ExchangeUtilityUnit.h"
#include "base/StringUtils.h"

namespace km {

using asio::ip::udp;

namespace detail {

bool WaitForSocket(int aFd, short aEvents, uint32_t aTimeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd fd{aFd, aEvents, 0};
    const int ready = poll(&fd, 1, static_cast<int>(std::max<int64_t>(left, 0)));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace detail

namespace {

std::string UDPLinkKey(const std::string& aHost, uint16_t aPort) {
  return "UDP_" + aHost + ":" + std::to_string(aPort);
}

// One instrument for the length of one operation; a connected socket only sees its peer.
class TUDPClient {
 public:
  TUDPClient(const std::string& aHost, uint16_t aPort) : FHost(aHost), FPort(aPort), FSocket(FIO) {}

  // Up to three attempts of send and receive; true for an accepted reply, false when every
  // attempt fell short or the reply was refused (which ends the attempts at once).
  bool Exchange(std::span<const uint8_t> aRequest, TKavexReplyKind aKind, uint16_t aCount,
                std::vector<uint8_t>& aReply) {
    const uint32_t timeout = ExchangeTimeouts().UDPReceiveMs;
    for (int attempt = 0; attempt < UDPAttempts; ++attempt) {
      try {
        Open();
        FSocket.send(asio::buffer(aRequest.data(), aRequest.size()));
        if (!detail::WaitForSocket(FSocket.native_handle(), POLLIN, timeout)) continue;
        aReply.resize(UDPReceiveBufferSize);
        aReply.resize(FSocket.receive(asio::buffer(aReply)));
      } catch (const std::system_error&) {
        // Unresolvable host, refused port, network down: this attempt failed.
        continue;
      }
      const TKavexReplyVerdict verdict = JudgeKavexReply(aKind, aReply, aCount);
      if (verdict != TKavexReplyVerdict::rvShort) return verdict == TKavexReplyVerdict::rvAccepted;
    }
    return false;
  }

 private:
  void Open() {
    if (FSocket.is_open()) return;
    udp::resolver resolver(FIO);
    const udp::endpoint peer = *resolver.resolve(FHost, std::to_string(FPort)).begin();
    FSocket.open(peer.protocol());
    FSocket.connect(peer);
  }

  std::string FHost;
  uint16_t FPort;
  asio::io_context FIO;
  udp::socket FSocket;
};

// The receiving side of a search: one socket per local address, each allowed to broadcast.
class TUDPSearchServer {
 public:
  explicit TUDPSearchServer(TUDPServerReceiver& aReceiver) : FReceiver(aReceiver) {}

  // A binding that cannot be made (the address went away meanwhile) is left out; the search
  // goes on over the others.
  void AddBinding(const TLocalIPv4Address& aAddress) {
    try {
      auto socket = std::make_unique<udp::socket>(FIO);
      socket->open(udp::v4());
      socket->set_option(asio::socket_base::broadcast(true));
      socket->bind(udp::endpoint(asio::ip::make_address_v4(aAddress.Address), 0));
      const std::string broadcast = IPv4BroadcastAddress(aAddress.Address, aAddress.Mask);
      if (!broadcast.empty()) FBroadcastAddresses[aAddress.Address] = broadcast;
      FBindings.emplace_back(aAddress.Address, std::move(socket));
    } catch (const std::system_error&) {
      // That address cannot take part in this search.
    }
  }

  void Broadcast(std::span<const uint8_t> aRequest, uint16_t aPort) {
    for (auto& [address, socket] : FBindings) {
      auto broadcast = FBroadcastAddresses.find(address);
      if (broadcast == FBroadcastAddresses.end()) continue;
      // One binding that cannot send must not keep the others from it.
      asio::error_code ec;
      socket->send_to(asio::buffer(aRequest.data(), aRequest.size()),
                      udp::endpoint(asio::ip::make_address_v4(broadcast->second), aPort), 0, ec);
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
      for (auto& binding : FBindings) fds.push_back({binding.second->native_handle(), POLLIN, 0});
      if (poll(fds.data(), fds.size(), static_cast<int>(left)) <= 0) continue;
      for (size_t i = 0; i < fds.size(); ++i) {
        if ((fds[i].revents & POLLIN) == 0) continue;
        udp::endpoint peer;
        asio::error_code ec;
        const size_t n = FBindings[i].second->receive_from(asio::buffer(buffer), peer, 0, ec);
        if (!ec) FReceiver.OnUDPRead(std::span(buffer.data(), n), peer.address().to_string(), peer.port());
      }
    }
  }

 private:
  TUDPServerReceiver& FReceiver;
  asio::io_context FIO;
  std::vector<std::pair<std::string, std::unique_ptr<udp::socket>>> FBindings;
  std::map<std::string, std::string> FBroadcastAddresses;
};

}  // namespace

bool KavexMemoryCode(char aMemory, uint8_t& aCode) {
  switch (aMemory) {
    case 'R': aCode = 0; return true;
    case 'F': aCode = 1; return true;
    case 'I': aCode = 2; return true;
    default: return false;
  }
}

std::vector<uint8_t> KavexRequest(uint32_t aAddress, uint16_t aLength, uint8_t aCode, const uint8_t* aData) {
  std::vector<uint8_t> request(8 + (aData != nullptr ? aLength : 0u));
  for (int i = 0; i < 4; ++i) request[i] = static_cast<uint8_t>(aAddress >> (8 * i));
  request[4] = static_cast<uint8_t>(aLength);
  request[5] = static_cast<uint8_t>(aLength >> 8);
  request[6] = aCode;
  if (aData != nullptr) std::copy_n(aData, aLength, request.begin() + 8);
  return request;
}

TKavexReplyVerdict JudgeKavexReply(TKavexReplyKind aKind, std::span<const uint8_t> aReply, uint16_t aCount) {
  const size_t needed = aKind == TKavexReplyKind::rkRead ? aCount + 4u : 4u;
  if (aReply.size() < needed) return TKavexReplyVerdict::rvShort;
  if (aReply[0] != 0) return TKavexReplyVerdict::rvFailed;
  if (aKind == TKavexReplyKind::rkCommand) {
    // Without bytes 4-5 there is no announced length to check the reply against.
    if (aReply.size() < 6) return TKavexReplyVerdict::rvFailed;
    const size_t length = aReply[4] | (aReply[5] << 8);
    if (aReply.size() < length + 8) return TKavexReplyVerdict::rvFailed;
  }
  return TKavexReplyVerdict::rvAccepted;
}

uint16_t KavexCommandReplyData(std::span<const uint8_t> aReply, std::span<uint8_t> aData) {
  const size_t length = std::min<size_t>(aReply[4] | (aReply[5] << 8), aData.size());
  std::copy_n(aReply.begin() + 8, length, aData.begin());
  return static_cast<uint16_t>(length);
}

std::string KavexIdentificationText(std::span<const uint8_t> aData, uint16_t aLength) {
  std::string text(reinterpret_cast<const char*>(aData.data()), std::min<size_t>(aLength, aData.size()));
  for (size_t i = 0; i < text.size() && i < 255; ++i)
    if (text[i] == '\0') text[i] = ' ';
  return CP1251ToUTF8(text);
}

namespace {

// A read into aTarget, or a write from aSource when aTarget is null, in datagrams of 1024 bytes.
bool TransferUDP(const std::string& aHost, uint16_t aPort, char aMemory, uint32_t aAddress, uint16_t aCount,
                 uint8_t* aTarget, const uint8_t* aSource) {
  uint8_t code;
  if (!KavexMemoryCode(aMemory, code) || aCount == 0 || (aTarget == nullptr && aSource == nullptr)) return false;
  TExchangeMutexLock lock(UDPLinkKey(aHost, aPort));
  TUDPClient client(aHost, aPort);
  return TransferInBlocks(aAddress, aCount, UDPBlock, 0xFFFFFFFF, [&](uint32_t aBlock, uint32_t aOffset, uint32_t aN) {
    return detail::KavexBlock(client, code, aBlock, static_cast<uint16_t>(aN),
                              aTarget != nullptr ? aTarget + aOffset : nullptr,
                              aSource != nullptr ? aSource + aOffset : nullptr);
  });
}

}  // namespace

bool detail::KavexIDRead(const std::function<bool(uint16_t&, std::span<uint8_t>)>& aCommand,
                         std::string& aIDString) {
  aIDString.clear();
  std::array<uint8_t, KavexCommandBufferSize> data{};
  uint16_t length = 0;
  if (!aCommand(length, data)) return false;
  aIDString = KavexIdentificationText(data, length);
  return true;
}

bool ReadUDP(const std::string& aHost, uint16_t aPort, char aMemory, uint32_t aAddress, uint8_t* aBuffer,
             uint16_t aCount) {
  return aBuffer != nullptr && TransferUDP(aHost, aPort, aMemory, aAddress, aCount, aBuffer, nullptr);
}

bool WriteUDP(const std::string& aHost, uint16_t aPort, char aMemory, uint32_t aAddress, const uint8_t* aBuffer,
              uint16_t aCount) {
  return aBuffer != nullptr && TransferUDP(aHost, aPort, aMemory, aAddress, aCount, nullptr, aBuffer);
}

bool CommandUDP(const std::string& aHost, uint16_t aPort, uint8_t aCommand, uint16_t& aLength,
                std::span<uint8_t> aData) {
  if (aLength > aData.size()) return false;
  TExchangeMutexLock lock(UDPLinkKey(aHost, aPort));
  TUDPClient client(aHost, aPort);
  std::vector<uint8_t> reply;
  if (!client.Exchange(KavexRequest(0, aLength, aCommand, aData.data()), TKavexReplyKind::rkCommand, 0, reply))
    return false;
  aLength = KavexCommandReplyData(reply, aData);
  return true;
}

bool IDReadUDP(const std::string& aHost, uint16_t aPort, std::string& aIDString) {
  return detail::KavexIDRead(
      [&](uint16_t& aLength, std::span<uint8_t> aData) {
        return CommandUDP(aHost, aPort, KavexIdentificationCommand, aLength, aData);
      },
      aIDString);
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
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(aAddress);
      return asio::ip::address_v4(ntohl(v4->sin_addr.s_addr)).to_string();
    };
    addresses.push_back({text(entry->ifa_addr), text(entry->ifa_netmask)});
  }
  freeifaddrs(list);
  return addresses;
}

std::string IPv4BroadcastAddress(const std::string& aAddress, const std::string& aMask) {
  asio::error_code addressError, maskError;
  const auto address = asio::ip::make_address_v4(aAddress, addressError);
  const auto mask = asio::ip::make_address_v4(aMask, maskError);
  if (addressError || maskError) return "";
  return asio::ip::address_v4((address.to_uint() & mask.to_uint()) | ~mask.to_uint()).to_string();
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
