#pragma once
// The device of the end-to-end notification tests: "Склад" {00000001}, polled every second over
// UDP from the emulator, with the temperature T of channel "Камера" read at R:0000 (a single) and
// a threshold above 15 on it. Started with "--set R:0000=00009A41" (19.25) the emulator violates it.
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/DeviceKavexProtocolUnit.h"
#include "model/ChannelUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "tests/support/EmulatorProcess.h"

#include <memory>

namespace km::test {

struct TAlarmingKavexDevice {
  std::shared_ptr<TDeviceKavexProtocol> Device;
  TThreshold* Limit;
};

inline TAlarmingKavexDevice MakeAlarmingKavexDevice(const TEmulatorProcess& aEmulator) {
  auto device = std::make_shared<TDeviceKavexProtocol>();
  device->SetName("Склад");
  device->SetTechNumber("00000001");
  device->SetAutostart(true);
  device->SetPollPeriod(1000);
  auto terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
  terminal->SetHost(aEmulator.Host());
  terminal->SetPort(aEmulator.Port());
  device->SetCommunicationTerminal(terminal);
  TChannel* channel = device->AddChannel(std::make_unique<TChannel>(device.get()));
  channel->SetName("Камера");
  auto* temperature =
      static_cast<TKavexDoubleParameter*>(channel->AddParameter(std::make_unique<TKavexDoubleParameter>(channel)));
  temperature->InitializeParameter('R', 0, 4, false);
  temperature->SetSymbol("T");
  temperature->SetDecimal(2);
  auto threshold = std::make_unique<TDoubleThreshold>(temperature);
  threshold->SetDirection(TNumericThreshold::TDirection::Up);
  threshold->SetValue(15);
  TThreshold* limit = temperature->AddThreshold(std::move(threshold));
  return {device, limit};
}

}  // namespace km::test
