/*
 * Builds a lookup table from Cyrillic letters to Latin text, deriving each small letter from its
 * capital.
 */
#include "notify/StringTransliterateUnit.h"

namespace km {

const std::unordered_map<char32_t, std::string>& TransliterationMap() {
  static const std::unordered_map<char32_t, std::string> map = [] {
    // А to Я in alphabetical order (without Ё), then Ё.
    const char* const latin[33] = {"A",  "B",  "V",  "G",   "D", "E", "Zh", "Z", "I",  "I",  "K",
                                   "L",  "M",  "N",  "O",   "P", "R", "S",  "T", "U",  "F",  "H",
                                   "Ts", "Ch", "Sh", "Sch", "",  "Y", "",   "E", "Yu", "Ya", "E"};
    std::unordered_map<char32_t, std::string> m;
    auto add = [&m](char32_t aCapital, const std::string& aText) {
      m[aCapital] = aText;
      std::string small = aText;
      // Only the first letter is lowered, so "Sch" gives "sch"; the empty signs have none to
      // lower.
      if (!small.empty()) small[0] = static_cast<char>(small[0] - 'A' + 'a');
      // Small letters lie 0x20 above their capitals, except Ё: 0x0401 pairs with 0x0451.
      m[aCapital == 0x0401 ? char32_t{0x0451} : aCapital + 0x20] = small;
    };
    for (char32_t i = 0; i < 32; ++i) add(0x0410 + i, latin[i]);
    add(0x0401, latin[32]);
    return m;
  }();
  return map;
}

}  // namespace km
