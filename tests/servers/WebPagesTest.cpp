// The web pages over windows of a fake family: the header's link groups by rights and access,
// escaping of model texts, the disabled forms of a self-updating window, the slice shown, the
// device page's forms and memory, and the frame, device and common-journal requests and the
// favicon through HTTP with the work handed to a pumped main thread.
#include "servers/WebPagesUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/WholeSecondsUnit.h"
#include "model/DevicesUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/Process.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebServerUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>

namespace km {
namespace {

using namespace std::chrono_literals;
using TKind = TAttachableFrameKind;

// Checks the HTML the page builders return, first by calling them directly and then by fetching
// pages with curl from a listening server. A fake window's public fields set what a page reads
// from it, and it records each period a page asks it to load. The WebPages fixture registers one
// fake per kind with free functions outside the fixture, so its TearDown has to undo that before
// the next test. WebPagesOverHTTP adds a device, a TCP server and a web server on top. There the
// work of a request is queued to a dispatcher this thread pumps, so curl has to run on another
// thread meanwhile.
class TFakePage : public IWebWindowPage {
 public:
  TFakePage(TKind aKind, std::string aCaption) : FKind(aKind), FGUID(TGUID::NewGUID()), FCaption(std::move(aCaption)) {}
  TAttachableFrameKind Kind() const override { return FKind; }
  TGUID GUID() const override { return FGUID; }
  std::string Caption() const override { return FCaption; }
  bool AutoUpdateMode() const override { return Auto; }
  TDateTime PeriodStart() const override { return Start; }
  TDateTime PeriodEnd() const override { return End; }
  // One day in milliseconds. The backward request over HTTP relies on it: a period starting
  // 2026-01-10 10:00 moves to 2026-01-09 10:00.
  int64_t DataFrame() const override { return 86400000; }
  int64_t TimeChunk() const override { return Chunk; }
  // Only records the call, so a test sees whether the page loaded the window and with which period
  // and slice. Start, End and Chunk keep their values.
  void UpdateFromWebInterface(TDateTime aStart, TDateTime aEnd, int64_t aTimeChunk) override {
    Updates.push_back({aStart, aEnd, aTimeChunk});
  }
  // A fixed marker: the grid test looks for this exact table to prove that exported lines enter
  // the page as markup, not escaped.
  void ExportHTMForWebInterface(std::vector<std::string>& aLines) override {
    aLines.push_back("<table id=\"x\"></table>");
  }
  std::string TreeImageList() const override { return "DevicesTreeImageList"; }
  std::vector<TWebTreeNode> TreeNodes() const override { return Nodes; }
  // Searches the top level only, where the devices stand. The GUID of a channel, a parameter or an
  // unknown device gives a node of default values.
  TWebTreeNode TreeNode(const TGUID& aDevice) const override {
    for (const TWebTreeNode& node : Nodes)
      if (node.Object == aDevice) return node;
    return {};
  }

  struct TUpdate {
    TDateTime Start, End;
    int64_t Chunk;
  };
  TKind FKind;
  TGUID FGUID;
  std::string FCaption;
  bool Auto = false;
  // One end at midnight and one not, so a single window shows both forms of a time in the chart's
  // address: 2026-03-04 and 2026-03-05 12:30.
  TDateTime Start = EncodeDate(2026, 3, 4), End = EncodeDate(2026, 3, 5) + EncodeTime(12, 30, 0, 0);
  // Two hours in milliseconds.
  int64_t Chunk = 7200000;
  std::vector<TWebTreeNode> Nodes;
  std::vector<TUpdate> Updates;
};

// Moves one character past each match, so overlapping ones count too: "aa" occurs twice in "aaa".
// An empty aPart would match at every position and give the length plus one.
size_t Count(const std::string& aText, const std::string& aPart) {
  size_t n = 0;
  for (size_t at = aText.find(aPart); at != std::string::npos; at = aText.find(aPart, at + 1)) ++n;
  return n;
}

bool Has(const std::string& aText, const std::string& aPart) { return aText.find(aPart) != std::string::npos; }

// The page without its generation time, which moves with the clock.
std::string WithoutTimes(std::string aPage) {
  const size_t at = aPage.find("<p id=\"page-generation-time\">");
  // Stops before the line end, which stays in the page. Without a line end the length wraps to a
  // huge number and erase cuts to the end of the text.
  if (at != std::string::npos) aPage.erase(at, aPage.find("\r\n", at) - at);
  return aPage;
}

// One window of each kind; a device with a channel and a parameter in the devices list.
class WebPages : public ::testing::Test {
 protected:
  void SetUp() override {
    for (TKind kind : {TKind::DevicesTree, TKind::ChartStatistic, TKind::GridStatistic, TKind::SummaryStatistic,
                       TKind::Monitoring, TKind::Journal}) {
      auto page = std::make_shared<TFakePage>(kind, "Окно \"1\" <b>");
      FPages[kind] = page;
      // The callback holds its own shared pointer, so the window lives as long as the
      // registration, whatever happens to FPages.
      RegisterWebWindowPages(kind, [page] { return std::vector<TWebWindowPagePtr>{page}; });
    }
    FCommon = std::make_shared<TFakePage>(TKind::Journal, "common");
    // Captures the fixture itself, so this registration must not outlive it; TearDown passes
    // nullptr for that reason.
    RegisterWebCommonJournal([this] { return FCommon; });
    TWebTreeNode device{FDevice, TDevicesTreeNodeKind::Device, "<script>alert(1)</script>", 6, {}, {}};
    TWebTreeNode channel{FChannel, TDevicesTreeNodeKind::Channel, "Канал", 7, {}, {}};
    // The channel gets its parameter before it is pushed into the device: push_back stores a copy,
    // and a later change to channel would not reach the tree.
    channel.Children.push_back(
        {FParameter, TDevicesTreeNodeKind::Parameter, "T", 8, {{"DevicesTreeImageList", 22, "Есть \"пороги\""}}, {}});
    device.Children.push_back(channel);
    Page(TKind::DevicesTree).Nodes = {device};
  }
  void TearDown() override {
    for (TKind kind : {TKind::DevicesTree, TKind::ChartStatistic, TKind::GridStatistic, TKind::SummaryStatistic,
                       TKind::Monitoring, TKind::Journal})
      RegisterWebWindowPages(kind, [] { return std::vector<TWebWindowPagePtr>(); });
    RegisterWebCommonJournal(nullptr);
  }
  // Takes only the six kinds SetUp registers: for another one operator[] would insert a null
  // pointer, which is then dereferenced.
  TFakePage& Page(TKind aKind) { return *FPages[aKind]; }
  // Makes a user that is not added to the users list, for handing straight to a page builder. The
  // markup in its name shows whether the header escapes it.
  TUserPtr User(TUserPermissions aPermissions, std::vector<TGUID> aObjects) {
    auto user = std::make_shared<TUser>(TGUID::NewGUID());
    user->SetName("Иван <admin>");
    user->SetPermissions(aPermissions);
    user->SetObjects(std::move(aObjects));
    return user;
  }

  std::map<TKind, std::shared_ptr<TFakePage>> FPages;
  std::shared_ptr<TFakePage> FCommon;
  // Not const, unlike the other two: the HTTP fixture replaces it with the GUID of a real device.
  TGUID FDevice = TGUID::NewGUID();
  const TGUID FChannel = TGUID::NewGUID(), FParameter = TGUID::NewGUID();
};

TEST_F(WebPages, PageIsUTF8WithMarkAndCRLFAndEscapesEveryModelText) {
  const std::string page = WebDevicesTreePage(Page(TKind::DevicesTree), nullptr);
  // Searching backwards from position 0 can match only at the very start, so this checks a prefix:
  // the three bytes of the UTF-8 mark and then the first lines.
  ASSERT_EQ(page.rfind("\xEF\xBB\xBF<!DOCTYPE html>\r\n<html>\r\n<head>\r\n", 0), 0u);
  EXPECT_EQ(page.substr(page.size() - 9), "</html>\r\n");
  // Equal counts mean that no line feed stands without its carriage return.
  EXPECT_EQ(Count(page, "\n"), Count(page, "\r\n"));
  EXPECT_FALSE(Has(page, "<script>"));
  EXPECT_FALSE(Has(page, "<b>"));
  EXPECT_TRUE(Has(page, "\r\n&lt;script&gt;alert(1)&lt;/script&gt;\r\n"));
  // The quotation marks around the caption belong to the page and stay plain; those inside the
  // caption become entities.
  EXPECT_TRUE(
      Has(page, "<p class=\"devicestree-link selected\">Список устройств \"Окно &quot;1&quot; &lt;b&gt;\"</p>"));
  EXPECT_TRUE(Has(page, "title=\"Есть &quot;пороги&quot;\"/>"));
  EXPECT_TRUE(Has(page, "<a href=\"?request=device&guid=" + FDevice.ToString() + "\">"));
  // No user: no user line, and every window listed; the chart link's address has no quotes.
  EXPECT_FALSE(Has(page, "id=\"user\""));
  EXPECT_TRUE(Has(page, "<a href=?request=frame&guid=" + Page(TKind::ChartStatistic).GUID().ToString() + ">"));
  EXPECT_TRUE(Has(page, "<p class=\"journal-link\"><a href=\"?request=common-journal\">Общий журнал событий</a></p>"));
}

TEST_F(WebPages, HeaderListsTheWindowsTheUserMaySeeWithTheRightsOfTheirKind) {
  struct TCase {
    const char* Name;
    TUserPermissions Rights;
    bool SeesChart, SeesTree, SeesJournal;
  };
  const TGUID tree = Page(TKind::DevicesTree).GUID(), chart = Page(TKind::ChartStatistic).GUID(),
              journal = Page(TKind::Journal).GUID();
  // The tree is listed even with no rights, as it is among the user's objects; the chart and the
  // journal each appear only in the case that grants their own right.
  for (const TCase& c : {TCase{"no rights", {}, false, true, false},
                         TCase{"chart right", {TUserPermission::upViewChartStatistic}, true, true, false},
                         TCase{"journal right", {TUserPermission::upViewJournal}, false, true, true}}) {
    SCOPED_TRACE(c.Name);
    // The grid window is not among the user's objects.
    const std::string page = WebHomePage(User(c.Rights, {tree, chart, journal}));
    EXPECT_EQ(Has(page, "<p class=\"chartstatistic-link"), c.SeesChart);
    // A group without links is still written, as an empty div, so a missing link and a missing
    // group can be told apart.
    EXPECT_EQ(Has(page, "<div class=\"chartstatistic-links\">\r\n</div>"), !c.SeesChart);
    EXPECT_EQ(Has(page, "<p class=\"devicestree-link"), c.SeesTree);
    // The common journal follows the journal right alone: its window is not among the objects
    // given to the user.
    EXPECT_EQ(Has(page, "?request=common-journal"), c.SeesJournal);
    EXPECT_EQ(Has(page, journal.ToString()), c.SeesJournal);
    EXPECT_FALSE(Has(page, "<p class=\"gridstatistic-link"));
    EXPECT_TRUE(Has(page, "<p id=\"user\">Иван &lt;admin&gt; (<a href=\"/logout\">Выйти</a>)</p>"));
  }
}

TEST_F(WebPages, SelfUpdatingWindowsDisableTheirFormsAndShowTheHint) {
  for (bool automatic : {false, true}) {
    SCOPED_TRACE(automatic);
    for (TKind kind : {TKind::ChartStatistic, TKind::GridStatistic, TKind::SummaryStatistic, TKind::Journal})
      Page(kind).Auto = automatic;
    const std::string chart = WebChartPage(Page(TKind::ChartStatistic), nullptr, 0, 0);
    EXPECT_EQ(Count(chart, " disabled>"), automatic ? 5u : 0u);  // two inputs, three buttons
    EXPECT_EQ(Has(chart, "<p class=\"hint\">График находится в режиме автоматического обновления</p>"), automatic);
    // Expected in both passes, so the disabled mark has to come after the value. The two spaces
    // before value are part of the expected text.
    EXPECT_TRUE(Has(chart, "<input class=\"submit-button\" type=\"submit\" name=\"forward\"  value=\">>>\""));
    const std::string grid = WebGridPage(Page(TKind::GridStatistic), nullptr, 0, 0);
    EXPECT_EQ(Count(grid, " disabled>"), automatic ? 3u : 0u);
    EXPECT_EQ(Has(grid, "Таблица находится в режиме автоматического обновления"), automatic);
    const std::string summary = WebSummaryPage(Page(TKind::SummaryStatistic), nullptr, 0, 0, 0);
    EXPECT_EQ(Count(summary, " disabled>"), automatic ? 3u : 0u);
    EXPECT_EQ(Has(summary, "Сводка находится в режиме автоматического обновления"), automatic);
    // The journal's form stays usable even when its window updates itself, so nothing is disabled
    // in either pass.
    EXPECT_EQ(Count(WebJournalPage(&Page(TKind::Journal), nullptr, 0, 0), "disabled"), 0u);
  }
}

TEST_F(WebPages, PeriodZeroTakesTheWindowsOwnAndTheChartAddressDropsMidnight) {
  const std::string chart = WebChartPage(Page(TKind::ChartStatistic), nullptr, 0, 0);
  // The midnight start is written as a date alone, while the end keeps its time after a space.
  EXPECT_TRUE(
      Has(chart, "<img id=\"chart\" src=\"?request=chart&guid=" + Page(TKind::ChartStatistic).GUID().ToString() +
                     "&start=2026-03-04&end=2026-03-05 12:30&format=1\"/>"));
  // A form field keeps the time even at midnight, with T between date and time, unlike the chart's
  // address above.
  EXPECT_TRUE(Has(chart, "name=\"start\" value=\"2026-03-04T00:00\""));
  // The grid is read for the period asked, and its table stands in the page.
  const TDateTime start = EncodeDate(2025, 1, 2) + EncodeTime(3, 4, 0, 0);
  // TDateTime counts in days, so start + 1 is the same time on the next day: 2025-01-03 03:04, as
  // the hidden end field shows below.
  const std::string grid = WebGridPage(Page(TKind::GridStatistic), nullptr, start, start + 1);
  // Exactly one load per page built; the assertion also guards the access to the first element
  // that follows.
  ASSERT_EQ(Page(TKind::GridStatistic).Updates.size(), 1u);
  EXPECT_EQ(Page(TKind::GridStatistic).Updates[0].Start, start);
  EXPECT_TRUE(Has(grid, "<br>\r\n<table id=\"x\"></table>\r\n<br>\r\n"));
  EXPECT_TRUE(Has(grid, "<input type=\"hidden\" name=\"end\" value=\"2025-01-03T03:04\">"));
  // The common journal: its own window, no GUID, no file form.
  const std::string common = WebJournalPage(nullptr, nullptr, 0, 0);
  EXPECT_EQ(FCommon->Updates.size(), 1u);
  EXPECT_TRUE(Has(common, "<p class=\"journal-link selected\">Общий журнал событий</p>"));
  EXPECT_TRUE(Has(common, "<input type=\"hidden\" name=\"request\" value=\"common-journal\">"));
  EXPECT_FALSE(Has(common, "name=\"guid\""));
  EXPECT_FALSE(Has(common, "journal-file"));
}

TEST(WebSliceShown, LargestWholeUnit) {
  struct TCase {
    int64_t Length;
    int Unit;
    int64_t Value;
  };
  // The largest unit that divides the length exactly is taken: 1209600000 ms is 2 weeks rather
  // than 14 days, and 90000 ms, being a minute and a half, is 90 seconds. Zero divides by every
  // unit and so gets the largest, weeks. Lengths that are no whole second are rounded, halves to
  // the even one: 1499 gives 1, while 1500 and 2500 both give 2.
  for (const TCase& c : {TCase{7200000, 2, 2}, TCase{90000, 0, 90}, TCase{1209600000, 4, 2}, TCase{0, 4, 0},
                         TCase{86400000, 3, 1}, TCase{60000, 1, 1}, TCase{1499, 0, 1}, TCase{1500, 0, 2},
                         TCase{2500, 0, 2}, TCase{MaxTimeSpanMs, 4, 2147483647}}) {
    SCOPED_TRACE(c.Length);
    const TWebTimeChunk shown = WebSliceShown(c.Length);
    EXPECT_EQ(shown.Type, c.Unit);
    EXPECT_EQ(shown.Value, c.Value);
  }
}

TEST_F(WebPages, SummaryShowsItsSliceAndIsComputedWithIt) {
  Page(TKind::SummaryStatistic).Chunk = 90000;
  // A slice of 0 takes the window's own: 90000 ms is shown as 90 of unit 0, and the window is then
  // loaded with the same 90000.
  const std::string page = WebSummaryPage(Page(TKind::SummaryStatistic), nullptr, 0, 0, 0);
  EXPECT_TRUE(Has(page, "name=\"chunk-value\" min=\"0\" value=\"90\">"));
  EXPECT_TRUE(Has(page, "<option value=\"0\" selected>"));
  EXPECT_EQ(Page(TKind::SummaryStatistic).Updates.back().Chunk, 90000);
  // Five weeks are 3024000000 ms, more than a signed 32-bit number holds, so a narrowed slice
  // anywhere on the way would show in the recorded chunk.
  WebSummaryPage(Page(TKind::SummaryStatistic), nullptr, WebSliceLength(4, 5), 0, 0);
  EXPECT_EQ(Page(TKind::SummaryStatistic).Updates.back().Chunk, 5LL * 604800 * 1000);
}

TEST_F(WebPages, DevicePageMarksTheChosenNodeAndPrefillsFromMemory) {
  struct TCase {
    TGUID Object;
    TGUID Chosen;
  };
  // An empty object chooses the device itself. The tree has three nodes, so one is always selected
  // and two are not.
  for (const TCase& c : {TCase{TGUID(), FDevice}, TCase{FParameter, FParameter}}) {
    const std::string page = WebDevicePage(FDevice, c.Object, nullptr, {});
    EXPECT_EQ(Count(page, "<p class=\"node-caption selected\">"), 1u);
    EXPECT_EQ(Count(page, "<p class=\"node-caption \">"), 2u);
    const std::string link = "&object=" + c.Chosen.ToString() + "\">";
    // The chosen node is plain text, not a link to itself. The device's own link carries no object
    // parameter, so it is checked separately on the next line.
    EXPECT_FALSE(Has(page, link));
    EXPECT_EQ(Has(page, "<a href=\"?request=device&guid=" + FDevice.ToString() + "\">"), c.Chosen != FDevice);
    // The page has three forms, for chart, grid and summary. Each carries the chosen object in a
    // hidden field, or none of them does when no object was given.
    EXPECT_EQ(Count(page, "<input type=\"hidden\" name=\"object\""), c.Object.IsEmpty() ? 0u : 3u);
    // Without memory: today, and one day as the slice.
    EXPECT_EQ(Count(page, "value=\"" + FormatDateTime("yyyy-mm-dd", Now()) + "T00:00\""), 3u);
    EXPECT_EQ(Count(page, "T23:59\""), 3u);
    EXPECT_TRUE(Has(page, "<option value=\"3\" selected>"));
  }
  // With a remembered period and slice all three forms start from the remembered time, and unit 1
  // with value 15 (a quarter of an hour) replaces the default day.
  const std::string remembered = WebDevicePage(
      FDevice, TGUID(), nullptr,
      {TWebTimeRange{EncodeDate(2024, 5, 6) + EncodeTime(7, 8, 0, 0), EncodeDate(2024, 5, 7)}, TWebTimeChunk{1, 15}});
  EXPECT_EQ(Count(remembered, "name=\"start\" value=\"2024-05-06T07:08\">"), 3u);
  EXPECT_TRUE(Has(remembered, "name=\"chunk-value\" min=\"0\" value=\"15\">"));
  EXPECT_TRUE(Has(remembered, "<option value=\"1\" selected>"));
  for (const char* id : {"id=\"device\"", "id=\"chart-control\"", "id=\"grid-control\"", "id=\"summary-control\"",
                         "value=\"device-chart\"", "value=\"device-grid\"", "value=\"device-summary\""})
    EXPECT_TRUE(Has(remembered, id)) << id;
  // Caught by hand rather than with EXPECT_THROW because the message is compared too: it is what
  // the browser gets as the answer's body.
  try {
    WebDevicePage(TGUID::NewGUID(), TGUID(), nullptr, {});
    ADD_FAILURE() << "no window holds that device";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Не найдено окно списка устройств прибора!");
  }
}

// ---- Through HTTP ----

struct THTTPAnswer {
  std::string Head, Body;
};

class WebPagesOverHTTP : public WebPages {
 protected:
  void SetUp() override {
    // The base builds the tree first, since the device node made there is given the real device's
    // GUID below.
    WebPages::SetUp();
    FDispatcher = std::make_shared<THeadlessDispatcher>();
    SetMainThreadDispatcher(FDispatcher);
    FDeviceRef = MakeDeviceRef(test::MakeTestDevice(1, "Котельная", "001"));
    Devices().Add(FDeviceRef);
    FDevice = FDeviceRef->GUID();
    // A device request needs both the device in Devices() and a tree window holding a node with
    // its GUID; failing either gives a different error, so the two must agree.
    Page(TKind::DevicesTree).Nodes[0].Object = FDevice;
    FTCP = std::make_unique<TTCPServer>(true, 0);
    Listen();
  }
  // The server's threads read the users list unguarded: a test changes it only between servers.
  void Listen() {
    FServer = std::make_unique<TWebServer>(*FTCP, true);
    // Port 0 lets the system choose a free one. The number may differ after each Listen, so Get
    // asks the server for it every time.
    FServer->SetPort(0);
    FServer->SetShouldBeActive(true);
    FServer->Activate();
    ASSERT_TRUE(FServer->Listening());
  }
  void TearDown() override {
    // The web server goes first: it was built on *FTCP, and its threads use the devices, the
    // dispatcher and the windows, which are taken away only after it.
    FServer.reset();
    FTCP.reset();
    Devices().Clear();
    SetMainThreadDispatcher(nullptr);
    WebPages::TearDown();
  }
  // curl in another thread while this one pumps the main-thread queue.
  THTTPAnswer Get(const std::string& aPath, const std::string& aCredentials = {}) {
    const std::string url = "http://127.0.0.1:" + std::to_string(FServer->ListeningPort()) + aPath;
    auto answer = std::async(std::launch::async, [url, aCredentials] {
      // -D - writes the headers to the same output ahead of the body. -g keeps curl from reading
      // braces in the address, as a GUID's text may have, as a pattern.
      std::vector<std::string> args{"curl", "-s", "-g", "-D", "-", "--max-time", "30", url};
      if (!aCredentials.empty()) args.insert(args.end(), {"-u", aCredentials});
      return RunProcess(args);
    });
    while (answer.wait_for(0ms) != std::future_status::ready) FDispatcher->ProcessFor(10ms);
    const std::string output = answer.get().Output;
    // The first empty line ends the headers. If there is none, the whole output counts as the head
    // and the body is empty.
    const size_t end = output.find("\r\n\r\n");
    return {output.substr(0, end), end == std::string::npos ? "" : output.substr(end + 4)};
  }

  std::shared_ptr<THeadlessDispatcher> FDispatcher;
  TDeviceRef FDeviceRef;
  std::unique_ptr<TTCPServer> FTCP;
  std::unique_ptr<TWebServer> FServer;
};

TEST_F(WebPagesOverHTTP, FrameDeviceAndCommonJournalRequests) {
  const std::string chart = "/?request=frame&guid=" + Page(TKind::ChartStatistic).GUID().ToString();
  const std::string period = "&start=2026-01-10T10:00&end=2026-01-11";
  const THTTPAnswer plain = Get(chart + period);
  EXPECT_TRUE(Has(plain.Head, "Cache-Control: no-cache"));
  // The request may write T between date and time; the address built from it has a space, and the
  // midnight end loses its time.
  EXPECT_TRUE(Has(plain.Body, "&start=2026-01-10 10:00&end=2026-01-11&format=1"));
  // Both moves together leave the period where it was; one moves it by the data frame.
  EXPECT_EQ(WithoutTimes(Get(chart + period + "&backward=%3C%3C%3C&forward=%3E%3E%3E").Body), WithoutTimes(plain.Body));
  // Both ends move back by the data frame of one day, whatever the value of backward is.
  EXPECT_TRUE(Has(Get(chart + period + "&backward=1").Body, "&start=2026-01-09 10:00&end=2026-01-10&format=1"));
  EXPECT_TRUE(
      Has(Get("/?request=frame&guid=" + Page(TKind::DevicesTree).GUID().ToString()).Body, "<div id=\"devicestree\">"));
  EXPECT_TRUE(Has(Get("/?request=common-journal").Body, "journal-link selected"));

  // The device page proposes the user's last period (one shared entry without users).
  FServer->SetLastUsedRange(nullptr, {EncodeDate(2023, 2, 3), EncodeDate(2023, 2, 4)});
  const THTTPAnswer device = Get("/?request=device&guid=" + FDevice.ToString());
  EXPECT_EQ(Count(device.Body, "name=\"start\" value=\"2023-02-03T00:00\">"), 3u);

  struct TFailure {
    std::string Path, Message;
  };
  const std::string unknown = TGUID::NewGUID().ToString();
  // The first two name a well-formed GUID that nothing has; the third fails while being parsed,
  // and its message shows that the quoted parameter is escaped.
  for (const TFailure& f :
       {TFailure{"/?request=frame&guid=" + unknown, "Объект с идентификатором " + unknown + " не найден!"},
        TFailure{"/?request=device&guid=" + unknown, "Объект с идентификатором " + unknown + " не найден!"},
        TFailure{"/?request=frame&guid=nonsense", "&#39;nonsense&#39; is not a valid GUID"}}) {
    const THTTPAnswer failed = Get(f.Path);
    EXPECT_TRUE(Has(failed.Head, "HTTP/1.1 500")) << f.Path;
    EXPECT_EQ(failed.Body, f.Message) << f.Path;
  }
  // A device no devices-list window holds.
  Page(TKind::DevicesTree).Nodes.clear();
  EXPECT_EQ(Get("/?request=device&guid=" + FDevice.ToString()).Body, "Не найдено окно списка устройств прибора!");
}

// Each user's device page proposes that user's own last period.
TEST_F(WebPagesOverHTTP, DevicePagesProposeEachUsersOwnPeriod) {
  // The fixture's server is stopped before the users list is created, and a new one is started
  // once the list is complete.
  FServer.reset();
  Users = std::make_unique<TUsers>();
  std::vector<TUserPtr> users;
  for (const char* name : {"first", "second"}) {
    TUserPtr user = Users->Add();
    user->SetName(name);
    // Few hash iterations keep the two logins quick.
    user->SetPasswordHash(TUser::HashPassword("secret", 1000));
    user->SetPermissions({TUserPermission::upWebServerAccess});
    user->SetAllObjects(true);
    users.push_back(user);
  }
  Listen();
  // Only the first user gets a remembered period and slice, so anything but the defaults on the
  // second user's page would have leaked from the first.
  FServer->SetLastUsedRange(users[0], {EncodeDate(2023, 2, 3), EncodeDate(2023, 2, 4)});
  FServer->SetLastUsedTimeChunk(users[0], {4, 5});
  const std::string path = "/?request=device&guid=" + FDevice.ToString();
  const std::string first = Get(path, "first:secret").Body, second = Get(path, "second:secret").Body;
  // The server is stopped before the users its threads read are freed. Both are gone before the
  // checks, so the next test again starts without users.
  FServer.reset();
  Users.reset();
  EXPECT_EQ(Count(first, "name=\"start\" value=\"2023-02-03T00:00\">"), 3u);
  EXPECT_TRUE(Has(first, "<option value=\"4\" selected>"));
  EXPECT_TRUE(Has(first, "name=\"chunk-value\" min=\"0\" value=\"5\">"));
  EXPECT_EQ(Count(second, "value=\"" + FormatDateTime("yyyy-mm-dd", Now()) + "T00:00\">"), 3u);
  EXPECT_TRUE(Has(second, "<option value=\"3\" selected>"));
  EXPECT_TRUE(Has(second, "<p id=\"user\">second ("));
}

TEST_F(WebPagesOverHTTP, HomePageAndFavicon) {
  const THTTPAnswer home = Get("/");
  EXPECT_TRUE(Has(home.Head, "Cache-Control: no-cache"));
  EXPECT_EQ(home.Body.rfind("\xEF\xBB\xBF<!DOCTYPE html>", 0), 0u);
  EXPECT_TRUE(Has(home.Body, "<div id=\"header\">"));
  const THTTPAnswer first = Get("/favicon.ico"), second = Get("/favicon.ico");
  EXPECT_TRUE(Has(first.Head, "Content-Type: application/octet-stream"));
  EXPECT_EQ(first.Body, std::string(TImagesDataModule::Instance().ProgramIcon()));
  EXPECT_EQ(second.Body, first.Body);
  // An icon file holding one 32 x 32 image.
  ASSERT_GT(first.Body.size(), 22u);
  // The length is given because the literal contains zero bytes, at the first of which a plain
  // string would end.
  EXPECT_EQ(first.Body.substr(0, 4), std::string("\0\0\1\0", 4));
  EXPECT_EQ(first.Body[6], 32);
  EXPECT_EQ(first.Body[7], 32);
}

}  // namespace
}  // namespace km
