/*
 * Holds the interface language and the translations of resource strings, looked up by the address
 * of the string object. Texts are registered first; TranslateResourceString then searches the
 * dictionary of the current language and falls back to the string's own text, so a string needs a
 * translation only into the language it is not written in. FLock guards the two dictionaries.
 * GetInstance creates the shared object and installs it as the loader for the layers below.
 */
#include "base/LanguageManagerUnit.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace km {

// Written in English, so Russian twins are registered for them and the fallback serves English.
// ToolkitTranslations also uses these texts as keys.
const TResourceString SMsgDlgYes{"Yes"}, SMsgDlgNo{"No"}, SMsgDlgCancel{"Cancel"}, SMsgDlgAbort{"Abort"},
    SMsgDlgRetry{"Retry"}, SMsgDlgIgnore{"Ignore"}, SMsgDlgHelp{"Help"}, SMsgDlgClose{"Close"};

namespace {

template <class Map, class Key>
void AddUnique(Map& aMap, const Key& aKey, const std::string& aText, const std::string& aWhat) {
  // emplace leaves an existing entry alone and answers false, so a second registration is reported
  // instead of being lost unnoticed.
  if (!aMap.emplace(aKey, aText).second) throw std::logic_error("Duplicate " + aWhat + ": " + aText);
}

struct TDialogWord {
  const char* Platform;
  const char* Russian;
};
// Platform becomes a map key exactly as it stands, the "&" of "Yes to &All" included.
constexpr TDialogWord kDialogWords[] = {
    {"All", "Все"},      {"No to All", "Нет для всех"}, {"Yes to &All", "Да для всех"}, {"Warning", "Внимание"},
    {"Error", "Ошибка"}, {"Information", "Информация"}, {"Confirm", "Подтверждение"}};

}  // namespace

void RegisterLanguageManagerTexts() {
  auto& m = TLanguageManager::GetInstance();
  // A second call of this method throws here, as the key is already taken.
  m.AddRussianResourceString(SMsgDlgYes, "Да");
  m.AddRussianResourceString(SMsgDlgNo, "Нет");
  m.AddRussianResourceString(SMsgDlgCancel, "Отмена");
  m.AddRussianResourceString(SMsgDlgAbort, "Прервать");
  m.AddRussianResourceString(SMsgDlgRetry, "Повторить");
  m.AddRussianResourceString(SMsgDlgIgnore, "Игнорировать");
  m.AddRussianResourceString(SMsgDlgHelp, "Помощь");
  m.AddRussianResourceString(SMsgDlgClose, "Закрыть");
  AddEnglishResourceStrings({
      {&SFolderCreateError, "Failed to create folder \"%s\": %s"},
      {&SNoConfigurationFolder,
       "Cannot determine the configuration folder: neither XDG_DATA_HOME nor HOME is set, and "
       "/var/lib/kavexmerovia is not writable!"},
      {&SProgramStartError, "Failed to start \"%s\": %s"},
      {&SServiceCommandError, "Failed to run the service command \"%s\": %s"},
  });
}

void AddEnglishResourceStrings(std::initializer_list<TEnglishText> aTexts) {
  auto& m = TLanguageManager::GetInstance();
  for (const TEnglishText& t : aTexts) m.AddEnglishResourceString(*t.Text, t.English);
}

TLanguageManager& TLanguageManager::GetInstance() {
  // Lives until the process ends. Once it exists, texts of the layers below it translate through it.
  static TLanguageManager* instance = [] {
    auto* manager = new TLanguageManager();
    // The loader must not run before this initialiser has returned: GetInstance would then
    // re-enter the initialisation of its own static.
    SetResourceStringLoader([](const TResourceString& aResString) {
      return TLanguageManager::GetInstance().TranslateResourceString(aResString);
    });
    return manager;
  }();
  return *instance;
}

std::string TLanguageManager::LanguageString() const { return Language() == TLanguage::Russian ? "ru" : "en"; }

void TLanguageManager::AddEnglishResourceString(const TResourceString& aResString, const std::string& aTranslation) {
  std::unique_lock lock(FLock);
  // The key is the object's address, so a copy of a TResourceString with the same text would not
  // be found.
  AddUnique(FEnglishResourceStrings, &aResString, aTranslation, "resource string");
}

void TLanguageManager::AddRussianResourceString(const TResourceString& aResString, const std::string& aTranslation) {
  std::unique_lock lock(FLock);
  AddUnique(FRussianResourceStrings, &aResString, aTranslation, "resource string");
}

std::vector<std::pair<const TResourceString*, std::string>> TLanguageManager::ResourceStringTranslations(
    TLanguage aLanguage) const {
  std::shared_lock lock(FLock);
  const auto& map = aLanguage == TLanguage::English ? FEnglishResourceStrings : FRussianResourceStrings;
  // A copy, made while the lock is still held, so the caller can go through it without one.
  return {map.begin(), map.end()};
}

void TLanguageManager::SetRussianLanguage() { FLanguage = TLanguage::Russian; }
void TLanguageManager::SetEnglishLanguage() { FLanguage = TLanguage::English; }

void TLanguageManager::SetLanguage(TLanguage aLanguage) {
  if (aLanguage == TLanguage::Russian)
    SetRussianLanguage();
  else
    SetEnglishLanguage();
}

void TLanguageManager::SetLanguage(const std::string& aLanguage) {
  // An exact match: "RU", "de" and an empty string all give English.
  SetLanguage(aLanguage == "ru" ? TLanguage::Russian : TLanguage::English);
}

void TLanguageManager::SetSystemLanguage() {
  std::string code;
  // The first variable that is set and not empty decides: with LC_ALL empty, LC_MESSAGES unset and
  // LANG "ru_RU.UTF-8", LANG does. With none, code stays empty, which means English.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      code = v;
      break;
    }
  }
  // "ru_RU.UTF-8" -> "ru"; "C" and "POSIX" name no language.
  code = code.substr(0, code.find_first_of("_.@"));
  SetLanguage(code);
}

std::string TLanguageManager::TranslateResourceString(const TResourceString& aResString) const {
  {
    std::shared_lock lock(FLock);
    const auto& dict = Language() == TLanguage::Russian ? FRussianResourceStrings : FEnglishResourceStrings;
    auto it = dict.find(&aResString);
    if (it != dict.end()) return it->second;
  }
  // Reached when the language has no translation of the string. The test is needed because a
  // std::string cannot be built from a null pointer.
  return aResString.Text ? aResString.Text : "";
}

std::map<std::string, std::string> TLanguageManager::ToolkitTranslations() const {
  const bool russian = Language() == TLanguage::Russian;
  std::map<std::string, std::string> r;
  // English maps each word to itself, so the map has the same keys in both languages.
  for (const auto& w : kDialogWords) r[w.Platform] = russian ? w.Russian : w.Platform;
  // TranslateResourceString takes FLock itself for each caption, so this method must not hold it.
  for (const TResourceString* caption : {&SMsgDlgYes, &SMsgDlgNo, &SMsgDlgCancel, &SMsgDlgAbort, &SMsgDlgRetry,
                                         &SMsgDlgIgnore, &SMsgDlgHelp, &SMsgDlgClose})
    r[caption->Text] = TranslateResourceString(*caption);
  return r;
}

}  // namespace km
