// The statistics windows as the web pages read them: only persistent windows are listed, each
// with its kind; the common journal's window is a temporary one; the slice units have their names;
// a grid's page shows a period of a bounded number of rows.
#include "base/StringUtils.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesUnit.h"
#include "servers/WebWindowPagesInterfaceUnit.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "statistics/JournalFrameUnit.h"
#include "statistics/WebStatisticsPagesUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/Sqlite3.h"

#include <gtest/gtest.h>

namespace km {
namespace {

TEST(WebStatisticsPages, PersistentWindowsListedAndTheCommonJournalTemporary) {
  test::TConfigurationScope configuration;
  TGridStatisticFrameRef listed = CreateGridStatisticFrame(true), temporary = CreateGridStatisticFrame(false);
  listed->SetCaption("Таблица цеха");
  const std::vector<TWebWindowPagePtr> grids = WebWindowPages(TAttachableFrameKind::GridStatistic);
  ASSERT_EQ(grids.size(), 1u);
  EXPECT_EQ(grids[0]->GUID(), listed->GUID());
  EXPECT_EQ(grids[0]->Caption(), "Таблица цеха");
  EXPECT_EQ(grids[0]->Kind(), TAttachableFrameKind::GridStatistic);
  EXPECT_EQ(grids[0]->PeriodStart(), listed->StartDateTime());
  EXPECT_NE(FindWebWindowPage(listed->GUID()), nullptr);
  EXPECT_EQ(FindWebWindowPage(temporary->GUID()), nullptr);

  const size_t journals = JournalFrames().size();
  const TWebWindowPagePtr common = NewWebCommonJournal();
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(common->Kind(), TAttachableFrameKind::Journal);
  EXPECT_EQ(JournalFrames().size(), journals);
  EXPECT_EQ(FindWebWindowPage(common->GUID()), nullptr);
  // The journal's own period, today from midnight.
  EXPECT_EQ(common->PeriodStart(), DateOf(Now()));

  EXPECT_EQ(WebSliceUnitName(0), "Секунды");
  EXPECT_EQ(WebSliceUnitName(4), "Недели");
  FreeGridStatisticFrames();
}

// A grid's page shows the rows of a period of up to MaxGridPageRows stored rows; one more and the
// table gives way to a line saying why, and the window takes the period without reading a row.
TEST(WebStatisticsPages, AGridPageShowsABoundedNumberOfRows) {
  test::TConfigurationScope configuration;
  auto owned = test::MakeTestDevice(1, "Склад");
  owned->InitializeDatabase();
  test::TTestDevice* device = owned.get();
  Devices().Add(MakeDeviceRef(std::move(owned)));
  constexpr int64_t kStart = 1764590400000;
  TParameter* value = device->Channels()[0]->Parameters()[0].get();
  test::Sqlite3(DatabaseFile(*device),
                Format("WITH RECURSIVE i(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM i WHERE n < %zu) "
                       "INSERT INTO STATISTIC (InsertDateTime, DataDateTime, DataSource, [%s]) "
                       "SELECT %lld + n * 1000, %lld + n * 1000, 0, n %% 100 FROM i",
                       MaxGridPageRows, value->MeasureFieldName().c_str(), static_cast<long long>(kStart),
                       static_cast<long long>(kStart)));
  TGridStatisticFrameRef grid = CreateGridStatisticFrame(true);
  grid->Attach(value);
  const TWebWindowPagePtr page = FindWebWindowPage(grid->GUID());
  ASSERT_NE(page, nullptr);
  struct TCase {
    int64_t Rows;
    bool Table;
  };
  for (const TCase c :
       {TCase{static_cast<int64_t>(MaxGridPageRows), true}, TCase{static_cast<int64_t>(MaxGridPageRows) + 1, false}}) {
    SCOPED_TRACE(c.Rows);
    const TDateTime start = UnixMsToLocalDateTime(kStart), end = UnixMsToLocalDateTime(kStart + (c.Rows - 1) * 1000);
    page->UpdateFromWebInterface(start, end, 0);
    std::vector<std::string> lines;
    page->ExportHTMForWebInterface(lines);
    EXPECT_EQ(grid->StartDateTime(), start);
    EXPECT_EQ(grid->EndDateTime(), end);
    if (c.Table) {
      EXPECT_EQ(lines.front(), "<table id=\"grid\">");
      EXPECT_EQ(grid->RowCount(), MaxGridPageRows);
      EXPECT_FALSE(grid->UpdateGlowing());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0],
                "<p class=\"hint\">За выбранный период сохранено больше 100000 строк, а страница показывает "
                "не более стольких: выберите меньший период или сохраните таблицу в файл</p>");
      EXPECT_TRUE(grid->UpdateGlowing());
    }
  }
  FreeGridStatisticFrames();
  Devices().Clear();
}

}  // namespace
}  // namespace km
