// The values other devices' terminals already use, as the terminal settings frames ask for them:
// gathered over the whole device list, grouped by exact key, the device being edited included.
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalModbusUnit.h"
#include "comm/CommunicationTerminalSettingsFrameHelperUnit.h"
#include "comm/CommunicationTerminalXMVEthernetUnit.h"
#include "comm/CommunicationTerminalXMVMQTTUnit.h"
#include "model/DevicesUnit.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

namespace km {
namespace {

using TIntGroups = TRestrictedGroups<std::string, int32_t>;

class TerminalValuesInUse : public ::testing::Test {
 protected:
  void TearDown() override { Devices().Clear(); }
  // A device of the global list on aTerminal; returns the device.
  static TDeviceRef Add(ICommunicationTerminalRef aTerminal) {
    TDeviceRef device = MakeDeviceRef(test::MakeTestDevice(0));
    device->SetCommunicationTerminal(std::move(aTerminal));
    Devices().Add(device);
    return device;
  }
  static ICommunicationTerminalRef KavexCOM(const std::string& aPort, uint16_t aAddress) {
    auto t = std::make_shared<TCommunicationTerminalKavexCOM>();
    t->SetPort(aPort);
    t->SetAddress(aAddress);
    return t;
  }
  template <class T>
  static ICommunicationTerminalRef Host(const std::string& aHost, uint16_t aPort) {
    auto t = std::make_shared<T>();
    t->SetHost(aHost);
    t->SetPort(aPort);
    return t;
  }
  template <class T>
  static ICommunicationTerminalRef ModbusCOM(const std::string& aPort, uint16_t aSlave) {
    auto t = std::make_shared<T>();
    t->SetPort(aPort);
    t->SetSlaveID(aSlave);
    return t;
  }
  static ICommunicationTerminalRef ModbusTCP(const std::string& aHost, uint16_t aPort, uint8_t aUnit) {
    auto t = std::make_shared<TCommunicationTerminalModbusTCP>();
    t->SetHost(aHost);
    t->SetPort(aPort);
    t->SetUnitID(aUnit);
    return t;
  }
  template <class T>
  static ICommunicationTerminalRef TechNumber(const std::string& aTechNumber) {
    auto t = std::make_shared<T>();
    t->SetTechNumber(aTechNumber);
    return t;
  }
  TDevicesTerminalValuesInUse FHelper;
};

TEST_F(TerminalValuesInUse, NoDevicesGiveNothing) {
  EXPECT_TRUE(FHelper.TCommunicationTerminalKavexCOM_RestrictedAddresses().empty());
  EXPECT_TRUE(FHelper.TCommunicationTerminalKavexUDP_RestrictedHosts().empty());
  EXPECT_TRUE(FHelper.TCommunicationTerminalModbusCOM_RestrictedIdentifiers().empty());
  EXPECT_TRUE(FHelper.TCommunicationTerminalModbusTCP_RestrictedIdentifiers().empty());
  EXPECT_TRUE(FHelper.TCommunicationTerminalXMVInternal_RestrictedAddresses().empty());
}

TEST_F(TerminalValuesInUse, TableOfNeighbours) {
  // The device being edited: on COM3 address 1 itself.
  Add(KavexCOM("COM3", 1));
  // Same port, other address; other port, same address; a port differing only in case.
  Add(KavexCOM("COM3", 2));
  Add(KavexCOM("COM4", 1));
  Add(KavexCOM("com3", 7));
  // Same host and port twice (UDP), the same endpoint over Wi-Fi is a list of its own.
  Add(Host<TCommunicationTerminalKavexUDP>("192.168.0.7", 5000));
  Add(Host<TCommunicationTerminalKavexUDP>("192.168.0.7", 5000));
  Add(Host<TCommunicationTerminalKavexUDP>("192.168.0.7", 5001));
  Add(Host<TCommunicationTerminalKavexWiFi>("192.168.0.7", 5000));
  // Modbus RTU and ASCII on one port share a group; TCP by host and port.
  Add(ModbusCOM<TCommunicationTerminalModbusRTU>("/dev/ttyS1", 5));
  Add(ModbusCOM<TCommunicationTerminalModbusASCII>("/dev/ttyS1", 5));
  Add(ModbusCOM<TCommunicationTerminalModbusRTU>("/dev/ttyS2", 5));
  Add(ModbusTCP("plc", 502, 1));
  Add(ModbusTCP("plc", 502, 2));
  Add(ModbusTCP("plc", 503, 1));
  // Tech numbers: USB listed, Bluetooth never restricted.
  Add(TechNumber<TCommunicationTerminalKavexUSB>("00012345"));
  Add(TechNumber<TCommunicationTerminalKavexBLE>("00012345"));
  // A device without a terminal is passed over.
  Add(nullptr);

  EXPECT_EQ(FHelper.TCommunicationTerminalKavexCOM_RestrictedAddresses(),
            (TIntGroups{{"COM3", {1, 2}}, {"COM4", {1}}, {"com3", {7}}}));
  EXPECT_EQ(FHelper.TCommunicationTerminalKavexUDP_RestrictedHosts(),
            (std::vector<std::string>{"192.168.0.7:5000", "192.168.0.7:5000", "192.168.0.7:5001"}));
  EXPECT_EQ(FHelper.TCommunicationTerminalKavexWiFi_RestrictedHosts(), std::vector<std::string>{"192.168.0.7:5000"});
  EXPECT_EQ(FHelper.TCommunicationTerminalModbusCOM_RestrictedIdentifiers(),
            (TIntGroups{{"/dev/ttyS1", {5, 5}}, {"/dev/ttyS2", {5}}}));
  EXPECT_EQ(FHelper.TCommunicationTerminalModbusTCP_RestrictedIdentifiers(),
            (TIntGroups{{"plc:502", {1, 2}}, {"plc:503", {1}}}));
  EXPECT_EQ(FHelper.TCommunicationTerminalKavexUSB_RestrictedTechNumbers(), std::vector<std::string>{"00012345"});
  EXPECT_TRUE(FHelper.TCommunicationTerminalKavexBLE_RestrictedTechNumbers().empty());
}

TEST_F(TerminalValuesInUse, RemoteInstanceTechNumbersByServerAndByBrokerConnection) {
  using TTextGroups = TRestrictedGroups<std::string, std::string>;
  auto tcp = [](const std::string& aHost, const std::string& aTechNumber) {
    auto t = std::make_shared<TCommunicationTerminalXMVEthernet>();
    t->SetHost(aHost);
    t->SetTechNumber(aTechNumber);
    return t;
  };
  auto mqtt = [](const std::string& aUser, bool aSSL, const std::string& aTechNumber) {
    auto t = std::make_shared<TCommunicationTerminalXMVMQTT>();
    t->SetHost("broker");
    t->SetUsername(aUser);
    t->SetPassword("pw");
    t->SetUseSSL(aSSL);
    t->SetTechNumber(aTechNumber);
    return t;
  };
  Add(tcp("10.0.0.1", "00000001"));
  Add(tcp("10.0.0.2", "00000001"));
  Add(tcp("10.0.0.1", "00000002"));
  Add(mqtt("a", false, "00000003"));
  Add(mqtt("a", true, "00000004"));  // the TLS flag is not part of the key
  Add(mqtt("b", false, "00000003"));
  EXPECT_EQ(FHelper.TCommunicationTerminalXMVEthernet_RestrictedTechNumbers(),
            (TTextGroups{{"10.0.0.1:15445", {"00000001", "00000002"}}, {"10.0.0.2:15445", {"00000001"}}}));
  EXPECT_EQ(FHelper.TCommunicationTerminalXMVMQTT_RestrictedTechNumbers(),
            (TTextGroups{{"broker:1883:a:pw", {"00000003", "00000004"}}, {"broker:1883:b:pw", {"00000003"}}}));
}

}  // namespace
}  // namespace km
