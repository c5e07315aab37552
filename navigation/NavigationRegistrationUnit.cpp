#include "navigation/NavigationRegistrationUnit.h"

#include "model/ModelRegistrationUnit.h"
#include "navigation/DevicesTreeNodePresentationUnit.h"

#include <mutex>

namespace km {

void RegisterNavigationClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterModelClasses();
    RegisterDevicesTreeNodePresentationTexts();
  });
}

}  // namespace km
