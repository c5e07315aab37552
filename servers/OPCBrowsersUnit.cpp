/*
 * Lets an OPC client walk the tree of devices, channels, parameters and thresholds, once for
 * historical data and once for event areas. A browser keeps the GUID of the object it stands on,
 * and PositionOf turns a GUID back into an object and its kind, so an object that has since
 * disappeared shows as Gone. Moves replace the GUID, listings hand out names or GUID texts from
 * below it, and the ID calls turn a name into GUID text. The browsers' calls run inside
 * OPCCallOnMainThread and first check that their part of the server is active.
 */
#include "servers/OPCBrowsersUnit.h"

#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/ParameterUnit.h"
#include "model/ThresholdUnit.h"
#include "servers/OPCEnumeratorsUnit.h"
#include "servers/OPCUtilsUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"

#include <vector>

namespace km {

// The comparison is exact and the first match wins if two channels share a name. The result is a
// bare pointer, good only while the device keeps the channel.
TChannel* FindChannelByOPCName(const TDevice& aDevice, const std::string& aText) {
  for (const auto& channel : aDevice.Channels())
    if (channel->OPCName() == aText) return channel.get();
  return nullptr;
}

// Follows the same rules as FindChannelByOPCName, one level down.
TParameter* FindParameterByOPCName(const TChannel& aChannel, const std::string& aText) {
  for (const auto& parameter : aChannel.Parameters())
    if (parameter->OPCName() == aText) return parameter.get();
  return nullptr;
}

namespace {

std::string GUIDText(const IGUIDAble& aObject) { return aObject.GetGUID().ToString(); }

// Hands a filled string enumerator out: S_OK when it holds something, else S_FALSE.
HRESULT HandOut(std::vector<std::string> aNames, TComPtr<IEnumString>& aEnum) {
  auto enumerator = MakeObject<TEnumString>(std::move(aNames));
  // The enumerator is handed out even when it is empty, so S_FALSE comes with a usable object, not
  // a null one.
  aEnum = TComPtr<IEnumString>(enumerator.Get());
  return EnumeratorResult(*enumerator);
}

}  // namespace

// ---- Position ----

TXMVOPCBrowsePosition::TXMVOPCBrowsePosition(TXMVOPCCOMServer& aServer) : FServer(&aServer) {}

TXMVOPCBrowsePosition::~TXMVOPCBrowsePosition() = default;

// A null pointer fails each cast and ends as Gone, like an object of a class that has no place in
// the tree.
TXMVOPCBrowsePosition::TKind TXMVOPCBrowsePosition::KindOf(const IGUIDAble* aObject) {
  if (dynamic_cast<const TDevice*>(aObject)) return TKind::Device;
  if (dynamic_cast<const TChannel*>(aObject)) return TKind::Channel;
  if (dynamic_cast<const TParameter*>(aObject)) return TKind::Parameter;
  if (dynamic_cast<const TThreshold*>(aObject)) return TKind::Threshold;
  return TKind::Gone;
}

TXMVOPCBrowsePosition::TPosition TXMVOPCBrowsePosition::PositionOf(const TGUID& aPosition) {
  // An empty GUID means the root, which has no object behind it. Code that uses position.Object
  // must therefore rule out both Root and Gone first.
  if (aPosition.IsEmpty()) return {};
  TPosition position;
  position.Object = FindObject(aPosition);
  position.Kind = position.Object ? KindOf(position.Object.get()) : TKind::Gone;
  return position;
}

bool TXMVOPCBrowsePosition::Accessible(const IGUIDAble* aObject) const {
  // Without a server nothing counts as accessible.
  return FServer && FServer->ObjectAccessible(aObject);
}

// ---- Moves shared by the browsers ----

HRESULT OPCBrowseTo(TGUID& aPosition, const std::string& aText, const TOPCAccessTest& aAccessible) {
  // The root can be reached from anywhere, with no access test. Any other text must be the GUID of
  // an existing object.
  if (aText.empty()) {
    aPosition = TGUID::Empty();
    return S_OK;
  }
  TGUID guid;
  if (!TryStringToGUID(aText, guid)) return E_INVALIDARG;
  const auto object = FindObject(guid);
  if (!object) return E_INVALIDARG;
  if (!aAccessible(object.get())) return XMV_E_OBJECTINACCESSIBLE;
  // Assigned only after every check has passed, so a refused move leaves the browser where it was.
  aPosition = guid;
  return S_OK;
}

// Climbs one level from a device or a channel. For a parameter or a threshold the answer is
// aElsewhere, which the caller picks.
HRESULT OPCBrowseUp(TGUID& aPosition, HRESULT aElsewhere, const TOPCAccessTest& aAccessible) {
  using TKind = TXMVOPCBrowsePosition::TKind;
  const auto position = TXMVOPCBrowsePosition::PositionOf(aPosition);
  switch (position.Kind) {
    case TKind::Root: return E_FAIL;
    // An object that is gone cannot name its owner, so the way up leads straight to the root and
    // the browser is not stuck on a dead GUID.
    case TKind::Gone:
    case TKind::Device: aPosition = TGUID::Empty(); return S_OK;
    case TKind::Channel: {
      TDevice* device = static_cast<const TChannel&>(*position.Object).Owner();
      if (!device) return E_FAIL;
      if (!aAccessible(device)) return XMV_E_OBJECTINACCESSIBLE;
      aPosition = device->GUID();
      return S_OK;
    }
    default: return aElsewhere;
  }
}

// Only two steps down exist here: from the root to a device, and from a device to a channel.
// Parameters cannot be entered this way; their names are resolved by OPCBrowseItemID.
HRESULT OPCBrowseDown(TGUID& aPosition, const std::string& aName, const TOPCAccessTest& aAccessible) {
  using TKind = TXMVOPCBrowsePosition::TKind;
  if (aName.empty()) return E_INVALIDARG;
  const auto position = TXMVOPCBrowsePosition::PositionOf(aPosition);
  if (position.Kind == TKind::Root) {
    const TDeviceRef device = FindDeviceByNameAndTechNumber(aName);
    if (!device) return E_INVALIDARG;
    if (!aAccessible(device.get())) return XMV_E_OBJECTINACCESSIBLE;
    aPosition = device->GUID();
    return S_OK;
  }
  if (position.Kind == TKind::Device) {
    const auto& device = static_cast<const TDevice&>(*position.Object);
    // The device is tested again although the browser already stands on it, since access may have
    // changed after the move.
    if (!aAccessible(&device)) return XMV_E_OBJECTINACCESSIBLE;
    TChannel* channel = FindChannelByOPCName(device, aName);
    if (!channel) return E_INVALIDARG;
    aPosition = channel->GUID();
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT OPCBrowseItemID(const TGUID& aPosition, const std::string& aName, const TOPCAccessTest& aAccessible,
                        std::string& aItemID) {
  using TKind = TXMVOPCBrowsePosition::TKind;
  // Cleared before anything can fail, so an error never leaves the text of an earlier call behind.
  aItemID.clear();
  const auto position = TXMVOPCBrowsePosition::PositionOf(aPosition);
  // An empty name asks for the position itself, a given name for the child one level below. On a
  // channel, an empty name gives the channel's GUID text and a parameter's OPC name gives that
  // parameter's.
  switch (position.Kind) {
    case TKind::Root: {
      // The root has no GUID, so its ID is the empty text and the call still succeeds.
      if (aName.empty()) return S_OK;
      const TDeviceRef device = FindDeviceByNameAndTechNumber(aName);
      if (!device) return E_INVALIDARG;
      if (!aAccessible(device.get())) return XMV_E_OBJECTINACCESSIBLE;
      aItemID = GUIDText(*device);
      return S_OK;
    }
    case TKind::Device: {
      const auto& device = static_cast<const TDevice&>(*position.Object);
      if (!aAccessible(&device)) return XMV_E_OBJECTINACCESSIBLE;
      if (aName.empty()) {
        aItemID = GUIDText(device);
        return S_OK;
      }
      const TChannel* channel = FindChannelByOPCName(device, aName);
      if (!channel) return E_INVALIDARG;
      aItemID = GUIDText(*channel);
      return S_OK;
    }
    case TKind::Channel: {
      const auto& channel = static_cast<const TChannel&>(*position.Object);
      if (!aAccessible(&channel)) return XMV_E_OBJECTINACCESSIBLE;
      if (aName.empty()) {
        aItemID = GUIDText(channel);
        return S_OK;
      }
      const TParameter* parameter = FindParameterByOPCName(channel, aName);
      if (!parameter) return E_INVALIDARG;
      aItemID = GUIDText(*parameter);
      return S_OK;
    }
    // A parameter, a threshold or an object that is gone gives no ID, whatever the name.
    default: return E_FAIL;
  }
}

// ---- Historical data browser ----

HRESULT TXMVOPCHDABrowser::GetEnum(uint32_t aBrowseType, TComPtr<IEnumString>& aEnum) {
  aEnum.Reset();
  // The lambda captures the arguments by reference and its result is returned, so the call has to
  // finish before this method does.
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!TXMVOPCCOMServer::HDAActive()) return XMV_E_HDAINACTIVE;
    std::vector<std::string> names;
    // A device's GUID text, then each channel's followed by its parameters'.
    auto flatDevice = [&](const TDevice& aDevice) {
      // A device with two channels of three parameters each adds 1 + 2 + 6 = 9 texts.
      names.push_back(GUIDText(aDevice));
      for (const auto& channel : aDevice.Channels()) {
        names.push_back(GUIDText(*channel));
        for (const auto& parameter : channel->Parameters()) names.push_back(GUIDText(*parameter));
      }
    };
    const TPosition position = Current();
    switch (position.Kind) {
      case TKind::Root:
        // Devices that are not accessible are left out silently. Leaf and item requests find
        // nothing at the root, because only parameters are listed as leaves.
        for (const TDeviceRef& device : Devices().Snapshot()) {
          if (!Accessible(device.get())) continue;
          // A branch is listed only if something lies below it. The name must be the one
          // FindDeviceByNameAndTechNumber looks up, or the client could not browse down with it.
          if (aBrowseType == OPCHDA_BRANCH && !device->Channels().empty())
            names.push_back(device->NameAndTechNumber());
          else if (aBrowseType == OPCHDA_FLAT)
            flatDevice(*device);
        }
        break;
      case TKind::Device: {
        const auto& device = static_cast<const TDevice&>(*position.Object);
        // Leaves the switch with no names, so the client gets an empty enumerator and S_FALSE
        // where a move would report XMV_E_OBJECTINACCESSIBLE.
        if (!Accessible(&device)) break;
        if (aBrowseType == OPCHDA_BRANCH) {
          for (const auto& channel : device.Channels())
            if (!channel->Parameters().empty()) names.push_back(channel->OPCName());
        } else if (aBrowseType == OPCHDA_FLAT) {
          flatDevice(device);
        }
        break;
      }
      case TKind::Channel: {
        const auto& channel = static_cast<const TChannel&>(*position.Object);
        if (!Accessible(&channel)) break;
        // A branch request stays empty here, as parameters have no branches. The flat list holds
        // the parameters alone, whereas the one for a device starts with the device itself.
        for (const auto& parameter : channel.Parameters()) {
          if (aBrowseType == OPCHDA_LEAF || aBrowseType == OPCHDA_ITEMS)
            names.push_back(parameter->OPCName());
          else if (aBrowseType == OPCHDA_FLAT)
            names.push_back(GUIDText(*parameter));
        }
        break;
      }
      // On a parameter, on a threshold or on an object that is gone the list is empty, which is no
      // error.
      default: break;
    }
    return HandOut(std::move(names), aEnum);
  });
}

HRESULT TXMVOPCHDABrowser::ChangeBrowsePosition(uint32_t aBrowseDirection, const std::string& aString) {
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!TXMVOPCCOMServer::HDAActive()) return XMV_E_HDAINACTIVE;
    switch (aBrowseDirection) {
      case OPCHDA_BROWSE_DIRECT: return MoveDirect(aString);
      // The text is ignored on the way up, while the event-area browser refuses one. A parameter
      // or threshold, which a direct move can reach, gets E_INVALIDARG.
      case OPCHDA_BROWSE_UP: return OPCBrowseUp(FCurrentBrowsingObject, E_INVALIDARG, AccessTest());
      case OPCHDA_BROWSE_DOWN: return OPCBrowseDown(FCurrentBrowsingObject, aString, AccessTest());
      default: return E_FAIL;
    }
  });
}

HRESULT TXMVOPCHDABrowser::GetItemID(const std::string& aNode, std::string& aItemID) {
  aItemID.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!TXMVOPCCOMServer::HDAActive()) return XMV_E_HDAINACTIVE;
    return OPCBrowseItemID(FCurrentBrowsingObject, aNode, AccessTest(), aItemID);
  });
}

HRESULT TXMVOPCHDABrowser::GetBranchPosition(std::string& aBranchPos) {
  aBranchPos.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!TXMVOPCCOMServer::HDAActive()) return XMV_E_HDAINACTIVE;
    const TPosition position = Current();
    // From the object up to its device, each name in front of the path so far.
    std::string path;
    // From a parameter P of channel C in device D the path grows from P to C\P and then to D\C\P.
    auto prepend = [&](const std::string& aName) { path = path.empty() ? aName : aName + "\\" + path; };
    const IGUIDAble* object = position.Object.get();
    // The switch is entered at the kind of the current object and falls through to the device, so
    // the order of the cases from Threshold to Device is part of the algorithm.
    switch (position.Kind) {
      // The result was cleared above, so the root is reported as an empty path.
      case TKind::Root: return S_OK;
      case TKind::Gone: return E_FAIL;
      case TKind::Threshold: {
        const auto* threshold = static_cast<const TThreshold*>(object);
        prepend(threshold->OPCName());
        // The next case casts object to its own type without a check, so it must point to the
        // owner before control falls through. A missing owner is caught there as null.
        object = threshold->Owner();
        [[fallthrough]];
      }
      case TKind::Parameter: {
        const auto* parameter = static_cast<const TParameter*>(object);
        if (!parameter) return E_FAIL;
        prepend(parameter->OPCName());
        object = parameter->Owner();
        [[fallthrough]];
      }
      case TKind::Channel: {
        const auto* channel = static_cast<const TChannel*>(object);
        if (!channel) return E_FAIL;
        prepend(channel->OPCName());
        object = channel->Owner();
        [[fallthrough]];
      }
      case TKind::Device: {
        const auto* device = static_cast<const TDevice*>(object);
        if (!device) return E_FAIL;
        prepend(device->NameAndTechNumber());
        break;
      }
    }
    // Stored only once the whole chain is known; a break in it returns E_FAIL with an empty
    // result, never half a path.
    aBranchPos = path;
    return S_OK;
  });
}

// ---- Event-area browser ----

HRESULT TXMVOPCAEEventAreaBrowser::ChangeBrowsePosition(uint32_t aBrowseDirection, const std::string& aString) {
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!TXMVOPCCOMServer::AEActive()) return XMV_E_AEINACTIVE;
    const TPosition position = Current();
    auto moveTo = [&](const IGUIDAble* aObject) -> HRESULT {
      // Null stands for a name that was not found as well as for a missing owner, so both give
      // E_INVALIDARG; OPCBrowseUp answers E_FAIL for a channel without a device.
      if (!aObject) return E_INVALIDARG;
      if (!Accessible(aObject)) return XMV_E_OBJECTINACCESSIBLE;
      FCurrentBrowsingObject = aObject->GetGUID();
      return S_OK;
    };
    switch (aBrowseDirection) {
      case OPCAE_BROWSE_TO: return MoveDirect(aString);
      case OPCAE_BROWSE_UP:
        if (!aString.empty()) return E_INVALIDARG;
        // This browser can also stand on a parameter after a step down, so it has its own moves in
        // place of OPCBrowseUp and OPCBrowseDown. From a threshold there is no way up, only a
        // direct move.
        switch (position.Kind) {
          case TKind::Root: return E_FAIL;
          case TKind::Gone:
          case TKind::Device: FCurrentBrowsingObject = TGUID::Empty(); return S_OK;
          case TKind::Channel: return moveTo(static_cast<const TChannel&>(*position.Object).Owner());
          case TKind::Parameter: return moveTo(static_cast<const TParameter&>(*position.Object).Owner());
          default: return E_INVALIDARG;
        }
      case OPCAE_BROWSE_DOWN:
        if (aString.empty()) return E_INVALIDARG;
        switch (position.Kind) {
          // The temporary TDeviceRef lives until the end of the full expression, so the pointer
          // taken from it stays good throughout moveTo.
          case TKind::Root: return moveTo(FindDeviceByNameAndTechNumber(aString).get());
          case TKind::Device:
            return moveTo(FindChannelByOPCName(static_cast<const TDevice&>(*position.Object), aString));
          case TKind::Channel:
            return moveTo(FindParameterByOPCName(static_cast<const TChannel&>(*position.Object), aString));
          default: return E_INVALIDARG;
        }
      default: return E_FAIL;
    }
  });
}

HRESULT TXMVOPCAEEventAreaBrowser::BrowseOPCAreas(uint32_t aBrowseFilterType, const std::string& aFilterCriteria,
                                                  TComPtr<IEnumString>& aEnum) {
  aEnum.Reset();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!TXMVOPCCOMServer::AEActive()) return XMV_E_AEINACTIVE;
    std::vector<std::string> names;
    const TPosition position = Current();
    // Gives an empty list instead of an error. The root is exempt because its devices are tested
    // one by one below, and an object that is gone falls to the default case.
    if (position.Kind != TKind::Root && position.Object && !Accessible(position.Object.get()))
      return HandOut({}, aEnum);
    switch (position.Kind) {
      case TKind::Root:
        for (const TDeviceRef& device : Devices().Snapshot())
          if (Accessible(device.get())) names.push_back(device->NameAndTechNumber());
        break;
      case TKind::Device:
        for (const auto& channel : static_cast<const TDevice&>(*position.Object).Channels())
          names.push_back(channel->OPCName());
        break;
      case TKind::Channel:
        for (const auto& parameter : static_cast<const TChannel&>(*position.Object).Parameters())
          names.push_back(parameter->OPCName());
        break;
      case TKind::Parameter:
        // Thresholds are listed only as sources. On the levels above, the filter type is not
        // looked at and the same names come back for areas and sources.
        if (aBrowseFilterType == OPC_SOURCE)
          for (const auto& threshold : static_cast<const TParameter&>(*position.Object).Thresholds())
            names.push_back(threshold->OPCName());
        break;
      default: break;
    }
    // The mask is applied to the names of this level, not to paths or GUID texts. If it removes
    // them all, the result is S_FALSE.
    if (!aFilterCriteria.empty())
      std::erase_if(names, [&](const std::string& aName) { return !MatchesMask(aName, aFilterCriteria); });
    return HandOut(std::move(names), aEnum);
  });
}

HRESULT TXMVOPCAEEventAreaBrowser::QualifiedName(const std::string& aName, bool aSource, std::string& aQualified) {
  aQualified.clear();
  return OPCCallOnMainThread([&]() -> HRESULT {
    if (!TXMVOPCCOMServer::AEActive()) return XMV_E_AEINACTIVE;
    const TPosition position = Current();
    // Has to come before the access test and the casts below, which need an object.
    if (position.Kind == TKind::Gone) return E_FAIL;
    if (position.Kind == TKind::Root) {
      if (aName.empty()) return S_OK;
      const TDeviceRef device = FindDeviceByNameAndTechNumber(aName);
      if (!device) return E_INVALIDARG;
      if (!Accessible(device.get())) return XMV_E_OBJECTINACCESSIBLE;
      aQualified = GUIDText(*device);
      return S_OK;
    }
    if (!Accessible(position.Object.get())) return XMV_E_OBJECTINACCESSIBLE;
    if (position.Kind == TKind::Threshold) {
      // A threshold has nothing below it and is no area, so it can only name itself, and only when
      // a source is asked for.
      if (!aSource || !aName.empty()) return E_INVALIDARG;
      aQualified = GUIDText(*position.Object);
      return S_OK;
    }
    // An empty name means the object the browser stands on, as in OPCBrowseItemID.
    if (aName.empty()) {
      aQualified = GUIDText(*position.Object);
      return S_OK;
    }
    const IGUIDAble* found = nullptr;
    // Root, Gone and Threshold have returned by now, so the last branch can only be a parameter
    // and its cast holds. A new kind would need a branch of its own here.
    if (position.Kind == TKind::Device)
      found = FindChannelByOPCName(static_cast<const TDevice&>(*position.Object), aName);
    else if (position.Kind == TKind::Channel)
      found = FindParameterByOPCName(static_cast<const TChannel&>(*position.Object), aName);
    else
      found = static_cast<const TParameter&>(*position.Object).FindThresholdByOPCName(aName);
    if (!found) return E_INVALIDARG;
    aQualified = GUIDText(*found);
    return S_OK;
  });
}

HRESULT TXMVOPCAEEventAreaBrowser::GetQualifiedAreaName(const std::string& aAreaName, std::string& aQualifiedAreaName) {
  return QualifiedName(aAreaName, false, aQualifiedAreaName);
}

HRESULT TXMVOPCAEEventAreaBrowser::GetQualifiedSourceName(const std::string& aSourceName,
                                                          std::string& aQualifiedSourceName) {
  return QualifiedName(aSourceName, true, aQualifiedSourceName);
}

}  // namespace km
