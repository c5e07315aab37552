#pragma once
// The maker's binary memory-access protocol over a Wi-Fi module's TCP connection: the frames of
// KavexFramingUnit on a stream. Connecting costs the instrument time, so one connection per
// host and port stays open for the whole run and is re-made only after a failed block.
#include <cstdint>
#include <span>
#include <string>

namespace km {

inline constexpr uint32_t WiFiBlock = 128;
inline constexpr uint32_t WiFiSettlePauseMs = 500;  // after a connect and after a good block
inline constexpr uint32_t WiFiReplyPauseMs = 100;   // plus one per data byte, before reading
inline constexpr size_t WiFiCommandCollect = 132;   // a command reply is collected up to this

// aBuffer holds at least aCount bytes. False on any failure, with aBuffer partly filled.
bool ReadWiFi(const std::string& aHost, uint16_t aPort, char aMemory, uint32_t aAddress, uint8_t* aBuffer,
              uint16_t aCount);
bool WriteWiFi(const std::string& aHost, uint16_t aPort, char aMemory, uint32_t aAddress, const uint8_t* aBuffer,
               uint16_t aCount);
// Sends aCommand with the first aLength bytes of aData; on success aData holds the reply bytes
// and aLength their number (cut to the size of aData). No reconnection.
bool CommandWiFi(const std::string& aHost, uint16_t aPort, uint8_t aCommand, uint16_t& aLength,
                 std::span<uint8_t> aData);
bool IDReadWiFi(const std::string& aHost, uint16_t aPort, std::string& aIDString);

// How many host:port connections the pool holds (connected or not).
size_t WiFiConnectionCount();

}  // namespace km
