// The monitoring panels and devices lists as the web server's file requests reach them: a panel's
// picture in each format under the panel's caption, the refusals, and the image lists both windows
// offer. The handlers are called as the server calls them, on the main thread.
#include "tests/navigation/MonitoringTestSupport.h"

#include "model/DevicesTreeFrameUnit.h"
#include "navigation/MonitoringFrameUnit.h"
#include "navigation/TextMonitoringElementUnit.h"
#include "platform/Process.h"
#include "servers/ServersRegistrationUnit.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebServerUnit.h"
#include "servers/WebWindowFilesInterfaceUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace km {
namespace {

class WebMonitoringFiles : public test::TMonitoringTest {
 protected:
  void SetUp() override {
    test::TMonitoringTest::SetUp();
    RegisterServersClasses();
    FDevice.Polled(42.5);
    FPanel = CreateMonitoringFrame(true);
    // The quotes and the Cyrillic letters are there for the file name check: the caption must come
    // through unchanged.
    FPanel->SetCaption("Панель \"1\"");
    auto text = std::make_unique<TTextMonitoringElement>();
    text->SetPosition(20, 20);
    text->SetText("Котельная");
    FPanel->AddMonitoringElement(std::move(text));
  }
  // The fixture lets go of its own panel reference before the frames are freed, and the base class
  // is torn down last.
  void TearDown() override {
    FPanel.reset();
    FreeMonitoringFrames();
    FreeDevicesTreeFrames();
    test::TMonitoringTest::TearDown();
  }
  // The first pair must be the request's name, since its value selects the handler; an empty list
  // is not allowed. The name is copied out before the parameters are moved into the query.
  TWebAnswer Request(std::vector<std::pair<std::string, std::string>> aParameters) {
    const std::string name = aParameters.front().second;
    return FindWebRequestHandler(name)(FServer, TWebQuery(std::move(aParameters), nullptr));
  }
  // Identifies a body by its content with the "file" tool, which must be installed; -b leaves the
  // path out of the answer. The temporary stream is closed at the end of its statement, so the
  // data is on disk before the tool runs. Each call overwrites the same file.
  std::string Kind(const std::string& aBody) {
    const std::string file = FFolder.File("answer");
    std::ofstream(file, std::ios::binary) << aBody;
    return RunProcess({"file", "-b", file}, true).Output;
  }

  test::TTempFolder FFolder;
  // Declared before FServer, which is constructed from it: members are built in this order and
  // destroyed in reverse.
  TTCPServer FRequests{true, 0};
  TWebServer FServer{FRequests, true};
  TMonitoringFrameRef FPanel;
};

TEST_F(WebMonitoringFiles, PanelPicturesInEveryFormat) {
  const std::string guid = FPanel->GUID().ToString();
  struct TCase {
    std::string Format;  // empty: absent
    std::string ContentType, Extension, Kind;
  };
  // A request without a format gives the same PNG as format 1.
  const TCase cases[] = {{"", "image/png", ".png", "PNG image data"},
                         {"0", "image/jpeg", ".jpg", "JPEG image data"},
                         {"1", "image/png", ".png", "PNG image data"},
                         {"2", "application/pdf", ".pdf", "PDF document"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Format);
    // The key is in capitals here and in small letters in the requests below; both spellings must
    // work.
    std::vector<std::pair<std::string, std::string>> parameters{{"request", "monitoring"}, {"GUID", guid}};
    if (!c.Format.empty()) parameters.emplace_back("format", c.Format);
    const TWebAnswer answer = Request(parameters);
    EXPECT_EQ(answer.ContentType, c.ContentType);
    EXPECT_EQ(answer.FileName, "Панель \"1\"" + c.Extension);
    EXPECT_TRUE(answer.NoCache);
    EXPECT_NE(Kind(answer.Body).find(c.Kind), std::string::npos) << Kind(answer.Body);
  }
  // The formats run from 0 to 2, so 3 is the first number past the end.
  EXPECT_THROW(Request({{"request", "monitoring"}, {"guid", guid}, {"format", "3"}}), std::invalid_argument);
  // Another kind's window with that GUID is not a panel.
  TDevicesTreeFrameRef tree = CreateDevicesTreeFrame(true);
  // The message matters here as well as the throw, so the exception is caught by hand. ADD_FAILURE
  // records a failure without throwing, so the handler below cannot swallow it.
  try {
    Request({{"request", "monitoring"}, {"guid", tree->GUID().ToString()}});
    ADD_FAILURE() << "a devices list answered as a panel";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Объект с идентификатором " + tree->GUID().ToString() + " не найден!");
  }
}

TEST_F(WebMonitoringFiles, ImageListsOfPanelsAndDevicesLists) {
  const TImagesDataModule& images = TImagesDataModule::Instance();
  TDevicesTreeFrameRef tree = CreateDevicesTreeFrame(true);
  // Addresses are compared: the lookup must return the shared list itself, not a copy. The same
  // name, "ImageList", leads to a different list for each kind of window.
  EXPECT_EQ(FindWebWindowImageList(tree->GUID(), "ImageList"), &images.DevicesTreeImageList());
  EXPECT_EQ(FindWebWindowImageList(FPanel->GUID(), "ImageList"), &images.CommonImageList());
  EXPECT_EQ(FindWebWindowImageList(FPanel->GUID(), "DeviceMenuImageList"), &images.DeviceMenuImageList());
  // The list's name is only looked up among the lists a window offers; an unknown name gives
  // nullptr, just as an unknown GUID does.
  EXPECT_EQ(FindWebWindowImageList(FPanel->GUID(), "/etc/passwd"), nullptr);
  EXPECT_EQ(FindWebWindowImageList(TGUID::NewGUID(), "ImageList"), nullptr);
  const TWebAnswer icon =
      Request({{"request", "image"}, {"guid", tree->GUID().ToString()}, {"list", "ImageList"}, {"index", "2"}});
  // Compared inside EXPECT_TRUE so that a failure does not print the binary picture.
  EXPECT_TRUE(icon.Body == images.DevicesTreeImageList().PNG(2));
  // One year in seconds: 365 * 24 * 3600 = 31536000. The panels' pictures are marked NoCache
  // instead.
  EXPECT_EQ(icon.CacheControl, "max-age=31536000");
}

}  // namespace
}  // namespace km
