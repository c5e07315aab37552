// The OSTAK DIN-rail meters, thermohygrometers N and NI, MARN-4 gas analysers and portable LED
// gas analysers polled by the service from their kavex-emu profiles: the serial models by
// XMVService over a pty, the USB-only models by the service core through the fake HID backend
// answering from the same profile. The stored rows hold the profile's values.
#include "FakeHIDBackend.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "instruments/DeviceMARN4Unit.h"
#include "instruments/DeviceOstakBlockDIN18Unit.h"
#include "instruments/DevicePortableGasanalyzerLEDUnit.h"
#include "instruments/DeviceThermohygrometerNUnit.h"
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
#include <functional>

namespace km {
namespace {

namespace fs = std::filesystem;

struct TModel {
  const char* Name;
  std::function<std::unique_ptr<TKavexDevice>()> Create;
  const char* Profile;
  std::vector<uint8_t> Features;  // the wizard's build; none for the classes that build on the first poll
  uint16_t PID;                   // USB only; 0 for the serial models
  const char* Values;             // the stored values of the parameters, in order
};

const std::vector<TModel>& Models() {
  static const std::vector<TModel> models = {
      {"OstakDust", [] { return std::make_unique<TDeviceOstakBlockDIN18>(); }, "ostak-din18", {8}, 0, "24.0|153.0"},
      {"ThermohygrometerN",
       [] { return std::make_unique<TDeviceThermohygrometerN>(); },
       "thermohygrometer-n",
       {0, 1, 3},
       0,
       "21.5|45.0|746.0"},
      {"ThermohygrometerNI",
       [] { return std::make_unique<TDeviceThermohygrometerNI>(); },
       "thermohygrometer-ni",
       {0},
       0,
       "21.5|45.0"},
      {"MARN4SP", [] { return std::make_unique<TDeviceMARN4SP>(); }, "marn4-sp", {}, 0x1008, "20.9"},
      {"MARN4PKV", [] { return std::make_unique<TDeviceMARN4PKV>(); }, "marn4-pkv", {}, 0x100B, "1.25|20.9|12.0"},
      {"MARN4PDV", [] { return std::make_unique<TDeviceMARN4PDV>(); }, "marn4-pdv", {}, 0x100A, "153.0|7.5"},
      {"MARN4PU", [] { return std::make_unique<TDeviceMARN4PU>(); }, "marn4-pu", {}, 0x1012, "20.9|0.5|78.6"},
      {"PortableGasanalyzerLED",
       [] { return std::make_unique<TDevicePortableGasanalyzerLED>(); },
       "portable-gasanalyzer-led",
       {1},
       0x111D,
       "800.0"},
  };
  return models;
}

class ServiceFixedMapModels : public ::testing::TestWithParam<size_t> {
 protected:
  // The device as an operator adds it; its file is saved.
  std::string AddDevice(const TModel& aModel, ICommunicationTerminalRef aTerminal) {
    auto device = aModel.Create();
    device->SetName("Пост");
    device->SetTechNumber("10000000");
    device->SetCommunicationTerminal(std::move(aTerminal));
    device->SetActive(true);
    device->SetAutostart(true);
    device->SetPollPeriod(1000);
    device->SetWriteStatistic(true);
    device->SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
    if (!aModel.Features.empty()) {
      TDeviceFeatures features;
      for (uint8_t feature : aModel.Features) features.set(feature);
      device->BuildDevice(features);
    }
    SaveDevice(*device);
    FDatabase = FConfiguration.File("databases/" + device->GUID().ToString() + ".sqlite3");
    return ConfigFile(*device);
  }
  bool TwoRows() const {
    return fs::exists(FDatabase) &&
           std::atoi(test::Sqlite3Raw(FDatabase, "SELECT count(*) FROM STATISTIC").Output.c_str()) >= 2;
  }
  // The distinct stored values of the parameters of the device file the service saved.
  std::string StoredValues(const std::string& aFile) const {
    auto device = LoadDevice(aFile);
    if (!device) return "no device file";
    std::string columns;
    for (TParameter* parameter : device->Parameters())
      columns += (columns.empty() ? "" : ", ") + ("[" + parameter->MeasureFieldName() + "]");
    if (columns.empty()) return "no parameters";
    return test::Sqlite3(FDatabase, "SELECT DISTINCT " + columns + " FROM STATISTIC");
  }

  test::TConfigurationScope FConfiguration;
  std::string FDatabase;
};

TEST_P(ServiceFixedMapModels, PollsTheProfileAndStoresItsValues) {
  const TModel& model = Models()[GetParam()];
  std::string file;
  if (model.PID == 0) {
    const test::TKavexLink& serial = test::KavexLinks()[0];
    auto emulator = test::StartEmulator(serial, {"--profile", model.Profile});
    file = AddDevice(model, test::TerminalFor(serial, *emulator));
    test::TServiceRun service(FConfiguration.DataHome());
    ASSERT_TRUE(test::WaitUntil([&] { return TwoRows(); }, "two rows stored")) << service.StandardError();
    EXPECT_EQ(service.Signal(SIGTERM), 0);
  } else {
    test::TPrivateLockFolder locks;
    test::TFakeHIDScope hid;
    auto dispatcher = std::make_shared<THeadlessDispatcher>();
    SetMainThreadDispatcher(dispatcher);
    auto instrument = std::make_shared<test::TFakeHIDInstrument>();
    emulator::ApplyProfile(instrument->Memory, emulator::ReadProfile(model.Profile, ""));
    instrument->PID = model.PID;
    hid.Backend->Plug("/dev/hidraw3", instrument);
    auto terminal = std::make_shared<TCommunicationTerminalKavexUSB>();
    terminal->SetTechNumber("10000000");
    file = AddDevice(model, terminal);
    {
      TApplicationCore::TOptions options;
      options.Service = true;
      TApplicationCore core(options);
      core.Initialize();
      EXPECT_TRUE(test::WaitUntil([&] { return TwoRows(); }, "two rows stored"));
      core.Finalize();
    }
    dispatcher->ProcessPending();
    SetMainThreadDispatcher(nullptr);
  }
  EXPECT_EQ(StoredValues(file), model.Values);
}

INSTANTIATE_TEST_SUITE_P(Models, ServiceFixedMapModels, ::testing::Range<size_t>(0, 8),
                         [](const auto& aInfo) { return std::string(Models()[aInfo.param].Name); });

}  // namespace
}  // namespace km
