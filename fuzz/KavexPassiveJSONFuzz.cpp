// Any bytes as a pushed datagram: the receiver's parser, the store it fills, the document time
// the terminals order by and the member reader of the instrument classes must never raise nor
// read outside what they were given, and what the store keeps stays within its bounds.
#include "base/StringUtils.h"
#include "comm/CommRegistrationUnit.h"
#include "comm/KavexPassiveJSONDocumentUnit.h"
#include "comm/KavexPassiveJSONUDPServerUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterCommClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using TKind = km::TKavexPassiveJSONDatagram::TKind;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const km::TKavexPassiveJSONDatagram datagram = km::ParseKavexPassiveJSONDatagram(bytes);
  if ((size > km::KavexPassiveJSONMaxDatagram) != (datagram.Kind == TKind::Oversized)) std::abort();
  if (datagram.Kind == TKind::Document) {
    if (datagram.TechNumber.empty() || datagram.TechNumber.size() > km::KavexPassiveJSONMaxTechNumber) std::abort();
    if (!km::IsValidUTF8(datagram.JSON) || datagram.DeviceName.empty()) std::abort();
  }

  // The same document under a few numbers into a small store: its bounds hold.
  static km::TKavexPassiveJSONStore store({3, 2, 4});
  for (int i = 0; i < 3; ++i) {
    km::TKavexPassiveJSONDatagram copy = datagram;
    copy.TechNumber += static_cast<char>('a' + (size + i) % 5);
    store.Add(copy, "10.0.0.1", 1700000000 + i);
  }
  if (store.TechNumberCount() > 3 || store.RecordCount() > 4) std::abort();
  for (const auto& [number, record] : store.Snapshot()) (void)km::KavexPassiveJSONDocumentTime(record);
  if (size % 7 == 0) store.Clear();

  km::TKavexPassiveJSONDocument document;
  const km::TKavexPassiveJSONDeviceData record{1700000000, "???", "10.0.0.1", std::string(bytes)};
  (void)km::KavexPassiveJSONDocumentTime(record);
  if (km::ParseKavexPassiveJSONDocument(bytes, document)) (void)km::KavexPassiveJSONRecordTime(record, document);
  return 0;
}
