#pragma once
// Serial ports as the exchange routines use them: opened for one exchange, raw 8N1 without
// flow control, reads that never wait, writes that go out whole.
#include <cstdint>
#include <string>
#include <string_view>

namespace km {

using TCOMHandle = int;
inline constexpr TCOMHandle InvalidCOMHandle = -1;

// The device path of a configured port name: a bare name ("ttyUSB0") lives in /dev.
std::string COMPortPath(const std::string& aPort);

// False for an empty name, a path that does not resolve to a terminal device under /dev, a baud
// rate the line discipline does not know, or a port that cannot be opened (missing, busy).
// On success the port is raw, 8 data bits, no parity, one stop bit, no flow control, DTR and
// RTS dropped, and taken exclusively until CloseCOMPort.
bool OpenCOMPort(const std::string& aPort, uint32_t aBaudRate, TCOMHandle& aHandle);
// Character framing of a line other than 8N1.
struct TCOMLineSettings {
  enum class TParity { None, Even, Odd };
  uint8_t DataBits = 8;  // 7 or 8
  TParity Parity = TParity::None;
  bool TwoStopBits = false;
};
// The same with that framing; false also for data bits other than 7 or 8.
bool OpenCOMPort(const std::string& aPort, uint32_t aBaudRate, const TCOMLineSettings& aLine, TCOMHandle& aHandle);
// Closes an open handle and marks it invalid; nothing for an invalid handle.
void CloseCOMPort(TCOMHandle& aHandle);
// Appends what is waiting to aText without waiting for more; when nothing is there at first it
// looks twice more at once. True when at least one byte was read.
bool ReceiveCOMData(TCOMHandle aHandle, std::string& aText);
// Discards what waits in both directions.
bool PurgeCOMPort(TCOMHandle aHandle);
// Writes every byte of aData; false when the port fails or takes nothing for 5 s.
bool WriteCOMPort(TCOMHandle aHandle, std::string_view aData);

}  // namespace km
