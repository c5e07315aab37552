/*
 * Builds Modbus read requests and classifies the replies for the RTU, ASCII and TCP framings. The
 * three builders wrap the same six request bytes and differ in what they put around them. A caller
 * gathers reply bytes until the length or completeness check of that framing is satisfied, then
 * passes them to the matching judge. The RTU and ASCII judges strip their checksum and share one
 * content check, while the TCP judge checks its own head and body. TakeModbusReply turns the
 * verdict into success, final failure or ask again. The transaction counter is the one piece of
 * state kept between calls.
 */
#include "comm/ModbusFramingUnit.h"

#include "base/StringUtils.h"

#include <atomic>

namespace km {

namespace {

void PutHex(std::string& aText, uint8_t aByte) {
  aText += kUpperHexDigits[aByte >> 4];
  aText += kUpperHexDigits[aByte & 0x0F];
}

std::array<uint8_t, 6> RequestPDU(uint8_t aSlaveID, uint8_t aFunction, uint16_t aRegister, uint16_t aCount) {
  return {aSlaveID,
          aFunction,
          static_cast<uint8_t>(aRegister >> 8),
          static_cast<uint8_t>(aRegister),
          static_cast<uint8_t>(aCount >> 8),
          static_cast<uint8_t>(aCount)};
}

// What the serial framings share once the checksum is off: address, function, byte count and
// the data, or the exception code.
TModbusReply JudgeSerialContent(std::span<const uint8_t> aContent, uint8_t aSlaveID, uint8_t aFunction,
                                uint16_t aCount) {
  // The verdict starts as mvRetry, so each early return for a mismatch asks for the request to be
  // sent again.
  TModbusReply result;
  result.Verdict = TModbusReplyVerdict::mvRetry;
  if (aContent.size() < 3 || aContent[0] != aSlaveID) return result;
  if (aContent[1] != aFunction) {
    result.Verdict = TModbusReplyVerdict::mvException;
    result.Data = {aContent[2]};
    return result;
  }
  const size_t count = aContent[2];
  // The count byte must match the request and the bytes must be there before they are copied: with
  // aCount 2 it must be 4, and the content at least 7 bytes long. An aCount above 127 can't match,
  // as its doubled value does not fit in one byte.
  if (count != 2u * aCount || aContent.size() < count + 3) return result;
  result.Verdict = TModbusReplyVerdict::mvData;
  result.Data.assign(aContent.begin() + 3, aContent.begin() + 3 + static_cast<std::ptrdiff_t>(count));
  return result;
}

std::atomic<uint16_t> GTransactionID{0};

}  // namespace

uint16_t ModbusCRC16(std::span<const uint8_t> aBytes) {
  uint16_t crc = 0xFFFF;
  for (uint8_t byte : aBytes) {
    crc ^= byte;
    // Bits leave at the low end, which is why the reflected polynomial is applied after a right
    // shift.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

uint8_t ModbusLRC(std::span<const uint8_t> aBytes) {
  uint8_t sum = 0;
  for (uint8_t byte : aBytes) sum = static_cast<uint8_t>(sum + byte);
  // Adding the result to the sum gives 0 modulo 256: the bytes 01 03 00 00 00 0A sum to 0E, so the
  // LRC is F2.
  return static_cast<uint8_t>(-sum);
}

std::array<uint8_t, 8> BuildModbusRTURequest(uint8_t aSlaveID, uint8_t aFunction, uint16_t aRegister, uint16_t aCount) {
  const std::array<uint8_t, 6> pdu = RequestPDU(aSlaveID, aFunction, aRegister, aCount);
  const uint16_t crc = ModbusCRC16(pdu);
  return {pdu[0], pdu[1], pdu[2], pdu[3], pdu[4], pdu[5], static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)};
}

std::string BuildModbusASCIIRequest(uint8_t aSlaveID, uint8_t aFunction, uint16_t aRegister, uint16_t aCount) {
  const std::array<uint8_t, 6> pdu = RequestPDU(aSlaveID, aFunction, aRegister, aCount);
  std::string text;
  text.reserve(17);
  text += ':';
  for (uint8_t byte : pdu) PutHex(text, byte);
  PutHex(text, ModbusLRC(pdu));
  text += "\r\n";
  return text;
}

std::array<uint8_t, 12> BuildModbusTCPRequest(uint16_t aTransactionID, uint16_t aProtocolID, uint8_t aUnitID,
                                              uint8_t aFunction, uint16_t aRegister, uint16_t aCount) {
  const std::array<uint8_t, 6> pdu = RequestPDU(aUnitID, aFunction, aRegister, aCount);
  return {static_cast<uint8_t>(aTransactionID >> 8),
          static_cast<uint8_t>(aTransactionID),
          static_cast<uint8_t>(aProtocolID >> 8),
          static_cast<uint8_t>(aProtocolID),
          0,
          6,
          pdu[0],
          pdu[1],
          pdu[2],
          pdu[3],
          pdu[4],
          pdu[5]};
}

// The fixed 5 bytes are address, function, count or exception code, and the two CRC bytes. A
// normal reply with 4 data bytes therefore needs 9.
size_t ModbusRTUReplyLength(std::span<const uint8_t> aReply, uint8_t aFunction) {
  if (aReply.size() < 3) return 0;
  return aReply[1] == aFunction ? 5u + aReply[2] : 5u;
}

// The last two bytes passed in are taken as the CRC, so aReply must end exactly where the frame
// does; a surplus byte makes the check fail.
TModbusReply JudgeModbusRTUReply(std::span<const uint8_t> aReply, uint8_t aSlaveID, uint8_t aFunction,
                                 uint16_t aCount) {
  if (aReply.size() < 3) return {};
  const std::span<const uint8_t> content = aReply.first(aReply.size() - 2);
  // The low byte comes first on the wire: C5 CD is read as 0xCDC5.
  const uint16_t received = static_cast<uint16_t>(aReply[aReply.size() - 2] | aReply[aReply.size() - 1] << 8);
  if (ModbusCRC16(content) != received) return {};
  return JudgeSerialContent(content, aSlaveID, aFunction, aCount);
}

bool ModbusASCIIReplyComplete(std::string_view aReply) {
  // The length test has to come first, because front() and substr() below rely on there being
  // enough characters.
  if (aReply.size() < 11 || aReply.front() != ':' || aReply.substr(aReply.size() - 2) != "\r\n") return false;
  for (char c : aReply.substr(1, aReply.size() - 3))
    if (HexDigitValue(c) < 0) return false;
  return true;
}

TModbusReply JudgeModbusASCIIReply(std::string_view aReply, uint8_t aSlaveID, uint8_t aFunction, uint16_t aCount) {
  if (!ModbusASCIIReplyComplete(aReply)) return {};
  TModbusReply result;
  result.Verdict = TModbusReplyVerdict::mvRetry;
  const std::string_view body = aReply.substr(1, aReply.size() - 3);
  // An odd number of digits passes the completeness check but can't be paired into bytes.
  if (body.size() % 2 != 0) return result;
  std::vector<uint8_t> bytes(body.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(HexDigitValue(body[2 * i]) << 4 | HexDigitValue(body[2 * i + 1]));
  // The completeness check guarantees at least 8 digits, so there are at least 4 bytes here and
  // the last can be taken off.
  const uint8_t lrc = bytes.back();
  bytes.pop_back();
  if (ModbusLRC(bytes) != lrc) return result;
  return JudgeSerialContent(bytes, aSlaveID, aFunction, aCount);
}

size_t ModbusTCPReplyLength(std::span<const uint8_t> aReply) {
  if (aReply.size() < 6) return 0;
  return 6u + (static_cast<size_t>(aReply[4]) << 8 | aReply[5]);
}

TModbusReply JudgeModbusTCPReply(std::span<const uint8_t> aReply, uint16_t aTransactionID, uint8_t aUnitID,
                                 uint8_t aFunction) {
  TModbusReply result;
  if (aReply.size() < 6) return result;
  const size_t length = ModbusTCPReplyLength(aReply);
  // A frame still short of its announced length keeps the default mvFailed; from here on a
  // mismatch means mvRetry.
  if (aReply.size() < length) return result;
  result.Verdict = TModbusReplyVerdict::mvRetry;
  if (static_cast<uint16_t>(aReply[0] << 8 | aReply[1]) != aTransactionID || aReply[2] != 0 || aReply[3] != 0)
    return result;
  // Cutting at the announced length leaves out bytes that follow the frame. A length field of 7
  // gives a 13-byte frame and 7 bytes of content.
  const std::span<const uint8_t> content = aReply.subspan(6, length - 6);
  if (content.size() < 3) {
    result.Verdict = TModbusReplyVerdict::mvFailed;
    return result;
  }
  if (content[0] != aUnitID) return result;
  if (content[1] != aFunction) {
    result.Verdict = TModbusReplyVerdict::mvException;
    result.Data = {content[2]};
    return result;
  }
  const size_t count = content[2];
  // The transaction, unit and function already match, so a count byte reaching past the frame is a
  // broken answer and final, not a reason to ask again.
  if (content.size() < count + 3) {
    result.Verdict = TModbusReplyVerdict::mvFailed;
    return result;
  }
  result.Verdict = TModbusReplyVerdict::mvData;
  result.Data.assign(content.begin() + 3, content.begin() + 3 + static_cast<std::ptrdiff_t>(count));
  return result;
}

// Relaxed order is enough because the counter guards no other data; the atomic step alone keeps
// two threads from taking the same count.
uint16_t NextModbusTransactionID() { return GTransactionID.fetch_add(1, std::memory_order_relaxed); }

// aData is replaced only for data and exception verdicts; after mvFailed or mvRetry it still holds
// what the caller had in it.
std::optional<bool> TakeModbusReply(TModbusReply aJudged, std::vector<uint8_t>& aData) {
  switch (aJudged.Verdict) {
    case TModbusReplyVerdict::mvData: aData = std::move(aJudged.Data); return true;
    case TModbusReplyVerdict::mvException: aData = std::move(aJudged.Data); return false;
    case TModbusReplyVerdict::mvFailed: return false;
    case TModbusReplyVerdict::mvRetry: break;
  }
  return std::nullopt;
}

}  // namespace km
