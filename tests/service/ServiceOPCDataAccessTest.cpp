// The program's own OPC client reading the program's own OPC server: the shared start sequence
// polls an instrument emulated by kavex-emu and a generic OPC device whose terminal activates
// "Kavex.XMV.OPC" in the same process; the OPC device reads the instrument's parameters by item
// ID, and its rows carry the emulator's values.
#include "comm/DeviceOPCUnit.h"
#include "instruments/DeviceGARV8Unit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DevicesUnit.h"
#include "model/ParameterUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "service/ApplicationCoreUnit.h"
#include "servers/OPCServerSettingsUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"
#include "tests/service/OwnOPCDevice.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/KavexDevice.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace km {
namespace {

using namespace std::chrono_literals;

void Schedule(TDevice& aDevice) {
  aDevice.SetActive(true);
  aDevice.SetAutostart(true);
  aDevice.SetPollPeriod(1000);
  aDevice.SetWriteStatistic(true);
  aDevice.SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
}

// What the polls left on the devices, to tell why values are missing.
std::string State() {
  std::string state;
  for (const TDeviceRef& device : Devices().Snapshot()) {
    state += "\n" + device->Name() + (device->IsExchangeUp() ? " polled" : " not polled") + " last poll " +
             std::to_string(device->LastPoll()) + " error \"" + device->ErrorString() + "\"";
    for (TParameter* parameter : device->MeasuredParameters())
      state +=
          "\n  " + parameter->ShortName() + " = " + parameter->ValueString() + " \"" + parameter->ErrorString() + "\"";
  }
  return state;
}

TEST(ServiceOPCDataAccess, TheGenericOPCDeviceReadsAnInstrumentThroughTheProgramsServer) {
  test::TConfigurationScope configuration;
  test::TPrivateLockFolder locks;
  auto dispatcher = std::make_shared<THeadlessDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  TOPCServerSettings switches;
  switches.DA2Active = true;
  switches.SPActive = false;
  switches.SaveOPCServerSettings();
  TXMVOPCCOMServer::RegisterXMVOPCCOMServer(false);

  const test::TKavexLink& link = test::KavexLinks()[0];
  auto emulator = test::StartEmulator(link, {"--profile", "garv8-01"});
  auto instrument = std::make_unique<TDeviceGARV801>();
  instrument->SetName("garv8-01");
  instrument->SetTechNumber("00000003");
  instrument->SetCommunicationTerminal(test::TerminalFor(link, *emulator));
  instrument->BuildDevice({});
  Schedule(*instrument);
  SaveDevice(*instrument);

  std::unique_ptr<TDeviceOPC> opc = test::OwnOPCDevice(*instrument);
  opc->SetTechNumber("OPC-1");
  std::string columns, first;
  for (TParameter* parameter : opc->MeasuredParameters()) {
    columns += (columns.empty() ? "" : ", ") + ("coalesce([" + parameter->MeasureFieldName() + "], '-')");
    if (first.empty()) first = "[" + parameter->MeasureFieldName() + "]";
  }
  ASSERT_FALSE(columns.empty());
  Schedule(*opc);
  // Started by hand, as an operator starts it once the program runs.
  opc->SetAutostart(false);
  SaveDevice(*opc);
  const TGUID opcGUID = opc->GUID();
  const std::string database = configuration.File("databases/" + opc->GUID().ToString() + ".sqlite3");
  instrument.reset();
  opc.reset();

  // Rows read before the instrument's first poll ended hold no values: wait for one that does.
  const std::string valued = "SELECT count(*) FROM STATISTIC WHERE " + first + " IS NOT NULL";
  auto valuedRows = [&] {
    return std::filesystem::exists(database) && std::atoi(test::Sqlite3Raw(database, valued).Output.c_str()) >= 2;
  };
  {
    TApplicationCore::TOptions options;
    options.Service = true;
    TApplicationCore core(options);
    core.Initialize();
    const TDeviceRef started = FindDevice(opcGUID);
    ASSERT_TRUE(started);
    started->StartPolling();
    EXPECT_TRUE(
        test::WaitUntil(valuedRows, "rows with the instrument's values", 60s, [&] { dispatcher->ProcessFor(10ms); }))
        << (std::filesystem::exists(database) ? test::Sqlite3(database, "SELECT * FROM STATISTIC") : "no database")
        << State() << "\n"
        << test::Sqlite3(configuration.File("databases/journal.sqlite3"), "SELECT Severity, Text FROM Events");
    core.Finalize();
  }
  dispatcher->ProcessPending();
  SetMainThreadDispatcher(nullptr);
  EXPECT_EQ(test::Sqlite3(database, "SELECT DISTINCT " + columns + " FROM STATISTIC WHERE " + first + " IS NOT NULL"),
            "1.25|22.0");
}

}  // namespace
}  // namespace km
