#include "statistics/WebStatisticFilesUnit.h"

#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/ParameterUnit.h"
#include "servers/WebWindowFilesInterfaceUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"
#include "statistics/ChartStatisticFrameUnit.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "statistics/JournalFrameUnit.h"
#include "statistics/SummaryStatisticFrameUnit.h"

#include <filesystem>
#include <stdexcept>

namespace km {

namespace {

std::string Bytes(const TMemoryStream& aStream) { return std::string(aStream.begin(), aStream.end()); }

[[noreturn]] void UnknownExtension(const std::string& aExtension) {
  throw std::invalid_argument("Unknown file format \"" + aExtension + "\"");
}

class TChartWebFile : public IWebFileWindow {
 public:
  explicit TChartWebFile(std::shared_ptr<TChartStatisticFrame> aFrame) : FFrame(std::move(aFrame)) {}
  TGUID GUID() const override { return FFrame->GUID(); }
  std::string Caption() const override { return FFrame->Caption(); }
  bool AutoUpdateMode() const override { return FFrame->AutoUpdateMode(); }
  void UpdateFromWebInterface(const TUser* aUser, TDateTime aStart, TDateTime aEnd, int64_t) override {
    FFrame->UpdateChartFromWebInterface(aStart, aEnd, aUser);
  }
  std::string SaveFile(const TUser*, const std::string& aExtension) override { return FFrame->SaveChart(aExtension); }

 private:
  std::shared_ptr<TChartStatisticFrame> FFrame;
};

class TGridWebFile : public IWebFileWindow {
 public:
  explicit TGridWebFile(std::shared_ptr<TGridStatisticFrame> aFrame) : FFrame(std::move(aFrame)) {}
  TGUID GUID() const override { return FFrame->GUID(); }
  std::string Caption() const override { return FFrame->Caption(); }
  bool AutoUpdateMode() const override { return FFrame->AutoUpdateMode(); }
  void UpdateFromWebInterface(const TUser*, TDateTime aStart, TDateTime aEnd, int64_t) override {
    FFrame->UpdateGridFromWebInterface(aStart, aEnd);
  }
  std::string SaveFile(const TUser* aUser, const std::string& aExtension) override {
    if (aExtension == ".txt") return FFrame->SaveGridTXT(aUser);
    if (aExtension == ".csv") return FFrame->SaveGridCSV(aUser);
    if (aExtension == ".pdf") return Bytes(FFrame->SaveGridPDF(aUser));
    UnknownExtension(aExtension);
  }

 private:
  std::shared_ptr<TGridStatisticFrame> FFrame;
};

class TSummaryWebFile : public IWebFileWindow {
 public:
  explicit TSummaryWebFile(std::shared_ptr<TSummaryStatisticFrame> aFrame) : FFrame(std::move(aFrame)) {}
  TGUID GUID() const override { return FFrame->GUID(); }
  std::string Caption() const override { return FFrame->Caption(); }
  bool AutoUpdateMode() const override { return FFrame->AutoUpdateMode(); }
  void UpdateFromWebInterface(const TUser*, TDateTime aStart, TDateTime aEnd, int64_t aTimeChunk) override {
    FFrame->UpdateSummaryFromWebInterface(aStart, aEnd, aTimeChunk);
  }
  std::string SaveFile(const TUser* aUser, const std::string& aExtension) override {
    if (aExtension == ".txt") return FFrame->SaveSummaryTXT(aUser);
    if (aExtension == ".pdf") return Bytes(FFrame->SaveSummaryPDF(aUser));
    UnknownExtension(aExtension);
  }

 private:
  std::shared_ptr<TSummaryStatisticFrame> FFrame;
};

class TJournalWebFile : public IWebFileWindow {
 public:
  explicit TJournalWebFile(std::shared_ptr<TJournalFrame> aFrame) : FFrame(std::move(aFrame)) {}
  TGUID GUID() const override { return FFrame->GUID(); }
  std::string Caption() const override { return FFrame->Caption(); }
  bool AutoUpdateMode() const override { return false; }
  void UpdateFromWebInterface(const TUser*, TDateTime aStart, TDateTime aEnd, int64_t) override {
    FFrame->UpdateJournalFromWebInterface(aStart, aEnd);
  }
  std::string SaveFile(const TUser* aUser, const std::string& aExtension) override {
    if (aExtension == ".txt") return FFrame->SaveJournalTXT(aUser);
    if (aExtension == ".csv") return FFrame->SaveJournalCSV(aUser);
    if (aExtension == ".pdf") return Bytes(FFrame->SaveJournalPDF(aUser));
    UnknownExtension(aExtension);
  }

 private:
  std::shared_ptr<TJournalFrame> FFrame;
};

template <class TAdapter, class TFrameRef>
std::shared_ptr<IWebFileWindow> Adapt(TFrameRef aFrame) {
  return aFrame ? std::make_shared<TAdapter>(std::move(aFrame)) : nullptr;
}

// "<word>: <device name>", or "<word>: <short path><name>" of a channel or parameter; the word
// is the caption a new window of the kind has.
std::string ObjectWindowCaption(const std::string& aWord, TVisualObject& aObject) {
  if (auto* device = dynamic_cast<TDevice*>(&aObject)) return aWord + ": " + device->Name();
  if (auto* channel = dynamic_cast<TChannel*>(&aObject)) return aWord + ": " + channel->ShortPath() + channel->Name();
  if (auto* parameter = dynamic_cast<TParameter*>(&aObject))
    return aWord + ": " + parameter->ShortPath() + parameter->ShortName();
  return aWord;
}

// A per-object window of aObject with the user's settings file loaded when there is one.
template <class TFrame, class TAdapter>
std::unique_ptr<IWebFileWindow> MakeObjectWindow(TVisualObject& aObject, const TUser* aUser,
                                                 void (TFrame::*aLoad)(const std::string&)) {
  auto frame = std::make_shared<TFrame>(&aObject);
  const std::string caption = ObjectWindowCaption(frame->Caption(), aObject);
  frame->Attach(&aObject);
  const std::string file = frame->NonPersistentFrameConfigFile(aUser);
  if (!file.empty() && std::filesystem::exists(file)) ((*frame).*aLoad)(file);
  frame->SetCaption(caption);
  return std::make_unique<TAdapter>(std::move(frame));
}

}  // namespace

const TImageList* WebWindowImageList(const TImageList& aOwn, const std::string& aList) {
  if (aList == "ImageList") return &aOwn;
  return TImagesDataModule::Instance().FindImageList(aList);
}

void RegisterWebStatisticFiles() {
  RegisterWebFileWindowFinder(TWebFileKind::Chart, [](const TGUID& aGUID) {
    return Adapt<TChartWebFile>(LastPersistentWindow(ChartStatisticFrames(), aGUID));
  });
  RegisterWebFileWindowFinder(TWebFileKind::Grid, [](const TGUID& aGUID) {
    return Adapt<TGridWebFile>(LastPersistentWindow(GridStatisticFrames(), aGUID));
  });
  RegisterWebFileWindowFinder(TWebFileKind::Summary, [](const TGUID& aGUID) {
    return Adapt<TSummaryWebFile>(LastPersistentWindow(SummaryStatisticFrames(), aGUID));
  });
  RegisterWebFileWindowFinder(TWebFileKind::Journal, [](const TGUID& aGUID) {
    return Adapt<TJournalWebFile>(LastPersistentWindow(JournalFrames(), aGUID));
  });
  RegisterWebObjectWindowMaker(TWebFileKind::Chart, [](TVisualObject& aObject, const TUser* aUser) {
    return MakeObjectWindow<TChartStatisticFrame, TChartWebFile>(aObject, aUser,
                                                                 &TChartStatisticFrame::LoadChartStatistic);
  });
  RegisterWebObjectWindowMaker(TWebFileKind::Grid, [](TVisualObject& aObject, const TUser* aUser) {
    return MakeObjectWindow<TGridStatisticFrame, TGridWebFile>(aObject, aUser, &TGridStatisticFrame::LoadGridStatistic);
  });
  RegisterWebObjectWindowMaker(TWebFileKind::Summary, [](TVisualObject& aObject, const TUser* aUser) {
    return MakeObjectWindow<TSummaryStatisticFrame, TSummaryWebFile>(aObject, aUser,
                                                                     &TSummaryStatisticFrame::LoadSummaryStatistic);
  });
  // Each window offers its own list, as it shows it; summary windows offer none.
  RegisterWebWindowImageListFinder([](const TGUID& aWindow, const std::string& aList) -> const TImageList* {
    const TImagesDataModule& images = TImagesDataModule::Instance();
    if (LastPersistentWindow(ChartStatisticFrames(), aWindow))
      return WebWindowImageList(images.ChartStatisticImageList(), aList);
    if (LastPersistentWindow(GridStatisticFrames(), aWindow) || LastPersistentWindow(JournalFrames(), aWindow))
      return WebWindowImageList(images.StatisticTableImageList(), aList);
    return nullptr;
  });
}

}  // namespace km
