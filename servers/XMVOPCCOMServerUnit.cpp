/*
 * Keeps the state of one client's server object: the logged-on user, the locale, the data-access
 * groups and the event subscriptions. Calls that touch this state run on the main thread through
 * OPCCallOnMainThread; most then test that their side of the server is switched on and that the
 * user is authorized, before anything changes. Device updates arrive through UpdateDataAccess2 and
 * UpdateAlarmsEvents and are passed on to groups and subscriptions. Groups are held by reference,
 * subscriptions by plain pointer, so the two lists are walked differently. The end of the code
 * describes the classes for the object layer and makes their objects.
 */
#include "servers/XMVOPCCOMServerUnit.h"

#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/JournalUnit.h"
#include "model/ParameterUnit.h"
#include "model/ThresholdUnit.h"
#include "model/UserUnit.h"
#include "platform/Clock.h"
#include "platform/MainThreadDispatcher.h"
#include "servers/OPCBrowsersUnit.h"
#include "servers/OPCEnumeratorsUnit.h"
#include "servers/OPCServerSettingsUnit.h"
#include "servers/OPCUtilsUnit.h"
#include "servers/XMVOPCAEEventSubscriptionUnit.h"
#include "servers/XMVOPCDA2GroupUnit.h"

#include <algorithm>
#include <functional>

namespace km {

namespace {

// The one locale QueryAvailableLocaleIDs offers, and so the only one SetLocaleID accepts: 127
// passes, 1033 gives E_INVALIDARG.
constexpr uint32_t kLocaleNeutral = 127;

// True when protection is switched off in the settings or when there are no users to check
// against. Authorized and ObjectAccessible then let everybody through, and Logon accepts any name
// and password.
bool SecurityOpen() { return !OPCServerSettings().SPActive || !Users || Users->Empty(); }

// The window whose access decides whether a model object may be reached; nothing for objects
// of other kinds (which anybody reaches) and for model objects that no window holds.
template <class TObject>
bool WindowOf(const IGUIDAble* aObject, TDevicesTreeFrameRef& aWindow) {
  // The result tells only that the object is of kind TObject. It is true even when no window holds
  // the object, and aWindow is then null; ObjectAccessible treats that case apart from an object
  // of another kind.
  if (const auto* object = dynamic_cast<const TObject*>(aObject)) {
    aWindow = FindDevicesTreeFrame(*object);
    return true;
  }
  return false;
}

}  // namespace

// The shared link outlives this object for whoever still holds it: the destructor sets its Server
// to null, which shows holders that the server is gone. The object also enters the list of servers
// as a plain pointer, so it has to leave that list before it dies.
TXMVOPCCOMServer::TXMVOPCCOMServer()
    : FServerLink(std::make_shared<TXMVOPCServerLink>(TXMVOPCServerLink{this})),
      FShutdownRequestConnectionPoint(MakeObject<TConnectionPoint>(std::string(IOPCShutdown::IID))),
      FStarted(UnixMsToLocalDateTime(NowUnixMs())) {
  RegisterOPCServerObject(this);
  if (Journal) Journal->JournalOPCServerStarted();
}

TXMVOPCCOMServer::~TXMVOPCCOMServer() {
  // A client on another thread may let the object go while the main thread tells it of a poll:
  // it leaves the list on the main thread, after that call.
  // Groups a client still holds (in the list or removed from it) outlive the object: they
  // lose it there too, between two of their calls.
  auto leave = [this] {
    UnregisterOPCServerObject(this);
    FServerLink->Server = nullptr;
  };
  // On the main thread the work is called directly; from another thread the destructor waits until
  // it has run there, as the lambda uses this object.
  if (MainThread().IsMainThread())
    leave();
  else
    MainThread().Synchronize(leave);
  // Clients may still hold these groups after the list lets them go, so each is marked as removed,
  // as RemoveGroup does.
  for (const auto& group : FDA2Groups) group->Removed = true;
  FDA2Groups.clear();
  if (Journal) Journal->JournalOPCServerStopped();
}

// ---- Checks ----

bool TXMVOPCCOMServer::Authorized() const {
  // With protection off nobody has to log on, so the stored user is not looked at.
  if (SecurityOpen()) return true;
  if (FLoggedUser.IsEmpty()) return false;
  // Only the GUID of the user is kept and it is looked up on each call. A user who is deleted or
  // loses the permission is therefore refused from the next call on, without logging off.
  const TUserPtr user = FindUserByGUID(FLoggedUser);
  return user && user->PermissionPresent(TUserPermission::upOPCServerAccess);
}

// Decides whether the client may reach an object. Being authorized comes first; then the window
// that holds the object is compared with the user's rights. BROWSE calls, item properties and
// event translation all go through here.
bool TXMVOPCCOMServer::ObjectAccessible(const IGUIDAble* aObject) const {
  if (SecurityOpen()) return true;
  if (!Authorized()) return false;
  TDevicesTreeFrameRef window;
  // The tests stop at the first kind that fits, and that one fills the window. If none fits, the
  // object is no device, channel, parameter or threshold, and an authorized user may reach it.
  if (!WindowOf<TDevice>(aObject, window) && !WindowOf<TChannel>(aObject, window) &&
      !WindowOf<TParameter>(aObject, window) && !WindowOf<TThreshold>(aObject, window))
    return true;
  const TUserPtr user = FindUserByGUID(FLoggedUser);
  if (!user) return false;
  // No window holds the object, so no single right can cover it: only administrators and users
  // with access to all objects get it.
  if (!window) return user->Admin() || user->AllObjects();
  return user->ObjectAccessible(window->GUID());
}

// The three switches are read from the settings on each call, so a change takes effect at the
// client's next request, even for objects made earlier.
bool TXMVOPCCOMServer::DA2Active() { return OPCServerSettings().DA2Active; }
bool TXMVOPCCOMServer::HDAActive() { return OPCServerSettings().HDAActive; }
bool TXMVOPCCOMServer::AEActive() { return OPCServerSettings().AEActive; }

// Returns the position of the listed group with exactly this name, or -1. Groups marked as removed
// are passed over, so their names are free for new groups. The position is good only until the
// list changes.
int TXMVOPCCOMServer::GetDA2GroupIndex(const std::string& aName) const {
  for (size_t i = 0; i < FDA2Groups.size(); ++i)
    if (!FDA2Groups[i]->Removed && FDA2Groups[i]->Name == aName) return static_cast<int>(i);
  return -1;
}

int TXMVOPCCOMServer::GetDA2GroupIndex(uint32_t aServerHandle) const {
  for (size_t i = 0; i < FDA2Groups.size(); ++i)
    if (!FDA2Groups[i]->Removed && FDA2Groups[i]->ServerHandle == aServerHandle) return static_cast<int>(i);
  return -1;
}

// Adds the group as it is, without the checks of AddGroup: the caller sees to a unique name and
// server handle.
void TXMVOPCCOMServer::AddDA2Group(const TComPtr<TXMVOPCDA2Group>& aGroup) { FDA2Groups.push_back(aGroup); }

void TXMVOPCCOMServer::UpdateDataAccess2(TDevice& aDevice) {
  // A group may remove itself from its callback: the list is walked over a copy.
  const auto groups = FDA2Groups;
  // The copy holds references, so a group that leaves the list during the walk stays alive until
  // the end and still gets this update.
  for (const auto& group : groups) group->Update(aDevice);
}

void TXMVOPCCOMServer::UpdateAlarmsEvents(TDevice& aDevice) {
  // No reference is taken here: one let go on a client's thread may already be on its way out,
  // waiting for this thread to take it off the list. A client may also let one go from its event
  // sink: only those still listed are told.
  const auto subscriptions = FAEEventSubscriptions;
  // Each pointer from the copy is looked up in the live list before it is used. One that has left
  // may already be destroyed, so it is only compared and never followed.
  for (TXMVOPCAEEventSubscription* subscription : subscriptions)
    if (std::find(FAEEventSubscriptions.begin(), FAEEventSubscriptions.end(), subscription) !=
        FAEEventSubscriptions.end())
      subscription->Update(aDevice);
}

// ---- IOPCSecurityPrivate ----

HRESULT TXMVOPCCOMServer::IsAvailablePriv(bool& aAvailable) {
  aAvailable = true;
  return S_OK;
}

HRESULT TXMVOPCCOMServer::Logon(const std::string& aUserID, const std::string& aPassword) {
  return OPCCallOnMainThread([&]() -> HRESULT {
    // No user is recorded here. If protection is switched on later, the client has to log on
    // again.
    if (SecurityOpen()) return S_OK;
    const TUserPtr user = FindUserByCredentials(aUserID, aPassword);
    // Wrong credentials and a missing permission give the same answer. A failed attempt leaves an
    // earlier logon in force.
    if (!user || !user->PermissionPresent(TUserPermission::upOPCServerAccess)) return E_ACCESSDENIED;
    if (Journal) Journal->JournalOPCServerUserLoggedIn(user.get());
    FLoggedUser = user->GUID();
    return S_OK;
  });
}

HRESULT TXMVOPCCOMServer::Logoff() {
  return OPCCallOnMainThread([&]() -> HRESULT {
    // The user is looked up before the GUID is cleared, for the journal's sake. With nobody logged
    // on, or the user deleted since, the journal gets null and the call still succeeds.
    const TUserPtr user = FLoggedUser.IsEmpty() ? nullptr : FindUserByGUID(FLoggedUser);
    if (Journal) Journal->JournalOPCServerUserLoggedOut(user.get());
    FLoggedUser = TGUID::Empty();
    return S_OK;
  });
}

// ---- IOPCCommon ----

HRESULT TXMVOPCCOMServer::SetLocaleID(uint32_t aLcid) {
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!DA2Active()) return XMV_E_DA2INACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    std::vector<uint32_t> available;
    // This call repeats the two checks above and fills the list from which the requested locale
    // must come.
    if (FAILED(QueryAvailableLocaleIDs(available))) return E_FAIL;
    if (std::find(available.begin(), available.end(), aLcid) == available.end()) return E_INVALIDARG;
    FLocaleID = aLcid;
    return S_OK;
  });
}

HRESULT TXMVOPCCOMServer::GetLocaleID(uint32_t& aLcid) {
  return OPCCallOnMainThread([&]() -> HRESULT {
    aLcid = FLocaleID;
    return S_OK;
  });
}

HRESULT TXMVOPCCOMServer::QueryAvailableLocaleIDs(std::vector<uint32_t>& aLcids) {
  return OPCCallOnMainThread([&]() -> HRESULT {
    aLcids.clear();
    if (!DA2Active()) return XMV_E_DA2INACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    aLcids.push_back(kLocaleNeutral);
    return S_OK;
  });
}

HRESULT TXMVOPCCOMServer::GetErrorString(HRESULT aError, std::string& aString) {
  aString = OPCErrorText(aError);
  return S_OK;
}

HRESULT TXMVOPCCOMServer::SetClientName(const std::string& aName) {
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!DA2Active()) return XMV_E_DA2INACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    FClientName = aName;
    return S_OK;
  });
}

// ---- IOPCServer ----

HRESULT TXMVOPCCOMServer::AddGroup(const std::string& aName, bool aActive, uint32_t aRequestedUpdateRate,
                                   uint32_t aClientGroup, const int32_t*, const float* aPercentDeadband, uint32_t,
                                   uint32_t& aServerGroup, uint32_t& aRevisedUpdateRate, TIID aIID, void** aGroup) {
  // The results are cleared before the null check and the other checks, so a failed call leaves no
  // stale handle or pointer behind.
  if (aGroup) *aGroup = nullptr;
  aServerGroup = 0;
  aRevisedUpdateRate = 0;
  if (aGroup == nullptr) return E_POINTER;
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!DA2Active()) return XMV_E_DA2INACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    // Asked of a group made for the purpose, before any state changes.
    auto group = MakeObject<TXMVOPCDA2Group>(this);
    TComPtr<IUnknown> asked;
    if (FAILED(group->QueryInterface(aIID, asked.ReleaseAndGetAddressOf()))) return E_NOINTERFACE;
    // A NaN counts as not 0.
    if (aPercentDeadband && !(*aPercentDeadband == 0.0f)) return E_INVALIDARG;
    // A group without a name gets the text of a new GUID, so several unnamed groups do not collide
    // at the duplicate check.
    const std::string name = aName.empty() ? TGUID::NewGUID().ToString() : aName;
    if (GetDA2GroupIndex(name) >= 0) return OPC_E_DUPLICATENAME;
    group->Name = name;
    group->Active = aActive;
    group->ClientHandle = aClientGroup;
    group->ServerHandle = GenerateGroupHandle();
    // The client may ask for a slower rate but not for one below the group's minimum: with a
    // minimum of 1000, a request for 250 becomes 1000 and one for 5000 stays. The result is
    // reported back as the revised rate.
    group->UpdateRate = std::max(group->CalculateMinimalUpdateRate(), aRequestedUpdateRate);
    FDA2Groups.push_back(group);
    aServerGroup = group->ServerHandle;
    aRevisedUpdateRate = group->UpdateRate;
    *aGroup = asked.Get();
    // The client's own reference. The list holds another, which is why a group can outlive its
    // place in the list.
    asked.Get()->AddRef();
    return S_OK;
  });
}

HRESULT TXMVOPCCOMServer::GetErrorString(HRESULT aError, uint32_t, std::string& aString) {
  return GetErrorString(aError, aString);
}

HRESULT TXMVOPCCOMServer::GetGroupByName(const std::string& aName, TIID aIID, void** aGroup) {
  if (aGroup == nullptr) return E_POINTER;
  *aGroup = nullptr;
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!DA2Active()) return XMV_E_DA2INACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    const int index = GetDA2GroupIndex(aName);
    if (index < 0) return E_INVALIDARG;
    // The query takes the reference the client receives, or fails if the group lacks the
    // interface.
    return FDA2Groups[static_cast<size_t>(index)]->QueryInterface(aIID, aGroup);
  });
}

// Like the event status, it is answered without a logon and with data access switched off, which
// shows as the suspended state.
HRESULT TXMVOPCCOMServer::GetStatus(TOPCServerStatus& aStatus) {
  return OPCCallOnMainThread([&]() -> HRESULT {
    aStatus = {};
    aStatus.ftStartTime = LocalDateTimeToFileTime(FStarted);
    aStatus.ftCurrentTime = UnixMsToFileTime(NowUnixMs());
    aStatus.ftLastUpdateTime = LocalDateTimeToFileTime(FDA2LastUpdated);
    aStatus.dwServerState = DA2Active() ? OPC_STATUS_RUNNING : OPC_STATUS_SUSPENDED;
    aStatus.dwGroupCount = static_cast<uint32_t>(FDA2Groups.size());
    aStatus.dwBandWidth = 0xFFFFFFFFu;
    aStatus.wMajorVersion = 2;
    aStatus.wMinorVersion = 0;
    aStatus.wBuildNumber = 0;
    aStatus.szVendorInfo = "Kavex";
    return S_OK;
  });
}

HRESULT TXMVOPCCOMServer::RemoveGroup(uint32_t aServerGroup, bool aForce) {
  return OPCCallOnMainThread([&]() -> HRESULT {
    // Handle 0 is refused without a search.
    const int index = aServerGroup == 0 ? -1 : GetDA2GroupIndex(aServerGroup);
    if (index < 0) return E_INVALIDARG;
    // A reference of its own: erasing the entry below might otherwise destroy the group while it
    // is still in use here.
    TComPtr<TXMVOPCDA2Group> group = FDA2Groups[static_cast<size_t>(index)];
    group->Removed = true;
    // The group leaves the list even when the answer is OPC_S_INUSE, so a second call with the
    // same handle gets E_INVALIDARG.
    FDA2Groups.erase(FDA2Groups.begin() + index);
    // The group lives on outside the list until its client lets it go.
    if (group->OtherReferences() > 0 && !aForce) return OPC_S_INUSE;
    // Reached when nobody else holds the group or when removal is forced; otherwise the group is
    // only marked as removed.
    group->Disconnected = true;
    return S_OK;
  });
}

HRESULT TXMVOPCCOMServer::CreateGroupEnumerator(uint32_t aScope, TIID aIID, void** aEnum) {
  if (aEnum == nullptr) return E_POINTER;
  *aEnum = nullptr;
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!DA2Active()) return XMV_E_DA2INACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    // Groups can be listed as objects or by name; the interface asked for picks which.
    if (aIID != IEnumUnknown::IID && aIID != IEnumString::IID) return E_NOINTERFACE;
    // There are no public groups.
    const bool listed = aScope == OPC_ENUM_PRIVATE_CONNECTIONS || aScope == OPC_ENUM_ALL_CONNECTIONS ||
                        aScope == OPC_ENUM_PRIVATE || aScope == OPC_ENUM_ALL;
    // Another scope, such as public groups, is no error: the enumerator is handed out empty.
    if (aIID == IEnumUnknown::IID) {
      auto enumerator = MakeObject<TEnumUnknown>();
      if (listed)
        for (const auto& group : FDA2Groups)
          if (!group->Removed) enumerator->Add(TComPtr<IUnknown>(static_cast<IOPCItemMgt*>(group.Get())));
      // The client's reference is taken here, before the local one goes, and an empty enumerator
      // is handed out too.
      OleCheck(enumerator->QueryInterface(aIID, aEnum));
      return EnumeratorResult(*enumerator);
    }
    auto enumerator = MakeObject<TEnumString>();
    if (listed)
      for (const auto& group : FDA2Groups)
        if (!group->Removed) enumerator->Add(group->Name);
    OleCheck(enumerator->QueryInterface(aIID, aEnum));
    return EnumeratorResult(*enumerator);
  });
}

// ---- IConnectionPointContainer ----

HRESULT TXMVOPCCOMServer::EnumConnectionPoints(TComPtr<IEnumConnectionPoints>& aEnum) {
  return EnumConnectionPointsOf({TComPtr<IConnectionPoint>(FShutdownRequestConnectionPoint.Get())}, aEnum);
}

HRESULT TXMVOPCCOMServer::FindConnectionPoint(TIID aIID, TComPtr<IConnectionPoint>& aPoint) {
  return FindConnectionPointOf({TComPtr<IConnectionPoint>(FShutdownRequestConnectionPoint.Get())}, aIID, aPoint);
}

// ---- Shutdown notice ----

void RequestOPCClientsShutdown(const std::string& aReason) {
  for (IOPCServerObject* object : XMVOPCCOMServers()) {
    auto* server = dynamic_cast<TXMVOPCCOMServer*>(object);
    if (!server) continue;
    // Only the first sink: a client that advised twice hears it once.
    const auto sinks = server->ShutdownRequestConnectionPoint().Sinks<IUnknown>();
    // A client that never advised cannot be told and is passed over, as is one whose sink lacks
    // IOPCShutdown.
    if (sinks.empty()) continue;
    if (auto shutdown = sinks.front().As<IOPCShutdown>()) shutdown->ShutdownRequest(aReason);
  }
}

// ---- The class in the object layer ----

namespace {

// A new object of the class as its IUnknown (through its interface TFirst).
template <class TObject, class TFirst>
TComPtr<IUnknown> NewObject() {
  // An object with several interfaces has several IUnknown bases, so the cast has to name one
  // path, the one through TFirst. The result takes its reference before the temporary from
  // MakeObject lets go at the end of the statement.
  return TComPtr<IUnknown>(static_cast<IUnknown*>(static_cast<TFirst*>(MakeObject<TObject>().Get())));
}

// A single-threaded class: made on the main thread, where its calls run.
template <class TObject, class TFirst>
TComPtr<IUnknown> NewObjectOnMainThread() {
  // Filled from inside the call on the main thread; it stays null if the object could not be made.
  TComPtr<IUnknown> object;
  OPCCallOnMainThread([&]() -> HRESULT {
    object = NewObject<TObject, TFirst>();
    return S_OK;
  });
  return object;
}

// Describes a helper class, which has no ProgID. The class ID is copied into a string that the
// registration test captures by value, so the test does not depend on the pointer passed in.
TServerClass ObjectClass(const char* aClassID, const char* aClassName, std::function<TComPtr<IUnknown>()> aFactory) {
  const std::string classID = aClassID;
  return {classID,   "", "Kavex", std::move(aFactory), [classID] { return XMVOPCCOMClassRegistered(classID); },
          aClassName};
}

}  // namespace

// The one list of the program's classes. Besides RegisterXMVOPCCOMServerClass, the registration
// code walks it to write and delete their records, so a class added here is covered by both.
// NewObjectOnMainThread suits classes whose calls run on the main thread; plain NewObject makes
// the object on the calling thread.
std::vector<TServerClass> XMVOPCCOMServerClasses() {
  return {
      {CLASS_XMVOPCCOMServer, XMVOPCCOMServerProgID, XMVOPCCOMServerDescription,
       NewObjectOnMainThread<TXMVOPCCOMServer, IOPCServer>,
       [] { return TXMVOPCCOMServer::XMVOPCCOMServerRegistered(); }, "TXMVOPCCOMServer"},
      ObjectClass(CLASS_XMVOPCDA2Group, "TXMVOPCDA2Group", NewObjectOnMainThread<TXMVOPCDA2Group, IOPCItemMgt>),
      ObjectClass(CLASS_XMVOPCAEEventSubscription, "TXMVOPCAEEventSubscription",
                  NewObjectOnMainThread<TXMVOPCAEEventSubscription, IOPCEventSubscriptionMgt>),
      ObjectClass(CLASS_XMVOPCHDABrowser, "TXMVOPCHDABrowser",
                  NewObjectOnMainThread<TXMVOPCHDABrowser, IOPCHDA_Browser>),
      ObjectClass(CLASS_XMVOPCAEEventAreaBrowser, "TXMVOPCAEEventAreaBrowser",
                  NewObjectOnMainThread<TXMVOPCAEEventAreaBrowser, IOPCEventAreaBrowser>),
      // An enumerator's class id is the id of the interface it implements. The string and
      // interface enumerators may be made on any thread.
      ObjectClass(IEnumString::IID.data(), "TEnumString", NewObject<TEnumString, IEnumString>),
      ObjectClass(IEnumUnknown::IID.data(), "TEnumUnknown", NewObject<TEnumUnknown, IEnumUnknown>),
      ObjectClass(IEnumOPCItemAttributes::IID.data(), "TEnumOPCItemAttributes",
                  NewObjectOnMainThread<TEnumXMVOPCDA2ItemAttributes, IEnumOPCItemAttributes>),
  };
}

void RegisterXMVOPCCOMServerClass() {
  // The list is built anew for each call, so its entries can be moved out.
  for (TServerClass& serverClass : XMVOPCCOMServerClasses()) RegisterServerClass(std::move(serverClass));
}

}  // namespace km
