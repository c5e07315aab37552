#pragma once
// Modbus read requests and the judging of their replies in the three framings (RTU with CRC,
// ASCII with LRC, TCP with the MBAP head). Bytes in, bytes out: no ports or sockets here.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

namespace km {

// How often a request over a serial line (RTU or ASCII) is sent before the read fails.
inline constexpr int kModbusSerialAttempts = 4;

// CRC-16 of the RTU framing (reflected 0xA001, start 0xFFFF, no final XOR).
uint16_t ModbusCRC16(std::span<const uint8_t> aBytes);
// LRC of the ASCII framing: the two's complement of the 8-bit sum.
uint8_t ModbusLRC(std::span<const uint8_t> aBytes);

// Slave, function, first register and quantity (big-endian), then the CRC low byte first.
std::array<uint8_t, 8> BuildModbusRTURequest(uint8_t aSlaveID, uint8_t aFunction, uint16_t aRegister, uint16_t aCount);
// ":" + the six request bytes and their LRC as upper-case hexadecimal + CR LF (17 characters).
std::string BuildModbusASCIIRequest(uint8_t aSlaveID, uint8_t aFunction, uint16_t aRegister, uint16_t aCount);
// MBAP head (transaction, protocol, length 6) + unit, function, first register and quantity.
std::array<uint8_t, 12> BuildModbusTCPRequest(uint16_t aTransactionID, uint16_t aProtocolID, uint8_t aUnitID,
                                              uint8_t aFunction, uint16_t aRegister, uint16_t aCount);

// Longest frames a reply may take: 3 + 255 data bytes + CRC; its ASCII text; MBAP + 255.
inline constexpr size_t ModbusRTUMaxReply = 260;
inline constexpr size_t ModbusASCIIMaxReply = 1 + 2 * 259 + 2;
inline constexpr size_t ModbusTCPMaxReply = 6 + 255;

enum class TModbusReplyVerdict {
  mvData,       // a normal reply: the data bytes
  mvException,  // the slave refused: one byte, the exception code
  mvRetry,      // not the answer (another slave, wrong length, bad LRC): ask again
  mvFailed      // final failure (bad CRC, broken frame)
};

struct TModbusReply {
  TModbusReplyVerdict Verdict = TModbusReplyVerdict::mvFailed;
  std::vector<uint8_t> Data;
};

// What a read makes of a judged reply: true with the register bytes, false with the exception
// code (or nothing), or no answer yet when the request is to be asked again.
std::optional<bool> TakeModbusReply(TModbusReply aJudged, std::vector<uint8_t>& aData);

// How many bytes the RTU reply gathered so far needs in all: 5 for an exception, 5 + byte count
// for a normal reply, 0 while fewer than 3 bytes tell it.
size_t ModbusRTUReplyLength(std::span<const uint8_t> aReply, uint8_t aFunction);
// An RTU reply with its CRC. A reply whose function byte differs from the request's is an
// exception reply (byte 2: the code); a normal one must carry 2 × aCount data bytes.
TModbusReply JudgeModbusRTUReply(std::span<const uint8_t> aReply, uint8_t aSlaveID, uint8_t aFunction, uint16_t aCount);

// Whether the ASCII text gathered so far is a whole frame: ":" + at least 8 hexadecimal
// digits (either case) + CR LF.
bool ModbusASCIIReplyComplete(std::string_view aReply);
// A whole ASCII frame: hexadecimal decoding, LRC, then the same checks as RTU.
TModbusReply JudgeModbusASCIIReply(std::string_view aReply, uint8_t aSlaveID, uint8_t aFunction, uint16_t aCount);

// How many bytes the TCP reply gathered so far needs in all: 0 while the 6-byte head is not
// complete, else 6 + its length field.
size_t ModbusTCPReplyLength(std::span<const uint8_t> aReply);
// One whole MBAP frame. A foreign transaction identifier, another protocol or another unit is
// not the answer (mvRetry: a late reply to an earlier request, or someone else's); byte count
// is not compared with the quantity.
TModbusReply JudgeModbusTCPReply(std::span<const uint8_t> aReply, uint16_t aTransactionID, uint8_t aUnitID,
                                 uint8_t aFunction);

// The process-wide transaction identifier: the value to send now; the counter moves on by one
// (65535 wraps to 0), so concurrent exchanges never share one.
uint16_t NextModbusTransactionID();

}  // namespace km
