#pragma once
// What the OPC server tests share: a configuration folder where the server is registered, the
// switches set per test, a journal, users, and a client sink for the shutdown notice.
#include "comm/OPCInterfacesUnit.h"
#include "model/UserUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "servers/OPCServerSettingsUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/JournalCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace km::test {

// A client's IOPCShutdown: counts what it was told.
class TShutdownSink final : public TObjectImpl<IOPCShutdown> {
 public:
  HRESULT ShutdownRequest(const std::string& aReason) override {
    std::lock_guard lock(FLock);
    FReasons.push_back(aReason);
    return S_OK;
  }
  std::vector<std::string> Reasons() const {
    std::lock_guard lock(FLock);
    return FReasons;
  }

 private:
  mutable std::mutex FLock;
  std::vector<std::string> FReasons;
};

// A client of the program's own OPC server (registered here) listening for its shutdown notice.
struct TShutdownListeningClient {
  TComPtr<IConnectionPointContainer> Client;
  TComPtr<IConnectionPoint> Point;
  TComPtr<TShutdownSink> Sink;
  uint32_t Cookie = 0;
};
inline TShutdownListeningClient ConnectShutdownListeningClient() {
  TXMVOPCCOMServer::RegisterXMVOPCCOMServer(false);
  TShutdownListeningClient result;
  std::string classID;
  EXPECT_EQ(CLSIDFromProgID(XMVOPCCOMServerProgID, classID), S_OK);
  EXPECT_EQ(CreateInstance(classID, "", IConnectionPointContainer::IID, result.Client.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(result.Client->FindConnectionPoint(IOPCShutdown::IID, result.Point), S_OK);
  result.Sink = MakeObject<TShutdownSink>();
  EXPECT_EQ(result.Point->Advise(static_cast<IOPCShutdown*>(result.Sink.Get()), result.Cookie), S_OK);
  return result;
}

class OPCServerTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThreadDispatcher(FDispatcher);
    Users = std::make_unique<TUsers>();
    TXMVOPCCOMServer::RegisterXMVOPCCOMServer(false);
    SetOPCServerSettings({.DA2Active = true, .HDAActive = true, .AEActive = true, .SPActive = true});
  }
  void TearDown() override {
    SetOPCServerSettings({});
    Users.reset();
    SetMainThreadDispatcher(nullptr);
  }

  // A user with a cheap password hash; with the OPC right unless told otherwise.
  TUserPtr AddUser(const std::string& aName, const std::string& aPassword, bool aOPCRight = true) {
    auto user = std::make_shared<TUser>();
    user->SetName(aName);
    user->SetPasswordHash(TUser::HashPassword(aPassword, 1000));
    if (aOPCRight) user->SetPermissions({TUserPermission::upOPCServerAccess});
    return Users->Add(user);
  }

  // The server as a client finds it: by ProgID through the object layer.
  template <class T>
  TComPtr<T> Activate() {
    std::string classID;
    EXPECT_EQ(CLSIDFromProgID(XMVOPCCOMServerProgID, classID), S_OK);
    TComPtr<T> server;
    EXPECT_EQ(CreateInstance(classID, "", T::IID, server.ReleaseAndGetAddressOf()), S_OK);
    return server;
  }

  TConfigurationScope FConfiguration;
  std::shared_ptr<THeadlessDispatcher> FDispatcher = std::make_shared<THeadlessDispatcher>();
  TJournalCapture FJournal;
};

}  // namespace km::test
