/*
 * Defines a device class that offers itself under a single alias and runs on all platforms.
 */
#include "model/DeviceCalculatorUnit.h"

#include "model/DevicesUnit.h"

namespace km {

KM_RESOURCESTRING(SDeviceCalculatorName, "Точка пересчёта");
KM_RESOURCESTRING(SDeviceCalculatorDescription,
                  "Виртуальный прибор для создания вычисляемых параметров, обрабатывающий данные других приборов.");

TGUID TDeviceCalculator::ClassIdentifier() {
  // Saved as "Identifier" in each device file and looked up again on loading; with another value,
  // existing files would no longer find this class.
  static const TGUID identifier = StringToGUID("{9D4FABDF-0D76-492E-B440-5B17D2D97F8D}");
  return identifier;
}

void TDeviceCalculator::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TDevice::BuildDevice(aDeviceFeatures);
  // Comes after the inherited build because a new table takes its columns from the channels and
  // parameters the device has at this moment. A failure to open the database leaves this method as
  // an exception.
  InitializeDatabase();
}

std::vector<TDeviceAlias> TDeviceCalculator::DeviceAliases() const {
  return {MakeDeviceAlias(0, LoadResString(SDeviceCalculatorName), LoadResString(SDeviceCalculatorDescription))};
}

TDeviceType TDeviceCalculator::DeviceType() const {
  TDeviceType type;
  type.Identifier = ClassIdentifier();
  type.Platforms = pfAllPlatforms;
  return type;
}

// The English twins of this module's texts.
void RegisterDeviceCalculatorTexts() {
  AddEnglishResourceStrings({
      {&SDeviceCalculatorName, "Calculation device"},
      {&SDeviceCalculatorDescription,
       "Virtual device for calculated parameters that processing data from other devices."},
  });
}

}  // namespace km
