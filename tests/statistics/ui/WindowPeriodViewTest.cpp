// The chart, grid, summary and journal windows on Qt's offscreen platform after their autoreport, a
// web page or a web file read them for a period (through the web server's own ways into the
// windows): the period edits show that period, the rows, summary or plot shown are those read
// (a table's web file only takes the period, so its window glows over no rows), and the update
// button then reads that period again. Pictures of each window after a web page, in both languages.
#include "model/DevicesUnit.h"
#include "model/JournalUnit.h"
#include "platform/Clock.h"
#include "servers/WebWindowFilesInterfaceUnit.h"
#include "servers/WebWindowPagesInterfaceUnit.h"
#include "statistics/ui/ChartStatisticFrameViewUnit.h"
#include "statistics/ui/GridStatisticFrameViewUnit.h"
#include "statistics/ui/JournalFrameViewUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"
#include "statistics/ui/SummaryStatisticFrameViewUnit.h"

#include "ShellTestSupport.h"
#include "tests/statistics/StatisticsTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"

#include <QApplication>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace km {
namespace {

using test::DecemberNoon;
using test::Hour;
using test::Minute;

struct TPeriodMs {
  int64_t Start, End;
  std::string Shown() const {
    return "period " + FormatDateTime("dd.mm.yyyy hh:nn:ss", UnixMsToLocalDateTime(Start)) + " - " +
           FormatDateTime("dd.mm.yyyy hh:nn:ss", UnixMsToLocalDateTime(End));
  }
};

// A window of a kind: a data side in the kind's list, and its view as the main window wraps it.
struct TKind {
  const char* Name;
  TWebFileKind FileKind;
  const char* Extension;
  std::function<std::shared_ptr<TStatisticFrame>()> NewDocument;
  std::function<std::unique_ptr<TStatisticFrameView>(const std::shared_ptr<TStatisticFrame>&)> Wrap;
};

template <class TView, class TFrame>
std::unique_ptr<TStatisticFrameView> Wrapped(const std::shared_ptr<TStatisticFrame>& aDocument) {
  return std::make_unique<TView>(std::static_pointer_cast<TFrame>(aDocument));
}

class WindowPeriodView : public test::TDesktopTest {
 protected:
  void SetUp() override {
    TDesktopTest::SetUp();
    RegisterStatisticsUiClasses();
    SetClock(FClock);
    if (!Users) Users = std::make_unique<TUsers>();
    FDevice = MakeDeviceRef(test::MakeTestDevice(1, "Котельная", "12"));
    FDevice->InitializeDatabase();
    Devices().Add(FDevice);
    // A row each minute from three hours before noon to three hours after.
    FDevice->FDConnection()->ExecSQL(
        Format("WITH RECURSIVE i(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM i WHERE n < 360) "
               "INSERT INTO STATISTIC (InsertDateTime, DataDateTime, DataSource, [%s]) "
               "SELECT %lld + n * 60000, %lld + n * 60000, 0, 20 + (n %% 5) FROM i",
               Parameter()->MeasureFieldName().c_str(), (long long)(DecemberNoon - 3 * Hour),
               (long long)(DecemberNoon - 3 * Hour)));
    Journal = std::make_unique<TJournal>();
    Journal->InitializeJournal();
    // Events at times of each period below: one, two, three.
    for (const int64_t at : FEvents) {
      FClock->Set(at);
      Journal->AddEntry("Событие", TJournalEntry::TSeverity::Info, nullptr);
    }
    FClock->Set(DecemberNoon);
    ASSERT_TRUE(Journal->WaitUntilWritten(std::chrono::seconds(30)));
  }
  void TearDown() override {
    Journal.reset();
    FreeGridStatisticFrames();
    FreeSummaryStatisticFrames();
    FreeChartStatisticFrames();
    FreeJournalFrames();
    FDevice.reset();
    Devices().Clear();
    SetClock(nullptr);
    TDesktopTest::TearDown();
  }
  TParameter* Parameter() const { return FDevice->Channels()[0]->Parameters()[0].get(); }
  static int RowsIn(const TPeriodMs& aPeriod) {
    const int64_t first = DecemberNoon - 3 * Hour;
    int rows = 0;
    for (int64_t t = first; t <= first + 360 * Minute; t += Minute) rows += t >= aPeriod.Start && t <= aPeriod.End;
    return rows;
  }
  int EventsIn(const TPeriodMs& aPeriod) const {
    return static_cast<int>(std::count_if(FEvents.begin(), FEvents.end(),
                                          [&](int64_t t) { return t >= aPeriod.Start && t <= aPeriod.End; }));
  }

  test::TConfigurationScope FConfig;
  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(DecemberNoon);
  TDeviceRef FDevice;
  const std::vector<int64_t> FEvents{DecemberNoon - 30 * Minute,  DecemberNoon - 140 * Minute,
                                     DecemberNoon - 130 * Minute, DecemberNoon + 40 * Minute,
                                     DecemberNoon + 50 * Minute,  DecemberNoon + 60 * Minute};
};

int Measurements(const std::string& aSummary) {
  static const std::regex count("Успешных измерений: (\\d+)");
  int sum = 0;
  for (std::sregex_iterator it(aSummary.begin(), aSummary.end(), count), end; it != end; ++it)
    sum += std::stoi((*it)[1].str());
  return sum;
}

TEST_F(WindowPeriodView, EachKindShowsThePeriodItTookAndWhatItReadAndItsUpdateReadsItAgain) {
  TParameter* parameter = Parameter();
  // Named as an operator names a window, in no language of the interface.
  const auto named = [](auto aDocument) {
    aDocument->SetCaption("Котельная");
    return std::shared_ptr<TStatisticFrame>(aDocument);
  };
  const auto attached = [parameter, named](auto aDocument) {
    aDocument->Attach(parameter);
    return named(aDocument);
  };
  const TKind kinds[] = {
      {"grid", TWebFileKind::Grid, ".txt", [&] { return attached(CreateGridStatisticFrame(true)); },
       Wrapped<TGridStatisticFrameView, TGridStatisticFrame>},
      {"summary", TWebFileKind::Summary, ".txt", [&] { return attached(CreateSummaryStatisticFrame(true)); },
       Wrapped<TSummaryStatisticFrameView, TSummaryStatisticFrame>},
      {"chart", TWebFileKind::Chart, ".png", [&] { return attached(CreateChartStatisticFrame()); },
       Wrapped<TChartStatisticFrameView, TChartStatisticFrame>},
      {"journal", TWebFileKind::Journal, ".txt", [&] { return named(CreateJournalFrame(true)); },
       Wrapped<TJournalFrameView, TJournalFrame>},
  };
  const TPeriodMs autoreport{DecemberNoon - Hour, DecemberNoon};
  const TPeriodMs page{DecemberNoon - 150 * Minute, DecemberNoon - 120 * Minute};
  const TPeriodMs file{DecemberNoon + 30 * Minute, DecemberNoon + 90 * Minute};
  for (const TKind& kind : kinds) {
    SCOPED_TRACE(kind.Name);
    const std::shared_ptr<TStatisticFrame> shared = kind.NewDocument();
    std::unique_ptr<TStatisticFrameView> view = kind.Wrap(shared);
    view->resize(900, 300);
    TStatisticFrame& document = *shared;
    const std::string kindName = kind.Name;
    // What the window holds after a read of aPeriod: rows, a summary of them, or their plot.
    const auto read = [&](const TPeriodMs& aPeriod) -> std::function<bool(const std::string&)> {
      const int rows = RowsIn(aPeriod);
      if (kindName == "grid")
        return [rows](const std::string& aRest) { return aRest == "rows " + std::to_string(rows); };
      // A summary's slices leave out a row stamped at the period's very end.
      const int summarized = RowsIn({aPeriod.Start, aPeriod.End - 1});
      if (kindName == "summary")
        return [summarized](const std::string& aRest) {
          return aRest.find(" summary ") != std::string::npos && Measurements(aRest) == summarized;
        };
      if (kindName == "chart")
        return [aPeriod](const std::string& aRest) {
          return aRest == "plot " + FormatDateTime("dd.mm.yyyy hh:nn:ss", UnixMsToLocalDateTime(aPeriod.Start)) +
                              " - " + FormatDateTime("dd.mm.yyyy hh:nn:ss", UnixMsToLocalDateTime(aPeriod.End));
        };
      const int events = EventsIn(aPeriod);
      return [events](const std::string& aRest) { return aRest == "rows " + std::to_string(events); };
    };
    const auto shows = [&](const std::string& aWhat, const TPeriodMs& aPeriod, bool aGlow,
                           const std::function<bool(const std::string&)>& aHolds) {
      QApplication::processEvents();
      view->OnIdle();
      const std::string expected = "\"" + document.Caption() + "\" " + aPeriod.Shown() + (aGlow ? " glow " : " ");
      const std::string shown = view->ShownText();
      EXPECT_EQ(shown.substr(0, expected.size()), expected) << aWhat;
      EXPECT_TRUE(shown.size() >= expected.size() && aHolds(shown.substr(expected.size()))) << aWhat << ": " << shown;
    };

    document.UpdateFromAutoreport(autoreport.Start, autoreport.End);
    // A chart asks for a look after its report; the tables were read for it.
    shows("the autoreport", autoreport, kindName == "chart", read(autoreport));

    // A chart's page is its picture, made as its file.
    std::shared_ptr<IWebFileWindow> web = FindWebFileWindow(kind.FileKind, document.GUID());
    ASSERT_TRUE(web);
    const auto fileRequest = [&](const TPeriodMs& aPeriod, const char* aExtension) {
      const TDateTime start = UnixMsToLocalDateTime(aPeriod.Start), end = UnixMsToLocalDateTime(aPeriod.End);
      if (web->FilePiecesFromWebInterface(nullptr, start, end, Hour, aExtension)) return;
      web->UpdateFromWebInterface(nullptr, start, end, Hour);
      EXPECT_FALSE(web->SaveFile(nullptr, aExtension).empty());
    };
    if (kindName == "chart") {
      fileRequest(page, ".png");
    } else {
      TWebWindowPagePtr webPage = FindWebWindowPage(document.GUID());
      ASSERT_TRUE(webPage);
      webPage->UpdateFromWebInterface(UnixMsToLocalDateTime(page.Start), UnixMsToLocalDateTime(page.End), Hour);
    }
    shows("a web page", page, false, read(page));

    // A table's file is made from the stored rows: its window takes the period and awaits a read.
    const std::string before = view->ShownText();
    fileRequest(file, kind.Extension);
    if (kindName == "grid")
      shows("a web file", file, true, [](const std::string& aRest) { return aRest == "rows 0"; });
    else if (kindName == "summary")
      // The figures of the page's period go: the window shows none until it is updated.
      shows("a web file", file, true, [&](const std::string& aRest) {
        return before.find("Успешных измерений") != std::string::npos && aRest == "chunk 01:00:00 summary ";
      });
    else
      shows("a web file", file, false, read(file));

    // The update button reads the period the window shows.
    view->findChild<QToolButton*>("UpdateSpeedButton")->click();
    shows("the update button", file, false, read(file));

    view.reset();
    test::SavePicturesInBothLanguages("WindowPeriod-" + kindName, [&](const std::string& aName) {
      const std::unique_ptr<TStatisticFrameView> shown = kind.Wrap(shared);
      shown->resize(900, 320);
      // Read again in the picture's language: a summary's text is made in the language of its read.
      shown->findChild<QToolButton*>("UpdateSpeedButton")->click();
      QApplication::processEvents();
      test::SavePicture(*shown, aName);
    });
  }
}

}  // namespace
}  // namespace km
