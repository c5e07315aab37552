#pragma once
// The links an emulated instrument answers on. Each front end prints where it can be reached as
// the first line of standard output, then serves until aStopFd becomes readable (SIGTERM).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/emulator/EmulatedInstrument.h"

namespace km::emulator {

// A pseudo-terminal; the first line is the path of its terminal side.
int RunSerialFrontEnd(TEmulatedInstrument& aInstrument, uint16_t aBusAddress, int aStopFd);
// A UDP socket on aHost:aPort (0: a free port); the first line is "host:port". On a loopback
// host it also listens on the loopback broadcast address, where device searches arrive.
int RunUDPFrontEnd(TEmulatedInstrument& aInstrument, const std::string& aHost, uint16_t aPort, int aStopFd);
// A TCP listener on aHost:aPort (0: a free port); the first line is "host:port".
int RunTCPFrontEnd(TEmulatedInstrument& aInstrument, const std::string& aHost, uint16_t aPort, int aStopFd);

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
