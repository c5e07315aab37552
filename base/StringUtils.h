#pragma once
// Small text helpers shared by every module (UTF-8 throughout).
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace km {

std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
// ASCII case folding; names and keys of the system are ASCII.
// "0" to "9" only, whatever the locale.
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";
// The value of one hexadecimal digit of either case, -1 for any other character.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string LowerCaseASCII(std::string_view s);
std::string UpperCaseASCII(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view aPrefix, std::string_view s);
std::vector<std::string> SplitString(std::string_view s, char aSeparator);
std::string JoinStrings(const std::vector<std::string>& aItems, std::string_view aSeparator);
std::string ReplaceAll(std::string s, std::string_view aFrom, std::string_view aTo);

// Every invalid UTF-8 sequence replaced by U+FFFD, so that text from files and wires never
// carries broken bytes into JSON, databases or windows.
std::string SanitizeUTF8(std::string_view s);
bool IsValidUTF8(std::string_view s);
// Appends the UTF-8 bytes of one code point.
void AppendUTF8(std::string& aText, char32_t aCode);

// The message a caught exception carries ("unknown exception" when it is no std::exception);
// empty when there is none.
std::string ExceptionText(const std::exception_ptr& aException);

// CP1251 (the instruments' single-byte code page) to UTF-8 and back; characters CP1251 has
// no code for become '?'.
std::string CP1251ToUTF8(std::string_view s);
std::string UTF8ToCP1251(std::string_view s);
// The text of a settings file as UTF-8: with a byte-order mark, or when it is valid UTF-8, as it
// is; otherwise it was written by a system whose code page was CP1251 and is converted.
std::string SettingsTextToUTF8(std::string aText);

// Printf-style formatting into a std::string.
std::string Format(const char* aFormat, ...) __attribute__((format(printf, 1, 2)));

}  // namespace km
