// A desktop program opened on the folder of a service started by hand (in the foreground, as on a
// machine without systemd, so no service manager knows it) does none of the service's work: it
// starts no autostart device, opens no server, and a minute's autoreport of a window both programs
// hold is made and journalled once, by the service.
#include "base/DateUtils.h"
#include "base/StringUtils.h"
#include "model/DeviceConfigFileUnit.h"
#include "tests/service/HostileLoadSupport.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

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
    return std::atoi(test::Sqlite3(FConfiguration.File("databases/journal.sqlite3"),
                                   Format("SELECT count(*) FROM Events WHERE Text LIKE '%s%%' AND DateTime BETWEEN "
                                          "%lld AND %lld",
                                          aText.c_str(), static_cast<long long>(aFrom), static_cast<long long>(aTo)))
                         .c_str());
  }
  // When aText was first journalled from aFrom on (Unix ms); 0 while it was not.
  int64_t FirstAt(const std::string& aText, int64_t aFrom = 0) const {
    if (!std::filesystem::exists(FConfiguration.File("databases/journal.sqlite3"))) return 0;
    return std::atoll(test::Sqlite3(FConfiguration.File("databases/journal.sqlite3"),
                                    Format("SELECT coalesce(min(DateTime), 0) FROM Events WHERE Text LIKE '%s%%' AND "
                                           "DateTime >= %lld",
                                           aText.c_str(), static_cast<long long>(aFrom)))
                          .c_str());
  }
  std::string Journal() const { return test::JournalTexts(FConfiguration.ConfigurationFolder()); }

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

}  // namespace
}  // namespace km
