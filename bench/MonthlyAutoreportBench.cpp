// A month's autoreports over the stored rows of two devices (31 days, the rows shared between
// them), saved into a folder as the service makes them: a grid window's TXT and CSV of both
// devices' parameters and a summary window's TXT of their values, the windows shown nowhere, so
// that each file is made piece by piece from the stored rows and the windows keep the period but
// no rows. Beside them, the baseline: the query alone, every stored row of the period read piece
// by piece and nothing made of it ("x_query": a report's time over the query's). At the smaller
// sizes the grid's report is made the desktop program's way too (the window reads the rows, then
// exports them), which holds the period's rows in memory.
//
// Counters: "peak_MB", the highest resident memory during the work less the resident memory before
// it (what the work needs at once); "after_MB", the resident memory once the work is done less the
// memory before it (what the window keeps, with what the allocator keeps of what was freed).
#include "base/DateUtils.h"
#include "base/StringUtils.h"
#include "model/DevicesUnit.h"
#include "model/ParameterUnit.h"
#include "model/ScheduleUnit.h"
#include "platform/AllocatorSettings.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "statistics/SummaryStatisticFrameUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace km;

constexpr int64_t kStart = 1764547200000;  // 1 December 2025, 00:00 UTC
constexpr int64_t kMonth = 31LL * 86400000;

// Two devices in the program's list, aRows stored rows in all over the month (each device's a
// different step apart), and the grid and summary windows over them with their monthly reports.
struct TMonth {
  test::TConfigurationScope Configuration;
  test::TTempFolder Reports;
  std::vector<const TDevice*> Owned;
  std::vector<TParameter*> Parameters;
  std::unique_ptr<TGridStatisticFrame> Grid;
  std::unique_ptr<TGridStatisticFrame> DesktopGrid;
  std::unique_ptr<TSummaryStatisticFrame> Summary;
  TSchedule Monthly;

  explicit TMonth(int64_t aRows) {
    for (int d = 0; d < 2; ++d) {
      auto device = test::MakeTestDevice(1, d == 0 ? "Склад" : "Цех", std::to_string(10 + d));
      device->InitializeDatabase();
      // The first device's rows a little denser than the second's.
      const int64_t rows = d == 0 ? aRows - aRows / 2 : aRows / 2;
      const int64_t step = kMonth / rows;
      device->FDConnection()->ExecSQL(
          Format("WITH RECURSIVE i(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM i WHERE n < %lld) "
                 "INSERT INTO STATISTIC (InsertDateTime, DataDateTime, DataSource, [%s], [%s]) "
                 "SELECT %lld + n * %lld, %lld + n * %lld, 0, 20.5 + (n %% 200) / 10.0, n %% 1000 FROM i",
                 static_cast<long long>(rows - 1), device->Parameters()[0]->MeasureFieldName().c_str(),
                 device->Parameters()[1]->MeasureFieldName().c_str(), static_cast<long long>(kStart + d * 7),
                 static_cast<long long>(step), static_cast<long long>(kStart + d * 7), static_cast<long long>(step)));
      device->FDConnection()->Close();
      for (TParameter* parameter : device->Parameters()) Parameters.push_back(parameter);
      Owned.push_back(device.get());
      Devices().Add(MakeDeviceRef(std::move(device)));
    }
    Monthly.Active = true;
    Monthly.Periodicity = TSchedulePeriodicity::Monthly;
    Monthly.Upcoming = UnixMsToLocalDateTime(kStart + kMonth);
    // The service's windows, and one of the desktop program's.
    SetGridWindowsShownNowhere(true);
    Grid = std::make_unique<TGridStatisticFrame>(true);
    SetGridWindowsShownNowhere(false);
    DesktopGrid = std::make_unique<TGridStatisticFrame>(true);
    Summary = std::make_unique<TSummaryStatisticFrame>(true);
    for (TGridStatisticFrame* grid : {Grid.get(), DesktopGrid.get()}) {
      for (TParameter* parameter : Parameters) grid->Attach(parameter);
      Reported(grid->AutoreportGrid(), {TAutoreportFormat::TXT, TAutoreportFormat::CSV});
    }
    for (TParameter* parameter : {Parameters[0], Parameters[2]}) Summary->Attach(parameter);
    Reported(Summary->AutoreportSummary(), {TAutoreportFormat::TXT});
  }
  ~TMonth() {
    // The windows leave their parameters before the devices go.
    Grid.reset();
    DesktopGrid.reset();
    Summary.reset();
    for (const TDevice* device : Owned) Devices().Extract(device);
  }

  void Reported(TWindowAutoreport& aReport, std::vector<TAutoreportFormat> aFormats) {
    aReport.SetSendViaEmail(false);
    aReport.SetSaveToFolder(true);
    aReport.SetSaveFolder(Reports.Path());
    for (TAutoreportFormat format : aFormats) aReport.SetSaveAs(format, true);
  }
};

TMonth& Month(int64_t aRows) {
  // The program's device list is made first, so that it is still there when the months go.
  Devices();
  static std::map<int64_t, std::unique_ptr<TMonth>> months;
  auto& month = months[aRows];
  if (!month) month = std::make_unique<TMonth>(aRows);
  return *month;
}

// The query's time per size, which the reports are set beside.
std::map<int64_t, double>& QueryMs() {
  static std::map<int64_t, double> times;
  return times;
}

template <class TWork>
void Measure(benchmark::State& aState, TWork aWork, bool aQuery) {
  const int64_t rows = aState.range(0);
  TMonth& month = Month(rows);
  double total = 0, peak = 0, after = 0;
  for (auto _ : aState) {
    GiveMemoryBack();
    const int64_t before = test::ResidentKiB();
    test::ResetResidentPeak();
    const auto start = std::chrono::steady_clock::now();
    aWork(month);
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    peak += static_cast<double>(test::StatusKiB(0, "VmHWM") - before) / 1024;
    after += static_cast<double>(test::ResidentKiB() - before) / 1024;
  }
  const auto n = static_cast<double>(aState.iterations());
  if (aQuery) QueryMs()[rows] = total / n;
  if (!aQuery && QueryMs().count(rows)) aState.counters["x_query"] = total / n / QueryMs()[rows];
  aState.counters["peak_MB"] = peak / n;
  aState.counters["after_MB"] = after / n;
  aState.SetItemsProcessed(aState.iterations() * rows);
}

void BM_Query(benchmark::State& aState) {
  Measure(
      aState,
      [](TMonth& aMonth) {
        std::unique_ptr<TStoredRowPieces> pieces =
            aMonth.Grid->OpenStoredRows(aMonth.Parameters, kStart, kStart + kMonth, true, false);
        std::vector<TSQLiteValues> rows;
        size_t read = 0;
        while (pieces->Next(rows)) read += rows.size();
        benchmark::DoNotOptimize(read);
      },
      true);
}

void BM_ServiceGridReport(benchmark::State& aState) {
  Measure(
      aState, [](TMonth& aMonth) { aMonth.Grid->AutoreportGrid().Execute(aMonth.Monthly); }, false);
  if (Month(aState.range(0)).Grid->RecordCount() != 0) aState.SkipWithError("the window kept rows");
}

void BM_ServiceSummaryReport(benchmark::State& aState) {
  Measure(
      aState, [](TMonth& aMonth) { aMonth.Summary->AutoreportSummary().Execute(aMonth.Monthly); }, false);
}

void BM_DesktopGridReport(benchmark::State& aState) {
  Measure(
      aState,
      [](TMonth& aMonth) {
        aMonth.DesktopGrid->AutoreportGrid().Execute(aMonth.Monthly);
        // The desktop's window keeps the rows it shows; let go of them for the next run.
        aMonth.DesktopGrid->ReleaseExportedData();
      },
      false);
}

void Sizes(benchmark::internal::Benchmark* aBenchmark, std::vector<int64_t> aRows) {
  aBenchmark->Unit(benchmark::kMillisecond)->Iterations(1);
  for (int64_t rows : aRows) aBenchmark->Arg(rows);
}
BENCHMARK(BM_Query)->Apply([](auto* b) { Sizes(b, {30000, 300000, 3200000}); });
BENCHMARK(BM_ServiceGridReport)->Apply([](auto* b) { Sizes(b, {30000, 300000, 3200000}); });
BENCHMARK(BM_ServiceSummaryReport)->Apply([](auto* b) { Sizes(b, {30000, 300000, 3200000}); });
BENCHMARK(BM_DesktopGridReport)->Apply([](auto* b) { Sizes(b, {30000, 300000}); });

}  // namespace
