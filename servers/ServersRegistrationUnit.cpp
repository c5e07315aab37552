#include "servers/ServersRegistrationUnit.h"

#include "comm/CommRegistrationUnit.h"

#include <mutex>

namespace km {

void RegisterServersClasses() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterCommClasses(); });
}

}  // namespace km
