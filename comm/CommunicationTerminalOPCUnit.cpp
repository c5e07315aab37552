/*
 * Creates the configured OPC server object, logs on to it when asked, and holds its live-value and
 * history interfaces until they are released. ConnectDA and ConnectHDA both go through the private
 * Connect and store the result only once it has succeeded. FLock guards the two stored pointers,
 * not the work of connecting. The accessors return counted copies, so a caller can finish with a
 * server after another thread has disconnected it.
 */
#include "comm/CommunicationTerminalOPCUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "model/SecretsStoreUnit.h"

namespace km {

KM_RESOURCESTRING(SCommunicationTerminalOPCName, "OPC Data Access");

KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalOPC, "TCommunicationTerminalOPC", TCommunicationTerminal,
                                       &SCommunicationTerminalOPCName);

ICommunicationTerminalOPCRef CommunicationTerminalOPCOf(const ICommunicationTerminalRef& aTerminal) {
  return std::dynamic_pointer_cast<ICommunicationTerminalOPC>(aTerminal);
}

namespace {

// The server's interface T from the object made, or EOleSysError when it has none.
template <class T>
TComPtr<T> Require(const TComPtr<IUnknown>& aObject) {
  TComPtr<T> result;
  OleCheck(aObject->QueryInterface(T::IID, result.ReleaseAndGetAddressOf()));
  return result;
}

}  // namespace

void TCommunicationTerminalOPC::Save(TMemIniFile& aIniFile, const std::string& aSection) const {
  TCommunicationTerminal::Save(aIniFile, aSection);
  aIniFile.WriteString(aSection, "Host", FHost);
  aIniFile.WriteGUID(aSection, "ClassID", FClassID);
  aIniFile.WriteBool(aSection, "UsePrivateSecurity", FUsePrivateSecurity);
  aIniFile.WriteString(aSection, "Username", FUsername);
  // An empty password is written as an empty string without passing through Protect.
  aIniFile.WriteString(aSection, "Password", FPassword.empty() ? std::string() : SecretsStore().Protect(FPassword));
}

void TCommunicationTerminalOPC::Load(const TMemIniFile& aIniFile, const std::string& aSection) {
  TCommunicationTerminal::Load(aIniFile, aSection);
  FHost = aIniFile.ReadString(aSection, "Host", FHost);
  FClassID = aIniFile.ReadGUID(aSection, "ClassID", FClassID);
  FUsePrivateSecurity = aIniFile.ReadBool(aSection, "UsePrivateSecurity", FUsePrivateSecurity);
  FUsername = aIniFile.ReadString(aSection, "Username", FUsername);
  // A password that cannot be decrypted loads as empty: the server refuses the logon and the
  // start of polling says so.
  if (TStoredSecret password = ReadStoredSecret(aIniFile, aSection, "Password"); password.Present)
    FPassword = password.Value;
}

// On success *aServer holds a reference that the caller owns; every failure leaves as an
// exception.
void TCommunicationTerminalOPC::Connect(TIID aIID, void** aServer) const {
  TComPtr<IUnknown> object;
  // The layer itself tells this computer from another one.
  OleCheck(CreateInstance(FClassID.ToString(), FHost, IUnknown::IID, object.ReleaseAndGetAddressOf()));
  OleCheck(object->QueryInterface(aIID, aServer));
  // The interface is already in *aServer here, so this return and the two below mean connected
  // without a logon. A server that lacks private security or reports it unavailable is therefore
  // accepted; only a refused logon raises.
  if (!FUsePrivateSecurity) return;
  TComPtr<IOPCSecurityPrivate> security = object.As<IOPCSecurityPrivate>();
  if (!security) return;
  bool available = false;
  if (FAILED(security->IsAvailablePriv(available)) || !available) return;
  const HRESULT logon = security->Logon(FUsername, FPassword);
  if (FAILED(logon)) {
    // The interface asked for is let go with the object.
    auto taken = TComPtr<IUnknown>::Attach(static_cast<IUnknown*>(*aServer));
    *aServer = nullptr;
    // As the throw unwinds, taken releases the single reference. The caller's pointer was nulled
    // above, so it does not release it a second time.
    throw EOleSysError(logon);
  }
}

void TCommunicationTerminalOPC::ConnectDA() {
  TComPtr<IOPCServer> server;
  Connect(IOPCServer::IID, server.ReleaseAndGetAddressOf());
  // Locked only now, so accessors do not wait for the server to be created; a throw above leaves
  // the previous server in place.
  std::lock_guard lock(FLock);
  FOPCDAServer = std::move(server);
}

void TCommunicationTerminalOPC::DisconnectDA() {
  // Declared before the lock and so destroyed after it: the reference is released with FLock
  // already free.
  TComPtr<IOPCServer> server;
  std::lock_guard lock(FLock);
  std::swap(server, FOPCDAServer);
}

void TCommunicationTerminalOPC::ConnectHDA() {
  TComPtr<IOPCHDA_Server> server;
  Connect(IOPCHDA_Server::IID, server.ReleaseAndGetAddressOf());
  std::lock_guard lock(FLock);
  FOPCHDAServer = std::move(server);
}

void TCommunicationTerminalOPC::DisconnectHDA() {
  // Same order as in DisconnectDA, for the same reason.
  TComPtr<IOPCHDA_Server> server;
  std::lock_guard lock(FLock);
  std::swap(server, FOPCHDAServer);
}

TComPtr<IOPCServer> TCommunicationTerminalOPC::OPCDAServer() const {
  std::lock_guard lock(FLock);
  return FOPCDAServer;
}

TComPtr<IOPCHDA_Server> TCommunicationTerminalOPC::OPCHDAServer() const {
  std::lock_guard lock(FLock);
  return FOPCHDAServer;
}

// The English twin of this module's text.
void RegisterCommunicationTerminalOPCTexts() {
  AddEnglishResourceStrings({
      {&SCommunicationTerminalOPCName, "OPC Data Access"},
  });
}

}  // namespace km
