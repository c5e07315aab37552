// Any bytes as a monitoring window's element section, read by each element kind: loading must not
// crash, what the element saves loads back and saves to the same bytes, and the dial's angles
// stay on the dial whatever the scale. One parameter of the global list may be named.
#include "FuzzConfigurationFolder.h"
#include "base/IniFilesClassHelperUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceCalculatorUnit.h"
#include "model/DevicesUnit.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "navigation/GaugeMonitoringElementUnit.h"
#include "navigation/NavigationRegistrationUnit.h"
#include "navigation/TextMonitoringElementUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    km::fuzz::UsePrivateConfigurationFolder();
    km::RegisterNavigationClasses();
    auto device = std::make_unique<km::TDeviceCalculator>();
    device->SetGUID(km::StringToGUID("{11111111-0000-4000-8000-000000000001}"));
    auto* channel = device->AddChannel(std::make_unique<km::TChannel>(device.get()));
    channel->AddParameter(std::make_unique<km::TMeasuredDoubleParameter>(channel))
        ->SetGUID(km::StringToGUID("{11111111-0000-4000-8000-000000000002}"));
    km::Devices().Add(km::MakeDeviceRef(std::move(device)));
    return true;
  }();
  (void)once;
  km::TMemIniFile input;
  input.SetStrings(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::vector<std::string> sections = input.ReadSections();
  const std::string section = sections.empty() ? std::string("MonitoringElement0") : sections.front();
  for (const km::TMonitoringElementClass* kind : km::MonitoringElementClasses()) {
    auto element = kind->Create();
    element->LoadMonitoringElement(input, section);
    km::TMemIniFile saved;
    element->SaveMonitoringElement(saved, section);
    auto again = kind->Create();
    again->LoadMonitoringElement(saved, section);
    km::TMemIniFile savedAgain;
    again->SaveMonitoringElement(savedAgain, section);
    if (saved.GetStrings() != savedAgain.GetStrings()) std::abort();
    (void)element->HintString();
    if (auto* arrow = dynamic_cast<km::TArrowMonitoringElement*>(element.get())) {
      if (auto angle = arrow->NeedleAngle(); angle && !(*angle >= 180 && *angle <= 360)) std::abort();
      for (km::TGaugeZone zone : km::GaugeZones)
        if (const double sweep = arrow->ZoneSweep(zone); !(sweep >= 0 && sweep <= 180)) std::abort();
    }
  }
  return 0;
}
