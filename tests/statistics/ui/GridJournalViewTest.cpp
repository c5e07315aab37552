// The grid and journal windows on Qt's offscreen platform over data sides with rows: the wiring
// of their menus, and their pictures with rows, glyphs, an active filter and their menus in both
// languages.
#include "model/DeviceDatabaseUnit.h"
#include "model/DevicesUnit.h"
#include "model/JournalUnit.h"
#include "platform/Clock.h"
#include "statistics/ui/GridStatisticFrameViewUnit.h"
#include "statistics/ui/JournalFrameViewUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"

#include "ShellTestSupport.h"
#include "tests/statistics/StatisticsTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/Sqlite3.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace km {
namespace {

using test::Minute;

class GridJournalView : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterStatisticsUiClasses();
    SetClock(FClock);
    if (!Users) Users = std::make_unique<TUsers>();
    auto device = test::MakeTestDevice(2, "Котельная", "12");
    device->InitializeDatabase();
    FDevice = device.get();
    Devices().Add(MakeDeviceRef(std::move(device)));
    Journal = std::make_unique<TJournal>();
    Journal->InitializeJournal();
  }
  void TearDown() override {
    Journal.reset();
    Devices().Clear();
    SetClock(nullptr);
  }
  TParameter* Parameter(int aChannel, int aIndex) {
    return FDevice->Channels()[static_cast<size_t>(aChannel)]->Parameters()[static_cast<size_t>(aIndex)].get();
  }
  TDateTime Local(int64_t aMs) { return UnixMsToLocalDateTime(aMs); }

  test::TConfigurationScope FConfig;
  const int64_t FNoon = test::DecemberNoon;
  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(FNoon);
  test::TTestDevice* FDevice = nullptr;
};

TEST_F(GridJournalView, GridShowsMergedRowsWithGlyphsAndItsMenus) {
  for (int i = 0; i < 12; ++i) {
    dynamic_cast<test::TTestDoubleParameter&>(*Parameter(0, 0)).SetValue(20 + i * 0.25);
    dynamic_cast<test::TTestIntegerParameter&>(*Parameter(1, 1)).SetValue(100 + i);
    FDevice->SetDatabaseTimestamp(FNoon + i * Minute);
    WriteToDatabaseRealTime(*FDevice);
  }
  test::Sqlite3(DatabaseFile(*FDevice), Format("UPDATE STATISTIC SET DataSource = 1 WHERE DataDateTime < %lld",
                                               (long long)(FNoon + 4 * Minute)));
  auto document = std::make_shared<TGridStatisticFrame>(true);
  document->SetCaption("Котельная: таблица");
  document->Attach(Parameter(0, 0));
  document->Attach(Parameter(1, 1));
  document->SetPeriod(Local(FNoon - Minute), Local(FNoon + 20 * Minute));
  document->ShowDataSource = true;
  document->ManualStatisticData = false;
  document->UpdateTable();

  test::SavePicturesInBothLanguages("GridStatisticFrame-rows", [&](const std::string& aName) {
    TGridStatisticFrameView view(document);
    view.resize(760, 360);
    EXPECT_EQ(view.Model->rowCount(), 12);
    // Newest first; the downloaded rows at the end carry the automatic glyph.
    EXPECT_EQ(view.Model->data(view.Model->index(0, 2)).toString().toStdString(), document->CellText(2, 0));
    EXPECT_FALSE(view.Model->data(view.Model->index(11, 0), Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(view.Grid->isColumnHidden(0));
    const std::filesystem::path picture = test::SavePicture(view, aName);
    // The export beside the window's picture, for a look at what the PDF shows.
    document->ExportToFile(TAutoreportFormat::PDF, (picture.parent_path() / (aName + ".pdf")).string(), nullptr);
    test::SavePicture(*view.SettingsPopupMenu, aName + "-settings");
    test::SavePicture(*view.DataTypeMenuItem, aName + "-datatype");
    test::SavePicture(*view.SavePopupMenu, aName + "-save");
    test::SavePicture(*view.VisibilityPopupMenu, aName + "-visibility");
  });

  // The sort items are one radio group: the checked one stays checked when clicked again.
  TGridStatisticFrameView view(document);
  ASSERT_TRUE(view.DescendingMenuItem->isChecked());
  view.DescendingMenuItem->trigger();
  EXPECT_TRUE(view.DescendingMenuItem->isChecked());
  EXPECT_FALSE(view.AscendingMenuItem->isChecked());
  EXPECT_TRUE(document->Descending());
  view.AscendingMenuItem->trigger();
  EXPECT_TRUE(document->Ascending());
  EXPECT_FALSE(view.DescendingMenuItem->isChecked());

  // Every row filtered out: the hint says why.
  view.RealTimeDataMenuItem->trigger();
  view.AutomaticStatisticDataMenuItem->trigger();
  EXPECT_EQ(document->RowCount(), 0u);
  EXPECT_FALSE(view.EmptyGridHintLabel->isHidden());
  test::SavePicturesInBothLanguages("GridStatisticFrame-filtered", [&](const std::string& aName) {
    TGridStatisticFrameView filtered(document);
    filtered.resize(760, 300);
    test::SavePicture(filtered, aName);
  });
}

TEST_F(GridJournalView, JournalShowsEventsWithAFilterAndItsMenus) {
  const std::string device = FDevice->GUID().ToString();
  std::string sql;
  const char* texts[] = {"Опрос прибора начат", "Нет ответа от прибора", "Ошибка записи в базу данных",
                         "Настройки изменены"};
  for (int i = 0; i < 16; ++i)
    sql += Format("INSERT INTO Events VALUES (%lld, %d, '%s', '%s', '%s');", (long long)(FNoon + i * Minute), i % 3,
                  i % 4 == 3 ? TGUID().ToString().c_str() : device.c_str(), TGUID().ToString().c_str(), texts[i % 4]);
  test::Sqlite3(TJournal::DatabaseFile(), sql);
  auto document = std::make_shared<TJournalFrame>(true);
  document->SetCaption("Журнал котельной");
  document->SetPeriod(Local(FNoon - Minute), Local(FNoon + 20 * Minute));
  document->SourceFilter = "котельная";
  document->UpdateTable();
  EXPECT_EQ(document->RowCount(), 12u);

  test::SavePicturesInBothLanguages("JournalFrame-rows", [&](const std::string& aName) {
    TJournalFrameView view(document);
    view.resize(760, 360);
    EXPECT_EQ(view.Model->rowCount(), 12);
    EXPECT_TRUE(view.Grid->isColumnHidden(static_cast<int>(TJournalColumn::User)));
    EXPECT_TRUE(view.FilterSourceMenuItem->isChecked());
    const std::filesystem::path picture = test::SavePicture(view, aName);
    document->ExportToFile(TAutoreportFormat::PDF, (picture.parent_path() / (aName + ".pdf")).string(), nullptr);
    test::SavePicture(*view.SettingsPopupMenu, aName + "-settings");
    test::SavePicture(*view.FilterPopupMenu, aName + "-filter");
    test::SavePicture(*view.SavePopupMenu, aName + "-save");
  });

  TJournalFrameView view(document);
  view.WarningSeverityMenuItem->trigger();
  EXPECT_FALSE(document->WarningSeverity);
  EXPECT_EQ(view.Model->rowCount(), static_cast<int>(document->RowCount()));
  view.AscendingMenuItem->trigger();
  view.AscendingMenuItem->trigger();
  EXPECT_TRUE(view.AscendingMenuItem->isChecked());
  EXPECT_TRUE(document->Ascending());
}

// The journal's text columns share the width the window has once shown, not its design width,
// and keep what they were given when the window is resized later or when the file gave them.
TEST_F(GridJournalView, JournalColumnsShareTheFirstRealWidthOnce) {
  const auto widths = [](const TJournalFrameView& aView) {
    std::vector<int> result;
    for (int c = 1; c < JournalColumnCount; ++c)
      if (!aView.Grid->isColumnHidden(c)) result.push_back(aView.Grid->columnWidth(c));
    return result;
  };
  auto document = std::make_shared<TJournalFrame>(true);
  EXPECT_FALSE(document->AutoResizeColumns);
  {
    TJournalFrameView view(document);
    view.resize(1200, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const int share = static_cast<int>(TJournalFrame::AutoResizeWidth(view.Grid->width(), 22, true, 3));
    EXPECT_GT(share, 350);
    EXPECT_EQ(widths(view), std::vector<int>(3, share));
    // Once: a smaller window keeps the widths, as does a reload of the rows.
    view.resize(900, 500);
    QApplication::processEvents();
    view.Present();
    EXPECT_EQ(widths(view), std::vector<int>(3, share));
    // A column the operator drags keeps its width through a resize.
    view.Grid->setColumnWidth(static_cast<int>(TJournalColumn::Text), 500);
    view.resize(1000, 500);
    QApplication::processEvents();
    EXPECT_EQ(view.Grid->columnWidth(static_cast<int>(TJournalColumn::Text)), 500);
  }
  // The persistent window's file holds the shares; a window loaded from it keeps the file's widths.
  document->SaveJournal();
  auto loaded = std::make_shared<TJournalFrame>(true);
  loaded->LoadJournal(document->ConfigFile());
  TJournalFrameView view(loaded);
  view.resize(700, 400);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  EXPECT_EQ(view.Grid->columnWidth(static_cast<int>(TJournalColumn::Text)), 500);
  EXPECT_EQ(view.Grid->columnWidth(static_cast<int>(TJournalColumn::Source)),
            static_cast<int>(document->ColumnsWidth[static_cast<size_t>(TJournalColumn::Source) - 1]));
}

// Events the program writes through its journal show the warning and error glyphs in the kind
// column; an information event has none.
TEST_F(GridJournalView, JournalShowsTheKindOfEventsTheProgramWrote) {
  Journal->AddEntry(*FDevice, "Сведения", nullptr, TJournal::TSeverity::Info);
  Journal->AddEntry(*FDevice, "Предупреждение", nullptr, TJournal::TSeverity::Warning);
  Journal->AddEntry(*FDevice, "Ошибка", nullptr, TJournal::TSeverity::Error);
  ASSERT_TRUE(Journal->WaitUntilWritten(std::chrono::seconds(10)));
  auto document = std::make_shared<TJournalFrame>(false);
  document->SetAscending(true);
  document->SetPeriod(Local(FNoon - Minute), Local(FNoon + Minute));
  TJournalFrameView view(document);
  view.UpdateSpeedButton->click();
  ASSERT_EQ(view.Model->rowCount(), 3);
  const auto glyph = [&](int aRow) {
    return view.Model->data(view.Model->index(aRow, 0), Qt::DecorationRole).value<QIcon>();
  };
  EXPECT_TRUE(glyph(0).isNull());
  EXPECT_FALSE(glyph(1).isNull());
  EXPECT_FALSE(glyph(2).isNull());
  EXPECT_NE(glyph(1).pixmap(16).toImage(), glyph(2).pixmap(16).toImage());
}

}  // namespace
}  // namespace km
