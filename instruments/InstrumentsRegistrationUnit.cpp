#include "instruments/InstrumentsRegistrationUnit.h"

#include "comm/CommRegistrationUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterCommonErrorStringsTexts();
void RegisterKavexDeviceTexts();
void RegisterKavexStatisticFormatsTexts();
void RegisterXMVParameterClassesTexts();
void RegisterFixedMapTexts();
void RegisterMeasureAttributeTexts();
void RegisterDeviceHALVClasses();
void RegisterDeviceBlock2014Classes();

void RegisterInstrumentsClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterCommClasses();

    RegisterCommonErrorStringsTexts();
    RegisterKavexDeviceTexts();
    RegisterKavexStatisticFormatsTexts();
    RegisterXMVParameterClassesTexts();
    RegisterFixedMapTexts();
    RegisterMeasureAttributeTexts();
    RegisterDeviceHALVClasses();
    RegisterDeviceBlock2014Classes();
  });
}

}  // namespace km
