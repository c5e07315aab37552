#pragma once
// The web server's file requests: the icon of an image list ("image"), the files of the
// persistent chart, grid, summary, monitoring and journal windows, and the chart, grid and
// summary files of a device object made by a temporary window. Each reads its parameters in the
// connection's thread and drives windows on the main thread only.
#include "platform/ResourceString.h"
#include "servers/WebRequestsUnit.h"
#include "servers/WebWindowFilesInterfaceUnit.h"

#include <optional>
#include <string>
#include <vector>

namespace km {

KM_RESOURCESTRING_EXTERN(SWebImageListNotFound);
KM_RESOURCESTRING_EXTERN(SWebImageNotFound);
KM_RESOURCESTRING_EXTERN(SWebUnknownFileFormat);

// One entry of a kind's format table.
struct TWebFileFormat {
  const char* Extension;
  const char* ContentType;
};
// The formats of a kind in index order.
const std::vector<TWebFileFormat>& WebFileFormats(TWebFileKind aKind);
// The index taken when "format" is absent; none where it is required (grids and journals).
std::optional<int64_t> WebDefaultFileFormat(TWebFileKind aKind);
// The format the "format" parameter names; absent: the default or the conversion's refusal; an
// index outside the table is refused.
const TWebFileFormat& WebRequestFileFormat(const TWebQuery& aQuery, TWebFileKind aKind);

// Registers the handlers of "image", "chart", "grid", "summary", "monitoring", "journal",
// "device-chart", "device-grid" and "device-summary", and the English texts.
void RegisterWebFileRequests();

}  // namespace km
