#pragma once
// The query requests of the web server ("/?request=...&guid=..."): the table of their handlers,
// the parameters as a handler reads them, and what a handler answers. The page builders and the
// file requests register their handlers here; the server only looks the name up.
#include "base/DateUtils.h"
#include "base/GUID.h"
#include "model/UserUnit.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace km {

class TWebServer;

// One GET request with query parameters, for the user it runs for.
class TWebQuery {
 public:
  // aClient: who asks (the session, or the client's address while no users are defined).
  TWebQuery(std::vector<std::pair<std::string, std::string>> aParameters, TUserPtr aUser, std::string aClient = {});
  // The first value of the parameter, its name matched in any case; empty when absent.
  std::string Parameter(std::string_view aName) const;
  bool HasParameter(std::string_view aName) const;
  // None while no users are defined.
  const TUserPtr& User() const { return FUser; }
  const std::string& Client() const { return FClient; }

 private:
  std::vector<std::pair<std::string, std::string>> FParameters;
  TUserPtr FUser;
  std::string FClient;
};

struct TWebAnswer {
  std::string Body;
  std::string ContentType = "text/html; charset=utf-8";
  // Set: the body goes as an attachment of that name (see WebContentDisposition).
  std::string FileName;
  // Pages are never cached by the browser.
  bool NoCache = false;
  // Set: the "Cache-Control" value instead (pictures that never change).
  std::string CacheControl;
  // Set: the body is made after the answer's head went out, in place of Body: each call appends
  // the next bytes to aOut (maybe none) and answers false once nothing more follows. A failure
  // cuts the answer short.
  std::function<bool(std::string& aOut)> BodyPieces;
};

// Runs in the connection's thread; work on windows is handed to the main thread by the handler.
// A failure is an exception with the message the client gets (never as a page).
using TWebRequestHandler = std::function<TWebAnswer(TWebServer& aServer, const TWebQuery& aQuery)>;

// The handler of one "request" value (compared exactly); a second registration replaces the first.
void RegisterWebRequestHandler(const std::string& aName, TWebRequestHandler aHandler);
// A copy of the handler; empty when none is registered under that name.
TWebRequestHandler FindWebRequestHandler(const std::string& aName);

// The "Content-Disposition" value of an attachment: an ASCII fallback name in which quotation
// marks, back slashes, control and non-ASCII characters are replaced, and the whole name as
// RFC 5987 "filename*".
std::string WebContentDisposition(const std::string& aFileName);

// ---- Parameters (each failure raises with the conversion's message) ----
// A braced GUID text.
TGUID WebRequestGUID(const TWebQuery& aQuery, std::string_view aName = "guid");
// "yyyy-mm-dd", then "T" or a blank and "hh:mm" (a date alone is midnight); absent or empty: 0.
TDateTime WebRequestDateTime(const TWebQuery& aQuery, std::string_view aName);
// A decimal integer; absent or empty: aDefault, and without one the request fails.
int64_t WebRequestInteger(const TWebQuery& aQuery, std::string_view aName,
                          std::optional<int64_t> aDefault = std::nullopt);
// The slice length in milliseconds of "chunk-type" (0 seconds ... 4 weeks) and "chunk-value",
// in 64 bits; a type outside 0 to 4, a negative value or a slice longer than MaxTimeSpanMs is
// refused.
int64_t WebSliceLength(int64_t aChunkType, int64_t aChunkValue);
// The English twins of the refusals above.
void RegisterWebRequestsTexts();
// The date-time text the forms of the pages send ("yyyy-mm-ddThh:mm").
std::string WebFormDateTime(TDateTime aValue);

// Per-user memory of the device pages: the period of the last device file request and the slice
// of the last device summary request.
struct TWebTimeRange {
  TDateTime Start = 0;
  TDateTime End = 0;
};
struct TWebTimeChunk {
  int Type = 0;
  int64_t Value = 0;
};

}  // namespace km
