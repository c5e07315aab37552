#pragma once
// Texts the system shows are designed in Russian and translated at run time. The translator
// lives above this layer; it hands itself down through SetResourceStringLoader, so texts raised
// by the platform layer reach the user in the chosen language too. Until it does, a text loads
// as designed.
#include <initializer_list>
#include <string>
#include <string_view>

namespace km {

// A resource string: its Russian text; its address is its identifier.
struct TResourceString {
  const char* Text;
};

using TResourceStringLoader = std::string (*)(const TResourceString& aResString);
void SetResourceStringLoader(TResourceStringLoader aLoader);

// The text of a resource string in the current language; any thread.
std::string LoadResString(const TResourceString& aResString);

// The text in the current language with each "%s" replaced by the next argument, in order.
std::string LoadResStringFormat(const TResourceString& aResString, std::initializer_list<std::string_view> aArgs);

// Texts of this layer (their English twins are registered with the translator's texts).
extern const TResourceString SFolderCreateError, SNoConfigurationFolder, SProgramStartError, SServiceCommandError;

}  // namespace km

// Declares a Russian resource text. In a header use KM_RESOURCESTRING_EXTERN + a definition in the .cpp.
#define KM_RESOURCESTRING(name, text) const ::km::TResourceString name{text}
#define KM_RESOURCESTRING_EXTERN(name) extern const ::km::TResourceString name
