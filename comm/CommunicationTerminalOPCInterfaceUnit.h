#pragma once
// What the OPC device asks of its terminal: the live-value (DA) and history (HDA) sides of the
// OPC server the terminal names, each opened and released on request.
#include "comm/OPCInterfacesUnit.h"
#include "model/CommunicationTerminalInterfaceUnit.h"

#include <memory>

namespace km {

class ICommunicationTerminalOPC {
 public:
  virtual ~ICommunicationTerminalOPC() = default;
  // Sets OPCDAServer; raises EOleSysError (or the logon's error) on failure.
  virtual void ConnectDA() = 0;
  virtual void DisconnectDA() = 0;
  // The same for OPCHDAServer.
  virtual void ConnectHDA() = 0;
  virtual void DisconnectHDA() = 0;
  // Empty while not connected.
  virtual TComPtr<IOPCServer> OPCDAServer() const = 0;
  virtual TComPtr<IOPCHDA_Server> OPCHDAServer() const = 0;
};

using ICommunicationTerminalOPCRef = std::shared_ptr<ICommunicationTerminalOPC>;

// The terminal seen through the OPC interface; nullptr when it has none (or is nullptr).
ICommunicationTerminalOPCRef CommunicationTerminalOPCOf(const ICommunicationTerminalRef& aTerminal);

}  // namespace km
