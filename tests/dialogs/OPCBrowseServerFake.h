/*
 * Splits the fake into a state block that the test edits and a server object that reads the same
 * block at call time. The object layer creates the object when a client asks for the class, and
 * both sides hold the state through a shared pointer, so a switch flipped after the fake is
 * registered counts from the next call. The browse position lives in that state too and carries
 * over from one connection to the next. Branch listings and item identifiers are worked out from
 * the position, while a flat listing walks the whole tree from the root.
 */
#pragma once
// An OPC DA server that only browses: a small address space of branches and typed leaves, item
// properties, switches for what it lacks, and the calls it received. Registered in the object
// layer under its own class id for the life of a TOPCBrowseServerFake.
#include "comm/OPCInterfacesUnit.h"
#include "platform/ObjectLayer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace km::test {

struct TBrowseNode {
  std::string Name;
  uint16_t VarType = VT_EMPTY;  // VT_EMPTY: a branch
  // Matters for leaves: an unreadable one is left out when the caller's access filter has bit 0
  // set, and is listed otherwise.
  bool Readable = true;
  std::vector<TBrowseNode> Children;
};

struct TBrowseProperty {
  uint32_t ID;
  std::string Description;
  TVariant Value;
  // Handed back next to the value while GetItemProperties itself still returns S_OK, so a test can
  // make one property fail among good ones.
  HRESULT Error = S_OK;
};

struct TBrowseServerState {
  // Passed to the client as it stands, so a test may also store a number that names no known
  // organization.
  uint32_t Organization = OPC_NS_HIERARCHIAL;
  bool HasBrowse = true;
  bool HasProperties = true;
  // Answers E_INVALIDARG to browse-to, as some servers do.
  bool NoBrowseTo = false;
  // Names must be unique among siblings, since Level() follows the first node whose name matches.
  std::vector<TBrowseNode> Root;
  // Keyed by the full item identifier with its dots, such as "Boiler.Temperature".
  std::map<std::string, std::vector<TBrowseProperty>> Properties;
  // Filled by QueryOrganization, ChangeBrowsePosition and QueryAvailableProperties; the other
  // methods leave no trace here.
  std::vector<std::string> Calls;
  // The browse position: names from the root.
  std::vector<std::string> Position;
};

class TFakeEnumString final : public TObjectImpl<IEnumString> {
 public:
  explicit TFakeEnumString(std::vector<std::string> aItems) : FItems(std::move(aItems)) {}
  // Appends to aElements without clearing it. With three names left and a count of 2, the first
  // call gives two names and S_OK, the second gives one and S_FALSE.
  HRESULT Next(uint32_t aCount, std::vector<std::string>& aElements, uint32_t* aFetched) override {
    uint32_t n = 0;
    for (; n < aCount && FAt < FItems.size(); ++n) aElements.push_back(FItems[FAt++]);
    if (aFetched) *aFetched = n;
    return n == aCount ? S_OK : S_FALSE;
  }
  HRESULT Skip(uint32_t aCount) override {
    // May run past the end; Next then finds FAt beyond the list and fetches nothing.
    FAt += aCount;
    return S_OK;
  }
  HRESULT Reset() override {
    FAt = 0;
    return S_OK;
  }
  HRESULT Clone(TComPtr<IEnumString>&) override { return E_NOTIMPL; }

 private:
  std::vector<std::string> FItems;
  size_t FAt = 0;
};

class TFakeBrowseServerObject final : public TObjectImpl<IOPCServer, IOPCBrowseServerAddressSpace, IOPCItemProperties> {
 public:
  explicit TFakeBrowseServerObject(std::shared_ptr<TBrowseServerState> aState) : FState(std::move(aState)) {}

  // Looks at the switches on each query, so an interface can be withdrawn from an object that
  // already exists. The out pointer is nulled on refusal, as COM requires.
  HRESULT QueryInterface(TIID aIID, void** aObject) override {
    if ((aIID == IOPCBrowseServerAddressSpace::IID && !FState->HasBrowse) ||
        (aIID == IOPCItemProperties::IID && !FState->HasProperties)) {
      if (aObject) *aObject = nullptr;
      return E_NOINTERFACE;
    }
    return TObjectImpl::QueryInterface(aIID, aObject);
  }

  HRESULT AddGroup(const std::string&, bool, uint32_t, uint32_t, const int32_t*, const float*, uint32_t, uint32_t&,
                   uint32_t&, TIID, void**) override {
    return E_NOTIMPL;
  }
  HRESULT GetErrorString(HRESULT, uint32_t, std::string&) override { return E_NOTIMPL; }
  HRESULT GetGroupByName(const std::string&, TIID, void**) override { return E_NOTIMPL; }
  HRESULT GetStatus(TOPCServerStatus&) override { return E_NOTIMPL; }
  HRESULT RemoveGroup(uint32_t, bool) override { return E_NOTIMPL; }
  HRESULT CreateGroupEnumerator(uint32_t, TIID, void**) override { return E_NOTIMPL; }

  HRESULT QueryOrganization(uint32_t& aNameSpaceType) override {
    FState->Calls.push_back("QueryOrganization");
    aNameSpaceType = FState->Organization;
    return S_OK;
  }
  HRESULT ChangeBrowsePosition(uint32_t aDirection, const std::string& aString) override {
    FState->Calls.push_back("ChangeBrowsePosition " + std::to_string(aDirection) + " " + aString);
    auto& position = FState->Position;
    switch (aDirection) {
      case OPC_BROWSE_TO:
        if (FState->NoBrowseTo) return static_cast<HRESULT>(0x80070057u);
        // The target string is ignored: a browse-to leads to the root whatever name is asked for.
        position.clear();
        return S_OK;
      case OPC_BROWSE_UP:
        // The failure at the root is what tells a client that climbs step by step that it has
        // arrived.
        if (position.empty()) return E_FAIL;
        position.pop_back();
        return S_OK;
      case OPC_BROWSE_DOWN:
        // Leaves are refused as well as unknown names, and the position then stays where it was.
        for (const TBrowseNode& node : Level())
          if (node.Name == aString && node.VarType == VT_EMPTY) {
            position.push_back(aString);
            return S_OK;
          }
        return E_FAIL;
      default: return E_FAIL;
    }
  }
  HRESULT BrowseOPCItemIDs(uint32_t aType, const std::string&, uint16_t aVarType, uint32_t aAccess,
                           TComPtr<IEnumString>& aEnum) override {
    std::vector<std::string> names;
    if (aType == OPC_FLAT) {
      // Starts from the root and ignores the browse position.
      Flat(FState->Root, "", aVarType, aAccess, names);
    } else {
      for (const TBrowseNode& node : Level()) {
        const bool branch = node.VarType == VT_EMPTY;
        // The type and access filters apply to leaves; branches are listed whatever the filters
        // say.
        if (aType == OPC_BRANCH ? branch
                                : (!branch && (aVarType == VT_EMPTY || node.VarType == aVarType) &&
                                   (node.Readable || (aAccess & 1) == 0)))
          names.push_back(node.Name);
      }
    }
    aEnum = MakeObject<TFakeEnumString>(names);
    // An empty result still comes with a valid enumerator; S_FALSE marks it as empty.
    return names.empty() ? S_FALSE : S_OK;
  }
  // Joins the position and the name with dots: at {"Boiler"}, "Pressure" becomes
  // "Boiler.Pressure". The name is not looked up, so an unknown one gets an identifier too.
  HRESULT GetItemID(const std::string& aItemDataID, std::string& aItemID) override {
    aItemID.clear();
    for (const std::string& name : FState->Position) aItemID += name + ".";
    aItemID += aItemDataID;
    return S_OK;
  }
  HRESULT BrowseAccessPaths(const std::string&, TComPtr<IEnumString>&) override { return E_NOTIMPL; }

  HRESULT QueryAvailableProperties(const std::string& aItemID, std::vector<uint32_t>& aPropertyIDs,
                                   std::vector<std::string>& aDescriptions,
                                   std::vector<uint16_t>& aDataTypes) override {
    FState->Calls.push_back("QueryAvailableProperties " + aItemID);
    for (const TBrowseProperty& property : FState->Properties[aItemID]) {
      aPropertyIDs.push_back(property.ID);
      aDescriptions.push_back(property.Description);
      // The type is taken from the stored value, so the two cannot disagree.
      aDataTypes.push_back(property.Value.VarType());
    }
    return S_OK;
  }
  HRESULT GetItemProperties(const std::string& aItemID, const std::vector<uint32_t>& aPropertyIDs,
                            std::vector<TVariant>& aData, std::vector<HRESULT>& aErrors) override {
    // Results follow the order of the requested identifiers. One that the item lacks adds no
    // entry, so callers should pass identifiers obtained from QueryAvailableProperties.
    for (uint32_t id : aPropertyIDs)
      for (const TBrowseProperty& property : FState->Properties[aItemID])
        if (property.ID == id) {
          aData.push_back(property.Value);
          aErrors.push_back(property.Error);
        }
    return S_OK;
  }
  HRESULT LookupItemIDs(const std::string&, const std::vector<uint32_t>&, std::vector<std::string>&,
                        std::vector<HRESULT>&) override {
    return E_NOTIMPL;
  }

 private:
  // Resolves the position afresh from the root and returns a reference into the tree, so changing
  // Position does not invalidate it.
  const std::vector<TBrowseNode>& Level() const {
    const std::vector<TBrowseNode>* level = &FState->Root;
    for (const std::string& name : FState->Position)
      for (const TBrowseNode& node : *level)
        if (node.Name == name) {
          level = &node.Children;
          break;
        }
    return *level;
  }
  // Recurses with the path so far as prefix, which yields the same identifiers as GetItemID.
  // Branches themselves are not listed.
  static void Flat(const std::vector<TBrowseNode>& aLevel, const std::string& aPrefix, uint16_t aVarType,
                   uint32_t aAccess, std::vector<std::string>& aNames) {
    for (const TBrowseNode& node : aLevel) {
      if (node.VarType == VT_EMPTY)
        Flat(node.Children, aPrefix + node.Name + ".", aVarType, aAccess, aNames);
      else if ((aVarType == VT_EMPTY || node.VarType == aVarType) && (node.Readable || (aAccess & 1) == 0))
        aNames.push_back(aPrefix + node.Name);
    }
  }
  std::shared_ptr<TBrowseServerState> FState;
};

class TOPCBrowseServerFake {
 public:
  static constexpr const char* ClassID = "{5E1B9C40-7A2D-4C8F-B3E6-0F4A2D9C7B21}";
  // The factory captures the shared state and not this, so an object that outlives the fake still
  // has valid state.
  TOPCBrowseServerFake() : FState(std::make_shared<TBrowseServerState>()) {
    RegisterServerClass({ClassID, "KavexMerovia.FakeBrowseServer.1", "Test OPC browse server", [state = FState] {
                           TComPtr<IUnknown> object;
                           // The pointer from QueryInterface carries its own reference, which
                           // keeps the object alive once the temporary from MakeObject is gone.
                           MakeObject<TFakeBrowseServerObject>(state)->QueryInterface(IUnknown::IID,
                                                                                      object.ReleaseAndGetAddressOf());
                           return object;
                         }});
  }
  ~TOPCBrowseServerFake() { RevokeServerClass(ClassID); }
  // A copy would revoke the class id on its destruction while the first fake still needs it.
  TOPCBrowseServerFake(const TOPCBrowseServerFake&) = delete;
  TOPCBrowseServerFake& operator=(const TOPCBrowseServerFake&) = delete;
  TBrowseServerState* operator->() { return FState.get(); }

  // The address space of the tests: a boiler with two readable doubles, an integer and an
  // unreadable double, a branch with only integers, and an empty branch.
  void FillBoilerHouse() {
    // Temperature stands before Pressure so that a listing sorted by type differs from the
    // server's own order. Outside is a leaf at the root, so its identifier has no dot.
    FState->Root = {{"Boiler",
                     VT_EMPTY,
                     true,
                     {{"Temperature", VT_R8}, {"Pressure", VT_R4}, {"Starts", VT_I4}, {"Setpoint", VT_R8, false}}},
                    {"Counters", VT_EMPTY, true, {{"Hours", VT_UI4}}},
                    {"Outside", VT_R8}};
  }

 private:
  std::shared_ptr<TBrowseServerState> FState;
};

}  // namespace km::test
