/*
 * Checks what AutoreportSettingsState derives from plain input: whether OK may be pressed, which
 * controls are usable and what colour the folder gets. Each call takes one input struct and
 * returns one state, so no window is needed and the cases do not depend on each other. Folder
 * cases run against a real temporary directory.
 */
#include "statistics/AutoreportSettingsModelUnit.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace km {
namespace {

TEST(AutoreportSettingsState, OKNeedsAFormatAndAUsableDestinationWhileActive) {
  test::TTempFolder folder;
  const std::string missing = folder.File("missing");
  // Fields a case leaves out keep their defaults. FormatsValid has to default to true, or the
  // active cases that expect OK without naming it would fail.
  struct TCase {
    TAutoreportSettingsInput Input;
    bool OK;
  } cases[] = {
      {{.Active = false, .FormatsValid = false}, true},  // inactive: saved with anything
      {{.Active = true, .FormatsValid = false, .SendViaEmail = true, .RecipientsListChecked = true}, false},
      {{.Active = true, .FormatsValid = true}, false},  // no destination
      {{.Active = true, .SendViaEmail = true, .RecipientsListChecked = false}, false},
      {{.Active = true, .SendViaEmail = false, .RecipientsListChecked = true}, false},
      {{.Active = true, .SendViaEmail = true, .RecipientsListChecked = true}, true},
      {{.Active = true, .SaveToFolder = true, .SaveFolder = missing}, false},
      {{.Active = true, .SaveToFolder = true, .SaveFolder = ""}, false},
      {{.Active = true, .SaveToFolder = true, .SaveFolder = folder.Path()}, true},
      {{.Active = true, .SaveToFolder = false, .SaveFolder = folder.Path()}, false},
      {{.Active = true, .SendViaEmail = true, .SaveToFolder = true, .SaveFolder = folder.Path()}, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(AutoreportSettingsState(cases[i].Input).OKEnabled, cases[i].OK) << "case " << i;
}

TEST(AutoreportSettingsState, EnablesAndColoursByTheBoxes) {
  test::TTempFolder folder;
  // The recipients list follows its own box: it is enabled here although the window is inactive
  // and its other controls are not.
  TAutoreportSettingsState state = AutoreportSettingsState({.Active = false, .SendViaEmail = true});
  EXPECT_FALSE(state.ControlsEnabled);
  EXPECT_TRUE(state.RecipientsListEnabled);
  EXPECT_FALSE(state.SaveFolderEnabled);
  EXPECT_EQ(state.FolderColor, 0xFF000000u);  // a folder not asked for is not red
  // Nothing creates "x" in the folder, so a requested folder that does not exist turns red.
  state = AutoreportSettingsState({.Active = true, .SaveToFolder = true, .SaveFolder = folder.File("x")});
  EXPECT_TRUE(state.ControlsEnabled);
  EXPECT_FALSE(state.RecipientsListEnabled);
  EXPECT_TRUE(state.SaveFolderEnabled);
  EXPECT_EQ(state.FolderColor, 0xFFFF0000u);
  EXPECT_EQ(AutoreportSettingsState({.SaveToFolder = true, .SaveFolder = folder.Path()}).FolderColor, 0xFF000000u);
}

}  // namespace
}  // namespace km
