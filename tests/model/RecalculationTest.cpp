/*
 * Checks calculated parameters against rows in a real database file, first when stored rows are
 * recalculated and then when downloaded records are written, and checks queries that gather the
 * rows of several devices. A recalculation test adds its formulas, creates the database, writes
 * live rows in which the calculated parameters are in error, and then recalculates a period.
 * Results are read back as text with Sqlite3, so the expectations concern what the file holds and
 * not what the objects remember. Both fixtures install a fake clock through SetClock and take it
 * out again in their destructors.
 */
#include "model/RecalculationUnit.h"

#include "CalculatedTestSupport.h"
#include "ModelTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/Sqlite3.h"

#include "model/StatisticQueryUnit.h"
#include "base/StringUtils.h"
#include "platform/Clock.h"
#include "model/DeviceDatabaseUnit.h"
#include "TestValues.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace km::test {
namespace {

// A device of one channel: t (double, one decimal) and n (integer), with calculated parameters
// added by each test before its database is made, and stored rows written as live rows.
class RecalculationTest : public ::testing::Test {
 protected:
  RecalculationTest() : FDevice(MakeTestDevice(1)) { SetClock(FClock); }
  // The destructor body runs before the members are destroyed, so the clock is uninstalled while
  // FClock still exists.
  ~RecalculationTest() override { SetClock(nullptr); }

  TChannel& Channel() { return *FDevice->Channels()[0]; }
  // T and N rely on the parameter order of the test device: 0 is the double, 1 the integer. The
  // cast to a reference throws std::bad_cast if that order changes, so a mix-up can't go
  // unnoticed.
  TTestDoubleParameter& T() { return dynamic_cast<TTestDoubleParameter&>(*Channel().Parameters()[0]); }
  TTestIntegerParameter& N() { return dynamic_cast<TTestIntegerParameter&>(*Channel().Parameters()[1]); }

  TCalculatedDoubleParameter* AddCalculated(const std::string& aFormula,
                                            const std::vector<const TParameter*>& aVariables) {
    auto* parameter = AddCalculatedParameter(Channel(), aFormula, aVariables);
    // Two decimals keep the expected text short: 10 / (15.3 - 12) is 3.0303..., stored as 3.03.
    parameter->SetDecimal(2);
    return parameter;
  }

  // One live row per value of t (NaN: t in error, stored as NULL), a second apart from noon;
  // every calculated parameter carries aComment in these rows.
  void WriteRows(const std::vector<double>& aValues, const std::string& aComment = "старый текст") {
    int64_t time = Noon;
    for (double value : aValues) {
      // Without this, the error set for a NaN row would still be there for the next value.
      T().DropErrors();
      if (std::isnan(value)) {
        T().SetError("обрыв");
      } else {
        T().SetValue(value);
      }
      N().SetValue(static_cast<int64_t>(time / Second % 100));
      // An error makes the live row hold NULL and this comment, so a cell that was recalculated
      // can be told from one left alone.
      for (TParameter* calculated : FDevice->CalculatedParameters()) calculated->SetError(aComment);
      FDevice->SetDatabaseTimestamp(time);
      WriteToDatabaseRealTime(*FDevice);
      time += Second;
    }
  }

  // "value|comment" of a parameter in each row, NULL shown as "null".
  std::string Stored(const TParameter& aParameter) {
    // In SQL, joining NULL with || gives NULL, which would hide the other half of the pair; ifnull
    // prevents that. The rowid order is the order in which the rows were written.
    return Sqlite3(DatabaseFile(*FDevice),
                   Format("SELECT ifnull([%s], 'null') || '|' || ifnull([%s], 'null') FROM STATISTIC ORDER BY rowid",
                          aParameter.MeasureFieldName().c_str(), aParameter.CommentFieldName().c_str()));
  }
  std::string Dump() { return Sqlite3(DatabaseFile(*FDevice), "SELECT * FROM STATISTIC ORDER BY rowid"); }

  // The order of the members matters: the configuration scope is built before the device and
  // destroyed after it.
  TConfigurationScope FConfiguration;
  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(Noon);
  std::unique_ptr<TTestDevice> FDevice;
};

TEST_F(RecalculationTest, WritesValuesAndClearsCommentsOrMarksTheRowsThatFail) {
  auto* doubled = AddCalculated("X0 * 2", {&T()});
  auto* ratio = AddCalculated("10 / (X0 - 12)", {&T()});
  FDevice->InitializeDatabase();
  // One row for each case: 10 gives 20 and 10 / -2 = -5, NaN leaves no input at all, 12 makes only
  // the ratio divide by zero, and 15.3 shows the rounding.
  WriteRows({10, NAN, 12, 15.3});

  std::vector<int> progress;
  RecalculateCalculatedParameters(*FDevice, Noon, Noon + 10 * Second,
                                  [&](int aPercent) { progress.push_back(aPercent); });

  EXPECT_EQ(Stored(*doubled), "20.0|null\nnull|Ошибка вычисления!\n24.0|null\n30.6|null");
  // Division by zero is a failure too, not "Inf" or a broken statement.
  EXPECT_EQ(Stored(*ratio), "-5.0|null\nnull|Ошибка вычисления!\nnull|Ошибка вычисления!\n3.03|null");
  // Per parameter, after each row; it starts again for the second one.
  EXPECT_EQ(progress, (std::vector<int>{25, 50, 75, 100, 25, 50, 75, 100}));
  // The measured values stay as they were.
  EXPECT_EQ(Stored(T()), "10.0|null\nnull|обрыв\n12.0|null\n15.3|null");
}

TEST_F(RecalculationTest, OnlyRowsOfThePeriodAndOnlyFormulasOverTheDeviceItself) {
  TTestDevice other;
  TChannel* otherChannel = other.AddChannel(std::make_unique<TChannel>(&other));
  auto* foreign = AddTestParameter<TMeasuredDoubleParameter>(*otherChannel);
  auto* own = AddCalculated("X0 + 1", {&T()});
  // One variable from another device is enough to exclude the formula, even though its other
  // variable is t of this device.
  auto* external = AddCalculated("X0 + X1", {&T(), foreign});
  FDevice->InitializeDatabase();
  WriteRows({1, 2, 3, 4});

  // Both ends of the period are included: of the rows at 0, 1, 2 and 3 seconds, the second and
  // third change.
  RecalculateCalculatedParameters(*FDevice, Noon + Second, Noon + 2 * Second);
  EXPECT_EQ(Stored(*own), "null|старый текст\n3.0|null\n4.0|null\nnull|старый текст");
  EXPECT_EQ(Stored(*external), "null|старый текст\nnull|старый текст\nnull|старый текст\nnull|старый текст");
}

TEST_F(RecalculationTest, ALaterFormulaReadsTheValuesJustWrittenForAnEarlierOne) {
  auto* doubled = AddCalculated("X0 * 2", {&T()});
  // The live rows hold NULL for the first formula, so 1 * 2 + 1 = 3 can only come out if its new
  // values are already written when this one is calculated.
  auto* next = AddCalculated("X0 + 1", {doubled});
  FDevice->InitializeDatabase();
  WriteRows({1, 2});

  RecalculateCalculatedParameters(*FDevice, Noon, Noon + 10 * Second);
  EXPECT_EQ(Stored(*next), "3.0|null\n5.0|null");
}

TEST_F(RecalculationTest, AVariableStoredAsIntegersStopsWithATypeErrorAfterTheParametersBefore) {
  auto* first = AddCalculated("X0 * 2", {&T()});
  auto* overCounter = AddCalculated("X0 * 2", {&N()});
  FDevice->InitializeDatabase();
  WriteRows({1, 2});

  // The exception leaves the call, yet the results of the first formula stay in the file; only the
  // parameter that failed keeps its old rows.
  EXPECT_THROW(RecalculateCalculatedParameters(*FDevice, Noon, Noon + 10 * Second), EStatisticDatasetTypeError);
  EXPECT_EQ(Stored(*first), "2.0|null\n4.0|null");
  EXPECT_EQ(Stored(*overCounter), "null|старый текст\nnull|старый текст");
}

TEST_F(RecalculationTest, AFailureRollsBackTheRecalculationButNotALiveRowWrittenMeanwhile) {
  AddCalculated("X0 * 2", {&T()});
  FDevice->InitializeDatabase();
  WriteRows({1, 2, 3});
  const std::string before = Dump();

  // Declared outside the callback because the destructor of a future from std::async waits for its
  // task. Inside, it would wait during the throw, while the transaction that blocks the task is
  // still open.
  std::future<void> live;
  auto fail = [&](int aPercent) {
    // With three rows the first report is about 33 and is passed over. The next, about 66, comes
    // when two rows are already updated, so there is something to roll back.
    if (aPercent < 50) return;
    // The polling thread writes its row now. It must wait for the recalculation's transaction
    // instead of joining it; given a moment it would otherwise finish inside it.
    FDevice->SetDatabaseTimestamp(Noon + 60 * Second);
    live = std::async(std::launch::async, [&] { WriteToDatabaseRealTime(*FDevice); });
    // A timeout is the expected result here: the live write is still waiting for the recalculation
    // to end.
    EXPECT_EQ(live.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    throw std::runtime_error("cancelled");
  };
  EXPECT_THROW(RecalculateCalculatedParameters(*FDevice, Noon, Noon + 10 * Second, fail), std::runtime_error);
  ASSERT_TRUE(live.valid());
  // Waits until the live row is written, which the rollback has made possible, and rethrows any
  // exception from that thread. The file must not be compared before this.
  live.get();

  // The live row lies 60 seconds after noon, so this filter leaves just the three original rows,
  // which must match the earlier dump in every column.
  EXPECT_EQ(Sqlite3(DatabaseFile(*FDevice), Format("SELECT * FROM STATISTIC WHERE DataDateTime < %lld ORDER BY rowid",
                                                   static_cast<long long>(Noon + 60 * Second))),
            before);
  // Three original rows and the live one, which outlived the rollback.
  EXPECT_EQ(Sqlite3(DatabaseFile(*FDevice), "SELECT count(*) FROM STATISTIC"), "4");
}

TEST_F(RecalculationTest, NothingToDoWithoutCalculatedParameters) {
  // Not even the query: a device without a database recalculates nothing without an error.
  EXPECT_NO_THROW(RecalculateCalculatedParameters(*FDevice, Noon, Noon + Second));
}

// ---- Downloaded records ----

TEST_F(RecalculationTest, DownloadedRecordsCalculateInDeviceOrderAndMarkFailures) {
  auto* doubled = AddCalculated("X0 * 2", {&T()});
  auto* next = AddCalculated("X0 + 1", {doubled});
  auto* ratio = AddCalculated("1 / (X0 - 2)", {&T()});
  // An incomplete formula is accepted here and shows up only as the error comment in each row,
  // without stopping the other formulas.
  auto* broken = AddCalculated("X0 +", {&T()});
  FDevice->InitializeDatabase();
  EXPECT_TRUE(AtLeastOneInternalCalculatedParameter(*FDevice));

  WriteToDatabaseDownload(*FDevice, Noon, {MeasureFieldData(T(), 4.0)}, TDevice::TDataSource::dsAutomaticStatistic);
  WriteToDatabaseDownload(*FDevice, Noon + Second, {MeasureFieldData(T(), 2.0)},
                          TDevice::TDataSource::dsAutomaticStatistic);
  // This record carries a comment for t but no value, so every formula fails, including the one
  // that depends on t only through another formula.
  WriteToDatabaseDownload(*FDevice, Noon + 2 * Second, {T().CommentFieldData("нет данных")},
                          TDevice::TDataSource::dsAutomaticStatistic);

  EXPECT_EQ(Stored(*doubled), "8.0|null\n4.0|null\nnull|Ошибка вычисления!");
  // For t = 4 the chain is 4 * 2 = 8, then 8 + 1 = 9, both within the writing of a single record;
  // no recalculation is called.
  EXPECT_EQ(Stored(*next), "9.0|null\n5.0|null\nnull|Ошибка вычисления!");
  EXPECT_EQ(Stored(*ratio), "0.5|null\nnull|Ошибка вычисления!\nnull|Ошибка вычисления!");
  EXPECT_EQ(Stored(*broken), "null|Ошибка вычисления!\nnull|Ошибка вычисления!\nnull|Ошибка вычисления!");
}

// ---- Statistic queries over several devices ----

class StatisticQueryTest : public ::testing::Test {
 protected:
  StatisticQueryTest() {
    SetClock(FClock);
    for (int i = 0; i < 3; ++i) {
      // The third device gets no rows and is never queried; it serves as the device that a lookup
      // must not find.
      FDevices.push_back(MakeTestDevice(1, "Прибор " + std::to_string(i)));
      FDevices.back()->InitializeDatabase();
    }
  }
  ~StatisticQueryTest() override { SetClock(nullptr); }

  TParameter* Param(size_t aDevice, size_t aIndex) {
    return FDevices[aDevice]->Channels()[0]->Parameters()[aIndex].get();
  }
  // Sets only the double parameter; the integer one goes into the row with whatever it holds.
  void WriteRow(size_t aDevice, int64_t aTime, double aValue) {
    dynamic_cast<TTestDoubleParameter&>(*Param(aDevice, 0)).SetValue(aValue);
    FDevices[aDevice]->SetDatabaseTimestamp(aTime);
    WriteToDatabaseRealTime(*FDevices[aDevice]);
  }

  TConfigurationScope FConfiguration;
  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(Noon);
  std::vector<std::unique_ptr<TTestDevice>> FDevices;
};

TEST_F(StatisticQueryTest, OneQueryPerDeviceInTheOrderTheDevicesFirstAppear) {
  for (int64_t t : {Noon, Noon + Second, Noon + 2 * Second, Noon + 10 * Second}) {
    WriteRow(0, t, 1);
    WriteRow(1, t, 2);
  }
  // The null entry is skipped. Device 1 comes first because its parameter is first in the list,
  // and its second parameter joins the same query instead of opening a third.
  IStatisticQueryRef query =
      std::make_shared<TStatisticQuery>(std::vector<TParameter*>{Param(1, 0), nullptr, Param(0, 0), Param(1, 1)}, Noon,
                                        Noon + 2 * Second, false, false, true, false);
  std::vector<TStatisticDeviceQuery*> queries = query->GetQueries();
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[0]->Device(), FDevices[1].get());
  EXPECT_EQ(queries[1]->Device(), FDevices[0].get());
  // Four rows were written, but the one 10 seconds after noon lies past the end of the period.
  EXPECT_EQ(queries[0]->Table().RowCount(), 3u);
  // Each device's query has the columns of its own parameters only.
  EXPECT_GE(queries[0]->Table().MeasureColumn(Param(1, 1)), 0);
  EXPECT_EQ(queries[0]->Table().MeasureColumn(Param(0, 0)), -1);
  EXPECT_EQ(queries[1]->Table().MeasureColumn(Param(0, 0)),
            queries[1]->Table().FieldIndex(Param(0, 0)->MeasureFieldName()));

  // The lookup goes by device: this parameter was not in the list, but its device has a query.
  EXPECT_EQ(query->LocateParameter(Param(0, 1)), queries[1]);
  EXPECT_EQ(query->LocateParameter(Param(2, 0)), nullptr);
  EXPECT_EQ(query->LocateParameter(nullptr), nullptr);
}

TEST_F(StatisticQueryTest, OrderByReordersEveryDevicesRows) {
  // Written out of time order, with the values 1, 0 and 2, so that the ascending result below
  // can't simply be the order of writing.
  for (int64_t t : {Noon + Second, Noon, Noon + 2 * Second}) WriteRow(0, t, static_cast<double>(t / Second % 10));
  WriteRow(1, Noon + 5 * Second, 1);
  TStatisticQuery query({Param(0, 0), Param(1, 0)}, Noon, Noon + 10 * Second, true, true, true, true);
  auto times = [&](size_t aQuery) {
    std::vector<int64_t> result;
    // The table is fetched anew on each call, so the helper shows the order left by the latest
    // OrderBy.
    const TStatisticTable& table = query.GetQueries()[aQuery]->Table();
    for (size_t row = 0; row < table.RowCount(); ++row) result.push_back(table.Value(row, "DataDateTime").AsInt64());
    return result;
  };
  EXPECT_EQ(times(0), (std::vector<int64_t>{Noon, Noon + Second, Noon + 2 * Second}));

  query.OrderBy("DataDateTime", "D");
  EXPECT_EQ(times(0), (std::vector<int64_t>{Noon + 2 * Second, Noon + Second, Noon}));
  EXPECT_EQ(query.GetQueries()[0]->IndexFieldNames(), "DataDateTime:D");
  EXPECT_EQ(query.GetQueries()[1]->IndexFieldNames(), "DataDateTime:D");
  // The values travel with their rows.
  const TStatisticTable& table = query.GetQueries()[0]->Table();
  // The latest row, two seconds after noon, was written with the value 2 and now comes first.
  EXPECT_EQ(table.Value(0, Param(0, 0)->MeasureFieldName()).AsFloat(), 2);

  // Column names are matched without regard to case.
  query.OrderBy("datadatetime", "A");
  EXPECT_EQ(times(0), (std::vector<int64_t>{Noon, Noon + Second, Noon + 2 * Second}));
  // An unknown column and an unknown direction are both refused with an exception.
  EXPECT_THROW(query.OrderBy("NoSuchColumn", "A"), std::invalid_argument);
  EXPECT_THROW(query.OrderBy("DataDateTime", "X"), std::invalid_argument);
}

}  // namespace
}  // namespace km::test
