/*
 * Trims, folds, splits, joins, converts and formats text without keeping any state between calls.
 * Checking, repairing and converting UTF-8 all rest on DecodeUTF8, so they agree on which bytes
 * are valid, and AppendUTF8 is its counterpart for writing. One CP1251 table serves both
 * directions, read by index towards UTF-8 and searched by value on the way back.
 * SettingsTextToUTF8 joins the two halves: it tests for UTF-8 first and converts only what fails.
 */
#include "base/StringUtils.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace km {
namespace {
// A zero byte counts as space too. Bytes from 0x80 up do not match, so trimming cannot cut into a
// multi-byte UTF-8 character.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\0'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Unicode code points of CP1251 bytes 0x80..0xFF (0 where the code page has none).
constexpr uint16_t kCP1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when it is invalid.
size_t DecodeUTF8(std::string_view s, size_t i, uint32_t& cp) {
  // The caller guarantees i < s.size(). Bytes are made unsigned because a signed char from 0x80 up
  // would be negative and pass for ASCII below. After a return of 0, cp may hold a partial value.
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t len;
  // The smallest code point that needs this many bytes, used below to refuse overlong forms: C0 AF
  // would decode to 0x2F, which is under 0x80.
  uint32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Tested before the following bytes are read, so a character cut off at the end of the text
  // counts as invalid instead of being read past the view.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: D0 96 starts with 0x10 and becomes 0x10 << 6 | 0x16 =
    // 0x416.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Surrogate halves and values above 0x10FFFF are no characters in UTF-8, even when their bytes
  // are well formed.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}
}  // namespace

// The number of bytes follows from the size of the code: U+0416 gives D0 96. The code is not
// checked, so callers have to pass a valid code point.
void AppendUTF8(std::string& aText, char32_t aCode) {
  if (aCode < 0x80) {
    aText += static_cast<char>(aCode);
  } else if (aCode < 0x800) {
    aText += static_cast<char>(0xC0 | (aCode >> 6));
    aText += static_cast<char>(0x80 | (aCode & 0x3F));
  } else if (aCode < 0x10000) {
    aText += static_cast<char>(0xE0 | (aCode >> 12));
    aText += static_cast<char>(0x80 | ((aCode >> 6) & 0x3F));
    aText += static_cast<char>(0x80 | (aCode & 0x3F));
  } else {
    aText += static_cast<char>(0xF0 | (aCode >> 18));
    aText += static_cast<char>(0x80 | ((aCode >> 12) & 0x3F));
    aText += static_cast<char>(0x80 | ((aCode >> 6) & 0x3F));
    aText += static_cast<char>(0x80 | (aCode & 0x3F));
  }
}

std::string ExceptionText(const std::exception_ptr& aException) {
  if (!aException) return {};
  try {
    // Rethrowing is the way to reach the object behind an exception_ptr; the message is copied
    // into the result before the handler ends.
    std::rethrow_exception(aException);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  // For a text of nothing but spaces i equals the size, and substr gives an empty text there.
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsSpace(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

// TrimLeft reads a view of TrimRight's temporary string, which lives until the whole expression is
// done.
std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string LowerCaseASCII(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Lower(c);
  return r;
}

std::string UpperCaseASCII(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Upper(c);
  return r;
}

// Only ASCII letters are folded; other bytes, those of UTF-8 characters included, must match
// exactly.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool StartsText(std::string_view aPrefix, std::string_view s) {
  // An empty prefix matches every text.
  return s.size() >= aPrefix.size() && SameText(aPrefix, s.substr(0, aPrefix.size()));
}

std::vector<std::string> SplitString(std::string_view s, char aSeparator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t pos = s.find(aSeparator, start);
    // Empty parts are kept, so n separators give n + 1 parts: "a;;b" gives "a", "" and "b", and an
    // empty text gives one empty part.
    parts.emplace_back(s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return parts;
}

std::string JoinStrings(const std::vector<std::string>& aItems, std::string_view aSeparator) {
  std::string r;
  for (size_t i = 0; i < aItems.size(); ++i) {
    if (i) r += aSeparator;
    r += aItems[i];
  }
  return r;
}

std::string ReplaceAll(std::string s, std::string_view aFrom, std::string_view aTo) {
  // An empty text is found at every position, so the loop below would never end.
  if (aFrom.empty()) return s;
  size_t pos = 0;
  while ((pos = s.find(aFrom, pos)) != std::string::npos) {
    s.replace(pos, aFrom.size(), aTo);
    // Steps over the inserted text, so that it is not searched again: "a" replaced by "aa" turns
    // "aba" into "aabaa".
    pos += aTo.size();
  }
  return s;
}

bool IsValidUTF8(std::string_view s) {
  uint32_t cp;
  for (size_t i = 0; i < s.size();) {
    size_t n = DecodeUTF8(s, i, cp);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::string SanitizeUTF8(std::string_view s) {
  if (IsValidUTF8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  uint32_t cp;
  for (size_t i = 0; i < s.size();) {
    size_t n = DecodeUTF8(s, i, cp);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // Moves on by a single byte, so a valid character right after a broken one is kept; a lone
      // E2 82 at the end becomes two replacement marks.
      ++i;
    }
  }
  return out;
}

std::string SettingsTextToUTF8(std::string aText) {
  // The mark is looked for at the very start only, and it stays in the returned text.
  if (aText.rfind("\xEF\xBB\xBF", 0) != 0 && !IsValidUTF8(aText)) return CP1251ToUTF8(aText);
  return aText;
}

std::string CP1251ToUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char ch : s) {
    uint8_t c = static_cast<uint8_t>(ch);
    // Byte 0xC6 reads entry 0x46 of the table, 0x0416. An entry of 0, as for byte 0x98, ends in
    // the '?' branch.
    if (c < 0x80)
      out += ch;
    else if (uint16_t cp = kCP1251High[c - 0x80])
      AppendUTF8(out, cp);
    else
      out += '?';
  }
  return out;
}

std::string UTF8ToCP1251(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  uint32_t cp;
  for (size_t i = 0; i < s.size();) {
    size_t n = DecodeUTF8(s, i, cp);
    if (!n) {
      out += '?';
      ++i;
      continue;
    }
    i += n;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    char mapped = '?';
    // cp is at least 0x80 here, so the table's 0 entry cannot match. U+0416 is found at 70, which
    // gives byte 0xC6.
    for (int k = 0; k < 128; ++k)
      if (kCP1251High[k] == cp) {
        mapped = static_cast<char>(0x80 + k);
        break;
      }
    out += mapped;
  }
  return out;
}

std::string Format(const char* aFormat, ...) {
  va_list args;
  va_start(args, aFormat);
  // The measuring call uses up its argument list, so it gets a copy and the original is left for
  // the real one.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, aFormat, copy);
  va_end(copy);
  std::string r;
  if (n > 0) {
    // vsnprintf also writes a closing zero that n does not count; the extra byte makes room for it
    // and is cut off afterwards. An empty result or a formatting error (n below 0) gives an empty
    // text.
    r.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(r.data(), r.size(), aFormat, args);
    r.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return r;
}

}  // namespace km
