#pragma once
// The historical-data browser and the event-area browser: both walk the model's devices,
// channels, parameters and thresholds by their browse names and turn them into the GUID texts
// that serve as item IDs and as area and source names. A browser keeps only its position (the
// GUID of an object, empty for the root) and looks the object up again at every call, so an
// object deleted meanwhile is simply gone; what the logged-on user may not reach is not shown.
#include "base/GUID.h"
#include "comm/OPCInterfacesUnit.h"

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

// What the two browsers share: the server whose checks they apply and the position.
class TXMVOPCBrowsePosition {
 public:
  explicit TXMVOPCBrowsePosition(TXMVOPCCOMServer& aServer);
  ~TXMVOPCBrowsePosition();

  const TGUID& CurrentBrowsingObject() const { return FCurrentBrowsingObject; }

 protected:
  enum class TKind { Root, Gone, Device, Channel, Parameter, Threshold };
  struct TPosition {
    TKind Kind = TKind::Root;
    std::shared_ptr<IGUIDAble> Object;
  };
  static TKind KindOf(const IGUIDAble* aObject);
  TPosition Current() const;
  bool Accessible(const IGUIDAble* aObject) const;
  // DIRECT and TO: the root for an empty text, else the accessible object of that GUID text.
  HRESULT MoveDirect(const std::string& aText);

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
