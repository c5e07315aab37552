// Every text of the whole desktop program, its windows and dialogs included, checked against its
// twin.
#include "dialogs/ui/DialogsUiRegistrationUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"
#include "tests/support/ResourceTextFormats.h"

#include <gtest/gtest.h>

namespace km {
namespace {

TEST(DesktopResourceTextFormats, EveryTwinOfTheWholeProgramCarriesTheConversionsOfItsText) {
  // As the program's entry does: the libraries above the shell register theirs and everything below.
  RegisterStatisticsUiClasses();
  RegisterDialogsUiClasses();
  EXPECT_GT(test::ExpectEveryTwinCarriesTheConversionsOfItsText(), 1000u);
}

}  // namespace
}  // namespace km
