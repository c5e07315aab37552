// Any bytes as the PNG picture of a chart or monitoring export: the conversion either gives a
// PDF or raises libharu's message, never crashes or aborts inside libpng or libharu.
#include "statistics/PDFDocumentUnit.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const km::TMemoryStream pdf = km::ConvertPNGToPDF(data, size);
    if (pdf.size() < 5 || pdf[0] != '%' || pdf[1] != 'P') std::abort();
  } catch (const km::ELibHaruException&) {
    // a damaged picture is reported, which is all that is asked of it
  }
  return 0;
}
