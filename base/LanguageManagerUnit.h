#pragma once
// The process-wide translator. Texts are designed in Russian; each module hands the English
// twins of its texts over in a function its library's Register…Classes() call makes, and every
// load of a text goes through here.
//
// Declaring a text once and loading it in the current language:
//   KM_RESOURCESTRING(SDeviceNotFound, "Прибор не найден!");           // in a .cpp or header
//   void RegisterDevicesTexts() {                                      // in the module's .cpp
//     AddEnglishResourceStrings({{&SDeviceNotFound, "Device not found!"}});
//   }
//   throw std::runtime_error(LoadResString(SDeviceNotFound));
#include "platform/ResourceString.h"

#include <atomic>
#include <initializer_list>
#include <map>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace km {

class TLanguageManager {
 public:
  enum class TLanguage { Russian = 0, English = 1 };

  static TLanguageManager& GetInstance();

  TLanguage Language() const { return FLanguage.load(); }
  // "ru" or "en".
  std::string LanguageString() const;

  // Registering the same text twice is a defect of the registering module: it raises.
  void AddEnglishResourceString(const TResourceString& aResString, const std::string& aTranslation);
  void AddRussianResourceString(const TResourceString& aResString, const std::string& aTranslation);

  void SetRussianLanguage();
  void SetEnglishLanguage();
  void SetLanguage(TLanguage aLanguage);
  // Exactly "ru" selects Russian; any other code, the empty one included, English.
  void SetLanguage(const std::string& aLanguage);
  // From the locale of the environment (LC_ALL, LC_MESSAGES, LANG); English when none is set.
  void SetSystemLanguage();

  // The resource strings with a registered twin in aLanguage, each with that twin (read-only view
  // for checks over every registered text).
  std::vector<std::pair<const TResourceString*, std::string>> ResourceStringTranslations(TLanguage aLanguage) const;

  // The text of a resource string in the current language; any thread.
  std::string TranslateResourceString(const TResourceString& aResString) const;
  // The toolkit's own words (dialog titles and standard button captions, by their English
  // text) in the current language, for the toolkit's own dialogs.
  std::map<std::string, std::string> ToolkitTranslations() const;

 private:
  TLanguageManager() = default;
  std::atomic<TLanguage> FLanguage{TLanguage::Russian};
  mutable std::shared_mutex FLock;
  std::unordered_map<const TResourceString*, std::string> FRussianResourceStrings;
  std::unordered_map<const TResourceString*, std::string> FEnglishResourceStrings;
};

// The platform's captions of message-box buttons (English resource texts with Russian twins).
extern const TResourceString SMsgDlgYes, SMsgDlgNo, SMsgDlgCancel, SMsgDlgAbort, SMsgDlgRetry, SMsgDlgIgnore,
    SMsgDlgHelp, SMsgDlgClose;

// One row of a module's table of English twins.
struct TEnglishText {
  const TResourceString* Text;
  const char* English;
};
// Registers a module's English twins; a text registered twice raises, as AddEnglishResourceString.
void AddEnglishResourceStrings(std::initializer_list<TEnglishText> aTexts);

}  // namespace km
