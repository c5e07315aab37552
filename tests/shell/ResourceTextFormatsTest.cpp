// The desktop program registers the texts of every library, its windows and dialogs included:
// here every text of the whole system is checked against its twin.
#include "tests/support/ResourceTextFormats.h"

#include <gtest/gtest.h>

namespace km {
namespace {

TEST(DesktopResourceTextFormats, EveryTwinOfTheWholeProgramCarriesTheConversionsOfItsText) {
  EXPECT_GT(test::ExpectEveryTwinCarriesTheConversionsOfItsText(), 1000u);
}

}  // namespace
}  // namespace km
