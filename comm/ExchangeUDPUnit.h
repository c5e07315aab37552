#pragma once
// The maker's binary memory-access protocol over UDP: one datagram per request with an 8-byte
// header (address, length, code; little-endian), one datagram per reply; and the broadcast
// search for instruments on the local networks. The header, memory codes and reply rules are
// shared with the Wi-Fi transport.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace km {

inline constexpr uint32_t UDPBlock = 1024;         // data bytes per datagram
inline constexpr int UDPAttempts = 3;
inline constexpr size_t UDPReceiveBufferSize = 1032;
inline constexpr uint16_t UDPSearchPort = 1337;
inline constexpr uint8_t KavexIdentificationCommand = 0x8F;
inline constexpr size_t KavexCommandBufferSize = 256;

// "R" 0, "F" 1, "I" 2; false for any other letter (those areas are not reachable this way).
bool KavexMemoryCode(char aMemory, uint8_t& aCode);
// The 8-byte head (address, length, then the code in the low byte of a 16-bit field), followed
// by aLength bytes of aData when there are data to send (writes and commands).
std::vector<uint8_t> KavexRequest(uint32_t aAddress, uint16_t aLength, uint8_t aCode, const uint8_t* aData = nullptr);

enum class TKavexReplyKind { rkRead, rkWrite, rkCommand };
enum class TKavexReplyVerdict {
  rvShort,    // fewer bytes than the request needs: another attempt may help
  rvFailed,   // long enough but refused (status not 0) or inconsistent: final
  rvAccepted
};
// Read replies need aCount + 4 bytes, write and command replies 4; the status byte is judged
// only on a reply that is long enough; a command reply must also hold its announced length
// (bytes 4-5) after the 8-byte head.
TKavexReplyVerdict JudgeKavexReply(TKavexReplyKind aKind, std::span<const uint8_t> aReply, uint16_t aCount);
// Copies the announced reply bytes of an accepted command reply into aData, cut to its size;
// returns how many were copied.
uint16_t KavexCommandReplyData(std::span<const uint8_t> aReply, std::span<uint8_t> aData);
// The identification text of a command reply buffer: zero bytes among the first 255 become
// spaces, the first aLength bytes count, converted from the instruments' code page to UTF-8.
std::string KavexIdentificationText(std::span<const uint8_t> aData, uint16_t aLength);

// aBuffer holds at least aCount bytes. False on any failure, with aBuffer partly filled.
bool ReadUDP(const std::string& aHost, uint16_t aPort, char aMemory, uint32_t aAddress, uint8_t* aBuffer,
             uint16_t aCount);
bool WriteUDP(const std::string& aHost, uint16_t aPort, char aMemory, uint32_t aAddress, const uint8_t* aBuffer,
              uint16_t aCount);
// Sends aCommand with the first aLength bytes of aData; on success aData holds the reply bytes
// and aLength their number (cut to the size of aData).
bool CommandUDP(const std::string& aHost, uint16_t aPort, uint8_t aCommand, uint16_t& aLength,
                std::span<uint8_t> aData);
bool IDReadUDP(const std::string& aHost, uint16_t aPort, std::string& aIDString);

// Collects the datagrams a search receives, in arrival order.
class TUDPServerReceiver {
 public:
  struct TResponse {
    std::vector<uint8_t> Data;
    std::string PeerIP;
    uint16_t PeerPort = 0;
  };
  void OnUDPRead(std::span<const uint8_t> aData, const std::string& aPeerIP, uint16_t aPeerPort);
  const std::vector<TResponse>& Responses() const { return FResponses; }

 private:
  std::vector<TResponse> FResponses;
};

// An IPv4 address of this computer with its network mask, in dotted form.
struct TLocalIPv4Address {
  std::string Address;
  std::string Mask;
};
std::vector<TLocalIPv4Address> LocalIPv4Addresses();
// (address AND mask) OR (NOT mask); empty when either text is not an IPv4 address.
std::string IPv4BroadcastAddress(const std::string& aAddress, const std::string& aMask);
// The identification in a search reply: up to three zero-terminated strings after the 8-byte
// head, joined by single spaces.
std::string UDPSearchIdentification(std::span<const uint8_t> aDatagram);

// Pairs of (sender address, identification) of the instruments that answered a broadcast
// identification request from every local IPv4 address on port 1337 within the listening time.
std::vector<std::pair<std::string, std::string>> SearchUDPDevices();
// The same from the given addresses to the given port (tests stay on loopback with it).
std::vector<std::pair<std::string, std::string>> SearchUDPDevices(const std::vector<TLocalIPv4Address>& aAddresses,
                                                                  uint16_t aPort);

namespace detail {
// Waits until aFd is ready for aEvents (poll flags) or aTimeoutMs pass; false on time-out.
bool WaitForSocket(int aFd, short aEvents, uint32_t aTimeoutMs);

// One block through aClient.Exchange(request, kind, count, reply): a read into aTarget, or,
// when aTarget is null, a write from aSource.
template <typename TClient>
bool KavexBlock(TClient& aClient, uint8_t aCode, uint32_t aAddress, uint16_t aCount, uint8_t* aTarget,
                const uint8_t* aSource) {
  std::vector<uint8_t> reply;
  if (aTarget == nullptr)
    return aClient.Exchange(KavexRequest(aAddress, aCount, aCode, aSource), TKavexReplyKind::rkWrite, aCount, reply);
  if (!aClient.Exchange(KavexRequest(aAddress, aCount, static_cast<uint8_t>(aCode | 0x80)), TKavexReplyKind::rkRead,
                        aCount, reply))
    return false;
  std::copy_n(reply.begin() + 4, aCount, aTarget);
  return true;
}

// The identification command (no data, a 256-byte reply buffer) through aCommand, which has
// the shape of CommandUDP without host and port.
bool KavexIDRead(const std::function<bool(uint16_t& aLength, std::span<uint8_t> aData)>& aCommand,
                 std::string& aIDString);
}  // namespace detail

}  // namespace km
