/*
 * Runs the registrations of the communication layer, then of the TCP, OPC and web server modules,
 * as one list in a fixed order.
 */
#include "servers/ServersRegistrationUnit.h"

#include "comm/CommRegistrationUnit.h"
#include "servers/WebPagesUnit.h"
#include "servers/WebFileRequestsUnit.h"
#include "servers/WebRequestsUnit.h"
#include "servers/WebWindowLookupUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterTCPServerTexts();
void RegisterWebServerTexts();
void RegisterXMVOPCCOMServerTexts();

void RegisterServersClasses() {
  static std::once_flag once;
  // A concurrent caller waits until the whole list is done; if a step throws, the flag stays unset
  // and the next call repeats the list from its first step.
  std::call_once(once, [] {
    RegisterCommClasses();
    RegisterTCPServerTexts();
    RegisterWebServerTexts();
    RegisterXMVOPCCOMServerTexts();
    RegisterXMVOPCCOMServerClass();
    RegisterWebPagesHandlers();
    RegisterWebWindowLookupTexts();
    RegisterWebRequestsTexts();
    RegisterWebFileRequests();
  });
}

}  // namespace km
