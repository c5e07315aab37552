#pragma once
// One model name under which a device class is offered in the add-device wizard.
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace km {

// A set of byte-valued feature codes, interpreted by the class's BuildDevice (feature 0: a
// pressure sensor for the maker's instruments).
using TDeviceFeatures = std::bitset<256>;

TDeviceFeatures MakeDeviceFeatures(std::initializer_list<uint8_t> aFeatures);

// The category "Другие" of the add-device wizard: the protocol-level devices are offered there.
inline constexpr int32_t kDeviceCategoryOther = 0;

struct TDeviceAlias {
  // Index into the device-category captions.
  int32_t Category = 0;
  std::string Name;
  std::string Description;
  TDeviceFeatures Features;
};

TDeviceAlias MakeDeviceAlias(int32_t aCategory, const std::string& aName, const std::string& aDescription,
                             const TDeviceFeatures& aFeatures = {});

}  // namespace km
