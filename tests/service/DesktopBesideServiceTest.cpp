// A desktop program opened on the folder of a service started by hand (in the foreground, as on a
// machine without systemd, so no service manager knows it) does none of the service's work: it
// starts no autostart device, opens no server, and a minute's autoreport of a window both programs
// hold is made and journalled once, by the service. A service started by hand beside a running
// desktop program just before or after a report falls due, and stopped again, leaves every
// report made and journalled once, by one of the two.
#include "base/DateUtils.h"
#include "base/StringUtils.h"
#include "base/IniFilesClassHelperUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/ScheduleHandoverUnit.h"
#include "model/ScheduleUnit.h"
#include "tests/service/HostileLoadSupport.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace km {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class DesktopBesideService : public ::testing::Test {
 protected:
  // The journal's entries of aText (a prefix, or "%" patterns of LIKE) journalled from aFrom to
  // aTo (Unix ms).
  int Count(const std::string& aText, int64_t aFrom = 0, int64_t aTo = INT64_MAX) const {
    return std::atoi(
        Query(Format("SELECT count(*) FROM Events WHERE Text LIKE '%s%%' AND DateTime BETWEEN %lld AND %lld",
                     aText.c_str(), static_cast<long long>(aFrom), static_cast<long long>(aTo)))
            .c_str());
  }
  // When aText was first journalled from aFrom on (Unix ms); 0 while it was not (also while the
  // starting program has made the journal's file but not its table yet).
  int64_t FirstAt(const std::string& aText, int64_t aFrom = 0) const {
    if (!std::filesystem::exists(FConfiguration.File("databases/journal.sqlite3"))) return 0;
    if (std::atoi(Query("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'Events'").c_str()) == 0)
      return 0;
    return std::atoll(Query(Format("SELECT coalesce(min(DateTime), 0) FROM Events WHERE Text LIKE '%s%%' AND "
                                   "DateTime >= %lld",
                                   aText.c_str(), static_cast<long long>(aFrom)))
                          .c_str());
  }
  // A read of the journal, which waits for a program that is making it or writing to it.
  std::string Query(const std::string& aSQL) const {
    TProcessResult result =
        test::Sqlite3Raw(FConfiguration.File("databases/journal.sqlite3"), aSQL, {"-cmd", ".timeout 10000"});
    EXPECT_EQ(result.ExitCode, 0) << aSQL << "\n" << result.Output;
    return result.Output;
  }
  std::string Journal() const { return test::JournalTexts(FConfiguration.ConfigurationFolder()); }
  // The journal's entries from aFrom on (Unix ms) as "hh:nn:ss.zzz text" lines.
  std::string Timeline(int64_t aFrom) const {
    std::string lines;
    std::istringstream rows(test::Sqlite3(FConfiguration.File("databases/journal.sqlite3"),
                                          Format("SELECT DateTime, Text FROM Events WHERE DateTime >= %lld ORDER BY "
                                                 "DateTime",
                                                 static_cast<long long>(aFrom))));
    for (std::string row; std::getline(rows, row);) {
      const size_t bar = row.find('|');
      if (bar == std::string::npos) continue;
      lines += FormatDateTime("hh:nn:ss.zzz", UnixMsToLocalDateTime(std::atoll(row.c_str()))) + " " +
               row.substr(bar + 1) + "\n";
    }
    return lines;
  }

  test::TConfigurationScope FConfiguration;
};

TEST_F(DesktopBesideService, ADesktopProgramLeavesAServiceStartedByHandItsWork) {
  // 19.25 as a little-endian single, then 0x1234.
  const auto emulator = test::StartEmulator(test::KavexUDPLink(), {"--set", "R:0000=00009A413412"});
  const auto device = test::MakeStoringKavexDevice(test::TerminalFor(test::KavexUDPLink(), *emulator));
  SaveDevice(*device);
  const uint16_t port = test::WebServerOn(FConfiguration);
  // A grid whose report is due every minute at a second some way off: both programs are up by then.
  const std::string reports = FConfiguration.File("reports");
  const int second = (DecodeDateTime(Now()).Second + 25) % 60;
  FConfiguration.Write(
      "gridstatistics/{A1120000-0000-4000-8000-000000000001}.ini",
      Format("[AttachableFrame]\nGUID={A1120000-0000-4000-8000-000000000001}\nCaption=Склад\n"
             "[Column0]\nGUID=%s\n[Autoreport0]\nActive=1\nScheduleActive0=1\n"
             "SchedulePeriodicity0=0\nScheduleWeekDay0=1\nScheduleMonthDay0=1\n"
             "ScheduleDayTime0=%.15f\nSendViaEmail=0\nSaveToFolder=1\nSaveFolder=%s\nSaveAsTXT=1\n",
             device->Parameters()[0]->GUID().ToString().c_str(), EncodeTime(0, 0, second, 0), reports.c_str()));

  test::TServiceRun service(FConfiguration.DataHome());
  ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
  ASSERT_TRUE(test::WaitListening(port)) << service.StandardError();
  test::TDesktopRun desktop(FConfiguration.DataHome());
  ASSERT_TRUE(WaitUntil([&] { return FirstAt("Программа запущена") > 0; }, "the desktop program started")) << Journal();
  const int64_t desktopStarted = FirstAt("Программа запущена");

  // A report due once the desktop program has had time to make its start; its schedule falls due
  // in both programs in the same second.
  const std::string started = "Начато формирование автоматического отчёта окна";
  int64_t due = 0;
  ASSERT_TRUE(WaitUntil([&] { return (due = FirstAt(started, desktopStarted + 8000)) > 0; }, "a report due", 150s))
      << Journal();
  ASSERT_TRUE(WaitUntil([&] { return NowMs() > due + 5000; }, "the report's minute under way", 20s,
                        [] { std::this_thread::sleep_for(100ms); }));
  EXPECT_EQ(Count(started, due - 30000, due + 30000), 1) << Journal();
  EXPECT_EQ(Count("Автоматический отчёт окна \"Склад\" успешно сформирован", due - 30000, due + 30000), 1) << Journal();
  EXPECT_FALSE(std::filesystem::is_empty(reports));

  EXPECT_EQ(Count("Опрос прибора \"Склад\" {00000001} запущен"), 1) << Journal();
  EXPECT_EQ(Count("Веб-сервер запущен на порту"), 1) << Journal();
  EXPECT_EQ(Count("Критическая ошибка веб-сервера"), 0) << Journal();
  EXPECT_EQ(desktop.Signal(SIGTERM), 0);
  EXPECT_EQ(service.Signal(SIGTERM), 0);
  EXPECT_EQ(Count("Выход из программы"), 1) << Journal();
}

// Six grids, each with a report every minute at its own second, 10 s apart, saved to a folder;
// the desktop program runs throughout, and for one grid after another a service is started by
// hand at an offset from one of its due moments (while the service takes the folder and loads its
// schedules, 0.1 to 3.5 s) and stopped (or killed) once that report is made; a service of another
// folder changes nothing. Every due moment of every grid in the whole span is journalled once as
// started and once as made, and its file is there.
TEST_F(DesktopBesideService, AReportDueWhileAServiceStartsBesideTheDesktopProgramIsMadeOnce) {
  const auto emulator = test::StartEmulator(test::KavexUDPLink(), {"--set", "R:0000=00009A413412"});
  const auto device = test::MakeStoringKavexDevice(test::TerminalFor(test::KavexUDPLink(), *emulator));
  device->SetActive(false);
  SaveDevice(*device);
  const std::string reports = FConfiguration.File("reports");
  constexpr int kGrids = 6;
  const int first = (DecodeDateTime(Now()).Second + 30) % 60;
  std::vector<TSchedule> schedules(kGrids);
  for (int i = 0; i < kGrids; ++i) {
    schedules[i].Active = true;
    schedules[i].Periodicity = TSchedulePeriodicity::Minutely;
    schedules[i].DayTime = EncodeTime(0, 0, (first + 10 * i) % 60, 0);
    FConfiguration.Write(
        Format("gridstatistics/{A1190000-0000-4000-8000-00000000000%d}.ini", i),
        Format("[AttachableFrame]\nGUID={A1190000-0000-4000-8000-00000000000%d}\nCaption=Отчёт %d\n"
               "[Column0]\nGUID=%s\n[Autoreport0]\nActive=1\nScheduleActive0=1\n"
               "SchedulePeriodicity0=0\nScheduleWeekDay0=1\nScheduleMonthDay0=1\n"
               "ScheduleDayTime0=%.15f\nSendViaEmail=0\nSaveToFolder=1\nSaveFolder=%s\nSaveAsTXT=1\n",
               i, i, device->Parameters()[0]->GUID().ToString().c_str(), schedules[i].DayTime, reports.c_str()));
  }
  const test::TTempFolder otherFolder;

  test::TDesktopRun desktop(FConfiguration.DataHome());
  ASSERT_TRUE(WaitUntil([&] { return FirstAt("Программа запущена") > 0; }, "the desktop program started")) << Journal();
  // Its windows and scheduler are up a moment after its start is journalled.
  const int64_t from = FirstAt("Программа запущена") + 5000;
  enum TEnd { Stopped, Killed, OtherFolder };
  struct TCase {
    int Offset;  // the service started this long after a due moment (negative: before it), ms
    TEnd End;
  };
  const TCase cases[] = {{-500, Stopped}, {-200, Stopped}, {-50, Stopped},     {50, Stopped},
                         {200, Stopped},  {-200, Killed},  {-200, OtherFolder}};
  int services = 0;
  for (size_t c = 0; c < std::size(cases); ++c) {
    const int grid = static_cast<int>(c) % kGrids;
    const char* const ends[] = {"stopped", "killed", "on another folder"};
    SCOPED_TRACE(
        Format("grid %d, a service %s started %+d ms from its due moment", grid, ends[cases[c].End], cases[c].Offset));
    const TDateTime due = schedules[grid].Next(UnixMsToLocalDateTime(NowMs() + 1000));
    const int64_t dueMs = LocalDateTimeToUnixMs(due);
    std::this_thread::sleep_until(
        std::chrono::system_clock::time_point(std::chrono::milliseconds(dueMs + cases[c].Offset)));
    test::TServiceRun service(cases[c].End == OtherFolder ? otherFolder.Path() : FConfiguration.DataHome(),
                              {"-russian"}, Format("stderr-%zu.log", c));
    ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
    services += cases[c].End == OtherFolder ? 0 : 1;
    const std::string made = Format("Автоматический отчёт окна \"Отчёт %d\" успешно сформирован", grid);
    EXPECT_TRUE(WaitUntil([&] { return FirstAt(made, dueMs) > 0; }, "the report made", 30s)) << Journal();
    if (cases[c].End == Killed) {
      // Once the service has also written that it passed the moment: a kill between the report and
      // that word has the desktop program make the report again (rather twice than never).
      const std::string key = Format("{A1190000-0000-4000-8000-00000000000%d}#0", grid);
      EXPECT_TRUE(WaitUntil(
          [&] {
            std::optional<TScheduleHandover> handover;
            try {
              handover = TScheduleHandover::Parse(
                  ReadFileToString(ScheduleHandoverFile(FConfiguration.ConfigurationFolder())));
            } catch (const std::exception&) {
            }
            return handover && handover->Next.contains(key) && handover->Next.at(key) > DateTimeToUnixMs(due);
          },
          "the service's word that it passed the moment", 30s));
      EXPECT_EQ(service.Signal(SIGKILL), -1);
    } else
      EXPECT_EQ(service.Signal(SIGTERM), 0) << service.StandardError();
  }
  const int64_t to = NowMs();
  // The reports of the last moments before the end have had time to be made.
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(desktop.Signal(SIGTERM), 0);

  int moments = 0;
  for (int i = 0; i < kGrids; ++i)
    for (TDateTime due = schedules[i].Next(UnixMsToLocalDateTime(from)); LocalDateTimeToUnixMs(due) <= to;
         due += EncodeTime(0, 1, 0, 0)) {
      const int64_t dueMs = LocalDateTimeToUnixMs(due);
      SCOPED_TRACE(Format("grid %d due at %s", i, FormatDateTime("hh:nn:ss", due).c_str()));
      ++moments;
      EXPECT_EQ(Count(Format("Начато формирование автоматического отчёта окна \"Отчёт %d\"", i), dueMs, dueMs + 30000),
                1)
          << Timeline(dueMs - 5000);
      EXPECT_EQ(Count(Format("Автоматический отчёт окна \"Отчёт %d\" успешно сформирован", i), dueMs, dueMs + 30000), 1)
          << Timeline(dueMs - 5000);
      const std::string file =
          Format("[Отчёт %d]_%s_%s.txt", i, FormatDateTime("ddmmyyyy-hhnn", due - EncodeTime(0, 1, 0, 0)).c_str(),
                 FormatDateTime("ddmmyyyy-hhnn", due).c_str());
      EXPECT_TRUE(std::filesystem::exists(reports + "/" + file)) << file;
    }
  EXPECT_GE(moments, static_cast<int>(std::size(cases)));
  EXPECT_EQ(Count("Служба запущена"), services) << Journal();
  EXPECT_EQ(Count("Во время проверки времени наступления запланированных событий"), 0) << Journal();
}

}  // namespace
}  // namespace km
