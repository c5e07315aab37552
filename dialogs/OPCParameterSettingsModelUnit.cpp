/*
 * Reads what an OPC DA server offers so that an item can be picked for a parameter, and turns item
 * properties into text. A TOPCDASession connects the device's terminal and hands out the server's
 * interfaces; the browse and property functions work on those, so the session has to outlive their
 * use. BrowseOPCAddressSpace either lists item identifiers or walks a tree through BrowseLevel,
 * which moves the browse position kept by the server. MaxDepth and MaxItems cut an endless answer
 * short without an error.
 */
#include "dialogs/OPCParameterSettingsModelUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/NumberFormat.h"
#include "base/StringUtils.h"
#include "comm/CommunicationTerminalOPCInterfaceUnit.h"
#include "model/DeviceUnit.h"
#include "model/OPCParameterUnit.h"

#include <stdexcept>
#include <variant>

namespace km {

KM_RESOURCESTRING(SOPCNoBrowseInterface,
                  "OPC-сервер не поддерживает интерфейс IOPCBrowseServerAddressSpace просмотра "
                  "своей структуры!");
KM_RESOURCESTRING(SOPCNoPropertiesInterface,
                  "OPC-сервер не поддерживает интерфейс IOPCItemProperties просмотра свойств "
                  "его элементов!");
KM_RESOURCESTRING(SOPCNoProperties, "Этот элемент не имеет свойств!");
KM_RESOURCESTRING(SOPCServerContents, "Содержимое OPC-сервера");
KM_RESOURCESTRING(SOPCItemIdentifier, "Идентификатор элемента");
KM_RESOURCESTRING(SOPCItemPropertiesCaption, "Свойства элемента OPC-сервера");

namespace {

// Access rights filter: readable items.
constexpr uint32_t ReadableItems = 1;
// The organisation of a server without branches.
constexpr uint32_t FlatNamespace = 2;
constexpr HRESULT InvalidArgument = static_cast<HRESULT>(0x80070057u);
constexpr uint32_t LeafColor = 0xFF000000;
constexpr uint32_t BranchColor = 0x80000000;
// Servers hand strings out in batches; the batch size only bounds one call.
constexpr uint32_t EnumBatch = 256;
// A tree deeper or larger than this is a server that never ends a branch.
constexpr int MaxDepth = 64;
constexpr size_t MaxItems = 100000;

// The supported types are asked of an instance, so a throwaway parameter is created; the caller's
// unique_ptr frees it.
std::unique_ptr<TParameter> Scratch(const TParameterClass& aParameterClass) { return aParameterClass.Create(nullptr); }

std::vector<std::string> Strings(const TComPtr<IEnumString>& aEnum) {
  std::vector<std::string> strings;
  if (!aEnum) return strings;
  for (;;) {
    uint32_t fetched = 0;
    const size_t before = strings.size();
    // Counts on Next appending to strings: growth is how progress is seen, and a call that adds
    // nothing ends the loop. The limit is tested after a batch, so with full batches of 256 the
    // loop stops at 391 of them, 100096 strings.
    const HRESULT result = aEnum->Next(EnumBatch, strings, &fetched);
    if (FAILED(result) || result == S_FALSE || strings.size() == before || strings.size() >= MaxItems) break;
  }
  return strings;
}

std::vector<std::string> Browse(IOPCBrowseServerAddressSpace& aBrowser, uint32_t aType, uint16_t aVarType) {
  TComPtr<IEnumString> names;
  OleCheck(aBrowser.BrowseOPCItemIDs(aType, "", aVarType, ReadableItems, names));
  return Strings(names);
}

// Lists the leaves at the server's current position, then enters each branch in turn. The caller
// must have set the position, and a normal return leaves it where it was. aItems is one count for
// the whole walk, not for this level.
TTreeViewSelectionItems BrowseLevel(IOPCBrowseServerAddressSpace& aBrowser, const std::vector<uint16_t>& aVarTypes,
                                    int aDepth, size_t& aItems) {
  TTreeViewSelectionItems level;
  // One browse per accepted type, so leaves come grouped in the order of aVarTypes, and a name the
  // server reports for two types appears twice.
  for (uint16_t varType : aVarTypes)
    for (const std::string& name : Browse(aBrowser, OPC_LEAF, varType)) {
      // Returning here keeps what was found. The callers still make their step up, then stop at
      // their next branch because the shared count is already over the limit.
      if (++aItems > MaxItems) return level;
      auto leaf = std::make_unique<TTreeViewSelectionItem>();
      leaf->Text = name;
      leaf->Selectable = true;
      leaf->Color = LeafColor;
      // The name is resolved relative to the current position, so this has to happen before the
      // walk moves into a branch.
      OleCheck(aBrowser.GetItemID(name, leaf->ItemID));
      level.push_back(std::move(leaf));
    }
  // Depth counts from 0, so leaves are still listed at depth 64 but its branches are neither shown
  // nor entered.
  if (aDepth >= MaxDepth) return level;
  for (const std::string& name : Browse(aBrowser, OPC_BRANCH, VT_EMPTY)) {
    if (++aItems > MaxItems) return level;
    auto branch = std::make_unique<TTreeViewSelectionItem>();
    branch->Text = name;
    branch->Color = BranchColor;
    // Each step down is paired with the step up after the recursion; without it the next sibling
    // would be looked for inside this branch. A failure throws and leaves the position where it
    // is, which is why a new browse first returns to the root.
    OleCheck(aBrowser.ChangeBrowsePosition(OPC_BROWSE_DOWN, name));
    branch->Children = BrowseLevel(aBrowser, aVarTypes, aDepth + 1, aItems);
    OleCheck(aBrowser.ChangeBrowsePosition(OPC_BROWSE_UP, ""));
    level.push_back(std::move(branch));
  }
  return level;
}

}  // namespace

void CheckOPCParameterClass(const TParameterClass& aParameterClass) {
  if (dynamic_cast<const TOPCParameter*>(Scratch(aParameterClass).get()) == nullptr) throw std::runtime_error("");
}

std::vector<uint16_t> OPCParameterClassVarTypes(const TParameterClass& aParameterClass) {
  const std::unique_ptr<TParameter> scratch = Scratch(aParameterClass);
  auto opc = dynamic_cast<const TOPCParameter*>(scratch.get());
  // An empty list makes a browse ask for no leaves or items at all.
  return opc ? opc->SupportedVarTypes() : std::vector<uint16_t>{};
}

TOPCDASession::TOPCDASession(const TDevice* aDevice) {
  FTerminal = aDevice ? CommunicationTerminalOPCOf(aDevice->CommunicationTerminal()) : nullptr;
  if (!FTerminal) throw std::runtime_error(LoadResString(SInvalidCommunicationInterface));
  FTerminal->ConnectDA();
  FServer = FTerminal->OPCDAServer();
}

TOPCDASession::~TOPCDASession() {
  // The session lets go of its server reference before the terminal disconnects.
  FServer = nullptr;
  FTerminal->DisconnectDA();
}

TOPCBrowseResult BrowseOPCAddressSpace(IOPCBrowseServerAddressSpace& aBrowser, const std::vector<uint16_t>& aVarTypes) {
  TOPCBrowseResult result;
  uint32_t organization = 0;
  OleCheck(aBrowser.QueryOrganization(organization));
  if (organization == OPC_NS_HIERARCHIAL) {
    result.Hierarchical = true;
    const HRESULT to = aBrowser.ChangeBrowsePosition(OPC_BROWSE_TO, "");
    // Only this code leads to the climb; another failure of browse-to is raised below. The climb
    // ends at the first refused step up, or after 64 steps.
    if (to == InvalidArgument) {
      // A server without browse-to support is climbed to its root.
      for (int up = 0; up < MaxDepth && SUCCEEDED(aBrowser.ChangeBrowsePosition(OPC_BROWSE_UP, "")); ++up) {
      }
    } else {
      OleCheck(to);
    }
    size_t items = 0;
    result.Tree = BrowseLevel(aBrowser, aVarTypes, 0, items);
  } else if (organization == FlatNamespace) {
    result.Flat = true;
    // Flat names are taken as item identifiers as they come, without GetItemID. Those beyond
    // MaxItems are dropped.
    for (uint16_t varType : aVarTypes)
      for (std::string& itemID : Browse(aBrowser, OPC_FLAT, varType))
        if (result.ItemIDs.size() < MaxItems) result.ItemIDs.push_back(std::move(itemID));
  }
  return result;
}

std::vector<std::string> OPCItemPropertiesLines(IOPCItemProperties& aProperties, const std::string& aItemID) {
  std::vector<uint32_t> identifiers;
  std::vector<std::string> descriptions;
  std::vector<uint16_t> types;
  OleCheck(aProperties.QueryAvailableProperties(aItemID, identifiers, descriptions, types));
  if (identifiers.empty()) throw std::runtime_error(LoadResString(SOPCNoProperties));
  std::vector<TVariant> values;
  std::vector<HRESULT> errors;
  OleCheck(aProperties.GetItemProperties(aItemID, identifiers, values, errors));
  std::vector<std::string> lines;
  // The arrays run in parallel but may differ in length: five identifiers with three values give
  // at most three lines.
  for (size_t i = 0; i < identifiers.size() && i < values.size(); ++i) {
    // One unreadable property costs only its own line. When none can be read the result is empty,
    // and no exception is raised.
    if (i < errors.size() && FAILED(errors[i])) continue;
    const std::string description = i < descriptions.size() ? descriptions[i] : std::string();
    lines.push_back(Format("%s: %s [%s]", description.c_str(), OPCVariantText(values[i]).c_str(),
                           OPCVarTypeName(values[i].VarType()).c_str()));
  }
  return lines;
}

std::string OPCVarTypeName(uint16_t aVarType) {
  switch (aVarType) {
    case VT_EMPTY: return "VT_EMPTY";
    case VT_NULL: return "VT_NULL";
    case VT_I2: return "VT_I2";
    case VT_I4: return "VT_I4";
    case VT_R4: return "VT_R4";
    case VT_R8: return "VT_R8";
    case VT_DATE: return "VT_DATE";
    case VT_BSTR: return "VT_BSTR";
    case VT_BOOL: return "VT_BOOL";
    case VT_I1: return "VT_I1";
    case VT_UI1: return "VT_UI1";
    case VT_UI2: return "VT_UI2";
    case VT_UI4: return "VT_UI4";
    case VT_I8: return "VT_I8";
    case VT_UI8: return "VT_UI8";
    case VT_INT: return "VT_INT";
    case VT_UINT: return "VT_UINT";
    // Array types end here too: VT_ARRAY combined with VT_R8 gives "8197".
    default: return std::to_string(aVarType);
  }
}

std::string OPCVariantText(const TVariant& aValue) {
  if (aValue.IsEmpty() || aValue.VarType() == VT_NULL) return "";
  if (auto text = std::get_if<std::string>(&aValue.Value())) return *text;
  // Tested before the ordinals so that it shows as a word; COM stores true as -1, hence the
  // comparison with zero.
  if (aValue.VarType() == VT_BOOL) return VariantToInt64(aValue) != 0 ? "True" : "False";
  // A date comes out as its day number with a fraction, not as a calendar date.
  if (VarIsFloat(aValue) || aValue.VarType() == VT_DATE) return FloatToStr(VariantToDouble(aValue));
  if (VarIsOrdinal(aValue)) return std::to_string(VariantToInt64(aValue));
  return "";
}

void RegisterOPCParameterSettingsModelTexts() {
  AddEnglishResourceStrings(
      {{&SOPCNoBrowseInterface,
        "The OPC server does not support the IOPCBrowseServerAddressSpace interface for viewing its structure!"},
       {&SOPCNoPropertiesInterface,
        "The OPC server does not support the IOPCItemProperties interface for viewing the "
        "properties of its items!"},
       {&SOPCNoProperties, "This element has no properties!"},
       {&SOPCServerContents, "OPC server contents"},
       {&SOPCItemIdentifier, "Item identifier"},
       {&SOPCItemPropertiesCaption, "OPC server item properties"}});
}

}  // namespace km
