// The generic Modbus device end to end: XMVService loads a device file, polls the reference
// library's TCP slave and stores the values; the register the slave refuses fails only its own
// parameter.
#include "comm/CommunicationTerminalModbusUnit.h"
#include "comm/DeviceModbusProtocolUnit.h"
#include "model/ChannelUnit.h"
#include "model/ModbusIntegerParameterUnit.h"
#include "platform/Process.h"
#include "tests/comm/ModbusTestSupport.h"
#include "tests/service/ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace km {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Sql(const fs::path& aDatabase, const std::string& aSQL) {
  return RunProcess({"sqlite3", "-batch", aDatabase.string(), aSQL}, true).Output;
}

TEST(ServiceModbusPolling, ValuesOfATCPSlaveLandInTheDevicesDatabase) {
  const fs::path home = fs::temp_directory_path() / ("km_service_modbus_" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  test::TChildProcess slave({KM_MODBUS_PEER_PATH, "--tcp", "--refuse", "13"});
  const std::string endpoint = slave.FirstLine();
  ASSERT_FALSE(endpoint.empty());

  TDeviceModbusProtocol device;
  device.SetName("Котельная");
  device.SetActive(true);
  device.SetAutostart(true);
  device.SetPollPeriod(1000);
  device.SetWriteStatistic(true);
  device.SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
  auto terminal = std::make_shared<TCommunicationTerminalModbusTCP>();
  terminal->SetHost(endpoint.substr(0, endpoint.rfind(':')));
  terminal->SetPort(static_cast<uint16_t>(std::stoul(endpoint.substr(endpoint.rfind(':') + 1))));
  device.SetCommunicationTerminal(terminal);
  TChannel* channel = device.AddChannel(std::make_unique<TChannel>(&device));
  auto add = [channel](uint8_t aFunction, uint16_t aRegister, int32_t aSize) {
    auto* parameter = static_cast<TModbusIntegerParameter*>(
        channel->AddParameter(std::make_unique<TModbusIntegerParameter>(channel)));
    parameter->InitializeParameter(aFunction, aRegister, aSize);
    parameter->SetByteSwap(true);
    parameter->SetWordSwap(aSize == 4);
    return parameter;
  };
  TModbusIntegerParameter* holding = add(3, 5, 2);
  TModbusIntegerParameter* input = add(4, 7, 4);
  add(3, 13, 2);
  device.SaveDevice();
  const fs::path database = home / "kavexmerovia" / "databases" / (device.GUID().ToString() + ".sqlite3");
  const std::string columns = "[" + holding->MeasureFieldName() + "], [" + input->MeasureFieldName() + "]";

  {
    test::TServiceRun service(home);
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!(fs::exists(database) && std::atoi(Sql(database, "SELECT count(*) FROM STATISTIC").c_str()) >= 2)) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "no rows";
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(service.Signal(SIGTERM), 0);
  }
  EXPECT_EQ(Sql(database, "SELECT DISTINCT " + columns + " FROM STATISTIC"), "4101|537337864\n");
  unsetenv("XDG_DATA_HOME");
  fs::remove_all(home);
}

}  // namespace
}  // namespace km
