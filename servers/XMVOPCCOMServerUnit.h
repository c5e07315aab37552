#pragma once
// The program's OPC server object: one per client activation, registered in the in-process
// object layer under its class id and ProgID. It keeps the client's state (groups, handles,
// logon, locale, name, browse position), checks the switches, the logon and the access to each
// object before it answers, and tells the client's first shutdown sink when the program goes.
// Every call runs on the main thread; a client on another thread is handed over to it.
#include "base/DateUtils.h"
#include "base/GUID.h"
#include "comm/OPCInterfacesUnit.h"
#include "model/OPCServerHookUnit.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace km {

class IGUIDAble;
class TParameter;
class TUser;
class TXMVOPCAEEventSubscription;
class TXMVOPCDA2Group;
struct TXMVOPCServerLink;

constexpr char CLASS_XMVOPCCOMServer[] = "{B3DF26E2-91DA-4870-B310-3A97914F73A8}";
constexpr char XMVOPCCOMServerProgID[] = "Kavex.XMV.OPC";
constexpr char XMVOPCCOMServerDescription[] = "XMV OPC DA2/HDA/AE Server";

class TXMVOPCCOMServer final : public TObjectImpl<IOPCSecurityPrivate, IOPCBrowseServerAddressSpace, IOPCItemProperties,
                                                  IOPCCommon, IOPCServer, IConnectionPointContainer, IOPCHDA_Server,
                                                  IOPCHDA_SyncRead, IOPCHDA_SyncAnnotations, IOPCEventServer>,
                               public IOPCServerObject {
 public:
  // Made by the class factory on the main thread; listed in XMVOPCCOMServers and journalled.
  TXMVOPCCOMServer();
  ~TXMVOPCCOMServer() override;

  // ---- Checks shared by every interface of the object and by its browsers ----
  // True when security is off or nobody is defined, else when the logged-on user exists and
  // holds the OPC server right.
  bool Authorized() const;
  // Authorized, and for a device, channel, parameter or threshold the user may reach the
  // devices-tree window that holds it (administrators and users of all objects reach any).
  bool ObjectAccessible(const IGUIDAble* aObject) const;
  static bool DA2Active();
  static bool HDAActive();
  static bool AEActive();

  uint32_t GenerateGroupHandle() { return static_cast<uint32_t>(++FNextDA2GroupHandle); }
  // Index of the first group not marked removed with exactly that name (or server handle); -1.
  int GetDA2GroupIndex(const std::string& aName) const;
  int GetDA2GroupIndex(uint32_t aServerHandle) const;

  // IOPCServerObject: after each poll, on the main thread.
  void UpdateDataAccess2(TDevice& aDevice) override;
  void UpdateAlarmsEvents(TDevice& aDevice) override;

  // IOPCSecurityPrivate
  HRESULT IsAvailablePriv(bool& aAvailable) override;
  HRESULT Logon(const std::string& aUserID, const std::string& aPassword) override;
  HRESULT Logoff() override;

  // IOPCCommon
  HRESULT SetLocaleID(uint32_t aLcid) override;
  HRESULT GetLocaleID(uint32_t& aLcid) override;
  HRESULT QueryAvailableLocaleIDs(std::vector<uint32_t>& aLcids) override;
  HRESULT GetErrorString(HRESULT aError, std::string& aString) override;
  HRESULT SetClientName(const std::string& aName) override;

  // IOPCServer
  HRESULT AddGroup(const std::string& aName, bool aActive, uint32_t aRequestedUpdateRate, uint32_t aClientGroup,
                   const int32_t* aTimeBias, const float* aPercentDeadband, uint32_t aLCID, uint32_t& aServerGroup,
                   uint32_t& aRevisedUpdateRate, TIID aIID, void** aGroup) override;
  HRESULT GetErrorString(HRESULT aError, uint32_t aLocale, std::string& aString) override;
  HRESULT GetGroupByName(const std::string& aName, TIID aIID, void** aGroup) override;
  HRESULT GetStatus(TOPCServerStatus& aStatus) override;
  HRESULT RemoveGroup(uint32_t aServerGroup, bool aForce) override;
  HRESULT CreateGroupEnumerator(uint32_t aScope, TIID aIID, void** aEnum) override;

  // IOPCBrowseServerAddressSpace: devices, their channels, their parameters by browse name.
  HRESULT QueryOrganization(uint32_t& aNameSpaceType) override;
  HRESULT ChangeBrowsePosition(uint32_t aBrowseDirection, const std::string& aString) override;
  HRESULT BrowseOPCItemIDs(uint32_t aBrowseFilterType, const std::string& aFilterCriteria, uint16_t aDataTypeFilter,
                           uint32_t aAccessRightsFilter, TComPtr<IEnumString>& aEnum) override;
  HRESULT GetItemID(const std::string& aItemDataID, std::string& aItemID) override;
  HRESULT BrowseAccessPaths(const std::string& aItemID, TComPtr<IEnumString>& aEnum) override;

  // IOPCItemProperties: the standard properties of a parameter.
  HRESULT QueryAvailableProperties(const std::string& aItemID, std::vector<uint32_t>& aPropertyIDs,
                                   std::vector<std::string>& aDescriptions, std::vector<uint16_t>& aDataTypes) override;
  HRESULT GetItemProperties(const std::string& aItemID, const std::vector<uint32_t>& aPropertyIDs,
                            std::vector<TVariant>& aData, std::vector<HRESULT>& aErrors) override;
  HRESULT LookupItemIDs(const std::string& aItemID, const std::vector<uint32_t>& aPropertyIDs,
                        std::vector<std::string>& aNewItemIDs, std::vector<HRESULT>& aErrors) override;

  // IOPCHDA_Server: parameters are the items; no aggregates.
  HRESULT GetItemAttributes(std::vector<TOPCHDAItemAttribute>& aAttributes) override;
  HRESULT GetAggregates(std::vector<TOPCHDAItemAttribute>& aAggregates) override;
  HRESULT GetHistorianStatus(TOPCHDAHistorianStatus& aStatus) override;
  HRESULT GetItemHandles(const std::vector<uint32_t>& aClientHandles, const std::vector<std::string>& aItemIDs,
                         std::vector<uint32_t>& aServerHandles, std::vector<HRESULT>& aErrors) override;
  HRESULT ReleaseItemHandles(const std::vector<uint32_t>& aServerHandles, std::vector<HRESULT>& aErrors) override;
  HRESULT ValidateItemIDs(const std::vector<std::string>& aItemIDs, std::vector<HRESULT>& aErrors) override;
  HRESULT CreateBrowse(const std::vector<uint32_t>& aFilterAttributes, TComPtr<IOPCHDA_Browser>& aBrowser,
                       std::vector<HRESULT>& aErrors) override;

  // IOPCHDA_SyncRead: the stored rows of the items' devices. ReadProcessed, ReadAtTime and
  // ReadModified are not offered: the interface's own answer, E_NOTIMPL with nothing handed out.
  HRESULT ReadRaw(TOPCHDATime& aStartTime, TOPCHDATime& aEndTime, uint32_t aNumValues, bool aBounds,
                  const std::vector<uint32_t>& aServerHandles, std::vector<TOPCHDAItem>& aItemValues,
                  std::vector<HRESULT>& aErrors) override;
  HRESULT ReadAttribute(TOPCHDATime& aStartTime, TOPCHDATime& aEndTime, uint32_t aServerHandle,
                        const std::vector<uint32_t>& aAttributeIDs, std::vector<TOPCHDAAttribute>& aAttributeValues,
                        std::vector<HRESULT>& aErrors) override;

  // IOPCHDA_SyncAnnotations: the stored comments, read only.
  HRESULT QueryCapabilities(uint32_t& aCapabilities) override;
  HRESULT Read(TOPCHDATime& aStartTime, TOPCHDATime& aEndTime, const std::vector<uint32_t>& aServerHandles,
               std::vector<TOPCHDAAnnotation>& aAnnotationValues, std::vector<HRESULT>& aErrors) override;
  HRESULT Insert() override { return E_NOTIMPL; }

  // IOPCEventServer: simple events only; conditions are not offered.
  HRESULT GetStatus(TOPCEventServerStatus& aStatus) override;
  HRESULT CreateEventSubscription(bool aActive, uint32_t aBufferTime, uint32_t aMaxSize, uint32_t aClientSubscription,
                                  TIID aIID, void** aUnk, uint32_t& aRevisedBufferTime,
                                  uint32_t& aRevisedMaxSize) override;
  HRESULT QueryAvailableFilters(uint32_t& aFilterMask) override;
  HRESULT QueryEventCategories(uint32_t aEventType, std::vector<TOPCEventDescription>& aCategories) override;
  HRESULT QueryConditionNames(uint32_t, std::vector<std::string>& aNames) override;
  HRESULT QuerySubConditionNames(const std::string&, std::vector<std::string>& aNames) override;
  HRESULT QuerySourceConditions(const std::string&, std::vector<std::string>& aNames) override;
  HRESULT QueryEventAttributes(uint32_t aEventCategory, std::vector<TOPCEventDescription>& aAttributes) override;
  HRESULT TranslateToItemIDs(const std::string& aSource, uint32_t aEventCategory, const std::string& aConditionName,
                             const std::string& aSubconditionName, const std::vector<uint32_t>& aAttributeIDs,
                             std::vector<std::string>& aItemIDs, std::vector<std::string>& aNodeNames,
                             std::vector<std::string>& aCLSIDs) override;
  HRESULT GetConditionState() override { return E_NOTIMPL; }
  HRESULT EnableConditionByArea(const std::vector<std::string>&) override { return E_NOTIMPL; }
  HRESULT EnableConditionBySource(const std::vector<std::string>&) override { return E_NOTIMPL; }
  HRESULT DisableConditionByArea(const std::vector<std::string>&) override { return E_NOTIMPL; }
  HRESULT DisableConditionBySource(const std::vector<std::string>&) override { return E_NOTIMPL; }
  HRESULT AckCondition(std::vector<HRESULT>& aErrors) override;
  HRESULT CreateAreaBrowser(TIID aIID, void** aUnk) override;

  // The subscription of that client handle among the live ones; -1.
  int GetAEEventSubscriptionGroupIndex(uint32_t aClientSubscription) const;
  // A subscription leaves the list when its client lets it go.
  void RemoveAEEventSubscription(const TXMVOPCAEEventSubscription* aSubscription);

  // IConnectionPointContainer: the one point, for IOPCShutdown, which takes several sinks.
  HRESULT EnumConnectionPoints(TComPtr<IEnumConnectionPoints>& aEnum) override;
  HRESULT FindConnectionPoint(TIID aIID, TComPtr<IConnectionPoint>& aPoint) override;

  const std::string& ClientName() const { return FClientName; }
  const TGUID& LoggedUser() const { return FLoggedUser; }
  TConnectionPoint& ShutdownRequestConnectionPoint() const { return *FShutdownRequestConnectionPoint; }
  // Written by the groups and subscriptions when they deliver.
  void SetDA2LastUpdated(TDateTime aValue) { FDA2LastUpdated = aValue; }
  void SetAELastUpdated(TDateTime aValue) { FAELastUpdated = aValue; }
  TDateTime DA2LastUpdated() const { return FDA2LastUpdated; }
  TGUID CurrentBrowsingObject() const { return FCurrentBrowsingObject; }
  // What the groups hold of the object: cleared when it ends.
  const std::shared_ptr<TXMVOPCServerLink>& ServerLink() const { return FServerLink; }
  // A group made by a group (a clone) joins the list.
  void AddDA2Group(const TComPtr<TXMVOPCDA2Group>& aGroup);
  // The groups in creation order.
  const std::vector<TComPtr<TXMVOPCDA2Group>>& DA2Groups() const { return FDA2Groups; }
  void SetCurrentBrowsingObject(const TGUID& aValue) { FCurrentBrowsingObject = aValue; }

  // ---- Registration (records of the configuration folder's "registry.ini") ----
  // Writes the records (" -portable" after the program's path when aPortable) and the three
  // OPC categories the class implements; raises on failure.
  static void RegisterXMVOPCCOMServer(bool aPortable);
  // Names the service as what serves the class.
  static void RegisterXMVOPCCOMServerService();
  // Removes the records and the class's categories; the category definitions stay.
  static void UnregisterXMVOPCCOMServer();
  // The program again with "-regserver" (and "-silent", "-portable"), through pkexec when the
  // configuration folder needs administrator rights; not waited for. Raises when it cannot start.
  static void RunasRegisterXMVOPCCOMServer(bool aSilent, bool aPortable);
  static void RunasUnregisterXMVOPCCOMServer(bool aSilent);
  // Whether the records that activation needs are there.
  static bool XMVOPCCOMServerRegistered();

 private:
  // The item of a property call: the object of a parameter, channel or device GUID text, or
  // the code to answer.
  HRESULT PropertyObject(const std::string& aItemID, std::shared_ptr<IGUIDAble>& aObject) const;
  // The object's properties for GetItemProperties and LookupItemIDs: the checks, then one
  // answer per ID from aAnswer (a parameter) or OPC_E_INVALID_PID (a device or channel).
  template <class TAnswer>
  HRESULT ForEachProperty(const std::string& aItemID, const std::vector<uint32_t>& aPropertyIDs,
                          std::vector<HRESULT>& aErrors, TAnswer&& aAnswer);

  std::shared_ptr<TXMVOPCServerLink> FServerLink;
  TComPtr<TConnectionPoint> FShutdownRequestConnectionPoint;
  std::vector<TComPtr<TXMVOPCDA2Group>> FDA2Groups;
  // Not owned: a subscription removes itself when its last reference goes.
  std::vector<TXMVOPCAEEventSubscription*> FAEEventSubscriptions;
  // The parameter of an HDA server handle: OPC_E_INVALIDHANDLE when the handle or the parameter
  // is gone, XMV_E_OBJECTINACCESSIBLE when the user may not reach it, else S_OK.
  HRESULT HDAItemParameter(uint32_t aServerHandle, uint32_t& aClientHandle, TParameter*& aParameter) const;
  // The checks and answers of GetItemHandles; aServerHandles gets handles when aMake.
  HRESULT HDAItemHandles(const std::vector<uint32_t>* aClientHandles, const std::vector<std::string>& aItemIDs,
                         std::vector<uint32_t>* aServerHandles, std::vector<HRESULT>& aErrors);
  // Server handle → client handle and parameter GUID.
  std::map<uint32_t, std::pair<uint32_t, TGUID>> FHDAItemHandles;
  TDateTime FStarted = 0;
  TDateTime FDA2LastUpdated = 0;
  TDateTime FAELastUpdated = 0;
  std::atomic<int32_t> FNextDA2GroupHandle{0};
  std::atomic<int32_t> FNextHDAItemHandle{0};
  std::string FClientName;
  uint32_t FLocaleID = 127;
  TGUID FLoggedUser;
  TGUID FCurrentBrowsingObject;
};

// Every live server object's first shutdown sink is told aReason (main thread).
void RequestOPCClientsShutdown(const std::string& aReason);
// The reasons the programs give.
constexpr char OPCShutdownClosedByUser[] = "Kavex Merovia closed by user";
constexpr char OPCShutdownSettingsChanged[] = "Kavex Merovia settings changed";
constexpr char OPCShutdownServiceStopped[] = "Kavex Merovia service stopped";

// The program's OPC classes in the object layer: the server, and the DA group, the event
// subscription, the two browsers and the three enumerators, which a client may also make through
// their factories (such an object has no server object, so it reaches no model object). The
// single-threaded ones are made on the main thread. Each is activated only while its
// registration records exist.
std::vector<TServerClass> XMVOPCCOMServerClasses();
// Registers every class of XMVOPCCOMServerClasses in the object layer.
void RegisterXMVOPCCOMServerClass();
// Whether the registration records of that class exist.
bool XMVOPCCOMClassRegistered(const std::string& aClassID);

// The exit code of a registration or unregistration that failed, with or without "silent". A
// process status keeps only its low byte, so 4096 would reach the caller as 0, success: 16
// (4096 shifted past that byte) tells the failure apart from every other result.
constexpr int XMVOPCCOMServerRegistrationFailed = 16;

// The registration switches of both programs ("registerserver", "unregisterserver",
// "regserver", "unregserver", with "silent" and "portable"): the exit code when one of them was
// given, else -1. aService: the service program, which names itself as the class's server.
int RunXMVOPCCOMServerSwitches(bool aService);

}  // namespace km
