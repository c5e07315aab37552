#pragma once
// A DA group of a client's server object and its items. Each item names one parameter by its
// GUID text; the group reads its items from the model as the polls left them (never from the
// instruments), refuses writes, and after the polls of its items' devices calls the client's
// data callback at most once per update period. Every call runs on the main thread.
#include "base/DateUtils.h"
#include "comm/OPCInterfacesUnit.h"
#include "platform/ObjectLayer.h"
#include "servers/OPCUtilsUnit.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace km {

class IGUIDAble;
class TDevice;
class TParameter;
class TXMVOPCCOMServer;
class TXMVOPCDA2Group;

constexpr char CLASS_XMVOPCDA2Group[] = "{F9E08971-E433-484D-A535-FB16593B9774}";

// The server object as its groups reach it: cleared when the object ends, so a group a client
// still holds afterwards answers "no server object" instead of calling into freed memory.
struct TXMVOPCServerLink {
  TXMVOPCCOMServer* Server = nullptr;
};

class TXMVOPCDA2Item {
 public:
  explicit TXMVOPCDA2Item(TXMVOPCDA2Group& aGroup) : FGroup(&aGroup) {}
  // A copy of the item's fields for another group (a clone).
  TXMVOPCDA2Item(TXMVOPCDA2Group& aGroup, const TXMVOPCDA2Item& aItem);

  bool Active = false;
  // As the client gave it.
  std::string ItemID;
  uint32_t ClientHandle = 0;
  uint32_t ServerHandle = 0;

  // The item's value as the last poll left it; the source is not looked at (always the cache).
  HRESULT Read(TOPCItemState& aState, uint32_t aDataSource) const;
  TOPCItemAttributes Export() const;

 private:
  TXMVOPCDA2Group* FGroup;
};

// VT_R8 for a double parameter, VT_I8 for an integer one, VT_EMPTY for any other.
uint16_t OPCCanonicalDataType(const TParameter& aParameter);
// The parameter's value in that type (VT_EMPTY for any other parameter).
TVariant OPCCanonicalValue(const TParameter& aParameter);

class TXMVOPCDA2Group final
    : public TObjectImpl<IOPCItemMgt, IOPCSyncIO, IOPCGroupStateMgt, IConnectionPointContainer> {
 public:
  // Without a server object (the class's factory makes it so), the group reaches no model object
  // and answers its state operations E_FAIL, as a group whose server object has ended.
  explicit TXMVOPCDA2Group(TXMVOPCCOMServer* aServer = nullptr);
  ~TXMVOPCDA2Group() override;

  std::string Name;
  bool Active = false;
  uint32_t ClientHandle = 0;
  uint32_t ServerHandle = 0;
  uint32_t UpdateRate = 0;
  // Taken out of the server's list while a client still held it.
  bool Removed = false;
  // Cut off from its clients by a forced removal: every later call fails.
  bool Disconnected = false;

  // 1000 ms, or the shortest poll period of the devices of the active items below that.
  uint32_t CalculateMinimalUpdateRate() const;
  // After a poll of the device (main thread): the callback, when one is due.
  void Update(TDevice& aDevice);
  // Some item (active or not) names a parameter of the device.
  bool HasItemsFrom(const TDevice& aDevice) const;
  // The callback of the items whose devices polled since the last one: its result, E_FAIL when
  // nothing was taken or nobody listens.
  HRESULT OnDataChanged();

  // The server object; nullptr once it has ended.
  TXMVOPCCOMServer* Server() const { return FServerLink ? FServerLink->Server : nullptr; }
  // References held by others than the one asking (who must hold one).
  uint32_t OtherReferences() {
    const uint32_t count = AddRef();
    Release();
    return count - 2;
  }
  // Local time of the last callback that did not fail; 0 before the first.
  TDateTime LastUpdate() const;
  const std::vector<std::unique_ptr<TXMVOPCDA2Item>>& Items() const { return FItems; }
  TConnectionPoint& DataCallbackConnectionPoint() const { return *FDataCallbackConnectionPoint; }
  // The server's access test; without a server object nobody reaches anything.
  bool ObjectAccessible(const IGUIDAble* aObject) const;
  // The item's parameter: OPC_E_INVALIDITEMID, OPC_E_UNKNOWNITEMID, or (with the access test)
  // 0xA0510201 when it cannot be had.
  HRESULT ResolveItemID(const std::string& aItemID, bool aAccessTest, std::shared_ptr<TParameter>& aParameter) const;

  // IOPCItemMgt
  HRESULT AddItems(const std::vector<TOPCItemDefinition>& aItems, std::vector<TOPCItemResult>& aResults,
                   std::vector<HRESULT>& aErrors) override;
  HRESULT ValidateItems(const std::vector<TOPCItemDefinition>& aItems, bool aBlobUpdate,
                        std::vector<TOPCItemResult>& aResults, std::vector<HRESULT>& aErrors) override;
  HRESULT RemoveItems(const std::vector<uint32_t>& aServerHandles, std::vector<HRESULT>& aErrors) override;
  HRESULT SetActiveState(const std::vector<uint32_t>& aServerHandles, bool aActive,
                         std::vector<HRESULT>& aErrors) override;
  HRESULT SetClientHandles(const std::vector<uint32_t>& aServerHandles, const std::vector<uint32_t>& aClientHandles,
                           std::vector<HRESULT>& aErrors) override;
  HRESULT SetDatatypes(const std::vector<uint32_t>& aServerHandles, const std::vector<uint16_t>& aRequestedDatatypes,
                       std::vector<HRESULT>& aErrors) override;
  HRESULT CreateEnumerator(TIID aIID, void** aEnum) override;

  // IOPCSyncIO
  HRESULT Read(TOPCDataSource aSource, const std::vector<uint32_t>& aServerHandles,
               std::vector<TOPCItemState>& aItemValues, std::vector<HRESULT>& aErrors) override;
  HRESULT Write(const std::vector<uint32_t>& aServerHandles, const std::vector<TVariant>& aValues,
                std::vector<HRESULT>& aErrors) override;

  // IOPCGroupStateMgt
  HRESULT GetState(uint32_t& aUpdateRate, int32_t& aActive, std::string& aName, int32_t& aTimeBias,
                   float& aPercentDeadband, uint32_t& aLCID, uint32_t& aClientGroup, uint32_t& aServerGroup) override;
  HRESULT SetState(const uint32_t* aRequestedUpdateRate, uint32_t& aRevisedUpdateRate, const bool* aActive,
                   const int32_t* aTimeBias, const float* aPercentDeadband, const uint32_t* aLCID,
                   const uint32_t* aClientGroup) override;
  HRESULT SetName(const std::string& aName) override;
  HRESULT CloneGroup(const std::string& aName, TIID aIID, void** aGroup) override;

  // IConnectionPointContainer: the one point, for IOPCDataCallback, which takes one sink.
  HRESULT EnumConnectionPoints(TComPtr<IEnumConnectionPoints>& aEnum) override;
  HRESULT FindConnectionPoint(TIID aIID, TComPtr<IConnectionPoint>& aPoint) override;

 private:
  int GetItemIndex(uint32_t aHandle) const;
  uint32_t GenerateItemHandle() { return static_cast<uint32_t>(++FNextItemHandle); }
  // What the operations over server handles share: a list paired with the handles of their
  // size (aPairedSize), the checks before the items, an error per handle (invalid handle until
  // aPerItem answers for a known one) and S_FALSE when any failed.
  template <class TPerItem>
  HRESULT ForEachHandle(const std::vector<uint32_t>& aServerHandles, size_t aPairedSize, bool aDA2Check,
                        std::vector<HRESULT>& aErrors, TPerItem&& aPerItem);
  // AddItems and ValidateItems: the checks and one result per definition; aAdd keeps the items.
  HRESULT CheckItems(const std::vector<TOPCItemDefinition>& aItems, bool aAdd, std::vector<TOPCItemResult>& aResults,
                     std::vector<HRESULT>& aErrors);

  std::shared_ptr<TXMVOPCServerLink> FServerLink;
  TComPtr<TConnectionPoint> FDataCallbackConnectionPoint;
  // Unix milliseconds: compared with the devices' poll times without the local clock's folds.
  int64_t FLastUpdate = 0;
  std::vector<std::unique_ptr<TXMVOPCDA2Item>> FItems;
  std::atomic<int32_t> FNextItemHandle{0};
  bool FDataChangeEnabled = true;
};

}  // namespace km
