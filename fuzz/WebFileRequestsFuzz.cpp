// Any bytes as the query parameters of the web server's file requests ("name=value" lines, the
// first naming the request), with no window and no device: a handler either refuses with an
// exception or answers an icon of the program's image lists as a PNG; a format is either refused
// or one of its kind's table.
#include "platform/MainThreadDispatcher.h"
#include "servers/ServersRegistrationUnit.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebFileRequestsUnit.h"
#include "servers/WebServerUnit.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

km::TWebServer& Server() {
  static km::TTCPServer requests(true, 0);
  static km::TWebServer server(requests, true);
  return server;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterServersClasses();
  // This thread is the main thread: the handlers' hand-overs run in place.
  km::MainThread();
  Server();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::vector<std::pair<std::string, std::string>> parameters;
  std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t equals = line.find('=');
    parameters.emplace_back(line.substr(0, equals),
                            equals == std::string::npos ? std::string() : line.substr(equals + 1));
  }
  if (parameters.empty()) return 0;
  const std::string request = parameters.front().second;
  const km::TWebQuery query(parameters, nullptr);
  for (km::TWebFileKind kind : {km::TWebFileKind::Chart, km::TWebFileKind::Grid, km::TWebFileKind::Summary,
                                km::TWebFileKind::Monitoring, km::TWebFileKind::Journal}) {
    try {
      const km::TWebFileFormat& format = km::WebRequestFileFormat(query, kind);
      bool listed = false;
      for (const km::TWebFileFormat& entry : km::WebFileFormats(kind)) listed |= &entry == &format;
      if (!listed) std::abort();
    } catch (const std::exception&) {
    }
  }
  const km::TWebRequestHandler handler = km::FindWebRequestHandler(request);
  if (!handler) return 0;
  try {
    const km::TWebAnswer answer = handler(Server(), query);
    if (request != "image" || answer.ContentType != "image/png" || answer.Body.rfind("\x89PNG", 0) != 0) std::abort();
  } catch (const std::exception&) {
  }
  return 0;
}
