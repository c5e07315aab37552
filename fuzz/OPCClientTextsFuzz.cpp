// Any bytes as the texts an OPC client hands the server: a relative time of a historical read
// (before the first line end) and an area filter with the name it is matched against (the rest,
// split at the next line end). Nothing may raise or crash; a parsed time is a real date; a name
// matches "*", and itself when it holds no mask character.
#include "base/DateUtils.h"
#include "servers/OPCUtilsUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string_view input(reinterpret_cast<const char*>(aData), aSize);
  const size_t first = input.find('\n');
  const std::string_view time = input.substr(0, first);
  const std::string_view rest = first == std::string_view::npos ? std::string_view() : input.substr(first + 1);
  const size_t second = rest.find('\n');
  const std::string_view mask = rest.substr(0, second);
  const std::string_view name = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);

  km::TDateTime parsed = 0;
  const km::TDateTime now = km::EncodeDateTime({2026, 3, 29, 14, 30, 15, 250});
  if (km::ParseOPCHDATime(time, parsed, now)) {
    const int year = km::DecodeDateTime(parsed).Year;
    if (year < 1 || year > 9999) std::abort();
  }
  km::MatchesMask(name, mask);
  if (!km::MatchesMask(name, "*")) std::abort();
  if (name.find_first_of("*?[") == std::string_view::npos && !km::MatchesMask(name, name)) std::abort();
  return 0;
}
