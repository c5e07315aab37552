// Any bytes as Modbus replies in the three framings: the judges must never read outside what
// they were given, accepted data must lie inside the reply, and the length helpers must agree
// with what the judges accept.
#include "comm/CommRegistrationUnit.h"
#include "comm/ModbusFramingUnit.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterCommClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the request's function and quantity; the rest is the reply.
  const uint8_t function = data[0];
  const uint16_t count = data[1];
  const std::span<const uint8_t> reply(data + 2, size - 2);
  using enum km::TModbusReplyVerdict;

  const km::TModbusReply rtu = km::JudgeModbusRTUReply(reply, 1, function, count);
  if (rtu.Verdict == mvData && (rtu.Data.size() != 2u * count || reply.size() < rtu.Data.size() + 5)) std::abort();
  if (rtu.Verdict == mvException && rtu.Data.size() != 1) std::abort();
  (void)km::ModbusRTUReplyLength(reply, function);

  const std::string_view text(reinterpret_cast<const char*>(reply.data()), reply.size());
  const km::TModbusReply ascii = km::JudgeModbusASCIIReply(text, 1, function, count);
  if (ascii.Verdict != mvFailed && !km::ModbusASCIIReplyComplete(text)) std::abort();
  if (ascii.Verdict == mvData && ascii.Data.size() != 2u * count) std::abort();

  const uint16_t transaction = reply.size() >= 2 ? static_cast<uint16_t>(reply[0] << 8 | reply[1]) : 0;
  const km::TModbusReply tcp = km::JudgeModbusTCPReply(reply, transaction, 1, function);
  if (tcp.Verdict == mvData) {
    const size_t length = km::ModbusTCPReplyLength(reply);
    if (length < 9 || reply.size() < length || tcp.Data.size() + 9 > length) std::abort();
  }
  return 0;
}
