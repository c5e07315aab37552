#include "statistics/WebStatisticsPagesUnit.h"

#include "servers/WebWindowPagesInterfaceUnit.h"
#include "statistics/ChartStatisticFrameUnit.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "statistics/InputDialogRulesUnit.h"
#include "statistics/JournalFrameUnit.h"
#include "statistics/SummaryStatisticFrameUnit.h"

namespace km {

namespace {

// What every statistics window offers alike.
template <class TFrame, TAttachableFrameKind KKind>
class TStatisticPage : public IWebWindowPage {
 public:
  explicit TStatisticPage(std::shared_ptr<TFrame> aFrame) : FFrame(std::move(aFrame)) {}
  TAttachableFrameKind Kind() const override { return KKind; }
  TGUID GUID() const override { return FFrame->GUID(); }
  std::string Caption() const override { return FFrame->Caption(); }

 protected:
  std::shared_ptr<TFrame> FFrame;
};

class TChartPage : public TStatisticPage<TChartStatisticFrame, TAttachableFrameKind::ChartStatistic> {
 public:
  using TStatisticPage::TStatisticPage;
  bool AutoUpdateMode() const override { return FFrame->AutoUpdateMode(); }
  TDateTime PeriodStart() const override { return FFrame->PeriodStart(); }
  TDateTime PeriodEnd() const override { return FFrame->PeriodEnd(); }
  int64_t DataFrame() const override { return FFrame->DataFrame(); }
};

class TGridPage : public TStatisticPage<TGridStatisticFrame, TAttachableFrameKind::GridStatistic> {
 public:
  using TStatisticPage::TStatisticPage;
  bool AutoUpdateMode() const override { return FFrame->AutoUpdateMode(); }
  TDateTime PeriodStart() const override { return FFrame->StartDateTime(); }
  TDateTime PeriodEnd() const override { return FFrame->EndDateTime(); }
  void UpdateFromWebInterface(TDateTime aStart, TDateTime aEnd, int64_t) override {
    FFrame->UpdateGridFromWebInterface(aStart, aEnd);
  }
  void ExportHTMForWebInterface(std::vector<std::string>& aLines) override {
    FFrame->ExportGridHTMForWebInterface(aLines);
  }
};

class TSummaryPage : public TStatisticPage<TSummaryStatisticFrame, TAttachableFrameKind::SummaryStatistic> {
 public:
  using TStatisticPage::TStatisticPage;
  bool AutoUpdateMode() const override { return FFrame->AutoUpdateMode(); }
  TDateTime PeriodStart() const override { return FFrame->StartDateTime(); }
  TDateTime PeriodEnd() const override { return FFrame->EndDateTime(); }
  int64_t TimeChunk() const override { return FFrame->TimeChunk(); }
  void UpdateFromWebInterface(TDateTime aStart, TDateTime aEnd, int64_t aTimeChunk) override {
    FFrame->UpdateSummaryFromWebInterface(aStart, aEnd, aTimeChunk);
  }
  void ExportHTMForWebInterface(std::vector<std::string>& aLines) override {
    FFrame->ExportSummaryHTMForWebInterface(aLines);
  }
};

class TJournalPage : public TStatisticPage<TJournalFrame, TAttachableFrameKind::Journal> {
 public:
  using TStatisticPage::TStatisticPage;
  TDateTime PeriodStart() const override { return FFrame->StartDateTime(); }
  TDateTime PeriodEnd() const override { return FFrame->EndDateTime(); }
  void UpdateFromWebInterface(TDateTime aStart, TDateTime aEnd, int64_t) override {
    FFrame->UpdateJournalFromWebInterface(aStart, aEnd);
  }
  void ExportHTMForWebInterface(std::vector<std::string>& aLines) override {
    FFrame->ExportJournalHTMForWebInterface(aLines);
  }
};

template <class TPage, class TFrames>
std::vector<TWebWindowPagePtr> PersistentPages(const TFrames& aFrames) {
  std::vector<TWebWindowPagePtr> pages;
  for (const auto& frame : aFrames)
    if (frame->Persistent()) pages.push_back(std::make_shared<TPage>(frame));
  return pages;
}

}  // namespace

void RegisterWebStatisticsPages() {
  RegisterWebWindowPages(TAttachableFrameKind::ChartStatistic,
                         [] { return PersistentPages<TChartPage>(ChartStatisticFrames()); });
  RegisterWebWindowPages(TAttachableFrameKind::GridStatistic,
                         [] { return PersistentPages<TGridPage>(GridStatisticFrames()); });
  RegisterWebWindowPages(TAttachableFrameKind::SummaryStatistic,
                         [] { return PersistentPages<TSummaryPage>(SummaryStatisticFrames()); });
  RegisterWebWindowPages(TAttachableFrameKind::Journal, [] { return PersistentPages<TJournalPage>(JournalFrames()); });
  // Not in the program's window list: it lives as long as the page is being built.
  RegisterWebCommonJournal([] { return std::make_shared<TJournalPage>(std::make_shared<TJournalFrame>(false)); });
  TWebSliceUnitNames names{};
  for (size_t unit = 0; unit < names.size(); ++unit) names[unit] = TimeSpanUnits()[unit].Name;
  RegisterWebSliceUnitNames(names);
}

}  // namespace km
