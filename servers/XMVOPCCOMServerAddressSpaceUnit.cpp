// The server object's data-access address space and item properties: devices, their channels and
// their parameters by browse name, their GUID texts as item IDs, the standard properties of a
// parameter.
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "model/ParameterUnit.h"
#include "servers/OPCBrowsersUnit.h"
#include "servers/OPCEnumeratorsUnit.h"
#include "servers/OPCUtilsUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"
#include "servers/XMVOPCDA2GroupUnit.h"

#include <utility>

namespace km {

namespace {

using TBrowseKind = TXMVOPCBrowsePosition::TKind;

// The standard properties and the one of our own that numeric parameters add.
enum : uint32_t {
  // Clients send these numbers, so they must not be renumbered. A new property needs both a case
  // in PropertyValue and an add in QueryAvailableProperties, or it can be read without being
  // announced, or the reverse.
  kPropertyDataType = 1,
  kPropertyValue = 2,
  kPropertyQuality = 3,
  kPropertyTimestamp = 4,
  kPropertyAccessRights = 5,
  kPropertyScanRate = 6,
  kPropertyUnits = 100,
  kPropertyDescription = 101,
};

// VT_EMPTY means no filter. Otherwise only VT_R8 and VT_I8 can match, each by the interface the
// parameter implements; a filter of another type, VT_I4 for example, lets no parameter through.
bool PassesDataType(const TParameter& aParameter, uint16_t aDataTypeFilter) {
  switch (aDataTypeFilter) {
    case VT_EMPTY: return true;
    case VT_R8: return dynamic_cast<const IDoubleParameter*>(&aParameter) != nullptr;
    case VT_I8: return dynamic_cast<const IIntegerParameter*>(&aParameter) != nullptr;
    default: return false;
  }
}

// Gives the value of one property and sets aError to S_OK, or to OPC_E_INVALID_PID with an empty
// variant for an unknown ID. GetItemProperties passes the error slot of the same property here,
// replacing the error it was filled with.
TVariant PropertyValue(const TParameter& aParameter, uint32_t aPropertyID, HRESULT& aError) {
  aError = S_OK;
  const TDevice* device = aParameter.OwnerDevice();
  switch (aPropertyID) {
    case kPropertyDataType: {
      const uint16_t type = OPCCanonicalDataType(aParameter);
      // A parameter without a canonical type answers with an empty variant. The cast keeps the
      // type code 16 bits wide, as the VT_I2 announced by QueryAvailableProperties.
      return type == VT_EMPTY ? TVariant() : TVariant(static_cast<int16_t>(type));
    }
    case kPropertyValue: return OPCCanonicalValue(aParameter);
    case kPropertyQuality: return TVariant(static_cast<int32_t>(OPCParameterQuality(aParameter)));
    case kPropertyTimestamp: {
      const int64_t timestamp = aParameter.CurrentDataTimestamp();
      // A timestamp of 0 becomes date 0 without conversion; converted, it would show up as a
      // moment around the start of 1970.
      return TVariant::Date(timestamp == 0 ? 0 : UnixMsToLocalDateTime(RoundToWholeSecondsMs(timestamp)));
    }
    case kPropertyAccessRights: return TVariant(static_cast<int32_t>(OPC_READABLE));
    // A parameter may have no device, and its scan rate is then 0.
    case kPropertyScanRate: return TVariant(static_cast<int32_t>(device ? device->PollPeriod() : 0));
    case kPropertyUnits:
      if (const auto* numeric = dynamic_cast<const INumericParameter*>(&aParameter))
        return TVariant(numeric->GetUnits());
      // Asking a parameter that is not numeric for its units is no error: the answer is the number
      // 0, though QueryAvailableProperties does not list the property for it.
      return TVariant(int32_t{0});
    case kPropertyDescription: return TVariant(aParameter.FullName());
    default: aError = OPC_E_INVALID_PID; return {};
  }
}

}  // namespace

// ---- IOPCBrowseServerAddressSpace ----

HRESULT TXMVOPCCOMServer::QueryOrganization(uint32_t& aNameSpaceType) {
  aNameSpaceType = 0;
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!DA2Active()) return XMV_E_DA2INACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    aNameSpaceType = OPC_NS_HIERARCHIAL;
    return S_OK;
  });
}

// Moves FCurrentBrowsingObject, which belongs to this server object and is kept between calls.
// BrowseOPCItemIDs and GetItemID work from that position, so a client moves first and then lists
// or asks for IDs.
HRESULT TXMVOPCCOMServer::ChangeBrowsePosition(uint32_t aBrowseDirection, const std::string& aString) {
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!DA2Active()) return XMV_E_DA2INACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    // The browse helpers take the access rule as a function, so the position moves by the rights
    // of the user logged on to this server object.
    const TOPCAccessTest accessible = [this](const IGUIDAble* aObject) { return ObjectAccessible(aObject); };
    switch (aBrowseDirection) {
      case OPC_BROWSE_TO: return OPCBrowseTo(FCurrentBrowsingObject, aString, accessible);
      // A parameter reached with BROWSE_TO is no branch: there is no way up from it.
      case OPC_BROWSE_UP: return OPCBrowseUp(FCurrentBrowsingObject, E_FAIL, accessible);
      case OPC_BROWSE_DOWN: return OPCBrowseDown(FCurrentBrowsingObject, aString, accessible);
      default: return E_FAIL;
    }
  });
}

HRESULT TXMVOPCCOMServer::BrowseOPCItemIDs(uint32_t aBrowseFilterType, const std::string& aFilterCriteria,
                                           uint16_t aDataTypeFilter, uint32_t aAccessRightsFilter,
                                           TComPtr<IEnumString>& aEnum) {
  aEnum.Reset();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!DA2Active()) return XMV_E_DA2INACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    // Handed out whatever follows, empty or not.
    auto enumerator = MakeObject<TEnumString>();
    aEnum = TComPtr<IEnumString>(enumerator.Get());
    // Parameters are offered as readable only, so a request for just the writable ones ends with
    // the empty enumerator.
    if (aAccessRightsFilter == OPC_WRITEABLE) return S_FALSE;
    // A flat listing descends below the current position. From the root, a device D with channel C
    // and parameters P1 and P2 gives D, C, P1, P2; a branch listing gives D alone.
    const bool flat = aBrowseFilterType == OPC_FLAT;
    std::vector<std::string> names;
    auto addParameters = [&](const TChannel& aChannel) {
      // The data type filter touches parameters only; names of devices and channels are listed
      // whatever type was asked for.
      for (const auto& parameter : aChannel.Parameters())
        if (PassesDataType(*parameter, aDataTypeFilter)) names.push_back(parameter->OPCName());
    };
    auto addChannels = [&](const TDevice& aDevice) {
      for (const auto& channel : aDevice.Channels()) {
        names.push_back(channel->OPCName());
        if (flat) addParameters(*channel);
      }
    };
    const auto position = TXMVOPCBrowsePosition::PositionOf(FCurrentBrowsingObject);
    switch (position.Kind) {
      case TBrowseKind::Root:
        // Devices are branches, so the root has no leaves to list. The same holds below for a
        // device, whose children are channels.
        if (aBrowseFilterType == OPC_LEAF) return S_FALSE;
        for (const TDeviceRef& device : Devices().Snapshot()) {
          // A device the user may not reach is left out together with everything beneath it.
          if (!ObjectAccessible(device.get())) continue;
          names.push_back(device->NameAndTechNumber());
          if (flat) addChannels(*device);
        }
        break;
      case TBrowseKind::Device:
        // Access is tested again although the move to this position tested it too: the user or the
        // rights may have changed between the two calls.
        if (!ObjectAccessible(position.Object.get()) || aBrowseFilterType == OPC_LEAF) return S_FALSE;
        addChannels(static_cast<const TDevice&>(*position.Object));
        break;
      case TBrowseKind::Channel:
        // The children of a channel are parameters, which are leaves, so a request for branches
        // finds nothing here.
        if (!ObjectAccessible(position.Object.get()) || aBrowseFilterType == OPC_BRANCH) return S_FALSE;
        addParameters(static_cast<const TChannel&>(*position.Object));
        break;
      default: break;
    }
    // The mask applies to the finished list, so a parameter that matches is kept even when the
    // names of its device and channel are dropped.
    if (!aFilterCriteria.empty())
      std::erase_if(names, [&](const std::string& aName) { return !MatchesMask(aName, aFilterCriteria); });
    for (auto& name : names) enumerator->Add(std::move(name));
    return EnumeratorResult(*enumerator);
  });
}

HRESULT TXMVOPCCOMServer::GetItemID(const std::string& aItemDataID, std::string& aItemID) {
  aItemID.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!DA2Active()) return XMV_E_DA2INACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    // The name is looked up relative to the current browse position, so the same text can give
    // another item after ChangeBrowsePosition.
    return OPCBrowseItemID(
        FCurrentBrowsingObject, aItemDataID, [this](const IGUIDAble* aObject) { return ObjectAccessible(aObject); },
        aItemID);
  });
}

HRESULT TXMVOPCCOMServer::BrowseAccessPaths(const std::string&, TComPtr<IEnumString>& aEnum) {
  aEnum.Reset();
  return E_NOTIMPL;
}

// ---- IOPCItemProperties ----

HRESULT TXMVOPCCOMServer::PropertyObject(const std::string& aItemID, std::shared_ptr<IGUIDAble>& aObject) const {
  // Turns an item ID into its object, with a separate error for each way to fail: empty text, text
  // that is no GUID, a GUID no object has, and an object the user may not reach. aObject is set
  // only on success and stays null otherwise. Both callers run it on the main thread.
  aObject.reset();
  if (aItemID.empty()) return E_INVALIDARG;
  TGUID guid;
  if (!TryStringToGUID(aItemID, guid)) return OPC_E_INVALIDITEMID;
  auto object = FindObject(guid);
  if (!object) return OPC_E_UNKNOWNITEMID;
  if (!ObjectAccessible(object.get())) return XMV_E_OBJECTINACCESSIBLE;
  // Thresholds are event sources, with no properties to tell.
  if (TXMVOPCBrowsePosition::KindOf(object.get()) == TBrowseKind::Threshold) return E_FAIL;
  aObject = std::move(object);
  return S_OK;
}

HRESULT TXMVOPCCOMServer::QueryAvailableProperties(const std::string& aItemID, std::vector<uint32_t>& aPropertyIDs,
                                                   std::vector<std::string>& aDescriptions,
                                                   std::vector<uint16_t>& aDataTypes) {
  aPropertyIDs.clear();
  aDescriptions.clear();
  aDataTypes.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!DA2Active()) return XMV_E_DA2INACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    std::shared_ptr<IGUIDAble> object;
    // PropertyObject has already refused thresholds, so an object that is no parameter below is an
    // answer and not a failure.
    if (const HRESULT result = PropertyObject(aItemID, object); FAILED(result)) return result;
    const auto* parameter = dynamic_cast<const TParameter*>(object.get());
    // Devices and channels have none.
    if (!parameter) return S_OK;
    auto add = [&](uint32_t aID, const char* aDescription, uint16_t aType) {
      aPropertyIDs.push_back(aID);
      aDescriptions.emplace_back(aDescription);
      aDataTypes.push_back(aType);
    };
    add(kPropertyDataType, "Item Canonical Data Type", VT_I2);
    add(kPropertyValue, "Item Value", OPCCanonicalDataType(*parameter));
    add(kPropertyQuality, "Item Quality", VT_I2);
    add(kPropertyTimestamp, "Item Timestamp", VT_DATE);
    add(kPropertyAccessRights, "Item Access Rights", VT_I4);
    add(kPropertyScanRate, "Server Scan Rate", VT_I4);
    // The only property that depends on the kind of parameter; the others are announced for each
    // of them.
    if (dynamic_cast<const INumericParameter*>(parameter)) add(kPropertyUnits, "EU Units", VT_BSTR);
    add(kPropertyDescription, "Item Description", VT_BSTR);
    return S_OK;
  });
}

// Holds the checks and the error list shared by GetItemProperties and LookupItemIDs, and calls
// aAnswer once per property ID, in order. The template is defined in this source file, so callers
// elsewhere could not instantiate it.
template <class TAnswer>
HRESULT TXMVOPCCOMServer::ForEachProperty(const std::string& aItemID, const std::vector<uint32_t>& aPropertyIDs,
                                          std::vector<HRESULT>& aErrors, TAnswer&& aAnswer) {
  aErrors.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!DA2Active()) return XMV_E_DA2INACTIVE;
    if (!Authorized()) return E_ACCESSDENIED;
    // An empty list of IDs is refused, so after success aAnswer has run at least once.
    if (aItemID.empty() || aPropertyIDs.empty()) return E_INVALIDARG;
    std::shared_ptr<IGUIDAble> object;
    if (const HRESULT result = PropertyObject(aItemID, object); FAILED(result)) return result;
    const auto* parameter = dynamic_cast<const TParameter*>(object.get());
    // Each property counts as invalid until aAnswer says otherwise. For a device or channel
    // aAnswer gets a null parameter and the errors stay, while the call as a whole still returns
    // S_OK.
    aErrors.assign(aPropertyIDs.size(), OPC_E_INVALID_PID);
    for (size_t i = 0; i < aPropertyIDs.size(); ++i) aAnswer(parameter, i, aErrors[i]);
    return S_OK;
  });
}

HRESULT TXMVOPCCOMServer::GetItemProperties(const std::string& aItemID, const std::vector<uint32_t>& aPropertyIDs,
                                            std::vector<TVariant>& aData, std::vector<HRESULT>& aErrors) {
  aData.clear();
  return ForEachProperty(aItemID, aPropertyIDs, aErrors,
                         [&](const TParameter* aParameter, size_t aIndex, HRESULT& aError) {
                           // Sized on the first answer and not before the call, so that aData
                           // stays empty when a check fails. Later answers find the size right and
                           // only fill their own slot.
                           if (aData.size() < aPropertyIDs.size()) aData.resize(aPropertyIDs.size());
                           if (aParameter) aData[aIndex] = PropertyValue(*aParameter, aPropertyIDs[aIndex], aError);
                         });
}

HRESULT TXMVOPCCOMServer::LookupItemIDs(const std::string& aItemID, const std::vector<uint32_t>& aPropertyIDs,
                                        std::vector<std::string>& aNewItemIDs, std::vector<HRESULT>& aErrors) {
  aNewItemIDs.clear();
  // No property has an item ID of its own.
  return ForEachProperty(aItemID, aPropertyIDs, aErrors,
                         [&](const TParameter*, size_t, HRESULT&) { aNewItemIDs.emplace_back(); });
}

}  // namespace km
