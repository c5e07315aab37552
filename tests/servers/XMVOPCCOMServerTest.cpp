// The program's OPC server object through the in-process object layer, as a client reaches it:
// activation by ProgID, the switch, logon and access checks with their result codes, the group
// operations of the server, the private logon and the shutdown notice.
#include "servers/XMVOPCCOMServerUnit.h"

#include "OPCServerTestSupport.h"
#include "base/GUID.h"
#include "comm/CommunicationTerminalOPCUnit.h"
#include "servers/OPCBrowsersUnit.h"
#include "servers/OPCUtilsUnit.h"
#include "servers/XMVOPCAEEventSubscriptionUnit.h"
#include "servers/XMVOPCDA2GroupUnit.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <type_traits>
#include <limits>

namespace km {
namespace {

using test::TShutdownSink;

// Drives one or more server objects through their interfaces and compares result codes, journal
// texts and the list of live servers. A test first sets up users, settings and registration, then
// activates, because the answers depend on that state. CheckedCalls puts the same six calls to one
// server, so a uniform refusal or success can be asserted in one loop. A server stays listed as
// long as some client pointer holds it, so the scopes and resets of the TComPtr variables are part
// of what is tested.
class XMVOPCCOMServer : public test::OPCServerTestBase {
 protected:
  // Every method that checks the switch and the logon, called once each: their results in order.
  std::vector<HRESULT> CheckedCalls(IOPCServer& aServer) {
    // Both interfaces belong to one object, so the last three calls reach the same server as the
    // first three.
    auto common = TComPtr<IOPCServer>(&aServer).As<IOPCCommon>();
    std::vector<HRESULT> results;
    uint32_t handle = 0, rate = 0;
    TComPtr<IUnknown> group;
    // The order matters: the group added here is the one GetGroupByName looks up next. The server
    // keeps "g" after the local pointers are gone, so a second successful run on the same server
    // would get OPC_E_DUPLICATENAME from this call.
    results.push_back(aServer.AddGroup("g", true, 1000, 1, nullptr, nullptr, 0, handle, rate, IUnknown::IID,
                                       group.ReleaseAndGetAddressOf()));
    results.push_back(aServer.GetGroupByName("g", IUnknown::IID, group.ReleaseAndGetAddressOf()));
    TComPtr<IUnknown> enumerator;
    results.push_back(
        aServer.CreateGroupEnumerator(OPC_ENUM_ALL, IEnumString::IID, enumerator.ReleaseAndGetAddressOf()));
    // 127 is a locale the server accepts. Another value such as 0x409 would give E_INVALIDARG and
    // spoil the loops that expect success.
    results.push_back(common->SetLocaleID(127));
    std::vector<uint32_t> locales;
    results.push_back(common->QueryAvailableLocaleIDs(locales));
    results.push_back(common->SetClientName("SCADA"));
    return results;
  }
};

TEST_F(XMVOPCCOMServer, ActivationNeedsTheRegistrationRecordAndListsTheObject) {
  // The ProgID lookup and the activation by class ID both depend on the record, so removing it has
  // to fail both with the same code.
  TXMVOPCCOMServer::UnregisterXMVOPCCOMServer();
  std::string classID;
  EXPECT_EQ(CLSIDFromProgID(XMVOPCCOMServerProgID, classID), REGDB_E_CLASSNOTREG);
  TComPtr<IOPCServer> server;
  EXPECT_EQ(CreateInstance(CLASS_XMVOPCCOMServer, "", IOPCServer::IID, server.ReleaseAndGetAddressOf()),
            REGDB_E_CLASSNOTREG);
  // A refused activation must not leave a half-made object in the list.
  EXPECT_TRUE(XMVOPCCOMServers().empty());

  TXMVOPCCOMServer::RegisterXMVOPCCOMServer(false);
  {
    // One object per activation, each listed while a client holds it.
    auto first = Activate<IOPCServer>();
    // Asking for a different interface does not lead back to the first object; it makes another
    // one.
    auto second = Activate<IOPCCommon>();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(XMVOPCCOMServers().size(), 2u);
    // The two pointers have different interface types, so they are compared through IUnknown,
    // which in COM is what decides whether two pointers mean the same object.
    EXPECT_FALSE(first.As<IUnknown>() == second.As<IUnknown>());
    for (TIID iid : {IOPCSecurityPrivate::IID, IConnectionPointContainer::IID, IOPCCommon::IID}) {
      TComPtr<IUnknown> answered;
      EXPECT_EQ(first->QueryInterface(iid, answered.ReleaseAndGetAddressOf()), S_OK) << iid;
    }
    // Synchronous reads and writes belong to a group, so the server object has to refuse this
    // interface; As then yields an empty pointer.
    EXPECT_FALSE(first.As<IOPCSyncIO>());
  }
  // Leaving the block released both clients' last pointers, which is what empties the list.
  EXPECT_TRUE(XMVOPCCOMServers().empty());
  // Two activations succeeded, so two entries are expected; the refused one at the top of the test
  // adds none.
  EXPECT_EQ(FJournal.Count("OPC-сервер программы запущен"), 2u) << testing::PrintToString(FJournal.Texts());
}

TEST_F(XMVOPCCOMServer, DASwitchedOffSuspendsTheCheckedMethodsOnly) {
  // Private security is off as well, so a refusal below cannot come from a missing logon.
  SetOPCServerSettings({.DA2Active = false, .SPActive = false});
  auto server = Activate<IOPCServer>();
  for (HRESULT result : CheckedCalls(*server)) EXPECT_EQ(result, XMV_E_DA2INACTIVE);
  TOPCServerStatus status;
  // GetStatus is how a client learns that the server is suspended, so it has to answer where the
  // six calls above refuse.
  ASSERT_EQ(server->GetStatus(status), S_OK);
  EXPECT_EQ(status.dwServerState, OPC_STATUS_SUSPENDED);
  EXPECT_EQ(status.szVendorInfo, "Kavex");
  EXPECT_EQ(status.dwBandWidth, 0xFFFFFFFFu);
  EXPECT_EQ(status.wMajorVersion, 2);
  std::string text;
  // The server's own overload takes a locale, the IOPCCommon one does not. The locale passed here
  // is not held to the rule of SetLocaleID, which refuses 0x409.
  EXPECT_EQ(server->GetErrorString(XMV_E_DA2INACTIVE, 0x409, text), S_OK);
  EXPECT_EQ(text, "DA2 server is down due to user settings.");
  EXPECT_EQ(server.As<IOPCCommon>()->GetErrorString(OPC_E_DUPLICATENAME, text), S_OK);
  EXPECT_EQ(text, "Duplicate name not allowed.");
  uint32_t locale = 0;
  EXPECT_EQ(server.As<IOPCCommon>()->GetLocaleID(locale), S_OK);
  // The SetLocaleID in CheckedCalls was refused, so 127 is the locale the object starts with.
  EXPECT_EQ(locale, 127u);
  // The switch is read at each call.
  SetOPCServerSettings({.DA2Active = true, .SPActive = false});
  // The status comes from the object activated while the switch was off; no new activation is
  // needed to see it running.
  ASSERT_EQ(server->GetStatus(status), S_OK);
  EXPECT_EQ(status.dwServerState, OPC_STATUS_RUNNING);
  EXPECT_EQ(server.As<IOPCCommon>()->SetClientName("SCADA"), S_OK);
}

TEST_F(XMVOPCCOMServer, WithUsersEveryCheckedMethodWaitsForALogon) {
  AddUser("operator", "secret");
  // The password of guest is correct but the user lacks the right, which keeps that refusal apart
  // from the wrong password tried for operator.
  AddUser("guest", "guest", false);
  auto server = Activate<IOPCServer>();
  auto security = server.As<IOPCSecurityPrivate>();
  bool available = false;
  EXPECT_EQ(security->IsAvailablePriv(available), S_OK);
  EXPECT_TRUE(available);
  for (HRESULT result : CheckedCalls(*server)) EXPECT_EQ(result, E_ACCESSDENIED);
  // A right password without the right, and a wrong one, leave nobody logged on.
  EXPECT_EQ(security->Logon("guest", "guest"), E_ACCESSDENIED);
  EXPECT_EQ(security->Logon("operator", "wrong"), E_ACCESSDENIED);
  // The first result, that of AddGroup, is enough here: it shows that neither failed logon opened
  // the session.
  EXPECT_EQ(CheckedCalls(*server).front(), E_ACCESSDENIED);
  ASSERT_EQ(security->Logon("operator", "secret"), S_OK);
  // SUCCEEDED rather than S_OK, because success codes such as S_FALSE count as passing the check
  // too.
  for (HRESULT result : CheckedCalls(*server)) EXPECT_TRUE(SUCCEEDED(result)) << std::hex << result;
  // Exactly one entry: the earlier attempt by operator with a wrong password must not be journaled
  // as a logon.
  EXPECT_EQ(FJournal.Count("Пользователь \"operator\" вошёл в систему на OPC-сервере"), 1u)
      << testing::PrintToString(FJournal.Texts());
  ASSERT_EQ(security->Logoff(), S_OK);
  // The logoff works on the existing object at once; a client does not have to reconnect to lose
  // its access.
  EXPECT_EQ(server.As<IOPCCommon>()->SetClientName("x"), E_ACCESSDENIED);
  // With the switch off, any name and password do and nothing is stored.
  SetOPCServerSettings({.DA2Active = true, .SPActive = false});
  EXPECT_EQ(security->Logon("nobody", "x"), S_OK);
  // No interface tells who is logged on, so the test casts to the implementing class. The earlier
  // logoff already cleared operator, so a user found here could only come from the logon of
  // "nobody".
  EXPECT_TRUE(static_cast<TXMVOPCCOMServer*>(server.Get())->LoggedUser().IsEmpty());
}

TEST_F(XMVOPCCOMServer, WithoutUsersNobodyLogsOn) {
  auto server = Activate<IOPCServer>();
  // An empty user list lifts the logon requirement: the checked methods work with no Logon before
  // them.
  for (HRESULT result : CheckedCalls(*server)) EXPECT_TRUE(SUCCEEDED(result)) << std::hex << result;
  EXPECT_EQ(server.As<IOPCSecurityPrivate>()->Logon("anyone", "anything"), S_OK);
}

TEST_F(XMVOPCCOMServer, LogoffWithoutLogonJournalsTheNamelessText) {
  AddUser("operator", "secret");
  auto security = Activate<IOPCSecurityPrivate>();
  // Logging off with nobody logged on is no error. It still writes an entry, in a wording without
  // the quoted user name.
  EXPECT_EQ(security->Logoff(), S_OK);
  EXPECT_EQ(FJournal.Count("Пользователь вышел из системы на OPC-сервере"), 1u)
      << testing::PrintToString(FJournal.Texts());
}

TEST_F(XMVOPCCOMServer, GroupsByNameHandleAndScope) {
  auto server = Activate<IOPCServer>();
  uint32_t handle = 0, rate = 0;
  TComPtr<IUnknown> unnamed, held, other;
  // The empty name asks the server to invent one. The requested 500 ms comes back as 1000 in the
  // revised rate.
  ASSERT_EQ(server->AddGroup("", true, 500, 7, nullptr, nullptr, 0, handle, rate, IUnknown::IID,
                             unnamed.ReleaseAndGetAddressOf()),
            S_OK);
  // Handles are counted from 1, which leaves 0 free to mean that there is no group.
  EXPECT_EQ(handle, 1u);
  EXPECT_EQ(rate, 1000u) << "an empty group cannot be faster than 1000 ms";
  ASSERT_EQ(server->AddGroup("Main", true, 1000, 8, nullptr, nullptr, 0, handle, rate, IUnknown::IID,
                             held.ReleaseAndGetAddressOf()),
            S_OK);
  EXPECT_EQ(handle, 2u);
  // Refused without any change: a duplicate name, a deadband other than 0, an interface the group lacks.
  const float half = 0.5f, nan = std::numeric_limits<float>::quiet_NaN();
  // Names must be unique within the server; the handle and rate asked for play no part in this
  // refusal.
  EXPECT_EQ(server->AddGroup("Main", true, 1000, 9, nullptr, nullptr, 0, handle, rate, IUnknown::IID,
                             other.ReleaseAndGetAddressOf()),
            OPC_E_DUPLICATENAME);
  EXPECT_EQ(server->AddGroup("x", true, 1000, 9, nullptr, &half, 0, handle, rate, IUnknown::IID,
                             other.ReleaseAndGetAddressOf()),
            E_INVALIDARG);
  // NaN is neither below nor above 0, so a check written as a range test would let it through.
  // This case pins down that it is refused like 0.5.
  EXPECT_EQ(server->AddGroup("x", true, 1000, 9, nullptr, &nan, 0, handle, rate, IUnknown::IID,
                             other.ReleaseAndGetAddressOf()),
            E_INVALIDARG);
  // The name and parameters are acceptable here and only the interface is not. A group made before
  // the interface is asked for must not stay behind, which the listing and the group count below
  // would show.
  EXPECT_EQ(server->AddGroup("x", true, 1000, 9, nullptr, nullptr, 0, handle, rate, IOPCShutdown::IID,
                             other.ReleaseAndGetAddressOf()),
            E_NOINTERFACE);
  EXPECT_FALSE(other);
  // The handle held 2 after "Main" was added, so 0 proves that a refusal clears the out value
  // instead of leaving the old one.
  EXPECT_EQ(handle, 0u);

  TComPtr<IEnumString> names;
  ASSERT_EQ(server->CreateGroupEnumerator(OPC_ENUM_ALL, IEnumString::IID,
                                          reinterpret_cast<void**>(names.ReleaseAndGetAddressOf())),
            S_OK);
  std::vector<std::string> listed;
  // Ten names are asked for and two exist, so the enumerator delivers the two and reports S_FALSE
  // for the shortfall.
  EXPECT_EQ(names->Next(10, listed, nullptr), S_FALSE);
  ASSERT_EQ(listed.size(), 2u);
  // The group added without a name got a GUID as its name. The listing follows the order in which
  // the groups were added.
  EXPECT_TRUE(TryStringToGUID(listed[0]).has_value()) << listed[0];
  EXPECT_EQ(listed[1], "Main");
  TOPCServerStatus status;
  ASSERT_EQ(server->GetStatus(status), S_OK);
  // Two groups after six AddGroup calls: the four refused ones left nothing behind.
  EXPECT_EQ(status.dwGroupCount, 2u);

  // Still held by the client: removed from the list, alive outside it.
  EXPECT_EQ(server->RemoveGroup(2, false), OPC_S_INUSE);
  EXPECT_EQ(server->GetGroupByName("Main", IUnknown::IID, other.ReleaseAndGetAddressOf()), E_INVALIDARG);
  // The handle is dead after the first removal, so repeating the call is an error and not a second
  // OPC_S_INUSE.
  EXPECT_EQ(server->RemoveGroup(2, false), E_INVALIDARG);
  // Forcing the removal does not make an unknown handle acceptable.
  EXPECT_EQ(server->RemoveGroup(0, true), E_INVALIDARG);
  // With the client's pointer released first, the removal below finds no outside reference and
  // gives plain S_OK.
  unnamed.Reset();
  EXPECT_EQ(server->RemoveGroup(1, false), S_OK);
  // Both groups are removed by now, so even OPC_ENUM_ALL has nothing to list and answers S_FALSE,
  // as the two public scopes do.
  for (uint32_t scope : {OPC_ENUM_PUBLIC_CONNECTIONS, OPC_ENUM_PUBLIC, OPC_ENUM_ALL}) {
    TComPtr<IEnumUnknown> groups;
    EXPECT_EQ(server->CreateGroupEnumerator(scope, IEnumUnknown::IID,
                                            reinterpret_cast<void**>(groups.ReleaseAndGetAddressOf())),
              S_FALSE);
    ASSERT_TRUE(groups) << "an empty enumerator is handed out too";
  }
  EXPECT_EQ(server->CreateGroupEnumerator(OPC_ENUM_ALL, IOPCServer::IID, other.ReleaseAndGetAddressOf()),
            E_NOINTERFACE);
}

// The interface each point of a container calls, as its enumerator hands the points out; the
// enumerated point is the one FindConnectionPoint gives.
std::vector<std::string> EnumeratedPoints(IConnectionPointContainer& aContainer) {
  TComPtr<IEnumConnectionPoints> points;
  EXPECT_EQ(aContainer.EnumConnectionPoints(points), S_OK);
  // ASSERT macros need a void function, so a missing enumerator is reported by EXPECT above and
  // this return avoids using a null pointer.
  if (!points) return {};
  std::vector<TComPtr<IConnectionPoint>> handedOut;
  // The starting 7 is a stale value that Next has to overwrite with the real count.
  uint32_t fetched = 7;
  // Three points are asked for and the containers tested here have one, so the answer is S_FALSE
  // with a count of 1.
  EXPECT_EQ(points->Next(3, handedOut, &fetched), S_FALSE);
  EXPECT_EQ(fetched, handedOut.size());
  std::vector<std::string> iids;
  for (const auto& point : handedOut) {
    std::string iid;
    point->GetConnectionInterface(iid);
    TComPtr<IConnectionPoint> found;
    EXPECT_EQ(aContainer.FindConnectionPoint(iid, found), S_OK);
    EXPECT_TRUE(found == point) << iid;
    iids.push_back(iid);
  }
  // The protocol: past the end nothing more, a reset starts again, a clone goes on from its place.
  EXPECT_EQ(points->Next(1, handedOut, nullptr), S_FALSE);
  // Next has already reached the end, so there is nothing to skip.
  EXPECT_EQ(points->Skip(1), S_FALSE);
  EXPECT_EQ(points->Reset(), S_OK);
  // After the reset, one skip passes over the single point and succeeds, which leaves the
  // enumerator at its end again.
  EXPECT_EQ(points->Skip(1), S_OK);
  TComPtr<IEnumConnectionPoints> clone;
  EXPECT_EQ(points->Clone(clone), S_OK);
  // The clone was taken at the end, so it needs its own reset before Next can hand out the point
  // with S_OK.
  EXPECT_EQ(clone->Reset(), S_OK);
  std::vector<TComPtr<IConnectionPoint>> again;
  EXPECT_EQ(clone->Next(1, again, nullptr), S_OK);
  return iids;
}

TEST_F(XMVOPCCOMServer, EachContainerEnumeratesItsOneConnectionPoint) {
  auto server = Activate<IOPCServer>();
  EXPECT_EQ(EnumeratedPoints(*server.As<IConnectionPointContainer>()),
            std::vector<std::string>{std::string(IOPCShutdown::IID)});
  uint32_t handle = 0, rate = 0;
  TComPtr<IConnectionPointContainer> group;
  // The group is requested directly by its container interface, so no further query is needed to
  // enumerate its points.
  ASSERT_EQ(server->AddGroup("g", true, 1000, 1, nullptr, nullptr, 0, handle, rate, IConnectionPointContainer::IID,
                             group.ReleaseAndGetAddressOf()),
            S_OK);
  EXPECT_EQ(EnumeratedPoints(*group), std::vector<std::string>{std::string(IOPCDataCallback::IID)});
  uint32_t buffer = 0, size = 0;
  TComPtr<IConnectionPointContainer> subscription;
  // Event subscriptions come from the same server object, through its IOPCEventServer interface.
  ASSERT_EQ(server.As<IOPCEventServer>()->CreateEventSubscription(true, 0, 0, 1, IConnectionPointContainer::IID,
                                                                  subscription.ReleaseAndGetAddressOf(), buffer, size),
            S_OK);
  EXPECT_EQ(EnumeratedPoints(*subscription), std::vector<std::string>{std::string(IOPCEventSink::IID)});
  // A group cut off from its client by a forced removal answers nothing more.
  ASSERT_EQ(server->RemoveGroup(handle, true), S_OK);
  TComPtr<IEnumConnectionPoints> points;
  // The client still holds the group, so the pointer can be called, but the call reports the cut
  // connection and leaves the out pointer empty.
  EXPECT_EQ(group->EnumConnectionPoints(points), CO_E_OBJNOTCONNECTED);
  EXPECT_FALSE(points);
}

// Besides the server, the group, the event subscription, the two browsers and the three
// enumerators have their classes: a client may make each through the layer while the program
// is registered. Made so, an object has no server object behind it and reaches no model object.
TEST_F(XMVOPCCOMServer, TheObjectClassesAreMadeByTheirFactoriesWhileRegistered) {
  struct TClass {
    std::string ClassID;
    std::string ClassName;
    TIID Interface;
  };
  // The group, subscription and browser classes have class IDs of their own, while the three
  // enumerators use the ID of their interface as class ID.
  const TClass classes[] = {
      {CLASS_XMVOPCDA2Group, "TXMVOPCDA2Group", IOPCGroupStateMgt::IID},
      {CLASS_XMVOPCAEEventSubscription, "TXMVOPCAEEventSubscription", IOPCEventSubscriptionMgt::IID},
      {CLASS_XMVOPCHDABrowser, "TXMVOPCHDABrowser", IOPCHDA_Browser::IID},
      {CLASS_XMVOPCAEEventAreaBrowser, "TXMVOPCAEEventAreaBrowser", IOPCEventAreaBrowser::IID},
      {std::string(IEnumString::IID), "TEnumString", IEnumString::IID},
      {std::string(IEnumUnknown::IID), "TEnumUnknown", IEnumUnknown::IID},
      {std::string(IEnumOPCItemAttributes::IID), "TEnumOPCItemAttributes", IEnumOPCItemAttributes::IID},
  };
  // Kept in a local so that begin and end below belong to the same vector.
  const std::vector<TServerClass> registered = ServerClasses();
  for (const TClass& c : classes) {
    SCOPED_TRACE(c.ClassName);
    const auto found = std::find_if(registered.begin(), registered.end(),
                                    [&](const TServerClass& aClass) { return aClass.ClassID == c.ClassID; });
    // ASSERT stops the test here, since the iterator is dereferenced right after.
    ASSERT_NE(found, registered.end());
    EXPECT_EQ(found->ClassName, c.ClassName);
    EXPECT_EQ(found->Description, "Kavex");
    TComPtr<IUnknown> object;
    EXPECT_EQ(CreateInstance(c.ClassID, "", c.Interface, object.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_TRUE(object);
  }

  // The interface ID follows from the type of the pointer passed in, so a caller cannot mismatch
  // the two. A failed ASSERT leaves just the lambda; the test itself goes on.
  auto make = [](const std::string& aClassID, auto& aObject) {
    using TInterface = std::remove_reference_t<decltype(*aObject)>;
    ASSERT_EQ(CreateInstance(aClassID, "", TInterface::IID, aObject.ReleaseAndGetAddressOf()), S_OK);
  };
  // A group without a server object: no state to tell, no parameter to reach.
  TComPtr<IOPCGroupStateMgt> group;
  make(CLASS_XMVOPCDA2Group, group);
  uint32_t rate = 0, locale = 0, client = 0, server = 0;
  int32_t active = 0, bias = 0;
  float deadband = 0;
  std::string name;
  // The object exists and answers, but without a server behind it the call reports E_FAIL.
  EXPECT_EQ(group->GetState(rate, active, name, bias, deadband, locale, client, server), E_FAIL);
  EXPECT_EQ(group->SetName("g"), E_FAIL);
  // A subscription keeps its state.
  TComPtr<IOPCEventSubscriptionMgt> subscription;
  make(CLASS_XMVOPCAEEventSubscription, subscription);
  const bool on = true;
  const uint32_t bufferTime = 1000;
  uint32_t revisedBuffer = 0, revisedSize = 0, buffer = 0, size = 0;
  // State and buffer time are passed by pointer and set; the null pointer gives no maximum size.
  // The 5 is the client's own handle, read back below.
  EXPECT_EQ(subscription->SetState(&on, &bufferTime, nullptr, 5, revisedBuffer, revisedSize), S_OK);
  ASSERT_EQ(subscription->GetState(active, buffer, size, client), S_OK);
  // An active state is reported as -1, so code that reads it should test for nonzero and not
  // compare with 1.
  EXPECT_EQ(active, -1);
  EXPECT_EQ(buffer, 1000u);
  EXPECT_EQ(client, 5u);
  // Browsers see nothing; enumerators are empty.
  TComPtr<IOPCHDA_Browser> browser;
  make(CLASS_XMVOPCHDABrowser, browser);
  TComPtr<IEnumString> names;
  EXPECT_EQ(browser->GetEnum(OPCHDA_FLAT, names), S_FALSE);
  TComPtr<IOPCEventAreaBrowser> areas;
  make(CLASS_XMVOPCAEEventAreaBrowser, areas);
  // S_FALSE still comes with an enumerator: names is used right below without a null check.
  EXPECT_EQ(areas->BrowseOPCAreas(OPC_AREA, "", names), S_FALSE);
  std::vector<std::string> strings;
  EXPECT_EQ(names->Next(1, strings, nullptr), S_FALSE);
  TComPtr<IEnumOPCItemAttributes> attributes;
  make(std::string(IEnumOPCItemAttributes::IID), attributes);
  std::vector<TOPCItemAttributes> elements;
  uint32_t fetched = 0;
  EXPECT_EQ(attributes->Next(1, elements, fetched), S_FALSE);

  // Without the program's registration records none of them is there.
  TXMVOPCCOMServer::UnregisterXMVOPCCOMServer();
  // IUnknown is asked for this time, so the refusal cannot be blamed on an interface the object
  // lacks.
  for (const TClass& c : classes) {
    TComPtr<IUnknown> object;
    EXPECT_EQ(CreateInstance(c.ClassID, "", IUnknown::IID, object.ReleaseAndGetAddressOf()), REGDB_E_CLASSNOTREG)
        << c.ClassName;
  }
}

TEST_F(XMVOPCCOMServer, LocaleAndClientName) {
  auto common = Activate<IOPCCommon>();
  std::vector<uint32_t> locales;
  ASSERT_EQ(common->QueryAvailableLocaleIDs(locales), S_OK);
  // One locale is offered, and it is the one SetLocaleID accepts; 0x409 is refused below with
  // E_INVALIDARG.
  EXPECT_EQ(locales, std::vector<uint32_t>{127});
  EXPECT_EQ(common->SetLocaleID(0x409), E_INVALIDARG);
  EXPECT_EQ(common->SetLocaleID(127), S_OK);
  EXPECT_EQ(common->SetClientName("SCADA"), S_OK);
  // The name is not readable through an interface, so the test looks into the implementing class.
  EXPECT_EQ(static_cast<TXMVOPCCOMServer*>(common.Get())->ClientName(), "SCADA");
}

// Each client's first sink hears the reason once, however many it advised.
TEST_F(XMVOPCCOMServer, ShutdownNoticeGoesToTheFirstSinkOfEachClient) {
  auto first = Activate<IConnectionPointContainer>();
  auto second = Activate<IConnectionPointContainer>();
  // This client advises no sink. The notice has to pass over it, and it still counts among the
  // three live servers at the end.
  auto quiet = Activate<IOPCServer>();
  TComPtr<IConnectionPoint> point;
  // A point exists only for an interface the server calls on its clients; IOPCServer is one the
  // clients call.
  EXPECT_EQ(first->FindConnectionPoint(IOPCServer::IID, point), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(first->FindConnectionPoint(IOPCShutdown::IID, point), S_OK);
  auto sink = MakeObject<TShutdownSink>();
  auto spare = MakeObject<TShutdownSink>();
  uint32_t cookie = 0;
  ASSERT_EQ(point->Advise(static_cast<IOPCShutdown*>(sink.Get()), cookie), S_OK);
  // The second sink goes to the same point and is accepted, which makes its silence below a matter
  // of the notice and not of a failed Advise. The cookie may be overwritten because the test never
  // unadvises.
  ASSERT_EQ(point->Advise(static_cast<IOPCShutdown*>(spare.Get()), cookie), S_OK);
  ASSERT_EQ(second->FindConnectionPoint(IOPCShutdown::IID, point), S_OK);
  auto other = MakeObject<TShutdownSink>();
  ASSERT_EQ(point->Advise(static_cast<IOPCShutdown*>(other.Get()), cookie), S_OK);

  // One call serves the clients of several server objects: sink and other hang on different
  // servers and both get the text.
  RequestOPCClientsShutdown(OPCShutdownServiceStopped);
  EXPECT_EQ(sink->Reasons(), std::vector<std::string>{"Kavex Merovia service stopped"});
  EXPECT_TRUE(spare->Reasons().empty());
  EXPECT_EQ(other->Reasons(), std::vector<std::string>{"Kavex Merovia service stopped"});
  EXPECT_EQ(XMVOPCCOMServers().size(), 3u) << "the objects live on until their clients let go";
}

// A client on another thread is served on the main thread: its call waits until the main
// thread takes it.
TEST_F(XMVOPCCOMServer, CallsFromAnotherThreadRunOnTheMainThread) {
  auto common = Activate<IOPCCommon>();
  auto call = std::async(std::launch::async, [&] { return common->SetClientName("from a thread"); });
  // The dispatcher has not been run yet, so the call cannot have finished however fast the other
  // thread is; a ready future here would mean it ran on the wrong thread.
  EXPECT_EQ(call.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // The last argument runs the dispatcher for 10 ms per round while waiting. Blocking on the
  // future instead would never end, since this thread is the one that has to serve the call.
  ASSERT_TRUE(test::WaitUntil([&] { return call.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                              "the call handed to the main thread", std::chrono::seconds(30),
                              [&] { FDispatcher->ProcessFor(std::chrono::milliseconds(10)); }));
  EXPECT_EQ(call.get(), S_OK);
  EXPECT_EQ(static_cast<TXMVOPCCOMServer*>(common.Get())->ClientName(), "from a thread");
  // The last reference let go on that thread: the object leaves the list on the main thread.
  auto release = std::async(std::launch::async, [held = std::move(common)]() mutable { held.Reset(); });
  // The pointer was moved into the task, so this thread holds no reference any more and the Reset
  // over there drops the last one. It too needs the dispatcher running here to finish.
  ASSERT_TRUE(
      test::WaitUntil([&] { return release.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                      "the release handed to the main thread", std::chrono::seconds(30),
                      [&] { FDispatcher->ProcessFor(std::chrono::milliseconds(10)); }));
  EXPECT_TRUE(XMVOPCCOMServers().empty());
}

// The program's own OPC client terminal reaches the server in the process, logging on with the
// terminal's user.
TEST_F(XMVOPCCOMServer, TheProgramsOwnClientConnectsAndLogsOn) {
  AddUser("operator", "secret");
  TCommunicationTerminalOPC terminal;
  // The terminal takes the class as a GUID value, while the constant holds its text form.
  terminal.SetClassID(StringToGUID(CLASS_XMVOPCCOMServer));
  terminal.SetUsePrivateSecurity(true);
  terminal.SetUsername("operator");
  terminal.SetPassword("wrong");
  try {
    terminal.ConnectDA();
    FAIL() << "a wrong password connected";
  } catch (const EOleSysError& e) {
    // The terminal turns the failed logon into an exception that carries the server's result code
    // unchanged.
    EXPECT_EQ(e.ErrorCode(), E_ACCESSDENIED);
  }
  // The server was already activated when the logon failed, so the terminal has to let go of it
  // for the list to be empty.
  EXPECT_TRUE(XMVOPCCOMServers().empty());
  terminal.SetPassword("secret");
  // The same terminal object is used again: a failed attempt must not prevent a later one with the
  // right password.
  terminal.ConnectDA();
  ASSERT_EQ(XMVOPCCOMServers().size(), 1u);
  // The list hands out a more general type, so the cast is checked at run time and a null result
  // fails the test.
  auto* server = dynamic_cast<TXMVOPCCOMServer*>(XMVOPCCOMServers().front());
  ASSERT_NE(server, nullptr);
  EXPECT_FALSE(server->LoggedUser().IsEmpty());
  TOPCServerStatus status;
  EXPECT_EQ(terminal.OPCDAServer()->GetStatus(status), S_OK);
  terminal.DisconnectDA();
  // The terminal held the one reference to the server, so disconnecting also destroys it.
  EXPECT_TRUE(XMVOPCCOMServers().empty());
}

}  // namespace
}  // namespace km
