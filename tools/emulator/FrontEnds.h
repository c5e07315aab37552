#pragma once
// The links an emulated instrument answers on. Each front end prints where it can be reached as
// the first line of standard output, then serves until aStopFd becomes readable (SIGTERM).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/emulator/EmulatedInstrument.h"

namespace km::emulator {

// The value of aCount bytes (at most 4), the lowest first, as the maker's frames carry numbers.
inline uint32_t LittleEndianValue(const uint8_t* aBytes, size_t aCount) {
  uint32_t value = 0;
  for (size_t i = aCount; i-- > 0;) value = (value << 8) | aBytes[i];
  return value;
}

struct TSerialOptions {
  uint16_t BusAddress = 1;
  uint32_t Baud = 0;     // answers only while the terminal side is set to this speed; 0: any
  bool LogEnds = false;  // logs "end" once a request line is handled (after its reply, if any)
};
// A pseudo-terminal; the first line is the path of its terminal side.
int RunSerialFrontEnd(TEmulatedInstrument& aInstrument, const TSerialOptions& aOptions, int aStopFd);
// A UDP socket on aHost:aPort (0: a free port); the first line is "host:port". On a loopback
// host it also listens on the loopback broadcast address, where device searches arrive.
int RunUDPFrontEnd(TEmulatedInstrument& aInstrument, const std::string& aHost, uint16_t aPort, int aStopFd);
// A TCP listener on aHost:aPort (0: a free port); the first line is "host:port".
int RunTCPFrontEnd(TEmulatedInstrument& aInstrument, const std::string& aHost, uint16_t aPort, int aStopFd);

// Where and how often an instrument with a Wi-Fi module pushes its documents.
struct TPushOptions {
  std::string Host = "127.0.0.1";
  uint16_t Port = 16445;
  uint32_t PeriodMs = 1000;
  uint32_t Count = 0;  // 0: until stopped
};
bool IsPushOption(const std::string& aOption);
// Raises std::invalid_argument for a value it cannot take.
void ApplyPushOption(TPushOptions& aOptions, const std::string& aOption, const std::string& aValue);
// Pushes from a UDP socket on aHost (any port); the first line is "host:port" of that socket.
// The documents and the answers go into the access log as "push <json>", "reply <text>" and
// "no reply".
int RunPushFrontEnd(TEmulatedInstrument& aInstrument, const std::string& aHost, const TPushOptions& aOptions,
                    int aStopFd);

// The reply to one request line of the serial protocol (aLine from "$" up to, not including,
// the carriage return), noise and faults included; nullopt when the instrument stays silent.
std::optional<std::string> AnswerSerialLine(TEmulatedInstrument& aInstrument, uint16_t aBusAddress,
                                            std::string_view aLine);
// The reply datagram or stream chunk to one binary request (8-byte header and its data).
std::optional<TEmulatedInstrument::TBytes> AnswerBinaryRequest(TEmulatedInstrument& aInstrument,
                                                               const TEmulatedInstrument::TBytes& aRequest);
// Bytes of data that follow a binary request header on the wire.
uint32_t BinaryRequestDataLength(const uint8_t* aHeader);

// Waits aMs unless a stop arrives first; false on stop.
bool PauseUnlessStopped(int aStopFd, uint32_t aMs);

}  // namespace km::emulator
