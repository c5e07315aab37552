// Any bytes as the channel sections of a device file: loading must not crash, every value
// must be read defensively, and what the channel writes back must load to the same text.
#include "FuzzDevice.h"
#include "comm/CommRegistrationUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "model/ParameterUnit.h"
#include "model/ThresholdUnit.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {
using km::fuzz::TFuzzDevice;

std::string ChannelLoadAndSave(const km::TMemIniFile& aIni) {
  TFuzzDevice device;
  km::TChannel* channel = device.AddChannel(std::make_unique<km::TChannel>(&device));
  channel->LoadChannel(aIni, "Channel0");
  for (km::TParameter* parameter : device.Parameters()) {
    (void)parameter->FullName();
    (void)parameter->ValueString();
    for (const auto& threshold : parameter->Thresholds()) (void)threshold->Description();
  }
  km::TMemIniFile out;
  channel->SaveChannel(out, "Channel0");
  return out.GetStrings();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterCommClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  km::TMemIniFile ini;
  ini.SetStrings(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string once = ChannelLoadAndSave(ini);
  km::TMemIniFile written;
  written.SetStrings(once);
  if (ChannelLoadAndSave(written) != once) std::abort();
  return 0;
}
