/*
 * Describes four models by one class, giving it their names and device type and registering it
 * with the English texts, while the map, polling and statistic come from TDeviceDOLM3MK1235D7.
 */
#include "instruments/DeviceDOLM3MK125DUnit.h"

#include "base/LanguageManagerUnit.h"
#include "instruments/FixedMapUnit.h"
#include "model/DevicesUnit.h"

namespace km {

KM_RESOURCESTRING(SDOLM3MKName, "ДОЛМ-3 М К");
KM_RESOURCESTRING(SDOLM3M1Name, "ДОЛМ-3 М 1");
KM_RESOURCESTRING(SDOLM3M2Name, "ДОЛМ-3 М 2");
KM_RESOURCESTRING(SDOLM3M5DName, "ДОЛМ-3 М 5-Д");
KM_RESOURCESTRING(SDOLM3M125DBody, "представляющий собой портативный прибор в чёрном пластиковом корпусе.");
KM_RESOURCESTRING(SDOLM3MKTransducer, "С несъёмным зондом.");

std::vector<TDeviceAlias> TDeviceDOLM3M125D::DeviceAliases() const {
  const std::string description = FamilyDescription(2, SDOLM3M125DBody);
  // The aliases differ only in their texts except for the last, whose feature 0 also makes
  // BuildDevice add the pressure parameter.
  return {MakeDeviceAlias(2, LoadResString(SDOLM3MKName), description + "\r\n" + LoadResString(SDOLM3MKTransducer)),
          MakeDeviceAlias(2, LoadResString(SDOLM3M1Name), description),
          MakeDeviceAlias(2, LoadResString(SDOLM3M2Name), description),
          MakeDeviceAlias(2, LoadResString(SDOLM3M5DName), description + "\r\n" + LoadResString(SDOLM3PressureFeature),
                          MakeDeviceFeatures({0}))};
}

TDeviceType TDeviceDOLM3M125D::DeviceType() const {
  // 4134 and 4390 also stand in the list of TDeviceDOLM3M7, so the two lists overlap and a change
  // here needs a look at that one.
  return MakeKavexDeviceType("{1B6273A9-7B60-40AE-9BB7-D465D4B52A84}", {"TCommunicationTerminalKavexUSB"},
                             {4133, 4389, 4134, 4390}, {1});
}

void RegisterDeviceDOLM3M125DClasses() {
  RegisterDeviceClass<TDeviceDOLM3M125D>("TDeviceDOLM3M125D");
  AddEnglishResourceStrings(
      {{&SDOLM3MKName, "DOLM-3 M K"},
       {&SDOLM3M1Name, "DOLM-3 M 1"},
       {&SDOLM3M2Name, "DOLM-3 M 2"},
       {&SDOLM3M5DName, "DOLM-3 M 5-D"},
       {&SDOLM3M125DBody, "which is a portable device in a black plastic case with a segment LED indicator."},
       {&SDOLM3MKTransducer, "With a non-removable transducer."}});
}

}  // namespace km
