#include "navigation/DevicesTreeSDCardImportUnit.h"

#include <gtest/gtest.h>

#include <string>

namespace km {
namespace {

TEST(DevicesTreeSDCardImport, TechNumberIsExactlyEightDigits) {
  struct TCase {
    std::string Text;
    bool Number;
  };
  for (const TCase& c : {TCase{"12345678", true}, TCase{"00000000", true}, TCase{"1234567", false},
                         TCase{"123456789", false}, TCase{"1234567A", false}, TCase{"1234 678", false},
                         TCase{"", false}, TCase{std::string("1234\0" "678", 8), false},
                         TCase{"１2345678", false}}) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(IsCardTechNumber(c.Text), c.Number);
  }
}

}  // namespace
}  // namespace km
