/*
 * Connects the program's statistics windows to the web server's requests for their files.
 * RegisterWebStatisticFiles hands the server one callback per window kind; a request then finds an
 * open window by GUID or makes a temporary one for an object, and either way gets it wrapped in
 * the same adapter. Through the adapter a file is made in pieces where the window's kind supports
 * that, or else whole, from an update, a save and a release of the exported data. The adapter
 * holds no state but its share of the window, so what one call sets in the window the next one
 * sees.
 */
#include "statistics/WebStatisticFilesUnit.h"

#include "servers/WebWindowFilesInterfaceUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"
#include "statistics/ChartStatisticFrameUnit.h"
#include "statistics/GridFileExportUnit.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "statistics/JournalFrameUnit.h"
#include "statistics/SummaryFileExportUnit.h"
#include "statistics/SummaryStatisticFrameUnit.h"

#include <stdexcept>
#include <type_traits>

namespace km {

namespace {

// The match is exact, with the dot and in lower case: ".csv" gives CSV, while "csv" and ".CSV"
// throw. Whether the window's kind can make the format is not decided here.
TAutoreportFormat FormatOfExtension(const std::string& aExtension) {
  static const std::pair<const char*, TAutoreportFormat> formats[] = {{".jpg", TAutoreportFormat::JPG},
                                                                      {".png", TAutoreportFormat::PNG},
                                                                      {".pdf", TAutoreportFormat::PDF},
                                                                      {".txt", TAutoreportFormat::TXT},
                                                                      {".csv", TAutoreportFormat::CSV}};
  for (const auto& [extension, format] : formats)
    if (aExtension == extension) return format;
  throw std::invalid_argument("Unknown file format \"" + aExtension + "\"");
}

// A chart, grid, summary or journal window as the web server's file requests see it.
class TStatisticWebFile : public IWebFileWindow {
 public:
  explicit TStatisticWebFile(std::shared_ptr<TStatisticFrame> aFrame) : FFrame(std::move(aFrame)) {}
  TGUID GUID() const override { return FFrame->GUID(); }
  std::string Caption() const override { return FFrame->Caption(); }
  bool AutoUpdateMode() const override { return FFrame->AutoUpdate(); }
  // The frame takes the user third, after the period, unlike this interface, which takes it first.
  void UpdateFromWebInterface(const TUser* aUser, TDateTime aStart, TDateTime aEnd, int64_t aTimeChunk) override {
    FFrame->UpdateFromWebInterface(aStart, aEnd, aUser, aTimeChunk);
  }
  std::string SaveFile(const TUser* aUser, const std::string& aExtension) override {
    return FFrame->ExportFile(FormatOfExtension(aExtension), aUser);
  }
  void ReleaseData() override { FFrame->ReleaseExportedData(); }
  // A grid's and a summary's file are made from the stored rows in pieces; the other kinds make
  // theirs whole.
  std::unique_ptr<IWebFilePieces> FilePiecesFromWebInterface(const TUser* aUser, TDateTime aStart, TDateTime aEnd,
                                                             int64_t aTimeChunk,
                                                             const std::string& aExtension) override {
    if (auto grid = std::dynamic_pointer_cast<TGridStatisticFrame>(FFrame)) {
      // Resolved before the period is set, so that an unknown extension throws with the window's
      // period still as it was.
      const TAutoreportFormat format = FormatOfExtension(aExtension);
      grid->SetPeriodFromWebInterface(aStart, aEnd);
      return std::make_unique<TGridFileExport>(*grid, format, aUser);
    }
    if (auto summary = std::dynamic_pointer_cast<TSummaryStatisticFrame>(FFrame)) {
      const TAutoreportFormat format = FormatOfExtension(aExtension);
      // Unlike a grid, a summary also needs the time chunk, the slice its period is divided into.
      summary->SetPeriodFromWebInterface(aStart, aEnd, aTimeChunk);
      return std::make_unique<TSummaryFileExport>(*summary, format, aUser);
    }
    // Null means no pieces for a chart or a journal; nothing in the window has changed and the
    // extension has not been looked at.
    return nullptr;
  }

 private:
  // Shared, so the window lives at least as long as the adapter, even if its list drops it
  // meanwhile.
  std::shared_ptr<TStatisticFrame> FFrame;
};

template <class TFrameRef>
std::shared_ptr<IWebFileWindow> Adapt(TFrameRef aFrame) {
  // A window not found must stay a null result: an adapter around a null frame would pass for a
  // found window and fail at its first call.
  return aFrame ? std::make_shared<TStatisticWebFile>(std::move(aFrame)) : nullptr;
}

// The condition below is settled at compile time, so the grid and summary instances need no
// SetPicturesOnly of their own.
template <class TFrame>
std::unique_ptr<IWebFileWindow> MakeObjectWindow(TVisualObject& aObject, const TUser* aUser) {
  std::shared_ptr<TFrame> frame = CreateObjectWindow<TFrame>(aObject, aUser);
  // A window made for one request is shown nowhere but in its file.
  if constexpr (std::is_same_v<TFrame, TChartStatisticFrame>) frame->SetPicturesOnly(true);
  return std::make_unique<TStatisticWebFile>(std::move(frame));
}

}  // namespace

// The own list is tested first, so "ImageList" never reaches the program-wide search. The result
// may point at aOwn itself, which therefore has to outlive it; a temporary must not be passed.
const TImageList* WebWindowImageList(const TImageList& aOwn, const std::string& aList) {
  if (aList == "ImageList") return &aOwn;
  return TImagesDataModule::Instance().FindImageList(aList);
}

void RegisterWebStatisticFiles() {
  // The callbacks capture nothing and read the window lists at each request, so windows opened or
  // closed after registration are taken into account.
  RegisterWebFileWindowFinder(TWebFileKind::Chart, [](const TGUID& aGUID) {
    return Adapt(LastPersistentWindow(ChartStatisticFrames(), aGUID));
  });
  RegisterWebFileWindowFinder(
      TWebFileKind::Grid, [](const TGUID& aGUID) { return Adapt(LastPersistentWindow(GridStatisticFrames(), aGUID)); });
  RegisterWebFileWindowFinder(TWebFileKind::Summary, [](const TGUID& aGUID) {
    return Adapt(LastPersistentWindow(SummaryStatisticFrames(), aGUID));
  });
  RegisterWebFileWindowFinder(TWebFileKind::Journal,
                              [](const TGUID& aGUID) { return Adapt(LastPersistentWindow(JournalFrames(), aGUID)); });
  // Journals get a finder above but no maker here: they are reached only as existing windows.
  RegisterWebObjectWindowMaker(TWebFileKind::Chart, MakeObjectWindow<TChartStatisticFrame>);
  RegisterWebObjectWindowMaker(TWebFileKind::Grid, MakeObjectWindow<TGridStatisticFrame>);
  RegisterWebObjectWindowMaker(TWebFileKind::Summary, MakeObjectWindow<TSummaryStatisticFrame>);
  // Each window offers its own list, as it shows it; summary windows offer none.
  RegisterWebWindowImageListFinder([](const TGUID& aWindow, const std::string& aList) -> const TImageList* {
    const TImagesDataModule& images = TImagesDataModule::Instance();
    if (LastPersistentWindow(ChartStatisticFrames(), aWindow))
      return WebWindowImageList(images.ChartStatisticImageList(), aList);
    if (LastPersistentWindow(GridStatisticFrames(), aWindow) || LastPersistentWindow(JournalFrames(), aWindow))
      return WebWindowImageList(images.StatisticTableImageList(), aList);
    // Reached for a summary's GUID and for one that matches no window alike.
    return nullptr;
  });
}

}  // namespace km
