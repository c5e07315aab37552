// XMVService loads the monitoring windows headless at start, as the desktop does, and draws their
// pictures with the desktop's own routines: the service's picture of a window it loaded has the
// bytes of the desktop's picture command for the same window.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/MonitoringWindowFile.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/TempFolder.h"

#include "navigation/MonitoringFrameUnit.h"
#include "navigation/ui/MonitoringFrameViewUnit.h"
#include "pictures/ui/OffscreenPicturesUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "service/ApplicationCoreUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"
#include "tests/support/FileContents.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace km {
namespace {

namespace fs = std::filesystem;

size_t Occurrences(const std::string& aText, const std::string& aPart) {
  size_t count = 0;
  for (size_t at = aText.find(aPart); at != std::string::npos; at = aText.find(aPart, at + 1)) ++count;
  return count;
}

// A window over a background picture, captioned by its number.
std::string WindowFile(const std::string& aGUID, const std::string& aBackground) {
  return test::MonitoringWindowFile(aGUID, "Щит " + aGUID.substr(1, 1), 500, 300, aBackground);
}

const std::string kWindow1 = "{C1000000-0000-4000-8000-000000000001}";
const std::string kWindow2 = "{C2000000-0000-4000-8000-000000000002}";

// The service process reads every window file of the folder: a shown background whose file is
// missing is journalled once per window it reads.
TEST(ServiceMonitoring, TheServiceLoadsEveryMonitoringWindow) {
  test::TConfigurationScope configuration;
  configuration.Write("monitorings/" + kWindow1 + ".ini", WindowFile(kWindow1, "/nowhere/first.png"));
  configuration.Write("monitorings/" + kWindow2 + ".ini", WindowFile(kWindow2, "/nowhere/second.png"));
  configuration.Write("monitorings/notes.ini", WindowFile(kWindow1, "/nowhere/third.png"));
  {
    test::TServiceRun service(configuration.DataHome());
    ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
    EXPECT_EQ(service.Signal(SIGTERM), 0);
  }
  const std::string entries =
      test::Sqlite3(configuration.File("databases/journal.sqlite3"), "SELECT Text FROM Events ORDER BY rowid");
  for (const char* file : {"/nowhere/first.png", "/nowhere/second.png"})
    EXPECT_EQ(Occurrences(entries, std::string("Файл фонового изображения \"") + file + "\" не доступен!"), 1u)
        << entries;
  EXPECT_EQ(entries.find("third.png"), std::string::npos) << entries;
  // The service reads the files; it writes none.
  EXPECT_EQ(test::ReadWholeFile(configuration.File("monitorings/" + kWindow1 + ".ini")),
            WindowFile(kWindow1, "/nowhere/first.png"));
}

// The service's start in this process, with the service program's offscreen application and
// registrations, against the desktop's view over the same loaded window.
TEST(ServiceMonitoring, TheServicesPictureOfAWindowIsTheDesktops) {
  static int argc = 1;
  static char name[] = "XMVService";
  static char* argv[] = {name, nullptr};
  TOffscreenPictures pictures(argc, argv);
  RegisterStatisticsUiClasses();
  test::TConfigurationScope configuration;
  test::TPrivateLockFolder locks;
  auto dispatcher = std::make_shared<THeadlessDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  const test::TTempFolder folder;
  QImage plan(30, 20, QImage::Format_RGB32);
  plan.fill(QColor(0xC0, 0xD0, 0xE0));
  ASSERT_TRUE(plan.save(QString::fromStdString(folder.File("plan.png"))));
  configuration.Write("monitorings/" + kWindow1 + ".ini", WindowFile(kWindow1, folder.File("plan.png")));
  configuration.Write("monitorings/" + kWindow2 + ".ini", WindowFile(kWindow2, folder.File("plan.png")));
  {
    TApplicationCore::TOptions options;
    options.Service = true;
    TApplicationCore core(std::move(options));
    core.Initialize();
    const std::vector<TMonitoringFrameRef> frames = MonitoringFrames();
    ASSERT_EQ(frames.size(), 2u);
    TMonitoringFrame& frame = *frames[0];
    EXPECT_EQ(frame.GUID().ToString(), kWindow1);
    EXPECT_EQ(frame.MonitoringElements().size(), 3u);

    std::unique_ptr<TAttachableFrame> desktop;
    {
      std::vector<TAttachableFrame*> views = WrapMonitoringFrames();
      ASSERT_EQ(views.size(), 2u);
      desktop.reset(views[0]);
      delete views[1];
    }
    auto* view = dynamic_cast<TMonitoringFrameView*>(desktop.get());
    ASSERT_NE(view, nullptr);
    std::string chosen;
    MonitoringPickers().ExecuteSaveDialog = [&](const std::string&, const std::string&, const std::string&) {
      return chosen;
    };
    for (const auto& [extension, action] : {std::pair{".png", view->SaveMonitoringImagePngMenuItem},
                                            std::pair{".jpg", view->SaveMonitoringImageJpgMenuItem}}) {
      SCOPED_TRACE(extension);
      chosen = folder.File(std::string("desktop") + extension);
      action->trigger();
      TMemoryStream service;
      frame.SaveMonitoringImage(service, extension);
      ASSERT_FALSE(service.empty());
      EXPECT_EQ(std::string(service.begin(), service.end()), test::ReadWholeFile(chosen));
    }
    const QImage shot(QString::fromStdString(folder.File("desktop.png")));
    EXPECT_EQ(shot.size(), QSize(500, 300 - MonitoringToolBarHeight));
    EXPECT_EQ(shot.pixel(495, 260), 0xFFC0D0E0u);  // the tiled background
    desktop.reset();
    MonitoringPickers() = {};
    core.Finalize();
  }
  EXPECT_TRUE(MonitoringFrames().empty());
  dispatcher->ProcessPending();
  SetMainThreadDispatcher(nullptr);
}

}  // namespace
}  // namespace km
