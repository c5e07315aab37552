#pragma once
// The OPC item settings of OPC parameters without widgets: the class check, the browse of the
// device's OPC DA server (a flat list of item identifiers or a tree of branches and leaves of the
// value types the class accepts) and the lines of an item's properties. Every call goes through
// the device's OPC client terminal, connected for the span of one browse and always
// disconnected after it.
#include "comm/OPCInterfacesUnit.h"
#include "dialogs/TreeViewSelectionItemUnit.h"
#include "model/ParameterUnit.h"
#include "platform/ResourceString.h"

#include <memory>
#include <string>
#include <vector>

namespace km {

class ICommunicationTerminalOPC;
class TDevice;

// Raises an exception with an empty message for a class that is not an OPC parameter's.
void CheckOPCParameterClass(const TParameterClass& aParameterClass);
// The item types the class accepts, in its order.
std::vector<uint16_t> OPCParameterClassVarTypes(const TParameterClass& aParameterClass);

// The device's OPC terminal connected to its DA server while the session lives.
class TOPCDASession {
 public:
  // Raises the terminal error for a device without an OPC terminal, and what connecting raises.
  explicit TOPCDASession(const TDevice* aDevice);
  ~TOPCDASession();
  TOPCDASession(const TOPCDASession&) = delete;
  TOPCDASession& operator=(const TOPCDASession&) = delete;
  // The DA server as aInterface; raises aMissing when it does not provide it.
  template <class TInterface>
  TComPtr<TInterface> Server(const TResourceString& aMissing) const {
    TComPtr<TInterface> server = FServer.template As<TInterface>();
    if (!server) throw std::runtime_error(LoadResString(aMissing));
    return server;
  }

 private:
  std::shared_ptr<ICommunicationTerminalOPC> FTerminal;
  TComPtr<IOPCServer> FServer;
};

// What a browse found: the flat list, or the tree of a hierarchical server (nothing for another
// organisation: both empty, Hierarchical false).
struct TOPCBrowseResult {
  bool Flat = false;
  bool Hierarchical = false;
  std::vector<std::string> ItemIDs;
  TTreeViewSelectionItems Tree;
};
TOPCBrowseResult BrowseOPCAddressSpace(IOPCBrowseServerAddressSpace& aBrowser, const std::vector<uint16_t>& aVarTypes);
// The item's properties read without error, "%s: %s [%s]" of description, value and type name.
// Raises "Этот элемент не имеет свойств!" when it has none.
std::vector<std::string> OPCItemPropertiesLines(IOPCItemProperties& aProperties, const std::string& aItemID);
// A short name of a value type ("VT_R8"); the number for an unknown one.
std::string OPCVarTypeName(uint16_t aVarType);
// A value as text.
std::string OPCVariantText(const TVariant& aValue);

KM_RESOURCESTRING_EXTERN(SOPCNoBrowseInterface);
KM_RESOURCESTRING_EXTERN(SOPCNoPropertiesInterface);
KM_RESOURCESTRING_EXTERN(SOPCNoProperties);
KM_RESOURCESTRING_EXTERN(SOPCServerContents);
KM_RESOURCESTRING_EXTERN(SOPCItemIdentifier);
KM_RESOURCESTRING_EXTERN(SOPCItemPropertiesCaption);

}  // namespace km
