// The statistics windows as the web pages read them: only persistent windows are listed, each
// with its kind; the common journal's window is a temporary one; the slice units have their names.
#include "servers/WebWindowPagesInterfaceUnit.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "statistics/JournalFrameUnit.h"
#include "tests/support/ConfigurationScope.h"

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

}  // namespace
}  // namespace km
