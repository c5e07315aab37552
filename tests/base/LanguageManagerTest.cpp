/*
 * Checks that the process-wide language manager switches resource strings, button captions and
 * toolkit translations between Russian and English. Strings are declared in Russian and an English
 * twin is registered separately, so a lookup depends on both the current language and the
 * registered twins. Because the manager is shared, each test holds a guard that returns it to
 * Russian.
 */
#include "base/LanguageManagerUnit.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace km {
namespace {

KM_RESOURCESTRING(STestTranslated, "Прибор не найден!");
KM_RESOURCESTRING(STestUntranslated, "Только по-русски");

struct TLanguageRestore {
  // Runs however the test ends, including by an exception, so later tests start in Russian.
  ~TLanguageRestore() { TLanguageManager::GetInstance().SetLanguage(TLanguageManager::TLanguage::Russian); }
};

class LanguageManager : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static std::once_flag once;
    // Registering a second twin for the same string raises, and suite setup can run again in one
    // process when tests are repeated, hence the once flag.
    std::call_once(once, [] { AddEnglishResourceStrings({{&STestTranslated, "Device not found!"}}); });
  }
};

TEST_F(LanguageManager, SwitchingGivesTwinAndBack) {
  TLanguageRestore restore;
  auto& lm = TLanguageManager::GetInstance();
  lm.SetLanguage(TLanguageManager::TLanguage::English);
  EXPECT_EQ(LoadResString(STestTranslated), "Device not found!");
  // Without an English twin the Russian text is returned, not an empty string.
  EXPECT_EQ(LoadResString(STestUntranslated), "Только по-русски");
  std::string fromThread;
  // The language applies to all threads, not just the one that set it. The join also makes reading
  // fromThread afterwards free of a race.
  std::thread([&] { fromThread = LoadResString(STestTranslated); }).join();
  EXPECT_EQ(fromThread, "Device not found!");
  EXPECT_EQ(lm.LanguageString(), "en");

  lm.SetLanguage(TLanguageManager::TLanguage::Russian);
  EXPECT_EQ(LoadResString(STestTranslated), "Прибор не найден!");
  EXPECT_EQ(lm.LanguageString(), "ru");
}

TEST_F(LanguageManager, PlatformButtonCaptions) {
  TLanguageRestore restore;
  auto& lm = TLanguageManager::GetInstance();
  lm.SetLanguage(TLanguageManager::TLanguage::Russian);
  // The three arrays run in parallel: index i is the same button in each, so a new caption needs
  // an entry in all of them and a higher loop bound.
  const TResourceString* buttons[] = {&SMsgDlgYes,   &SMsgDlgNo,     &SMsgDlgCancel, &SMsgDlgAbort,
                                      &SMsgDlgRetry, &SMsgDlgIgnore, &SMsgDlgHelp,   &SMsgDlgClose};
  const char* russian[] = {"Да", "Нет", "Отмена", "Прервать", "Повторить", "Игнорировать", "Помощь", "Закрыть"};
  const char* english[] = {"Yes", "No", "Cancel", "Abort", "Retry", "Ignore", "Help", "Close"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(LoadResString(*buttons[i]), russian[i]);
  lm.SetLanguage(TLanguageManager::TLanguage::English);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(LoadResString(*buttons[i]), english[i]);
  // The table is keyed by the English text, so in English a key maps to itself.
  EXPECT_EQ(lm.ToolkitTranslations().at("Warning"), "Warning");
  EXPECT_EQ(lm.ToolkitTranslations().at("Cancel"), "Cancel");
  lm.SetLanguage(TLanguageManager::TLanguage::Russian);
  EXPECT_EQ(lm.ToolkitTranslations().at("Warning"), "Внимание");
  // The toolkit's own buttons take the same captions as the message boxes.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(lm.ToolkitTranslations().at(english[i]), russian[i]);
}

TEST_F(LanguageManager, LanguageCodes) {
  TLanguageRestore restore;
  auto& lm = TLanguageManager::GetInstance();
  struct {
    const char* code;
    TLanguageManager::TLanguage expected;
  } cases[] = {{"ru", TLanguageManager::TLanguage::Russian},
               {"RU", TLanguageManager::TLanguage::English},
               {"en", TLanguageManager::TLanguage::English},
               {"de", TLanguageManager::TLanguage::English},
               {"", TLanguageManager::TLanguage::English}};
  // Only the exact lower-case "ru" selects Russian; "RU", an unrelated code and an empty one all
  // give English. Each case starts from the other language so that the call has to make the
  // change.
  for (auto c : cases) {
    lm.SetLanguage(TLanguageManager::TLanguage::Russian == c.expected ? TLanguageManager::TLanguage::English
                                                                      : TLanguageManager::TLanguage::Russian);
    lm.SetLanguage(std::string(c.code));
    EXPECT_EQ(lm.Language(), c.expected) << c.code;
  }
}

TEST_F(LanguageManager, DuplicateTwinRaises) {
  TLanguageRestore restore;
  auto& lm = TLanguageManager::GetInstance();
  EXPECT_THROW(lm.AddEnglishResourceString(STestTranslated, "again"), std::logic_error);
  lm.SetLanguage(TLanguageManager::TLanguage::English);
  // The refused registration leaves the first twin in place.
  EXPECT_EQ(LoadResString(STestTranslated), "Device not found!");
}

}  // namespace
}  // namespace km
