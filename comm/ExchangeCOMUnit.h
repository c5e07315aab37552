#pragma once
// The maker's ASCII memory-access protocol over a serial line (RS-232, RS-485, USB serial
// adapters): request lines "$" + bus address + command + ..., replies "!" or "?" + head + data,
// each closed by a two-digit checksum and a carriage return.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/SerialPort.h"

namespace km {

inline constexpr int COMReplyPolls = 12;        // reply polls per attempt
inline constexpr uint32_t COMPollPauseMs = 25;  // after a poll that did not complete a reply
inline constexpr int COMAttempts = 3;           // one try and two repetitions
inline constexpr int COMOpenTries = 3;
inline constexpr uint32_t COMOpenPauseMs = 25;  // between tries to open the port
inline constexpr uint16_t COMMaxBlock = 255;    // what the two count digits can carry

// Two upper-case hexadecimal digits of the 8-bit sum of the character codes of aText.
std::string COMChecksum(std::string_view aText);
// aText followed by its checksum and a carriage return.
std::string COMFrame(std::string_view aText);
// Request texts without checksum; the memory letter goes out in upper case.
std::string COMReadRequest(uint16_t aDeviceAddress, char aMemory, uint16_t aAddress, uint8_t aCount);
std::string COMWriteRequest(uint16_t aDeviceAddress, char aMemory, uint16_t aAddress, const uint8_t* aData,
                            uint8_t aCount);
std::string COMIDRequest(uint16_t aDeviceAddress);

enum class TCOMReplyScan {
  rsIncomplete,   // no mark yet, or no carriage return after it: keep collecting
  rsBadChecksum,  // a line was there but its checksum is wrong; aCollected now holds the line
  rsComplete      // aReply holds the line from the mark up to the checksum
};
// One look at the bytes collected so far: the first "!" (else the first "?") and the first
// carriage return after it. Bytes before the mark are noise and dropped.
TCOMReplyScan ScanCOMReply(std::string& aCollected, std::string& aReply);

// Appends the checksum and the carriage return to aText and writes the line.
bool SendCOMFrame(TCOMHandle aHandle, std::string_view aText);
// Collects bytes until a valid reply line is there or aPolls polls have passed.
bool ReceiveCOMFrame(TCOMHandle aHandle, std::string& aReply, int aPolls);
// Up to three attempts of purge, send, receive; true on the first valid "!" or "?" line.
bool COMTransaction(TCOMHandle aHandle, std::string_view aText, std::string& aReply, int aPolls);
bool ReadCOMBlock(TCOMHandle aHandle, uint16_t aDeviceAddress, char aMemory, uint16_t aAddress, uint8_t* aBuffer,
                  uint8_t aCount);
bool WriteCOMBlock(TCOMHandle aHandle, uint16_t aDeviceAddress, char aMemory, uint16_t aAddress, const uint8_t* aBuffer,
                   uint8_t aCount);

// Whole operations: take the link lock of the port, open it, transfer in blocks, close,
// release. A block size of 0 means the default 64, above 255 it is cut to 255. aMemory must be
// a Latin letter. Failures come back as false; a link lock not had in time raises
// EExchangeMutexError.
bool ReadCOM(const std::string& aPort, uint32_t aBaudRate, uint16_t aDeviceAddress, char aMemory, uint16_t aAddress,
             uint8_t* aBuffer, uint16_t aCount, uint16_t aBlockSize);
bool WriteCOM(const std::string& aPort, uint32_t aBaudRate, uint16_t aDeviceAddress, char aMemory, uint16_t aAddress,
              const uint8_t* aBuffer, uint16_t aCount, uint16_t aBlockSize);
// The identification text of a checked reply line ("!" + address + "IR" + text): the text
// after the first 7 characters, from CP1251 to UTF-8; false for a refusal ("?").
bool COMIdentificationText(std::string_view aReply, std::string& aIDString);
// The identification text, converted from the instrument's code page to UTF-8.
bool IDReadCOM(const std::string& aPort, uint32_t aBaudRate, uint16_t aDeviceAddress, std::string& aIDString);
// The identification of the device search: aPauseMs after each request, then one read of
// what is there; a reply of only 0xFF bytes is an empty bus.
bool SearchIDReadCOM(const std::string& aPort, uint32_t aBaudRate, uint16_t aDeviceAddress, uint32_t aPauseMs,
                     std::string& aIDString);

}  // namespace km
