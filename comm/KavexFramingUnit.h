#pragma once
// The maker's binary memory-access framing as the UDP and Wi-Fi links carry it: an 8-byte head
// (address, length, code; little-endian), the data of a write or command after it, and replies
// that open with a status byte. Bytes in, bytes out: no sockets here.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace km {

inline constexpr uint8_t KavexIdentificationCommand = 0x8F;
inline constexpr size_t KavexCommandBufferSize = 256;

enum class TKavexReplyKind { rkRead, rkWrite, rkCommand };

// One request before a link frames it.
struct TKavexRequest {
  TKavexReplyKind Kind = TKavexReplyKind::rkRead;
  uint8_t Code = 0;               // memory code of a read or write, command code of a command
  uint32_t Address = 0;           // 0 for a command
  uint16_t Count = 0;             // bytes read or written; data bytes of a command
  const uint8_t* Data = nullptr;  // the Count bytes of a write or command
};

// "R" 0, "F" 1, "I" 2; false for any other letter (those areas are not reachable this way).
bool KavexMemoryCode(char aMemory, uint8_t& aCode);
// The 8-byte head (address, length, then the code in the low byte of a 16-bit field), followed
// by aLength bytes of aData when there are data to send (writes and commands).
std::vector<uint8_t> KavexRequest(uint32_t aAddress, uint16_t aLength, uint8_t aCode, const uint8_t* aData = nullptr);
// The frame of aRequest: a read carries its memory code with 0x80 and no data.
std::vector<uint8_t> KavexRequest(const TKavexRequest& aRequest);

enum class TKavexReplyVerdict {
  rvShort,   // fewer bytes than the request needs: another attempt may help
  rvFailed,  // long enough but refused (status not 0) or inconsistent: final
  rvAccepted
};
// Read replies need aCount + 4 bytes, write and command replies 4; the status byte is judged
// only on a reply that is long enough; a command reply must also hold its announced length
// (bytes 4-5) after the 8-byte head.
TKavexReplyVerdict JudgeKavexReply(TKavexReplyKind aKind, std::span<const uint8_t> aReply, uint16_t aCount);
// The data an accepted reply carries: a read's aCount bytes after the 4-byte head, a command's
// announced bytes after the 8-byte head, nothing for a write.
std::span<const uint8_t> KavexReplyData(TKavexReplyKind aKind, std::span<const uint8_t> aReply, uint16_t aCount);
// The identification text of a command reply buffer: zero bytes among the first 255 become
// spaces, the first aLength bytes count, converted from the instruments' code page to UTF-8.
std::string KavexIdentificationText(std::span<const uint8_t> aData, uint16_t aLength);

}  // namespace km
