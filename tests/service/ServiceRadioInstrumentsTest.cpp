// The DOLM-3 M 4, DOLM-3 M 4-1 and RALK-9 on their USB cables, polled by the service core: each
// instrument is the fake HID device answering from its kavex-emu profile; each device builds its
// channel from the instrument's configuration word at the first poll and stores the live values.
#include "FakeHIDBackend.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "instruments/DeviceDOLM3M41Unit.h"
#include "instruments/DeviceDOLM3M4Unit.h"
#include "instruments/DeviceRALK9Unit.h"
#include "model/DeviceConfigFileUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "service/ApplicationCoreUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"
#include "tools/emulator/EmulatorProfile.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace km {
namespace {

namespace fs = std::filesystem;

// Runs three instrument models through one application core at the same time, driven by a table of
// cases. The first loop plugs an instrument and saves a device file for each case, the core then
// polls them all until each database has two rows, and the last loop compares a stored row with
// the expected text. Cases and databases are matched by index, so both loops must keep the same
// order.
struct TCase {
  const char* Profile;
  uint16_t PID;
  const char* TechNumber;
  // A plain function pointer is enough because the lambdas in the table capture nothing; each call
  // gives a new device owned by the caller.
  std::unique_ptr<TDevice> (*Make)();
  // The columns after the leading three (device comment, then value and comment per parameter).
  const char* Row;
};

TEST(ServiceRadioInstruments, EachModelIsPolledOverItsCableFromItsProfile) {
  test::TConfigurationScope configuration;
  test::TPrivateLockFolder locks;
  test::TFakeHIDScope hid;
  auto dispatcher = std::make_shared<THeadlessDispatcher>();
  SetMainThreadDispatcher(dispatcher);

  // In Row an empty field between two values is an empty comment: "21.5||45.0" reads as value, no
  // comment, next value. The closing bar ends the last value, so "||64|" does not match 64.5.
  const TCase cases[] = {
      {"dolm3-m4", 0x1125, "20000004", [] { return std::unique_ptr<TDevice>(new TDeviceDOLM3M4); },
       "|0|||21.5||45.0||748.0||87|"},
      {"dolm3-m41", 0x111B, "20000041", [] { return std::unique_ptr<TDevice>(new TDeviceDOLM3M41); },
       "|0|||19.5||50.0||64|"},
      {"ralk9", 0x111C, "20000009", [] { return std::unique_ptr<TDevice>(new TDeviceRALK9); },
       "|0|||22.0||40.0||745.0||0.25||800.0||90|"},
  };
  std::vector<std::string> databases;
  int path = 0;
  for (const TCase& c : cases) {
    auto instrument = std::make_shared<test::TFakeHIDInstrument>();
    emulator::ApplyProfile(instrument->Memory, emulator::ReadProfile(c.Profile, KM_EMULATOR_PATH));
    instrument->PID = c.PID;
    // The counter gives each instrument its own path: /dev/hidraw0, then 1, then 2.
    hid.Backend->Plug("/dev/hidraw" + std::to_string(path++), instrument);
    auto terminal = std::make_shared<TCommunicationTerminalKavexUSB>();
    terminal->SetTechNumber(c.TechNumber);
    std::unique_ptr<TDevice> device = c.Make();
    device->SetName(c.Profile);
    device->SetTechNumber(c.TechNumber);
    device->SetCommunicationTerminal(terminal);
    device->SetActive(true);
    device->SetAutostart(true);
    device->SetPollPeriod(1000);
    device->SetWriteStatistic(true);
    device->SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
    SaveDevice(*device);
    databases.push_back(configuration.File("databases/" + device->GUID().ToString() + ".sqlite3"));
  }
  auto rows = [](const std::string& aDatabase) {
    return fs::exists(aDatabase) &&
           std::atoi(test::Sqlite3Raw(aDatabase, "SELECT count(*) FROM STATISTIC").Output.c_str()) >= 2;
  };
  const std::string journal = configuration.File("databases/journal.sqlite3");
  {
    TApplicationCore::TOptions options;
    options.Service = true;
    TApplicationCore core(options);
    core.Initialize();
    // The databases are named one by one, so a fourth case needs its own term here; otherwise the
    // core could stop before that case has rows.
    EXPECT_TRUE(test::WaitUntil([&] { return rows(databases[0]) && rows(databases[1]) && rows(databases[2]); },
                                "two rows of each instrument"))
        << test::Sqlite3Raw(journal, "SELECT Text FROM Events").Output;
    core.Finalize();
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    // One row is enough, as the profile's values stay the same from poll to poll.
    const std::string row =
        test::Sqlite3Raw(databases[i], "SELECT * FROM STATISTIC WHERE DataSource = 0 LIMIT 1").Output;
    EXPECT_NE(row.find(cases[i].Row), std::string::npos) << cases[i].Profile << ": " << row;
  }
  // Good rows alone would not show an error journalled along the way, so the count of severity 2
  // entries must be zero as well. The raw output keeps its line end, hence "0\n".
  EXPECT_EQ(test::Sqlite3Raw(journal, "SELECT count(*) FROM Events WHERE Severity = 2").Output, "0\n")
      << test::Sqlite3Raw(journal, "SELECT Text FROM Events").Output;
  // Runs after the core's scope has closed, so work still queued is handled while the dispatcher
  // is installed, and only then is it removed.
  dispatcher->ProcessPending();
  SetMainThreadDispatcher(nullptr);
}

}  // namespace
}  // namespace km
