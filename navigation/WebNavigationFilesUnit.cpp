/*
 * Hooks two lookups into the web server: one turns a monitoring window's GUID into a file source
 * that renders the panel as a picture, the other picks the image list a window may serve. Both
 * search at the moment of the request, so windows opened or closed after registration are seen
 * without registering again. A GUID that matches nothing gives null.
 */
#include "navigation/WebNavigationFilesUnit.h"

#include "model/DevicesTreeFrameUnit.h"
#include "navigation/MonitoringFrameUnit.h"
#include "servers/WebWindowFilesInterfaceUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"
#include "statistics/WebStatisticFilesUnit.h"

namespace km {

namespace {

class TMonitoringWebFile : public IWebFileWindow {
 public:
  explicit TMonitoringWebFile(TMonitoringFrameRef aFrame) : FFrame(std::move(aFrame)) {}
  TGUID GUID() const override { return FFrame->GUID(); }
  std::string Caption() const override { return FFrame->Caption(); }
  bool AutoUpdateMode() const override { return false; }
  // A panel always shows the last polls: nothing to refill.
  void UpdateFromWebInterface(const TUser*, TDateTime, TDateTime, int64_t) override {}
  // The picture is drawn into memory and its bytes are returned whole, so the string is binary
  // data and may contain zeros. The user argument plays no part.
  std::string SaveFile(const TUser*, const std::string& aExtension) override {
    TMemoryStream stream;
    FFrame->SaveMonitoringImage(stream, aExtension);
    return std::string(stream.begin(), stream.end());
  }

 private:
  TMonitoringFrameRef FFrame;
};

}  // namespace

void RegisterWebNavigationFiles() {
  RegisterWebFileWindowFinder(TWebFileKind::Monitoring, [](const TGUID& aGUID) -> std::shared_ptr<IWebFileWindow> {
    TMonitoringFrameRef frame = LastPersistentWindow(MonitoringFrames(), aGUID);
    return frame ? std::make_shared<TMonitoringWebFile>(std::move(frame)) : nullptr;
  });
  // A devices list draws its nodes from the devices trees' list, a panel its commands from the
  // common one.
  RegisterWebWindowImageListFinder([](const TGUID& aWindow, const std::string& aList) -> const TImageList* {
    const TImagesDataModule& images = TImagesDataModule::Instance();
    // The window is looked up only to learn its kind, which decides the list offered.
    if (LastPersistentWindow(DevicesTreeFrames(), aWindow))
      return WebWindowImageList(images.DevicesTreeImageList(), aList);
    if (LastPersistentWindow(MonitoringFrames(), aWindow)) return WebWindowImageList(images.CommonImageList(), aList);
    return nullptr;
  });
}

}  // namespace km
