/*
 * Supplies the decimal separator for texts shown to people and formats numbers with it. The
 * environment is consulted once, on first use, and the result stays in one atomic shared by all
 * threads, so later changes to the variables have no effect until SetDecimalSeparator replaces it.
 */
#include "base/FormatSettingsUnit.h"

#include "base/NumberFormat.h"

#include <atomic>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>

namespace km {

namespace {

char SeparatorFromEnvironment() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    // An empty variable counts as unset, and the search goes on to the next.
    const char* value = std::getenv(variable);
    if (value && *value) {
      name = value;
      break;
    }
  }
  if (!name) return '.';
  // The process locale stays "C" so that parsing everywhere is invariant; the user's locale
  // is asked without installing it.
  locale_t locale = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return '.';
  const char* radix = nl_langinfo_l(RADIXCHAR, locale);
  // Copied out before freelocale, since radix may point into the locale's data.
  char result = (radix && (radix[0] == ',' || radix[0] == '.') && radix[1] == 0) ? radix[0] : '.';
  freelocale(locale);
  return result;
}

std::atomic<char>& Separator() {
  static std::atomic<char> separator{SeparatorFromEnvironment()};
  return separator;
}

}  // namespace

char DecimalSeparator() { return Separator().load(); }

void SetDecimalSeparator(char aSeparator) { Separator().store(aSeparator); }

std::string FormatFloatLocale(double aValue, int aDecimals) {
  std::string s = FloatToStrFixed(aValue, aDecimals);
  char separator = DecimalSeparator();
  if (separator != '.')
    for (char& c : s)
      if (c == '.') c = separator;
  return s;
}

}  // namespace km
