#pragma once
// Texts the system shows are designed in Russian and translated at run time. The translator
// lives above this layer; it hands itself down through SetResourceStringLoader, so texts raised
// by the platform layer reach the user in the chosen language too. Until it does, a text loads
// as designed.
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace km {

// A resource string: its Russian text; its address is its identifier.
struct TResourceString {
  const char* Text;
};

using TResourceStringLoader = std::string (*)(const TResourceString& aResString);
void SetResourceStringLoader(TResourceStringLoader aLoader);

// The text of a resource string in the current language; any thread.
std::string LoadResString(const TResourceString& aResString);

// One argument of a filled text: a text or a number. It carries its kind, so a text whose
// translation asks for another kind than the caller gives can never read the wrong thing.
class TTextArg {
 public:
  enum class TKind : uint8_t { Text, Signed, Unsigned, Real };

  TTextArg(std::string_view aText) : FKind(TKind::Text), FText(aText) {}
  TTextArg(const std::string& aText) : FKind(TKind::Text), FText(aText) {}
  TTextArg(const char* aText) : FKind(TKind::Text), FText(aText ? aText : "") {}
  template <std::integral T>
  TTextArg(T aValue)
      : FKind(std::is_signed_v<T> ? TKind::Signed : TKind::Unsigned),
        FBits(static_cast<uint64_t>(aValue)),
        FBytes(sizeof(T) < sizeof(int) ? sizeof(int) : sizeof(T)) {}
  TTextArg(double aValue) : FKind(TKind::Real), FReal(aValue) {}

  // The argument as the conversion aConversion ("%s", "%-8d", "%.2f", "%08x"...) writes it; an
  // argument of another kind than the conversion asks for is written in its own plain form.
  std::string Written(std::string_view aConversion) const;

 private:
  TKind FKind;
  std::string_view FText;
  uint64_t FBits = 0;
  double FReal = 0;
  size_t FBytes = 0;
};

// aFormat with each printf conversion ("%s", "%d", "%.0f", "%08x"...) replaced by the next
// argument, written as the conversion says, and "%%" by "%". A conversion without an argument
// left, and a "%" that starts no conversion, stay as written; surplus arguments are dropped.
std::string FormatText(std::string_view aFormat, std::initializer_list<TTextArg> aArgs);

// The text in the current language filled by FormatText: the one way to fill a text whose
// translation is chosen at run time.
std::string LoadResStringFormat(const TResourceString& aResString, std::initializer_list<TTextArg> aArgs);

// Texts of this layer (their English twins are registered with the translator's texts).
extern const TResourceString SFolderCreateError, SNoConfigurationFolder, SProgramStartError, SServiceCommandError;

}  // namespace km

// Declares a Russian resource text. In a header use KM_RESOURCESTRING_EXTERN + a definition in the .cpp.
#define KM_RESOURCESTRING(name, text) \
  const ::km::TResourceString name { text }
#define KM_RESOURCESTRING_EXTERN(name) extern const ::km::TResourceString name
