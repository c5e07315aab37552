// Any bytes as a grid window's and a journal window's settings file: loading must not crash, and
// what each window saves loads back and saves to the same bytes. The same bytes as the text of a
// cell: the CSV line keeps its field count and the HTML cell holds no markup of its own.
#include "FuzzConfigurationFolder.h"
#include "model/ChannelUnit.h"
#include "model/DeviceCalculatorUnit.h"
#include "model/DevicesUnit.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "statistics/JournalFrameUnit.h"
#include "statistics/StatisticsRegistrationUnit.h"
#include "statistics/TableExportUnit.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

template <class TFrame, class TLoad, class TSave>
void FrameFileRoundTrip(const std::string& aFile, TLoad aLoad, TSave aSave) {
  TFrame frame(true);
  (frame.*aLoad)(aFile);
  (frame.*aSave)();
  const std::string saved = km::ReadFileToString(frame.ConfigFile());
  TFrame again(true);
  (again.*aLoad)(frame.ConfigFile());
  (again.*aSave)();
  if (km::ReadFileToString(again.ConfigFile()) != saved) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    km::fuzz::UsePrivateConfigurationFolder();
    km::RegisterStatisticsClasses();
    (void)km::TGridStatisticFrame::ConfigDirectory();
    (void)km::TJournalFrame::ConfigDirectory();
    auto device = std::make_unique<km::TDeviceCalculator>();
    device->SetGUID(km::StringToGUID("{11111111-0000-4000-8000-000000000001}"));
    device->AddChannel(std::make_unique<km::TChannel>(device.get()))->SetGUIDId(0x11111112);
    km::Devices().Add(km::MakeDeviceRef(std::move(device)));
    return true;
  }();
  (void)once;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string grid = km::fuzz::WriteSettingsFile("gridstatistics/input.ini", bytes);
  FrameFileRoundTrip<km::TGridStatisticFrame>(
      grid, &km::TGridStatisticFrame::LoadGridStatistic,
      static_cast<void (km::TGridStatisticFrame::*)() const>(&km::TGridStatisticFrame::SaveGridStatistic));
  const std::string journal = km::fuzz::WriteSettingsFile("journals/input.ini", bytes);
  FrameFileRoundTrip<km::TJournalFrame>(journal, &km::TJournalFrame::LoadJournal, &km::TJournalFrame::SaveJournal);

  km::TTableExport table;
  table.Columns = {{"", true, true}, {"A"}, {"B"}};
  table.Rows = {{"-1", std::string(bytes), std::string(bytes)}};
  table.Marks = {{7, "RT"}};
  (void)km::TableExportTXT(table);
  (void)km::LowerCaseText(std::string(bytes));
  const std::string csv = km::TableExportCSV(table);
  // Three fields end in a TAB on the row's line, whatever the cell held: count the UTF-16 TABs
  // and line ends after the column-header line.
  size_t tabs = 0, breaks = 0;
  for (size_t i = 2; i + 1 < csv.size(); i += 2) {
    if (csv[i + 1] != 0) continue;
    tabs += csv[i] == '\t';
    breaks += csv[i] == '\n';
  }
  if (tabs != 3 + 3 || breaks != 6) std::abort();
  std::vector<std::string> html;
  km::TableExportHTML(table, html);
  const std::string& row = html[7];
  if (std::count(row.begin(), row.end(), '<') != 8) std::abort();
  return 0;
}
