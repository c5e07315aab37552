// Any bytes as a chart window's settings file: loading must not crash, stored export sizes come
// out within their bounds, and what the window saves loads back and saves to the same bytes. One
// parameter of the global list ({11111111-0000-4000-8000-000000000002}) may be named by the input.
#include "FuzzConfigurationFolder.h"
#include "model/ChannelUnit.h"
#include "model/DeviceCalculatorUnit.h"
#include "model/DevicesUnit.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "statistics/ChartStatisticFrameUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    km::fuzz::UsePrivateConfigurationFolder();
    (void)km::TChartStatisticFrame::ConfigDirectory();
    auto device = std::make_unique<km::TDeviceCalculator>();
    device->SetGUID(km::StringToGUID("{11111111-0000-4000-8000-000000000001}"));
    auto* channel = device->AddChannel(std::make_unique<km::TChannel>(device.get()));
    channel->AddParameter(std::make_unique<km::TMeasuredDoubleParameter>(channel))
        ->SetGUID(km::StringToGUID("{11111111-0000-4000-8000-000000000002}"));
    km::Devices().Add(km::MakeDeviceRef(std::move(device)));
    return true;
  }();
  (void)once;
  const std::string file = km::fuzz::WriteSettingsFile("chartstatistics/input.ini",
                                                       std::string_view(reinterpret_cast<const char*>(data), size));
  km::TChartStatisticFrame frame(true);
  frame.LoadChartStatistic(file);
  if (frame.ExportWidth() < km::kChartExportMin || frame.ExportWidth() > km::kChartExportMax ||
      frame.ExportHeight() < km::kChartExportMin || frame.ExportHeight() > km::kChartExportMax ||
      int64_t{frame.ExportWidth()} * frame.ExportHeight() > km::kChartExportMaxArea)
    std::abort();
  frame.SaveChartStatistic();
  const std::string saved = km::ReadFileToString(frame.ConfigFile());
  km::TChartStatisticFrame again(true);
  again.LoadChartStatistic(frame.ConfigFile());
  again.SaveChartStatistic();
  if (km::ReadFileToString(again.ConfigFile()) != saved) std::abort();
  return 0;
}
