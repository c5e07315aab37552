#pragma once
// The generic Modbus device: the operator defines its parameters by hand (function, register,
// size, byte order, decoding), and each poll reads every one of them with a request of its own
// over one link opened for the whole poll.
#include "comm/CommunicationTerminalModbusInterfaceUnit.h"
#include "model/DeviceUnit.h"

#include <memory>
#include <vector>

namespace km {

class TDeviceModbusProtocol : public TDevice {
 public:
  static TGUID ClassIdentifier();

  bool IsFixed() const override { return false; }
  TGenericParameterFamily GenericParameterFamily() const override { return TGenericParameterFamily::Modbus; }
  // Connect, one read per Modbus parameter in order, Disconnect. False when the link does not
  // open (no text of its own) or when every measured parameter failed.
  bool ReadDevice() override;
  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceModbusProtocol>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;

 private:
  // Raises std::runtime_error with "Некорректный интерфейс связи!" when the terminal lacks it.
  ICommunicationTerminalModbusRef GetCommunicationTerminalModbus() const;
};

KM_RESOURCESTRING_EXTERN(SEveryParametersPollFailed);
KM_RESOURCESTRING_EXTERN(SDeviceModbusProtocolName);
KM_RESOURCESTRING_EXTERN(SDeviceModbusProtocolDescription);

}  // namespace km
