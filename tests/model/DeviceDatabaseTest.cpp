/*
 * Exercises the storage of device readings in a SQLite file, from creating the table through live
 * and downloaded rows to querying them back. The fixture gives each test one device and a fake
 * clock; a test that stores rows first calls InitializeDatabase, then sets values and a database
 * timestamp, and then writes. That timestamp becomes the row's DataDateTime, which is unique in
 * the table, so a test that expects a new row has to move it on. Most results are read through
 * Sqlite3 on the file itself, which checks what really reached the disk rather than what the
 * device's own connection sees.
 */
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/ParameterUnit.h"
#include "base/SQLiteConnectionUnit.h"
#include "model/ScheduleUnit.h"
#include "model/StatisticDataUnit.h"
#include "base/StringUtils.h"
#include "platform/Clock.h"

#include "ModelTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/Sqlite3.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DeviceJSONUnit.h"
#include "TestValues.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <thread>

namespace km {
namespace {

using test::MakeTestDevice;
using test::Sqlite3;
using test::TConfigurationScope;
using TDataSource = TDevice::TDataSource;
using TPattern = TDevice::TWriteStatisticPattern;

using test::Noon;
using test::Second;

// A calculated parameter whose formula is "the first double value of the record times aFactor";
// it fails when the record holds no number.
class TTestInternalCalculatedParameter : public test::TTestCalculatedParameter,
                                         public IDoubleParameter,
                                         public IInternalCalculation {
 public:
  // With aExternal set the parameter reports external variables, which keeps it out of the
  // calculation made when a downloaded record is stored.
  TTestInternalCalculatedParameter(TChannel* aOwner, double aFactor, bool aExternal = false)
      : TTestCalculatedParameter(aOwner), FFactor(aFactor), FExternal(aExternal) {}
  bool HasExternalVariables() const override { return FExternal; }
  // Only fields of Float kind count, so a record of integers or texts ends in the exception. The
  // download test relies on that to see how a failed calculation is stored.
  double CalculateRecordValue(const TFieldDataArray& aRecord) const override {
    for (const auto& field : aRecord)
      if (field.Value.Kind() == TSQLiteValue::TKind::Float) return field.Value.AsFloat() * FFactor;
    throw std::runtime_error("no value");
  }
  // From here on the overrides satisfy IDoubleParameter with fixed answers. The one that can
  // affect a stored result is GetDecimal, which asks for two decimals.
  std::string GetUnits() const override { return ""; }
  void SetUnits(const std::string&) override {}
  TDoubleThreshold* TightestThreshold(TNumericThreshold::TDirection, TThreshold::TSignificance) const override {
    return nullptr;
  }
  int32_t GetDecimal() const override { return 2; }
  void SetDecimal(int32_t) override {}
  double GetValue() const override { return 0; }
  void SetValue(double) override {}

 private:
  double FFactor;
  bool FExternal;
};

// The device has two channels, each with a double parameter at index 0 and an integer one at index
// 1. The tests cast the parameters on that assumption, and the expected schema follows the same
// order.
class DeviceDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake clock is installed before the device is made, so time starts at Noon for whatever
    // the device does from its creation on.
    SetClock(FClock);
    FDevice = MakeTestDevice(2);
  }
  void TearDown() override {
    // The device goes first, while the fake clock is still installed.
    FDevice.reset();
    SetClock(nullptr);
  }

  TParameter& Param(size_t aChannel, size_t aIndex) { return *FDevice->Channels()[aChannel]->Parameters()[aIndex]; }
  TChannel& Chan(size_t aChannel) { return *FDevice->Channels()[aChannel]; }
  std::string File() { return DatabaseFile(*FDevice); }
  // Column names contain the braces and hyphens of an identifier, so SQL accepts them only when
  // quoted.
  std::string Col(const std::string& aName) { return "\"" + aName + "\""; }

  // Declared first, so it is constructed before the other members and destroyed after them. The
  // configuration folder that DatabaseFile points into is thus set up before SetUp runs.
  TConfigurationScope FConfiguration;
  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(Noon);
  std::unique_ptr<test::TTestDevice> FDevice;
};

TEST_F(DeviceDatabaseTest, NewDatabaseHasTheDescribedSchemaAndSettings) {
  EXPECT_EQ(File(), FConfiguration.ConfigurationFolder() + "/databases/" + FDevice->GUID().ToString() + ".sqlite3");
  FDevice->InitializeDatabase();
  // The expected text is assembled in column order: three fixed columns, the device's comment,
  // then for each channel its comment followed by a measure and a comment per parameter. A double
  // measure is REAL and an integer one INT64.
  std::string expected =
      "CREATE TABLE [STATISTIC] ([InsertDateTime] INT64, [DataDateTime] INT64, [DataSource] INTEGER, [" +
      FDevice->GUID().ToString() + "__comment] TEXT";
  for (size_t c = 0; c < 2; ++c) {
    expected += ", [" + Chan(c).GUID().ToString() + "__comment] TEXT";
    expected += ", [" + Param(c, 0).GUID().ToString() + "__measure] REAL, [" + Param(c, 0).GUID().ToString() +
                "__comment] TEXT";
    expected += ", [" + Param(c, 1).GUID().ToString() + "__measure] INT64, [" + Param(c, 1).GUID().ToString() +
                "__comment] TEXT";
  }
  expected += ");\nCREATE UNIQUE INDEX [idDataDateTime] ON [STATISTIC] ([DataDateTime] ASC);";
  EXPECT_EQ(Sqlite3(File(), ".schema STATISTIC"), expected);
  // Four leading columns plus five for each of the two channels make 4 + 2 * 5 = 14. Other tests
  // use 14 as the position of the first column added later.
  EXPECT_EQ(Sqlite3(File(), "SELECT count(*) FROM pragma_table_info('STATISTIC')"), "14");
  // Write-ahead logging lets another process read the file while this one is writing, which the
  // bulk write test depends on.
  EXPECT_EQ(Sqlite3(File(), "PRAGMA journal_mode; PRAGMA page_size;"), "wal\n32768");

  // Initialising again (as instrument classes do after building their structure) leaves an
  // existing table as it is.
  Chan(0).AddParameter(std::make_unique<test::TTestDoubleParameter>(&Chan(0)));
  FDevice->InitializeDatabase();
  EXPECT_EQ(Sqlite3(File(), "SELECT count(*) FROM pragma_table_info('STATISTIC')"), "14");
}

// A thousand devices keep their databases open: between rows a live connection holds its two
// pages of cache and at most the one it had in hand last, also once a query read many rows
// through it (with the library's default a thousand rows keep ten pages), and the query still
// sees every row.
TEST_F(DeviceDatabaseTest, LiveConnectionHoldsTwoPagesBetweenRowsAndAfterAQuery) {
  FDevice->InitializeDatabase();
  auto cacheBytes = [&] {
    int used = 0, highest = 0;
    // The final 0 asks SQLite not to reset its high-water mark. Just the current figure is used.
    sqlite3_db_status(FDevice->FDConnection()->Handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
    return used;
  };
  // The extra 1 is the page in hand, and 1024 bytes per page leave room for the cache's own
  // bookkeeping. With two cached pages of 32768 bytes the limit is 3 * 33792 = 101376 bytes.
  const int bound = (TSQLiteConnection::LivePageCachePages + 1) * (TSQLiteConnection::PageSize + 1024);
  constexpr int kRows = 1500;  // several leaves of the table and of its index
  for (int i = 0; i < kRows; ++i) {
    // Each row gets its own second, because a repeated time would be dropped and the row count
    // below would fall short.
    FDevice->SetDatabaseTimestamp(Noon + 1000 * i);
    WriteToDatabaseRealTime(*FDevice);
  }
  EXPECT_LE(cacheBytes(), bound);
  // The last row lies at Noon + 1499 s, inside the upper limit of Noon + 1500 s, so the small
  // cache must not cost the query a single row.
  EXPECT_EQ(
      QueryStatistic(*FDevice, FDevice->Parameters(), Noon, Noon + 1000 * kRows, false, false, true, false).RowCount(),
      static_cast<size_t>(kRows));
  EXPECT_LE(cacheBytes(), bound);
}

TEST_F(DeviceDatabaseTest, AddedObjectsGetColumnsAtTheEndAndDeletedOnesKeepTheirs) {
  FDevice->InitializeDatabase();
  auto* channel = FDevice->AddChannel(std::make_unique<TChannel>(FDevice.get()));
  channel->AddColumn();
  auto* parameter = channel->AddParameter(std::make_unique<test::TTestIntegerParameter>(channel));
  parameter->AddColumns();
  parameter->AddColumns();  // a second time changes nothing
  // The channel's comment column already exists, so this repeated call must add nothing, like the
  // one for the parameter above.
  channel->AddColumn();
  // This parameter has the channel as owner but is never added to it. AddColumns needs the owner's
  // database, not membership in the channel's list.
  test::TTestCalculatedParameter plain(&Chan(0));  // neither kind: a comment column only
  plain.AddColumns();
  // SQLite numbers columns from 0, so cid >= 14 selects what came after the original fourteen, in
  // the order it was added.
  EXPECT_EQ(Sqlite3(File(), "SELECT name || ' ' || type FROM pragma_table_info('STATISTIC') WHERE cid >= 14"),
            channel->GUID().ToString() + "__comment TEXT\n" + parameter->GUID().ToString() + "__measure INT64\n" +
                parameter->GUID().ToString() + "__comment TEXT\n" + plain.GUID().ToString() + "__comment TEXT");

  // Deleting objects drops no column.
  auto removed = Chan(0).ExtractParameter(&Param(0, 0));
  // The extracted parameter is out of its channel but still alive, so the call is valid. The count
  // stays at 14 + 4 = 18 after both calls.
  removed->DropColumns();
  DropColumns(*FDevice);
  EXPECT_EQ(Sqlite3(File(), "SELECT count(*) FROM pragma_table_info('STATISTIC')"), "18");
}

TEST_F(DeviceDatabaseTest, LiveRowsStoreValuesTextsAndInactiveMarks) {
  FDevice->InitializeDatabase();
  auto& t1 = dynamic_cast<test::TTestDoubleParameter&>(Param(0, 0));
  auto& n1 = dynamic_cast<test::TTestIntegerParameter&>(Param(0, 1));
  auto& t2 = dynamic_cast<test::TTestDoubleParameter&>(Param(1, 0));
  auto& n2 = dynamic_cast<test::TTestIntegerParameter&>(Param(1, 1));

  struct TExpect {
    // Holds the SQLite type and the value with a bar between them. The type tells a missing value,
    // "null|", from an empty text, "text|".
    std::string column, typeAndValue;
  };
  // The cases share one device and run in order, so values and activity carry over. The inactive
  // case still expects 21.5 from the first, and the error case expects the 5.0 that was set while
  // the channel was inactive.
  struct TCase {
    const char* name;
    std::function<void()> arrange;
    std::vector<TExpect> expected;
  };
  auto measure = [](TParameter& p) { return p.MeasureFieldName(); };
  // Takes auto because it is called with a parameter, a channel and the device itself.
  auto comment = [](auto& o) { return o.CommentFieldName(); };
  const TCase cases[] = {
      {"values in their stored forms",
       [&] {
         t1.SetDecimal(1);
         t1.SetValue(21.456);
         // A value beyond the 32-bit range shows that integers are kept at full width.
         n1.SetValue(-9000000000);
       },
       {{measure(t1), "real|21.5"},
        {measure(n1), "integer|-9000000000"},
        {comment(t1), "null|"},
        {comment(Chan(0)), "null|"},
        {comment(*FDevice), "null|"}}},
      {"inactive channel",
       [&] {
         // Turning the channel off also affects its parameters: their measures become null
         // although both have a value, and the mark goes into the comments of the channel and of
         // each parameter.
         Chan(1).SetActive(false);
         t2.SetValue(5);
         n2.SetValue(5);
       },
       {{comment(Chan(1)), "text|Неактивен"},
        {measure(t2), "null|"},
        {comment(t2), "text|Неактивен"},
        {measure(n2), "null|"},
        {comment(n2), "text|Неактивен"},
        {measure(t1), "real|21.5"}}},
      {"parameter in error with an apostrophe in its text",
       [&] {
         Chan(1).SetActive(true);
         // An apostrophe would end a quoted SQL literal, so the text has to come back whole. An
         // error also suppresses the measure, whereas the device's warning just fills its comment.
         t1.SetError("Датчик 'T1' неисправен");
         FDevice->SetWarningString("Батарея");
       },
       {{measure(t1), "null|"},
        {comment(t1), "text|Датчик 'T1' неисправен"},
        {comment(*FDevice), "text|Батарея"},
        {measure(t2), "real|5.0"}}},
      {"undefined reading", [&] { t2.SetValue(std::nan("")); }, {{measure(t2), "null|"}}},
  };

  int64_t time = Noon;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Errors and warnings are cleared before each case, otherwise the faulty sensor of the third
    // would still be in force in the fourth.
    FDevice->DropErrors();
    FDevice->DropWarnings();
    c.arrange();
    // Moving on by ten seconds gives each case a row of its own. At an unchanged time the new row
    // would be dropped and the old one checked again.
    time += 10 * Second;
    FDevice->SetDatabaseTimestamp(time);
    WriteToDatabaseRealTime(*FDevice);
    for (const auto& e : c.expected)
      EXPECT_EQ(
          Sqlite3(File(), Format("SELECT typeof(%s) || '|' || ifnull(%s, '') FROM STATISTIC WHERE DataDateTime = %lld",
                                 Col(e.column).c_str(), Col(e.column).c_str(), static_cast<long long>(time))),
          e.typeAndValue)
          << e.column;
  }
  // The two times have different origins: DataDateTime is the timestamp set above, while
  // InsertDateTime comes from the clock, which has stayed at Noon. A live row has data source 0.
  EXPECT_EQ(Sqlite3(File(), Format("SELECT InsertDateTime, DataSource FROM STATISTIC WHERE DataDateTime = %lld",
                                   static_cast<long long>(time))),
            Format("%lld|0", static_cast<long long>(Noon)));
}

// A second live row for the same time is dropped without an error; the first stays.
TEST_F(DeviceDatabaseTest, ASecondLiveRowOfTheSameTimeIsDroppedAndTheFirstStays) {
  FDevice->InitializeDatabase();
  auto& t1 = dynamic_cast<test::TTestDoubleParameter&>(Param(0, 0));
  t1.SetDecimal(1);
  t1.SetValue(21.456);
  const int64_t time = Noon + 10 * Second;
  FDevice->SetDatabaseTimestamp(time);
  WriteToDatabaseRealTime(*FDevice);
  t1.SetValue(99);
  // The rejected row must not raise, since the caller has no error to handle here. The count of 1
  // and the old 21.5 below show that it neither replaced nor joined the first.
  EXPECT_NO_THROW(WriteToDatabaseRealTime(*FDevice));
  EXPECT_EQ(Sqlite3(File(), Format("SELECT count(*), ifnull(%s, 'null') FROM STATISTIC WHERE DataDateTime = %lld",
                                   Col(t1.MeasureFieldName()).c_str(), static_cast<long long>(time))),
            "1|21.5");
}

// The statement of live rows is made once per structure: a parameter added after rows were
// written gets its value into its own new column from the next row on, and one removed no longer
// has its column named.
TEST_F(DeviceDatabaseTest, LiveRowsFollowTheStructureAsItChanges) {
  FDevice->InitializeDatabase();
  auto& t1 = dynamic_cast<test::TTestDoubleParameter&>(Param(0, 0));
  t1.SetValue(1.5);
  FDevice->SetDatabaseTimestamp(Noon);
  WriteToDatabaseRealTime(*FDevice);

  auto* added = dynamic_cast<test::TTestDoubleParameter*>(
      Chan(1).AddParameter(std::make_unique<test::TTestDoubleParameter>(&Chan(1))));
  // The column has to exist before the next live row, whose statement will name it.
  added->AddColumns();
  added->SetValue(7.5);
  FDevice->SetDatabaseTimestamp(Noon + Second);
  WriteToDatabaseRealTime(*FDevice);
  // Kept as a string because the parameter leaves the device further down, while its column is
  // still queried after that.
  const std::string column = Col(added->MeasureFieldName());
  EXPECT_EQ(Sqlite3(File(), Format("SELECT DataDateTime, ifnull(%s, 'null') FROM STATISTIC ORDER BY DataDateTime",
                                   column.c_str())),
            Format("%lld|null\n%lld|7.5", static_cast<long long>(Noon), static_cast<long long>(Noon + Second)));

  // The same object count with another object in its place: a channel's parameters swapped for
  // one of a new identity.
  Chan(1).ExtractParameter(added);
  auto* replacement = dynamic_cast<test::TTestDoubleParameter*>(
      Chan(1).AddParameter(std::make_unique<test::TTestDoubleParameter>(&Chan(1))));
  replacement->AddColumns();
  replacement->SetValue(3.5);
  FDevice->SetDatabaseTimestamp(Noon + 2 * Second);
  WriteToDatabaseRealTime(*FDevice);
  // The removed parameter's column remains in the table but is no longer filled, so it reads null
  // next to the replacement's 3.5.
  EXPECT_EQ(
      Sqlite3(File(), Format("SELECT ifnull(%s, 'null'), ifnull(%s, 'null') FROM STATISTIC WHERE DataDateTime = %lld",
                             column.c_str(), Col(replacement->MeasureFieldName()).c_str(),
                             static_cast<long long>(Noon + 2 * Second))),
      "null|3.5");
}

TEST_F(DeviceDatabaseTest, StoredDoubleForms) {
  // Values that are not finite are stored as null, and very large or tiny ones go through rounding
  // without harm: 1e20 stays as it is and 1e-7 at two decimals becomes 0. The double nearest to
  // 0.15 lies slightly below it, yet 0.2 is expected, so rounding has to follow the decimal digits
  // rather than the binary value.
  struct {
    double value;
    int decimals;
    TSQLiteValue stored;
  } cases[] = {
      {3.14159, 2, 3.14},
      {21.456, 1, 21.5},
      {-0.05, 1, -0.1},
      {1e-7, 2, 0.0},
      {12.0, -1, 12.0},
      {1e20, 1, 1e20},
      {std::nan(""), 2, TSQLiteValue()},
      {INFINITY, 1, TSQLiteValue()},
      {-INFINITY, 1, TSQLiteValue()},
      // ties on the decimal value go away from zero, whichever side the binary value lies on
      {20.25, 1, 20.3},
      {0.125, 2, 0.13},
      {-5.25, 1, -5.3},
      {0.15, 1, 0.2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DoubleFieldValue(c.value, c.decimals), c.stored) << c.value << "/" << c.decimals;

  auto& t = dynamic_cast<test::TTestDoubleParameter&>(Param(0, 0));
  t.SetDecimal(2);
  // The parameter's own number of decimals is applied while the field is built, so 3.14159 is
  // already 3.14 before it reaches a statement.
  EXPECT_EQ(MeasureFieldData(t, 3.14159), (TFieldData{t.MeasureFieldName(), 3.14}));
  EXPECT_EQ(MeasureFieldData(Param(0, 1), static_cast<int64_t>(7)), (TFieldData{Param(0, 1).MeasureFieldName(), 7}));
  // An empty comment stays an empty text in the field and is not turned into null.
  EXPECT_EQ(t.CommentFieldData(""), (TFieldData{t.CommentFieldName(), ""}));
}

// One rule for a fixed number of decimals wherever a reading is stored: a live row, a downloaded
// row of a double parameter, and a downloaded double going into an integer parameter all round a
// half away from zero, so an instrument's live and downloaded rows agree.
TEST_F(DeviceDatabaseTest, LiveAndDownloadedReadingsRoundAHalfTheSameWay) {
  // The doubles nearest to 1.005 and 2.675 lie just below those values, so rounding on the binary
  // value would give 1 and 2.67. The expected 1.01 and 2.68 hold for both ways of storing.
  struct {
    double value;
    int decimals;
    double stored;
  } cases[] = {
      {20.5, 0, 21},    {-20.5, 0, -21},  {21.5, 0, 22},      {2.5, 0, 3},        {0.5, 0, 1},
      {-0.5, 0, -1},    {20.49, 0, 20},   {20.25, 1, 20.3},   {-20.25, 1, -20.3}, {20.35, 1, 20.4},
      {1.005, 2, 1.01}, {2.675, 2, 2.68}, {-0.125, 2, -0.13},
  };
  FDevice->InitializeDatabase();
  auto& real = dynamic_cast<test::TTestDoubleParameter&>(Param(0, 0));
  TParameter& integer = Param(0, 1);
  const std::string realColumn = Col(real.MeasureFieldName());
  const std::string integerColumn = Col(integer.MeasureFieldName());
  int64_t at = Noon;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " at " << c.decimals << " decimals");
    real.SetDecimal(c.decimals);
    real.SetValue(c.value);
    // Time moves on before each write, so the live and the downloaded row of a case land on
    // different seconds and neither is dropped as a duplicate.
    const int64_t live = at += Second;
    FDevice->SetDatabaseTimestamp(live);
    WriteToDatabaseRealTime(*FDevice);
    const int64_t downloaded = at += Second;
    TFieldDataArray row{MeasureFieldData(real, c.value)};
    // The integer parameter takes part only at zero decimals, where the expected result is a whole
    // number that both parameters can hold.
    if (c.decimals == 0) row.push_back(MeasureFieldData(integer, c.value));
    WriteToDatabaseDownload(*FDevice, downloaded, row, TDataSource::dsAutomaticStatistic);

    auto connection = FDevice->FDConnection();
    // The live time is the earlier of the two, so sorting puts the live row at index 0 and the
    // downloaded one at index 1.
    const TSQLiteTable stored =
        connection->Query(Format("SELECT %s, %s FROM STATISTIC WHERE DataDateTime IN (?, ?) ORDER BY DataDateTime",
                                 realColumn.c_str(), integerColumn.c_str()),
                          {static_cast<long long>(live), static_cast<long long>(downloaded)});
    ASSERT_EQ(stored.RowCount(), 2u);
    // Compared for exact equality: the stored number has to be the very double that the literal
    // 20.3 gives, not one close to it.
    EXPECT_EQ(stored.Value(0, 0).AsFloat(), c.stored) << "live";
    EXPECT_EQ(stored.Value(1, 0).AsFloat(), c.stored) << "downloaded";
    if (c.decimals == 0) {
      EXPECT_EQ(stored.Value(1, 1).Kind(), TSQLiteValue::TKind::Integer);
      EXPECT_EQ(stored.Value(1, 1).AsInt64(), static_cast<int64_t>(c.stored)) << "downloaded into an integer";
    }
  }
}

// With a poll period of 10 s, a poll less than 10 s ahead of the due time takes that time over. At
// 50 s the due time of 60 s is exactly 10 s away and the poll waits; at 55 s it is 5 s away and
// the row is stamped 60 s. A poll after the due time keeps its own time, and the next one is
// counted from there: 200 s, then 260 s.
TEST_F(DeviceDatabaseTest, RowTiming) {
  FDevice->SetWriteStatistic(true);
  FDevice->SetPollPeriod(10 * Second);
  FDevice->SetWriteStatisticPeriod(60 * Second);

  struct TPoll {
    int64_t dataTime;
    bool written;
    int64_t rowTime;  // checked when written
  };
  // The half-second case rounds 0.5 s down to 0 and 61.5 s up to 62, the even second each time.
  // Plain rounding up would give 1 for the first.
  struct TCase {
    const char* name;
    TPattern pattern;
    std::vector<TPoll> polls;
  };
  const TCase cases[] = {
      {"every poll", TPattern::wspAll, {{Noon + 3 * Second, true, Noon + 3 * Second}}},
      {"every minute: the poll 10 s before the due time waits",
       TPattern::wspEveryX,
       {{Noon, true, Noon}, {Noon + 50 * Second, false, 0}, {Noon + 60 * Second, true, Noon + 60 * Second}}},
      {"every minute: a poll within one period before the due time carries it",
       TPattern::wspEveryX,
       {{Noon, true, Noon},
        {Noon + 55 * Second, true, Noon + 60 * Second},
        {Noon + 65 * Second, false, 0},
        {Noon + 115 * Second, true, Noon + 120 * Second}}},
      {"every minute: late data carry their own time",
       TPattern::wspEveryX,
       {{Noon, true, Noon},
        {Noon + 200 * Second, true, Noon + 200 * Second},
        {Noon + 255 * Second, true, Noon + 260 * Second}}},
      {"data time rounds half to even",
       TPattern::wspEveryX,
       {{Noon + 500, true, Noon}, {Noon + 61500, true, Noon + 62 * Second}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pattern is set before OnStartPoll. Without that restart the due time left by the
    // previous case, minutes ahead, would decide the first poll of the next.
    FDevice->SetWriteStatisticPattern(c.pattern);
    FClock->Set(Noon);
    FDevice->OnStartPoll(nullptr);  // sets the next due time to now
    for (const auto& poll : c.polls) {
      FClock->Set(poll.dataTime);
      FDevice->SetCurrentDataTimestamp(poll.dataTime);
      // TimeToWriteToDatabase may replace this timestamp with the due time, so it is set afresh
      // for every poll and read back afterwards.
      FDevice->SetDatabaseTimestamp(poll.dataTime);
      EXPECT_EQ(TimeToWriteToDatabase(*FDevice), poll.written) << poll.dataTime - Noon;
      if (poll.written) {
        EXPECT_EQ(FDevice->DatabaseTimestamp(), poll.rowTime) << poll.dataTime - Noon;
      }
    }
  }
  // With statistics switched off no row is due, whatever the pattern and the due time say.
  FDevice->SetWriteStatistic(false);
  EXPECT_FALSE(TimeToWriteToDatabase(*FDevice));
}

TEST_F(DeviceDatabaseTest, RowTimingBySchedule) {
  FDevice->SetWriteStatistic(true);
  FDevice->SetWriteStatisticPattern(TPattern::wspBySchedule);
  FDevice->SetPollPeriod(10 * Second);
  // Each schedule fires once a minute at the given second. Upcoming is worked out from 30 s before
  // Noon, so the active ones start at 12:00:00 and 12:00:05. They are checked in the order added,
  // and the first that is due provides the stamp.
  auto addSchedule = [&](bool aActive, int aSecond) {
    auto schedule = std::make_unique<TSchedule>();
    schedule->Active = aActive;
    schedule->Periodicity = TSchedulePeriodicity::Minutely;
    schedule->DayTime = EncodeTime(0, 0, aSecond, 0);
    schedule->Upcoming = schedule->Next(UnixMsToLocalDateTime(Noon - 30 * Second));
    FDevice->WriteStatisticSchedule().push_back(std::move(schedule));
  };
  addSchedule(true, 0);    // 12:00:00, 12:01:00 ...
  addSchedule(false, 55);  // never
  addSchedule(true, 5);    // 12:00:05, 12:01:05 ...

  struct TPoll {
    int64_t time;
    bool written;
    int64_t rowTime;
  };
  // The same limit of one poll period applies: 20 s before Noon is too early, 6 s before is close
  // enough. At 24 s the next time, 12:01:00, is still 36 s away. Unlike the every-X pattern, a
  // late poll takes the scheduled time and not its own, so the poll at 74 s is stamped 60 s.
  const TPoll polls[] = {
      {Noon - 20 * Second, false, 0},
      // Less than one period before 12:00:00 (and 12:00:05): written, stamped by the first schedule.
      {Noon - 6 * Second, true, Noon},
      // The next occurrence computed then is 12:00:00 again (and 12:00:05): written again, the
      // unique index keeps the first row.
      {Noon + 4 * Second, true, Noon},
      // 12:00:05 was passed over by the first schedule's stamp; it is still due and written now.
      {Noon + 14 * Second, true, Noon + 5 * Second},
      {Noon + 24 * Second, false, 0},
      // A late poll still writes the scheduled time.
      {Noon + 74 * Second, true, Noon + 60 * Second},
  };
  for (const auto& poll : polls) {
    FClock->Set(poll.time);
    FDevice->SetCurrentDataTimestamp(poll.time);
    FDevice->SetDatabaseTimestamp(poll.time);
    EXPECT_EQ(TimeToWriteToDatabase(*FDevice), poll.written) << (poll.time - Noon) / Second;
    if (poll.written) {
      EXPECT_EQ(FDevice->DatabaseTimestamp(), poll.rowTime) << (poll.time - Noon) / Second;
    }
  }
  // The inactive schedule has no upcoming time, marked by a value that is not a number, so it
  // cannot become due.
  EXPECT_TRUE(std::isnan(FDevice->WriteStatisticSchedule()[1]->Upcoming));
}

TEST_F(DeviceDatabaseTest, DownloadedRecordsKeepTheFirstRowAndCalculateInternalParameters) {
  // Both calculated parameters join the channel before InitializeDatabase, so their columns are
  // part of the new table and need no separate AddColumns.
  auto* calculated = Chan(0).AddParameter(std::make_unique<TTestInternalCalculatedParameter>(&Chan(0), 2.0));
  auto* external = Chan(0).AddParameter(std::make_unique<TTestInternalCalculatedParameter>(&Chan(0), 3.0, true));
  EXPECT_TRUE(AtLeastOneInternalCalculatedParameter(*FDevice));
  FDevice->InitializeDatabase();
  auto& t1 = dynamic_cast<test::TTestDoubleParameter&>(Param(0, 0));
  t1.SetDecimal(1);

  // The calculation works on the record as stored, not on the raw reading: 20.04 at one decimal
  // becomes 20.0, and twice that is 40.0. The raw value would have given 40.08.
  WriteToDatabaseDownload(*FDevice, Noon,
                          {MeasureFieldData(t1, 20.04), Chan(1).CommentFieldData("Сенсор 'B' неисправен!")},
                          TDataSource::dsAutomaticStatistic);
  // The second record for Noon is dropped whole, so the row keeps its 20.0 and also its data
  // source, 1 rather than 2.
  WriteToDatabaseDownload(*FDevice, Noon, {MeasureFieldData(t1, 30.0)}, TDataSource::dsManualStatistic);
  // This record has no number in it, so the factor-2 parameter throws. The row is stored all the
  // same, with a null measure and the error text as that parameter's comment.
  WriteToDatabaseDownload(*FDevice, Noon + Second, {Param(0, 1).CommentFieldData("")}, TDataSource::dsManualStatistic);

  std::string query = Format(
      "SELECT DataDateTime, DataSource, %s, %s, ifnull(%s, 'null'), ifnull(%s, 'null'), "
      "ifnull(%s, 'null'), typeof(%s) FROM STATISTIC ORDER BY DataDateTime",
      Col(t1.MeasureFieldName()).c_str(), Col(Chan(1).CommentFieldName()).c_str(),
      Col(calculated->MeasureFieldName()).c_str(), Col(calculated->CommentFieldName()).c_str(),
      Col(external->MeasureFieldName()).c_str(), Col(Param(0, 1).CommentFieldName()).c_str());
  // The parameter with external variables stays null in both rows, without an error text, so it
  // was passed over and did not fail. The closing "text" shows that the empty comment was stored
  // as a text.
  EXPECT_EQ(Sqlite3(File(), query), Format("%lld|1|20.0|Сенсор 'B' неисправен!|40.0|null|null|null\n"
                                           "%lld|2|||null|Ошибка вычисления!|null|text",
                                           static_cast<long long>(Noon), static_cast<long long>(Noon + Second)));
}

TEST_F(DeviceDatabaseTest, QueryStatisticSelectsTheAskedColumnsAndKnowsTheirParameters) {
  FDevice->InitializeDatabase();
  auto other = MakeTestDevice(1);
  // The list runs against the order of the device's structure and has another device's parameter
  // in the middle. The columns must follow the list, with the foreign one left out.
  std::vector<TParameter*> asked{&Param(1, 1), other->Channels()[0]->Parameters()[0].get(), &Param(0, 0)};

  const std::string D = FDevice->GUID().ToString(), A = Param(1, 1).GUID().ToString(),
                    B = Param(0, 0).GUID().ToString();
  EXPECT_EQ(QueryStatisticSQL(*FDevice, asked, 1000, 2000, true, true, true, true),
            "SELECT\n[InsertDateTime],\n[DataDateTime],\n[DataSource],\n[" + D + "__comment],\n[" + A +
                "__measure],\n[" + A + "__comment],\n[" + B + "__measure],\n[" + B +
                "__comment],\n[rowid]\nFROM\n[STATISTIC]\nWHERE\n([DataDateTime]>=1000)\nAND\n([DataDateTime]<=2000)\n"
                "ORDER BY\n[DataDateTime],\n[rowid]");
  // With just the third flag set, the measures remain together with DataDateTime and rowid. The
  // comments, the insertion time and the data source disappear.
  EXPECT_EQ(QueryStatisticSQL(*FDevice, asked, 1000, 2000, false, false, true, false),
            "SELECT\n[DataDateTime],\n[" + A + "__measure],\n[" + B +
                "__measure],\n[rowid]\nFROM\n[STATISTIC]\nWHERE\n([DataDateTime]>=1000)\nAND\n([DataDateTime]<=2000)\n"
                "ORDER BY\n[DataDateTime],\n[rowid]");

  // The rows are written out of order, so the sorted result shows that the query orders by time.
  // Both limits are inclusive: Noon and Noon + 3 s are returned, Noon + 5 s is not, which leaves
  // three rows.
  for (int64_t t : {Noon + 3 * Second, Noon, Noon + 1 * Second, Noon + 5 * Second}) {
    dynamic_cast<test::TTestIntegerParameter&>(Param(1, 1)).SetValue(t / Second % 100);
    FDevice->SetDatabaseTimestamp(t);
    WriteToDatabaseRealTime(*FDevice);
  }
  TStatisticTable table = QueryStatistic(*FDevice, asked, Noon, Noon + 3 * Second, false, true, true, true);
  ASSERT_EQ(table.RowCount(), 3u);
  EXPECT_EQ(table.Value(0, "DataDateTime"), TSQLiteValue(static_cast<long long>(Noon)));
  EXPECT_EQ(table.Value(2, "DataDateTime"), TSQLiteValue(static_cast<long long>(Noon + 3 * Second)));
  EXPECT_EQ(table.Value(1, A + "__measure"), TSQLiteValue(static_cast<long long>((Noon + Second) / Second % 100)));
  // The channel's comment is not selected although one of its parameters was asked for, and an
  // absent column is reported as -1.
  EXPECT_EQ(table.FieldIndex(Chan(1).CommentFieldName()), -1);
  EXPECT_EQ(table.ColumnParameter(static_cast<size_t>(table.FieldIndex(A + "__measure"))), &Param(1, 1));
  EXPECT_EQ(table.MeasureColumn(&Param(0, 0)), table.FieldIndex(B + "__measure"));
  EXPECT_EQ(table.MeasureColumn(asked[1]), -1);
  // The device's comment column belongs to no parameter, so the lookup gives null. Code that walks
  // the columns has to allow for that.
  EXPECT_EQ(table.ColumnParameter(static_cast<size_t>(table.FieldIndex(D + "__comment"))), nullptr);
  // The readers of stored rows find the parameters through the result itself.
  auto documents = StatisticJSON(*FDevice, table);
  // One document comes from each row, in the order of the table, so index 1 is the reading taken
  // at Noon + 1 s.
  ASSERT_EQ(documents.size(), 3u);
  EXPECT_NE(documents[1].find(Format("\"value\":%lld", static_cast<long long>((Noon + Second) / Second % 100))),
            std::string::npos)
      << documents[1];
}

TEST_F(DeviceDatabaseTest, BulkWriteHoldsTheConnectionWhileOthersReadTheFile) {
  FDevice->InitializeDatabase();
  FDevice->SetDatabaseTimestamp(Noon);
  // Declared outside the block so that it can be joined after the transaction has ended. Joining
  // inside would wait forever, since the thread is itself waiting for the connection the
  // transaction holds.
  std::thread live;
  {
    TSQLiteTransaction download(*FDevice->FDConnection());
    // Counting starts at 1, so no downloaded row uses Noon, the time of the live row. A clash
    // there could hide which of the two was kept.
    for (int i = 1; i <= 100; ++i)
      WriteToDatabaseDownload(*FDevice, Noon + i * Second, {MeasureFieldData(Param(0, 1), static_cast<int64_t>(i))},
                              TDataSource::dsAutomaticStatistic);
    // Another process reads the file meanwhile: it is not blocked and sees no half download.
    EXPECT_EQ(Sqlite3(File(), "SELECT count(*) FROM STATISTIC"), "0");
    // The polling thread's live row waits for the download instead of joining it.
    live = std::thread([&] { WriteToDatabaseRealTime(*FDevice); });
    download.Rollback();
  }
  live.join();
  // Rolling back removes the hundred downloaded rows. The one row left has source 0, so the live
  // row was written after the transaction: had it joined, it would have been rolled back too.
  EXPECT_EQ(Sqlite3(File(), "SELECT count(*), max(DataSource) FROM STATISTIC"), "1|0");
}

TEST_F(DeviceDatabaseTest, UnopenableFileRaisesAndTheClosedConnectionWritesNothing) {
  // A folder with the database's own name makes opening fail without touching permissions.
  // Creating it also creates the parent folder, so a missing parent is not the cause.
  std::filesystem::create_directories(File());  // a folder where the file should be
  EXPECT_THROW(FDevice->InitializeDatabase(), ESQLiteError);
  EXPECT_FALSE(FDevice->FDConnection()->Connected());
  // After the failed opening, writes do nothing instead of raising, so polling can go on without a
  // database. The invalid statement below raises nothing either, because it does not get as far as
  // SQLite.
  EXPECT_NO_THROW(WriteToDatabaseRealTime(*FDevice));
  EXPECT_NO_THROW(ExecuteSQL(*FDevice, "this is not SQL"));
}

}  // namespace
}  // namespace km
