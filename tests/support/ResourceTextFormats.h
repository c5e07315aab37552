#pragma once
// Every text with a twin in the other language is used as a format: both must carry the same
// conversions in the same order, or switching the language feeds an argument to the wrong
// conversion. A test program checks every text its libraries registered.
#include "base/LanguageManagerUnit.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace km::test {

// The conversions of a printf format in order ("%%" included: it changes what the text shows).
inline std::vector<std::string> Conversions(const std::string& aFormat) {
  static const std::regex conversion(
      R"(%[-+ #0']*(\*|\d+)?(\.(\*|\d*))?(hh|h|ll|l|L|q|j|z|Z|t)?[diouxXeEfFgGaAcCsSpn%])");
  std::vector<std::string> result;
  for (auto it = std::sregex_iterator(aFormat.begin(), aFormat.end(), conversion); it != std::sregex_iterator(); ++it)
    result.push_back(it->str());
  return result;
}

inline std::string Joined(const std::vector<std::string>& aItems) {
  std::string result;
  for (const auto& item : aItems) result += item + " ";
  return result;
}

// Checks every registered text against its twins in both languages; returns how many pairs.
inline size_t ExpectEveryTwinCarriesTheConversionsOfItsText() {
  auto& manager = TLanguageManager::GetInstance();
  size_t checked = 0;
  for (auto language : {TLanguageManager::TLanguage::English, TLanguageManager::TLanguage::Russian})
    for (const auto& [text, twin] : manager.ResourceStringTranslations(language)) {
      EXPECT_EQ(Joined(Conversions(text->Text)), Joined(Conversions(twin)))
          << "designed: " << text->Text << "\ntwin:     " << twin;
      ++checked;
    }
  return checked;
}

}  // namespace km::test
