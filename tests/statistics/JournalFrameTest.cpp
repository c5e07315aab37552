/*
 * Tests the journal window against a real database file: the fixture fills it with six events
 * around a ten-second period, and each test opens a window on that period, reads it with
 * UpdateTable and checks cells, headers, exports or settings. Filter and order changes are
 * followed by ShowTable alone, without another UpdateTable. Devices, users, the journal and the
 * list of windows are program-wide, so what a test adds to them has to be cleared before the next
 * one. The last two tests need no events and stand outside the fixture.
 */
#include "statistics/JournalFrameUnit.h"

#include "base/StringUtils.h"
#include "model/DevicesUnit.h"
#include "model/JournalUnit.h"

#include "tests/support/ConfigurationScope.h"
#include "tests/support/JournalCapture.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/Sqlite3.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace km {
namespace {

using test::Sqlite3;
using test::TConfigurationScope;

const TGUID kDeviceGUID = StringToGUID("{11111111-2222-3333-4444-555555555555}");
// Neither a device nor a user is ever registered under this GUID, so the event that carries it as
// both source and user shows the placeholders for deleted objects.
const TGUID kGoneGUID = StringToGUID("{99999999-2222-3333-4444-555555555555}");
// One event names this user from the start, but the user exists only in the tests that add it.
const TGUID kUserGUID = StringToGUID("{0F0F0F0F-0000-4000-8000-000000000001}");

// A configuration with the device "Большой склад" and a journal database written by the sqlite3
// shell: one event before the period, four inside it (two of them at one millisecond, in
// insertion order "equal A", "equal B"), one after it.
class JournalFrame : public ::testing::Test {
 protected:
  // The order matters: the rows are inserted without creating the Events table, so
  // InitializeJournal has to come first. Users is created only when absent, because TearDown
  // empties it and leaves the object in place.
  void SetUp() override {
    if (!Users) Users = std::make_unique<TUsers>();
    auto made = test::MakeTestDevice(1, "Большой склад", "77");
    made->SetGUID(kDeviceGUID);
    Devices().Add(MakeDeviceRef(std::move(made)));
    Journal = std::make_unique<TJournal>();
    Journal->InitializeJournal();
    FStart = EncodeDate(2026, 12, 1) + EncodeTime(10, 0, 0, 0);
    FEnd = EncodeDate(2026, 12, 1) + EncodeTime(10, 0, 10, 0);
    // The bounds are turned into Unix milliseconds so that the outer events can sit exactly 1 ms
    // outside the period; a bound that is off by one millisecond shows up as an extra or a lost
    // row.
    const int64_t start = LocalDateTimeToUnixMs(FStart);
    const int64_t end = LocalDateTimeToUnixMs(FEnd);
    const std::string device = kDeviceGUID.ToString();
    // The all-zero GUID marks an event without a source or without a user.
    const std::string none = TGUID().ToString();
    // The columns are time, severity, source, user and text. The severities 0, 1 and 2 are
    // information, warning and error, as the filter cases below show.
    const auto row = [](int64_t aTime, int aSeverity, const std::string& aSource, const std::string& aUser,
                        const std::string& aText) {
      return Format("INSERT INTO Events VALUES (%lld, %d, '%s', '%s', '%s');", static_cast<long long>(aTime), aSeverity,
                    aSource.c_str(), aUser.c_str(), aText.c_str());
    };
    Sqlite3(TJournal::DatabaseFile(), row(start - 1, 0, device, none, "before") + row(start, 0, device, none, "first") +
                                          row(start + 5000, 1, none, kUserGUID.ToString(), "equal A") +
                                          row(start + 5000, 2, device, none, "equal B") +
                                          row(end, 1, kGoneGUID.ToString(), kGoneGUID.ToString(), "last") +
                                          row(end + 1, 2, none, none, "after"));
  }
  // Runs before the fixture's members are destroyed, so the journal is released while the
  // configuration scope still exists.
  void TearDown() override {
    Journal.reset();
    Devices().Clear();
    if (Users) Users->Clear();
  }

  // Only sets the period; a test has to call UpdateTable or ExecuteUpdate before it looks at rows.
  // Passing false gives the common journal instead of a window of its own.
  TJournalFrameRef Window(bool aPersistent = true) {
    auto frame = std::make_shared<TJournalFrame>(aPersistent);
    frame->SetPeriod(FStart, FEnd);
    return frame;
  }

  static std::vector<std::string> Texts(TJournalFrame& aFrame) {
    std::vector<std::string> texts;
    for (size_t r = 0; r < aFrame.RowCount(); ++r) texts.push_back(aFrame.CellText(TJournalColumn::Text, r));
    return texts;
  }

  // Constructed before SetUp and destroyed after TearDown, so the journal's whole life falls
  // inside it.
  TConfigurationScope FConfig;
  TDateTime FStart = 0;
  TDateTime FEnd = 0;
};

TEST_F(JournalFrame, BothEndsAreIncludedAndEqualTimesKeepInsertionOrder) {
  auto frame = Window();
  frame->SetAscending(true);
  frame->UpdateTable();
  EXPECT_EQ(Texts(*frame), (std::vector<std::string>{"first", "equal A", "equal B", "last"}));
  // Descending order is the exact reverse, equal times included: "equal B" now precedes "equal A".
  frame->SetAscending(false);
  EXPECT_TRUE(frame->Descending());
  frame->ShowTable();
  EXPECT_EQ(Texts(*frame), (std::vector<std::string>{"last", "equal B", "equal A", "first"}));
}

TEST_F(JournalFrame, FiltersMatchWithoutRegardToCase) {
  struct TCase {
    const char* Name;
    std::string Source, User, Text;
    bool Info = true, Warning = true, Error = true;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {"source in capitals", "СКЛАД", "", "", true, true, true, {"first", "equal B"}},
      {"deleted source by its placeholder", "удалён", "", "", true, true, true, {"last"}},
      {"text", "", "", "EQUAL", true, true, true, {"equal A", "equal B"}},
      {"no warnings", "", "", "", true, false, true, {"first", "equal B"}},
      {"no types at all", "", "", "", false, false, false, {}},
      // No user has that GUID: the placeholder is the name; events without a user never pass.
      {"user", "", "ПОЛЬЗОВАТЕЛЬ", "", true, true, true, {"equal A", "last"}},
  };
  auto frame = Window();
  frame->SetAscending(true);
  frame->UpdateTable();
  for (const TCase& c : cases) {
    // One window serves all the cases, so every filter is set each time; otherwise a value from
    // the case before would linger.
    frame->SourceFilter = c.Source;
    frame->UserFilter = c.User;
    frame->TextFilter = c.Text;
    frame->InfoSeverity = c.Info;
    frame->WarningSeverity = c.Warning;
    frame->ErrorSeverity = c.Error;
    frame->ShowTable();
    EXPECT_EQ(Texts(*frame), c.Expected) << c.Name;
  }
}

TEST_F(JournalFrame, CellsNameSourcesAndUsersAndMarkSeverities) {
  auto frame = Window();
  frame->SetAscending(true);
  frame->UpdateTable();
  EXPECT_EQ(frame->CellText(TJournalColumn::Source, 0), "Большой склад {77}");
  // No source gives an empty cell, unlike an unknown source, which gives a placeholder two lines
  // below.
  EXPECT_EQ(frame->CellText(TJournalColumn::Source, 1), "");
  EXPECT_EQ(frame->CellText(TJournalColumn::Source, 3), "<объект удалён>");
  EXPECT_EQ(frame->CellText(TJournalColumn::User, 3), "<пользователь удалён>");
  // A severity cell holds a picture's index, with -1 for information, which has no mark. The HTML
  // export puts the same 10 for a warning into its picture link.
  EXPECT_EQ(frame->CellText(TJournalColumn::Severity, 0), "-1");
  EXPECT_EQ(frame->CellText(TJournalColumn::Severity, 1), "10");
  EXPECT_EQ(frame->CellText(TJournalColumn::Severity, 2), "11");
  EXPECT_EQ(frame->CellText(TJournalColumn::DateTime, 0), "01.12.2026 10:00:00");
  // A window's own caption names the events about that window.
  frame->SetCaption("Журнал котельной");
  // Saved first, because the second window learns the caption from this file.
  frame->SaveJournal();
  auto loaded = CreateJournalFrame(true);
  loaded->LoadJournal(frame->ConfigFile());
  EXPECT_EQ(loaded->EventSourceName(frame->GUID()), "Журнал котельной");
  // The list of windows is program-wide, so it is emptied before the next test.
  FreeJournalFrames();
}

TEST_F(JournalFrame, UserColumnShowsOnlyWithUsers) {
  auto frame = Window();
  frame->UpdateTable();
  EXPECT_FALSE(TJournalFrame::UserColumnVisible());
  // The column stays in the snapshot and is only flagged as hidden, so the indexes of the columns
  // do not shift.
  EXPECT_FALSE(frame->Snapshot(nullptr).Columns[3].Visible);
  auto user = std::make_shared<TUser>(kUserGUID);
  user->SetName("Оператор");
  Users->Add(user);
  EXPECT_TRUE(TJournalFrame::UserColumnVisible());
  // The events are not read again: the name of the user added a moment ago is found when the
  // snapshot is taken.
  const TTableExport table = frame->Snapshot(nullptr);
  EXPECT_TRUE(table.Columns[3].Visible);
  EXPECT_EQ(table.Rows[2][3], "Оператор");  // newest first: "equal A" is the third row
}

TEST_F(JournalFrame, ExportHeaderTellsTheRangeReadTypesAndFilters) {
  auto frame = Window();
  frame->SetAscending(true);
  frame->UpdateTable();
  // With every type excluded no row is left, yet the header still gives the period: it tells what
  // was read, not what passed the filters.
  frame->InfoSeverity = frame->WarningSeverity = frame->ErrorSeverity = false;
  frame->SourceFilter = "склад";
  frame->TextFilter = "x";
  frame->ShowTable();
  EXPECT_EQ(frame->RowCount(), 0u);
  EXPECT_EQ(frame->HeaderText(nullptr),
            "01.12.2026 10:00:00 - 01.12.2026 10:00:10\r\n"
            "Исключённые события: информационные, предупреждения, ошибки\r\n"
            "Фильтры: объект (склад), сообщение (x)");
  TUser user(kUserGUID);
  user.SetName("Оператор");
  EXPECT_TRUE(StartsText("01.12.2026 10:00:00 - 01.12.2026 10:00:10\r\nИсключённые", frame->HeaderText(&user)));
  // What follows the name is not compared.
  EXPECT_NE(frame->HeaderText(&user).find("\r\nотчёт сформирован пользователем Оператор "), std::string::npos);

  // TDateTime counts days, so adding 1 moves the period to 2 December, where there are no events,
  // and the header's opening changes.
  frame->SetPeriod(FStart + 1, FEnd + 1);
  frame->UpdateTable();
  EXPECT_EQ(frame->HeaderText(nullptr).find("нет данных за выбранный период 02.12.2026 10:00:00 - "), 0u);
}

TEST_F(JournalFrame, ExportsMarkWarningsAndErrors) {
  auto frame = Window();
  frame->SetAscending(true);
  frame->UpdateTable();
  const std::string txt = frame->SaveJournalTXT(nullptr);
  // Finds the event's text, goes back to the line break before it and takes the five characters
  // that start the line, which is the width of the mark column.
  const auto line = [&](const std::string& aText) {
    const size_t end = txt.find(aText);
    const size_t begin = txt.rfind("\r\n", end) + 2;
    return txt.substr(begin, 5);
  };
  EXPECT_EQ(line("first"), "     ");
  EXPECT_EQ(line("equal A"), "!    ");
  EXPECT_EQ(line("equal B"), "!!!  ");
  std::vector<std::string> html;
  frame->ExportJournalHTMForWebInterface(html);
  EXPECT_EQ(html[0], "<table id=\"journal\">");
  EXPECT_NE(html[3].find("<th class=\"severity\"></th>"), std::string::npos);
  EXPECT_NE(html[8].find("list=ImageList&index=10"), std::string::npos);
  // The common journal writes its marks as text.
  auto common = Window(false);
  common->SetAscending(true);
  common->UpdateTable();
  // Emptied so that the indexes count from the start of the second export.
  html.clear();
  common->ExportJournalHTMForWebInterface(html);
  EXPECT_EQ(html[9].substr(0, 16), "<tr><td>!!!</td>");
}

TEST_F(JournalFrame, SettingsFileRoundTripsAndTheSortGroupNeverEmpties) {
  auto frame = Window();
  frame->SetAscending(true);
  frame->WarningSeverity = false;
  frame->AutoResizeColumns = true;
  frame->SourceFilter = "склад";
  frame->ColumnsWidth = {101, 202, 303, 404};
  frame->SaveJournal();
  // An ini file in the same folder without a [JournalFrame] section must not become a window,
  // hence exactly one frame below.
  FConfig.Write("journals/not-a-window.ini", "[AttachableFrame]\r\n");
  LoadJournalFrames();
  auto frames = JournalFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]->GUID(), frame->GUID());
  EXPECT_TRUE(frames[0]->Ascending());
  EXPECT_FALSE(frames[0]->WarningSeverity);
  EXPECT_TRUE(frames[0]->AutoResizeColumns);
  EXPECT_EQ(frames[0]->SourceFilter, "склад");
  EXPECT_EQ(frames[0]->ColumnsWidth[3], 404);
  FreeJournalFrames();

  // Contradictory settings: the test asks only that exactly one of the two orders ends up set, not
  // which.
  FConfig.Write("journals/both.ini", "[JournalFrame]\r\nAscending=1\r\nDescending=1\r\n");
  TJournalFrame both(true);
  both.LoadJournal(FConfig.File("journals/both.ini"));
  EXPECT_NE(both.Ascending(), both.Descending());
}

TEST_F(JournalFrame, UpdateAssertsTheRightAndThePersistentWindow) {
  auto frame = Window();
  auto user = std::make_shared<TUser>(kUserGUID);
  user->SetName("Оператор");
  user->SetPermissions({TUserPermission::upViewJournal});
  user->SetLogged(true);
  Users->Add(user);
  // The right to view is not enough for a window of its own; the user's objects must also include
  // its GUID, which is granted further down.
  EXPECT_THROW(frame->ExecuteUpdate(), EUserAccessDenied);
  EXPECT_FALSE(frame->Open());
  // The common journal is no object of the rights: the right alone opens it.
  auto common = Window(false);
  common->ExecuteUpdate();
  EXPECT_TRUE(common->Open());
  user->SetObjects({frame->GUID()});
  frame->ExecuteUpdate();
  EXPECT_EQ(frame->RowCount(), 4u);
  // Taking the right away closes the common journal too, although it opened a moment ago.
  user->SetPermissions({});
  EXPECT_THROW(common->ExecuteUpdate(), EUserAccessDenied);
}

TEST(JournalFrameWidths, TextColumnsShareTheGridWidth) {
  // 700 less 22 leaves 678, and three shares of 225 make 675, so 3 is left over. With the flag set
  // another 22 is taken off, which is why 722 gives the same share.
  EXPECT_DOUBLE_EQ(TJournalFrame::AutoResizeWidth(700, 22, false, 3), 225);
  EXPECT_DOUBLE_EQ(TJournalFrame::AutoResizeWidth(722, 22, true, 3), 225);
}

// The shares are made while the window is being shown, by no command of the operator: a file that
// cannot be written is journalled once, and the window gets its widths all the same.
TEST(JournalFrameWidths, AFileThatCannotBeWrittenWhenSharingIsJournalledNotRaised) {
  TConfigurationScope config;
  test::TJournalCapture journal;
  TJournalFrame frame(true);
  // A folder where the window's file would go: no write can replace it.
  std::filesystem::create_directories(frame.ConfigFile());
  bool shared = false;
  EXPECT_NO_THROW(shared = frame.ShareColumnsWidthOnce(900));
  EXPECT_TRUE(shared);
  // The divisor depends on whether the user column shows, but the fourth width gets the same share
  // either way.
  const double share = TJournalFrame::AutoResizeWidth(900, 22, true, TJournalFrame::UserColumnVisible() ? 4 : 3);
  EXPECT_DOUBLE_EQ(frame.ColumnsWidth[0], share);
  EXPECT_DOUBLE_EQ(frame.ColumnsWidth[3], share);
  // The second call changes nothing and reports so; the single journal entry below covers both
  // calls.
  EXPECT_FALSE(frame.ShareColumnsWidthOnce(700));
  EXPECT_EQ(journal.CountContaining("Ошибка окна \"" + frame.Caption() + "\""), 1u);
}

}  // namespace
}  // namespace km
