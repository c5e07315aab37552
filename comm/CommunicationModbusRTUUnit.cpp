/*
 * Opens and closes the serial port, runs the request and reply exchange that both serial framings
 * use, and builds the RTU read on top of it. ExchangeModbusSerial knows nothing of the framing:
 * its caller passes a test that tells when the gathered bytes are a whole reply. The reply
 * time-out is one value for the whole process, read anew at each exchange, so a change takes
 * effect from the next exchange on.
 */
#include "comm/CommunicationModbusRTUUnit.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "comm/ExchangeUtilityUnit.h"
#include "comm/ModbusFramingUnit.h"

namespace km {

namespace {

// Silence after an RTU reply, so the slave tells it apart from our next request.
constexpr uint32_t kRTUSilenceMs = 5;

// Atomic, so one thread may change the time-out while another is in an exchange.
std::atomic<uint32_t> GSerialReplyMs{500};

}  // namespace

bool OpenModbusSerialPort(const std::string& aPort, uint32_t aSpeed, uint8_t aDataBits, uint8_t aStopBits,
                          uint8_t aParity, TCOMHandle& aHandle) {
  aHandle = InvalidCOMHandle;
  if (aPort.empty()) return false;
  TCOMLineSettings line;
  line.DataBits = aDataBits;
  switch (aParity) {
    case 0: line.Parity = TCOMLineSettings::TParity::None; break;
    case 1: line.Parity = TCOMLineSettings::TParity::Odd; break;
    case 2: line.Parity = TCOMLineSettings::TParity::Even; break;
    default: return false;
  }
  // The value is a code and not a count: 0 gives one stop bit, and 1 is refused.
  if (aStopBits != 0 && aStopBits != 2) return false;
  line.TwoStopBits = aStopBits == 2;
  return OpenCOMPort(aPort, aSpeed, line, aHandle);
}

void CloseModbusSerialPort(TCOMHandle& aHandle) { CloseCOMPort(aHandle); }

uint32_t ModbusSerialReplyTimeout() { return GSerialReplyMs.load(); }
void SetModbusSerialReplyTimeout(uint32_t aMs) { GSerialReplyMs.store(aMs); }

namespace detail {

bool ExchangeModbusSerial(TCOMHandle aHandle, std::string_view aRequest, size_t aMaxReply,
                          const std::function<bool(std::string_view)>& aComplete, std::string& aReply) {
  aReply.clear();
  if (aHandle == InvalidCOMHandle) return false;
  // Bytes left from an earlier exchange would otherwise be gathered as the start of this reply.
  PurgeCOMPort(aHandle);
  if (!WriteCOMPort(aHandle, aRequest)) return false;
  // A reply is gathered until its own length says it is whole: a frame split over several
  // reads is never judged by its first piece.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ModbusSerialReplyTimeout());
  for (;;) {
    ReceiveCOMData(aHandle, aReply);
    // Tested before the size limit and the deadline, so a reply of exactly aMaxReply bytes, or one
    // that came at the last moment, still counts.
    if (aComplete(aReply)) return true;
    if (aReply.size() >= aMaxReply) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions: with 0.6 ms left the count is 0 and the wait ends.
    if (left.count() <= 0) return false;
    pollfd fd{aHandle, POLLIN, 0};
    // After a time-out or an interrupting signal the loop reads once more and works out the time
    // left from the fixed deadline, so signals cannot lengthen the wait.
    if (poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
  }
}

}  // namespace detail

bool ReadModbusRTU(TCOMHandle aHandle, uint8_t aSlaveID, uint8_t aFunction, uint16_t aRegister, uint16_t aCount,
                   std::vector<uint8_t>& aData) {
  aData.clear();
  if (aHandle == InvalidCOMHandle) return false;
  const std::array<uint8_t, 8> request = BuildModbusRTURequest(aSlaveID, aFunction, aRegister, aCount);
  const std::string_view requestText(reinterpret_cast<const char*>(request.data()), request.size());
  size_t length = 0;
  // length is captured by reference because std::function holds a copy of the lambda. An exchange
  // succeeds only after this test returned true, so below it length is above 0 and no larger than
  // reply.size().
  auto complete = [aFunction, &length](std::string_view aGathered) {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(aGathered.data()), aGathered.size());
    length = ModbusRTUReplyLength(bytes, aFunction);
    return length > 0 && aGathered.size() >= length;
  };
  std::string reply;
  for (int attempt = 0; attempt < kModbusSerialAttempts; ++attempt) {
    if (!detail::ExchangeModbusSerial(aHandle, requestText, ModbusRTUMaxReply, complete, reply)) return false;
    ExchangePause(kRTUSilenceMs);
    // Bytes after the frame are line noise or a late echo, not part of this reply.
    const std::span<const uint8_t> frame(reinterpret_cast<const uint8_t*>(reply.data()), length);
    if (const std::optional<bool> done =
            TakeModbusReply(JudgeModbusRTUReply(frame, aSlaveID, aFunction, aCount), aData))
      return *done;
  }
  return false;
}

}  // namespace km
