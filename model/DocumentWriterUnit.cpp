#include "model/DocumentWriterUnit.h"

#include <nlohmann/json.hpp>

namespace km {

namespace {

using TJSON = nlohmann::ordered_json;

// Names and texts come from files and instruments: a byte sequence that is not UTF-8 is replaced
// rather than failing the whole document.
std::string Dump(const TJSON& aValue) { return aValue.dump(-1, ' ', false, TJSON::error_handler_t::replace); }

}  // namespace

void TDocumentWriter::String(const std::string& aText) {
  if (PlainText(aText)) {
    FOut += '"';
    FOut += aText;
    FOut += '"';
  } else {
    FOut += Dump(TJSON(aText));
  }
  FFirst = false;
}

void TDocumentWriter::Double(double aValue) { Number(TJSON(aValue).dump()); }

bool TDocumentWriter::PlainText(const std::string& aText) {
  const auto* p = reinterpret_cast<const unsigned char*>(aText.data());
  const auto* end = p + aText.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\') return false;
      ++p;
      continue;
    }
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF)
      length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else
      return false;
    if (static_cast<size_t>(end - p) < length || p[1] < low || p[1] > high) return false;
    for (size_t i = 2; i < length; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += length;
  }
  return true;
}

}  // namespace km
