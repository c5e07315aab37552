// Any bytes as a summary window's settings file: loading must not crash, and what the window
// saves loads back and saves to the same bytes. The same bytes as an item name in the HTML
// fragment hold no markup of their own, and their first eight as a slice length over a year are
// refused or computed without running away.
#include "FuzzConfigurationFolder.h"
#include "model/ChannelUnit.h"
#include "model/DeviceCalculatorUnit.h"
#include "model/DevicesUnit.h"
#include "statistics/StatisticsRegistrationUnit.h"
#include "statistics/SummaryStatisticFrameUnit.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    km::fuzz::UsePrivateConfigurationFolder();
    km::RegisterStatisticsClasses();
    (void)km::TSummaryStatisticFrame::ConfigDirectory();
    auto device = std::make_unique<km::TDeviceCalculator>();
    device->SetGUID(km::StringToGUID("{11111111-0000-4000-8000-000000000001}"));
    device->AddChannel(std::make_unique<km::TChannel>(device.get()))->SetGUIDId(0x11111112);
    km::Devices().Add(km::MakeDeviceRef(std::move(device)));
    return true;
  }();
  (void)once;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string file = km::fuzz::WriteSettingsFile("summarystatistics/input.ini", bytes);
  {
    km::TSummaryStatisticFrame frame(true);
    frame.LoadSummaryStatistic(file);
    frame.SaveSummaryStatistic();
    const std::string saved = km::ReadFileToString(frame.ConfigFile());
    km::TSummaryStatisticFrame again(true);
    again.LoadSummaryStatistic(frame.ConfigFile());
    again.SaveSummaryStatistic();
    if (km::ReadFileToString(again.ConfigFile()) != saved) std::abort();
  }

  std::vector<std::string> html;
  km::SummaryHTML({{"chunk-header", std::string(bytes)}, {"", std::string(bytes)}}, html);
  for (size_t line : {size_t(1), size_t(3)})
    if (std::count(html[line].begin(), html[line].end(), '<') != (line == 1 ? 2 : 0)) std::abort();

  int64_t chunk = 0;
  std::memcpy(&chunk, data, std::min(size, sizeof chunk));
  km::TSQLiteTable table;
  table.Columns = {{"DataSource", ""}, {"DataDateTime", ""}, {"v", ""}};
  table.Rows = {{km::TSQLiteValue(0), km::TSQLiteValue(1000LL), km::TSQLiteValue(1.5)}};
  km::TSummaryItem item;
  item.Field = 2;
  try {
    const auto reports = km::SummarizeMemoryTable(table, 0, 366LL * 86400000, chunk, {item}, {});
    if (reports.at(0).Summaries.size() > static_cast<size_t>(km::MaxSummaryChunks)) std::abort();
  } catch (const km::ESummaryChunkError&) {
    if (chunk > 0 && (366LL * 86400000 - 1) / chunk + 1 <= km::MaxSummaryChunks) std::abort();
  }
  return 0;
}
