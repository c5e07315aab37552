/*
 * Adapts the shared thermohygrometer channel to a device class whose base reads the status texts.
 * Initialization asks the instrument for its sensors and builds the channel before the base
 * finishes the work. A poll runs the base first, then reads one live block and distributes its
 * values; archives go to the shared binary parser with this model's format.
 */
#include "instruments/DeviceDOLM3KUnit.h"

#include "base/LanguageManagerUnit.h"
#include "instruments/DeviceDOLM3K1Unit.h"
#include "instruments/DevicePortableBRUNUnit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/KavexStatisticFormatsUnit.h"

#include <array>

namespace km {

KM_RESOURCESTRING(SDOLM3KName, "ДОЛМ-3 К");

void RegisterDeviceDOLM3KTexts() { AddEnglishResourceStrings({{&SDOLM3KName, "DOLM-3 K"}}); }

TDeviceType TDeviceDOLM3K::DeviceType() const {
  return MakeKavexDeviceType("{E893B568-1C61-4BC1-AD30-EE1BCDAE1ED7}", {"TCommunicationTerminalKavexUSB"}, {4391}, {1});
}

std::vector<TDeviceAlias> TDeviceDOLM3K::DeviceAliases() const {
  return {MakeDeviceAlias(2, LoadResString(SDOLM3KName), PortableDescription(2, SPortableOneLineLCD, false) + "\r\n")};
}

bool TDeviceDOLM3K::InitializeDevice() {
  bool blackSphere = false, pressure = false;
  // A failed read returns before a channel is added.
  if (!ReadDOLM3KSensors(*this, blackSphere, pressure)) return false;
  // No pressure on this model, whatever its configuration word says.
  BuildDOLM3KChannel(*this, blackSphere, false);
  return TDeviceDOLM3M::InitializeDevice();
}

bool TDeviceDOLM3K::ReadDevice() {
  if (!TDeviceDOLM3M::ReadDevice()) return false;
  std::array<uint8_t, 64> block{};
  if (!CommunicationTerminalKavex()->Read('R', 0, static_cast<uint16_t>(block.size()), block.data())) return false;
  // The status word is taken from the same block as the values, so both belong to one read.
  SetLiveValues(*this, block, LiveUnsigned32(block, StatusAddress),
                {{StatisticTemperatureAddress, 1}, {StatisticBlackSphereAddress, 19}, {StatisticHumidityAddress, 2}});
  SetLiveBattery(*this, block);
  return true;
}

bool TDeviceDOLM3K::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  return ParseBinaryStatistic(*this, aData, DOLM3KBinary, aProgress);
}

}  // namespace km
