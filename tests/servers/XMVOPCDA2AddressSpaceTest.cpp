// The data-access address space and item properties of the server object, through the object
// layer as a client reaches them: moves and item IDs, filtered listings, the property tables.
#include "OPCDA2TestSupport.h"
#include "base/DateUtils.h"
#include "model/ChannelUnit.h"

#include <gtest/gtest.h>

namespace km {
namespace {

using TNames = std::vector<std::string>;

// Walks the browse tree of one server object and reads item properties, mostly by running tables
// of inputs and expected answers. The base fixture supplies the server and a model of devices,
// channels and parameters; SetUp takes the browse and property interfaces from that server. The
// browse position is kept by the server between calls, so the result of a step depends on the
// moves before it. Browse turns a listing into a pair of result code and names that can be
// compared in one expression.
class XMVOPCDA2AddressSpace : public test::OPCDA2TestBase {
 protected:
  void SetUp() override {
    // The base has to run first, because it provides FServer, from which both interfaces are
    // queried.
    OPCDA2TestBase::SetUp();
    FBrowse = FServer.As<IOPCBrowseServerAddressSpace>();
    FProperties = FServer.As<IOPCItemProperties>();
    ASSERT_TRUE(FBrowse && FProperties);
  }
  void TearDown() override {
    // Both pointers are references to the server object and are dropped before the base tears
    // down, or they would keep it alive.
    FBrowse.Reset();
    FProperties.Reset();
    OPCDA2TestBase::TearDown();
  }

  // The default type, rights and mask restrict nothing, so a call names just the filter it is
  // about.
  std::pair<HRESULT, TNames> Browse(uint32_t aFilter, uint16_t aType = VT_EMPTY, uint32_t aRights = 0,
                                    const std::string& aMask = "") {
    TComPtr<IEnumString> enumerator;
    const HRESULT result = FBrowse->BrowseOPCItemIDs(aFilter, aMask, aType, aRights, enumerator);
    TNames names;
    // S_FALSE counts as success here, so an empty listing must still come with an enumerator.
    if (SUCCEEDED(result)) {
      EXPECT_TRUE(enumerator) << "an enumerator is handed out, empty or not";
      // 1000 is far more than any listing in these tests holds, so one call fetches the whole of
      // it.
      if (enumerator) enumerator->Next(1000, names, nullptr);
    }
    return {result, names};
  }

  TComPtr<IOPCBrowseServerAddressSpace> FBrowse;
  TComPtr<IOPCItemProperties> FProperties;
};

TEST_F(XMVOPCDA2AddressSpace, MovesAndItemIDs) {
  uint32_t organization = 0;
  EXPECT_EQ(FBrowse->QueryOrganization(organization), S_OK);
  EXPECT_EQ(organization, OPC_NS_HIERARCHIAL);
  struct TStep {
    uint32_t Direction;  // 0: GetItemID of Text
    std::string Text;
    HRESULT Result;
    std::string ItemID;
  };
  // The rows form one walk, and a refused move leaves the position alone: after the refused
  // "Boiler [999]" the server is still at the root, so moving down to "Boiler [100]" succeeds.
  // Moves down take a name, while OPC_BROWSE_TO takes an item ID and refuses a name. The last row
  // uses a direction that does not exist.
  const TStep steps[] = {
      {OPC_BROWSE_UP, "", E_FAIL, ""},
      {0, "", S_OK, ""},
      {0, "Boiler [100]", S_OK, Id(*FBoiler)},
      {0, "Boiler", E_INVALIDARG, ""},
      {OPC_BROWSE_DOWN, "", E_INVALIDARG, ""},
      {OPC_BROWSE_DOWN, "Boiler [999]", E_INVALIDARG, ""},
      {OPC_BROWSE_DOWN, "Boiler [100]", S_OK, ""},
      {0, "", S_OK, Id(*FBoiler)},
      {0, "(1) Канал 2", S_OK, Id(*FBoiler->Channels()[1])},
      {OPC_BROWSE_DOWN, "(0) Water", S_OK, ""},
      {0, "", S_OK, Id(Water())},
      {0, "(0) t ", S_OK, Id(*FT)},
      // The trailing blank belongs to the name.
      {0, "(0) t", E_INVALIDARG, ""},
      // A channel is the last branch.
      {OPC_BROWSE_DOWN, "(0) t ", E_INVALIDARG, ""},
      {OPC_BROWSE_UP, "", S_OK, ""},
      {0, "", S_OK, Id(*FBoiler)},
      {OPC_BROWSE_UP, "", S_OK, ""},
      {0, "", S_OK, ""},
      {OPC_BROWSE_UP, "", E_FAIL, ""},
      {OPC_BROWSE_TO, "Boiler [100]", E_INVALIDARG, ""},
      {OPC_BROWSE_TO, TGUID::NewGUID().ToString(), E_INVALIDARG, ""},
      {OPC_BROWSE_TO, Id(*FT), S_OK, ""},
      // A parameter is no branch: no item ID below it and no way up from it.
      {0, "", E_FAIL, ""},
      {OPC_BROWSE_UP, "", E_FAIL, ""},
      {OPC_BROWSE_TO, Id(*FPump->Channels()[0]), S_OK, ""},
      {0, "", S_OK, Id(*FPump->Channels()[0])},
      {OPC_BROWSE_TO, "", S_OK, ""},
      {0, "", S_OK, ""},
      {9, "", E_FAIL, ""},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const TStep& step = steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i << " (" << step.Direction << " \"" << step.Text << "\")");
    if (step.Direction == 0) {
      // Rows that fail expect an empty ID, so the prefilled text shows whether a refusal clears
      // the out value.
      std::string itemID = "stale";
      EXPECT_EQ(FBrowse->GetItemID(step.Text, itemID), step.Result);
      EXPECT_EQ(itemID, step.ItemID);
    } else {
      EXPECT_EQ(FBrowse->ChangeBrowsePosition(step.Direction, step.Text), step.Result);
    }
  }
  TComPtr<IEnumString> paths;
  EXPECT_EQ(FBrowse->BrowseAccessPaths(Id(*FT), paths), E_NOTIMPL);
  EXPECT_FALSE(paths);
}

TEST_F(XMVOPCDA2AddressSpace, ListingsByPositionFilterTypeRightsAndMask) {
  struct TCase {
    std::string Position;  // item ID moved to first ("" is the root)
    uint32_t Filter;
    uint16_t Type;
    uint32_t Rights;
    std::string Mask;
    HRESULT Result;
    TNames Names;
  };
  const std::string boiler = Id(*FBoiler), water = Id(Water());
  // In flat listings the type filter applies to parameters, while devices and channels stay: at
  // the root VT_I8 keeps "Boiler [100]" beside "(1) n ". Names repeat there because they are not
  // paths. The mask is matched without regard to case: "*[ap]u*" finds "Pump [200]" through its
  // "Pu".
  const TCase cases[] = {
      {"", OPC_BRANCH, VT_EMPTY, 0, "", S_OK, {"Boiler [100]", "Pump [200]"}},
      {"", OPC_LEAF, VT_EMPTY, 0, "", S_FALSE, {}},
      {"", OPC_BRANCH, VT_EMPTY, OPC_WRITEABLE, "", S_FALSE, {}},
      {"",
       OPC_FLAT,
       VT_I8,
       OPC_READABLE,
       "",
       S_OK,
       {"Boiler [100]", "(0) Water", "(1) n ", "(1) Канал 2", "(1) n ", "Pump [200]", "(0) Канал 1", "(1) n "}},
      {"", OPC_FLAT, VT_EMPTY, 0, "(1)*", S_OK, {"(1) n ", "(1) Канал 2", "(1) n ", "(1) n "}},
      {"", OPC_FLAT, VT_EMPTY, 0, "*[ap]u*", S_OK, {"Pump [200]"}},
      {boiler, OPC_BRANCH, VT_EMPTY, 0, "", S_OK, {"(0) Water", "(1) Канал 2"}},
      {boiler, OPC_LEAF, VT_EMPTY, 0, "", S_FALSE, {}},
      {boiler, OPC_FLAT, VT_R8, 0, "", S_OK, {"(0) Water", "(0) t ", "(1) Канал 2", "(0) t "}},
      {water, OPC_LEAF, VT_EMPTY, 0, "", S_OK, {"(0) t ", "(1) n ", "(2) s "}},
      {water, OPC_FLAT, VT_R8, 0, "", S_OK, {"(0) t "}},
      {water, OPC_LEAF, VT_BSTR, 0, "", S_FALSE, {}},
      {water, OPC_BRANCH, VT_EMPTY, 0, "", S_FALSE, {}},
      {water, OPC_LEAF, VT_EMPTY, 0, "(2)*", S_OK, {"(2) s "}},
      {Id(*FT), OPC_LEAF, VT_EMPTY, 0, "", S_FALSE, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.Position << " filter " << c.Filter << " type " << c.Type << " mask "
                                    << c.Mask);
    // Moving by item ID, with the empty one for the root, makes the rows independent of each
    // other. ASSERT is used because a listing from the wrong position would say nothing.
    ASSERT_EQ(FBrowse->ChangeBrowsePosition(OPC_BROWSE_TO, c.Position), S_OK);
    EXPECT_EQ(Browse(c.Filter, c.Type, c.Rights, c.Mask), (std::pair<HRESULT, TNames>{c.Result, c.Names}));
  }
}

TEST_F(XMVOPCDA2AddressSpace, SwitchLogonAndAccessComeFirst) {
  auto stranger = AddUser("stranger", "secret");
  SetOPCServerSettings({.DA2Active = true, .SPActive = true});
  std::string itemID;
  // The user exists but has not logged on yet, so even asking for the root's ID is refused.
  EXPECT_EQ(FBrowse->GetItemID("", itemID), E_ACCESSDENIED);
  ASSERT_EQ(FServer.As<IOPCSecurityPrivate>()->Logon("stranger", "secret"), S_OK);
  // The devices are in no window: only administrators and users of all objects reach them.
  EXPECT_EQ(FBrowse->ChangeBrowsePosition(OPC_BROWSE_DOWN, "Boiler [100]"), XMV_E_OBJECTINACCESSIBLE);
  // Knowing an item ID does not help: a direct jump is checked for access just as a step down by
  // name is.
  EXPECT_EQ(FBrowse->ChangeBrowsePosition(OPC_BROWSE_TO, Id(*FT)), XMV_E_OBJECTINACCESSIBLE);
  // A listing does not fail for lack of access; it leaves the objects out and reports S_FALSE as
  // for an empty branch.
  EXPECT_EQ(Browse(OPC_FLAT), (std::pair<HRESULT, TNames>{S_FALSE, {}}));
  std::vector<uint32_t> ids;
  TNames descriptions;
  std::vector<uint16_t> types;
  EXPECT_EQ(FProperties->QueryAvailableProperties(Id(*FT), ids, descriptions, types), XMV_E_OBJECTINACCESSIBLE);
  // The change reaches the session already logged on; the move below succeeds without a new logon.
  stranger->SetAllObjects(true);
  EXPECT_EQ(FBrowse->ChangeBrowsePosition(OPC_BROWSE_DOWN, "Boiler [100]"), S_OK);

  SetOPCServerSettings({.DA2Active = false, .SPActive = false});
  uint32_t organization = 9;
  EXPECT_EQ(FBrowse->QueryOrganization(organization), XMV_E_DA2INACTIVE);
  // The starting 9 must be replaced by 0 even though the call is refused.
  EXPECT_EQ(organization, 0u);
  // The position is the boiler after the move above, so going up would be possible; the refusal
  // comes from the switch alone.
  EXPECT_EQ(FBrowse->ChangeBrowsePosition(OPC_BROWSE_UP, ""), XMV_E_DA2INACTIVE);
  EXPECT_EQ(Browse(OPC_FLAT).first, XMV_E_DA2INACTIVE);
  EXPECT_EQ(FProperties->QueryAvailableProperties(Id(*FT), ids, descriptions, types), XMV_E_DA2INACTIVE);
}

TEST_F(XMVOPCDA2AddressSpace, AvailablePropertiesByObject) {
  struct TCase {
    std::string ItemID;
    HRESULT Result;
    std::vector<uint32_t> IDs;
    std::vector<uint16_t> Types;
  };
  // Property 2 carries the type of the parameter itself, and FS has no property 100. Devices and
  // channels are known objects without properties, hence S_OK with empty lists. Bad IDs are told
  // apart: empty gives E_INVALIDARG, text that is no GUID gives OPC_E_INVALIDITEMID, and a
  // well-formed GUID that belongs to nothing gives OPC_E_UNKNOWNITEMID.
  const TCase cases[] = {
      {Id(*FT), S_OK, {1, 2, 3, 4, 5, 6, 100, 101}, {VT_I2, VT_R8, VT_I2, VT_DATE, VT_I4, VT_I4, VT_BSTR, VT_BSTR}},
      {Id(*FN), S_OK, {1, 2, 3, 4, 5, 6, 100, 101}, {VT_I2, VT_I8, VT_I2, VT_DATE, VT_I4, VT_I4, VT_BSTR, VT_BSTR}},
      {Id(*FS), S_OK, {1, 2, 3, 4, 5, 6, 101}, {VT_I2, VT_EMPTY, VT_I2, VT_DATE, VT_I4, VT_I4, VT_BSTR}},
      {Id(*FBoiler), S_OK, {}, {}},
      {Id(Water()), S_OK, {}, {}},
      {Id(*FThreshold), E_FAIL, {}, {}},
      {"", E_INVALIDARG, {}, {}},
      {"(0) t ", OPC_E_INVALIDITEMID, {}, {}},
      {TGUID::NewGUID().ToString(), OPC_E_UNKNOWNITEMID, {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ItemID);
    // The three lists start with stale entries, so the rows that expect empty lists also prove
    // that they are cleared.
    std::vector<uint32_t> ids{99};
    TNames descriptions{"stale"};
    std::vector<uint16_t> types{99};
    EXPECT_EQ(FProperties->QueryAvailableProperties(c.ItemID, ids, descriptions, types), c.Result);
    EXPECT_EQ(ids, c.IDs);
    EXPECT_EQ(types, c.Types);
    EXPECT_EQ(descriptions.size(), c.IDs.size());
  }
  std::vector<uint32_t> ids;
  TNames descriptions;
  std::vector<uint16_t> types;
  ASSERT_EQ(FProperties->QueryAvailableProperties(Id(*FT), ids, descriptions, types), S_OK);
  // The texts run parallel to the IDs 1 to 6, 100 and 101 from the table above.
  EXPECT_EQ(descriptions, (TNames{"Item Canonical Data Type", "Item Value", "Item Quality", "Item Timestamp",
                                  "Item Access Rights", "Server Scan Rate", "EU Units", "Item Description"}));
}

TEST_F(XMVOPCDA2AddressSpace, PropertyValues) {
  // 7 is not served. It stands last to show that one bad ID fails by itself: the call returns
  // S_OK, and just the ninth value is empty with an error.
  const std::vector<uint32_t> all{1, 2, 3, 4, 5, 6, 100, 101, 7};
  std::vector<TVariant> values;
  std::vector<HRESULT> errors;
  ASSERT_EQ(FProperties->GetItemProperties(Id(*FT), all, values, errors), S_OK);
  // Never polled: not polled quality and the zero date.
  EXPECT_EQ(values, (std::vector<TVariant>{TVariant(int16_t{5}), TVariant(21.5), TVariant(int32_t{0x1C}),
                                           TVariant::Date(0), TVariant(int32_t{1}), TVariant(int32_t{5000}),
                                           TVariant("°C"), TVariant(FT->FullName()), TVariant()}));
  EXPECT_EQ(errors, (std::vector<HRESULT>{S_OK, S_OK, S_OK, S_OK, S_OK, S_OK, S_OK, S_OK, OPC_E_INVALID_PID}));

  ASSERT_EQ(FProperties->GetItemProperties(Id(*FN), {1, 2}, values, errors), S_OK);
  // Property 1 is the number of the variant type: 20 is VT_I8 here, and the 5 reported for FT
  // above is VT_R8.
  EXPECT_EQ(values, (std::vector<TVariant>{TVariant(int16_t{20}), TVariant(int64_t{7})}));
  // Without units the property still answers, with the integer 0.
  ASSERT_EQ(FProperties->GetItemProperties(Id(*FS), {1, 2, 100}, values, errors), S_OK);
  // A parameter without a type or value answers with empty variants and S_OK. Property 100 can be
  // read although QueryAvailableProperties does not list it for FS.
  EXPECT_EQ(values, (std::vector<TVariant>{TVariant(), TVariant(), TVariant(int32_t{0})}));
  EXPECT_EQ(errors, (std::vector<HRESULT>{S_OK, S_OK, S_OK}));

  // The data time of the device, to the whole second, as a local date.
  FBoiler->SetCurrentDataTimestamp(kStart + 1600);
  ASSERT_EQ(FProperties->GetItemProperties(Id(*FT), {4}, values, errors), S_OK);
  // The time is rounded and not cut off: 1600 ms past the start becomes 2000, where truncation
  // would give 1000.
  EXPECT_EQ(values, std::vector<TVariant>{TVariant::Date(UnixMsToLocalDateTime(kStart + 2000))});

  ASSERT_EQ(FProperties->GetItemProperties(Id(*FBoiler), {1, 2}, values, errors), S_OK);
  EXPECT_EQ(values, (std::vector<TVariant>{TVariant(), TVariant()}));
  // A device is a valid item here, so the call succeeds and the refusal is given per property.
  EXPECT_EQ(errors, (std::vector<HRESULT>{OPC_E_INVALID_PID, OPC_E_INVALID_PID}));

  // An empty list of properties is an error of the call, even for a valid item.
  EXPECT_EQ(FProperties->GetItemProperties(Id(*FT), {}, values, errors), E_INVALIDARG);
  EXPECT_EQ(FProperties->GetItemProperties("", {1}, values, errors), E_INVALIDARG);
  EXPECT_EQ(FProperties->GetItemProperties(Id(*FThreshold), {1}, values, errors), E_FAIL);
  EXPECT_TRUE(values.empty() && errors.empty()) << "nothing is handed out on failure";

  std::vector<std::string> itemIDs;
  // Properties 1 and 101 exist, but they have no item ID of their own, so the lookup gives empty
  // texts and an error for each while the call succeeds.
  ASSERT_EQ(FProperties->LookupItemIDs(Id(*FT), {1, 101}, itemIDs, errors), S_OK);
  EXPECT_EQ(itemIDs, (TNames{"", ""}));
  EXPECT_EQ(errors, (std::vector<HRESULT>{OPC_E_INVALID_PID, OPC_E_INVALID_PID}));
  // The empty list is refused for a channel just as GetItemProperties refuses it for a parameter.
  EXPECT_EQ(FProperties->LookupItemIDs(Id(Water()), {}, itemIDs, errors), E_INVALIDARG);
  EXPECT_EQ(FProperties->LookupItemIDs("x", {1}, itemIDs, errors), OPC_E_INVALIDITEMID);
}

}  // namespace
}  // namespace km
