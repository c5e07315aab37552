// XMVService loads the chart windows headless and makes their autoreports' pictures on Qt's
// offscreen platform: the files land in the report folder and the journal tells start and success.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/Sqlite3.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/ScheduleUnit.h"
#include "platform/Process.h"
#include "statistics/ChartStatisticFrameUnit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace km {
namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

// Lists the entries of a folder as sorted paths, because directory_iterator gives them in no fixed
// order and the test tells the files apart by index. A folder that does not exist gives an empty
// list, so the wait can call this before the first report is saved.
std::vector<fs::path> FilesOf(const fs::path& aFolder) {
  std::vector<fs::path> files;
  if (fs::is_directory(aFolder))
    for (const auto& entry : fs::directory_iterator(aFolder)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ServiceChart, AMinutelyAutoreportSavesPNGAndPDF) {
  test::TConfigurationScope configuration;
  auto terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
  terminal->SetHost("127.0.0.1");
  terminal->SetPort(9);
  auto device = test::MakeKavexDevice("Котельная", terminal, {test::KavexDouble(0)});
  // The device is needed only for its parameter, which the chart's series names by GUID. It is
  // inactive, so no emulator has to answer at the terminal's address.
  device->SetActive(false);
  SaveDevice(*device);

  const fs::path reports = fs::path(configuration.DataHome()) / "reports";
  {
    TChartStatisticFrame frame(true);
    frame.SetCaption("Котельная: график");
    TAutoreportChart& autoreport = frame.AutoreportChart();
    autoreport.SetActive(true);
    autoreport.SetSaveToFolder(true);
    autoreport.SetSaveFolder(reports.string());
    // JPG is switched off explicitly: with PNG and PDF on, one report makes exactly the two files
    // counted below.
    autoreport.SetSaveAs(TAutoreportFormat::JPG, false);
    autoreport.SetSaveAs(TAutoreportFormat::PNG, true);
    autoreport.SetSaveAs(TAutoreportFormat::PDF, true);
    auto schedule = std::make_unique<TSchedule>();
    schedule->Active = true;
    schedule->Periodicity = TSchedulePeriodicity::Minutely;
    autoreport.Schedules().push_back(std::move(schedule));
    TMemIniFile ini(frame.ConfigFile());
    frame.SaveToIni(ini);
    // The frame was given no series, so one is written into the ini by hand, after SaveToIni has
    // filled in the rest. UpdateFile then puts it all on disk, which must happen before the
    // service starts.
    ini.WriteString("Series0", "GUID", device->Channels()[0]->Parameters()[0]->GUID().ToString());
    ini.UpdateFile();
  }

  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  // A minutely schedule falls due within a minute of the start.
  ASSERT_TRUE(WaitUntil([&] { return FilesOf(reports).size() >= 2; }, "the report files", std::chrono::seconds(90)))
      << service.StandardError();
  const std::string journal = configuration.File("databases/journal.sqlite3");
  // The files can be there before the success is journalled, so this entry gets its own wait
  // before the service is stopped.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return test::Sqlite3(journal, "SELECT count(*) FROM Events WHERE Text LIKE '%успешно сформирован%'") != "0";
      },
      "the success in the journal"));
  EXPECT_EQ(service.Signal(SIGTERM), 0);

  const std::vector<fs::path> files = FilesOf(reports);
  ASSERT_EQ(files.size(), 2u);
  // "[caption]_ddmmyyyy-hhnn_ddmmyyyy-hhnn" with the colon replaced.
  EXPECT_EQ(files[0].extension(), ".pdf");
  EXPECT_EQ(files[1].extension(), ".png");
  // rfind with position 0 matches only at the start of the name, so 0 means "begins with": the
  // caption "Котельная: график" must come out as "[Котельная_ график]_".
  EXPECT_EQ(files[1].filename().string().rfind("[Котельная_ график]_", 0), 0u) << files[1];
  TProcessResult png = RunProcess({"file", "-b", files[1].string()}, true);
  EXPECT_NE(png.Output.find("PNG image data, 1280 x 1024"), std::string::npos) << png.Output;
  TProcessResult pdf = RunProcess({"pdfinfo", files[0].string()}, true);
  EXPECT_EQ(pdf.ExitCode, 0) << pdf.Output;
  // The newline after the 1 keeps a page count such as 12 from matching.
  EXPECT_THAT(pdf.Output, ::testing::ContainsRegex("Pages: +1\n"));
  // The page measures as many points as the PNG has pixels, 1280 by 1024.
  EXPECT_NE(pdf.Output.find("1280 x 1024 pts"), std::string::npos) << pdf.Output;
  const std::string texts = test::Sqlite3(journal, "SELECT Text FROM Events ORDER BY rowid");
  EXPECT_NE(texts.find("Начато формирование автоматического отчёта окна \"Котельная: график\""), std::string::npos)
      << texts;
  EXPECT_NE(texts.find("Автоматический отчёт окна \"Котельная: график\" успешно сформирован"), std::string::npos);
}

}  // namespace
}  // namespace km
