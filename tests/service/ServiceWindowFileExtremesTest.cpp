// End to end: window files whose values lie at or past what their dialogs set, loaded by
// XMVService and asked for through its web server with curl. A chart's export size makes a PDF
// page however small or large it is asked, and its time spans at their bounds still make its
// files and pages; a summary's slice makes its page and its files, and where the slice cannot cut
// the period the answer names the window file, the key and the value.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "base/IniFilesClassHelperUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "platform/Process.h"
#include "statistics/ChartStatisticFrameUnit.h"
#include "statistics/SummaryStatisticFrameUnit.h"

#include <gtest/gtest.h>

#include <regex>

namespace km {
namespace {

using test::WaitUntil;

// The answer's text as the page shows it: the few entities the server writes made plain again.
std::string PlainText(std::string aText) {
  for (const auto& [entity, plain] : {std::pair<std::string, std::string>{"&quot;", "\""},
                                      {"&#39;", "'"},
                                      {"&lt;", "<"},
                                      {"&gt;", ">"},
                                      {"&amp;", "&"}})
    for (size_t at = aText.find(entity); at != std::string::npos; at = aText.find(entity, at + plain.size()))
      aText.replace(at, entity.size(), plain);
  return aText;
}

TEST(ServiceWindowFileExtremes, ChartPDFsAndSummariesAreGoodFilesOrNameTheKeyAndValue) {
  test::TConfigurationScope configuration;
  auto terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
  terminal->SetHost("127.0.0.1");
  terminal->SetPort(9);
  auto device = test::MakeKavexDevice("Котельная", terminal, {test::KavexDouble(0)});
  device->SetActive(false);
  SaveDevice(*device);
  const std::string parameter = device->Channels()[0]->Parameters()[0]->GUID().ToString();

  // Export sides as a file may hold them, and the PDF page each makes (a side's smallest is the
  // PDF library's smallest page side; a larger side shrinks both, keeping the proportions).
  struct TChartCase {
    const char* Width;
    const char* Height;
    const char* PageSize;
    TGUID Window;
  };
  TChartCase charts[] = {
      {"0", "1", "3 x 3 pts"},          {"-5", "1024", "3 x 1024 pts"},
      {"2", "2", "3 x 3 pts"},          {"3", "4", "3 x 4 pts"},
      {"16384", "1", "8192 x 3 pts"},   {"1", "-2147483648", "3 x 3 pts"},
      {"width", "", "1280 x 1024 pts"}, {"9223372036854775807", "2", "8192 x 3 pts"},
  };
  for (TChartCase& c : charts) {
    TChartStatisticFrame frame(true);
    frame.SetCaption(std::string("График ") + c.Width + "x" + c.Height);
    TMemIniFile ini(frame.ConfigFile());
    frame.SaveToIni(ini);
    ini.WriteString("ChartStatisticFrame", "ExportWidth", c.Width);
    ini.WriteString("ChartStatisticFrame", "ExportHeight", c.Height);
    ini.WriteString("Series0", "GUID", parameter);
    ini.UpdateFile();
    c.Window = frame.GUID();
  }

  // Time spans a chart's file may hold at their bounds: the sliding frame of automatic update (the
  // period the window's own files and page take) and the data frame its page steps by.
  struct TSpanCase {
    const char* Key;
    const char* Value;
    bool AutoUpdate;
    TGUID Window;
  };
  TSpanCase spans[] = {
      {"AutoupdateSlidingFrame", "9223372036854775807", true},
      {"DataFrame", "9223372036854775807", false},
      {"DataFrame", "-9223372036854775808", false},
  };
  for (TSpanCase& c : spans) {
    TChartStatisticFrame frame(true);
    frame.SetCaption(std::string("График ") + c.Key + "=" + c.Value);
    TMemIniFile ini(frame.ConfigFile());
    frame.SaveToIni(ini);
    ini.WriteString("ChartStatisticFrame", c.Key, c.Value);
    ini.WriteBool("ChartStatisticFrame", "AutoUpdateMode", c.AutoUpdate);
    ini.WriteString("Series0", "GUID", parameter);
    ini.UpdateFile();
    c.Window = frame.GUID();
  }

  // Slices as a file may hold them. The page of a window computes its own period (today, 86399 s)
  // with the window's slice in whole seconds, also in automatic update mode: 1 s (999 ms read as
  // it) cuts it into more slices than a summary makes, which the answer lays at the file's door;
  // a slice under half a second is the whole period, one of the longest span is one slice. The
  // files are asked for without a slice, as the page's file form sends them.
  struct TSummaryCase {
    const char* TimeChunk;
    bool AutoUpdate;
    bool PageRefused;
    TGUID Window;
    std::string File;
  };
  TSummaryCase summaries[] = {
      {"-9223372036854775808", false, false},
      {"-1", false, false},
      {"0", false, false},
      {"1", false, false},
      {"999", false, true},
      {"1000", false, true},
      {"1000", true, true},
      {"9000", false, false},
      {"86400000", false, false},
      {"1298798109705600000", false, false},
      {"9223372036854775807", false, false},
      {"slice", false, false},
  };
  for (TSummaryCase& c : summaries) {
    TSummaryStatisticFrame frame(true);
    frame.SetCaption(std::string("Сводка ") + c.TimeChunk + (c.AutoUpdate ? " авто" : ""));
    frame.SaveSummaryStatistic();
    TMemIniFile ini(frame.ConfigFile());
    ini.WriteString("SummaryStatisticFrame", "TimeChunk", c.TimeChunk);
    ini.WriteBool("SummaryStatisticFrame", "AutoUpdateMode", c.AutoUpdate);
    ini.WriteString("ListBoxItem0", "GUID", parameter);
    ini.UpdateFile();
    c.Window = frame.GUID();
    c.File = frame.ConfigFile();
  }
  const uint16_t port = test::FreePort();
  configuration.Write("webserver.ini", "[WebServer]\nActive=1\nPort=" + std::to_string(port) + "\n");

  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/?";
  // Status and content type, and the body in aName of the configuration folder.
  auto fetch = [&](const std::string& aQuery, const std::string& aName) {
    const std::string file = configuration.File(aName);
    const TProcessResult result = RunProcess(
        {"curl", "-s", "-g", "--max-time", "60", "-o", file, "-w", "%{http_code} %{content_type}", base + aQuery});
    return std::make_pair(result.Output, file);
  };
  auto body = [](const std::string& aFile) { return RunProcess({"cat", aFile}, true).Output; };
  const std::string period = "&start=2025-12-01&end=2025-12-02T00:00";

  for (const TChartCase& c : charts) {
    SCOPED_TRACE(std::string("ExportWidth=") + c.Width + " ExportHeight=" + c.Height);
    const auto [answer, file] = fetch("request=chart&guid=" + c.Window.ToString() + period + "&format=2", "chart.pdf");
    EXPECT_EQ(answer, "200 application/pdf") << body(file);
    const TProcessResult info = RunProcess({"pdfinfo", file}, true);
    ASSERT_EQ(info.ExitCode, 0) << info.Output;
    std::smatch size;
    ASSERT_TRUE(std::regex_search(info.Output, size, std::regex("Page size: +([^\\n]*)"))) << info.Output;
    EXPECT_EQ(size[1].str(), c.PageSize);
  }

  for (const TSpanCase& c : spans) {
    SCOPED_TRACE(std::string(c.Key) + "=" + c.Value);
    const std::string guid = "&guid=" + c.Window.ToString();
    // Without a period: the window's own, which the sliding frame sets in automatic update.
    const auto [answer, file] = fetch("request=chart" + guid + "&format=2", "chart.pdf");
    EXPECT_EQ(answer, "200 application/pdf") << body(file);
    EXPECT_EQ(RunProcess({"pdfinfo", file}).ExitCode, 0);
    for (const char* step : {"", "&backward=1", "&forward=1"}) {
      const auto [page, pageFile] = fetch("request=frame" + guid + period + step, "chart.html");
      EXPECT_EQ(page, "200 text/html; charset=utf-8") << step << "\n" << body(pageFile);
      EXPECT_NE(body(pageFile).find("<img id=\"chart\""), std::string::npos) << step;
    }
  }

  for (const TSummaryCase& c : summaries) {
    SCOPED_TRACE(std::string("TimeChunk=") + c.TimeChunk + (c.AutoUpdate ? " in automatic update mode" : ""));
    const auto [page, pageFile] = fetch("request=frame&guid=" + c.Window.ToString(), "summary.html");
    if (c.PageRefused) {
      EXPECT_EQ(page, "500 text/html; charset=utf-8");
      const std::string message = PlainText(body(pageFile));
      EXPECT_NE(message.find("Файл окна \"" + c.File + "\""), std::string::npos) << message;
      EXPECT_NE(message.find(std::string("[SummaryStatisticFrame] TimeChunk=\"") + c.TimeChunk + "\""),
                std::string::npos)
          << message;
      EXPECT_NE(message.find("86399"), std::string::npos) << message;
    } else {
      EXPECT_EQ(page, "200 text/html; charset=utf-8") << body(pageFile);
      EXPECT_NE(body(pageFile).find("<div id=\"summary\">"), std::string::npos);
    }
    for (const auto& [format, kind] :
         {std::pair<std::string, std::string>{"0", "200 text/plain"}, {"1", "200 application/pdf"}}) {
      const auto [answer, file] =
          fetch("request=summary&guid=" + c.Window.ToString() + period + "&format=" + format, "summary.file");
      EXPECT_EQ(answer, kind) << body(file);
      if (format == "1") {
        EXPECT_EQ(RunProcess({"pdfinfo", file}).ExitCode, 0);
      }
    }
  }
  EXPECT_EQ(service.Signal(SIGTERM), 0);
}

}  // namespace
}  // namespace km
