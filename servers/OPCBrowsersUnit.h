#pragma once
// The historical-data browser and the event-area browser: both walk the model's devices,
// channels, parameters and thresholds by their browse names and turn them into the GUID texts
// that serve as item IDs and as area and source names. A browser keeps only its position (the
// GUID of an object, empty for the root) and looks the object up again at every call, so an
// object deleted meanwhile is simply gone; what the logged-on user may not reach is not shown.
#include "base/GUID.h"
#include "comm/OPCInterfacesUnit.h"

#include <functional>
#include <memory>
#include <string>

namespace km {

class IGUIDAble;
class TChannel;
class TDevice;
class TParameter;
class TXMVOPCCOMServer;

constexpr char CLASS_XMVOPCHDABrowser[] = "{C4D1AEAB-C9F6-4FD4-9712-DB89045BBCA8}";
constexpr char CLASS_XMVOPCAEEventAreaBrowser[] = "{C722923F-CFF9-4CA0-A78A-F9878303E73C}";

// The first channel of the device (parameter of the channel) whose OPC name is exactly aText.
TChannel* FindChannelByOPCName(const TDevice& aDevice, const std::string& aText);
TParameter* FindParameterByOPCName(const TChannel& aChannel, const std::string& aText);

// The moves and names that the data-access address space and the historical browser share. A
// position is the GUID of an object (empty: the root); aAccessible is the server's access test.
using TOPCAccessTest = std::function<bool(const IGUIDAble*)>;
// DIRECT and TO: the root for an empty text, else the accessible object of that GUID text.
HRESULT OPCBrowseTo(TGUID& aPosition, const std::string& aText, const TOPCAccessTest& aAccessible);
// From a channel to its device, from a device (or an object gone) to the root; E_FAIL at the
// root, aElsewhere at a parameter or threshold.
HRESULT OPCBrowseUp(TGUID& aPosition, HRESULT aElsewhere, const TOPCAccessTest& aAccessible);
// From the root to a device by its browse name, from a device to one of its channels.
HRESULT OPCBrowseDown(TGUID& aPosition, const std::string& aName, const TOPCAccessTest& aAccessible);
// The item ID of a browse name at the position (of the position itself for an empty name).
HRESULT OPCBrowseItemID(const TGUID& aPosition, const std::string& aName, const TOPCAccessTest& aAccessible,
                        std::string& aItemID);

// What the two browsers share: the server whose checks they apply and the position.
class TXMVOPCBrowsePosition {
 public:
  explicit TXMVOPCBrowsePosition(TXMVOPCCOMServer& aServer);
  // Made by the class's factory, without a server object: nothing is accessible to it.
  TXMVOPCBrowsePosition() = default;
  ~TXMVOPCBrowsePosition();

  const TGUID& CurrentBrowsingObject() const { return FCurrentBrowsingObject; }

  enum class TKind { Root, Gone, Device, Channel, Parameter, Threshold };
  struct TPosition {
    TKind Kind = TKind::Root;
    std::shared_ptr<IGUIDAble> Object;
  };
  static TKind KindOf(const IGUIDAble* aObject);
  static TPosition PositionOf(const TGUID& aPosition);

 protected:
  TPosition Current() const { return PositionOf(FCurrentBrowsingObject); }
  bool Accessible(const IGUIDAble* aObject) const;
  TOPCAccessTest AccessTest() const {
    return [this](const IGUIDAble* aObject) { return Accessible(aObject); };
  }
  HRESULT MoveDirect(const std::string& aText) { return OPCBrowseTo(FCurrentBrowsingObject, aText, AccessTest()); }

  // Empty for a browser its factory made.
  TComPtr<TXMVOPCCOMServer> FServer;
  TGUID FCurrentBrowsingObject;
};

class TXMVOPCHDABrowser final : public TObjectImpl<IOPCHDA_Browser>, public TXMVOPCBrowsePosition {
 public:
  using TXMVOPCBrowsePosition::TXMVOPCBrowsePosition;

  HRESULT GetEnum(uint32_t aBrowseType, TComPtr<IEnumString>& aEnum) override;
  HRESULT ChangeBrowsePosition(uint32_t aBrowseDirection, const std::string& aString) override;
  HRESULT GetItemID(const std::string& aNode, std::string& aItemID) override;
  // At a threshold the path goes on to its OPC name; an object gone gives the empty text and
  // E_FAIL.
  HRESULT GetBranchPosition(std::string& aBranchPos) override;
};

class TXMVOPCAEEventAreaBrowser final : public TObjectImpl<IOPCEventAreaBrowser>, public TXMVOPCBrowsePosition {
 public:
  using TXMVOPCBrowsePosition::TXMVOPCBrowsePosition;

  HRESULT ChangeBrowsePosition(uint32_t aBrowseDirection, const std::string& aString) override;
  HRESULT BrowseOPCAreas(uint32_t aBrowseFilterType, const std::string& aFilterCriteria,
                         TComPtr<IEnumString>& aEnum) override;
  HRESULT GetQualifiedAreaName(const std::string& aAreaName, std::string& aQualifiedAreaName) override;
  HRESULT GetQualifiedSourceName(const std::string& aSourceName, std::string& aQualifiedSourceName) override;

 private:
  HRESULT QualifiedName(const std::string& aName, bool aSource, std::string& aQualified);
};

}  // namespace km
