#pragma once
// The process-wide translator. Texts are designed in Russian; each module registers the
// English twins of its texts when it starts, and every load of a text goes through here.
//
// Declaring a text once and loading it in the current language:
//   KM_RESOURCESTRING(SDeviceNotFound, "Прибор не найден!");           // in a .cpp or header
//   KM_ENGLISH(SDeviceNotFound, "Device not found!");                  // in the module's .cpp
//   throw std::runtime_error(LoadResString(SDeviceNotFound));
#include <atomic>
#include <map>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace km {

// A resource string: its Russian text; its address is its identifier.
struct TResourceString {
  const char* Text;
};

class TLanguageManager {
 public:
  enum class TLanguage { Russian = 0, English = 1 };

  static TLanguageManager& GetInstance();

  TLanguage Language() const { return FLanguage.load(); }
  // "ru" or "en".
  std::string LanguageString() const;

  // Registering the same key twice is a defect of the registering module: it raises.
  void AddEnglishUIString(const std::string& aOriginal, const std::string& aTranslation);
  void AddRussianUIString(const std::string& aOriginal, const std::string& aTranslation);
  void AddEnglishResourceString(const TResourceString& aResString, const std::string& aTranslation);
  void AddRussianResourceString(const TResourceString& aResString, const std::string& aTranslation);

  void SetRussianLanguage();
  void SetEnglishLanguage();
  void SetLanguage(TLanguage aLanguage);
  // Exactly "ru" selects Russian; any other code, the empty one included, English.
  void SetLanguage(const std::string& aLanguage);
  // From the locale of the environment (LC_ALL, LC_MESSAGES, LANG); English when none is set.
  void SetSystemLanguage();

  // The text of a resource string in the current language; any thread.
  std::string TranslateResourceString(const TResourceString& aResString) const;
  // The registered text of an interface key in the current language, or aDesigned.
  std::string TranslateUIString(const std::string& aKey, const std::string& aDesigned) const;
  // Key=value lines of the current language's interface dictionary and the platform's dialog
  // words, for the toolkit's own dialogs.
  std::map<std::string, std::string> ToolkitTranslations() const;

 private:
  TLanguageManager() = default;
  std::atomic<TLanguage> FLanguage{TLanguage::Russian};
  mutable std::shared_mutex FLock;
  std::unordered_map<std::string, std::string> FRussianUIStrings;
  std::unordered_map<std::string, std::string> FEnglishUIStrings;
  std::unordered_map<const TResourceString*, std::string> FRussianResourceStrings;
  std::unordered_map<const TResourceString*, std::string> FEnglishResourceStrings;
};

inline std::string LoadResString(const TResourceString& aResString) {
  return TLanguageManager::GetInstance().TranslateResourceString(aResString);
}

// The platform's captions of message-box buttons (English resource texts with Russian twins).
extern const TResourceString SMsgDlgYes, SMsgDlgNo, SMsgDlgCancel, SMsgDlgAbort, SMsgDlgRetry, SMsgDlgIgnore,
    SMsgDlgHelp, SMsgDlgClose;

namespace detail {
struct TEnglishRegistration {
  TEnglishRegistration(const TResourceString& aResString, const char* aTranslation) {
    TLanguageManager::GetInstance().AddEnglishResourceString(aResString, aTranslation);
  }
};
}  // namespace detail

}  // namespace km

// Declares a Russian resource text. In a header use KM_RESOURCESTRING_EXTERN + a definition in the .cpp.
#define KM_RESOURCESTRING(name, text) const ::km::TResourceString name{text}
#define KM_RESOURCESTRING_EXTERN(name) extern const ::km::TResourceString name
// Registers the English twin at module start (namespace scope, once per text).
#define KM_ENGLISH(name, text) \
  static const ::km::detail::TEnglishRegistration km_english_registration_##name{name, text}
