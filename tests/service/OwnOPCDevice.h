#pragma once
// An OPC device that reads an instrument through the program's own OPC server, for the tests that
// run both in one program.
#include "base/GUID.h"
#include "comm/CommunicationTerminalOPCUnit.h"
#include "comm/DeviceOPCUnit.h"
#include "model/ChannelUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/OPCDoubleParameterUnit.h"
#include "model/ParameterUnit.h"
#include "platform/ObjectLayer.h"
#include "servers/XMVOPCCOMServerUnit.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace km::test {

// "OPC": one channel holding an OPC parameter for each measured parameter of aInstrument, in
// their order, with its short name and decimals and its GUID as the item ID; the terminal
// activates the program's own server, which must be registered.
inline std::unique_ptr<TDeviceOPC> OwnOPCDevice(const TDevice& aInstrument) {
  auto opc = std::make_unique<TDeviceOPC>();
  opc->SetName("OPC");
  std::string classID;
  if (CLSIDFromProgID(XMVOPCCOMServerProgID, classID) != S_OK)
    throw std::runtime_error("the program's OPC server is not registered");
  auto terminal = std::make_shared<TCommunicationTerminalOPC>();
  terminal->SetClassID(StringToGUID(classID));
  opc->SetCommunicationTerminal(terminal);
  TChannel* channel = opc->AddChannel(std::make_unique<TChannel>(opc.get()));
  for (TParameter* measured : aInstrument.MeasuredParameters()) {
    auto* parameter =
        static_cast<TOPCDoubleParameter*>(channel->AddParameter(std::make_unique<TOPCDoubleParameter>(channel)));
    parameter->InitializeParameter(measured->ShortName(), measured->ShortName(), "");
    parameter->SetItemID(measured->GetGUID().ToString());
    if (auto* value = dynamic_cast<IDoubleParameter*>(measured)) parameter->SetDecimal(value->GetDecimal());
  }
  return opc;
}

}  // namespace km::test
