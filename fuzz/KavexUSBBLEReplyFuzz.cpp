// Any bytes as USB feature-report replies, HID report descriptors and Bluetooth LE reply frames of the maker's
// protocol: the parsers must never read outside what they were given, and what they accept carries no more data than
// the request asked for (commands: no more than the reply holds).
#include "comm/ExchangeUSBUnit.h"
#include "comm/KavexUSBFramingUnit.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the count and the checksum rule; the rest is the reply.
  const uint8_t count = data[0];
  const std::vector<uint8_t> reply(data + 1, data + size);
  std::vector<uint8_t> out;
  for (auto kind : {km::TKavexReplyKind::rkRead, km::TKavexReplyKind::rkWrite, km::TKavexReplyKind::rkCommand}) {
    const km::TKavexRequest request{kind, 0, 0, count, nullptr};
    for (bool checksum : {false, true}) {
      if (km::ParseUSBReply(request, checksum, reply, out)) {
        if (kind == km::TKavexReplyKind::rkRead && out.size() != count) std::abort();
        if (out.size() > reply.size()) std::abort();
      }
    }
    if (km::ParseBLEReply(request, reply, out)) {
      if (kind == km::TKavexReplyKind::rkRead && out.size() != count) std::abort();
      if (out.size() > km::BLECommandBufferSize) std::abort();
    }
  }
  // The same bytes as a device's report descriptor.
  if (km::HIDFeatureReportLength(std::span(data, size)) > 4097) std::abort();
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)km::TechNumberInText(text);
  (void)km::BLENameTechNumber(text);
  (void)km::USBPathHash(text);
  for (uint16_t pid : {0x0001, 0x0002, 0x0003}) {
    const auto place = km::USBTechNumberPlace(pid);
    if (place) (void)km::TechNumberFromMemory(*place, std::span(data, size));
  }
  return 0;
}
