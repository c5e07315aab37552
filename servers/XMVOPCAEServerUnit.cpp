// The alarms-and-events side of the server object: the published categories and attributes,
// translation of a threshold's value to its DA item, and the subscriptions and area browsers it
// hands out. Conditions are not offered.
#include "model/DevicesUnit.h"
#include "model/ParameterUnit.h"
#include "model/ThresholdUnit.h"
#include "platform/Clock.h"
#include "platform/MainThreadDispatcher.h"
#include "servers/OPCBrowsersUnit.h"
#include "servers/OPCUtilsUnit.h"
#include "servers/XMVOPCAEEventSubscriptionUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"

#include <algorithm>
#include <functional>

namespace km {

namespace {

constexpr uint32_t kAvailableFilters =
    OPC_FILTER_BY_EVENT | OPC_FILTER_BY_CATEGORY | OPC_FILTER_BY_SEVERITY | OPC_FILTER_BY_AREA | OPC_FILTER_BY_SOURCE;
constexpr char kNullGUID[] = "{00000000-0000-0000-0000-000000000000}";

}  // namespace

// Returns the position of the first subscription with that client number, or -1.
// CreateEventSubscription uses it to keep the numbers unique within this server object. The
// position holds only until the list changes.
int TXMVOPCCOMServer::GetAEEventSubscriptionGroupIndex(uint32_t aClientSubscription) const {
  for (size_t i = 0; i < FAEEventSubscriptions.size(); ++i)
    if (FAEEventSubscriptions[i]->ClientSubscription == aClientSubscription) return static_cast<int>(i);
  return -1;
}

// The list holds plain pointers that keep nothing alive, so a subscription must be off it before
// it is destroyed. The removal runs on the main thread, where UpdateAlarmsEvents walks the list.
// Removing a pointer that is not listed does nothing.
void TXMVOPCCOMServer::RemoveAEEventSubscription(const TXMVOPCAEEventSubscription* aSubscription) {
  auto remove = [&] { std::erase(FAEEventSubscriptions, aSubscription); };
  if (MainThread().IsMainThread())
    remove();
  else
    MainThread().Synchronize(remove);
}

// Needs neither a logon nor an active alarms side: with that side switched off the client still
// gets a status, marked suspended.
HRESULT TXMVOPCCOMServer::GetStatus(TOPCEventServerStatus& aStatus) {
  return OPCCallOnMainThread([&]() -> HRESULT {
    aStatus = {};
    aStatus.ftStartTime = LocalDateTimeToFileTime(FStarted);
    aStatus.ftCurrentTime = UnixMsToFileTime(NowUnixMs());
    aStatus.ftLastUpdateTime = LocalDateTimeToFileTime(FAELastUpdated);
    aStatus.dwServerState = AEActive() ? OPCAE_STATUS_RUNNING : OPCAE_STATUS_SUSPENDED;
    aStatus.wMajorVersion = 2;
    aStatus.szVendorInfo = "Kavex";
    return S_OK;
  });
}

HRESULT TXMVOPCCOMServer::CreateEventSubscription(bool aActive, uint32_t aBufferTime, uint32_t aMaxSize,
                                                  uint32_t aClientSubscription, TIID aIID, void** aUnk,
                                                  uint32_t& aRevisedBufferTime, uint32_t& aRevisedMaxSize) {
  if (aUnk == nullptr) return E_POINTER;
  *aUnk = nullptr;
  // Cleared before any check inside the call, so a refused request leaves a null pointer and zeros
  // with the caller.
  aRevisedBufferTime = 0;
  aRevisedMaxSize = 0;
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!AEActive()) return XMV_E_AEINACTIVE;
    auto subscription = MakeObject<TXMVOPCAEEventSubscription>(*this);
    TComPtr<IUnknown> asked;
    // The interface is asked for before the subscription is listed: if it is unknown, the new
    // object goes away with its local reference and the server's state is unchanged.
    if (FAILED(subscription->QueryInterface(aIID, asked.ReleaseAndGetAddressOf()))) return E_NOINTERFACE;
    if (!Authorized()) return E_ACCESSDENIED;
    // Client numbers are unique within the list: a second subscription with number 7 is refused
    // while the first one with 7 is still listed.
    if (GetAEEventSubscriptionGroupIndex(aClientSubscription) >= 0) return E_INVALIDARG;
    subscription->Active = aActive;
    subscription->BufferTime = aBufferTime;
    subscription->MaxSize = aMaxSize;
    subscription->ClientSubscription = aClientSubscription;
    FAEEventSubscriptions.push_back(subscription.Get());
    aRevisedBufferTime = aBufferTime;
    aRevisedMaxSize = aMaxSize;
    *aUnk = asked.Get();
    // This reference belongs to the caller. The list takes none and both local pointers release
    // theirs on return, so without it the client would be handed a destroyed object.
    asked.Get()->AddRef();
    return S_OK;
  });
}

HRESULT TXMVOPCCOMServer::QueryAvailableFilters(uint32_t& aFilterMask) {
  aFilterMask = kAvailableFilters;
  return S_OK;
}

HRESULT TXMVOPCCOMServer::QueryEventCategories(uint32_t aEventType, std::vector<TOPCEventDescription>& aCategories) {
  aCategories.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!AEActive()) return XMV_E_AEINACTIVE;
    // The type is a bit mask: 0 names no type and is an error, while a mask without the
    // simple-event bit succeeds with an empty list.
    if (aEventType == 0) return E_INVALIDARG;
    if (aEventType & OPC_SIMPLE_EVENT)
      aCategories = {{aeCategoryError, "Error", VT_EMPTY},
                     {aeCategoryWarning, "Warning", VT_EMPTY},
                     {aeCategoryThreshold, "Threshold violation", VT_EMPTY}};
    return S_OK;
  });
}

HRESULT TXMVOPCCOMServer::QueryConditionNames(uint32_t, std::vector<std::string>& aNames) {
  aNames.clear();
  return E_NOTIMPL;
}

HRESULT TXMVOPCCOMServer::QuerySubConditionNames(const std::string&, std::vector<std::string>& aNames) {
  aNames.clear();
  return E_NOTIMPL;
}

HRESULT TXMVOPCCOMServer::QuerySourceConditions(const std::string&, std::vector<std::string>& aNames) {
  aNames.clear();
  return E_NOTIMPL;
}

HRESULT TXMVOPCCOMServer::QueryEventAttributes(uint32_t aEventCategory,
                                               std::vector<TOPCEventDescription>& aAttributes) {
  aAttributes.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!AEActive()) return XMV_E_AEINACTIVE;
    switch (aEventCategory) {
      // Errors and warnings are known categories without attributes: success with an empty list,
      // unlike an unknown category.
      case aeCategoryError:
      case aeCategoryWarning: return S_OK;
      case aeCategoryThreshold: aAttributes = {{0, "Current value", VT_EMPTY}}; return S_OK;
      default: return E_INVALIDARG;
    }
  });
}

HRESULT TXMVOPCCOMServer::TranslateToItemIDs(const std::string& aSource, uint32_t, const std::string&,
                                             const std::string&, const std::vector<uint32_t>& aAttributeIDs,
                                             std::vector<std::string>& aItemIDs, std::vector<std::string>& aNodeNames,
                                             std::vector<std::string>& aCLSIDs) {
  aItemIDs.clear();
  aNodeNames.clear();
  aCLSIDs.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!AEActive()) return XMV_E_AEINACTIVE;
    if (aAttributeIDs.empty()) return E_INVALIDARG;
    TGUID guid;
    if (!TryStringToGUID(aSource, guid)) return E_INVALIDARG;
    const auto object = FindObject(guid);
    if (!object) return E_FAIL;
    if (!ObjectAccessible(object.get())) return XMV_E_OBJECTINACCESSIBLE;
    // An object of another kind is no error: the cast gives null, and each attribute then gets an
    // entry without an item.
    const auto* threshold = dynamic_cast<const TThreshold*>(object.get());
    // The three lists grow together, one entry per attribute ID in the order asked. For a
    // threshold with an owner and the IDs 0 and 5, the item IDs are the owner's GUID text and an
    // empty text, and the class IDs are this server's and kNullGUID.
    for (uint32_t id : aAttributeIDs) {
      // The value a threshold event carries is its parameter's DA item on this server.
      const bool value = id == 0 && threshold && threshold->Owner();
      aItemIDs.push_back(value ? threshold->Owner()->GetGUID().ToString() : std::string());
      aNodeNames.emplace_back();
      aCLSIDs.push_back(value ? CLASS_XMVOPCCOMServer : kNullGUID);
    }
    return S_OK;
  });
}

HRESULT TXMVOPCCOMServer::AckCondition(std::vector<HRESULT>& aErrors) {
  aErrors.clear();
  return E_NOTIMPL;
}

HRESULT TXMVOPCCOMServer::CreateAreaBrowser(TIID aIID, void** aUnk) {
  if (aUnk == nullptr) return E_POINTER;
  *aUnk = nullptr;
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!AEActive()) return XMV_E_AEINACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    if (aIID != IOPCEventAreaBrowser::IID) return E_NOINTERFACE;
    // The query gives the caller its own reference; the temporary that made the browser drops its
    // reference at the end of the statement.
    return MakeObject<TXMVOPCAEEventAreaBrowser>(*this)->QueryInterface(aIID, aUnk);
  });
}

}  // namespace km
