// A period of stored rows read through a reader's own connection, page by page: the same
// documents the whole query gives, exactly the rows counted at the start, and no file made.
#include "model/StatisticReaderUnit.h"

#include "base/SQLiteConnectionUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DeviceJSONUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

namespace km {
namespace {

constexpr int64_t kT0 = 1700000000000;

// Ten rows a second apart, the double of the first channel stored as 0.5 * i, the integer as i.
class StatisticReader : public ::testing::Test {
 protected:
  void SetUp() override {
    FDevice = test::MakeTestDevice(2);
    FDevice->InitializeDatabase();
    for (int i = 0; i < 10; ++i) Store(kT0 + 1000 * i, i);
  }
  void Store(int64_t aTime, int aValue) {
    dynamic_cast<IDoubleParameter*>(FDevice->Parameters()[0])->SetValue(aValue * 0.5);
    dynamic_cast<IIntegerParameter*>(FDevice->Parameters()[1])->SetValue(aValue);
    FDevice->SetDatabaseTimestamp(aTime);
    WriteToDatabaseRealTime(*FDevice);
  }
  // Every document the reader gives, a page of aPage rows at a time, each as "<" document ">".
  static std::string ReadAll(TStatisticReader& aReader, size_t aPage) {
    std::string text;
    while (aReader.ReadRows(text, aPage, "<", ">\n") > 0) {
    }
    return text;
  }
  std::string Expected(int64_t aStart, int64_t aEnd) const {
    std::string text;
    for (const std::string& document : StatisticJSON(
             *FDevice, QueryStatistic(*FDevice, FDevice->Parameters(), aStart, aEnd, false, false, true, false)))
      text += "<" + document + ">\n";
    return text;
  }

  test::TConfigurationScope FConfiguration;
  std::unique_ptr<test::TTestDevice> FDevice;
};

TEST_F(StatisticReader, ReadsWhatTheWholeQueryGivesPageByPage) {
  struct TCase {
    int64_t Start, End;
    size_t Page;
    int64_t Rows;
  };
  for (const TCase& c : {TCase{kT0 + 1000, kT0 + 8000, 3, 8}, TCase{0, kT0 * 2, 1, 10}, TCase{0, kT0 * 2, 100, 10},
                         TCase{kT0 + 500, kT0 + 500, 4, 0}, TCase{kT0 + 9000, kT0, 2, 0}}) {
    SCOPED_TRACE(std::to_string(c.Start) + " " + std::to_string(c.End) + " page " + std::to_string(c.Page));
    TStatisticReader reader(DatabaseFile(*FDevice), StatisticColumnForms(*FDevice), c.Start, c.End);
    EXPECT_EQ(reader.RowCount(), c.Rows);
    EXPECT_EQ(ReadAll(reader, c.Page), Expected(c.Start, c.End));
    EXPECT_EQ(reader.RowsLeft(), 0);
  }
}

// Rows stored while the reader goes on, earlier and later in the period than those read so far,
// are not read: the count told first stays the number of rows given.
TEST_F(StatisticReader, RowsStoredAfterTheCountAreLeftOut) {
  const std::string before = Expected(0, kT0 * 2);
  TStatisticReader reader(DatabaseFile(*FDevice), StatisticColumnForms(*FDevice), 0, kT0 * 2);
  ASSERT_EQ(reader.RowCount(), 10);
  std::string text;
  ASSERT_EQ(reader.ReadRows(text, 4, "<", ">\n"), 4u);
  Store(kT0 - 500, 100);
  Store(kT0 + 4500, 101);
  Store(kT0 + 20000, 102);
  text += ReadAll(reader, 4);
  EXPECT_EQ(text, before);
  EXPECT_NE(Expected(0, kT0 * 2), before) << "the rows are stored";
}

// The writer's connection may be held by a long write meanwhile (a download's transaction in
// another thread): the reader neither waits for it nor sees its rows before they are committed.
TEST_F(StatisticReader, ReadsBesideAWriteInProgress) {
  const std::string before = Expected(0, kT0 * 2);
  std::shared_ptr<TSQLiteConnection> writer = FDevice->FDConnection();
  std::promise<void> begun, finish;
  std::thread download([&] {
    TSQLiteTransaction transaction(*writer);
    Store(kT0 + 500, 7);
    begun.set_value();
    finish.get_future().wait();
    transaction.Commit();
  });
  begun.get_future().wait();
  TStatisticReader reader(DatabaseFile(*FDevice), StatisticColumnForms(*FDevice), 0, kT0 * 2);
  EXPECT_EQ(ReadAll(reader, 3), before);
  finish.set_value();
  download.join();
}

TEST_F(StatisticReader, AColumnTheTableLacksIsLeftOutAndAMissingFileIsNotMade) {
  // A parameter whose column was never added: the documents go on without it.
  TChannel* channel = FDevice->Channels()[0].get();
  channel->AddParameter(std::make_unique<test::TTestDoubleParameter>(channel))->InitializeParameter("Новый", "x", "");
  std::vector<TStatisticColumnForm> forms = StatisticColumnForms(*FDevice);
  ASSERT_EQ(forms.size(), 5u);
  TStatisticReader reader(DatabaseFile(*FDevice), forms, 0, kT0 * 2);
  forms.erase(forms.begin() + 2);
  TStatisticReader whole(DatabaseFile(*FDevice), forms, 0, kT0 * 2);
  EXPECT_EQ(ReadAll(reader, 5), ReadAll(whole, 5));

  const std::string missing = FConfiguration.File("databases/нет.sqlite3");
  EXPECT_THROW(TStatisticReader(missing, forms, 0, 1), ESQLiteError);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace km
