#include "base/BaseRegistrationUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose texts they register.
void RegisterLanguageManagerTexts();
void RegisterControlStateTexts();

void RegisterBaseClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterLanguageManagerTexts();
    RegisterControlStateTexts();
  });
}

}  // namespace km
