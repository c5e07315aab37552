/*
 * Implements one OPC DA2 group: a list of items, each naming a parameter by GUID text, that a
 * client reads on request or receives through a data-change callback. Client calls on the items
 * and the settings are handed to the main thread, then refused in a fixed order (disconnected,
 * data access off where that matters, removed, bad arguments) before anything is touched. Items
 * keep no pointer to their parameter: each use resolves the text again, so a parameter that has
 * gone turns into an error code. After a device poll, Update decides whether the group is due and
 * OnDataChanged collects the values and calls the sink. The server object is reached through a
 * link that may yield nothing, so its result is tested before use.
 */
#include "servers/XMVOPCDA2GroupUnit.h"

#include "base/GUID.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "platform/Clock.h"
#include "servers/OPCEnumeratorsUnit.h"
#include "servers/OPCServerSettingsUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"

#include <algorithm>
#include <utility>

namespace km {

namespace {

// In milliseconds. CalculateMinimalUpdateRate starts from this value, so it is also the answer for
// a group without active items.
constexpr uint32_t kMinimalUpdateRateCeiling = 1000;
// The quality of a value the device's first poll has not brought yet.
constexpr uint16_t kQualityWaitingForInitialData = 0x20;

// Read afresh on each call, so switching data access off also reaches groups that already exist.
bool DA2Active() { return OPCServerSettings().DA2Active; }

// S_OK when every item succeeded, else S_FALSE.
HRESULT PerItemResult(const std::vector<HRESULT>& aErrors) {
  // Compares with S_OK itself, so another success code in one entry also gives S_FALSE. An empty
  // list would count as full success; the callers refuse empty requests before they get here.
  return std::all_of(aErrors.begin(), aErrors.end(), [](HRESULT aError) { return aError == S_OK; }) ? S_OK : S_FALSE;
}

// A deadband the client gave that is not exactly 0 (a NaN is not 0).
bool DeadbandRefused(const float* aPercentDeadband) { return aPercentDeadband && !(*aPercentDeadband == 0.0f); }

}  // namespace

// The type follows from the interface the parameter implements, floating point tested first.
// OPCCanonicalValue must test in the same order, or the announced type and the delivered value
// could differ. VT_EMPTY means the parameter has no numeric interface.
uint16_t OPCCanonicalDataType(const TParameter& aParameter) {
  if (dynamic_cast<const IDoubleParameter*>(&aParameter)) return VT_R8;
  if (dynamic_cast<const IIntegerParameter*>(&aParameter)) return VT_I8;
  return VT_EMPTY;
}

// An empty variant stands for a parameter without a numeric interface; TXMVOPCDA2Item::Read tests
// for it and then keeps its default of 0.
TVariant OPCCanonicalValue(const TParameter& aParameter) {
  if (const auto* value = dynamic_cast<const IDoubleParameter*>(&aParameter)) return TVariant(value->GetValue());
  if (const auto* value = dynamic_cast<const IIntegerParameter*>(&aParameter)) return TVariant(value->GetValue());
  return {};
}

// ---- Items ----

TXMVOPCDA2Item::TXMVOPCDA2Item(TXMVOPCDA2Group& aGroup, const TXMVOPCDA2Item& aItem)
    : Active(aItem.Active),
      ItemID(aItem.ItemID),
      ClientHandle(aItem.ClientHandle),
      ServerHandle(aItem.ServerHandle),
      FGroup(&aGroup) {}

// Fills the state with defaults first, so a failing item still hands out a defined value, the
// integer 0. The source argument is ignored: the value is the one the parameter holds now, and the
// device is not asked.
HRESULT TXMVOPCDA2Item::Read(TOPCItemState& aState, uint32_t) const {
  aState = {};
  aState.ftTimeStamp = LocalDateTimeToFileTime(0);
  aState.vDataValue = TVariant(int32_t{0});
  std::shared_ptr<TParameter> parameter;
  // The access test is switched off here because it is made below on the owning device, which must
  // be found first anyway.
  if (const HRESULT result = FGroup->ResolveItemID(ItemID, false, parameter); FAILED(result)) return result;
  const TDevice* device = parameter->OwnerDevice();
  if (device == nullptr) return OPC_E_UNKNOWNITEMID;
  if (!FGroup->ObjectAccessible(device)) return XMV_E_OBJECTINACCESSIBLE;
  aState.hClient = ClientHandle;
  // A device without a data timestamp leaves the default time set above.
  if (device->CurrentDataTimestamp() != 0) aState.ftTimeStamp = UnixMsToOPCFileTime(device->CurrentDataTimestamp());
  if (auto value = OPCCanonicalValue(*parameter); !value.IsEmpty()) aState.vDataValue = std::move(value);
  // Waiting here for the first poll would block the main thread, which the polling threads
  // hand their own updates to: until that poll ends the value is announced as not there yet.
  if (device->IsExchangeUp() && !device->FirstPollEvent().IsSet())
    aState.wQuality = kQualityWaitingForInitialData;
  else
    aState.wQuality = OPCParameterQuality(*parameter);
  // A value that is still awaited is a success too: only the quality tells the client that it
  // cannot be used yet.
  return S_OK;
}

// Describes the item for the enumerator. The requested type equals the canonical one, as no other
// type is accepted. When the text no longer leads to a parameter, both types keep their defaults
// and the rest is still reported.
TOPCItemAttributes TXMVOPCDA2Item::Export() const {
  TOPCItemAttributes attributes;
  attributes.szItemID = ItemID;
  attributes.bActive = Active;
  attributes.hClient = ClientHandle;
  attributes.hServer = ServerHandle;
  attributes.dwAccessRights = OPC_READABLE;
  attributes.vEUInfo = TVariant(int32_t{0});
  TGUID guid;
  if (TryStringToGUID(ItemID, guid))
    if (const auto parameter = FindParameter(guid))
      attributes.vtRequestedDataType = attributes.vtCanonicalDataType = OPCCanonicalDataType(*parameter);
  return attributes;
}

// ---- Group ----

TXMVOPCDA2Group::TXMVOPCDA2Group(TXMVOPCCOMServer* aServer)
    : FServerLink(aServer ? aServer->ServerLink() : nullptr),
      FDataCallbackConnectionPoint(MakeObject<TConnectionPoint>(std::string(IOPCDataCallback::IID), 1)) {}

TXMVOPCDA2Group::~TXMVOPCDA2Group() = default;

// FLastUpdate is in Unix milliseconds, with 0 for "no callback yet"; that 0 is passed on as 0 and
// not converted into a date in 1970.
TDateTime TXMVOPCDA2Group::LastUpdate() const { return FLastUpdate == 0 ? 0 : UnixMsToLocalDateTime(FLastUpdate); }

// A group whose server object is gone, or that never had one, reaches no object at all.
bool TXMVOPCDA2Group::ObjectAccessible(const IGUIDAble* aObject) const {
  const TXMVOPCCOMServer* server = Server();
  return server && server->ObjectAccessible(aObject);
}

// Text that is no GUID gives OPC_E_INVALIDITEMID, a GUID without a parameter OPC_E_UNKNOWNITEMID,
// and a parameter closed to the user XMV_E_OBJECTINACCESSIBLE when aAccessTest is set. aParameter
// is filled only with S_OK, and as a shared pointer it keeps the parameter alive while the caller
// works with it.
HRESULT TXMVOPCDA2Group::ResolveItemID(const std::string& aItemID, bool aAccessTest,
                                       std::shared_ptr<TParameter>& aParameter) const {
  aParameter.reset();
  TGUID guid;
  if (!TryStringToGUID(aItemID, guid)) return OPC_E_INVALIDITEMID;
  auto parameter = FindParameter(guid);
  if (!parameter) return OPC_E_UNKNOWNITEMID;
  if (aAccessTest && !ObjectAccessible(parameter.get())) return XMV_E_OBJECTINACCESSIBLE;
  aParameter = std::move(parameter);
  return S_OK;
}

// The shortest poll period among the devices of the active items, capped at 1000. Active items on
// devices polled every 500 and 2000 ms give 500; with the 2000 ms device alone the answer is 1000.
// Items whose parameter or device cannot be found do not count.
uint32_t TXMVOPCDA2Group::CalculateMinimalUpdateRate() const {
  uint32_t rate = kMinimalUpdateRateCeiling;
  for (const auto& item : FItems) {
    if (!item->Active) continue;
    TGUID guid;
    if (!TryStringToGUID(item->ItemID, guid)) continue;
    const auto parameter = FindParameter(guid);
    const TDevice* device = parameter ? parameter->OwnerDevice() : nullptr;
    if (device) rate = std::min(rate, static_cast<uint32_t>(device->PollPeriod()));
  }
  return rate;
}

// The index holds only until FItems changes, so callers look it up again for each handle and do
// not keep it.
int TXMVOPCDA2Group::GetItemIndex(uint32_t aHandle) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->ServerHandle == aHandle) return static_cast<int>(i);
  return -1;
}

// The common frame of the calls that take a list of server handles. aPairedSize is the length of
// the list that runs parallel to the handles; calls without one pass the handles' own length.
// aPerItem receives the index in FItems and the position in the request, which are generally
// different numbers. aDA2Check is false for calls that must work while data access is off.
template <class TPerItem>
HRESULT TXMVOPCDA2Group::ForEachHandle(const std::vector<uint32_t>& aServerHandles, size_t aPairedSize, bool aDA2Check,
                                       std::vector<HRESULT>& aErrors, TPerItem&& aPerItem) {
  aErrors.clear();
  if (aPairedSize != aServerHandles.size()) return E_INVALIDARG;
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (Disconnected) return CO_E_OBJNOTCONNECTED;
    if (aDA2Check && !DA2Active()) return XMV_E_DA2INACTIVE;
    if (Removed) return E_FAIL;
    if (aServerHandles.empty()) return E_INVALIDARG;
    // A handle that is not found keeps this code, and the remaining handles are still processed.
    aErrors.assign(aServerHandles.size(), OPC_E_INVALIDHANDLE);
    for (size_t i = 0; i < aServerHandles.size(); ++i) {
      // Looked up inside the loop because aPerItem may erase items. Removing the handles 5 and 5
      // again gives S_OK for the first and OPC_E_INVALIDHANDLE for the second, so the call as a
      // whole answers S_FALSE.
      const int index = GetItemIndex(aServerHandles[i]);
      if (index >= 0) aErrors[i] = aPerItem(static_cast<size_t>(index), i);
    }
    return PerItemResult(aErrors);
  });
}

// ---- IOPCItemMgt ----

HRESULT TXMVOPCDA2Group::CheckItems(const std::vector<TOPCItemDefinition>& aItems, bool aAdd,
                                    std::vector<TOPCItemResult>& aResults, std::vector<HRESULT>& aErrors) {
  // Serves both AddItems and ValidateItems, so an item that validates passes the same tests when
  // it is added. The lists are cleared before the checks: a refused call hands out empty lists, an
  // accepted one exactly one entry per requested item, in the same order.
  aResults.clear();
  aErrors.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (Disconnected) return CO_E_OBJNOTCONNECTED;
    if (!DA2Active()) return XMV_E_DA2INACTIVE;
    if (Removed) return E_FAIL;
    if (aItems.empty()) return E_INVALIDARG;
    aResults.assign(aItems.size(), {});
    aErrors.assign(aItems.size(), E_FAIL);
    for (size_t i = 0; i < aItems.size(); ++i) {
      const TOPCItemDefinition& definition = aItems[i];
      std::shared_ptr<TParameter> parameter;
      aErrors[i] = ResolveItemID(definition.ItemID, true, parameter);
      if (FAILED(aErrors[i])) continue;
      const uint16_t canonical = OPCCanonicalDataType(*parameter);
      // VT_EMPTY leaves the type to the server. Any other request must match exactly, since values
      // are not converted: VT_R8 for an integer parameter, whose type is VT_I8, gives
      // OPC_E_BADTYPE.
      if (definition.RequestedDataType != VT_EMPTY && definition.RequestedDataType != canonical) {
        aErrors[i] = OPC_E_BADTYPE;
        continue;
      }
      aResults[i].vtCanonicalDataType = canonical;
      aResults[i].dwAccessRights = OPC_READABLE;
      // Items are added one by one, so the good ones stay in the group when others in the same
      // request fail. The same item ID may be added several times; each gets its own server
      // handle, which is what later calls use to tell them apart.
      if (aAdd) {
        auto item = std::make_unique<TXMVOPCDA2Item>(*this);
        item->Active = definition.Active;
        item->ItemID = definition.ItemID;
        item->ServerHandle = GenerateItemHandle();
        item->ClientHandle = definition.ClientHandle;
        aResults[i].hServer = item->ServerHandle;
        FItems.push_back(std::move(item));
      }
    }
    return PerItemResult(aErrors);
  });
}

HRESULT TXMVOPCDA2Group::AddItems(const std::vector<TOPCItemDefinition>& aItems, std::vector<TOPCItemResult>& aResults,
                                  std::vector<HRESULT>& aErrors) {
  return CheckItems(aItems, true, aResults, aErrors);
}

// The unnamed flag has no effect. Nothing is stored, so no server handle is generated.
HRESULT TXMVOPCDA2Group::ValidateItems(const std::vector<TOPCItemDefinition>& aItems, bool,
                                       std::vector<TOPCItemResult>& aResults, std::vector<HRESULT>& aErrors) {
  return CheckItems(aItems, false, aResults, aErrors);
}

HRESULT TXMVOPCDA2Group::RemoveItems(const std::vector<uint32_t>& aServerHandles, std::vector<HRESULT>& aErrors) {
  // Items can be taken away while data access is switched off.
  return ForEachHandle(aServerHandles, aServerHandles.size(), false, aErrors, [&](size_t aIndex, size_t) {
    // Later items move down by one, which is harmless because ForEachHandle searches for each
    // handle anew.
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(aIndex));
    return S_OK;
  });
}

HRESULT TXMVOPCDA2Group::SetActiveState(const std::vector<uint32_t>& aServerHandles, bool aActive,
                                        std::vector<HRESULT>& aErrors) {
  return ForEachHandle(aServerHandles, aServerHandles.size(), true, aErrors, [&](size_t aIndex, size_t) {
    // An inactive item answers E_FAIL to Read, is left out of callbacks and no longer counts for
    // the minimal update rate. The group's present UpdateRate is not recalculated here.
    FItems[aIndex]->Active = aActive;
    return S_OK;
  });
}

HRESULT TXMVOPCDA2Group::SetClientHandles(const std::vector<uint32_t>& aServerHandles,
                                          const std::vector<uint32_t>& aClientHandles, std::vector<HRESULT>& aErrors) {
  return ForEachHandle(aServerHandles, aClientHandles.size(), true, aErrors, [&](size_t aIndex, size_t aPosition) {
    // The new handles are in request order, not in the order of FItems, hence aPosition on the
    // right.
    FItems[aIndex]->ClientHandle = aClientHandles[aPosition];
    return S_OK;
  });
}

HRESULT TXMVOPCDA2Group::SetDatatypes(const std::vector<uint32_t>& aServerHandles,
                                      const std::vector<uint16_t>& aRequestedDatatypes, std::vector<HRESULT>& aErrors) {
  // Nothing is stored: every value travels in its canonical type, which is the only one offered.
  return ForEachHandle(
      aServerHandles, aRequestedDatatypes.size(), true, aErrors, [&](size_t aIndex, size_t aPosition) -> HRESULT {
        std::shared_ptr<TParameter> parameter;
        if (const HRESULT result = ResolveItemID(FItems[aIndex]->ItemID, true, parameter); FAILED(result))
          return result;
        const uint16_t canonical = OPCCanonicalDataType(*parameter);
        // A parameter without a canonical type has nothing to compare with, so any requested type
        // is accepted for it.
        if (canonical != VT_EMPTY && aRequestedDatatypes[aPosition] != canonical) return OPC_E_BADTYPE;
        return S_OK;
      });
}

HRESULT TXMVOPCDA2Group::CreateEnumerator(TIID aIID, void** aEnum) {
  if (aEnum == nullptr) return E_POINTER;
  *aEnum = nullptr;
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (Disconnected) return CO_E_OBJNOTCONNECTED;
    if (!DA2Active()) return XMV_E_DA2INACTIVE;
    if (Removed) return E_FAIL;
    if (aIID != IEnumOPCItemAttributes::IID && aIID != IUnknown::IID) return E_INVALIDARG;
    auto enumerator = MakeObject<TEnumXMVOPCDA2ItemAttributes>();
    // Export returns copies, so the enumerator is a snapshot: items added, changed or removed
    // later do not show in it.
    for (const auto& item : FItems) enumerator->Add(item->Export());
    if (FAILED(enumerator->QueryInterface(aIID, aEnum))) return E_FAIL;
    // With an empty group the client still receives an enumerator; S_FALSE only says that it has
    // nothing to list.
    return FItems.empty() ? S_FALSE : S_OK;
  });
}

// ---- IOPCSyncIO ----

HRESULT TXMVOPCDA2Group::Read(TOPCDataSource aSource, const std::vector<uint32_t>& aServerHandles,
                              std::vector<TOPCItemState>& aItemValues, std::vector<HRESULT>& aErrors) {
  aItemValues.clear();
  aErrors.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (Disconnected) return CO_E_OBJNOTCONNECTED;
    if (!DA2Active()) return XMV_E_DA2INACTIVE;
    // An inactive group refuses the whole read, whereas an inactive item in an active group fails
    // alone, below.
    if (!Active || Removed) return E_FAIL;
    // Only the cache: a read from the device would make the client wait for an instrument.
    if (aServerHandles.empty() || aSource != OPC_DS_CACHE) return E_INVALIDARG;
    aItemValues.assign(aServerHandles.size(), {});
    aErrors.assign(aServerHandles.size(), OPC_E_INVALIDHANDLE);
    for (size_t i = 0; i < aServerHandles.size(); ++i) {
      const int index = GetItemIndex(aServerHandles[i]);
      if (index < 0) continue;
      const TXMVOPCDA2Item& item = *FItems[static_cast<size_t>(index)];
      aErrors[i] = item.Active ? item.Read(aItemValues[i], aSource) : E_FAIL;
    }
    // Set once the request has been processed, even when every single item failed.
    if (TXMVOPCCOMServer* server = Server()) server->SetDA2LastUpdated(UnixMsToLocalDateTime(NowUnixMs()));
    return PerItemResult(aErrors);
  });
}

HRESULT TXMVOPCDA2Group::Write(const std::vector<uint32_t>& aServerHandles, const std::vector<TVariant>& aValues,
                               std::vector<HRESULT>& aErrors) {
  aErrors.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (Disconnected) return CO_E_OBJNOTCONNECTED;
    if (!DA2Active()) return XMV_E_DA2INACTIVE;
    if (!Active || Removed) return E_FAIL;
    if (aServerHandles.empty() || aValues.size() != aServerHandles.size()) return E_INVALIDARG;
    // Every item is read-only.
    aErrors.assign(aServerHandles.size(), OPC_E_INVALIDHANDLE);
    // The values are not looked at. A known handle gets OPC_E_BADRIGHTS and an unknown one keeps
    // OPC_E_INVALIDHANDLE, so no entry can be S_OK and the answer is S_FALSE in every case that
    // gets this far.
    for (size_t i = 0; i < aServerHandles.size(); ++i)
      if (GetItemIndex(aServerHandles[i]) >= 0) aErrors[i] = OPC_E_BADRIGHTS;
    if (TXMVOPCCOMServer* server = Server()) server->SetDA2LastUpdated(UnixMsToLocalDateTime(NowUnixMs()));
    return S_FALSE;
  });
}

// ---- IOPCGroupStateMgt ----

HRESULT TXMVOPCDA2Group::GetState(uint32_t& aUpdateRate, int32_t& aActive, std::string& aName, int32_t& aTimeBias,
                                  float& aPercentDeadband, uint32_t& aLCID, uint32_t& aClientGroup,
                                  uint32_t& aServerGroup) {
  // There is no check of the data access switch here: a client can still ask for the state while
  // it is off.
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (Disconnected) return CO_E_OBJNOTCONNECTED;
    TXMVOPCCOMServer* server = Server();
    if (Removed || !server) return E_FAIL;
    aUpdateRate = UpdateRate;
    // True goes out as -1, not 1, so it should be tested against 0.
    aActive = Active ? -1 : 0;
    aName = Name;
    // The group keeps no time bias of its own.
    aTimeBias = 0;
    aPercentDeadband = 0.0f;
    // The locale belongs to the server object, so its groups all report the same one.
    server->GetLocaleID(aLCID);
    aClientGroup = ClientHandle;
    aServerGroup = ServerHandle;
    return S_OK;
  });
}

// A null pointer means "leave as it is". The time bias and the locale are accepted and ignored.
HRESULT TXMVOPCDA2Group::SetState(const uint32_t* aRequestedUpdateRate, uint32_t& aRevisedUpdateRate,
                                  const bool* aActive, const int32_t*, const float* aPercentDeadband, const uint32_t*,
                                  const uint32_t* aClientGroup) {
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (Disconnected) return CO_E_OBJNOTCONNECTED;
    if (!DA2Active()) return XMV_E_DA2INACTIVE;
    if (Removed) return E_FAIL;
    // Tested before the first assignment, so a refused call leaves the group unchanged.
    if (DeadbandRefused(aPercentDeadband)) return E_INVALIDARG;
    if (aRequestedUpdateRate) {
      // The client gets the slower of its wish and the minimal rate: with an active item on a
      // device polled every 500 ms, a request for 100 becomes 500 and one for 5000 stays. The
      // minimum is that of the items active at this moment. aRevisedUpdateRate is written only
      // when a rate was requested.
      UpdateRate = std::max(*aRequestedUpdateRate, CalculateMinimalUpdateRate());
      aRevisedUpdateRate = UpdateRate;
    }
    if (aActive) Active = *aActive;
    if (aClientGroup) ClientHandle = *aClientGroup;
    return S_OK;
  });
}

// The server object is needed because names are unique among its groups that are not marked
// removed.
HRESULT TXMVOPCDA2Group::SetName(const std::string& aName) {
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (Disconnected) return CO_E_OBJNOTCONNECTED;
    if (!DA2Active()) return XMV_E_DA2INACTIVE;
    TXMVOPCCOMServer* server = Server();
    if (Removed || !server) return E_FAIL;
    if (aName.empty()) return E_INVALIDARG;
    // Its own present name counts as taken too.
    if (server->GetDA2GroupIndex(aName) >= 0) return OPC_E_DUPLICATENAME;
    Name = aName;
    return S_OK;
  });
}

HRESULT TXMVOPCDA2Group::CloneGroup(const std::string& aName, TIID aIID, void** aGroup) {
  if (aGroup == nullptr) return E_POINTER;
  *aGroup = nullptr;
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (Disconnected) return CO_E_OBJNOTCONNECTED;
    if (!DA2Active()) return XMV_E_DA2INACTIVE;
    TXMVOPCCOMServer* server = Server();
    if (Removed || !server) return E_FAIL;
    auto clone = MakeObject<TXMVOPCDA2Group>(server);
    TComPtr<IUnknown> asked;
    // Asked for before the clone is named or listed: if the interface is not supported, the clone
    // simply goes away with its last reference and the server object is unchanged.
    if (FAILED(clone->QueryInterface(aIID, asked.ReleaseAndGetAddressOf()))) return E_NOINTERFACE;
    // An unnamed clone gets a new GUID as its name, so that it can still be found by name.
    const std::string name = aName.empty() ? TGUID::NewGUID().ToString() : aName;
    if (server->GetDA2GroupIndex(name) >= 0) return OPC_E_DUPLICATENAME;
    // The copies belong to the clone and resolve their parameters through it, but keep their
    // client and server handles.
    for (const auto& item : FItems) clone->FItems.push_back(std::make_unique<TXMVOPCDA2Item>(*clone, *item));
    // Carried over because the copied items keep their handles: without it, an item added to the
    // clone could receive a handle that is already in use there.
    clone->FNextItemHandle.store(FNextItemHandle.load());
    clone->UpdateRate = UpdateRate;
    clone->ClientHandle = ClientHandle;
    clone->FDataChangeEnabled = FDataChangeEnabled;
    clone->Name = name;
    // The clone starts inactive whatever the state of its source, so it delivers nothing until the
    // client activates it with SetState. It also has a connection point of its own: the sinks of
    // the source are not taken over.
    clone->Active = false;
    clone->ServerHandle = server->GenerateGroupHandle();
    server->AddDA2Group(clone);
    *aGroup = asked.Get();
    // The client receives a plain pointer and must own a reference; the one held by the local
    // pointer is released on return.
    asked.Get()->AddRef();
    return S_OK;
  });
}

// ---- IConnectionPointContainer ----

HRESULT TXMVOPCDA2Group::EnumConnectionPoints(TComPtr<IEnumConnectionPoints>& aEnum) {
  // Cleared first, so a refused call leaves no earlier enumerator in the caller's variable.
  aEnum.Reset();
  if (Disconnected) return CO_E_OBJNOTCONNECTED;
  return EnumConnectionPointsOf({TComPtr<IConnectionPoint>(FDataCallbackConnectionPoint.Get())}, aEnum);
}

HRESULT TXMVOPCDA2Group::FindConnectionPoint(TIID aIID, TComPtr<IConnectionPoint>& aPoint) {
  aPoint.Reset();
  if (Disconnected) return CO_E_OBJNOTCONNECTED;
  return FindConnectionPointOf({TComPtr<IConnectionPoint>(FDataCallbackConnectionPoint.Get())}, aIID, aPoint);
}

// ---- Data-change callbacks ----

bool TXMVOPCDA2Group::HasItemsFrom(const TDevice& aDevice) const {
  // Inactive items count here too; OnDataChanged sorts them out later.
  return std::any_of(FItems.begin(), FItems.end(), [&](const auto& aItem) {
    TGUID guid;
    return TryStringToGUID(aItem->ItemID, guid) && aDevice.FindParameter(guid) != nullptr;
  });
}

// Called with a device that has been polled. The device only decides whether the group is
// concerned: a callback that is due may carry items of other devices as well.
void TXMVOPCDA2Group::Update(TDevice& aDevice) {
  if (!DA2Active() || !Active || !FDataChangeEnabled || Removed || Disconnected || !HasItemsFrom(aDevice)) return;
  // The period is the rate itself, to the millisecond: rounding it to a time of day would turn
  // a day or more into one second.
  const int64_t now = NowUnixMs();
  // With a rate of 1000 and the last callback at 10000, a poll at 10999 sends nothing and one at
  // 11000 does. An FLastUpdate of 0 means the first callback is due at once.
  if (FLastUpdate != 0 && now < FLastUpdate + static_cast<int64_t>(UpdateRate)) return;
  // The time moves on only after a success, so a callback that failed or had no sink is tried
  // again at the next poll. It is the time taken before the callback, so a slow client does not
  // stretch the period.
  if (SUCCEEDED(OnDataChanged())) FLastUpdate = now;
}

HRESULT TXMVOPCDA2Group::OnDataChanged() {
  // Sized by the group, once per callback, whatever number of items is taken.
  const size_t size = FItems.size();
  std::vector<uint32_t> clientHandles(size, 0);
  std::vector<TVariant> values(size);
  std::vector<uint16_t> qualities(size, 0);
  std::vector<int64_t> timeStamps(size, 0);
  std::vector<HRESULT> errors(size, S_OK);
  HRESULT masterQuality = S_OK;
  HRESULT masterError = S_OK;
  uint32_t taken = 0;
  for (const auto& item : FItems) {
    if (!item->Active) continue;
    TGUID guid;
    if (!TryStringToGUID(item->ItemID, guid)) continue;
    const auto parameter = FindParameter(guid);
    const TDevice* device = parameter ? parameter->OwnerDevice() : nullptr;
    // Takes only items whose device has been polled since the last callback. With FLastUpdate at
    // 12000, a poll at 10000 is skipped and one at 13000 is taken. The test is the poll time, not
    // the value, so an unchanged value is sent too.
    if (!device || device->LastPoll() == 0 || RoundToWholeSecondsMs(device->LastPoll()) < FLastUpdate) continue;
    TOPCItemState state;
    // Writing at index taken keeps the lists dense when items are skipped. A failed item is still
    // sent, with its error code, and turns the master error into S_FALSE.
    errors[taken] = item->Read(state, OPC_DS_CACHE);
    clientHandles[taken] = state.hClient;
    values[taken] = std::move(state.vDataValue);
    qualities[taken] = state.wQuality;
    timeStamps[taken] = state.ftTimeStamp;
    if (errors[taken] != S_OK) masterError = S_FALSE;
    // The mask keeps the main quality bits and drops the substatus. The waiting quality 0x20
    // becomes 0 under it, which is not good, so one awaited value is enough to make the master
    // quality S_FALSE.
    if ((state.wQuality & OPC_QUALITY_MASK) != OPC_QUALITY_GOOD) masterQuality = S_FALSE;
    ++taken;
  }
  // Having nothing to send counts as a failure, so that Update leaves FLastUpdate where it is.
  if (taken == 0) return E_FAIL;
  const auto sinks = FDataCallbackConnectionPoint->Sinks<IUnknown>();
  if (sinks.empty()) return E_FAIL;
  // Only the first sink is served, and it must offer IOPCDataCallback. The lists passed below keep
  // the length of the group; entries from taken onwards are filler, and the count tells the client
  // where to stop.
  const auto callback = sinks.front().As<IOPCDataCallback>();
  if (!callback) return E_FAIL;
  // No asynchronous transactions exist: the identifier is always 0.
  const HRESULT result = callback->OnDataChange(0, ClientHandle, masterQuality, masterError, taken, clientHandles,
                                                values, qualities, timeStamps, errors);
  if (result == S_OK)
    if (TXMVOPCCOMServer* server = Server()) server->SetDA2LastUpdated(UnixMsToLocalDateTime(NowUnixMs()));
  return result;
}

}  // namespace km
