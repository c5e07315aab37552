#pragma once
// The maker's binary memory-access protocol over UDP: one datagram per request (the framing of
// KavexFramingUnit), one datagram per reply, up to three attempts; and the broadcast search for
// instruments on the local networks.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace km {

inline constexpr uint32_t UDPBlock = 1024;  // data bytes per datagram
inline constexpr int UDPAttempts = 3;
inline constexpr size_t UDPReceiveBufferSize = 1032;
inline constexpr uint16_t UDPSearchPort = 1337;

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

}  // namespace km
