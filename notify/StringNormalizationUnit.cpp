/*
 * Builds one lookup table that folds superscript, subscript and modifier characters to plain
 * digits and letters. Several keys may share a value, so the mapping cannot be reversed.
 */
#include "notify/StringNormalizationUnit.h"

namespace km {

const std::unordered_map<char32_t, char32_t>& NormalizationMap() {
  // The initialiser of a local static runs once even when several threads make the first call, and
  // the returned reference stays valid until the program ends.
  static const std::unordered_map<char32_t, char32_t> map = [] {
    std::unordered_map<char32_t, char32_t> m;
    // Superscript 1, 2 and 3 lie apart from the rest, so these digits need a table, while the
    // subscripts run on from 0x2080: for d = 2 both 0x00B2 and 0x2082 become '2'.
    const char32_t superscriptDigits[10] = {0x2070, 0x00B9, 0x00B2, 0x00B3, 0x2074,
                                            0x2075, 0x2076, 0x2077, 0x2078, 0x2079};
    for (char32_t d = 0; d < 10; ++d) {
      m[superscriptDigits[d]] = U'0' + d;
      m[0x2080 + d] = U'0' + d;
    }
    // These code points follow no usable offset, so each is listed. Some letters, such as capital
    // C and small q, have no entry, and a lookup must allow for that.
    const std::pair<char32_t, char32_t> letters[] = {
        // Modifier capitals.
        {0x1D2C, U'A'},
        {0x1D2E, U'B'},
        {0x1D30, U'D'},
        {0x1D31, U'E'},
        {0x1D33, U'G'},
        {0x1D34, U'H'},
        {0x1D35, U'I'},
        {0x1D36, U'J'},
        {0x1D37, U'K'},
        {0x1D38, U'L'},
        {0x1D39, U'M'},
        {0x1D3A, U'N'},
        {0x1D3C, U'O'},
        {0x1D3E, U'P'},
        {0x1D3F, U'R'},
        {0x1D40, U'T'},
        {0x1D41, U'U'},
        {0x2C7D, U'V'},
        {0x1D42, U'W'},
        // Modifier small letters.
        {0x1D43, U'a'},
        {0x1D47, U'b'},
        {0x1D9C, U'c'},
        {0x1D48, U'd'},
        {0x1D49, U'e'},
        {0x1DA0, U'f'},
        {0x1D4D, U'g'},
        {0x02B0, U'h'},
        {0x2071, U'i'},
        {0x02B2, U'j'},
        {0x1D4F, U'k'},
        {0x02E1, U'l'},
        {0x1D50, U'm'},
        {0x207F, U'n'},
        {0x1D52, U'o'},
        {0x1D56, U'p'},
        {0x02B3, U'r'},
        {0x02E2, U's'},
        {0x1D57, U't'},
        {0x1D58, U'u'},
        {0x1D5B, U'v'},
        {0x02B7, U'w'},
        {0x02E3, U'x'},
        {0x02B8, U'y'},
        {0x1DBB, U'z'},
        // Subscript small letters.
        {0x2090, U'a'},
        {0x2091, U'e'},
        {0x2095, U'h'},
        {0x1D62, U'i'},
        {0x2C7C, U'j'},
        {0x2096, U'k'},
        {0x2097, U'l'},
        {0x2098, U'm'},
        {0x2099, U'n'},
        {0x2092, U'o'},
        {0x209A, U'p'},
        {0x1D63, U'r'},
        {0x209B, U's'},
        {0x209C, U't'},
        {0x1D64, U'u'},
        {0x1D65, U'v'},
        {0x2093, U'x'},
    };
    for (const auto& [from, to] : letters) m[from] = to;
    return m;
  }();
  return map;
}

}  // namespace km
