// The service core polling a generic maker-protocol device on a USB terminal; the instrument is
// the in-process fake HID device, answering from the emulator's memory model.
#include "FakeHIDBackend.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "service/ApplicationCoreUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace km {
namespace {

namespace fs = std::filesystem;

// Runs the application core inside the test process against a fake HID device, then reads the
// stored rows from SQLite. The private lock folder, HID backend and main thread dispatcher are set
// up before the core exists, and the dispatcher is taken away only after the core is gone.
TEST(ServiceUSB, PollsAUSBInstrumentByItsTechNumberAndStoresRows) {
  test::TConfigurationScope configuration;
  test::TPrivateLockFolder locks;
  test::TFakeHIDScope hid;
  auto dispatcher = std::make_shared<THeadlessDispatcher>();
  SetMainThreadDispatcher(dispatcher);

  auto instrument = std::make_shared<test::TFakeHIDInstrument>();
  instrument->Memory.SetIdentification("DOLM r1.00 31415926");
  instrument->Memory.Set('R', 0, {0x00, 0x00, 0x9A, 0x41, 0x34, 0x12});  // 19.25 as a single, then 0x1234
  hid.Backend->Plug("/dev/hidraw4", instrument);

  auto terminal = std::make_shared<TCommunicationTerminalKavexUSB>();
  terminal->SetTechNumber("31415926");
  auto device = test::MakeStoringKavexDevice(terminal);
  SaveDevice(*device);
  // The column names come from the device's parameters, so the query follows the stored schema.
  const std::string columns =
      "[" + device->Parameters()[0]->MeasureFieldName() + "], [" + device->Parameters()[1]->MeasureFieldName() + "]";
  const std::string database = configuration.File("databases/" + device->GUID().ToString() + ".sqlite3");
  auto rows = [&] {
    return fs::exists(database) &&
           std::atoi(test::Sqlite3Raw(database, "SELECT count(*) FROM STATISTIC").Output.c_str()) >= 2;
  };
  {
    // The block destroys the core before the database is compared and the dispatcher is cleared.
    TApplicationCore::TOptions options;
    options.Service = true;
    TApplicationCore core(options);
    core.Initialize();
    EXPECT_TRUE(test::WaitUntil(rows, "two rows stored"));
    core.Finalize();
  }
  // DISTINCT folds equal rows, so a single line of output proves that every stored row holds this
  // same pair.
  EXPECT_EQ(test::Sqlite3(database, "SELECT DISTINCT " + columns + " FROM STATISTIC"), "19.25|4660");
  // Work still queued for the main thread runs while the dispatcher is installed.
  dispatcher->ProcessPending();
  SetMainThreadDispatcher(nullptr);
}

}  // namespace
}  // namespace km
