/*
 * Builds the HTML pages of the web interface and answers the "frame", "device" and
 * "common-journal" requests with them. A handler hands its work to the main thread, checks what
 * the user may see, and calls the page function that fits. A page function begins with PageStart,
 * which writes the head and the links, then appends lines to a TPage and returns them joined as
 * one text. The forms carry the request name and GUID in hidden fields, so a submit comes back
 * either to these handlers or to the file requests.
 */
#include "servers/WebPagesUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "base/VersionUnit.h"
#include "base/WholeSecondsUnit.h"
#include "model/DevicesUnit.h"
#include "model/DeviceUnit.h"
#include "servers/WebServerUnit.h"
#include "servers/WebWindowLookupUnit.h"
#include "shell/images/ImagesDataModuleUnit.h"

#include <stdexcept>

namespace km {

// The texts declared here are the Russian ones. RegisterWebPagesHandlers adds the English ones by
// address, so a string added here needs an entry there too.
KM_RESOURCESTRING(SWebPeriodStart, "Начало периода");
KM_RESOURCESTRING(SWebPeriodEnd, "Конец периода");
KM_RESOURCESTRING(SWebOutputFormat, "Формат выходного файла");
KM_RESOURCESTRING(SWebDataChunk, "Разбивка данных");
KM_RESOURCESTRING(SWebShow, "Показать");
KM_RESOURCESTRING(SWebDownload, "Сохранить");
KM_RESOURCESTRING(SWebDevicesTree, "Список устройств");
KM_RESOURCESTRING(SWebChart, "График");
KM_RESOURCESTRING(SWebGrid, "Таблица");
KM_RESOURCESTRING(SWebSummary, "Сводка");
KM_RESOURCESTRING(SWebMonitoring, "Мониторинг");
KM_RESOURCESTRING(SWebJournal, "Журнал событий");
KM_RESOURCESTRING(SWebCommonJournal, "Общий журнал событий");
KM_RESOURCESTRING(SWebChartAutoUpdate, "График находится в режиме автоматического обновления");
KM_RESOURCESTRING(SWebGridAutoUpdate, "Таблица находится в режиме автоматического обновления");
KM_RESOURCESTRING(SWebSummaryAutoUpdate, "Сводка находится в режиме автоматического обновления");
KM_RESOURCESTRING(SWebStartedAt, "Запущен");
KM_RESOURCESTRING(SWebPageGeneratedAt, "Страница сгенерирована");
KM_RESOURCESTRING(SWebLogout, "Выйти");
KM_RESOURCESTRING(SWebMakerWebsite, "Официальный сайт Kavex");

// Stands for the common journal where a page's own GUID is expected, so that the header can show
// its link as selected.
const TGUID WebCommonJournalGUID = StringToGUID("{00000000-0000-0001-0000-000000000000}");

namespace {

// Read when the servers' code is loaded, which is at the program's start.
const TDateTime kProgramStarted = Now();
const char* const kMakerWebsite = "https://kavex-merovia.example/";

using TKind = TAttachableFrameKind;

std::string Escape(const std::string& aText) { return HTMLEscape(aText); }
// Loads and escapes in one step, so the result goes into markup as it is. Where the receiver
// escapes by itself, as ImageElement does with its title, pass LoadResString instead, or the text
// is escaped twice.
std::string Text(const TResourceString& aText) { return Escape(LoadResString(aText)); }
std::string Braced(const TGUID& aGUID) { return aGUID.ToString(); }
std::string FormDate(TDateTime aValue) { return FormatDateTime("yyyy-mm-dd", aValue); }
// Minutes are the finest part kept, so a period loses its seconds on its way through a form: an
// end of 23:59:59.999 is shown and sent as 23:59.
std::string FormTime(TDateTime aValue) { return FormatDateTime("hh:nn", aValue); }

// A page: one text element a line.
class TPage {
 public:
  TPage& operator<<(std::string aLine) {
    FLines.push_back(std::move(aLine));
    return *this;
  }
  // Gives out the list itself, because a window's HTML export writes straight into it.
  std::vector<std::string>& Lines() { return FLines; }
  // The text begins with the UTF-8 byte order mark, and each line ends with CR LF.
  std::string Text() const {
    std::string text = "\xEF\xBB\xBF";
    for (const std::string& line : FLines) text += line + "\r\n";
    return text;
  }

 private:
  std::vector<std::string> FLines;
};

// The address is a bare query, so the browser asks the path the page came from. With an empty
// aOwner the image request looks the list up in the images data module, otherwise in the window of
// that GUID. aList and aTitle are escaped here; aClass is written as given.
std::string ImageElement(const TGUID& aOwner, const std::string& aList, int aIndex, const std::string& aClass = {},
                         const std::string& aTitle = {}) {
  std::string element = Format("<img src=\"?request=image&guid=%s&list=%s&index=%d\"", Braced(aOwner).c_str(),
                               Escape(aList).c_str(), aIndex);
  if (!aClass.empty()) element += " class=\"" + aClass + "\"";
  if (!aTitle.empty()) element += " title=\"" + Escape(aTitle) + "\"";
  return element + "/>";
}

// One kind's block of links in the header. The two formats take their arguments in a fixed order
// that WindowLinks relies on: Selected the word and the caption, Link the GUID, the word and the
// caption.
struct TLinkGroup {
  TKind Kind;
  const char* Div;
  // The string's address, not its text, so that the text is loaded anew as a page is made.
  const TResourceString* Word;
  // Without a value the group asks for no permission, and just the access check of the single
  // windows applies.
  std::optional<TUserPermission> Right;
  const char* Selected;
  const char* Link;
};

// The order of the entries is the order of the blocks on the page.
const TLinkGroup kLinkGroups[] = {
    {TKind::DevicesTree, "<div class=\"devicestree-links\">", &SWebDevicesTree, std::nullopt,
     "<p class=\"devicestree-link selected\">%s \"%s\"</p>",
     "<p class=\"devicestree-link\"><a href=\"?request=frame&guid=%s\">%s \"%s\"</a></p>"},
    {TKind::ChartStatistic, "<div class=\"chartstatistic-links\">", &SWebChart, TUserPermission::upViewChartStatistic,
     "<p class=\"chartstatistic-link selected\">%s \"%s\"</p>",
     "<p class=\"chartstatistic-link\"><a href=?request=frame&guid=%s>%s \"%s\"</a></p>"},
    {TKind::GridStatistic, "<div class=\"gridstatistic-links\">", &SWebGrid, TUserPermission::upViewGridStatistic,
     "<p class=\"gridstatistic-link selected\">%s \"%s\"</p>",
     "<p class=\"gridstatistic-link\"><a href=\"?request=frame&guid=%s\">%s \"%s\"</a></p>"},
    {TKind::SummaryStatistic, "<div class=\"summarystatistic-links\">", &SWebSummary,
     TUserPermission::upViewSummaryStatistic, "<p class=\"summarystatistic-link selected\">%s \"%s\"</p>",
     "<p class=\"summarystatistic-link\"><a href=\"?request=frame&guid=%s\">%s \"%s\"</a></p>"},
    {TKind::Monitoring, "<div class=\"monitoring-links\">", &SWebMonitoring, std::nullopt,
     "<p class=\"monitoring-link selected\">%s \"%s\"</p>",
     "<p class=\"monitoring-link\"><a href=\"?request=frame&guid=%s\">%s \"%s\"</a></p>"},
    {TKind::Journal, "<div class=\"journal-links\">", &SWebJournal, TUserPermission::upViewJournal,
     "<p class=\"journal-link selected\">%s \"%s\"</p>",
     "<p class=\"journal-link\"><a href=\"?request=frame&guid=%s\">%s \"%s\"</a></p>"},
};

// Filters twice: a missing permission drops the whole group, and an inaccessible window is skipped
// by itself. The window whose page is being shown comes out as plain selected text, the others as
// links.
void WindowLinks(TPage& aPage, const TLinkGroup& aGroup, const TGUID& aOwn, const TUserPtr& aUser) {
  if (aGroup.Right && !WebPermissionPresent(aUser, *aGroup.Right)) return;
  const std::string word = Text(*aGroup.Word);
  for (const TWebWindowPagePtr& window : WebWindowPages(aGroup.Kind)) {
    if (!WebObjectAccessible(aUser, window->GUID())) continue;
    const std::string caption = Escape(window->Caption());
    if (window->GUID() == aOwn)
      aPage << Format(aGroup.Selected, word.c_str(), caption.c_str());
    else
      aPage << Format(aGroup.Link, Braced(window->GUID()).c_str(), word.c_str(), caption.c_str());
  }
}

// aOwn names the page being shown and is empty where no link should be selected. aUser may be
// null, in which case the name and the logout link are left out.
void Header(TPage& aPage, const TGUID& aOwn, const TUserPtr& aUser) {
  const TDateTime now = Now();
  aPage << "<div id=\"header\">"
        << Format("<p id=\"xmv-info\">Kavex Merovia %d.%d.%d</p>", MajorVersion(), MinorVersion(), MicroVersion())
        << Format("<p id=\"xmv-start-time\">%s %s %s</p>", Text(SWebStartedAt).c_str(),
                  FormatDateTime("dd.mm.yyyy", kProgramStarted).c_str(),
                  FormatDateTime("hh:nn:ss", kProgramStarted).c_str())
        << Format("<p id=\"page-generation-time\">%s %s</p>", Text(SWebPageGeneratedAt).c_str(),
                  FormatDateTime("dd.mm.yyyy hh:nn:ss", now).c_str())
        << "<div id=\"logo\">" << Format("<a id=\"kavex-website-link\" href=\"%s\" target=\"_blank\">", kMakerWebsite)
        << ImageElement(TGUID(), TImagesDataModule::Instance().CommonImageList().Name(), LogoImageIndex, {},
                        LoadResString(SWebMakerWebsite))
        << "</a>";
  // The logo div is still open here, so the user's paragraph lies inside it. The next closing tag
  // ends the logo, and the last one in this method ends the header.
  if (aUser)
    aPage << Format("<p id=\"user\">%s (<a href=\"/logout\">%s</a>)</p>", Escape(aUser->Name()).c_str(),
                    Text(SWebLogout).c_str());
  aPage << "</div>";
  // A group's div is written even if nothing in it may be shown, as the checks come inside it. The
  // set of blocks is therefore the same for all users.
  for (const TLinkGroup& group : kLinkGroups) {
    aPage << group.Div;
    // The common journal has a request of its own instead of a GUID and is listed ahead of the
    // journal windows. The permission is asked here as well, since WindowLinks checks it only for
    // its own links.
    if (group.Kind == TKind::Journal && WebPermissionPresent(aUser, TUserPermission::upViewJournal)) {
      const std::string word = Text(SWebCommonJournal);
      if (aOwn == WebCommonJournalGUID)
        aPage << Format("<p class=\"journal-link selected\">%s</p>", word.c_str());
      else
        aPage << Format("<p class=\"journal-link\"><a href=\"?request=common-journal\">%s</a></p>", word.c_str());
    }
    WindowLinks(aPage, group, aOwn, aUser);
    aPage << "</div>";
  }
  aPage << "</div>";
}

// Leaves the html element open, so a page function has to append its closing tag last.
TPage PageStart(const TGUID& aOwn, const TUserPtr& aUser) {
  TPage page;
  page << "<!DOCTYPE html>"
       << "<html>"
       << "<head>"
       << "<title>" << Format("Kavex Merovia %d.%d.%d", MajorVersion(), MinorVersion(), MicroVersion()) << "</title>"
       << "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
       << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
       << "<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/>"
       << "</head>";
  Header(page, aOwn, aUser);
  return page;
}

// aSuffix: " disabled" while the window updates itself, else empty.
void PeriodGroup(TPage& aPage, TDateTime aStart, TDateTime aEnd, const char* aSuffix = "") {
  // The handlers read the period back under the names "start" and "end". A browser does not send a
  // disabled input, so a form with the suffix set submits no period.
  aPage << "<div class=\"datetimes\">"
        << "<div class=\"datetime-start\">"
        << Format("<p class=\"datetime-start-caption\">%s</p>", Text(SWebPeriodStart).c_str())
        << Format("<input class=\"datetime-start-input\" type=\"datetime-local\" name=\"start\" value=\"%sT%s\"%s>",
                  FormDate(aStart).c_str(), FormTime(aStart).c_str(), aSuffix)
        << "</div>"
        << "<div class=\"datetime-end\">"
        << Format("<p class=\"datetime-end-caption\">%s</p>", Text(SWebPeriodEnd).c_str())
        << Format("<input class=\"datetime-end-input\" type=\"datetime-local\" name=\"end\" value=\"%sT%s\"%s>",
                  FormDate(aEnd).c_str(), FormTime(aEnd).c_str(), aSuffix)
        << "</div>"
        << "</div>";
}

// The sets of formats a form can offer; Table serves both grids and journals.
enum class TFormats { Picture, Table, Summary };

// A radio button's value is its position in Labels, and the file requests use that number as an
// index into their own format tables. Both sides must therefore keep the same order: value 1 of a
// table is CSV here and ".csv" there.
void FormatGroup(TPage& aPage, TFormats aFormats) {
  struct TFormat {
    std::vector<const char*> Labels;
    int Checked;
  };
  // The checked positions of pictures and summaries equal the defaults of the file requests, 1 and
  // 0. Grids and journals have no default there, so their forms depend on one button being checked
  // from the start.
  static const TFormat kPicture{{"JPG", "PNG", "PDF"}, 1}, kTable{{"TXT", "CSV", "PDF"}, 1},
      kSummary{{"TXT", "PDF"}, 0};
  const TFormat& formats = aFormats == TFormats::Picture ? kPicture : aFormats == TFormats::Table ? kTable : kSummary;
  aPage << "<div class=\"format\">" << Format("<p class=\"format-caption\">%s</p>", Text(SWebOutputFormat).c_str());
  for (int i = 0; i < static_cast<int>(formats.Labels.size()); ++i)
    aPage << Format("<input class=\"format-radio\" type=\"radio\" name=\"format\" value=\"%d\"%s>%s", i,
                    i == formats.Checked ? " checked=true" : "", formats.Labels[static_cast<size_t>(i)]);
  aPage << "</div>";
}

// Sends the slice as two fields, a count and a unit, which the handlers join into a length with
// WebSliceLength.
void SliceGroup(TPage& aPage, const TWebTimeChunk& aChunk) {
  aPage << "<div class=\"timechunk\">" << Format("<p class=\"timechunk-caption\">%s</p>", Text(SWebDataChunk).c_str())
        << Format(
               "<input class=\"timechunk-value-input\" type=\"number\" name=\"chunk-value\" min=\"0\" value=\"%lld\">",
               static_cast<long long>(aChunk.Value))
        << "<select class=\"timechunk-type-input\" name=\"chunk-type\">";
  // Runs through the same units, 0 to 4, as WebSliceShown. The number comes back as "chunk-type";
  // a Type outside this range would leave no option marked as selected.
  for (int unit = 0; unit < 5; ++unit)
    aPage << Format(
        unit == aChunk.Type ? "<option value=\"%d\" selected>%s</option>" : "<option value=\"%d\">%s</option>", unit,
        Escape(WebSliceUnitName(unit)).c_str());
  aPage << "</select>"
        << "</div>";
}

// The button has no name and so adds nothing to the query. The chart page writes its own named
// buttons, because its handler must know which one was pressed.
void SubmitGroup(TPage& aPage, const TResourceString& aButton, const char* aSuffix = "") {
  aPage << "<div class=\"submit\">"
        << Format("<input class=\"submit-button\" type=\"submit\" value=\"%s\"%s>", Text(aButton).c_str(), aSuffix)
        << "</div>";
}

// With an empty action and GET the browser replaces the page's query by the form's fields, so the
// form must name its request in a hidden field. The caller closes the form.
void PageForm(TPage& aPage, const char* aName) {
  aPage << Format("<form class=\"control-form\" action=\"\" method=\"GET\" name=\"%s\">", aName);
}
// Differs from PageForm in its target: the answer opens in a new browser window and the page with
// its controls stays.
void FileForm(TPage& aPage, const char* aName) {
  aPage << Format("<form class=\"control-form\" action=\"\" method=\"GET\" target=\"_blank\" name=\"%s\">", aName);
}
// Writes aValue without escaping. The callers pass GUIDs, formatted dates and fixed words; free
// text would have to be escaped first.
void Hidden(TPage& aPage, const char* aName, const std::string& aValue) {
  aPage << Format("<input type=\"hidden\" name=\"%s\" value=\"%s\">", aName, aValue.c_str());
}
// Fixes the period the page was made for. Dates typed into the visible form do not reach the
// download until the page has been reloaded with them.
void HiddenPeriod(TPage& aPage, TDateTime aStart, TDateTime aEnd) {
  Hidden(aPage, "start", FormDate(aStart) + "T" + FormTime(aStart));
  Hidden(aPage, "end", FormDate(aEnd) + "T" + FormTime(aEnd));
}

// The given period, or the window's when both are 0.
void ResolvePeriod(const IWebWindowPage& aWindow, TDateTime& aStart, TDateTime& aEnd) {
  // Both must be 0 to count as absent. A period with just one end given is kept as it is, with the
  // other end at 0.
  if (aStart == 0 && aEnd == 0) {
    aStart = aWindow.PeriodStart();
    aEnd = aWindow.PeriodEnd();
  }
}

// The leading space belongs to the result, since the formats place it directly after a closing
// quote.
const char* DisabledSuffix(const IWebWindowPage& aWindow) { return aWindow.AutoUpdateMode() ? " disabled" : ""; }

// The file form of a window: request, guid, the period, the formats, the download button.
void WindowFileForm(TPage& aPage, const char* aName, const char* aRequest, const IWebWindowPage& aWindow,
                    TDateTime aStart, TDateTime aEnd, TFormats aFormats) {
  FileForm(aPage, aName);
  Hidden(aPage, "request", aRequest);
  Hidden(aPage, "guid", Braced(aWindow.GUID()));
  // The period must be resolved by now, as a pair of zeros would go out here as a literal date.
  HiddenPeriod(aPage, aStart, aEnd);
  FormatGroup(aPage, aFormats);
  SubmitGroup(aPage, SWebDownload);
  aPage << "</form>";
}

// A page form that reloads the window's page.
void WindowPageForm(TPage& aPage, const char* aName, const IWebWindowPage& aWindow) {
  // The form stays open so that the caller can add its own fields and buttons before closing it.
  PageForm(aPage, aName);
  Hidden(aPage, "request", "frame");
  Hidden(aPage, "guid", Braced(aWindow.GUID()));
}

// The window read for the period (and slice), its HTML between breaks, then the controls begin.
void WindowTable(TPage& aPage, IWebWindowPage& aWindow, TDateTime aStart, TDateTime aEnd, int64_t aTimeChunk) {
  aPage << "<br>";
  // The update has to come before the export, so that the HTML shows the period asked for and not
  // what the window held before.
  aWindow.UpdateFromWebInterface(aStart, aEnd, aTimeChunk);
  aWindow.ExportHTMForWebInterface(aPage.Lines());
  // The control div is left open for the forms that follow; the page function closes it.
  aPage << "<br>"
        << "<div id=\"control\">";
}

void AutoUpdateHint(TPage& aPage, const IWebWindowPage& aWindow, const TResourceString& aHint) {
  // Tells the user why the period fields and the show button are disabled.
  if (aWindow.AutoUpdateMode()) aPage << Format("<p class=\"hint\">%s</p>", Text(aHint).c_str());
}

// The hint is passed unescaped because ImageElement escapes it. The window's GUID goes along so
// that the image request can find the icon's list in that window.
void StatusIcons(TPage& aPage, const TGUID& aWindow, const TWebTreeNode& aNode) {
  for (const TWebTreeIcon& icon : aNode.Icons)
    aPage << "<div class=\"node-status-image\">" << ImageElement(aWindow, icon.List, icon.Index, {}, icon.Hint)
          << "</div>";
}

void NodeImage(TPage& aPage, const IWebWindowPage& aWindow, const TWebTreeNode& aNode) {
  aPage << "<div class=\"node-index-image\">" << ImageElement(aWindow.GUID(), aWindow.TreeImageList(), aNode.ImageIndex)
        << "</div>";
}

// Whatever is neither a device nor a channel gets the parameter's div. The caller closes the div
// after the node's children, so that they nest inside it.
const char* NodeDiv(TDevicesTreeNodeKind aKind) {
  return aKind == TDevicesTreeNodeKind::Device    ? "<div class=\"device\">"
         : aKind == TDevicesTreeNodeKind::Channel ? "<div class=\"channel\">"
                                                  : "<div class=\"parameter\">";
}

// A device node with its channels and parameters as the window page shows it.
void WindowNode(TPage& aPage, const IWebWindowPage& aWindow, const TWebTreeNode& aNode) {
  aPage << NodeDiv(aNode.Kind);
  NodeImage(aPage, aWindow, aNode);
  // A device links to its device page, while channels and parameters are plain text here.
  if (aNode.Kind == TDevicesTreeNodeKind::Device)
    aPage << "<p class=\"node-caption\">"
          << Format("<a href=\"?request=device&guid=%s\">", Braced(aNode.Object).c_str()) << Escape(aNode.Caption)
          << "</a>"
          << "</p>";
  else
    aPage << "<p class=\"node-caption\">" + Escape(aNode.Caption) + "</p>";
  StatusIcons(aPage, aWindow.GUID(), aNode);
  // The recursion runs before the closing tag, which makes the nesting of the divs follow the
  // tree.
  for (const TWebTreeNode& child : aNode.Children) WindowNode(aPage, aWindow, child);
  aPage << "</div>";
}

// The same node on the device page: the chosen node's caption is no link, the others link to
// the device page of their object.
void DeviceNode(TPage& aPage, const IWebWindowPage& aWindow, const TWebTreeNode& aNode, const TGUID& aDevice,
                const TGUID& aChosen) {
  aPage << NodeDiv(aNode.Kind);
  NodeImage(aPage, aWindow, aNode);
  // The caller passes the device's own GUID as aChosen when no object was picked, so the top node
  // is then the selected one.
  const bool chosen = aNode.Object == aChosen;
  aPage << Format("<p class=\"node-caption %s\">", chosen ? "selected" : "");
  if (chosen) {
    aPage << Escape(aNode.Caption);
  } else {
    // A device's link leaves "object" out, which DeviceRequest takes as the device itself.
    // Channels and parameters need both GUIDs, since the page is found by the device.
    if (aNode.Kind == TDevicesTreeNodeKind::Device)
      aPage << Format("<a href=\"?request=device&guid=%s\">", Braced(aDevice).c_str());
    else
      aPage << Format("<a href=\"?request=device&guid=%s&object=%s\">", Braced(aDevice).c_str(),
                      Braced(aNode.Object).c_str());
    aPage << Escape(aNode.Caption) << "</a>";
  }
  aPage << "</p>";
  StatusIcons(aPage, aWindow.GUID(), aNode);
  // aDevice goes down unchanged, as links at any depth have to name the device the page belongs
  // to.
  for (const TWebTreeNode& child : aNode.Children) DeviceNode(aPage, aWindow, child, aDevice, aChosen);
  aPage << "</div>";
}

}  // namespace

// Writes midnight as the date alone and other times as the date, a space, hours and minutes.
// Seconds decide the form but are not written: 00:00:30 gives the date followed by 00:00, not the
// bare date.
std::string WebChartAddressDateTime(TDateTime aValue) {
  const TDateParts parts = DecodeDateTime(aValue);
  if (parts.Hour == 0 && parts.Minute == 0 && parts.Second == 0 && parts.Millisecond == 0) return FormDate(aValue);
  return FormDate(aValue) + " " + FormTime(aValue);
}

// Turns a length in milliseconds into a count of the largest unit that divides it evenly, after
// rounding to whole seconds. With units of 60 and 3600 seconds, for example, 7200000 ms becomes
// 7200 seconds and is shown as 2 of the larger, while 5400 seconds are shown as 90 of the smaller.
// A length of 0 divides evenly at once and gives unit 4 with a count of 0.
TWebTimeChunk WebSliceShown(int64_t aTimeChunk) {
  const int64_t seconds = RoundMsToSeconds(aTimeChunk);
  TWebTimeChunk shown;
  // Goes from the highest unit down and stops at the first match; the other way round, small units
  // would win over larger ones.
  for (int unit = 4; unit >= 0; --unit) {
    const int64_t unitSeconds = WebSliceLength(unit, 1) / 1000;
    if (seconds % unitSeconds == 0) {
      shown.Type = unit;
      shown.Value = seconds / unitSeconds;
      break;
    }
  }
  return shown;
}

// Consists of the header alone; the empty GUID leaves the windows' entries as links.
std::string WebHomePage(const TUserPtr& aUser) {
  TPage page = PageStart(TGUID(), aUser);
  page << "</html>";
  return page.Text();
}

std::string WebDevicesTreePage(IWebWindowPage& aWindow, const TUserPtr& aUser) {
  TPage page = PageStart(aWindow.GUID(), aUser);
  page << "<br>"
       << "<div id=\"devicestree\">";
  for (const TWebTreeNode& device : aWindow.TreeNodes()) WindowNode(page, aWindow, device);
  page << "</div>"
       << "</html>";
  return page.Text();
}

// Does not draw the chart: the page holds an image address, and the browser fetches the picture
// with a "chart" request of its own for the same period.
std::string WebChartPage(IWebWindowPage& aWindow, const TUserPtr& aUser, TDateTime aStart, TDateTime aEnd) {
  // Done before anything is written, because the image address, the visible fields and the hidden
  // fields of the download must all name one period.
  ResolvePeriod(aWindow, aStart, aEnd);
  const char* disabled = DisabledSuffix(aWindow);
  TPage page = PageStart(aWindow.GUID(), aUser);
  // Format 1 is PNG in the order of the picture formats.
  page << "<br>"
       << Format("<img id=\"chart\" src=\"?request=chart&guid=%s&start=%s&end=%s&format=%d\"/>",
                 Braced(aWindow.GUID()).c_str(), WebChartAddressDateTime(aStart).c_str(),
                 WebChartAddressDateTime(aEnd).c_str(), 1)
       << "<br>"
       << "<div id=\"control\">";
  WindowPageForm(page, "chart-frame", aWindow);
  PeriodGroup(page, aStart, aEnd, disabled);
  // Three submit buttons share the form, and the browser sends the name of the pressed one.
  // FrameRequest looks for "backward" and "forward" to shift the period.
  page << "<div class=\"submit\">"
       << Format("<input class=\"submit-button\" type=\"submit\" name=\"backward\" value=\"%s\"%s>", "<<<", disabled)
       << Format("<input class=\"submit-button\" type=\"submit\" name=\"update\" value=\"%s\"%s>",
                 Text(SWebShow).c_str(), disabled)
       << Format("<input class=\"submit-button\" type=\"submit\" name=\"forward\"  value=\"%s\"%s>", ">>>", disabled)
       << "</div>"
       << "</form>";
  // The download is not disabled in automatic update mode: the file request then takes the window
  // as it stands, without reading the period.
  WindowFileForm(page, "chart-image", "chart", aWindow, aStart, aEnd, TFormats::Picture);
  AutoUpdateHint(page, aWindow, SWebChartAutoUpdate);
  page << "</div>"
       << "</html>";
  return page.Text();
}

// Unlike the chart page, this one reads the data itself and carries the table in its own text, so
// the read happens while the page is being made.
std::string WebGridPage(IWebWindowPage& aWindow, const TUserPtr& aUser, TDateTime aStart, TDateTime aEnd) {
  ResolvePeriod(aWindow, aStart, aEnd);
  const char* disabled = DisabledSuffix(aWindow);
  TPage page = PageStart(aWindow.GUID(), aUser);
  WindowTable(page, aWindow, aStart, aEnd, 0);
  WindowPageForm(page, "grid-frame", aWindow);
  PeriodGroup(page, aStart, aEnd, disabled);
  SubmitGroup(page, SWebShow, disabled);
  page << "</form>";
  WindowFileForm(page, "grid-file", "grid", aWindow, aStart, aEnd, TFormats::Table);
  AutoUpdateHint(page, aWindow, SWebGridAutoUpdate);
  page << "</div>"
       << "</html>";
  return page.Text();
}

std::string WebSummaryPage(IWebWindowPage& aWindow, const TUserPtr& aUser, int64_t aTimeChunk, TDateTime aStart,
                           TDateTime aEnd) {
  ResolvePeriod(aWindow, aStart, aEnd);
  const char* disabled = DisabledSuffix(aWindow);
  // A length of 0 means that no slice was asked for, and the window's own is used. The slice is
  // converted to a unit and a count here and back to a length for the table below, so the rows are
  // read with exactly the slice the form shows, whole seconds included.
  const TWebTimeChunk shown = WebSliceShown(aTimeChunk != 0 ? aTimeChunk : aWindow.TimeChunk());
  TPage page = PageStart(aWindow.GUID(), aUser);
  WindowTable(page, aWindow, aStart, aEnd, WebSliceLength(shown.Type, shown.Value));
  WindowPageForm(page, "summary-frame", aWindow);
  PeriodGroup(page, aStart, aEnd, disabled);
  SliceGroup(page, shown);
  SubmitGroup(page, SWebShow, disabled);
  page << "</form>";
  WindowFileForm(page, "summary-file", "summary", aWindow, aStart, aEnd, TFormats::Summary);
  AutoUpdateHint(page, aWindow, SWebSummaryAutoUpdate);
  page << "</div>"
       << "</html>";
  return page.Text();
}

// Has no period: the picture is fetched by its own request, and the show button simply reloads the
// page and with it the picture.
std::string WebMonitoringPage(IWebWindowPage& aWindow, const TUserPtr& aUser) {
  TPage page = PageStart(aWindow.GUID(), aUser);
  page << "<br>"
       << Format("<img id=\"monitoring\" src=\"?request=monitoring&guid=%s&format=%d\"/>",
                 Braced(aWindow.GUID()).c_str(), 1)
       << "<br>"
       << "<div id=\"control\">";
  WindowPageForm(page, "monitoring-frame", aWindow);
  SubmitGroup(page, SWebShow);
  page << "</form>";
  // Written out field by field because WindowFileForm would add a period, which a monitoring
  // request does not read.
  FileForm(page, "monitoring-image");
  Hidden(page, "request", "monitoring");
  Hidden(page, "guid", Braced(aWindow.GUID()));
  FormatGroup(page, TFormats::Picture);
  SubmitGroup(page, SWebDownload);
  page << "</form>"
       << "</div>"
       << "</html>";
  return page.Text();
}

// A null aWindow asks for the common journal, for which a temporary window is made. The page then
// identifies itself by WebCommonJournalGUID and its form goes back to "common-journal" without a
// GUID.
std::string WebJournalPage(IWebWindowPage* aWindow, const TUserPtr& aUser, TDateTime aStart, TDateTime aEnd) {
  // Declared outside the condition so that the temporary window outlives the reference taken below
  // and lasts until the page's text is built.
  TWebWindowPagePtr common;
  if (!aWindow) {
    common = NewWebCommonJournal();
    if (!common) throw std::logic_error("no common journal window is registered");
  }
  IWebWindowPage& window = aWindow ? *aWindow : *common;
  ResolvePeriod(window, aStart, aEnd);
  TPage page = PageStart(aWindow ? window.GUID() : WebCommonJournalGUID, aUser);
  WindowTable(page, window, aStart, aEnd, 0);
  PageForm(page, "journal-frame");
  Hidden(page, "request", aWindow ? "frame" : "common-journal");
  if (aWindow) Hidden(page, "guid", Braced(window.GUID()));
  PeriodGroup(page, aStart, aEnd);
  SubmitGroup(page, SWebShow);
  page << "</form>";
  // The journal file request finds its window by GUID, and the temporary one is gone once the page
  // is made, so just a persistent journal offers a download.
  if (aWindow) WindowFileForm(page, "journal-file", "journal", window, aStart, aEnd, TFormats::Table);
  page << "</div>"
       << "</html>";
  return page.Text();
}

// Shows the device's part of the tree with aObject selected, or the device itself if aObject is
// empty, followed by three forms that ask for a chart, a grid and a summary of it. aMemory fills
// in the period and the slice where it has them.
std::string WebDevicePage(const TGUID& aDevice, const TGUID& aObject, const TUserPtr& aUser,
                          const TWebDevicePageMemory& aMemory) {
  TPage page = PageStart(TGUID(), aUser);
  page << "<br>";
  TWebWindowPagePtr window;
  TWebTreeNode node;
  // The first tree window that holds the device is taken. A node with an empty Object means that
  // the window does not have it; otherwise the node is kept for drawing and the window supplies
  // the icons.
  for (const TWebWindowPagePtr& candidate : WebWindowPages(TKind::DevicesTree)) {
    node = candidate->TreeNode(aDevice);
    if (!node.Object.IsEmpty()) {
      window = candidate;
      break;
    }
  }
  if (!window) throw EWebObjectNotFound(LoadResString(SWebDevicesTreeFrameNotFound));
  page << "<div id=\"device\">";
  DeviceNode(page, *window, node, aDevice, aObject.IsEmpty() ? aDevice : aObject);
  page << "</div>"
       << "<br>";

  TDateTime start, end;
  if (aMemory.Range) {
    start = aMemory.Range->Start;
    end = aMemory.Range->End;
  } else {
    // With no remembered period the forms start with the whole current day, from 00:00 to
    // 23:59:59.999.
    start = DateOf(Now());
    end = start + EncodeTime(23, 59, 59, 999);
  }
  // With no remembered slice, one of unit 3 is offered.
  const TWebTimeChunk chunk = aMemory.Chunk ? *aMemory.Chunk : TWebTimeChunk{3, 1};
  struct TControl {
    const char* Div;
    const TResourceString* Title;
    const char* Form;
    const char* Request;
    TFormats Formats;
  };
  // The request names must match those registered for the device files, and the formats must fit
  // the kind each name is registered with.
  static const TControl kControls[] = {
      {"chart-control", &SWebChart, "chart-control", "device-chart", TFormats::Picture},
      {"grid-control", &SWebGrid, "grid-control", "device-grid", TFormats::Table},
      {"summary-control", &SWebSummary, "summary-control", "device-summary", TFormats::Summary},
  };
  for (const TControl& control : kControls) {
    page << Format("<div id=\"%s\">", control.Div) << Format("<p class=\"title\">%s</p>", Text(*control.Title).c_str());
    FileForm(page, control.Form);
    Hidden(page, "request", control.Request);
    Hidden(page, "guid", Braced(aDevice));
    // Left out for the device itself; the file request then looks up the device's own GUID as the
    // object.
    if (!aObject.IsEmpty()) Hidden(page, "object", Braced(aObject));
    PeriodGroup(page, start, end);
    if (control.Formats == TFormats::Summary) SliceGroup(page, chunk);
    FormatGroup(page, control.Formats);
    SubmitGroup(page, SWebShow);
    page << "</form>"
         << "</div>";
    // Puts a break between the blocks; the summary comes last and needs none after it.
    if (control.Formats != TFormats::Summary) page << "<br>";
  }
  page << "</html>";
  return page.Text();
}

// ---- Handlers ----

namespace {

// A page depends on the user and on the moment it was made, so it is marked as not to be cached.
TWebAnswer PageAnswer(std::string aPage) {
  TWebAnswer answer;
  answer.Body = std::move(aPage);
  answer.NoCache = true;
  return answer;
}

// Picks the page by the kind of the window found. The window is looked up, checked and read inside
// the hand-over to the main thread, and just the finished text is carried out of it.
TWebAnswer FrameRequest(TWebServer& aServer, const TWebQuery& aQuery) {
  const TGUID guid = WebRequestGUID(aQuery);
  std::string page;
  aServer.SynchronizeWork([&] {
    const TWebWindowPagePtr window = FindWebWindowPage(guid);
    if (!window) RaiseWebObjectNotFound(Braced(guid));
    const TUserPtr& user = aQuery.User();
    // Access is checked ahead of the switch and so applies to all kinds. Permissions differ by
    // kind and are asked in the cases, before any data is read; trees and monitoring ask for none.
    AssertWebObjectAccessible(user, window->GUID(), window->Caption());
    switch (window->Kind()) {
      case TKind::DevicesTree: page = WebDevicesTreePage(*window, user); break;
      case TKind::ChartStatistic: {
        AssertWebPermission(user, TUserPermission::upViewChartStatistic);
        TDateTime start = WebRequestDateTime(aQuery, "start"), end = WebRequestDateTime(aQuery, "end");
        // Must come before the shift: a pair of zeros moved by a frame would no longer count as
        // absent, and the page would show a period around day zero instead of the window's
        // neighbouring one.
        ResolvePeriod(*window, start, end);
        // DataFrame is in milliseconds and a TDateTime counts days: 3600000 ms divided by 86400000
        // is 1/24, one hour. The cast keeps the fraction, which a whole-number division could
        // drop.
        const TDateTime frame = static_cast<double>(window->DataFrame()) / MSecsPerDay;
        // The button's caption is its value, so any text at all means that it was pressed. Both
        // ends move by the same frame and the length of the period stays.
        if (!aQuery.Parameter("backward").empty()) {
          start -= frame;
          end -= frame;
        }
        if (!aQuery.Parameter("forward").empty()) {
          start += frame;
          end += frame;
        }
        page = WebChartPage(*window, user, start, end);
        break;
      }
      case TKind::GridStatistic:
        AssertWebPermission(user, TUserPermission::upViewGridStatistic);
        page = WebGridPage(*window, user, WebRequestDateTime(aQuery, "start"), WebRequestDateTime(aQuery, "end"));
        break;
      case TKind::SummaryStatistic: {
        AssertWebPermission(user, TUserPermission::upViewSummaryStatistic);
        const TDateTime start = WebRequestDateTime(aQuery, "start"), end = WebRequestDateTime(aQuery, "end");
        // Both fields count as 0 when absent, and a length of 0 makes WebSummaryPage fall back to
        // the window's own slice.
        const int64_t chunk =
            WebSliceLength(WebRequestInteger(aQuery, "chunk-type", 0), WebRequestInteger(aQuery, "chunk-value", 0));
        page = WebSummaryPage(*window, user, chunk, start, end);
        break;
      }
      case TKind::Monitoring: page = WebMonitoringPage(*window, user); break;
      case TKind::Journal:
        AssertWebPermission(user, TUserPermission::upViewJournal);
        page =
            WebJournalPage(window.get(), user, WebRequestDateTime(aQuery, "start"), WebRequestDateTime(aQuery, "end"));
        break;
      // A window of a kind without a page is refused in the same way as an unknown GUID.
      case TKind::Other: RaiseWebObjectNotFound(Braced(guid));
    }
  });
  return PageAnswer(std::move(page));
}

// Checks the device and the user's access to it, then lets WebDevicePage build the page on the
// main thread.
TWebAnswer DeviceRequest(TWebServer& aServer, const TWebQuery& aQuery) {
  std::string page;
  // The period and slice stored by the user's device file requests, so that the forms open with
  // what was last used.
  const TWebDevicePageMemory memory{aServer.LastUsedRange(aQuery.User()), aServer.LastUsedTimeChunk(aQuery.User())};
  aServer.SynchronizeWork([&] {
    const TGUID guid = WebRequestGUID(aQuery);
    const TDeviceRef device = FindDevice(guid);
    if (!device) RaiseWebObjectNotFound(Braced(guid));
    TWebWindowPagePtr window;
    // The user's access to a device is judged by the first tree window that holds it.
    // WebDevicePage repeats this search in the same order, so keep both alike, or the page could
    // show a window other than the one checked.
    for (const TWebWindowPagePtr& candidate : WebWindowPages(TKind::DevicesTree))
      if (!candidate->TreeNode(guid).Object.IsEmpty()) {
        window = candidate;
        break;
      }
    if (!window) throw EWebObjectNotFound(LoadResString(SWebDevicesTreeFrameNotFound));
    AssertWebObjectAccessible(aQuery.User(), window->GUID(), window->Caption());
    // An empty GUID stands for the device itself.
    const TGUID object = aQuery.Parameter("object").empty() ? TGUID() : WebRequestGUID(aQuery, "object");
    page = WebDevicePage(guid, object, aQuery.User(), memory);
  });
  return PageAnswer(std::move(page));
}

// There is no window to check access to, so the journal permission alone decides. The temporary
// window is made and released within WebJournalPage, and therefore inside the hand-over.
TWebAnswer CommonJournalRequest(TWebServer& aServer, const TWebQuery& aQuery) {
  std::string page;
  aServer.SynchronizeWork([&] {
    AssertWebPermission(aQuery.User(), TUserPermission::upViewJournal);
    page =
        WebJournalPage(nullptr, aQuery.User(), WebRequestDateTime(aQuery, "start"), WebRequestDateTime(aQuery, "end"));
  });
  return PageAnswer(std::move(page));
}

}  // namespace

void RegisterWebPagesHandlers() {
  AddEnglishResourceStrings({
      {&SWebPeriodStart, "Start of period"},
      {&SWebPeriodEnd, "End of period"},
      {&SWebOutputFormat, "Output file format"},
      {&SWebDataChunk, "Data chunk"},
      {&SWebShow, "Show"},
      {&SWebDownload, "Download"},
      {&SWebDevicesTree, "Device tree"},
      {&SWebChart, "Chart"},
      {&SWebGrid, "Grid"},
      {&SWebSummary, "Summary"},
      {&SWebMonitoring, "Monitoring"},
      {&SWebJournal, "Event journal"},
      {&SWebCommonJournal, "Common event journal"},
      {&SWebChartAutoUpdate, "Chart is in autoupdate mode"},
      {&SWebGridAutoUpdate, "Grid is in autoupdate mode"},
      {&SWebSummaryAutoUpdate, "Summary is in autoupdate mode"},
      {&SWebStartedAt, "Started at"},
      {&SWebPageGeneratedAt, "Page generated at"},
      {&SWebLogout, "Logout"},
      {&SWebMakerWebsite, "Kavex official website"},
  });
  // These names are also written into the links and hidden fields of the pages above, so a change
  // has to be made in both places.
  RegisterWebRequestHandler("frame", FrameRequest);
  RegisterWebRequestHandler("device", DeviceRequest);
  RegisterWebRequestHandler("common-journal", CommonJournalRequest);
}

}  // namespace km
