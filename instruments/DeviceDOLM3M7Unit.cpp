/*
 * Gives the M 7 models their device type and two aliases, while polling, statistic, clock and
 * clearing are inherited from TDeviceDOLM3MK1235D7 and TDeviceDOLM3M.
 */
#include "instruments/DeviceDOLM3M7Unit.h"

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "instruments/DevicePortableBRUNUnit.h"
#include "instruments/FixedMapUnit.h"

namespace km {

KM_RESOURCESTRING(SDOLM3M7Body,
                  "представляющий собой портативный прибор в чёрном пластиковом корпусе с однострочным "
                  "жидкокристаллическим индикатором.");

void RegisterDeviceDOLM3M7Texts() {
  AddEnglishResourceStrings(
      {{&SDOLM3M7Body, "which is a portable device in a black plastic case with a one-line liquid crystal display."}});
}

TDeviceType TDeviceDOLM3M7::DeviceType() const {
  return MakeKavexDeviceType("{F1C08728-B28F-4BB9-AB4B-5A9C7992EF0C}",
                             {"TCommunicationTerminalKavexBLE", "TCommunicationTerminalKavexUSB"}, {4134, 4390}, {1});
}

std::vector<TDeviceAlias> TDeviceDOLM3M7::DeviceAliases() const {
  // Only the second alias carries feature 0, and that is what makes the inherited BuildDevice add
  // the pressure parameter; the first alias gives temperature, humidity and battery alone.
  return {MakeDeviceAlias(2, LoadResString(SBLEDeviceType006), PortableDescription(2, SDOLM3M7Body, false)),
          MakeDeviceAlias(2, LoadResString(SBLEDeviceType007), PortableDescription(2, SDOLM3M7Body, true),
                          MakeDeviceFeatures({0}))};
}

}  // namespace km
