/*
 * Speaks a text protocol over a serial port: memory reads, memory writes and identification. A
 * request gets a checksum and a carriage return, is sent, and the port is polled until a line with
 * a matching checksum is in; failing that, the exchange is repeated a limited number of times.
 * Transfers hold a session, which locks the port name and keeps the port open, and move the range
 * in blocks, each as one such transaction. The identification search does without the polling and
 * waits a pause given by its caller instead.
 */
#include "comm/ExchangeCOMUnit.h"

#include <cctype>

#include "comm/AnsiStringRecordHelperUnit.h"
#include "comm/ExchangeUtilityUnit.h"
#include "platform/StopRequest.h"
#include "base/StringUtils.h"

namespace km {

namespace {

constexpr uint16_t kDefaultBlock = 64;

// Writes exactly aDigits digits, highest first, padding with zeros and dropping higher bits: 0x1A
// with 4 digits goes through the shifts 12, 8, 4 and 0 and gives "001A".
void AppendHex(std::string& aText, uint32_t aValue, int aDigits) {
  for (int shift = (aDigits - 1) * 4; shift >= 0; shift -= 4) aText += kUpperHexDigits[(aValue >> shift) & 0x0F];
}

// Only letters may name a memory area: anything else could break the line apart.
bool MemoryLetter(char aMemory, char& aUpper) {
  if (aMemory >= 'a' && aMemory <= 'z') aMemory = static_cast<char>(aMemory - 'a' + 'A');
  aUpper = aMemory;
  return aMemory >= 'A' && aMemory <= 'Z';
}

std::string RequestHead(uint16_t aDeviceAddress, std::string_view aCommand) {
  std::string text = "$";
  AppendHex(text, aDeviceAddress, 4);
  text += aCommand;
  return text;
}

// The port is open exactly while the lock is held; both go on every way out.
class TCOMSession {
 public:
  TCOMSession(const std::string& aPort, uint32_t aBaudRate) : FLock(aPort) {
    // The lock is already held here. The pause falls only between attempts, so a port that opens
    // at once costs no delay.
    for (int attempt = 0; attempt < COMOpenTries; ++attempt) {
      if (attempt > 0) ExchangePause(COMOpenPauseMs);
      if (OpenCOMPort(aPort, aBaudRate, FHandle)) break;
    }
  }
  // The body runs before the members are destroyed, so the port is closed while FLock is still
  // held.
  ~TCOMSession() { CloseCOMPort(FHandle); }
  TCOMSession(const TCOMSession&) = delete;
  TCOMSession& operator=(const TCOMSession&) = delete;

  bool IsOpen() const { return FHandle != InvalidCOMHandle; }
  TCOMHandle Handle() const { return FHandle; }

 private:
  TExchangeMutexLock FLock;
  TCOMHandle FHandle = InvalidCOMHandle;
};

// A block's length travels as a uint8_t and two hexadecimal digits, so larger requests have to be
// cut to COMMaxBlock.
uint16_t EffectiveBlockSize(uint16_t aBlockSize) {
  if (aBlockSize == 0) return kDefaultBlock;
  return aBlockSize > COMMaxBlock ? COMMaxBlock : aBlockSize;
}

}  // namespace

// The sum of all bytes modulo 256, as two digits. The bytes of "$0001IR" add up to 0x180, which
// leaves "80".
std::string COMChecksum(std::string_view aText) {
  uint8_t sum = 0;
  for (char c : aText) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  std::string result;
  AppendHex(result, sum, 2);
  return result;
}

// "$0001IR" becomes "$0001IR80" and a carriage return; the checksum covers neither itself nor the
// carriage return.
std::string COMFrame(std::string_view aText) {
  std::string frame(aText);
  frame += COMChecksum(aText);
  frame += '\r';
  return frame;
}

// Device 1, memory 'f', address 0x0100 and 16 bytes give "$0001RF010010": the count is hexadecimal
// too.
std::string COMReadRequest(uint16_t aDeviceAddress, char aMemory, uint16_t aAddress, uint8_t aCount) {
  std::string text = RequestHead(aDeviceAddress, "R");
  text += static_cast<char>(std::toupper(static_cast<unsigned char>(aMemory)));
  AppendHex(text, aAddress, 4);
  AppendHex(text, aCount, 2);
  return text;
}

std::string COMWriteRequest(uint16_t aDeviceAddress, char aMemory, uint16_t aAddress, const uint8_t* aData,
                            uint8_t aCount) {
  std::string text = RequestHead(aDeviceAddress, "W");
  text += static_cast<char>(std::toupper(static_cast<unsigned char>(aMemory)));
  AppendHex(text, aAddress, 4);
  AppendHex(text, aCount, 2);
  for (uint8_t i = 0; i < aCount; ++i) AppendHex(text, aData[i], 2);
  return text;
}

std::string COMIDRequest(uint16_t aDeviceAddress) { return RequestHead(aDeviceAddress, "IR"); }

TCOMReplyScan ScanCOMReply(std::string& aCollected, std::string& aReply) {
  // The whole text is searched for '!' before '?' is considered, so a stray '?' in the noise ahead
  // of a good reply does not start the line.
  size_t mark = aCollected.find('!');
  if (mark == std::string::npos) mark = aCollected.find('?');
  if (mark == std::string::npos) return TCOMReplyScan::rsIncomplete;
  // A carriage return among the noise before the mark does not end the line.
  const size_t end = aCollected.find('\r', mark);
  if (end == std::string::npos) return TCOMReplyScan::rsIncomplete;
  // From here aCollected holds only the line, whether or not its checksum fits. "ab\r!21\r" is cut
  // to "!21"; the body "!" sums to 0x21, so the reply is "!".
  aCollected = aCollected.substr(mark, end - mark);
  if (aCollected.size() >= 2) {
    const std::string_view body(aCollected.data(), aCollected.size() - 2);
    if (COMChecksum(body) == std::string_view(aCollected).substr(body.size())) {
      aReply = std::string(body);
      return TCOMReplyScan::rsComplete;
    }
  }
  return TCOMReplyScan::rsBadChecksum;
}

bool SendCOMFrame(TCOMHandle aHandle, std::string_view aText) { return WriteCOMPort(aHandle, COMFrame(aText)); }

// The same string goes to every poll, so that a line arriving in pieces can be completed. A '?'
// line with a good checksum also gives true; callers have to look at the first character.
bool ReceiveCOMFrame(TCOMHandle aHandle, std::string& aReply, int aPolls) {
  std::string collected;
  for (int poll = 0; poll < aPolls && !StopRequested(); ++poll) {
    if (ReceiveCOMData(aHandle, collected) && ScanCOMReply(collected, aReply) == TCOMReplyScan::rsComplete) return true;
    ExchangePause(COMPollPauseMs);
  }
  return false;
}

bool COMTransaction(TCOMHandle aHandle, std::string_view aText, std::string& aReply, int aPolls) {
  for (int attempt = 0; attempt < COMAttempts; ++attempt) {
    if (StopRequested()) return false;
    // Whatever an earlier attempt left behind is dropped first, otherwise a late reply could be
    // taken for the answer to this one.
    PurgeCOMPort(aHandle);
    // A failed send uses up an attempt without waiting for a reply.
    if (!SendCOMFrame(aHandle, aText)) continue;
    if (ReceiveCOMFrame(aHandle, aReply, aPolls)) return true;
  }
  return false;
}

bool ReadCOMBlock(TCOMHandle aHandle, uint16_t aDeviceAddress, char aMemory, uint16_t aAddress, uint8_t* aBuffer,
                  uint8_t aCount) {
  std::string reply;
  if (!COMTransaction(aHandle, COMReadRequest(aDeviceAddress, aMemory, aAddress, aCount), reply, COMReplyPolls))
    return false;
  // Seven characters precede the data and each byte takes two, so 16 bytes need exactly 39
  // characters.
  if (reply.empty() || reply[0] != '!' || reply.size() != 7u + 2u * aCount) return false;
  for (uint8_t i = 0; i < aCount; ++i) {
    const int high = HexDigitValue(reply[7 + 2 * i]);
    const int low = HexDigitValue(reply[8 + 2 * i]);
    // Bytes decoded before a bad digit stay in aBuffer, so its contents count only when the result
    // is true.
    if (high < 0 || low < 0) return false;
    aBuffer[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

bool WriteCOMBlock(TCOMHandle aHandle, uint16_t aDeviceAddress, char aMemory, uint16_t aAddress, const uint8_t* aBuffer,
                   uint8_t aCount) {
  std::string reply;
  if (!COMTransaction(aHandle, COMWriteRequest(aDeviceAddress, aMemory, aAddress, aBuffer, aCount), reply,
                      COMReplyPolls))
    return false;
  // A '?' line is a valid answer, so it is not asked for again, but it means the write failed.
  return !reply.empty() && reply[0] == '!';
}

namespace {
// Opens the port and moves aCount bytes block by block through aBlock (handle, memory letter,
// block address, offset into the caller's buffer, block length).
template <class TBlock>
bool TransferCOM(const std::string& aPort, uint32_t aBaudRate, char aMemory, uint16_t aAddress, bool aHasBuffer,
                 uint16_t aCount, uint16_t aBlockSize, TBlock aBlock) {
  char memory;
  // Checked before the session exists, so bad arguments neither wait for the lock nor open the
  // port.
  if (aCount == 0 || !aHasBuffer || !MemoryLetter(aMemory, memory)) return false;
  TCOMSession session(aPort, aBaudRate);
  if (!session.IsOpen()) return false;
  return TransferInBlocks(aAddress, aCount, EffectiveBlockSize(aBlockSize), 0xFFFF,
                          [&](uint32_t aBlockAddress, uint32_t aOffset, uint32_t aBlockCount) {
                            return aBlock(session.Handle(), memory, static_cast<uint16_t>(aBlockAddress), aOffset,
                                          static_cast<uint8_t>(aBlockCount));
                          });
}
}  // namespace

bool ReadCOM(const std::string& aPort, uint32_t aBaudRate, uint16_t aDeviceAddress, char aMemory, uint16_t aAddress,
             uint8_t* aBuffer, uint16_t aCount, uint16_t aBlockSize) {
  // The offset is added to aBuffer only inside the lambda, after TransferCOM has turned a null
  // pointer away.
  return TransferCOM(aPort, aBaudRate, aMemory, aAddress, aBuffer != nullptr, aCount, aBlockSize,
                     [&](TCOMHandle aHandle, char aLetter, uint16_t aBlockAddress, uint32_t aOffset, uint8_t aLength) {
                       return ReadCOMBlock(aHandle, aDeviceAddress, aLetter, aBlockAddress, aBuffer + aOffset, aLength);
                     });
}

bool WriteCOM(const std::string& aPort, uint32_t aBaudRate, uint16_t aDeviceAddress, char aMemory, uint16_t aAddress,
              const uint8_t* aBuffer, uint16_t aCount, uint16_t aBlockSize) {
  return TransferCOM(aPort, aBaudRate, aMemory, aAddress, aBuffer != nullptr, aCount, aBlockSize,
                     [&](TCOMHandle aHandle, char aLetter, uint16_t aBlockAddress, uint32_t aOffset, uint8_t aLength) {
                       return WriteCOMBlock(aHandle, aDeviceAddress, aLetter, aBlockAddress, aBuffer + aOffset,
                                            aLength);
                     });
}

// A '!' reply of 7 characters or fewer is still a success, with an empty text.
bool COMIdentificationText(std::string_view aReply, std::string& aIDString) {
  if (aReply.empty() || aReply[0] != '!') return false;
  aIDString = CP1251ToUTF8(aReply.size() > 7 ? aReply.substr(7) : std::string_view());
  return true;
}

bool IDReadCOM(const std::string& aPort, uint32_t aBaudRate, uint16_t aDeviceAddress, std::string& aIDString) {
  aIDString.clear();
  TCOMSession session(aPort, aBaudRate);
  if (!session.IsOpen()) return false;
  std::string reply;
  if (!COMTransaction(session.Handle(), COMIDRequest(aDeviceAddress), reply, COMReplyPolls)) return false;
  return COMIdentificationText(reply, aIDString);
}

bool SearchIDReadCOM(const std::string& aPort, uint32_t aBaudRate, uint16_t aDeviceAddress, uint32_t aPauseMs,
                     std::string& aIDString) {
  aIDString.clear();
  TCOMSession session(aPort, aBaudRate);
  if (!session.IsOpen()) return false;
  std::string data;
  // Any received data ends the loop, even an unusable line; the request is repeated only while
  // nothing arrives. A silent address therefore costs about COMAttempts times aPauseMs.
  for (int attempt = 0; attempt < COMAttempts; ++attempt) {
    PurgeCOMPort(session.Handle());
    SendCOMFrame(session.Handle(), COMIDRequest(aDeviceAddress));
    ExchangePause(aPauseMs);
    if (ReceiveCOMData(session.Handle(), data)) break;
  }
  // Silence and a run of nothing but 0xFF bytes both count as no answer.
  if (data.empty() || IsFilledWith(data, 0xFF)) return false;
  std::string reply;
  if (ScanCOMReply(data, reply) != TCOMReplyScan::rsComplete) return false;
  return COMIdentificationText(reply, aIDString);
}

}  // namespace km
