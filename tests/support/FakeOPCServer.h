/*
 * Answers OPC calls from tables in memory and notes the calls as lines of text, so a test can set
 * a server's behaviour and then check what a client asked. The registered factory gives a client a
 * server object, whose AddGroup hands out a group; there AddItems turns item ids into handles and
 * Read turns handles back into items. History takes a second path, GetItemHandles and then
 * ReadRaw, with a handle table of its own. FLock guards the call list, the counters and the handle
 * tables; Call locks it by itself, so methods note the call first and lock afterwards.
 */
#pragma once
// An OPC DA/HDA server for the tests, registered in the object layer under its own class id
// for as long as a TFakeOPCServer lives. Every object the layer creates of it shares the one
// state below: the items with their live value, quality and history, what the server offers
// (private security, shutdown point, raw history reads), failures to answer with, and the
// calls it received.
#include "comm/OPCInterfacesUnit.h"
#include "platform/ObjectLayer.h"

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace km::test {

// The top bit is set in these codes, so FAILED() holds for them and a client sees an error, not a
// success with a remark.
constexpr HRESULT OPC_E_INVALIDHANDLE = static_cast<HRESULT>(0xC0040001u);
constexpr HRESULT OPC_E_UNKNOWNITEMID = static_cast<HRESULT>(0xC0040007u);
constexpr HRESULT OPC_E_BADTYPE = static_cast<HRESULT>(0xC0040004u);

struct TFakeHistoryValue {
  int64_t UnixMs = 0;
  // HDA word above, DA byte below.
  uint32_t Quality = OPCHDA_RAW | OPC_QUALITY_GOOD;
  TVariant Value;
};

// The three errors are tested differently. AddError counts only when FAILED, so S_FALSE there
// still adds the item with S_OK. ReadError is passed on as it is, and S_FALSE still comes with the
// value. A HandleError other than S_OK, S_FALSE included, leaves the item without a handle.
struct TFakeOPCItem {
  TVariant Value;
  uint16_t Quality = OPC_QUALITY_GOOD;
  // Per-item answers: to AddItems, to Read, to GetItemHandles.
  HRESULT AddError = S_OK;
  HRESULT ReadError = S_OK;
  HRESULT HandleError = S_OK;
  std::vector<TFakeHistoryValue> History;
};

class TFakeOPCServerState {
 public:
  // Methods look items up by id at each call, so a changed value shows in the next Read without
  // adding the item again. A change made while a client thread is running needs FLock held.
  std::map<std::string, TFakeOPCItem> Items;
  bool HasSecurity = true;
  // Differs from HasSecurity: here the interface is still handed out, but IsAvailablePriv answers
  // false.
  bool SecurityAvailable = true;
  // The one user the private security accepts.
  std::string User = "operator";
  std::string Password = "secret";
  bool HasShutdownPoint = true;
  bool HasSyncRead = true;
  // This and the next two results act only when they are failures: the call then returns at once
  // and leaves its outputs untouched. A success code such as S_FALSE set here is ignored.
  HRESULT AddGroupResult = S_OK;
  HRESULT AddItemsResult = S_OK;
  HRESULT ReadResult = S_OK;
  // Answered by ReadRaw when it succeeds (S_FALSE: not every value could be given).
  HRESULT ReadRawResult = S_OK;
  // Called by ReadRaw before it answers (a test changes the world meanwhile).
  std::function<void()> OnReadRaw;
  // Answered by GetStatus; none: the call is not implemented.
  std::optional<TOPCServerStatus> Status;

  std::vector<std::string> Calls() const {
    std::lock_guard lock(FLock);
    return FCalls;
  }
  // Takes FLock, which is not recursive: calling this with the lock already held would deadlock.
  void Call(std::string aCall) {
    std::lock_guard lock(FLock);
    FCalls.push_back(std::move(aCall));
  }
  // Groups alive on the server.
  size_t Groups() const {
    std::lock_guard lock(FLock);
    return FGroups;
  }
  // Shutdown sinks advised now.
  size_t ShutdownSinks() const { return FShutdownPoint->Count(); }
  // Tells every advised client that the server shuts down (on the calling thread).
  void Shutdown(const std::string& aReason) {
    // Runs without FLock, so a sink may call back into the server, to remove its group for
    // instance, without deadlock.
    for (const auto& sink : FShutdownPoint->Sinks<IOPCShutdown>()) sink->ShutdownRequest(aReason);
  }

  mutable std::mutex FLock;
  std::vector<std::string> FCalls;
  size_t FGroups = 0;
  // Only ever counts up, so a removed group's handle is not given out again.
  uint32_t FNextGroup = 1;
  // Entries stay for the life of the state, because a new handle is 100 plus the table's size: the
  // third item added gets 102. Erasing an entry would make the next handle repeat one in use.
  std::map<uint32_t, std::string> FItemHandles;  // DA server handle → item id
  std::map<uint32_t, std::string> FHistoryHandles;
  // Made once with the state and shared by the server objects, so Shutdown reaches sinks advised
  // through any of them.
  TComPtr<TConnectionPoint> FShutdownPoint = MakeObject<TConnectionPoint>(std::string(IOPCShutdown::IID));
};

// A group: its items' management and synchronous reads.
class TFakeOPCGroup final : public TOPCAddAndReadGroup<TObjectImpl<IOPCItemMgt, IOPCSyncIO>> {
 public:
  explicit TFakeOPCGroup(std::shared_ptr<TFakeOPCServerState> aState) : FState(std::move(aState)) {}

  // Only the ItemID of a definition is used. Refused items show in aErrors alone, as the call
  // still returns S_OK; adding the same id twice gives two handles.
  HRESULT AddItems(const std::vector<TOPCItemDefinition>& aItems, std::vector<TOPCItemResult>& aResults,
                   std::vector<HRESULT>& aErrors) override {
    FState->Call("AddItems " + std::to_string(aItems.size()));
    if (FAILED(FState->AddItemsResult)) return FState->AddItemsResult;
    std::lock_guard lock(FState->FLock);
    aResults.assign(aItems.size(), {});
    aErrors.assign(aItems.size(), S_OK);
    for (size_t i = 0; i < aItems.size(); ++i) {
      auto found = FState->Items.find(aItems[i].ItemID);
      if (found == FState->Items.end()) {
        aErrors[i] = OPC_E_UNKNOWNITEMID;
      } else if (FAILED(found->second.AddError)) {
        aErrors[i] = found->second.AddError;
      } else {
        const uint32_t handle = 100 + static_cast<uint32_t>(FState->FItemHandles.size());
        FState->FItemHandles[handle] = aItems[i].ItemID;
        aResults[i].hServer = handle;
        // The type is that of the value held now, so a test sets Value before the client adds the
        // item.
        aResults[i].vtCanonicalDataType = found->second.Value.VarType();
      }
    }
    return S_OK;
  }

  // The source is noted but does not change the answer. With three handles of which the second is
  // unknown, the result is S_FALSE, the errors are S_OK, OPC_E_INVALIDHANDLE and S_OK, and the
  // second state stays at its defaults.
  HRESULT Read(TOPCDataSource aSource, const std::vector<uint32_t>& aServerHandles,
               std::vector<TOPCItemState>& aItemValues, std::vector<HRESULT>& aErrors) override {
    FState->Call("Read " + std::to_string(aSource) + " " + std::to_string(aServerHandles.size()));
    if (FAILED(FState->ReadResult)) return FState->ReadResult;
    std::lock_guard lock(FState->FLock);
    aItemValues.assign(aServerHandles.size(), {});
    aErrors.assign(aServerHandles.size(), S_OK);
    HRESULT result = S_OK;
    for (size_t i = 0; i < aServerHandles.size(); ++i) {
      auto handle = FState->FItemHandles.find(aServerHandles[i]);
      const TFakeOPCItem* item = nullptr;
      // Two lookups, handle to id and id to item: an item taken out of Items after it was added
      // also reads as an invalid handle.
      if (handle != FState->FItemHandles.end())
        if (auto found = FState->Items.find(handle->second); found != FState->Items.end()) item = &found->second;
      aErrors[i] = item == nullptr ? OPC_E_INVALIDHANDLE : item->ReadError;
      if (FAILED(aErrors[i])) {
        result = S_FALSE;
        continue;
      }
      aItemValues[i].vDataValue = item->Value;
      aItemValues[i].wQuality = item->Quality;
    }
    return result;
  }

 private:
  std::shared_ptr<TFakeOPCServerState> FState;
};

class TFakeOPCServerObject final
    : public TObjectImpl<IOPCServer, IOPCHDA_Server, IOPCHDA_SyncRead, IConnectionPointContainer, IOPCSecurityPrivate> {
 public:
  explicit TFakeOPCServerObject(std::shared_ptr<TFakeOPCServerState> aState) : FState(std::move(aState)) {}

  // The flags are read at each query, so a test can withdraw an interface between two of them.
  HRESULT QueryInterface(TIID aIID, void** aObject) override {
    // What this server was set up not to offer.
    if ((aIID == IOPCSecurityPrivate::IID && !FState->HasSecurity) ||
        (aIID == IConnectionPointContainer::IID && !FState->HasShutdownPoint) ||
        (aIID == IOPCHDA_SyncRead::IID && !FState->HasSyncRead)) {
      if (aObject) *aObject = nullptr;
      return E_NOINTERFACE;
    }
    return TObjectImpl::QueryInterface(aIID, aObject);
  }

  // IOPCServer
  HRESULT AddGroup(const std::string& aName, bool aActive, uint32_t aRequestedUpdateRate, uint32_t aClientGroup,
                   const int32_t* aTimeBias, const float* aPercentDeadband, uint32_t aLCID, uint32_t& aServerGroup,
                   uint32_t& aRevisedUpdateRate, TIID aIID, void** aGroup) override {
    // The client's group handle is noted only as being below 0x7FFFFFFF or not, so the expected
    // text does not depend on the number the client chose.
    FState->Call("AddGroup '" + aName + "' " + (aActive ? "active" : "inactive") + " rate " +
                 std::to_string(aRequestedUpdateRate) + " client<2^31-1 " +
                 (aClientGroup < 0x7FFFFFFFu ? "yes" : "no") + " bias " + (aTimeBias ? "set" : "none") + " deadband " +
                 (aPercentDeadband ? "set" : "none") + " locale " + std::to_string(aLCID));
    if (FAILED(FState->AddGroupResult)) return FState->AddGroupResult;
    {
      std::lock_guard lock(FState->FLock);
      aServerGroup = FState->FNextGroup++;
      ++FState->FGroups;
    }
    aRevisedUpdateRate = aRequestedUpdateRate;
    // The reference taken by QueryInterface keeps the group alive once the temporary pointer is
    // gone.
    return MakeObject<TFakeOPCGroup>(FState)->QueryInterface(aIID, aGroup);
  }
  HRESULT RemoveGroup(uint32_t aServerGroup, bool aForce) override {
    FState->Call("RemoveGroup " + std::to_string(aServerGroup) + (aForce ? " force" : ""));
    std::lock_guard lock(FState->FLock);
    // The handle is only noted, not looked up: each removal lowers the count by one, down to zero.
    if (FState->FGroups > 0) --FState->FGroups;
    return S_OK;
  }
  // What the program's OPC client never asks of a server.
  HRESULT GetErrorString(HRESULT, uint32_t, std::string&) override { return E_NOTIMPL; }
  HRESULT GetGroupByName(const std::string&, TIID, void**) override { return E_NOTIMPL; }
  HRESULT GetStatus(TOPCServerStatus& aStatus) override {
    FState->Call("GetStatus");
    std::lock_guard lock(FState->FLock);
    if (!FState->Status) return E_NOTIMPL;
    aStatus = *FState->Status;
    return S_OK;
  }
  HRESULT CreateGroupEnumerator(uint32_t, TIID, void**) override { return E_NOTIMPL; }

  // IOPCHDA_Server
  HRESULT GetItemHandles(const std::vector<uint32_t>& aClientHandles, const std::vector<std::string>& aItemIDs,
                         std::vector<uint32_t>& aServerHandles, std::vector<HRESULT>& aErrors) override {
    FState->Call("GetItemHandles " + std::to_string(aItemIDs.size()));
    if (aClientHandles.size() != aItemIDs.size()) return E_INVALIDARG;
    std::lock_guard lock(FState->FLock);
    aServerHandles.assign(aItemIDs.size(), 0);
    aErrors.assign(aItemIDs.size(), S_OK);
    for (size_t i = 0; i < aItemIDs.size(); ++i) {
      auto found = FState->Items.find(aItemIDs[i]);
      aErrors[i] = found == FState->Items.end() ? OPC_E_UNKNOWNITEMID : found->second.HandleError;
      // A refused item keeps the handle 0 assigned above, and takes no number from the table.
      if (aErrors[i] != S_OK) continue;
      const uint32_t handle = 1000 + static_cast<uint32_t>(FState->FHistoryHandles.size());
      FState->FHistoryHandles[handle] = aItemIDs[i];
      aServerHandles[i] = handle;
    }
    return S_OK;
  }
  // The handles stay in the table, which keeps the numbering by its size free of duplicates.
  HRESULT ReleaseItemHandles(const std::vector<uint32_t>& aServerHandles, std::vector<HRESULT>& aErrors) override {
    FState->Call("ReleaseItemHandles " + std::to_string(aServerHandles.size()));
    aErrors.assign(aServerHandles.size(), S_OK);
    return S_OK;
  }

  // IOPCHDA_SyncRead
  HRESULT ReadRaw(TOPCHDATime& aStartTime, TOPCHDATime& aEndTime, uint32_t aNumValues, bool aBounds,
                  const std::vector<uint32_t>& aServerHandles, std::vector<TOPCHDAItem>& aItemValues,
                  std::vector<HRESULT>& aErrors) override {
    FState->Call("ReadRaw " + std::to_string(FileTimeToUnixMs(aStartTime.ftTime)) + " " +
                 std::to_string(FileTimeToUnixMs(aEndTime.ftTime)) + " " + std::to_string(aNumValues) + " " +
                 (aBounds ? "bounds" : "nobounds") + " " + (aStartTime.bString || aEndTime.bString ? "text" : "time") +
                 " " + std::to_string(aServerHandles.size()));
    // Called before FLock is taken, so the hook may lock it to change Items, or use Calls and
    // Call.
    if (FState->OnReadRaw) FState->OnReadRaw();
    std::lock_guard lock(FState->FLock);
    aItemValues.assign(aServerHandles.size(), {});
    aErrors.assign(aServerHandles.size(), S_OK);
    for (size_t i = 0; i < aServerHandles.size(); ++i) {
      auto handle = FState->FHistoryHandles.find(aServerHandles[i]);
      if (handle == FState->FHistoryHandles.end()) {
        aErrors[i] = OPC_E_INVALIDHANDLE;
        continue;
      }
      // Values go out in the order of History, unsorted, and aNumValues does not limit them. An id
      // no longer in Items gets an empty entry here and so gives no values and no error.
      for (const TFakeHistoryValue& value : FState->Items[handle->second].History) {
        const int64_t at = UnixMsToFileTime(value.UnixMs);
        // Both ends belong to the range: from 1000 ms to 2000 ms, values at 1000 and 2000 are
        // given and one at 2001 is not.
        if (at < aStartTime.ftTime || at > aEndTime.ftTime) continue;
        aItemValues[i].pftTimeStamps.push_back(at);
        aItemValues[i].pdwQualities.push_back(value.Quality);
        aItemValues[i].pvDataValues.push_back(value.Value);
      }
    }
    // Returned whatever the single handles gave; unlike in Read, an invalid handle does not turn
    // it into S_FALSE.
    return FState->ReadRawResult;
  }

  // IConnectionPointContainer
  HRESULT EnumConnectionPoints(TComPtr<IEnumConnectionPoints>& aEnum) override {
    return EnumConnectionPointsOf({FState->FShutdownPoint}, aEnum);
  }
  HRESULT FindConnectionPoint(TIID aIID, TComPtr<IConnectionPoint>& aPoint) override {
    if (aIID != IOPCShutdown::IID) return CONNECT_E_NOCONNECTION;
    aPoint = FState->FShutdownPoint;
    return S_OK;
  }

  // IOPCSecurityPrivate
  HRESULT IsAvailablePriv(bool& aAvailable) override {
    FState->Call("IsAvailablePriv");
    aAvailable = FState->SecurityAvailable;
    return S_OK;
  }
  HRESULT Logon(const std::string& aUserID, const std::string& aPassword) override {
    // The password is left out of the noted call. No logged-on state is kept, so the other calls
    // answer alike before and after.
    FState->Call("Logon " + aUserID);
    return aUserID == FState->User && aPassword == FState->Password ? S_OK : E_ACCESSDENIED;
  }
  HRESULT Logoff() override {
    FState->Call("Logoff");
    return S_OK;
  }

 private:
  std::shared_ptr<TFakeOPCServerState> FState;
};

// The server registered in the layer for the life of the object.
class TFakeOPCServer {
 public:
  // One id serves every instance and the destructor revokes by it, so only one instance should
  // live at a time.
  static constexpr const char* ClassID = "{8C2A3E71-5B0D-4F4E-9A61-2D7C0B9E5F13}";

  TFakeOPCServer() : FState(std::make_shared<TFakeOPCServerState>()) {
    // The factory holds its own share of the state, not a pointer to this object, so server
    // objects a client still keeps after the revocation have a valid state.
    RegisterServerClass({ClassID, "KavexMerovia.FakeOPCServer.1", "Test OPC server", [state = FState] {
                           TComPtr<IUnknown> object;
                           MakeObject<TFakeOPCServerObject>(state)->QueryInterface(IUnknown::IID,
                                                                                   object.ReleaseAndGetAddressOf());
                           return object;
                         }});
  }
  ~TFakeOPCServer() { RevokeServerClass(ClassID); }
  TFakeOPCServer(const TFakeOPCServer&) = delete;
  TFakeOPCServer& operator=(const TFakeOPCServer&) = delete;

  TFakeOPCServerState& State() { return *FState; }
  TFakeOPCServerState* operator->() { return FState.get(); }

 private:
  std::shared_ptr<TFakeOPCServerState> FState;
};

}  // namespace km::test
