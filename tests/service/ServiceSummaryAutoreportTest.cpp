// XMVService loads the summary windows headless, and their autoreports save TXT and PDF files
// into a folder when their schedule falls due.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/WaitUntil.h"
#include "base/DateUtils.h"
#include "base/StringUtils.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "platform/Process.h"
#include "tests/support/FileContents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

namespace km {
namespace {

namespace fs = std::filesystem;

// One run covers the whole path: a device and a summary window are written to the configuration
// folder, the service loads both at its start, and the files it leaves are read back. The device
// has no measurements, so the report's layout is tested with fixed text.
TEST(ServiceSummaryAutoreport, ASummaryWindowSavesTextAndPdfIntoTheFolder) {
  test::TConfigurationScope configuration;
  auto terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
  terminal->SetHost("127.0.0.1");
  terminal->SetPort(9);
  auto device = test::MakeKavexDevice("Котельная", terminal, {test::KavexDouble(0)});
  device->SetActive(false);
  SaveDevice(*device);
  // The window's file refers to the parameter by this GUID, so it is taken from the very device
  // that was saved.
  const std::string parameter = device->Channels()[0]->Parameters()[0]->GUID().ToString();
  const std::string reports = configuration.File("reports");
  // Due every minute at the second a few seconds from now.
  const TDateParts now = DecodeDateTime(Now());
  // The modulo keeps the second valid across a minute's end: at second 58 the sum is 62, which
  // gives second 2 of the next minute.
  const TDateTime dayTime = EncodeTime(0, 0, (now.Second + 4) % 60, 0);
  configuration.Write(
      "summarystatistics/{C0000000-0000-4000-8000-000000000003}.ini",
      Format("[AttachableFrame]\nGUID={C0000000-0000-4000-8000-000000000003}\nCaption=Сводка котельной\n"
             "[SummaryStatisticFrame]\nTimeChunk=0\n[ListBoxItem0]\nGUID=%s\nChecked=1\n"
             "[Autoreport0]\nActive=1\nScheduleActive0=1\nSchedulePeriodicity0=0\nScheduleWeekDay0=1\n"
             "ScheduleMonthDay0=1\nScheduleDayTime0=%.15f\nSendViaEmail=0\nSaveToFolder=1\nSaveFolder=%s\n"
             "SaveAsTXT=1\nSaveAsPDF=1\n",
             parameter.c_str(), dayTime, reports.c_str()));

  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  // The test does not create the folder itself, and iterating over a missing one would throw, so
  // until it appears the count is 0.
  const auto count = [&] {
    if (!fs::exists(reports)) return 0;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(reports))
      files += entry.path().filename().string().front() != '.' ? 1 : 0;  // temporary files are hidden
    return files;
  };
  // A service that starts too late for the first due second gets its next chance a minute later;
  // 90 s leaves room for that.
  ASSERT_TRUE(test::WaitUntil([&] { return count() >= 2; }, "two report files", std::chrono::seconds(90)))
      << service.StandardError();
  // Stopping first keeps the folder from changing while the loop below goes through it.
  EXPECT_EQ(service.Signal(SIGTERM), 0);

  const std::regex name(R"(\[Сводка котельной\]_\d{8}-\d{4}_\d{8}-\d{4}\.(txt|pdf))");
  for (const auto& entry : fs::directory_iterator(reports)) {
    const std::string file = entry.path().filename().string();
    EXPECT_TRUE(std::regex_match(file, name)) << file;
    if (entry.path().extension() == ".txt") {
      const std::string bytes = test::ReadWholeFile(entry.path());
      EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF") << file;
      // The search counts from the start of the file, mark included: the caption takes 31 bytes in
      // UTF-8, so the line ends at offset 34, and 34 - 3 is its length.
      EXPECT_EQ(bytes.substr(3, bytes.find("\r\n") - 3), "Сводка котельной");
      EXPECT_NE(bytes.find("\r\nразбивка данных: весь период\r\n\r\n\r\n"), std::string::npos) << bytes;
      EXPECT_NE(bytes.find("Котельная/"), std::string::npos) << bytes;
      // A period without data still yields a report, with this sentence in place of values.
      EXPECT_NE(bytes.find("Данные за этот период отсутствуют или не валидны!\r\n"), std::string::npos) << bytes;
      EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    } else {
      const TProcessResult info = RunProcess({"pdfinfo", entry.path().string()});
      EXPECT_EQ(info.ExitCode, 0) << file;
      EXPECT_NE(info.Output.find("(A4)"), std::string::npos) << info.Output;
      // The dash sends the extracted text to standard output. Finding the caption there shows that
      // the Cyrillic is stored as readable text, not merely drawn.
      const TProcessResult text = RunProcess({"pdftotext", entry.path().string(), "-"});
      EXPECT_NE(text.Output.find("Сводка котельной"), std::string::npos) << text.Output;
    }
  }
}

}  // namespace
}  // namespace km
