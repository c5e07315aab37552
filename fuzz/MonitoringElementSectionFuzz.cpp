// Any bytes as a monitoring window's element section, read by each element kind: loading must not
// crash, what the element saves loads back and saves to the same bytes, and the dial's angles
// stay on the dial whatever the scale. One parameter of the global list may be named.
#include "MonitoringFuzzSetup.h"
#include "base/IniFilesClassHelperUnit.h"
#include "navigation/GaugeMonitoringElementUnit.h"
#include "navigation/TextMonitoringElementUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  km::fuzz::SetUpMonitoringFuzz();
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
