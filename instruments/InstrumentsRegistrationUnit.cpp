#include "instruments/InstrumentsRegistrationUnit.h"

#include "comm/CommRegistrationUnit.h"
#include "instruments/DeviceTOVK3LUnit.h"
#include "model/DevicesUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterClientDataTOVK3LTexts();
void RegisterCommonErrorStringsTexts();
void RegisterDeviceTOVK3LTexts();
void RegisterKavexDeviceTexts();
void RegisterKavexStatisticFormatsTexts();

void RegisterInstrumentsClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterCommClasses();

    RegisterCommonErrorStringsTexts();
    RegisterKavexDeviceTexts();
    RegisterKavexStatisticFormatsTexts();
    RegisterClientDataTOVK3LTexts();
    RegisterDeviceTOVK3LTexts();

    RegisterDeviceClass<TDeviceTOVK3L>("TDeviceTOVK3L");
  });
}

}  // namespace km
