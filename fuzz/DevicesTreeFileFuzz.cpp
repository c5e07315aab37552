// Any bytes as a devices-tree window's settings file: loading must not crash, and what the window
// saves loads back and saves to the same bytes. One device of the global list (with a channel)
// may be named by the input.
#include "FuzzConfigurationFolder.h"
#include "model/ChannelUnit.h"
#include "model/DeviceCalculatorUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/DevicesUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    km::fuzz::UsePrivateConfigurationFolder();
    (void)km::TDevicesTreeFrame::ConfigDirectory();
    auto device = std::make_unique<km::TDeviceCalculator>();
    device->SetGUID(km::StringToGUID("{11111111-0000-4000-8000-000000000001}"));
    device->AddChannel(std::make_unique<km::TChannel>(device.get()))->SetGUIDId(0x11111112);
    km::Devices().Add(km::MakeDeviceRef(std::move(device)));
    return true;
  }();
  (void)once;
  const std::string file = km::fuzz::WriteSettingsFile("devicestrees/input.ini",
                                                       std::string_view(reinterpret_cast<const char*>(data), size));
  km::TDevicesTreeFrame frame(true);
  frame.LoadDevicesTree(file);
  (void)frame.AttachedDevices();
  frame.SaveDevicesTree();
  const std::string saved = km::ReadFileToString(frame.ConfigFile());
  km::TDevicesTreeFrame again(true);
  again.LoadDevicesTree(frame.ConfigFile());
  again.SaveDevicesTree();
  if (km::ReadFileToString(again.ConfigFile()) != saved) std::abort();
  return 0;
}
