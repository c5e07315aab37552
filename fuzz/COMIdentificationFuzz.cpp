// Any bytes as what a serial instrument answers to the identification request: the scanner
// finds the checked line, and the identification text taken from it is valid UTF-8 whatever
// CP1251 bytes the instrument sent.
#include "base/StringUtils.h"
#include "comm/ExchangeCOMUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // Straight from the bytes, as a line the scanner has already checked.
  std::string text;
  if (km::COMIdentificationText(bytes, text) && !km::IsValidUTF8(text)) std::abort();
  // Through the scanner, as the exchange does it.
  std::string collected = bytes;
  std::string reply;
  if (km::ScanCOMReply(collected, reply) == km::TCOMReplyScan::rsComplete) {
    text.clear();
    if (km::COMIdentificationText(reply, text) && !km::IsValidUTF8(text)) std::abort();
  }
  return 0;
}
