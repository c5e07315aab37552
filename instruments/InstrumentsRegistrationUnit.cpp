/*
 * Fills the registries for texts and device classes in one fixed sequence, run once per process.
 * The communication library comes first, then groups of text registrations, each followed by the
 * classes that go with them. Some modules bring their classes in through a function of their own,
 * while others register texts here and have their class named by a RegisterDeviceClass line. The
 * state kept here is the once flag, so callers may come from several threads and in any number.
 */
#include "instruments/InstrumentsRegistrationUnit.h"

#include "comm/CommRegistrationUnit.h"
#include "instruments/DeviceDOLM3K1Unit.h"
#include "instruments/DeviceDOLM3KUnit.h"
#include "instruments/DeviceDOLM3M41Unit.h"
#include "instruments/DeviceDOLM3M4Unit.h"
#include "instruments/DeviceDOLM3M61Unit.h"
#include "instruments/DeviceDOLM3M6Unit.h"
#include "instruments/DeviceDOLM3M71Unit.h"
#include "instruments/DeviceDOLM3M7Unit.h"
#include "instruments/DeviceDOLM3MSUnit.h"
#include "instruments/DeviceKOLT2KP1Unit.h"
#include "instruments/DeviceKOLT2KPUnit.h"
#include "instruments/DeviceRALK9Unit.h"
#include "instruments/DeviceTOVK3LUnit.h"
#include "model/DevicesUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterClientDataTOVK3LTexts();
// These functions are declared here instead of through headers, so the compiler cannot compare
// them with their definitions. A renamed function shows up as a link error. The declarations must
// stay in namespace km and outside an unnamed namespace, or they would name different functions.
void RegisterCommonErrorStringsTexts();
void RegisterDeviceDOLM3M4Texts();
void RegisterDeviceDOLM3M41Texts();
void RegisterDeviceRALK9Texts();
void RegisterDeviceTOVK3LTexts();
void RegisterKavexDeviceTexts();
void RegisterKavexStatisticFormatsTexts();
void RegisterXMVParameterClassesTexts();
void RegisterFixedMapTexts();
void RegisterMeasureAttributeTexts();
void RegisterDeviceHALVClasses();
void RegisterDeviceBlock2014Classes();
void RegisterDeviceBlock2009Classes();
void RegisterDeviceBlockBULM516TClasses();
void RegisterDeviceBlockBULM52Classes();
void RegisterDeviceBlockBULM516Classes();
void RegisterDeviceOstakBlockDIN18Classes();
void RegisterDeviceMARN4Classes();
void RegisterDevicePortableGasanalyzerLEDClasses();
void RegisterDeviceThermohygrometerNClasses();
void RegisterDeviceGARV8Classes();
void RegisterDevicePortableThermometerLEDClasses();
void RegisterDeviceFARN14Classes();
void RegisterDeviceZORK5KSRClasses();
void RegisterDeviceKAMB6TClasses();
void RegisterDeviceDOLM3MTexts();
void RegisterDeviceDOLM3M125DClasses();
void RegisterDeviceDOLM3M3Classes();
void RegisterDeviceDOLM3R0203Classes();
void RegisterDeviceDOLM3M3EClasses();
void RegisterDeviceDOLM3MVClasses();
void RegisterDeviceDOLM3M3LegacyClasses();
void RegisterDevicePortableBRUNTexts();
void RegisterDeviceDOLM3K1Texts();
void RegisterDeviceKOLT2KP1Texts();
void RegisterDeviceDOLM3M6Texts();
void RegisterDeviceDOLM3M61Texts();
void RegisterDeviceDOLM3M71Texts();
void RegisterDeviceDOLM3MSTexts();
void RegisterDeviceDOLM3KTexts();
void RegisterDeviceKOLT2KPTexts();
void RegisterDeviceDOLM3M7Texts();

void RegisterInstrumentsClasses() {
  // A second caller arriving while the first is still registering waits in call_once until it is
  // done. If a registration throws, the flag stays unset, the exception reaches the caller, and
  // the next call runs the whole sequence again from the top.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterCommClasses();

    // Texts shared between instruments are registered ahead of those of single models.
    RegisterCommonErrorStringsTexts();
    RegisterKavexDeviceTexts();
    RegisterKavexStatisticFormatsTexts();
    RegisterClientDataTOVK3LTexts();
    RegisterDeviceDOLM3M4Texts();
    RegisterDeviceDOLM3M41Texts();
    RegisterDeviceRALK9Texts();
    RegisterDeviceTOVK3LTexts();

    // The string is given separately from the template argument, and the compiler does not check
    // that the two agree. When a line is copied for a new model, both must be changed.
    RegisterDeviceClass<TDeviceDOLM3M4>("TDeviceDOLM3M4");
    RegisterDeviceClass<TDeviceDOLM3M41>("TDeviceDOLM3M41");
    RegisterDeviceClass<TDeviceRALK9>("TDeviceRALK9");
    RegisterDeviceClass<TDeviceTOVK3L>("TDeviceTOVK3L");

    RegisterXMVParameterClassesTexts();
    RegisterFixedMapTexts();
    RegisterMeasureAttributeTexts();
    // The functions ending in Classes need no RegisterDeviceClass line here.
    RegisterDeviceHALVClasses();
    RegisterDeviceBlock2014Classes();
    RegisterDeviceBlock2009Classes();
    RegisterDeviceBlockBULM516TClasses();
    RegisterDeviceBlockBULM52Classes();
    RegisterDeviceBlockBULM516Classes();
    RegisterDeviceOstakBlockDIN18Classes();
    RegisterDeviceMARN4Classes();
    RegisterDevicePortableGasanalyzerLEDClasses();
    RegisterDeviceThermohygrometerNClasses();
    RegisterDeviceGARV8Classes();
    RegisterDevicePortableThermometerLEDClasses();
    RegisterDeviceFARN14Classes();
    RegisterDeviceZORK5KSRClasses();
    RegisterDeviceKAMB6TClasses();
    RegisterDeviceDOLM3MTexts();
    RegisterDeviceDOLM3M125DClasses();
    RegisterDeviceDOLM3M3Classes();
    RegisterDeviceDOLM3R0203Classes();
    RegisterDeviceDOLM3M3EClasses();
    RegisterDeviceDOLM3MVClasses();
    RegisterDeviceDOLM3M3LegacyClasses();

    RegisterDevicePortableBRUNTexts();
    RegisterDeviceDOLM3K1Texts();
    RegisterDeviceKOLT2KP1Texts();
    RegisterDeviceDOLM3M6Texts();
    RegisterDeviceDOLM3M61Texts();
    RegisterDeviceDOLM3M71Texts();
    RegisterDeviceDOLM3MSTexts();
    RegisterDeviceDOLM3KTexts();
    RegisterDeviceKOLT2KPTexts();
    RegisterDeviceDOLM3M7Texts();
    // Each class in this group has its texts registered just above. A new model of this kind needs
    // three edits: the declaration, the text call and this line, besides the include.
    RegisterDeviceClass<TDeviceDOLM3K1>("TDeviceDOLM3K1");
    RegisterDeviceClass<TDeviceKOLT2KP1>("TDeviceKOLT2KP1");
    RegisterDeviceClass<TDeviceDOLM3M6>("TDeviceDOLM3M6");
    RegisterDeviceClass<TDeviceDOLM3M61>("TDeviceDOLM3M61");
    RegisterDeviceClass<TDeviceDOLM3M71>("TDeviceDOLM3M71");
    RegisterDeviceClass<TDeviceDOLM3MS>("TDeviceDOLM3MS");
    RegisterDeviceClass<TDeviceDOLM3K>("TDeviceDOLM3K");
    RegisterDeviceClass<TDeviceKOLT2KP>("TDeviceKOLT2KP");
    RegisterDeviceClass<TDeviceDOLM3M7>("TDeviceDOLM3M7");
  });
}

}  // namespace km
