#pragma once
// The OPC client terminal: names an OPC server by host and class id, with an optional user for
// the server's private security, and holds the references to its DA side (from the start to the
// end of polling) and its HDA side (for one history import). Groups, items and reads belong to
// the device.
#include "base/GUID.h"
#include "comm/CommunicationTerminalOPCInterfaceUnit.h"
#include "comm/CommunicationTerminalUnit.h"

#include <mutex>
#include <string>

namespace km {

class TCommunicationTerminalOPC final : public TCommunicationTerminal, public ICommunicationTerminalOPC {
  KM_COMMUNICATION_TERMINAL_CLASS
 public:
  const std::string& Host() const { return FHost; }
  void SetHost(std::string aValue) { FHost = std::move(aValue); }
  const TGUID& ClassID() const { return FClassID; }
  void SetClassID(const TGUID& aValue) { FClassID = aValue; }
  bool UsePrivateSecurity() const { return FUsePrivateSecurity; }
  void SetUsePrivateSecurity(bool aValue) { FUsePrivateSecurity = aValue; }
  const std::string& Username() const { return FUsername; }
  void SetUsername(std::string aValue) { FUsername = std::move(aValue); }
  const std::string& Password() const { return FPassword; }
  void SetPassword(std::string aValue) { FPassword = std::move(aValue); }

  using TCommunicationTerminal::Load;
  using TCommunicationTerminal::Save;
  // "Host", "ClassID", "UsePrivateSecurity", "Username", "Password" (protected by the secrets store).
  void Save(TMemIniFile& aIniFile, const std::string& aSection) const override;
  // A password not in the protected form is read as plain text; one that cannot be unprotected
  // (another installation's key) is read as empty.
  void Load(const TMemIniFile& aIniFile, const std::string& aSection) override;

  void ConnectDA() override;
  void DisconnectDA() override;
  void ConnectHDA() override;
  void DisconnectHDA() override;
  TComPtr<IOPCServer> OPCDAServer() const override;
  TComPtr<IOPCHDA_Server> OPCHDAServer() const override;

 private:
  // The server object of ClassID on Host as aIID, logged on when private security asks for it.
  void Connect(TIID aIID, void** aServer) const;

  // The DA side is set on the thread that starts polling, the HDA side on the import thread.
  mutable std::mutex FLock;
  TComPtr<IOPCServer> FOPCDAServer;
  TComPtr<IOPCHDA_Server> FOPCHDAServer;
  std::string FHost;
  TGUID FClassID;
  bool FUsePrivateSecurity = false;
  std::string FUsername;
  std::string FPassword;
};

KM_RESOURCESTRING_EXTERN(SCommunicationTerminalOPCName);

}  // namespace km
