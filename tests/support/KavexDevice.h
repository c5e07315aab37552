#pragma once
// The generic device of the maker's protocol as an operator sets it up, polling kavex-emu over
// any of the three links the emulator offers.
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/DeviceKavexProtocolUnit.h"
#include "model/ChannelUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/KavexIntegerParameterUnit.h"
#include "tests/support/EmulatorProcess.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace km::test {

struct TKavexLink {
  const char* Name;  // kavex-emu's --link
  std::vector<std::string> ExtraOptions;
};

// Serial (a pty), UDP and Wi-Fi (TCP), in this order.
inline const std::vector<TKavexLink>& KavexLinks() {
  static const std::vector<TKavexLink> links = {
      {"serial", {"--bus-address", "5"}},
      {"udp", {"--port", "0"}},
      {"tcp", {"--port", "0"}},
  };
  return links;
}
inline const TKavexLink& KavexUDPLink() { return KavexLinks()[1]; }
inline const TKavexLink& KavexWiFiLink() { return KavexLinks()[2]; }

// The emulator on aLink with aOptions after the link's own.
inline std::unique_ptr<TEmulatorProcess> StartEmulator(const TKavexLink& aLink, std::vector<std::string> aOptions) {
  std::vector<std::string> options = {"--link", aLink.Name};
  options.insert(options.end(), aLink.ExtraOptions.begin(), aLink.ExtraOptions.end());
  options.insert(options.end(), aOptions.begin(), aOptions.end());
  return std::make_unique<TEmulatorProcess>(options);
}

// The terminal an operator would set up for that emulator.
inline std::shared_ptr<TCommunicationTerminalKavex> TerminalFor(const TKavexLink& aLink,
                                                                const TEmulatorProcess& aEmulator) {
  const std::string link = aLink.Name;
  if (link == "serial") {
    auto terminal = std::make_shared<TCommunicationTerminalKavexCOM>();
    terminal->SetPort(aEmulator.Endpoint());
    terminal->SetSpeed(115200);
    terminal->SetAddress(5);
    return terminal;
  }
  std::shared_ptr<::km::detail::TCommunicationTerminalKavexHost> terminal;
  if (link == "udp")
    terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
  else
    terminal = std::make_shared<TCommunicationTerminalKavexWiFi>();
  terminal->SetHost(aEmulator.Host());
  terminal->SetPort(aEmulator.Port());
  return terminal;
}

// One value the device reads: where it lies in the instrument's memory and how it is decoded.
struct TKavexValue {
  bool Integer = false;
  char Memory = 'R';
  int32_t Address = 0;
  int32_t Size = 4;
  int32_t Decimal = -1;  // a double's decimals; the parameter's default when negative
};
inline TKavexValue KavexDouble(int32_t aAddress, int32_t aSize = 4, int32_t aDecimal = -1) {
  return {false, 'R', aAddress, aSize, aDecimal};
}
inline TKavexValue KavexInteger(int32_t aAddress, int32_t aSize = 2) { return {true, 'R', aAddress, aSize, -1}; }

// A generic device named aName on aTerminal with one channel of aValues, in order; no statistic
// in the instrument. The parameters come back in the same order from Parameters().
inline std::unique_ptr<TDeviceKavexProtocol> MakeKavexDevice(const std::string& aName,
                                                             ICommunicationTerminalRef aTerminal,
                                                             const std::vector<TKavexValue>& aValues) {
  auto device = std::make_unique<TDeviceKavexProtocol>();
  device->SetName(aName);
  device->SetCommunicationTerminal(std::move(aTerminal));
  TChannel* channel = device->AddChannel(std::make_unique<TChannel>(device.get()));
  for (const TKavexValue& value : aValues) {
    if (value.Integer) {
      auto parameter = std::make_unique<TKavexIntegerParameter>(channel);
      parameter->InitializeParameter(value.Memory, value.Address, value.Size, false);
      channel->AddParameter(std::move(parameter));
    } else {
      auto parameter = std::make_unique<TKavexDoubleParameter>(channel);
      parameter->InitializeParameter(value.Memory, value.Address, value.Size, false);
      if (value.Decimal >= 0) parameter->SetDecimal(value.Decimal);
      channel->AddParameter(std::move(parameter));
    }
  }
  return device;
}

// aDevice with tech number aTechNumber, active and started with the service, polled every second,
// every poll's row stored.
inline void SetStoringEverySecond(TDevice& aDevice, const std::string& aTechNumber) {
  aDevice.SetTechNumber(aTechNumber);
  aDevice.SetActive(true);
  aDevice.SetAutostart(true);
  aDevice.SetPollPeriod(1000);
  aDevice.SetWriteStatistic(true);
  aDevice.SetWriteStatisticPattern(TDevice::TWriteStatisticPattern::wspAll);
}

// The device the service tests poll: "Склад", tech number "00000001", a double at 0 (two
// decimals) and an integer at 4 on aTerminal, active and started with the service, polled every
// second, every poll's row stored.
inline std::unique_ptr<TDeviceKavexProtocol> MakeStoringKavexDevice(ICommunicationTerminalRef aTerminal) {
  auto device = MakeKavexDevice("Склад", std::move(aTerminal), {KavexDouble(0, 4, 2), KavexInteger(4, 2)});
  SetStoringEverySecond(*device, "00000001");
  return device;
}

}  // namespace km::test
