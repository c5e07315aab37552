/*
 * Builds the feature sets and alias records that device classes offer; repeated feature codes
 * collapse into one bit, and a uint8_t code always fits the 256 bits.
 */
#include "model/DeviceAliasUnit.h"

namespace km {

TDeviceFeatures MakeDeviceFeatures(std::initializer_list<uint8_t> aFeatures) {
  TDeviceFeatures result;
  for (uint8_t f : aFeatures) result.set(f);
  return result;
}

TDeviceAlias MakeDeviceAlias(int32_t aCategory, const std::string& aName, const std::string& aDescription,
                             const TDeviceFeatures& aFeatures) {
  return {aCategory, aName, aDescription, aFeatures};
}

}  // namespace km
