#include "servers/ServersRegistrationUnit.h"

#include "comm/CommRegistrationUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterTCPServerTexts();
void RegisterWebServerTexts();

void RegisterServersClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterCommClasses();
    RegisterTCPServerTexts();
    RegisterWebServerTexts();
  });
}

}  // namespace km
