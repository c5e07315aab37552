/*
 * Builds request frames and takes reply frames apart. One KavexRequest breaks a TKavexRequest into
 * the arguments of the other, which lays out the bytes. A reply has to go through JudgeKavexReply
 * first: KavexReplyData checks no lengths itself and relies on an accepted verdict.
 */
#include "comm/KavexFramingUnit.h"

#include <algorithm>

#include "base/StringUtils.h"

namespace km {

bool KavexMemoryCode(char aMemory, uint8_t& aCode) {
  switch (aMemory) {
    case 'R': aCode = 0; return true;
    case 'F': aCode = 1; return true;
    case 'I': aCode = 2; return true;
    default: return false;
  }
}

std::vector<uint8_t> KavexRequest(uint32_t aAddress, uint16_t aLength, uint8_t aCode, const uint8_t* aData) {
  // The vector starts zeroed, so byte 7, which nothing below sets, stays 0. A read passes no data:
  // its length stands in the head, but the frame ends after 8 bytes.
  std::vector<uint8_t> request(8 + (aData != nullptr ? aLength : 0u));
  // Lowest byte first: address 0x00012345 goes out as 45 23 01 00.
  for (int i = 0; i < 4; ++i) request[i] = static_cast<uint8_t>(aAddress >> (8 * i));
  request[4] = static_cast<uint8_t>(aLength);
  request[5] = static_cast<uint8_t>(aLength >> 8);
  request[6] = aCode;
  if (aData != nullptr) std::copy_n(aData, aLength, request.begin() + 8);
  return request;
}

std::vector<uint8_t> KavexRequest(const TKavexRequest& aRequest) {
  if (aRequest.Kind == TKavexReplyKind::rkRead)
    return KavexRequest(aRequest.Address, aRequest.Count, static_cast<uint8_t>(aRequest.Code | 0x80));
  return KavexRequest(aRequest.Address, aRequest.Count, aRequest.Code, aRequest.Data);
}

TKavexReplyVerdict JudgeKavexReply(TKavexReplyKind aKind, std::span<const uint8_t> aReply, uint16_t aCount) {
  const size_t needed = aKind == TKavexReplyKind::rkRead ? aCount + 4u : 4u;
  // Comes before the status test, so an empty reply is never indexed.
  if (aReply.size() < needed) return TKavexReplyVerdict::rvShort;
  if (aReply[0] != 0) return TKavexReplyVerdict::rvFailed;
  if (aKind == TKavexReplyKind::rkCommand) {
    // Without bytes 4-5 there is no announced length to check the reply against.
    if (aReply.size() < 6) return TKavexReplyVerdict::rvFailed;
    const size_t length = aReply[4] | (aReply[5] << 8);
    // An announced length of 16 needs a reply of at least 24 bytes; a longer one passes, and
    // KavexReplyData leaves out the surplus.
    if (aReply.size() < length + 8) return TKavexReplyVerdict::rvFailed;
  }
  return TKavexReplyVerdict::rvAccepted;
}

std::span<const uint8_t> KavexReplyData(TKavexReplyKind aKind, std::span<const uint8_t> aReply, uint16_t aCount) {
  switch (aKind) {
    case TKavexReplyKind::rkRead: return aReply.subspan(4, aCount);
    case TKavexReplyKind::rkCommand: return aReply.subspan(8, aReply[4] | (aReply[5] << 8));
    case TKavexReplyKind::rkWrite: break;
  }
  return {};
}

std::string KavexIdentificationText(std::span<const uint8_t> aData, uint16_t aLength) {
  std::string text(reinterpret_cast<const char*>(aData.data()), std::min<size_t>(aLength, aData.size()));
  // In a full 256-byte buffer the last byte, index 255, is left as it came.
  for (size_t i = 0; i < text.size() && i < 255; ++i)
    if (text[i] == '\0') text[i] = ' ';
  return CP1251ToUTF8(text);
}

}  // namespace km
