#pragma once
// The generic device of the maker's protocol: the operator defines its parameters by hand
// (memory letter, address, size, decoding), and each poll reads every one of them from the
// instrument's memory through any terminal of the maker's protocol.
#include "comm/CommunicationTerminalKavexInterfaceUnit.h"
#include "model/DeviceUnit.h"

#include <memory>
#include <vector>

namespace km {

class TDeviceKavexProtocol : public TDevice {
 public:
  static TGUID ClassIdentifier();

  // The device's terminal through the maker's interface; raises std::runtime_error with
  // "Некорректный интерфейс связи!" when the terminal lacks it.
  ICommunicationTerminalKavexRef CommunicationTerminalKavex() const;

  bool IsFixed() const override { return false; }
  TGenericParameterFamily GenericParameterFamily() const override { return TGenericParameterFamily::Kavex; }
  // Reads each maker-protocol parameter on its own, so one bad parameter spoils only itself;
  // true while at least one measured parameter came through.
  bool ReadDevice() override;
  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceKavexProtocol>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;
};

KM_RESOURCESTRING_EXTERN(SInvalidSize);
KM_RESOURCESTRING_EXTERN(SSomeParametersPollFailed);
KM_RESOURCESTRING_EXTERN(SDeviceKavexProtocolName);
KM_RESOURCESTRING_EXTERN(SDeviceKavexProtocolDescription);

}  // namespace km
