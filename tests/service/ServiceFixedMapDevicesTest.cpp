// Each fixed-map instrument class polled by the service from its kavex-emu profile: the serial
// models by XMVService itself over a pty, the USB models by the service core over the fake HID
// backend answering from the same profile. The rows hold the profile's live values.
#include "FakeHIDBackend.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "instruments/DeviceFARN14Unit.h"
#include "instruments/DeviceGARV8Unit.h"
#include "instruments/DeviceKAMB6TUnit.h"
#include "instruments/DevicePortableThermometerLEDUnit.h"
#include "instruments/DeviceZORK5KSRUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "service/ApplicationCoreUnit.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"
#include "tools/emulator/EmulatorProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>

namespace km {
namespace {

namespace fs = std::filesystem;

// One row of the table below. A single test body serves both kinds of instrument, and PID alone
// decides which branch it takes. Values is written as the sqlite3 query prints it: columns joined
// by "|", with "-" where the stored value is NULL.
struct TFixedMapCase {
  const char* Profile;
  std::unique_ptr<TDevice> (*Make)();
  TDeviceFeatures Features;
  uint16_t PID;        // 0: a serial model
  const char* Values;  // the distinct stored values of the measured parameters
};

// GoogleTest finds this overload by argument-dependent lookup and shows the profile's name in its
// messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const TFixedMapCase& aCase, std::ostream* aStream) { *aStream << aCase.Profile; }

// Gives each class a plain function whose address fits TFixedMapCase::Make; the caller owns the
// new device.
template <class T>
std::unique_ptr<TDevice> Make() {
  return std::make_unique<T>();
}

// Sets the device up and saves it last, so the file holds every setting made here. The polling
// side gets the device through that file, not through this object.
void PrepareDevice(TDevice& aDevice, const TFixedMapCase& aCase, ICommunicationTerminalRef aTerminal) {
  aDevice.SetName(aCase.Profile);
  aDevice.SetTechNumber("00000003");
  aDevice.SetCommunicationTerminal(std::move(aTerminal));
  aDevice.BuildDevice(aCase.Features);
  aDevice.SetActive(true);
  aDevice.SetAutostart(true);
  aDevice.SetPollPeriod(1000);
  aDevice.SetWriteStatistic(true);
  aDevice.SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
  SaveDevice(aDevice);
}

// Builds the select list in the order of MeasuredParameters, which is the order Values must
// follow. Two parameters A and B give "coalesce([A], '-'), coalesce([B], '-')"; the brackets quote
// the field names, and coalesce makes a NULL visible as "-".
std::string Columns(const TDevice& aDevice) {
  std::string columns;
  for (TParameter* parameter : aDevice.MeasuredParameters())
    columns += (columns.empty() ? "" : ", ") + ("coalesce([" + parameter->MeasureFieldName() + "], '-')");
  return columns;
}

// Can be called while the database is still being created: a missing file counts as 0 rows, and
// atoi turns output that does not start with a number into 0, so the waiting loop just tries
// again.
int Rows(const std::string& aDatabase) {
  if (!fs::exists(aDatabase)) return 0;
  return std::atoi(test::Sqlite3Raw(aDatabase, "SELECT count(*) FROM STATISTIC").Output.c_str());
}

class ServiceFixedMapDevices : public ::testing::TestWithParam<TFixedMapCase> {};

TEST_P(ServiceFixedMapDevices, StoresTheProfilesValues) {
  const TFixedMapCase& c = GetParam();
  test::TConfigurationScope configuration;
  std::string database, columns, file;
  if (c.PID == 0) {
    const test::TKavexLink& link = test::KavexLinks()[0];
    auto emulator = test::StartEmulator(link, {"--profile", c.Profile});
    auto device = c.Make();
    PrepareDevice(*device, c, test::TerminalFor(link, *emulator));
    database = configuration.File("databases/" + device->GUID().ToString() + ".sqlite3");
    file = ConfigFile(*device);
    device.reset();  // the service alone holds the database and the link
    test::TServiceRun service(configuration.DataHome());
    // Two rows show that storing went on after the first one.
    ASSERT_TRUE(test::WaitUntil([&] { return Rows(database) >= 2; }, "two rows stored")) << service.StandardError();
    EXPECT_EQ(service.Signal(SIGTERM), 0);
  } else {
    test::TPrivateLockFolder locks;
    test::TFakeHIDScope hid;
    auto dispatcher = std::make_shared<THeadlessDispatcher>();
    // The dispatcher is global to the process, so it is set before the core starts and cleared
    // again at the end of this branch.
    SetMainThreadDispatcher(dispatcher);
    auto instrument = std::make_shared<test::TFakeHIDInstrument>();
    instrument->PID = c.PID;
    // The memory is filled before the instrument is plugged in, so no poll can meet it without the
    // profile's values.
    emulator::ApplyProfile(instrument->Memory, emulator::ReadProfile(c.Profile, KM_EMULATOR_PATH));
    hid.Backend->Plug("/dev/hidraw4", instrument);
    auto terminal = std::make_shared<TCommunicationTerminalKavexUSB>();
    terminal->SetTechNumber("10000000");
    auto device = c.Make();
    PrepareDevice(*device, c, terminal);
    database = configuration.File("databases/" + device->GUID().ToString() + ".sqlite3");
    file = ConfigFile(*device);
    device.reset();
    {
      TApplicationCore::TOptions options;
      options.Service = true;
      TApplicationCore core(options);
      core.Initialize();
      // EXPECT, not ASSERT: a timeout must still reach Finalize and the reset of the dispatcher
      // below, which an early return would skip.
      EXPECT_TRUE(test::WaitUntil([&] { return Rows(database) >= 2; }, "two rows stored"));
      core.Finalize();
    }
    // Runs what the core left queued, once the core itself is gone and before the dispatcher is
    // taken away.
    dispatcher->ProcessPending();
    SetMainThreadDispatcher(nullptr);
  }
  auto stored = LoadDevice(file);
  ASSERT_TRUE(stored);
  // DISTINCT folds equal rows into one line, so "1.25|22.0" matches only if every stored row holds
  // just these values; one deviating row would add a line and fail the comparison.
  EXPECT_EQ(test::Sqlite3(database, "SELECT DISTINCT " + Columns(*stored) + " FROM STATISTIC"), c.Values);
}

INSTANTIATE_TEST_SUITE_P(Classes, ServiceFixedMapDevices,
                         ::testing::Values(TFixedMapCase{"garv8-01", &Make<TDeviceGARV801>, {}, 0, "1.25|22.0"},
                                           TFixedMapCase{"garv8-04", &Make<TDeviceGARV804>, {}, 0, "3.5|18.5"},
                                           TFixedMapCase{"sumb11-s", &Make<TDeviceSUMB11S>, {}, 0, "21.5"},
                                           TFixedMapCase{"vidn3", &Make<TDeviceVIDN3>, {}, 0, "35.5|-"},
                                           TFixedMapCase{"zork5-ksr", &Make<TDeviceZORK5KSR>, {}, 0, "20.9|18.5"},
                                           TFixedMapCase{"garv8-02", &Make<TDeviceGARV802>, {}, 0x1009, "2.25|23.0"},
                                           TFixedMapCase{"farn14", &Make<TDeviceFARN14>, {}, 0x101F, "512.5|87"},
                                           TFixedMapCase{"sumb11-k1", &Make<TDeviceSUMB11K1>, {}, 0x100D, "21.5|50.0"},
                                           TFixedMapCase{"kamb6-1", &Make<TDeviceKAMB6T>,
                                                         MakeDeviceFeatures({TDeviceKAMB6T::OneChannelFeature}), 0x101A,
                                                         "7.25|-|112.5|24.5"}),
                         [](const auto& aInfo) {
                           // GoogleTest allows only letters, digits and underscores in a
                           // parameter's name, so "garv8-01" becomes "garv8_01". The names must
                           // stay unique within the suite.
                           std::string name = aInfo.param.Profile;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

}  // namespace
}  // namespace km
