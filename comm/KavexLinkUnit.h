#pragma once
// One shape for the links that carry the maker's binary memory-access protocol. A link frames
// and exchanges one request under its own attempt rules and says which lock, block size and
// settling pause it needs; the block transfer, the command and the identification are written
// once here, over any link.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "comm/KavexFramingUnit.h"

namespace km {

class IKavexLink {
 public:
  virtual ~IKavexLink() = default;
  // Key of the cross-process link lock, held for one whole operation.
  virtual std::string LinkKey() const = 0;
  // Largest transfer of one request.
  virtual uint32_t BlockSize() const = 0;
  // What the instrument needs after every full block and after a whole transfer; 0 for nothing.
  virtual uint32_t PauseAfterBlockMs() const = 0;
  // The code of a memory area on this link; false for an area it does not reach.
  virtual bool MemoryCode(char aMemory, uint8_t& aCode) const { return KavexMemoryCode(aMemory, aCode); }
  // Frames aRequest, exchanges it and judges the reply, with whatever repetition the link does;
  // true with aData = the data of the accepted reply (a read's bytes, a command's reply bytes).
  // Called only while the link lock is held.
  virtual bool Exchange(const TKavexRequest& aRequest, std::vector<uint8_t>& aData) = 0;
};

// aBuffer holds at least aCount bytes. Takes the link lock, then moves the bytes block by block;
// the first failing block ends the operation. False on any failure, with aBuffer partly filled;
// an area the protocol does not reach, or 0 bytes, fail before anything is sent.
bool ReadKavex(IKavexLink& aLink, char aMemory, uint32_t aAddress, uint8_t* aBuffer, uint16_t aCount);
bool WriteKavex(IKavexLink& aLink, char aMemory, uint32_t aAddress, const uint8_t* aBuffer, uint16_t aCount);
// Sends aCommand with the first aLength bytes of aData in one exchange under the link lock; on
// success aData holds the reply bytes and aLength their number (cut to the size of aData).
bool CommandKavex(IKavexLink& aLink, uint8_t aCommand, uint16_t& aLength, std::span<uint8_t> aData);
// A transport's command routine bound to one instrument: CommandUDP, CommandWiFi or CommandUSB
// with its host and port or tech number, or CommandKavex over a link.
using TKavexCommand = std::function<bool(uint8_t aCommand, uint16_t& aLength, std::span<uint8_t> aData)>;
// The identification command sent through aCommand into a 256-byte buffer, read as text;
// aIDString is emptied first.
bool IDReadKavex(const TKavexCommand& aCommand, std::string& aIDString);

}  // namespace km
