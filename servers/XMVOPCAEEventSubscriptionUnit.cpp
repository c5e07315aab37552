/*
 * Serves one OPC alarms-and-events client: it keeps the client's filters and state, and on each
 * Update turns a device's present state into events for the client's sink. The filter and state
 * methods run their bodies through OPCCallOnMainThread, the thread Update runs on, so a delivery
 * does not see a half-changed filter. Nothing goes out until a sink is connected, Active is true
 * and SetFilter has selected simple events. A condition that lasts is sent again at every due
 * poll.
 */
#include "servers/XMVOPCAEEventSubscriptionUnit.h"

#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "model/ThresholdUnit.h"
#include "platform/Clock.h"
#include "servers/OPCUtilsUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"

#include <algorithm>
#include <functional>

namespace km {

namespace {

// Threshold events stay below the 800 of errors. With a low bound of 600, for example, a client
// gets High thresholds (700) and errors, but neither warnings (500) nor Medium thresholds (500).
uint32_t ThresholdSeverity(TThreshold::TSignificance aSignificance) {
  switch (aSignificance) {
    case TThreshold::TSignificance::Low: return 300;
    case TThreshold::TSignificance::Medium: return 500;
    case TThreshold::TSignificance::High: return 700;
  }
  // Reached only by a value outside the enumeration, which then ranks as Low.
  return 300;
}

// Asks for the double interface first, then the integer one; a parameter with neither gives the
// constant 1, so an attribute has a value in every case.
TVariant ParameterValue(const TParameter& aParameter) {
  if (const auto* value = dynamic_cast<const IDoubleParameter*>(&aParameter)) return TVariant(value->GetValue());
  if (const auto* value = dynamic_cast<const IIntegerParameter*>(&aParameter)) return TVariant(value->GetValue());
  return TVariant(int32_t(1));
}

}  // namespace

// Delegates to the default constructor, so both ways of creation build the connection point alike.
TXMVOPCAEEventSubscription::TXMVOPCAEEventSubscription(TXMVOPCCOMServer& aServer) : TXMVOPCAEEventSubscription() {
  FServer = TComPtr<TXMVOPCCOMServer>(&aServer);
}

TXMVOPCAEEventSubscription::TXMVOPCAEEventSubscription()
    : FEventCallbackConnectionPoint(MakeObject<TConnectionPoint>(std::string(IOPCEventSink::IID), 1)) {}

// The flag is shared with any Update still on the stack and outlives the object. Clearing it tells
// that loop to stop before it touches a member again.
TXMVOPCAEEventSubscription::~TXMVOPCAEEventSubscription() {
  *FAlive = false;
  if (FServer) FServer->RemoveAEEventSubscription(this);
}

// ---- IOPCEventSubscriptionMgt ----

HRESULT TXMVOPCAEEventSubscription::SetFilter(uint32_t aEventType, const std::vector<uint32_t>& aEventCategories,
                                              uint32_t aLowSeverity, uint32_t aHighSeverity,
                                              const std::vector<std::string>& aAreaList,
                                              const std::vector<std::string>& aSourceList) {
  return OPCCallOnMainThread([&]() -> HRESULT {
    // A refusal leaves the earlier filter in force; otherwise all six settings are replaced
    // together, not merged.
    if (!TXMVOPCCOMServer::AEActive()) return XMV_E_AEINACTIVE;
    FFilterEventType = aEventType;
    FFilterEventCategories = aEventCategories;
    // CategoryPasses uses binary_search, which needs this order. GetFilter therefore returns the
    // categories sorted: {3, 1} comes back as {1, 3}.
    std::sort(FFilterEventCategories.begin(), FFilterEventCategories.end());
    FFilterLowSeverity = aLowSeverity;
    FFilterHighSeverity = aHighSeverity;
    FFilterAreas = aAreaList;
    FFilterSources = aSourceList;
    return S_OK;
  });
}

HRESULT TXMVOPCAEEventSubscription::GetFilter(uint32_t& aEventType, std::vector<uint32_t>& aEventCategories,
                                              uint32_t& aLowSeverity, uint32_t& aHighSeverity,
                                              std::vector<std::string>& aAreaList,
                                              std::vector<std::string>& aSourceList) {
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!TXMVOPCCOMServer::AEActive()) return XMV_E_AEINACTIVE;
    aEventType = FFilterEventType;
    aEventCategories = FFilterEventCategories;
    aLowSeverity = FFilterLowSeverity;
    aHighSeverity = FFilterHighSeverity;
    aAreaList = FFilterAreas;
    aSourceList = FFilterSources;
    return S_OK;
  });
}

HRESULT TXMVOPCAEEventSubscription::SelectReturnedAttributes(uint32_t aEventCategory,
                                                             const std::vector<uint32_t>& aAttributeIDs) {
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!TXMVOPCCOMServer::AEActive()) return XMV_E_AEINACTIVE;
    if (aEventCategory != aeCategoryThreshold) return E_INVALIDARG;
    // An empty list drops the selection, and threshold events then carry no attributes. The IDs
    // are stored as given; GatherEvents uses only how many there are.
    if (aAttributeIDs.empty())
      FReturnedAttributes.erase(aEventCategory);
    else
      FReturnedAttributes[aEventCategory] = aAttributeIDs;
    return S_OK;
  });
}

HRESULT TXMVOPCAEEventSubscription::GetReturnedAttributes(uint32_t aEventCategory,
                                                          std::vector<uint32_t>& aAttributeIDs) {
  // Cleared before the checks, so the caller holds an empty list after a refusal as well as when
  // nothing is selected.
  aAttributeIDs.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!TXMVOPCCOMServer::AEActive()) return XMV_E_AEINACTIVE;
    if (aEventCategory != aeCategoryThreshold) return E_INVALIDARG;
    if (const auto selection = FReturnedAttributes.find(aEventCategory); selection != FReturnedAttributes.end())
      aAttributeIDs = selection->second;
    return S_OK;
  });
}

HRESULT TXMVOPCAEEventSubscription::GetState(int32_t& aActive, uint32_t& aBufferTime, uint32_t& aMaxSize,
                                             uint32_t& aClientSubscription) {
  // Unlike the other state and filter methods, this one answers while the alarms-and-events server
  // is inactive.
  return OPCCallOnMainThread([&]() -> HRESULT {
    // True is reported as -1, so callers should compare with 0 and not with 1.
    aActive = Active ? -1 : 0;
    aBufferTime = BufferTime;
    aMaxSize = MaxSize;
    aClientSubscription = ClientSubscription;
    return S_OK;
  });
}

HRESULT TXMVOPCAEEventSubscription::SetState(const bool* aActive, const uint32_t* aBufferTime, const uint32_t* aMaxSize,
                                             uint32_t aClientSubscription, uint32_t& aRevisedBufferTime,
                                             uint32_t& aRevisedMaxSize) {
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!TXMVOPCCOMServer::AEActive()) return XMV_E_AEINACTIVE;
    // A new client handle that the server already finds among its subscriptions is refused before
    // any field changes. Sending the present handle again skips the lookup, and a subscription
    // without a server has nothing to compare with.
    if (aClientSubscription != ClientSubscription && FServer &&
        FServer->GetAEEventSubscriptionGroupIndex(aClientSubscription) >= 0)
      return E_INVALIDARG;
    // A null pointer leaves that setting as it is; the revised values then report what is in
    // force.
    if (aActive) Active = *aActive;
    if (aBufferTime) BufferTime = *aBufferTime;
    if (aMaxSize) MaxSize = *aMaxSize;
    ClientSubscription = aClientSubscription;
    aRevisedBufferTime = BufferTime;
    aRevisedMaxSize = MaxSize;
    return S_OK;
  });
}

HRESULT TXMVOPCAEEventSubscription::EnumConnectionPoints(TComPtr<IEnumConnectionPoints>& aEnum) {
  // Needs no hop to the main thread for the member itself: the connection point is set in the
  // constructor and not replaced afterwards.
  return EnumConnectionPointsOf({TComPtr<IConnectionPoint>(FEventCallbackConnectionPoint.Get())}, aEnum);
}

HRESULT TXMVOPCAEEventSubscription::FindConnectionPoint(TIID aIID, TComPtr<IConnectionPoint>& aPoint) {
  return FindConnectionPointOf({TComPtr<IConnectionPoint>(FEventCallbackConnectionPoint.Get())}, aIID, aPoint);
}

// ---- Filters ----

bool TXMVOPCAEEventSubscription::CategoryPasses(uint32_t aCategory) const {
  // An empty list lets every category through.
  return FFilterEventCategories.empty() ||
         std::binary_search(FFilterEventCategories.begin(), FFilterEventCategories.end(), aCategory);
}

bool TXMVOPCAEEventSubscription::SeverityPasses(uint32_t aSeverity) const {
  // Zero means no bound on that side, and both bounds are inclusive: low 500 with high 0 passes
  // 500 and 800 but not 300.
  if (FFilterLowSeverity != 0 && aSeverity < FFilterLowSeverity) return false;
  return FFilterHighSeverity == 0 || aSeverity <= FFilterHighSeverity;
}

bool TXMVOPCAEEventSubscription::AnyMaskMatches(const std::vector<std::string>& aMasks, const std::string& aText) {
  // No masks means no restriction; otherwise one matching mask is enough.
  return aMasks.empty() ||
         std::any_of(aMasks.begin(), aMasks.end(), [&](const std::string& aMask) { return MatchesMask(aText, aMask); });
}

std::vector<TOnEventStruct> TXMVOPCAEEventSubscription::GatherEvents(const TDevice& aDevice) const {
  std::vector<TOnEventStruct> events;
  // Without a server, or for a device the server's client may not see, there are no events at all.
  if (!FServer || !FServer->ObjectAccessible(&aDevice)) return events;
  // All events of one call carry the time of the device's last poll, not the time of sending.
  const int64_t time = UnixMsToOPCFileTime(aDevice.LastPoll());
  // Category and severity are tested here for every event; area and source must be tested by the
  // code that calls it.
  const auto add = [&](const IGUIDAble& aSource, uint32_t aCategory, uint32_t aSeverity, std::string aMessage,
                       std::vector<TVariant> aAttributes = {}) {
    if (!CategoryPasses(aCategory) || !SeverityPasses(aSeverity)) return;
    TOnEventStruct event;
    event.szSource = aSource.GetGUID().ToString();
    event.ftTime = time;
    event.szMessage = std::move(aMessage);
    event.dwEventType = OPC_SIMPLE_EVENT;
    event.dwEventCategory = aCategory;
    event.dwSeverity = aSeverity;
    event.pEventAttributes = std::move(aAttributes);
    events.push_back(std::move(event));
  };
  // An object with both an error and a warning gives two events, each filtered separately.
  const auto addStatus = [&](const IGUIDAble& aSource, const TStatusTexts& aStatus) {
    if (aStatus.Error()) add(aSource, aeCategoryError, XMVOPCAEErrorSeverity, aStatus.ErrorString());
    if (std::string warning = aStatus.WarningString(); !warning.empty())
      add(aSource, aeCategoryWarning, XMVOPCAEWarningSeverity, std::move(warning));
  };
  // Area and source masks are both matched against an object's GUID text, not its caption.
  const auto area = [&](const IGUIDAble& aObject) {
    return AnyMaskMatches(FFilterAreas, aObject.GetGUID().ToString());
  };
  const auto source = [&](const IGUIDAble& aObject) {
    return AnyMaskMatches(FFilterSources, aObject.GetGUID().ToString());
  };
  const auto selection = FReturnedAttributes.find(aeCategoryThreshold);

  const bool deviceInArea = area(aDevice);
  if (deviceInArea && source(aDevice)) addStatus(aDevice, aDevice);
  for (const auto& channel : aDevice.Channels()) {
    // Area passes downwards: a mask that matches the device covers everything below it. A channel
    // outside the area is still walked, because one of its parameters may match by itself. Source
    // is not inherited and is tested on each object.
    const bool channelInArea = deviceInArea || area(*channel);
    if (channelInArea && source(*channel)) addStatus(*channel, *channel);
    for (const auto& parameter : channel->Parameters()) {
      const bool parameterInArea = channelInArea || area(*parameter);
      if (parameterInArea && source(*parameter)) addStatus(*parameter, *parameter);
      if (!parameterInArea) continue;
      for (const auto& threshold : parameter->Thresholds()) {
        if (!threshold->Violated() || !source(*threshold)) continue;
        std::vector<TVariant> attributes;
        // The parameter's value is repeated once for each selected ID, so three IDs give three
        // equal attributes.
        if (selection != FReturnedAttributes.end())
          attributes.assign(selection->second.size(), ParameterValue(*parameter));
        add(*threshold, aeCategoryThreshold, ThresholdSeverity(threshold->Significance()), threshold->Description(),
            std::move(attributes));
      }
    }
  }
  return events;
}

// ---- Delivery ----

void TXMVOPCAEEventSubscription::Update(TDevice& aDevice) {
  if (!TXMVOPCCOMServer::AEActive() || !Active) return;
  // The wait runs from the last successful delivery, and the first one is not held back. With
  // BufferTime 1000, a poll 400 ms later sends nothing and one 1000 ms later goes out. Skipped
  // polls are not saved up; the next due one reads the state of that moment.
  if (BufferTime != 0 && FDelivered && MonotonicMs() - FLastDeliveryMonotonic < static_cast<int64_t>(BufferTime))
    return;
  // A new subscription selects no event type: nothing goes out before SetFilter.
  if ((FFilterEventType & OPC_SIMPLE_EVENT) == 0) return;
  const std::vector<TOnEventStruct> events = GatherEvents(aDevice);
  if (events.empty()) return;
  const auto sinks = FEventCallbackConnectionPoint->Sinks<IUnknown>();
  if (sinks.empty()) return;
  // The sinks are held as IUnknown, so the event interface is asked for here; a sink without it
  // gets nothing.
  const auto sink = sinks.front().As<IOPCEventSink>();
  if (!sink) return;
  // A client may let the subscription go from its sink: the delivery ends there. (No reference
  // is taken: one let go on a client's thread may be on its way out already.)
  const auto alive = FAlive;
  // A local copy gives every part the same handle, even if the sink calls SetState in between.
  const uint32_t client = ClientSubscription;
  // With 5 events, a MaxSize of 2 gives parts of 2, 2 and 1. The step is never zero, since an
  // empty list has already returned.
  const size_t chunk = MaxSize == 0 ? events.size() : MaxSize;
  for (size_t first = 0; first < events.size(); first += chunk) {
    const std::vector<TOnEventStruct> part(
        events.begin() + static_cast<std::ptrdiff_t>(first),
        events.begin() + static_cast<std::ptrdiff_t>(std::min(events.size(), first + chunk)));
    const HRESULT result = sink->OnEvent(client, true, false, part);
    // Must stay directly after OnEvent and ahead of any member access, as the object may no longer
    // exist.
    if (!*alive) return;
    // A failed part is not sent again, but the later parts are still tried. The delivery times
    // stay as they were, so a wholly failed delivery does not restart the buffer time.
    if (FAILED(result)) continue;
    // Cut down to the whole second: 1999 becomes 1000.
    FLastUpdate = NowUnixMs() / 1000 * 1000;
    FLastDeliveryMonotonic = MonotonicMs();
    FDelivered = true;
    if (FServer) FServer->SetAELastUpdated(Now());
  }
}

}  // namespace km
