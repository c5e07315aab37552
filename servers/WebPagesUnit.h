#pragma once
// The web server's HTML pages: the home page, one page per devices-list, chart, grid, summary,
// monitoring and journal window, the common journal and the device page. Plain server-built HTML
// without scripts, sent as UTF-8 with a byte-order mark and CR LF line ends; forms send GET
// requests back ("frame", "device", "common-journal" are answered here, the files elsewhere).
// Every text taken from the model is escaped for where it stands. Builders run on the main thread.
#include "base/DateUtils.h"
#include "base/GUID.h"
#include "model/UserUnit.h"
#include "platform/ResourceString.h"
#include "servers/WebRequestsUnit.h"
#include "servers/WebWindowPagesInterfaceUnit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace km {

// The page's own window in the header when the page shows the common journal.
extern const TGUID WebCommonJournalGUID;

// What a device page pre-fills its forms with.
struct TWebDevicePageMemory {
  std::optional<TWebTimeRange> Range;
  std::optional<TWebTimeChunk> Chunk;
};

// The page text (byte-order mark, CR LF) of each page. A start and end both 0 take the window's
// period; the summary's slice length 0 takes the window's.
std::string WebHomePage(const TUserPtr& aUser);
std::string WebDevicesTreePage(IWebWindowPage& aWindow, const TUserPtr& aUser);
std::string WebChartPage(IWebWindowPage& aWindow, const TUserPtr& aUser, TDateTime aStart, TDateTime aEnd);
std::string WebGridPage(IWebWindowPage& aWindow, const TUserPtr& aUser, TDateTime aStart, TDateTime aEnd);
std::string WebSummaryPage(IWebWindowPage& aWindow, const TUserPtr& aUser, int64_t aTimeChunk, TDateTime aStart,
                           TDateTime aEnd);
std::string WebMonitoringPage(IWebWindowPage& aWindow, const TUserPtr& aUser);
// aWindow none: the common journal, in a temporary window made for the page.
std::string WebJournalPage(IWebWindowPage* aWindow, const TUserPtr& aUser, TDateTime aStart, TDateTime aEnd);
// aObject empty or the device's own GUID: the device node is the chosen one. Raises when no
// devices-list window holds the device.
std::string WebDevicePage(const TGUID& aDevice, const TGUID& aObject, const TUserPtr& aUser,
                          const TWebDevicePageMemory& aMemory);

// The date-time text of the chart picture's address: date, a blank, time; a time of exactly
// midnight is left out.
std::string WebChartAddressDateTime(TDateTime aValue);
// The unit and value a slice length shows as: the largest of weeks, days, hours, minutes, seconds
// that divides its whole seconds exactly (0: 0 weeks).
TWebTimeChunk WebSliceShown(int64_t aTimeChunk);

// "frame", "device" and "common-journal", and the home page's texts.
void RegisterWebPagesHandlers();

KM_RESOURCESTRING_EXTERN(SWebDevicesTreeFormNotFound);

}  // namespace km
