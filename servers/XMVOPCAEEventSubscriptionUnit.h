#pragma once
// An alarms-and-events client's subscription: its filters, its state and its one event sink.
// The server keeps no event queue: after each poll of a device the subscription looks at the
// present state of the device, its channels, parameters and thresholds and sends one simple
// event for every error, warning and violated threshold that passes the filters. Lives on the
// main thread, like the server object that made it.
#include "comm/OPCInterfacesUnit.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace km {

class TDevice;
class TXMVOPCCOMServer;

constexpr char CLASS_XMVOPCAEEventSubscription[] = "{CB4B5BA6-D463-4694-A8A5-DC7CCBD71906}";

// The event categories the server publishes and the severities of its events.
enum TXMVOPCAEEventCategory : uint32_t { aeCategoryError = 1, aeCategoryWarning = 2, aeCategoryThreshold = 3 };
constexpr uint32_t XMVOPCAEErrorSeverity = 800;
constexpr uint32_t XMVOPCAEWarningSeverity = 500;

class TXMVOPCAEEventSubscription final : public TObjectImpl<IOPCEventSubscriptionMgt, IConnectionPointContainer> {
 public:
  explicit TXMVOPCAEEventSubscription(TXMVOPCCOMServer& aServer);
  // Made by the class's factory, without a server object: its state and filters answer, but no
  // server tells it of a poll.
  TXMVOPCAEEventSubscription();
  ~TXMVOPCAEEventSubscription() override;

  // After each poll of the device (main thread): gathers and delivers its events when due.
  void Update(TDevice& aDevice);

  // IOPCEventSubscriptionMgt
  HRESULT SetFilter(uint32_t aEventType, const std::vector<uint32_t>& aEventCategories, uint32_t aLowSeverity,
                    uint32_t aHighSeverity, const std::vector<std::string>& aAreaList,
                    const std::vector<std::string>& aSourceList) override;
  HRESULT GetFilter(uint32_t& aEventType, std::vector<uint32_t>& aEventCategories, uint32_t& aLowSeverity,
                    uint32_t& aHighSeverity, std::vector<std::string>& aAreaList,
                    std::vector<std::string>& aSourceList) override;
  HRESULT SelectReturnedAttributes(uint32_t aEventCategory, const std::vector<uint32_t>& aAttributeIDs) override;
  HRESULT GetReturnedAttributes(uint32_t aEventCategory, std::vector<uint32_t>& aAttributeIDs) override;
  HRESULT Refresh(uint32_t) override { return E_NOTIMPL; }
  HRESULT CancelRefresh(uint32_t) override { return E_NOTIMPL; }
  HRESULT GetState(int32_t& aActive, uint32_t& aBufferTime, uint32_t& aMaxSize, uint32_t& aClientSubscription) override;
  HRESULT SetState(const bool* aActive, const uint32_t* aBufferTime, const uint32_t* aMaxSize,
                   uint32_t aClientSubscription, uint32_t& aRevisedBufferTime, uint32_t& aRevisedMaxSize) override;

  // IConnectionPointContainer: the one point, for IOPCEventSink, which takes one sink.
  HRESULT EnumConnectionPoints(TComPtr<IEnumConnectionPoints>& aEnum) override;
  HRESULT FindConnectionPoint(TIID aIID, TComPtr<IConnectionPoint>& aPoint) override;

  bool Active = false;
  // Least time between two deliveries, in milliseconds; 0: after every poll.
  uint32_t BufferTime = 0;
  // Most events in one OnEvent call; 0: all in one.
  uint32_t MaxSize = 0;
  uint32_t ClientSubscription = 0;
  // Unix milliseconds of the last delivery that did not fail; 0 before the first.
  int64_t LastUpdate() const { return FLastUpdate; }

 private:
  // The events of the device that pass the filters, in model order.
  std::vector<TOnEventStruct> GatherEvents(const TDevice& aDevice) const;
  bool CategoryPasses(uint32_t aCategory) const;
  bool SeverityPasses(uint32_t aSeverity) const;
  static bool AnyMaskMatches(const std::vector<std::string>& aMasks, const std::string& aText);

  // Empty for a subscription its factory made.
  TComPtr<TXMVOPCCOMServer> FServer;
  TComPtr<TConnectionPoint> FEventCallbackConnectionPoint;
  uint32_t FFilterEventType = 0;
  std::vector<uint32_t> FFilterEventCategories;  // sorted
  uint32_t FFilterLowSeverity = 0;
  uint32_t FFilterHighSeverity = 0;
  std::vector<std::string> FFilterAreas;
  std::vector<std::string> FFilterSources;
  std::map<uint32_t, std::vector<uint32_t>> FReturnedAttributes;
  int64_t FLastUpdate = 0;
  // The buffer time runs on the monotonic clock: a wall clock set back (or a change of daylight
  // saving time) must not hold deliveries back. Meaningful once FDelivered.
  int64_t FLastDeliveryMonotonic = 0;
  bool FDelivered = false;
  // Cleared when the subscription goes, for a delivery whose client let it go from its sink.
  std::shared_ptr<std::atomic<bool>> FAlive = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace km
