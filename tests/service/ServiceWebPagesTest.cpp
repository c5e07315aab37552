// XMVService serves the web pages of the windows it loads headless: a user with a session fetches
// every page of a configuration with one window of each kind and a device polled from kavex-emu;
// Python's html.parser walks each page and finds its ids, model texts stand only as text, and
// headless Chromium pictures the home, devices-list, chart and device pages in both languages.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/KavexDevice.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/UserUnit.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::WaitUntil;

using test::FreePort;

// Checks the served pages from outside the service process. The fixture writes a device, six
// windows, the web server's settings and one user to a configuration folder before each test, and
// each test then starts its own service on that folder. Pages are fetched with curl under that
// user's credentials and judged by a Python parser, by text searches or by headless Chromium. The
// emulator and the configuration folder are members, so they exist before the setup needs them and
// outlive the service, which is local to the test body.
const std::string kServedTree = "{A0000000-0000-4000-8000-000000000001}";
const std::string kServedChart = "{A0000000-0000-4000-8000-000000000002}";
const std::string kServedGrid = "{A0000000-0000-4000-8000-000000000003}";
const std::string kServedSummary = "{A0000000-0000-4000-8000-000000000004}";
const std::string kJournal = "{A0000000-0000-4000-8000-000000000005}";
const std::string kMonitoring = "{A0000000-0000-4000-8000-000000000006}";
// The picture test repeats both texts percent-encoded in its address, so a change here must be
// made there too.
const std::string kUser = "Оператор", kPassword = "пароль";

// Holds what the tests share: the configuration on disk, the running emulator, the GUIDs of the
// saved device and its parameter, and the port the service is told to use. The service is left to
// each test, because language and log name differ between runs.
class ServiceWebPages : public ::testing::Test {
 protected:
  void SetUp() override {
    auto terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
    terminal->SetHost("127.0.0.1");
    // The emulator was started with port 0, so the port it really uses has to be read back from
    // it.
    terminal->SetPort(FEmulator.Port());
    // The name is markup on purpose: a page that inserted it unescaped would contain a script
    // element.
    auto device = test::MakeKavexDevice("<script>alert(1)</script>", terminal, {test::KavexDouble(0, 4, 2)});
    test::SetStoringEverySecond(*device, "00000001");
    device->Channels()[0]->SetName("Канал \"A\" <1>");
    device->Channels()[0]->Parameters()[0]->SetName("Температура");
    device->Channels()[0]->Parameters()[0]->SetSymbol("T");
    SaveDevice(*device);
    // The GUIDs are kept as text because the window files below and the page addresses refer to
    // the device and its parameter by them.
    FDevice = device->GUID().ToString();
    FParameter = device->Channels()[0]->Parameters()[0]->GUID().ToString();
    // Writes the smallest file of a window: its GUID and caption, then any extra sections given in
    // aMore. The file name and the GUID key get the same value.
    auto window = [&](const std::string& aFolder, const std::string& aGUID, const std::string& aCaption,
                      const std::string& aMore = {}) {
      FConfiguration.Write(aFolder + "/" + aGUID + ".ini",
                           "[AttachableFrame]\nGUID=" + aGUID + "\nCaption=" + aCaption + "\n" + aMore);
    };
    // Quotes and a tag in the caption let the page test look for their escaped form.
    window("devicestrees", kServedTree, "Цех \"1\" <b>", "[Device0]\nGUID=" + FDevice + "\n");
    window("chartstatistics", kServedChart, "График \"печи\" <i>", "[Series0]\nGUID=" + FParameter + "\n");
    window("gridstatistics", kServedGrid, "Таблица печи", "[Column0]\nGUID=" + FParameter + "\n");
    window("summarystatistics", kServedSummary, "Сводка печи", "[ListBoxItem0]\nGUID=" + FParameter + "\n");
    window("journals", kJournal, "Журнал цеха");
    window("monitorings", kMonitoring, "Мониторинг цеха");
    // The port is chosen before the service starts, as it must be in the settings the service
    // reads and in every address the tests build.
    FPort = FreePort();
    FConfiguration.Write("webserver.ini", "[WebServer]\nActive=1\nPort=" + std::to_string(FPort) + "\n");
    // One user with the web right and every right to view, cheap to check.
    Users = std::make_unique<TUsers>();
    TUserPtr user = Users->Add();
    user->SetName(kUser);
    user->SetPasswordHash(TUser::HashPassword(kPassword, 1000));
    user->SetPermissions({TUserPermission::upWebServerAccess, TUserPermission::upViewChartStatistic,
                          TUserPermission::upViewGridStatistic, TUserPermission::upViewSummaryStatistic,
                          TUserPermission::upViewJournal});
    user->SetAllObjects(true);
    // SaveUsers takes no list and works on the global Users, so it must run before the reset. The
    // service is another process and sees only what was saved.
    SaveUsers();
    Users.reset();
  }

  // curl with the user's credentials and a session cookie jar: status and body.
  std::pair<int, std::string> Fetch(const std::string& aQuery) {
    // The -w option adds a line end and the status after the body. The same jar is read and
    // written, so a session cookie from one call is sent with the next.
    const TProcessResult result =
        RunProcess({"curl", "-s", "-g", "--max-time", "30", "-u", kUser + ":" + kPassword, "-b", Jar(), "-c", Jar(),
                    "-w", "\n%{http_code}", "http://127.0.0.1:" + std::to_string(FPort) + "/" + aQuery});
    // The last line end is the one curl added, even when the body has its own. A body "abc\n"
    // arrives as "abc\n\n200" and is split into "abc\n" and 200.
    const size_t cut = result.Output.rfind('\n');
    // A failed curl call gives status 0, so the waits for the web server can simply try again
    // while nothing listens yet.
    if (result.ExitCode != 0 || cut == std::string::npos) return {0, result.Output};
    return {std::stoi(result.Output.substr(cut + 1)), result.Output.substr(0, cut)};
  }
  std::string Jar() const { return FConfiguration.DataHome() + "/cookies"; }

  // The findings of the html.parser walk of a page.
  std::vector<std::string> Walk(const std::string& aPage) {
    const std::string file = FConfiguration.DataHome() + "/page.html";
    // The stream is a temporary that closes at the end of this statement, so the whole page is on
    // disk before Python opens it.
    std::ofstream(file, std::ios::binary) << aPage;
    const TProcessResult result = RunProcess({"python3", KM_HTML_WALK_SCRIPT, file});
    EXPECT_EQ(result.ExitCode, 0) << result.Output;
    std::vector<std::string> findings;
    // Splits the output into lines and drops empty ones. For "ID a\n\nID b" the second pass finds
    // its end at its start and adds nothing, so two findings remain.
    for (size_t start = 0; start < result.Output.size();) {
      size_t end = result.Output.find('\n', start);
      // A last line without a line end runs to the end of the output.
      if (end == std::string::npos) end = result.Output.size();
      if (end > start) findings.push_back(result.Output.substr(start, end - start));
      start = end + 1;
    }
    return findings;
  }

  test::TConfigurationScope FConfiguration;
  // The bytes 00 00 9A 41 are 19.25 as a little-endian single, the value the device's parameter
  // reads.
  test::TEmulatorProcess FEmulator{{"--link", "udp", "--port", "0", "--set", "R:0000=00009A41"}};
  std::string FDevice, FParameter;
  uint16_t FPort = 0;
};

TEST_F(ServiceWebPages, EveryPageIsWellFormedWithItsIdsAndModelTextsOnlyAsText) {
  test::TServiceRun service(FConfiguration.DataHome(), {"-russian"});
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  // The started message is one condition and an answered page another, so both are awaited before
  // pages are checked.
  ASSERT_TRUE(WaitUntil([&] { return Fetch("").first == 200; }, "the web server to answer"));
  // The device's first polls, so that its nodes show values.
  ASSERT_TRUE(WaitUntil([&] { return FEmulator.LogLines().size() >= 2; }, "the device to be polled"));

  // Ids lists only what a page must have beyond the header ids, which are checked on all pages.
  // Extra ids in a page are not a failure.
  struct TPage {
    std::string Query;
    std::vector<std::string> Ids;
  };
  const std::vector<std::string> header{
      "header", "xmv-info", "xmv-start-time", "page-generation-time", "logo", "kavex-website-link", "user"};
  const std::vector<TPage> pages{
      {"", {}},
      {"?request=frame&guid=" + kServedTree, {"devicestree"}},
      {"?request=frame&guid=" + kServedChart, {"chart", "control"}},
      {"?request=frame&guid=" + kServedGrid, {"grid", "control"}},
      {"?request=frame&guid=" + kServedSummary + "&chunk-type=2&chunk-value=3", {"summary", "control"}},
      {"?request=frame&guid=" + kMonitoring, {"monitoring", "control"}},
      {"?request=frame&guid=" + kJournal, {"journal", "control"}},
      {"?request=common-journal", {"journal", "control"}},
      {"?request=device&guid=" + FDevice, {"device", "chart-control", "grid-control", "summary-control"}},
      {"?request=device&guid=" + FDevice + "&object=" + FParameter,
       {"device", "chart-control", "grid-control", "summary-control"}},
  };
  for (const TPage& page : pages) {
    SCOPED_TRACE(page.Query);
    const auto [status, body] = Fetch(page.Query);
    ASSERT_EQ(status, 200) << body;
    std::set<std::string> ids;
    // The script reports an id as a line starting with "ID ". Any other line is a complaint about
    // the page and fails the test with its own text.
    for (const std::string& finding : Walk(body)) {
      if (finding.rfind("ID ", 0) == 0)
        ids.insert(finding.substr(3));
      else
        ADD_FAILURE() << finding;
    }
    for (const std::string& id : header) EXPECT_TRUE(ids.count(id)) << id;
    for (const std::string& id : page.Ids) EXPECT_TRUE(ids.count(id)) << id;
    // The device's name and the captions holding markup stand in the page only as text.
    EXPECT_EQ(body.find("<script"), std::string::npos);
    // These searches cover the whole page, so they also forbid the program's own pages to use such
    // tags. A template that gains a b, i or script element would fail here.
    EXPECT_EQ(body.find("<b>"), std::string::npos);
    EXPECT_EQ(body.find("<i>"), std::string::npos);
    // Checked in the loop, so the caption of the devices list must appear on every page, not only
    // on its own.
    EXPECT_NE(body.find("Цех &quot;1&quot; &lt;b&gt;"), std::string::npos);
    // The link text is Russian because the service was started with -russian.
    EXPECT_NE(body.find("<p id=\"user\">Оператор (<a href=\"/logout\">Выйти</a>)</p>"), std::string::npos);
  }
  // The device's name on its pages, escaped.
  EXPECT_NE(Fetch("?request=frame&guid=" + kServedTree).second.find("&lt;script&gt;alert(1)&lt;/script&gt;"),
            std::string::npos);
  // The summary shows the slice asked for: three hours.
  EXPECT_NE(Fetch("?request=frame&guid=" + kServedSummary + "&chunk-type=2&chunk-value=3")
                .second.find("<option value=\"2\" selected>Часы</option>"),
            std::string::npos);
  // The program's icon, the same bytes on every call.
  std::ifstream icon(KM_PROGRAM_ICON, std::ios::binary);
  const std::string iconBytes((std::istreambuf_iterator<char>(icon)), {});
  // An icon file that could not be read would give an empty text, and the comparisons below would
  // then prove little.
  ASSERT_FALSE(iconBytes.empty());
  EXPECT_EQ(Fetch("favicon.ico"), std::make_pair(200, iconBytes));
  EXPECT_EQ(Fetch("favicon.ico"), std::make_pair(200, iconBytes));
  EXPECT_EQ(service.Signal(SIGTERM), 0);
}

// In a browser, with the program's style sheet, the summary takes one line per summary line: the
// page's line ends around each line's break element add none.
TEST_F(ServiceWebPages, TheSummaryShowsOneLineForEachOfItsLinesInABrowser) {
  test::TServiceRun service(FConfiguration.DataHome(), {"-russian"});
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  ASSERT_TRUE(WaitUntil([&] { return Fetch("").first == 200; }, "the web server to answer"));
  // Page and style sheet are both fetched while the service runs. After that it can be stopped, as
  // the browser opens copies from disk.
  const auto [status, page] = Fetch("?request=frame&guid=" + kServedSummary + "&chunk-type=2&chunk-value=3");
  ASSERT_EQ(status, 200) << page;
  const auto [styleStatus, style] = Fetch("style.css");
  ASSERT_EQ(styleStatus, 200) << style;
  EXPECT_EQ(service.Signal(SIGTERM), 0);

  // The page as the service sent it beside the style sheet, with a measure of the summary's
  // lines: its content height over the height of one line of its font.
  const fs::path folder = fs::path(FConfiguration.DataHome()) / "summary-page";
  fs::create_directories(folder);
  std::ofstream(folder / "style.css", std::ios::binary) << style;
  // The script goes in just before the last closing html tag, so the elements it measures are
  // already parsed when it runs.
  const size_t end = page.rfind("</html>");
  ASSERT_NE(end, std::string::npos);
  // The probe is a block with one letter, so its height is that of one line, and it is removed
  // before the content is measured. Padding is taken off because clientHeight includes it. A
  // content height of 80 over a line height of 20 gives lines=4. The result goes into the title,
  // where the dumped document shows it.
  std::ofstream(folder / "summary.html", std::ios::binary)
      << page.substr(0, end)
      << "<script>\n"
         "const summary = document.getElementById('summary');\n"
         "const probe = document.createElement('span');\n"
         "probe.textContent = 'X';\n"
         "probe.style.display = 'block';\n"
         "summary.appendChild(probe);\n"
         "const line = probe.getBoundingClientRect().height;\n"
         "summary.removeChild(probe);\n"
         "const style = getComputedStyle(summary);\n"
         "const content = summary.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);\n"
         "document.title = 'lines=' + Math.round(content / line) + ' breaks=' +\n"
         "    summary.getElementsByTagName('br').length;\n"
         "</script>\n"
      << page.substr(end);
  const TProcessResult result = RunProcess({"chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                            "--user-data-dir=" + FConfiguration.DataHome() + "/chromium", "--dump-dom",
                                            "file://" + (folder / "summary.html").string()},
                                           true);
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
  // The search includes the title tag, so it finds the title that was set and not the same words
  // in the script's source.
  const size_t title = result.Output.find("<title>lines=");
  ASSERT_NE(title, std::string::npos) << result.Output;
  int lines = 0, breaks = 0;
  // sscanf returns the number of values it filled, so 2 means that both numbers were read.
  ASSERT_EQ(std::sscanf(result.Output.c_str() + title, "<title>lines=%d breaks=%d", &lines, &breaks), 2);
  // Without a lower limit, an empty summary with no lines and no breaks would pass the comparison
  // below.
  EXPECT_GT(breaks, 3);
  // Line ends shown in addition to the break elements would make the height, and so the line
  // count, larger than the number of breaks.
  EXPECT_EQ(lines, breaks);
}

// Takes a screenshot of five pages in each language and leaves the pictures in the build folder.
// It checks only that each file was made and is not tiny; what the picture shows is left to
// whoever looks at it.
TEST_F(ServiceWebPages, PicturesOfThePagesInBothLanguages) {
  const fs::path folder = fs::path(KM_BINARY_DIR) / "pictures" / "servers";
  fs::create_directories(folder);
  for (const char* language : {"russian", "english"}) {
    SCOPED_TRACE(language);
    // Both runs use the same configuration folder, so each gets a log of its own and the second
    // does not overwrite the first.
    test::TServiceRun service(FConfiguration.DataHome(), {std::string("-") + language},
                              std::string("stderr-") + language + ".log");
    ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
    ASSERT_TRUE(WaitUntil([&] { return Fetch("").first == 200; }, "the web server to answer"));
    ASSERT_TRUE(WaitUntil([&] { return FEmulator.LogLines().size() >= 2; }, "the device to be polled"));
    const std::vector<std::pair<std::string, std::string>> shots{
        {"Home", ""},
        {"DevicesTree", "?request=frame&guid=" + kServedTree},
        {"Chart", "?request=frame&guid=" + kServedChart},
        {"Summary", "?request=frame&guid=" + kServedSummary + "&chunk-type=2&chunk-value=3"},
        {"Device", "?request=device&guid=" + FDevice + "&object=" + FParameter},
    };
    for (const auto& [name, query] : shots) {
      // The first two letters of the language end the name, as in WebPage-Home-ru.png.
      const fs::path picture = folder / ("WebPage-" + name + "-" + std::string(language, 2) + ".png");
      // A picture left by an earlier run is removed, or it would pass the checks below even if the
      // browser wrote nothing.
      fs::remove(picture);
      // The credentials in the address log the browser in for the page and what it loads.
      const TProcessResult result = RunProcess(
          {"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--window-size=1200,900",
           "--user-data-dir=" + FConfiguration.DataHome() + "/chromium", "--screenshot=" + picture.string(),
           "http://" + std::string("%D0%9E%D0%BF%D0%B5%D1%80%D0%B0%D1%82%D0%BE%D1%80") + ":" +
               std::string("%D0%BF%D0%B0%D1%80%D0%BE%D0%BB%D1%8C") + "@127.0.0.1:" + std::to_string(FPort) + "/" +
               query},
          true);
      EXPECT_EQ(result.ExitCode, 0) << result.Output;
      EXPECT_TRUE(fs::exists(picture)) << name;
      // file_size throws for a missing file, so a missing picture counts as 0 bytes and fails here
      // without ending the test.
      EXPECT_GT(fs::exists(picture) ? fs::file_size(picture) : 0, 10000u) << name;
    }
    // Signal waits for the process to end, so the port is released before the run in the next
    // language uses it.
    EXPECT_EQ(service.Signal(SIGTERM), 0);
  }
}

}  // namespace
}  // namespace km
