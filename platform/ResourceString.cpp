/*
 * Holds message texts, lets a loader replace them, and fills their printf conversions from typed
 * arguments. FormatText walks the format, ConversionLength measures each conversion, and
 * TTextArg::Written prints one argument through Printed, with the length modifier chosen from the
 * value held and not from the text. So a loaded text that asks for another type, or for more
 * arguments than were given, does not make printf read an argument wrongly.
 */
#include "platform/ResourceString.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace km {

KM_RESOURCESTRING(SFolderCreateError, "Не удалось создать папку \"%s\": %s");
KM_RESOURCESTRING(SNoConfigurationFolder,
                  "Не удалось определить папку конфигурации: не заданы ни XDG_DATA_HOME, ни HOME, а папка "
                  "/var/lib/kavexmerovia недоступна для записи!");
KM_RESOURCESTRING(SProgramStartError, "Не удалось запустить \"%s\": %s");
KM_RESOURCESTRING(SServiceCommandError, "Не удалось выполнить команду службы \"%s\": %s");

namespace {
// Null means that no loader is installed and the built-in texts are used.
std::atomic<TResourceStringLoader> GLoader{nullptr};
}

void SetResourceStringLoader(TResourceStringLoader aLoader) { GLoader.store(aLoader); }

std::string LoadResString(const TResourceString& aResString) {
  // Loaded once, so the pointer tested is the one called even if another thread swaps it in
  // between.
  if (const TResourceStringLoader loader = GLoader.load()) return loader(aResString);
  return aResString.Text;
}

namespace {

// printf into a string; aFormat is one conversion built by Written, never outside text.
template <class T>
std::string Printed(const std::string& aFormat, T aValue) {
  char buffer[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::snprintf(buffer, sizeof buffer, aFormat.c_str(), aValue);
  if (n < 0) return {};
  // snprintf returns the length without the closing null: 127 characters fit the buffer, 128 need
  // the second pass with 129 bytes.
  if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), aFormat.c_str(), aValue);
#pragma GCC diagnostic pop
  text.resize(static_cast<size_t>(n));
  return text;
}

// Length of the conversion that starts at aFormat[aAt] (a "%"): flags, width, precision, length
// modifier and one conversion character; 0 when none starts there.
size_t ConversionLength(std::string_view aFormat, size_t aAt) {
  // For %-5.2lf the result is 7. A width given as * or a position such as 1$ is not accepted, so
  // those stay plain text and arguments are used strictly in order.
  size_t i = aAt + 1;
  while (i < aFormat.size() && std::strchr("-+ #0'", aFormat[i]) && aFormat[i] != '\0') ++i;
  while (i < aFormat.size() && aFormat[i] >= '0' && aFormat[i] <= '9') ++i;
  if (i < aFormat.size() && aFormat[i] == '.') {
    ++i;
    while (i < aFormat.size() && aFormat[i] >= '0' && aFormat[i] <= '9') ++i;
  }
  while (i < aFormat.size() && aFormat[i] != '\0' && std::strchr("hlLqjzt", aFormat[i])) ++i;
  // strchr also finds the closing null of its list, hence the separate test for a null character.
  if (i < aFormat.size() && aFormat[i] != '\0' && std::strchr("diouxXeEfFgGaAcs%", aFormat[i])) return i + 1 - aAt;
  return 0;
}

}  // namespace

std::string TTextArg::Written(std::string_view aConversion) const {
  const char conversion = aConversion.back();
  // The flags, width and precision as written, without a length modifier: the value's own
  // type decides that.
  std::string spec(aConversion.substr(0, aConversion.size() - 1));
  while (spec.size() > 1 && std::strchr("hlLqjzt", spec.back())) spec.pop_back();
  const bool signedConversion = conversion == 'd' || conversion == 'i';
  const bool unsignedConversion = std::strchr("ouxXc", conversion) != nullptr;
  const bool realConversion = std::strchr("eEfFgGaA", conversion) != nullptr;
  // A value as printf reads an argument of its (promoted) width.
  const auto asSigned = [&] {
    // Below 8 bytes only the low 32 bits count: 0xFFFFFFFF is -1 here and 4294967295 in
    // asUnsigned.
    return FBytes >= 8 ? static_cast<long long>(FBits) : static_cast<long long>(static_cast<int32_t>(FBits));
  };
  const auto asUnsigned = [&] {
    return FBytes >= 8 ? static_cast<unsigned long long>(FBits) : static_cast<unsigned long long>(FBits & 0xFFFFFFFFu);
  };
  switch (FKind) {
    case TKind::Text:
      if (conversion == 's') return Printed(spec + "s", std::string(FText).c_str());
      // Under another conversion, such as %d, the text goes in whole, without padding.
      return std::string(FText);
    case TKind::Signed:
    case TKind::Unsigned:
      if (signedConversion) return Printed(spec + "lld", asSigned());
      if (conversion == 'c') return Printed(spec + "c", static_cast<int>(FBits & 0xFF));
      if (unsignedConversion) return Printed(spec + "ll" + conversion, asUnsigned());
      if (realConversion)
        return Printed(spec + conversion,
                       FKind == TKind::Signed ? static_cast<double>(asSigned()) : static_cast<double>(asUnsigned()));
      // An integer under %s ends here: plain decimal, with flags, width and precision dropped.
      return FKind == TKind::Signed ? std::to_string(asSigned()) : std::to_string(asUnsigned());
    case TKind::Real:
      if (realConversion) return Printed(spec + conversion, FReal);
      // A real is not cut to an integer: 2.5 under %d comes out as 2.5.
      return Printed("%g", FReal);
  }
  return {};
}

std::string FormatText(std::string_view aFormat, std::initializer_list<TTextArg> aArgs) {
  std::string result;
  auto arg = aArgs.begin();
  for (size_t i = 0; i < aFormat.size(); ++i) {
    const size_t length = aFormat[i] == '%' ? ConversionLength(aFormat, i) : 0;
    if (length == 0) {
      result += aFormat[i];
      continue;
    }
    const std::string_view conversion = aFormat.substr(i, length);
    if (conversion == "%%") {
      result += '%';
    } else if (arg != aArgs.end()) {
      result += (arg++)->Written(conversion);
    } else {
      // With too few arguments the conversion stays visible: "%s: %s" given only "a" becomes "a:
      // %s". Surplus arguments are ignored.
      result += conversion;
    }
    // The loop's own step adds the last one: a %s at 0 sets i to 1, then the loop moves it to 2.
    i += length - 1;
  }
  return result;
}

std::string LoadResStringFormat(const TResourceString& aResString, std::initializer_list<TTextArg> aArgs) {
  return FormatText(LoadResString(aResString), aArgs);
}

}  // namespace km
