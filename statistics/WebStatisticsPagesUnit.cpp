#include "statistics/WebStatisticsPagesUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "servers/WebWindowPagesInterfaceUnit.h"
#include "statistics/ChartStatisticFrameUnit.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "statistics/InputDialogRulesUnit.h"
#include "statistics/JournalFrameUnit.h"
#include "statistics/SummaryStatisticFrameUnit.h"

namespace km {

KM_RESOURCESTRING(SWebGridPageTooManyRows,
                  "За выбранный период сохранено больше %d строк, а страница показывает не более стольких: "
                  "выберите меньший период или сохраните таблицу в файл");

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
  // What reads the page's period: the window itself, or, for a window in automatic-update mode,
  // a window of its settings made for the page, so that the window keeps showing (and reporting)
  // only the live rows it follows, as a web file leaves it.
  std::shared_ptr<TFrame> PageReader() const {
    if (!FFrame->AutoUpdateMode()) return FFrame;
    auto reader = std::make_shared<TFrame>(FFrame->Persistent());
    reader->TakeSettingsOf(*FFrame);
    reader->SetAutoUpdateMode(false);
    return reader;
  }

  std::shared_ptr<TFrame> FFrame;
  // The page's reader once the page has read.
  std::shared_ptr<TFrame> FRead;
};

class TChartPage : public TStatisticPage<TChartStatisticFrame, TAttachableFrameKind::ChartStatistic> {
 public:
  using TStatisticPage::TStatisticPage;
  bool AutoUpdateMode() const override { return FFrame->AutoUpdateMode(); }
  TDateTime PeriodStart() const override { return FFrame->PeriodStart(); }
  TDateTime PeriodEnd() const override { return FFrame->PeriodEnd(); }
  int64_t DataFrame() const override { return FFrame->DataFrame(); }
};

// A grid's page shows the rows of a period of at most MaxGridPageRows stored rows; past them the
// table gives way to a line saying so, and the window takes the period without reading its rows
// (one in automatic-update mode keeps following its live rows).
class TGridPage : public TStatisticPage<TGridStatisticFrame, TAttachableFrameKind::GridStatistic> {
 public:
  using TStatisticPage::TStatisticPage;
  bool AutoUpdateMode() const override { return FFrame->AutoUpdateMode(); }
  TDateTime PeriodStart() const override { return FFrame->StartDateTime(); }
  TDateTime PeriodEnd() const override { return FFrame->EndDateTime(); }
  void UpdateFromWebInterface(TDateTime aStart, TDateTime aEnd, int64_t) override {
    FRead = PageReader();
    FTooMany =
        FRead->OpenStoredRows(FRead->AttachedParameters(), PeriodBoundMs(aStart), PeriodBoundMs(aEnd), false, false)
            ->RowsAtMost() > static_cast<int64_t>(MaxGridPageRows);
    if (!FTooMany)
      FRead->UpdateGridFromWebInterface(aStart, aEnd);
    else if (FRead == FFrame)
      FFrame->SetPeriodFromWebInterface(aStart, aEnd);
  }
  void ExportHTMForWebInterface(std::vector<std::string>& aLines) override {
    if (FTooMany)
      aLines.push_back(
          Format("<p class=\"hint\">%s</p>",
                 LoadResStringFormat(SWebGridPageTooManyRows, {static_cast<long long>(MaxGridPageRows)}).c_str()));
    else
      FRead->ExportGridHTMForWebInterface(aLines);
  }

 private:
  bool FTooMany = false;
};

class TSummaryPage : public TStatisticPage<TSummaryStatisticFrame, TAttachableFrameKind::SummaryStatistic> {
 public:
  using TStatisticPage::TStatisticPage;
  bool AutoUpdateMode() const override { return FFrame->AutoUpdateMode(); }
  TDateTime PeriodStart() const override { return FFrame->StartDateTime(); }
  TDateTime PeriodEnd() const override { return FFrame->EndDateTime(); }
  int64_t TimeChunk() const override { return FFrame->TimeChunk(); }
  void UpdateFromWebInterface(TDateTime aStart, TDateTime aEnd, int64_t aTimeChunk) override {
    FRead = PageReader();
    FRead->UpdateSummaryFromWebInterface(aStart, aEnd, aTimeChunk);
  }
  void ExportHTMForWebInterface(std::vector<std::string>& aLines) override {
    FRead->ExportSummaryHTMForWebInterface(aLines);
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
  AddEnglishResourceStrings({{&SWebGridPageTooManyRows,
                              "More than %d rows are stored for the selected period, and the page shows at most as "
                              "many: choose a shorter period or download the grid as a file"}});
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
