// The desktop program's monitoring windows: made at start over the windows the shared start loaded
// (each file read once), the main window's command that makes a new one (kept and saved at once),
// and the idle pass that makes an empty window's add button glow.
#include "DevicesTreeViewTestSupport.h"

#include "navigation/ui/MonitoringFrameViewUnit.h"
#include "shell/MainFormUnit.h"
#include "tests/support/ExchangeScopes.h"

#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <sys/inotify.h>
#include <unistd.h>

namespace km {
namespace {

using namespace std::chrono_literals;

// Each GUID serves twice, as the file's name and as the GUID written inside it.
const std::string kPanel1 = "{C1000000-0000-4000-8000-000000000001}";
const std::string kPanel2 = "{C2000000-0000-4000-8000-000000000002}";

// Keeps the order of the main window's frames and leaves out those of other kinds. The start test
// relies on this order when it compares the views with MonitoringFrames() index by index.
std::vector<TMonitoringFrameView*> MonitoringViews(const TMainForm& aForm) {
  std::vector<TMonitoringFrameView*> views;
  for (TAttachableFrame* frame : aForm.AttachableFrames())
    if (auto* view = dynamic_cast<TMonitoringFrameView*>(frame)) views.push_back(view);
  return views;
}

// Counts the openings of each file of a folder, as the kernel reports them.
std::map<std::string, int> OpeningsWhile(const std::string& aFolder, const std::function<void()>& aRun) {
  // The watch is set before aRun, since earlier openings are not reported. The kernel queues the
  // events meanwhile, and the non-blocking read fails once the queue is empty, which ends the loop
  // instead of waiting.
  const int fd = inotify_init1(IN_NONBLOCK);
  inotify_add_watch(fd, aFolder.c_str(), IN_OPEN);
  aRun();
  std::map<std::string, int> counts;
  alignas(inotify_event) char buffer[16384];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    for (char* p = buffer; p < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(p);
      // A length of 0 means the event concerns the folder itself and carries no file name.
      if (event->len > 0) ++counts[event->name];
      // Records vary in size: the name, with its padding, follows the fixed part, so both lengths
      // are needed to reach the next one.
      p += sizeof(inotify_event) + event->len;
    }
  close(fd);
  return counts;
}

class MonitoringMainWindow : public test::DevicesTreeView {
 protected:
  void TearDown() override {
    // The form holds the views, which point at the documents, so it goes before they are freed.
    FForm.reset();
    FreeMonitoringFrames();
    test::DevicesTreeView::TearDown();
  }
  void StartMainForm() {
    TMainFormOptions options;
    options.SelectLanguage = false;
    FForm = std::make_unique<TMainForm>(std::move(options));
    ASSERT_FALSE(FForm->StartupFailed());
  }
  test::TPrivateLockFolder FLocks;
  std::unique_ptr<TMainForm> FForm;
};

TEST_F(MonitoringMainWindow, TheStartWrapsTheLoadedWindowsAndTheIdlePassLightsTheEmptyOne) {
  FConfiguration.Write("monitorings/" + kPanel1 + ".ini",
                       "[AttachableFrame]\nGUID=" + kPanel1 +
                           "\nCaption=Щит 1\n[MonitoringElement0]\n"
                           "Identifier={D9AE6476-09C4-429B-AC56-28E04FF1A1B8}\nText=Котельная\n");
  FConfiguration.Write("monitorings/" + kPanel2 + ".ini", "[AttachableFrame]\nGUID=" + kPanel2 + "\nCaption=Щит 2\n");
  // Both files are written before the start. A count of 2 would mean that a view had read its file
  // again instead of taking the loaded document; a file never opened makes at() throw.
  const auto counts = OpeningsWhile(FConfiguration.File("monitorings"), [&] { StartMainForm(); });
  EXPECT_EQ(counts.at(kPanel1 + ".ini"), 1);
  EXPECT_EQ(counts.at(kPanel2 + ".ini"), 1);

  const std::vector<TMonitoringFrameView*> views = MonitoringViews(*FForm);
  ASSERT_EQ(views.size(), 2u);
  ASSERT_EQ(MonitoringFrames().size(), 2u);
  for (size_t i = 0; i < views.size(); ++i) {
    EXPECT_EQ(views[i]->Document(), MonitoringFrames()[i]);
    EXPECT_GE(FForm->TabIndexOf(views[i]), 0);
  }
  EXPECT_EQ(views[0]->Caption(), "Щит 1");
  EXPECT_EQ(views[0]->GetFrameIconImageIndex(), 15);
  ASSERT_NE(views[0]->WidgetOf(views[0]->Document()->MonitoringElements().at(0).get()), nullptr);
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        // The idle pass runs only while events are processed, so the wait has to keep them going.
        QApplication::processEvents();
        return views[1]->AddButtonGlowing();
      },
      "the empty window's glow", 10s));
  // Checked after the wait, when the idle pass has demonstrably run: the window with an element
  // stays dark.
  EXPECT_FALSE(views[0]->AddButtonGlowing());
}

TEST_F(MonitoringMainWindow, TheNewWindowCommandKeepsTheWindowAndSavesItAtOnce) {
  StartMainForm();
  // The answer to the caption prompt, in place of the proposed numbered name.
  FDialogs->Typed = "Щит котельной";
  auto* made = dynamic_cast<TMonitoringFrameView*>(FForm->NewAttachableFrame("TMonitoringFrame"));
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->Persistent());
  EXPECT_EQ(FDialogs->Proposed.back(), "Мониторинг #1");
  // Nothing was edited or closed in between, so making the window must itself have written the
  // file.
  ASSERT_TRUE(std::filesystem::exists(made->ConfigFile()));
  EXPECT_EQ(made->ConfigFile(), FConfiguration.File("monitorings/" + made->GUIDString() + ".ini"));
  TMonitoringFrame read(false);
  read.LoadMonitoring(made->ConfigFile());
  EXPECT_EQ(read.Caption(), "Щит котельной");
  EXPECT_EQ(MonitoringFrames().size(), 1u);
}

}  // namespace
}  // namespace km
