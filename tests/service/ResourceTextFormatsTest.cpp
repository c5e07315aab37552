// Every text with a twin in the other language is used as a format: both must carry the same
// conversions in the same order. This program's main has registered every library below the
// service.
#include "tests/support/ResourceTextFormats.h"

#include <gtest/gtest.h>

namespace km {
namespace {

using test::Conversions;
using test::Joined;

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
  // The libraries' registration ran: the journal's vocabulary alone has over a hundred texts.
  EXPECT_GT(test::ExpectEveryTwinCarriesTheConversionsOfItsText(), 200u);
}

}  // namespace
}  // namespace km
