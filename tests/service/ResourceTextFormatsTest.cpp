// Every text with a twin in the other language is used as a format: both must carry the same
// conversions in the same order, or switching the language feeds an argument to the wrong
// conversion. This program's main has registered every library below the service.
#include "base/LanguageManagerUnit.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace km {
namespace {

// The conversions of a printf format in order ("%%" included: it changes what
// the text shows).
std::vector<std::string> Conversions(const std::string& aFormat) {
  static const std::regex conversion(R"(%[-+ #0']*(\*|\d+)?(\.(\*|\d*))?(hh|h|ll|l|L|q|j|z|Z|t)?[diouxXeEfFgGaAcCsSpn%])");
  std::vector<std::string> result;
  for (auto it = std::sregex_iterator(aFormat.begin(), aFormat.end(), conversion); it != std::sregex_iterator(); ++it)
    result.push_back(it->str());
  return result;
}

std::string Joined(const std::vector<std::string>& aItems) {
  std::string result;
  for (const auto& item : aItems) result += item + " ";
  return result;
}

TEST(ResourceTextFormats, ConversionsReadInOrder) {
  struct {
    const char* format;
    const char* expected;
  } cases[] = {
      {"Прибор \"%s\" {%s}", "%s %s "},
      {"%d из %u, %.2f%%, %-10s %5.1e %lld %zu", "%d %u %.2f %% %-10s %5.1e %lld %zu "},
      {"без подстановок", ""},
      {"100 % готово", ""},  // a lone percent before a space is no conversion of printf either
  };
  for (const auto& c : cases) EXPECT_EQ(Joined(Conversions(c.format)), c.expected) << c.format;
}

TEST(ResourceTextFormats, EveryTwinCarriesTheConversionsOfItsDesignedText) {
  auto& manager = TLanguageManager::GetInstance();
  size_t checked = 0;
  for (auto language : {TLanguageManager::TLanguage::English, TLanguageManager::TLanguage::Russian})
    for (const auto& [text, twin] : manager.ResourceStringTranslations(language)) {
      EXPECT_EQ(Joined(Conversions(text->Text)), Joined(Conversions(twin)))
          << "designed: " << text->Text << "\ntwin:     " << twin;
      ++checked;
    }
  // The libraries' registration ran: the journal's vocabulary alone has over a hundred texts.
  EXPECT_GT(checked, 200u);
}

}  // namespace
}  // namespace km
