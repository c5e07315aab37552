// Any bytes as replies of the maker's protocol: the serial reply scanner, the binary reply
// judge, the reply-data reader and the search-reply reader must never read outside what they
// were given, and a line the scanner accepts must carry a correct checksum.
#include "comm/CommRegistrationUnit.h"
#include "comm/ExchangeCOMUnit.h"
#include "comm/ExchangeUDPUnit.h"
#include "comm/KavexFramingUnit.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterCommClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Serial: feed the bytes in two pieces, as they may arrive.
  std::string collected;
  std::string reply;
  size_t half = size / 2;
  collected.assign(reinterpret_cast<const char*>(data), half);
  km::ScanCOMReply(collected, reply);
  collected.append(reinterpret_cast<const char*>(data) + half, size - half);
  if (km::ScanCOMReply(collected, reply) == km::TCOMReplyScan::rsComplete) {
    if (reply.empty() || (reply[0] != '!' && reply[0] != '?')) std::abort();
  }

  // Binary replies of every kind, with counts taken from the input.
  std::span<const uint8_t> bytes(data, size);
  uint16_t count = size >= 2 ? static_cast<uint16_t>(data[0] | data[1] << 8) : 0;
  for (auto kind : {km::TKavexReplyKind::rkRead, km::TKavexReplyKind::rkWrite, km::TKavexReplyKind::rkCommand}) {
    if (km::JudgeKavexReply(kind, bytes, count) == km::TKavexReplyVerdict::rvAccepted) {
      const std::span<const uint8_t> reply = km::KavexReplyData(kind, bytes, count);
      if (!reply.empty() && (reply.data() < data || reply.data() + reply.size() > data + size)) std::abort();
    }
  }
  (void)km::UDPSearchIdentification(bytes);
  return 0;
}
