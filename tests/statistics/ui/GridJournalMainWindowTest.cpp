// The desktop program's grid and journal windows: made at start over the windows the shared start
// loaded, each window file read once, and the journal command's one common window.
#include "ShellTestSupport.h"

#include "model/DevicesTreeFrameUnit.h"
#include "model/DevicesUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/MainMenuUnit.h"
#include "shell/QtMainThreadDispatcherUnit.h"
#include "shell/ShellRegistrationUnit.h"
#include "statistics/ui/GridStatisticFrameViewUnit.h"
#include "statistics/ui/JournalFrameViewUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"
#include "statistics/ui/SummaryStatisticFrameViewUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/FileOpenCounts.h"

#include <gtest/gtest.h>

#include <map>

namespace km {
namespace {

// The tests expect the loaded windows in this order, since they compare entry i with view i.
const char* kWindows[] = {"{A0000000-0000-4000-8000-000000000001}", "{B0000000-0000-4000-8000-000000000002}"};

class GridJournalMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterStatisticsUiClasses();
    test::SetLanguage(TLanguageManager::TLanguage::Russian);
    FDispatcher = InstallQtServices();
    // Six files, two in each folder, with the same two GUIDs reused across the folders. They have
    // to exist before a test builds the form, because the form's start is what loads them.
    for (const char* folder : {"gridstatistics", "journals", "summarystatistics"})
      for (const char* guid : kWindows)
        FConfiguration.Write(std::string(folder) + "/" + guid + ".ini", std::string("[AttachableFrame]\nGUID=") + guid +
                                                                            "\nCaption=" + folder + " " + guid + "\n");
  }
  void TearDown() override {
    // The form goes first, then the calls still queued run while the dispatcher is installed, and
    // only then are the frames, devices and users freed. Resetting is harmless when a test built
    // no form.
    FForm.reset();
    FDispatcher->ProcessPending();
    FreeDevicesTreeFrames();
    Devices().Clear();
    Users.reset();
    UninstallQtServices();
  }
  // Picks the form's frames of one view class, in the order the form holds them. FForm has to be
  // set, and the caller does not own the pointers.
  template <class TView>
  std::vector<TView*> Views() const {
    std::vector<TView*> views;
    for (TAttachableFrame* frame : FForm->AttachableFrames())
      if (auto* view = dynamic_cast<TView*>(frame)) views.push_back(view);
    return views;
  }

  // Declared first and so destroyed last, after the form and the dispatcher.
  test::TConfigurationScope FConfiguration;
  test::TPrivateLockFolder FLocks;
  std::shared_ptr<TQtMainThreadDispatcher> FDispatcher;
  std::unique_ptr<TMainForm> FForm;
};

TEST_F(GridJournalMainWindow, TheStartWrapsTheLoadedWindowsReadingEachFileOnce) {
  // Set up after SetUp has written the files and before the form is built, so that the openings
  // during its start are the ones counted.
  test::TFileOpenCounts grids(FConfiguration.File("gridstatistics"));
  test::TFileOpenCounts journals(FConfiguration.File("journals"));
  TMainFormOptions options;
  options.SelectLanguage = false;
  FForm = std::make_unique<TMainForm>(std::move(options));
  ASSERT_FALSE(FForm->StartupFailed());
  for (test::TFileOpenCounts* openings : {&grids, &journals}) {
    const std::map<std::string, int> counts = openings->Counts();
    // at() throws for a file missing from the map, so a file that was not opened fails the test as
    // well.
    for (const char* guid : kWindows) EXPECT_EQ(counts.at(std::string(guid) + ".ini"), 1) << guid;
  }
  const auto gridViews = Views<TGridStatisticFrameView>();
  const auto journalViews = Views<TJournalFrameView>();
  ASSERT_EQ(gridViews.size(), 2u);
  ASSERT_EQ(journalViews.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // The same object and not just equal content: the view has to wrap the frame already loaded.
    EXPECT_EQ(gridViews[i]->Document(), GridStatisticFrames()[i]);
    EXPECT_EQ(journalViews[i]->Document(), JournalFrames()[i]);
    EXPECT_EQ(gridViews[i]->GUIDString(), kWindows[i]);
  }

  // The journal command opens one common window; a second click brings the same one forward.
  for (int click = 0; click < 2; ++click) {
    for (const TMainMenuCommand& command : MainMenuCommands())
      if (command.Component == "JournalMenuItem") command.OnClick(*FForm);
  }
  // Two loaded windows and the common one; a second click that opened another window would give 4.
  ASSERT_EQ(Views<TJournalFrameView>().size(), 3u);
  TJournalFrameView* common = FindNonPersistentJournalView();
  ASSERT_NE(common, nullptr);
  EXPECT_FALSE(common->Persistent());
  EXPECT_GE(FForm->TabIndexOf(common), 0);
}

TEST_F(GridJournalMainWindow, TheStartWrapsTheLoadedSummaryWindowsReadingEachFileOnce) {
  test::TFileOpenCounts summaries(FConfiguration.File("summarystatistics"));
  TMainFormOptions options;
  options.SelectLanguage = false;
  FForm = std::make_unique<TMainForm>(std::move(options));
  ASSERT_FALSE(FForm->StartupFailed());
  const std::map<std::string, int> counts = summaries.Counts();
  for (const char* guid : kWindows) EXPECT_EQ(counts.at(std::string(guid) + ".ini"), 1) << guid;
  const auto views = Views<TSummaryStatisticFrameView>();
  // The size is asserted first because the loop below indexes the views.
  ASSERT_EQ(views.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(views[i]->Document(), SummaryStatisticFrames()[i]);
    EXPECT_EQ(views[i]->GUIDString(), kWindows[i]);
  }
}

}  // namespace
}  // namespace km
