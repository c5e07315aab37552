#pragma once
// The OPC DA 2.0, OPC HDA 1.0 and OPC Security interfaces as the object layer carries them: what
// the OPC client (terminal and device) calls and what an OPC server object answers, the
// program's own server as well as the one the tests start. Arrays come back as vectors the
// caller owns, so nothing is freed by hand; texts are UTF-8.
#include "model/OPCParameterUnit.h"
#include "platform/ObjectLayer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace km {

// ---- OPC DA ----------------------------------------------------------------------------------

// Quality bits of the low byte of an item's quality word.
constexpr uint16_t OPC_QUALITY_MASK = 0xC0;
constexpr uint16_t OPC_QUALITY_GOOD = 0xC0;
constexpr uint16_t OPC_QUALITY_UNCERTAIN = 0x40;
constexpr uint16_t OPC_QUALITY_BAD = 0x00;

enum TOPCDataSource : uint32_t { OPC_DS_CACHE = 1, OPC_DS_DEVICE = 2 };

// The answer to one added item (OPCITEMRESULT).
struct TOPCItemResult {
  uint32_t hServer = 0;
  uint16_t vtCanonicalDataType = VT_EMPTY;
  uint32_t dwAccessRights = 0;
};

// One read item (OPCITEMSTATE). Time stamps are file times (100 ns since 1601-01-01, UTC).
struct TOPCItemState {
  uint32_t hClient = 0;
  int64_t ftTimeStamp = 0;
  uint16_t wQuality = 0;
  TVariant vDataValue;
};

class IOPCItemMgt : public IUnknown {
 public:
  static constexpr TIID IID = "{39C13A54-011E-11D0-9675-0020AFD8ADB3}";
  // One result and one code per definition, in order.
  virtual HRESULT AddItems(const std::vector<TOPCItemDefinition>& aItems, std::vector<TOPCItemResult>& aResults,
                           std::vector<HRESULT>& aErrors) = 0;

 protected:
  ~IOPCItemMgt() = default;
};

class IOPCSyncIO : public IUnknown {
 public:
  static constexpr TIID IID = "{39C13A52-011E-11D0-9675-0020AFD8ADB3}";
  // One state and one code per server handle, in order; S_FALSE when some item failed.
  virtual HRESULT Read(TOPCDataSource aSource, const std::vector<uint32_t>& aServerHandles,
                       std::vector<TOPCItemState>& aItemValues, std::vector<HRESULT>& aErrors) = 0;

 protected:
  ~IOPCSyncIO() = default;
};

class IOPCServer : public IUnknown {
 public:
  static constexpr TIID IID = "{39C13A4D-011E-11D0-9675-0020AFD8ADB3}";
  // A new group; aTimeBias and aPercentDeadband may be null. *aGroup gets the group's aIID.
  virtual HRESULT AddGroup(const std::string& aName, bool aActive, uint32_t aRequestedUpdateRate, uint32_t aClientGroup,
                           const int32_t* aTimeBias, const float* aPercentDeadband, uint32_t aLCID,
                           uint32_t& aServerGroup, uint32_t& aRevisedUpdateRate, TIID aIID, void** aGroup) = 0;
  virtual HRESULT RemoveGroup(uint32_t aServerGroup, bool aForce) = 0;

 protected:
  ~IOPCServer() = default;
};

// What a client offers the server's shutdown connection point.
class IOPCShutdown : public IUnknown {
 public:
  static constexpr TIID IID = "{F31DFDE1-07B6-11D2-B2D8-0060083BA1FB}";
  virtual HRESULT ShutdownRequest(const std::string& aReason) = 0;

 protected:
  ~IOPCShutdown() = default;
};

// ---- OPC Security ------------------------------------------------------------------------------

class IOPCSecurityPrivate : public IUnknown {
 public:
  static constexpr TIID IID = "{7AA83A02-6C77-11D3-84F9-00008630A38B}";
  virtual HRESULT IsAvailablePriv(bool& aAvailable) = 0;
  virtual HRESULT Logon(const std::string& aUserID, const std::string& aPassword) = 0;
  virtual HRESULT Logoff() = 0;

 protected:
  ~IOPCSecurityPrivate() = default;
};

// ---- OPC HDA -----------------------------------------------------------------------------------

// The upper 16 bits of an HDA quality: how the value came to be. Raw alone is a stored value.
constexpr uint32_t OPCHDA_QUALITY_MASK = 0xFFFF0000u;
constexpr uint32_t OPCHDA_RAW = 0x00040000u;

// A time given as a value (not as a relative text).
struct TOPCHDATime {
  bool bString = false;
  std::string szTime;
  int64_t ftTime = 0;
};

// The values of one item: parallel time stamps, qualities (HDA word above, DA byte below) and values.
struct TOPCHDAItem {
  uint32_t hClient = 0;
  uint32_t haAggregate = 0;
  std::vector<int64_t> pftTimeStamps;
  std::vector<uint32_t> pdwQualities;
  std::vector<TVariant> pvDataValues;
};

class IOPCHDA_Server : public IUnknown {
 public:
  static constexpr TIID IID = "{1F1217B0-DEE0-11D2-A5E5-000086339399}";
  // One server handle and one code per item, in order.
  virtual HRESULT GetItemHandles(const std::vector<uint32_t>& aClientHandles, const std::vector<std::string>& aItemIDs,
                                 std::vector<uint32_t>& aServerHandles, std::vector<HRESULT>& aErrors) = 0;
  virtual HRESULT ReleaseItemHandles(const std::vector<uint32_t>& aServerHandles, std::vector<HRESULT>& aErrors) = 0;

 protected:
  ~IOPCHDA_Server() = default;
};

class IOPCHDA_SyncRead : public IUnknown {
 public:
  static constexpr TIID IID = "{1F1217B2-DEE0-11D2-A5E5-000086339399}";
  // aNumValues 0: every value of the period. One item and one code per server handle.
  virtual HRESULT ReadRaw(TOPCHDATime& aStartTime, TOPCHDATime& aEndTime, uint32_t aNumValues, bool aBounds,
                          const std::vector<uint32_t>& aServerHandles, std::vector<TOPCHDAItem>& aItemValues,
                          std::vector<HRESULT>& aErrors) = 0;

 protected:
  ~IOPCHDA_SyncRead() = default;
};

// ---- File times --------------------------------------------------------------------------------

// 100 ns ticks from 1601-01-01 to 1970-01-01.
constexpr int64_t FileTimeUnixEpoch = 116444736000000000LL;

constexpr int64_t UnixMsToFileTime(int64_t aUnixMs) { return aUnixMs * 10000 + FileTimeUnixEpoch; }
// Rounded down to the millisecond (also before 1970).
constexpr int64_t FileTimeToUnixMs(int64_t aFileTime) {
  const int64_t ticks = aFileTime - FileTimeUnixEpoch;
  return ticks >= 0 ? ticks / 10000 : -((-ticks + 9999) / 10000);
}

}  // namespace km
