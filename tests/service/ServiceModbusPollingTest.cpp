// The generic Modbus device end to end: XMVService loads a device file, polls the reference
// library's TCP slave and stores the values; the register the slave refuses fails only its own
// parameter.
#include "comm/CommunicationTerminalModbusUnit.h"
#include "comm/DeviceModbusProtocolUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/ModbusIntegerParameterUnit.h"
#include "tests/comm/ModbusTestSupport.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace km {
namespace {

TEST(ServiceModbusPolling, ValuesOfATCPSlaveLandInTheDevicesDatabase) {
  test::TConfigurationScope configuration;
  test::TChildProcess slave({KM_MODBUS_PEER_PATH, "--tcp", "--refuse", "13"});
  // The slave's first output line is its address as host:port, so reading it also waits until
  // there is one to connect to.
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
  // Split at the last colon, so a host that itself contains colons stays whole.
  terminal->SetHost(endpoint.substr(0, endpoint.rfind(':')));
  terminal->SetPort(static_cast<uint16_t>(std::stoul(endpoint.substr(endpoint.rfind(':') + 1))));
  device.SetCommunicationTerminal(terminal);
  TChannel* channel = device.AddChannel(std::make_unique<TChannel>(&device));
  // Sizes are in bytes: 2 is one register, 4 is two, and only then is there a word order to set.
  // The channel owns the parameter; the returned pointer is good while the device lives.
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
  // The refused register is polled with the others, but its column is left out of the query below.
  add(3, 13, 2);
  SaveDevice(device);
  const std::string database = configuration.File("databases/" + device.GUID().ToString() + ".sqlite3");
  const std::string columns = "[" + holding->MeasureFieldName() + "], [" + input->MeasureFieldName() + "]";

  {
    test::TServiceRun service(configuration.DataHome());
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          // The file may exist before its table does; atoi makes 0 of output that is no number, so
          // the wait goes on.
          return std::filesystem::exists(database) &&
                 std::atoi(test::Sqlite3Raw(database, "SELECT count(*) FROM STATISTIC").Output.c_str()) >= 2;
        },
        "two rows in the device's database"));
    EXPECT_EQ(service.Signal(SIGTERM), 0);
  }
  // DISTINCT gives one line only if every stored row agrees, so a single row with a missing value
  // fails the test. 4101 is 0x1005 and 537337864 is 0x20072008; swapped words would give
  // 0x20082007 instead.
  EXPECT_EQ(test::Sqlite3(database, "SELECT DISTINCT " + columns + " FROM STATISTIC"), "4101|537337864");
}

}  // namespace
}  // namespace km
