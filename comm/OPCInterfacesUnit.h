#pragma once
// The OPC DA 2.0, HDA 1.0, A&E 1.10 and Security interfaces as the object layer carries them: what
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

// Access rights of an item.
constexpr uint32_t OPC_READABLE = 1;
constexpr uint32_t OPC_WRITEABLE = 2;

// The per-handle operations answer one code per handle, in order, and S_FALSE when some failed.
class IOPCItemMgt : public IUnknown {
 public:
  static constexpr TIID IID = "{39C13A54-011E-11D0-9675-0020AFD8ADB3}";
  // One result and one code per definition, in order.
  virtual HRESULT AddItems(const std::vector<TOPCItemDefinition>& aItems, std::vector<TOPCItemResult>& aResults,
                           std::vector<HRESULT>& aErrors) = 0;
  // The checks and answers of AddItems without adding anything.
  virtual HRESULT ValidateItems(const std::vector<TOPCItemDefinition>& aItems, bool aBlobUpdate,
                                std::vector<TOPCItemResult>& aResults, std::vector<HRESULT>& aErrors) = 0;
  virtual HRESULT RemoveItems(const std::vector<uint32_t>& aServerHandles, std::vector<HRESULT>& aErrors) = 0;
  virtual HRESULT SetActiveState(const std::vector<uint32_t>& aServerHandles, bool aActive,
                                 std::vector<HRESULT>& aErrors) = 0;
  // aClientHandles pairs with aServerHandles.
  virtual HRESULT SetClientHandles(const std::vector<uint32_t>& aServerHandles,
                                   const std::vector<uint32_t>& aClientHandles, std::vector<HRESULT>& aErrors) = 0;
  virtual HRESULT SetDatatypes(const std::vector<uint32_t>& aServerHandles,
                               const std::vector<uint16_t>& aRequestedDatatypes, std::vector<HRESULT>& aErrors) = 0;
  // *aEnum gets an enumerator of the items' attributes as aIID (IEnumOPCItemAttributes).
  virtual HRESULT CreateEnumerator(TIID aIID, void** aEnum) = 0;

 protected:
  ~IOPCItemMgt() = default;
};

class IOPCSyncIO : public IUnknown {
 public:
  static constexpr TIID IID = "{39C13A52-011E-11D0-9675-0020AFD8ADB3}";
  // One state and one code per server handle, in order; S_FALSE when some item failed.
  virtual HRESULT Read(TOPCDataSource aSource, const std::vector<uint32_t>& aServerHandles,
                       std::vector<TOPCItemState>& aItemValues, std::vector<HRESULT>& aErrors) = 0;
  // aValues pairs with aServerHandles.
  virtual HRESULT Write(const std::vector<uint32_t>& aServerHandles, const std::vector<TVariant>& aValues,
                        std::vector<HRESULT>& aErrors) = 0;

 protected:
  ~IOPCSyncIO() = default;
};

// A group's state. A client leaves out what it does not change (null pointers).
class IOPCGroupStateMgt : public IUnknown {
 public:
  static constexpr TIID IID = "{39C13A50-011E-11D0-9675-0020AFD8ADB3}";
  // aActive: TRUE is all bits set, FALSE 0.
  virtual HRESULT GetState(uint32_t& aUpdateRate, int32_t& aActive, std::string& aName, int32_t& aTimeBias,
                           float& aPercentDeadband, uint32_t& aLCID, uint32_t& aClientGroup,
                           uint32_t& aServerGroup) = 0;
  virtual HRESULT SetState(const uint32_t* aRequestedUpdateRate, uint32_t& aRevisedUpdateRate, const bool* aActive,
                           const int32_t* aTimeBias, const float* aPercentDeadband, const uint32_t* aLCID,
                           const uint32_t* aClientGroup) = 0;
  virtual HRESULT SetName(const std::string& aName) = 0;
  // *aGroup gets the new group (the client asks it for what it needs).
  virtual HRESULT CloneGroup(const std::string& aName, TIID aIID, void** aGroup) = 0;

 protected:
  ~IOPCGroupStateMgt() = default;
};

// What a client advises on a group's data-callback point. The arrays are sized by the group's
// items; the first aCount entries are the changed items. They are lent for the call only.
class IOPCDataCallback : public IUnknown {
 public:
  static constexpr TIID IID = "{39C13A70-011E-11D0-9675-0020AFD8ADB3}";
  virtual HRESULT OnDataChange(uint32_t aTransid, uint32_t aGroup, HRESULT aMasterQuality, HRESULT aMasterError,
                               uint32_t aCount, const std::vector<uint32_t>& aClientItems,
                               const std::vector<TVariant>& aValues, const std::vector<uint16_t>& aQualities,
                               const std::vector<int64_t>& aTimeStamps, const std::vector<HRESULT>& aErrors) = 0;

 protected:
  ~IOPCDataCallback() = default;
};

// A group of a server that offers adding and reading items only (all the program's client
// uses): the other item operations and writing are not offered. TBase lists IOPCItemMgt and
// IOPCSyncIO.
template <class TBase>
class TOPCAddAndReadGroup : public TBase {
 public:
  HRESULT ValidateItems(const std::vector<TOPCItemDefinition>&, bool, std::vector<TOPCItemResult>&,
                        std::vector<HRESULT>&) override {
    return E_NOTIMPL;
  }
  HRESULT RemoveItems(const std::vector<uint32_t>&, std::vector<HRESULT>&) override { return E_NOTIMPL; }
  HRESULT SetActiveState(const std::vector<uint32_t>&, bool, std::vector<HRESULT>&) override { return E_NOTIMPL; }
  HRESULT SetClientHandles(const std::vector<uint32_t>&, const std::vector<uint32_t>&, std::vector<HRESULT>&) override {
    return E_NOTIMPL;
  }
  HRESULT SetDatatypes(const std::vector<uint32_t>&, const std::vector<uint16_t>&, std::vector<HRESULT>&) override {
    return E_NOTIMPL;
  }
  HRESULT CreateEnumerator(TIID, void**) override { return E_NOTIMPL; }
  HRESULT Write(const std::vector<uint32_t>&, const std::vector<TVariant>&, std::vector<HRESULT>&) override {
    return E_NOTIMPL;
  }
};

// What GetStatus tells of a server (OPCSERVERSTATUS); times are file times.
struct TOPCServerStatus {
  int64_t ftStartTime = 0;
  int64_t ftCurrentTime = 0;
  int64_t ftLastUpdateTime = 0;
  uint32_t dwServerState = 0;
  uint32_t dwGroupCount = 0;
  uint32_t dwBandWidth = 0;
  uint16_t wMajorVersion = 0;
  uint16_t wMinorVersion = 0;
  uint16_t wBuildNumber = 0;
  std::string szVendorInfo;
};

enum TOPCServerState : uint32_t { OPC_STATUS_RUNNING = 1, OPC_STATUS_SUSPENDED = 4 };

// Which groups a group enumerator lists.
enum TOPCEnumScope : uint32_t {
  OPC_ENUM_PRIVATE_CONNECTIONS = 1,
  OPC_ENUM_PUBLIC_CONNECTIONS = 2,
  OPC_ENUM_ALL_CONNECTIONS = 3,
  OPC_ENUM_PRIVATE = 4,
  OPC_ENUM_PUBLIC = 5,
  OPC_ENUM_ALL = 6
};

class IOPCServer : public IUnknown {
 public:
  static constexpr TIID IID = "{39C13A4D-011E-11D0-9675-0020AFD8ADB3}";
  // A new group; aTimeBias and aPercentDeadband may be null. *aGroup gets the group's aIID.
  virtual HRESULT AddGroup(const std::string& aName, bool aActive, uint32_t aRequestedUpdateRate, uint32_t aClientGroup,
                           const int32_t* aTimeBias, const float* aPercentDeadband, uint32_t aLCID,
                           uint32_t& aServerGroup, uint32_t& aRevisedUpdateRate, TIID aIID, void** aGroup) = 0;
  virtual HRESULT GetErrorString(HRESULT aError, uint32_t aLocale, std::string& aString) = 0;
  virtual HRESULT GetGroupByName(const std::string& aName, TIID aIID, void** aGroup) = 0;
  virtual HRESULT GetStatus(TOPCServerStatus& aStatus) = 0;
  virtual HRESULT RemoveGroup(uint32_t aServerGroup, bool aForce) = 0;
  // *aEnum gets an IEnumUnknown or IEnumString (aIID) of the groups in aScope.
  virtual HRESULT CreateGroupEnumerator(uint32_t aScope, TIID aIID, void** aEnum) = 0;

 protected:
  ~IOPCServer() = default;
};

class IOPCCommon : public IUnknown {
 public:
  static constexpr TIID IID = "{F31DFDE2-07B6-11D2-B2D8-0060083BA1FB}";
  virtual HRESULT SetLocaleID(uint32_t aLcid) = 0;
  virtual HRESULT GetLocaleID(uint32_t& aLcid) = 0;
  virtual HRESULT QueryAvailableLocaleIDs(std::vector<uint32_t>& aLcids) = 0;
  virtual HRESULT GetErrorString(HRESULT aError, std::string& aString) = 0;
  virtual HRESULT SetClientName(const std::string& aName) = 0;

 protected:
  ~IOPCCommon() = default;
};

// ---- Enumerators -------------------------------------------------------------------------------

// Next hands out up to aCount elements (appended to aElements) and tells how many through
// aFetched when given: S_OK when all aCount came, S_FALSE when the list ran out first.
class IEnumString : public IUnknown {
 public:
  static constexpr TIID IID = "{00000101-0000-0000-C000-000000000046}";
  virtual HRESULT Next(uint32_t aCount, std::vector<std::string>& aElements, uint32_t* aFetched) = 0;
  virtual HRESULT Skip(uint32_t aCount) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(TComPtr<IEnumString>& aEnum) = 0;

 protected:
  ~IEnumString() = default;
};

class IEnumUnknown : public IUnknown {
 public:
  static constexpr TIID IID = "{00000100-0000-0000-C000-000000000046}";
  virtual HRESULT Next(uint32_t aCount, std::vector<TComPtr<IUnknown>>& aElements, uint32_t* aFetched) = 0;
  virtual HRESULT Skip(uint32_t aCount) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(TComPtr<IEnumUnknown>& aEnum) = 0;

 protected:
  ~IEnumUnknown() = default;
};

// ---- Address space -----------------------------------------------------------------------------

constexpr uint32_t OPC_NS_HIERARCHIAL = 1;
enum TOPCBrowseDirection : uint32_t { OPC_BROWSE_UP = 1, OPC_BROWSE_DOWN = 2, OPC_BROWSE_TO = 3 };
enum TOPCBrowseType : uint32_t { OPC_BRANCH = 1, OPC_LEAF = 2, OPC_FLAT = 3 };

// Texts that a client may leave out (nil) come as empty strings.
class IOPCBrowseServerAddressSpace : public IUnknown {
 public:
  static constexpr TIID IID = "{39C13A4F-011E-11D0-9675-0020AFD8ADB3}";
  virtual HRESULT QueryOrganization(uint32_t& aNameSpaceType) = 0;
  virtual HRESULT ChangeBrowsePosition(uint32_t aBrowseDirection, const std::string& aString) = 0;
  virtual HRESULT BrowseOPCItemIDs(uint32_t aBrowseFilterType, const std::string& aFilterCriteria,
                                   uint16_t aDataTypeFilter, uint32_t aAccessRightsFilter,
                                   TComPtr<IEnumString>& aEnum) = 0;
  virtual HRESULT GetItemID(const std::string& aItemDataID, std::string& aItemID) = 0;
  virtual HRESULT BrowseAccessPaths(const std::string& aItemID, TComPtr<IEnumString>& aEnum) = 0;

 protected:
  ~IOPCBrowseServerAddressSpace() = default;
};

class IOPCItemProperties : public IUnknown {
 public:
  static constexpr TIID IID = "{39C13A72-011E-11D0-9675-0020AFD8ADB3}";
  // Three parallel lists: the property IDs, their descriptions and announced types.
  virtual HRESULT QueryAvailableProperties(const std::string& aItemID, std::vector<uint32_t>& aPropertyIDs,
                                           std::vector<std::string>& aDescriptions,
                                           std::vector<uint16_t>& aDataTypes) = 0;
  // One value and one code per asked property, in order.
  virtual HRESULT GetItemProperties(const std::string& aItemID, const std::vector<uint32_t>& aPropertyIDs,
                                    std::vector<TVariant>& aData, std::vector<HRESULT>& aErrors) = 0;
  virtual HRESULT LookupItemIDs(const std::string& aItemID, const std::vector<uint32_t>& aPropertyIDs,
                                std::vector<std::string>& aNewItemIDs, std::vector<HRESULT>& aErrors) = 0;

 protected:
  ~IOPCItemProperties() = default;
};

// What a group tells of one of its items (OPCITEMATTRIBUTES).
struct TOPCItemAttributes {
  std::string szAccessPath;
  std::string szItemID;
  bool bActive = false;
  uint32_t hClient = 0;
  uint32_t hServer = 0;
  uint32_t dwAccessRights = 0;
  std::vector<uint8_t> pBlob;
  uint16_t vtRequestedDataType = VT_EMPTY;
  uint16_t vtCanonicalDataType = VT_EMPTY;
  uint32_t dwEUType = 0;
  TVariant vEUInfo;

  friend bool operator==(const TOPCItemAttributes&, const TOPCItemAttributes&) = default;
};

class IEnumOPCItemAttributes : public IUnknown {
 public:
  static constexpr TIID IID = "{39C13A55-011E-11D0-9675-0020AFD8ADB3}";
  // aElements is replaced by what is handed out (empty when nothing is).
  virtual HRESULT Next(uint32_t aCount, std::vector<TOPCItemAttributes>& aElements, uint32_t& aFetched) = 0;
  virtual HRESULT Skip(uint32_t aCount) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(TComPtr<IEnumOPCItemAttributes>& aEnum) = 0;

 protected:
  ~IEnumOPCItemAttributes() = default;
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
// A value the server put at the edge of a period where nothing was stored.
constexpr uint32_t OPCHDA_NOBOUND = 0x00100000u;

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

// An attribute (or aggregate) a server offers: its ID, name, description and value type.
struct TOPCHDAItemAttribute {
  uint32_t dwID = 0;
  std::string szName;
  std::string szDescription;
  uint16_t vtDataType = VT_EMPTY;
  friend bool operator==(const TOPCHDAItemAttribute&, const TOPCHDAItemAttribute&) = default;
};

enum TOPCHDAServerStatus : uint32_t { OPCHDA_UP = 1, OPCHDA_DOWN = 2, OPCHDA_INDETERMINATE = 3 };

struct TOPCHDAHistorianStatus {
  uint32_t wStatus = 0;
  int64_t ftCurrentTime = 0;
  int64_t ftStartTime = 0;
  uint16_t wMajorVersion = 0;
  uint16_t wMinorVersion = 0;
  uint16_t wBuildNumber = 0;
  uint32_t dwMaxReturnValues = 0;
  std::string szStatusString;
  std::string szVendorInfo;
};

// The changed values of one item: parallel value times, qualities, values, times of the change,
// kinds of the change and the users who made it.
struct TOPCHDAModifiedItem {
  uint32_t hClient = 0;
  std::vector<int64_t> pftTimeStamps;
  std::vector<uint32_t> pdwQualities;
  std::vector<TVariant> pvDataValues;
  std::vector<int64_t> pftModificationTime;
  std::vector<uint32_t> pEditType;
  std::vector<std::string> szUser;
};

// The values of one attribute of an item: parallel time stamps and values.
struct TOPCHDAAttribute {
  uint32_t hClient = 0;
  uint32_t dwAttributeID = 0;
  std::vector<int64_t> ftTimeStamps;
  std::vector<TVariant> vAttributeValues;
};

// The annotations of one item: parallel value times, texts, annotation times and user names.
struct TOPCHDAAnnotation {
  uint32_t hClient = 0;
  std::vector<int64_t> ftTimeStamps;
  std::vector<std::string> szAnnotation;
  std::vector<int64_t> ftAnnotationTime;
  std::vector<std::string> szUser;
};

class IOPCHDA_Browser;

class IOPCHDA_Server : public IUnknown {
 public:
  static constexpr TIID IID = "{1F1217B0-DEE0-11D2-A5E5-000086339399}";
  // One server handle and one code per item, in order.
  virtual HRESULT GetItemHandles(const std::vector<uint32_t>& aClientHandles, const std::vector<std::string>& aItemIDs,
                                 std::vector<uint32_t>& aServerHandles, std::vector<HRESULT>& aErrors) = 0;
  virtual HRESULT ReleaseItemHandles(const std::vector<uint32_t>& aServerHandles, std::vector<HRESULT>& aErrors) = 0;
  // What a client needs beyond handles; a server that only hands out values answers E_NOTIMPL.
  virtual HRESULT GetItemAttributes(std::vector<TOPCHDAItemAttribute>&) { return E_NOTIMPL; }
  virtual HRESULT GetAggregates(std::vector<TOPCHDAItemAttribute>&) { return E_NOTIMPL; }
  virtual HRESULT GetHistorianStatus(TOPCHDAHistorianStatus&) { return E_NOTIMPL; }
  // The checks of GetItemHandles without handing out handles.
  virtual HRESULT ValidateItemIDs(const std::vector<std::string>&, std::vector<HRESULT>&) { return E_NOTIMPL; }
  // A browser of the server's items; aFilterAttributes: the IDs the client would filter by.
  virtual HRESULT CreateBrowse(const std::vector<uint32_t>&, TComPtr<IOPCHDA_Browser>&, std::vector<HRESULT>&) {
    return E_NOTIMPL;
  }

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
  // The values of the attributes of one item over a period (or now), one record per ID.
  virtual HRESULT ReadAttribute(TOPCHDATime&, TOPCHDATime&, uint32_t, const std::vector<uint32_t>&,
                                std::vector<TOPCHDAAttribute>&, std::vector<HRESULT>&) {
    return E_NOTIMPL;
  }
  // Aggregates over intervals of aResampleInterval (a file-time span), one aggregate per item.
  // A server without aggregates answers E_NOTIMPL and hands out nothing.
  virtual HRESULT ReadProcessed(TOPCHDATime&, TOPCHDATime&, int64_t /*aResampleInterval*/,
                                const std::vector<uint32_t>& /*aServerHandles*/,
                                const std::vector<uint32_t>& /*aAggregates*/, std::vector<TOPCHDAItem>& aItemValues,
                                std::vector<HRESULT>& aErrors) {
    return NotOffered(aItemValues, aErrors);
  }
  // The values at the given file times.
  virtual HRESULT ReadAtTime(const std::vector<int64_t>& /*aTimeStamps*/,
                             const std::vector<uint32_t>& /*aServerHandles*/, std::vector<TOPCHDAItem>& aItemValues,
                             std::vector<HRESULT>& aErrors) {
    return NotOffered(aItemValues, aErrors);
  }
  // The values changed after they were stored.
  virtual HRESULT ReadModified(TOPCHDATime&, TOPCHDATime&, uint32_t /*aNumValues*/,
                               const std::vector<uint32_t>& /*aServerHandles*/,
                               std::vector<TOPCHDAModifiedItem>& aItemValues, std::vector<HRESULT>& aErrors) {
    return NotOffered(aItemValues, aErrors);
  }

 protected:
  ~IOPCHDA_SyncRead() = default;

 private:
  template <class TItems>
  static HRESULT NotOffered(TItems& aItemValues, std::vector<HRESULT>& aErrors) {
    aItemValues.clear();
    aErrors.clear();
    return E_NOTIMPL;
  }
};

// The comments stored with the values, as annotations (read only).
class IOPCHDA_SyncAnnotations : public IUnknown {
 public:
  static constexpr TIID IID = "{1F1217B7-DEE0-11D2-A5E5-000086339399}";
  static constexpr uint32_t OPCHDA_READANNOTATIONCAP = 1;
  virtual HRESULT QueryCapabilities(uint32_t& aCapabilities) = 0;
  virtual HRESULT Read(TOPCHDATime& aStartTime, TOPCHDATime& aEndTime, const std::vector<uint32_t>& aServerHandles,
                       std::vector<TOPCHDAAnnotation>& aAnnotationValues, std::vector<HRESULT>& aErrors) = 0;
  virtual HRESULT Insert() = 0;

 protected:
  ~IOPCHDA_SyncAnnotations() = default;
};

enum TOPCHDABrowseType : uint32_t { OPCHDA_BRANCH = 1, OPCHDA_LEAF = 2, OPCHDA_FLAT = 3, OPCHDA_ITEMS = 4 };
enum TOPCHDABrowseDirection : uint32_t { OPCHDA_BROWSE_UP = 1, OPCHDA_BROWSE_DOWN = 2, OPCHDA_BROWSE_DIRECT = 3 };

// Texts that a client may leave out (nil) come as empty strings.
class IOPCHDA_Browser : public IUnknown {
 public:
  static constexpr TIID IID = "{1F1217B1-DEE0-11D2-A5E5-000086339399}";
  virtual HRESULT GetEnum(uint32_t aBrowseType, TComPtr<IEnumString>& aEnum) = 0;
  virtual HRESULT ChangeBrowsePosition(uint32_t aBrowseDirection, const std::string& aString) = 0;
  virtual HRESULT GetItemID(const std::string& aNode, std::string& aItemID) = 0;
  virtual HRESULT GetBranchPosition(std::string& aBranchPos) = 0;

 protected:
  ~IOPCHDA_Browser() = default;
};

// ---- OPC A&E -----------------------------------------------------------------------------------

enum TOPCAEBrowseDirection : uint32_t { OPCAE_BROWSE_UP = 1, OPCAE_BROWSE_DOWN = 2, OPCAE_BROWSE_TO = 3 };
enum TOPCAEBrowseType : uint32_t { OPC_AREA = 1, OPC_SOURCE = 2 };

class IOPCEventAreaBrowser : public IUnknown {
 public:
  static constexpr TIID IID = "{65168857-5783-11D1-84A0-00608CB8A7E9}";
  virtual HRESULT ChangeBrowsePosition(uint32_t aBrowseDirection, const std::string& aString) = 0;
  virtual HRESULT BrowseOPCAreas(uint32_t aBrowseFilterType, const std::string& aFilterCriteria,
                                 TComPtr<IEnumString>& aEnum) = 0;
  virtual HRESULT GetQualifiedAreaName(const std::string& aAreaName, std::string& aQualifiedAreaName) = 0;
  virtual HRESULT GetQualifiedSourceName(const std::string& aSourceName, std::string& aQualifiedSourceName) = 0;

 protected:
  ~IOPCEventAreaBrowser() = default;
};

// Event types of the filters and records.
constexpr uint32_t OPC_SIMPLE_EVENT = 1;
constexpr uint32_t OPC_TRACKING_EVENT = 2;
constexpr uint32_t OPC_CONDITION_EVENT = 4;
constexpr uint32_t OPC_ALL_EVENTS = 7;
// What a subscription can filter by.
constexpr uint32_t OPC_FILTER_BY_EVENT = 1;
constexpr uint32_t OPC_FILTER_BY_CATEGORY = 2;
constexpr uint32_t OPC_FILTER_BY_SEVERITY = 4;
constexpr uint32_t OPC_FILTER_BY_AREA = 8;
constexpr uint32_t OPC_FILTER_BY_SOURCE = 16;

enum TOPCEventServerState : uint32_t { OPCAE_STATUS_RUNNING = 1, OPCAE_STATUS_SUSPENDED = 4 };

struct TOPCEventServerStatus {
  int64_t ftStartTime = 0;
  int64_t ftCurrentTime = 0;
  int64_t ftLastUpdateTime = 0;
  uint32_t dwServerState = 0;
  uint16_t wMajorVersion = 0;
  uint16_t wMinorVersion = 0;
  uint16_t wBuildNumber = 0;
  std::string szVendorInfo;
};

// One event as a sink receives it (ONEVENTSTRUCT); times are file times.
struct TOnEventStruct {
  uint16_t wChangeMask = 0;
  uint16_t wNewState = 0;
  std::string szSource;
  int64_t ftTime = 0;
  std::string szMessage;
  uint32_t dwEventType = 0;
  uint32_t dwEventCategory = 0;
  uint32_t dwSeverity = 0;
  std::string szConditionName;
  std::string szSubconditionName;
  uint16_t wQuality = 0;
  bool bAckRequired = false;
  int64_t ftActiveTime = 0;
  uint32_t dwCookie = 0;
  std::vector<TVariant> pEventAttributes;
  std::string szActorID;
  friend bool operator==(const TOnEventStruct&, const TOnEventStruct&) = default;
};

// What a client advises on a subscription's point; the records are lent for the call only.
class IOPCEventSink : public IUnknown {
 public:
  static constexpr TIID IID = "{6516885F-5783-11D1-84A0-00608CB8A7E9}";
  virtual HRESULT OnEvent(uint32_t hClientSubscription, bool bRefresh, bool bLastRefresh,
                          const std::vector<TOnEventStruct>& aEvents) = 0;

 protected:
  ~IOPCEventSink() = default;
};

// An event subscription's filter and state. A client leaves out what it does not change (null).
class IOPCEventSubscriptionMgt : public IUnknown {
 public:
  static constexpr TIID IID = "{65168855-5783-11D1-84A0-00608CB8A7E9}";
  virtual HRESULT SetFilter(uint32_t aEventType, const std::vector<uint32_t>& aEventCategories, uint32_t aLowSeverity,
                            uint32_t aHighSeverity, const std::vector<std::string>& aAreaList,
                            const std::vector<std::string>& aSourceList) = 0;
  virtual HRESULT GetFilter(uint32_t& aEventType, std::vector<uint32_t>& aEventCategories, uint32_t& aLowSeverity,
                            uint32_t& aHighSeverity, std::vector<std::string>& aAreaList,
                            std::vector<std::string>& aSourceList) = 0;
  virtual HRESULT SelectReturnedAttributes(uint32_t aEventCategory, const std::vector<uint32_t>& aAttributeIDs) = 0;
  virtual HRESULT GetReturnedAttributes(uint32_t aEventCategory, std::vector<uint32_t>& aAttributeIDs) = 0;
  virtual HRESULT Refresh(uint32_t aConnection) = 0;
  virtual HRESULT CancelRefresh(uint32_t aConnection) = 0;
  // aActive: TRUE is all bits set, FALSE 0.
  virtual HRESULT GetState(int32_t& aActive, uint32_t& aBufferTime, uint32_t& aMaxSize,
                           uint32_t& aClientSubscription) = 0;
  virtual HRESULT SetState(const bool* aActive, const uint32_t* aBufferTime, const uint32_t* aMaxSize,
                           uint32_t aClientSubscription, uint32_t& aRevisedBufferTime, uint32_t& aRevisedMaxSize) = 0;

 protected:
  ~IOPCEventSubscriptionMgt() = default;
};

// A category or attribute a server publishes: its ID, description and (attributes) type.
struct TOPCEventDescription {
  uint32_t dwID = 0;
  std::string szDescription;
  uint16_t vtType = VT_EMPTY;
  friend bool operator==(const TOPCEventDescription&, const TOPCEventDescription&) = default;
};

class IOPCEventServer : public IUnknown {
 public:
  static constexpr TIID IID = "{65168851-5783-11D1-84A0-00608CB8A7E9}";
  virtual HRESULT GetStatus(TOPCEventServerStatus& aStatus) = 0;
  virtual HRESULT CreateEventSubscription(bool aActive, uint32_t aBufferTime, uint32_t aMaxSize,
                                          uint32_t aClientSubscription, TIID aIID, void** aUnk,
                                          uint32_t& aRevisedBufferTime, uint32_t& aRevisedMaxSize) = 0;
  virtual HRESULT QueryAvailableFilters(uint32_t& aFilterMask) = 0;
  virtual HRESULT QueryEventCategories(uint32_t aEventType, std::vector<TOPCEventDescription>& aCategories) = 0;
  virtual HRESULT QueryConditionNames(uint32_t aEventCategory, std::vector<std::string>& aNames) = 0;
  virtual HRESULT QuerySubConditionNames(const std::string& aConditionName, std::vector<std::string>& aNames) = 0;
  virtual HRESULT QuerySourceConditions(const std::string& aSource, std::vector<std::string>& aNames) = 0;
  virtual HRESULT QueryEventAttributes(uint32_t aEventCategory, std::vector<TOPCEventDescription>& aAttributes) = 0;
  // Per attribute: the DA item ID, node name and server class that carry it.
  virtual HRESULT TranslateToItemIDs(const std::string& aSource, uint32_t aEventCategory,
                                     const std::string& aConditionName, const std::string& aSubconditionName,
                                     const std::vector<uint32_t>& aAttributeIDs, std::vector<std::string>& aItemIDs,
                                     std::vector<std::string>& aNodeNames, std::vector<std::string>& aCLSIDs) = 0;
  virtual HRESULT GetConditionState() = 0;
  virtual HRESULT EnableConditionByArea(const std::vector<std::string>& aAreas) = 0;
  virtual HRESULT EnableConditionBySource(const std::vector<std::string>& aSources) = 0;
  virtual HRESULT DisableConditionByArea(const std::vector<std::string>& aAreas) = 0;
  virtual HRESULT DisableConditionBySource(const std::vector<std::string>& aSources) = 0;
  virtual HRESULT AckCondition(std::vector<HRESULT>& aErrors) = 0;
  virtual HRESULT CreateAreaBrowser(TIID aIID, void** aUnk) = 0;

 protected:
  ~IOPCEventServer() = default;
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
