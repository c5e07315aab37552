// End to end: XMVService loads a devices list, a chart and a grid window headless and answers
// their files to curl through its web server: the chart as PNG and PDF drawn on Qt's offscreen
// platform, the grid as CSV read by Python's csv module, and a device's own grid and chart made by
// temporary windows.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/FixedPort.h"
#include "base/IniFilesClassHelperUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "platform/Process.h"
#include "statistics/ChartStatisticFrameUnit.h"
#include "statistics/GridStatisticFrameUnit.h"

#include <gtest/gtest.h>

namespace km {
namespace {

using test::WaitUntil;

// Prepares the window files with the program's own frame classes, then lets a separate service
// process load them and serve exports over HTTP. The frames are used only to write valid
// configuration and to learn their GUIDs, which the requests later name. Each answer is judged
// twice, by its status and content type and by what other tools make of the saved bytes.
TEST(ServiceWebFiles, ChartAndGridFilesOfLoadedWindowsAndOfADevice) {
  test::TFixedPort port(18763);
  ASSERT_TRUE(port.Held());
  test::TConfigurationScope configuration;
  auto terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
  terminal->SetHost("127.0.0.1");
  terminal->SetPort(9);
  auto device = test::MakeKavexDevice("Котельная", terminal, {test::KavexDouble(0)});
  // The device is inactive, so nothing has to answer at the terminal's address.
  device->SetActive(false);
  SaveDevice(*device);
  const std::string parameter = device->Channels()[0]->Parameters()[0]->GUID().ToString();
  const std::string tree = "{A0000000-0000-4000-8000-000000000001}";
  configuration.Write(
      "devicestrees/" + tree + ".ini",
      "[AttachableFrame]\nGUID=" + tree + "\nCaption=Цех\n[Device0]\nGUID=" + device->GUID().ToString() + "\n");
  TGUID chart, grid;
  {
    // The frame saves its own settings first, then the series is added to the same ini and
    // UpdateFile writes both to disk. The GUID is kept because the frame ends with this block.
    TChartStatisticFrame frame(true);
    frame.SetCaption("Котельная: график");
    frame.SetExportSize(400, 300);
    TMemIniFile ini(frame.ConfigFile());
    frame.SaveToIni(ini);
    ini.WriteString("Series0", "GUID", parameter);
    ini.UpdateFile();
    chart = frame.GUID();
  }
  {
    TGridStatisticFrame frame(true);
    frame.SetCaption("Котельная: таблица");
    frame.SaveGridStatistic(frame.ConfigFile());
    // The ini is opened only after the frame has saved its file, so the column is added to those
    // settings and does not replace them.
    TMemIniFile ini(frame.ConfigFile());
    ini.WriteString("Column0", "GUID", parameter);
    ini.UpdateFile();
    grid = frame.GUID();
  }
  configuration.Write("webserver.ini", "[WebServer]\nActive=1\nPort=18763\n");

  test::TServiceRun service(configuration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  const std::string base = "http://127.0.0.1:18763/?";
  const std::string period = "&start=2025-12-01&end=2025-12-02T00:00";
  auto fetch = [&](const std::string& aQuery, const std::string& aName) {
    const std::string file = configuration.File(aName);
    // The -g option stops curl from treating the braces of a GUID as a pattern. The body goes to
    // the file, so the output holds only the -w text, such as "200 image/png".
    const TProcessResult result = RunProcess(
        {"curl", "-s", "-g", "--max-time", "60", "-o", file, "-w", "%{http_code} %{content_type}", base + aQuery});
    return std::make_pair(result.Output, file);
  };
  // Only the status prefix is compared, so the wait ends with the first successful answer whatever
  // its type.
  ASSERT_TRUE(
      WaitUntil([&] { return fetch("request=chart&guid=" + chart.ToString(), "probe").first.rfind("200", 0) == 0; },
                "the chart from the service"))
      << service.StandardError();

  struct TCase {
    std::string Query, Name, Answer, Kind;
  };
  // The first chart case gives no format and expects PNG, in the 400 by 300 size set on the frame
  // above. The device's own chart is checked only for being a PNG.
  const TCase cases[] = {
      {"request=chart&guid=" + chart.ToString() + period, "chart.png", "200 image/png", "PNG image data, 400 x 300"},
      {"request=chart&guid=" + chart.ToString() + period + "&format=2", "chart.pdf", "200 application/pdf",
       "PDF document"},
      {"request=grid&guid=" + grid.ToString() + period + "&format=1", "grid.csv", "200 text/csv", "UTF-16"},
      {"request=device-chart&guid=" + device->GUID().ToString() + period, "device.png", "200 image/png",
       "PNG image data"},
      {"request=device-grid&guid=" + device->GUID().ToString() + "&object=" + parameter + period + "&format=0",
       "device.txt", "200 text/plain", "text"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Query);
    const auto [answer, file] = fetch(c.Query, c.Name);
    EXPECT_EQ(answer, c.Answer);
    // The file tool judges the content itself, so a right header on a wrong body still fails.
    const std::string kind = RunProcess({"file", "-b", file}, true).Output;
    EXPECT_NE(kind.find(c.Kind), std::string::npos) << kind;
  }
  EXPECT_EQ(RunProcess({"pdfinfo", configuration.File("chart.pdf")}).ExitCode, 0);
  // The utf-16 codec takes the byte order from the mark at the start of the file, and a tab
  // separates the fields. One row with three or more fields is enough to print True.
  const TProcessResult rows =
      RunProcess({"python3", "-c",
                  "import csv,sys\n"
                  "rows=list(csv.reader(open(sys.argv[1],encoding='utf-16',newline=''),delimiter='\\t'))\n"
                  "print(any(len(row) >= 3 for row in rows))",
                  configuration.File("grid.csv")});
  EXPECT_EQ(rows.Output, "True\n");
  EXPECT_EQ(service.Signal(SIGTERM), 0);
}

}  // namespace
}  // namespace km
