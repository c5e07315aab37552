// Any bytes as a monitoring window's settings file: loading must not crash, the grid step stays at
// least 1, and what the window saves loads back and saves to the same bytes. One parameter of the
// global list may be named by the elements.
#include "MonitoringFuzzSetup.h"
#include "navigation/MonitoringFrameUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  km::fuzz::SetUpMonitoringFuzz();
  (void)km::TMonitoringFrame::ConfigDirectory();
  const std::string file =
      km::fuzz::WriteSettingsFile("monitorings/input.ini", std::string_view(reinterpret_cast<const char*>(data), size));
  km::TMonitoringFrame frame(true);
  frame.LoadMonitoring(file);
  if (frame.GridStep() < 1) std::abort();
  (void)frame.MonitoringElementAt(10, 10);
  frame.SaveMonitoring();
  const std::string saved = km::ReadFileToString(frame.ConfigFile());
  km::TMonitoringFrame again(true);
  again.LoadMonitoring(frame.ConfigFile());
  again.SaveMonitoring();
  if (km::ReadFileToString(again.ConfigFile()) != saved) std::abort();
  return 0;
}
