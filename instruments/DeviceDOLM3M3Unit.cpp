/*
 * Gives the DOLM-3 M 3 and its M 3-D variant their names, descriptions and device type, while
 * reading and statistics are inherited through TDeviceDOLM3MK1235D7.
 */
#include "instruments/DeviceDOLM3M3Unit.h"

#include "base/LanguageManagerUnit.h"
#include "instruments/FixedMapUnit.h"
#include "model/DevicesUnit.h"

namespace km {

KM_RESOURCESTRING(SDOLM3M3Name, "ДОЛМ-3 М 3");
KM_RESOURCESTRING(SDOLM3M3DName, "ДОЛМ-3 М 3-Д");
KM_RESOURCESTRING(SDOLM3M3Body,
                  "представляющий собой портативный прибор в чёрном пластиковом корпусе с выносным измерительным "
                  "преобразователем.");

// Both aliases share one family description; the second appends the pressure sentence and sets
// feature 0, so text and feature have to change together.
std::vector<TDeviceAlias> TDeviceDOLM3M3::DeviceAliases() const {
  const std::string description = FamilyDescription(2, SDOLM3M3Body);
  return {MakeDeviceAlias(2, LoadResString(SDOLM3M3Name), description),
          MakeDeviceAlias(2, LoadResString(SDOLM3M3DName), description + "\r\n" + LoadResString(SDOLM3PressureFeature),
                          MakeDeviceFeatures({0}))};
}

// The number 4379 is also in the PIDs of TDeviceDOLM3M41, which lists major versions 2 and 3, so
// the 1 here has to stay distinct from those.
TDeviceType TDeviceDOLM3M3::DeviceType() const {
  return MakeKavexDeviceType("{64B0F055-F770-4D36-97FD-ACE69CE861C5}",
                             {"TCommunicationTerminalKavexCOM", "TCommunicationTerminalKavexUSB"}, {4379}, {1});
}

void RegisterDeviceDOLM3M3Classes() {
  RegisterDeviceClass<TDeviceDOLM3M3>("TDeviceDOLM3M3");
  AddEnglishResourceStrings({{&SDOLM3M3Name, "DOLM-3 M 3"},
                             {&SDOLM3M3DName, "DOLM-3 M 3-D"},
                             {&SDOLM3M3Body,
                              "which is a portable device in a black plastic case with a one-line liquid "
                              "crystal display."}});
}

}  // namespace km
