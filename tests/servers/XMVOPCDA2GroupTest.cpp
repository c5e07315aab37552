// DA groups and their items through the object layer as a client reaches them: item management
// with its per-item codes, the group state, clones, the cache read and the refused write, the
// server's group operations around a held group, and the data-change callbacks after polls under
// a clock that stands still.
#include "OPCDA2TestSupport.h"
#include "model/ChannelUnit.h"

#include <gtest/gtest.h>

namespace km {
namespace {

using test::TDataCallbackSink;
using THandles = std::vector<uint32_t>;
using TErrors = std::vector<HRESULT>;

// Adds nothing to the shared base; the devices, their parameters, the clock and the AddGroup,
// AddItems, Advise and Poll helpers are all set up outside this suite.
class XMVOPCDA2Group : public test::OPCDA2TestBase {};

// Runs one mixed list of items first through validation and then through adding, against one table
// of expected answers. Bad entries never stop the good ones: the call as a whole gives S_FALSE and
// the list of errors tells which entry failed.
TEST_F(XMVOPCDA2Group, AddAndValidateItemsAnswerPerItem) {
  auto group = AddGroup<IOPCItemMgt>("g");
  // Good and bad requests alternate on purpose. A type other than the parameter's own is refused
  // even where the number would convert: FT goes out as VT_R8 but not as VT_R4, FN as VT_I8 but
  // not as VT_R8. A well-formed GUID that nobody has is an unknown item, while "(0) t " is no
  // valid ID at all.
  const std::vector<TOPCItemDefinition> items{
      Item(Id(*FT), 11),        Item(TGUID::NewGUID().ToString(), 12),
      Item(Id(*FT), 13, VT_R4), Item(Id(*FN), 14, VT_I8),
      Item(Id(*FN), 15, VT_R8), Item("(0) t ", 16),
      Item(Id(*FS), 17),        Item(Id(*FT), 18, VT_R8, false),
  };
  struct TExpected {
    HRESULT Error;
    uint32_t Handle;
    uint16_t Canonical;
  };
  // Stands parallel to the items above. Handles count only what was accepted, so indexes 0, 3, 6
  // and 7 get 1, 2, 3 and 4 without gaps. The text item is accepted and still reports VT_EMPTY, so
  // the canonical type cannot serve as a sign of success.
  const TExpected expected[] = {
      {S_OK, 1, VT_R8},      {OPC_E_UNKNOWNITEMID, 0, 0}, {OPC_E_BADTYPE, 0, 0}, {S_OK, 2, VT_I8},
      {OPC_E_BADTYPE, 0, 0}, {OPC_E_INVALIDITEMID, 0, 0}, {S_OK, 3, VT_EMPTY},   {S_OK, 4, VT_R8}};
  std::vector<TOPCItemResult> results;
  TErrors errors;
  // Validation answers the same without adding anything or handing out handles.
  ASSERT_EQ(group->ValidateItems(items, true, results, errors), S_FALSE);
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(errors[i], expected[i].Error) << i;
    EXPECT_EQ(results[i].hServer, 0u) << i;
  }
  // Must run after the validation: the first handle being 1 shows that validating used up no
  // number.
  ASSERT_EQ(group->AddItems(items, results, errors), S_FALSE);
  ASSERT_EQ(results.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(errors[i], expected[i].Error);
    EXPECT_EQ(results[i].hServer, expected[i].Handle);
    EXPECT_EQ(results[i].vtCanonicalDataType, expected[i].Canonical);
    // A refused entry carries no access rights, an accepted one read access only.
    EXPECT_EQ(results[i].dwAccessRights, SUCCEEDED(expected[i].Error) ? OPC_READABLE : 0u);
  }
  // Numbering goes on across calls, after the four handles of the first one. FN already stands in
  // the group as item 2.
  EXPECT_EQ(group->AddItems({Item(Id(*FN), 21)}, results, errors), S_OK);
  EXPECT_EQ(results[0].hServer, 5u) << "the same parameter twice makes two items";
  EXPECT_EQ(group->AddItems({}, results, errors), E_INVALIDARG);

  TComPtr<IEnumOPCItemAttributes> enumerator;
  ASSERT_EQ(group->CreateEnumerator(IEnumOPCItemAttributes::IID,
                                    reinterpret_cast<void**>(enumerator.ReleaseAndGetAddressOf())),
            S_OK);
  std::vector<TOPCItemAttributes> attributes;
  uint32_t fetched = 0;
  // Asks for more than there is; the fetched count and not the requested ten says how many entries
  // are valid.
  enumerator->Next(10, attributes, fetched);
  ASSERT_EQ(fetched, 5u);
  EXPECT_EQ(attributes[0].szItemID, Id(*FT));
  EXPECT_EQ(attributes[0].vtRequestedDataType, VT_R8);
  EXPECT_EQ(attributes[0].dwAccessRights, OPC_READABLE);
  // Attributes come in the order of adding, without the refused entries: index 1 is FN with client
  // handle 14, and index 3 is the FT item added as inactive.
  EXPECT_EQ(attributes[1].hClient, 14u);
  EXPECT_TRUE(attributes[1].bActive);
  EXPECT_FALSE(attributes[3].bActive);
  TComPtr<IUnknown> other;
  EXPECT_EQ(group->CreateEnumerator(IOPCServer::IID, other.ReleaseAndGetAddressOf()), E_INVALIDARG);
  auto empty = AddGroup<IOPCItemMgt>("empty");
  // S_FALSE here is no failure: an enumerator over nothing is handed out all the same, and the
  // client owns a reference to it.
  EXPECT_EQ(empty->CreateEnumerator(IEnumOPCItemAttributes::IID, other.ReleaseAndGetAddressOf()), S_FALSE);
  EXPECT_TRUE(other);
}

// Calls that take a list of handles judge each entry by itself and apply the good ones, so every
// S_FALSE below goes with a partly done job. The effects are read from the group object, since the
// returned codes alone would not show them.
TEST_F(XMVOPCDA2Group, HandleOperationsAnswerPerHandle) {
  auto group = AddGroup<IOPCItemMgt>("g");
  ASSERT_EQ(AddItems(*group, {Item(Id(*FT), 11), Item(Id(*FPumpT), 12)}), (THandles{1, 2}));
  TErrors errors;
  // 99 was never given out. Item 1 is switched off nevertheless, as the check of its Active flag
  // shows further down.
  EXPECT_EQ(group->SetActiveState({1, 99}, false, errors), S_FALSE);
  EXPECT_EQ(errors, (TErrors{S_OK, OPC_E_INVALIDHANDLE}));
  EXPECT_EQ(group->SetClientHandles({2}, {42}, errors), S_OK);
  // One handle against no client handles: lists of unequal length refuse the whole call, so item 2
  // keeps 42.
  EXPECT_EQ(group->SetClientHandles({2}, {}, errors), E_INVALIDARG);
  // The same handle may come several times, each entry with its own answer. VT_EMPTY is refused
  // here although items may be added with it.
  EXPECT_EQ(group->SetDatatypes({1, 1, 1, 99}, {VT_R8, VT_I8, VT_EMPTY, VT_R8}, errors), S_FALSE);
  EXPECT_EQ(errors, (TErrors{S_OK, OPC_E_BADTYPE, OPC_E_BADTYPE, OPC_E_INVALIDHANDLE}));
  // A reference to the group's live list, not a copy; the check after the last removal relies on
  // seeing it become empty.
  const auto& items = Server().DA2Groups().front()->Items();
  EXPECT_FALSE(items[0]->Active);
  EXPECT_EQ(items[1]->ClientHandle, 42u);
  // The pump's parameter goes with its device.
  EXPECT_TRUE(Devices().Extract(FPump.get()));
  // Item 2 stays in the group after its device has gone, so the handle is still valid, but the
  // parameter behind it can no longer be found. That gives an unknown item and not an invalid
  // handle.
  EXPECT_EQ(group->SetDatatypes({2}, {VT_R8}, errors), S_FALSE);
  EXPECT_EQ(errors, TErrors{OPC_E_UNKNOWNITEMID});
  // The first 2 removes the item, so the second one no longer finds it.
  EXPECT_EQ(group->RemoveItems({2, 2}, errors), S_FALSE);
  EXPECT_EQ(errors, (TErrors{S_OK, OPC_E_INVALIDHANDLE}));
  EXPECT_EQ(group->RemoveItems({}, errors), E_INVALIDARG);

  // Switched off, items can still be taken away but no more added.
  SetOPCServerSettings({.DA2Active = false});
  std::vector<TOPCItemResult> results;
  EXPECT_EQ(group->AddItems({Item(Id(*FT), 1)}, results, errors), XMV_E_DA2INACTIVE);
  EXPECT_EQ(group->SetActiveState({1}, true, errors), XMV_E_DA2INACTIVE);
  // Item 2 went before, so this takes the last item.
  EXPECT_EQ(group->RemoveItems({1}, errors), S_OK);
  EXPECT_TRUE(items.empty());
  uint32_t rate = 0, lcid = 0, client = 0, handle = 0;
  int32_t active = 0, bias = 0;
  float deadband = 1;
  std::string name;
  // The state can still be read while the switch is off, unlike that of a removed group.
  EXPECT_EQ(group.As<IOPCGroupStateMgt>()->GetState(rate, active, name, bias, deadband, lcid, client, handle), S_OK);
  EXPECT_EQ(name, "g");
}

// The steps build on each other: the last accepted rate, the client handle 9 and the inactive
// state are what the clone is compared with at the end.
TEST_F(XMVOPCDA2Group, StateNamesAndClones) {
  auto state = AddGroup<IOPCGroupStateMgt>("g", 100, true, 5);
  AddItems(*state.As<IOPCItemMgt>(), {Item(Id(*FT), 11), Item(Id(*FN), 12, VT_EMPTY, false)});
  // The variables start with values that differ from the expected ones, so a field GetState left
  // untouched would show up.
  uint32_t rate = 0, lcid = 0, client = 0, handle = 0;
  int32_t active = 0, bias = 1;
  float deadband = 1;
  std::string name;
  ASSERT_EQ(state->GetState(rate, active, name, bias, deadband, lcid, client, handle), S_OK);
  // The requested 100 ms has become 1000, and active is reported as -1, not 1. The last two
  // numbers are the client's own handle 5 and the server's handle 1.
  EXPECT_EQ(std::tuple(rate, active, name, deadband, lcid, client, handle),
            std::tuple(1000u, -1, std::string("g"), 0.0f, 127u, 5u, 1u));

  // The devices poll every 5 s: nothing below 1 s; slower rates are kept.
  struct TCase {
    uint32_t Requested;
    uint32_t Revised;
  };
  for (const TCase c : {TCase{100, 1000}, TCase{60000, 60000}, TCase{0xFFFFFFFFu, 0xFFFFFFFFu}}) {
    uint32_t revised = 0;
    // A null pointer leaves that setting as it is; only the rate is passed here. The revised rate
    // comes back through the second argument.
    EXPECT_EQ(state->SetState(&c.Requested, revised, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(revised, c.Revised) << c.Requested;
  }
  const float half = 0.5f;
  const bool inactive = false;
  const uint32_t newClient = 9, rate100 = 100;
  uint32_t revised = 0;
  // The deadband is what gets the call refused, since a rate of 100 was accepted above and the
  // other two settings pass in the next call.
  EXPECT_EQ(state->SetState(&rate100, revised, &inactive, nullptr, &half, nullptr, &newClient), E_INVALIDARG);
  EXPECT_EQ(state->SetState(nullptr, revised, &inactive, nullptr, nullptr, nullptr, &newClient), S_OK);
  ASSERT_EQ(state->GetState(rate, active, name, bias, deadband, lcid, client, handle), S_OK);
  // The rate is what proves it: it would be 1000 had the refused call taken its 100. Active and
  // client were set by the call in between.
  EXPECT_EQ(std::tuple(rate, active, client), std::tuple(0xFFFFFFFFu, 0, 9u)) << "the refused call changed nothing";

  // Takes server handle 2, which is why the clone below gets 3.
  auto other = AddGroup<IOPCGroupStateMgt>("other");
  EXPECT_EQ(state->SetName("g"), OPC_E_DUPLICATENAME) << "its own name is taken too";
  EXPECT_EQ(state->SetName("other"), OPC_E_DUPLICATENAME);
  EXPECT_EQ(state->SetName(""), E_INVALIDARG);
  EXPECT_EQ(state->SetName("renamed"), S_OK);

  TComPtr<IUnknown> clone;
  // A refused clone leaves nothing behind, neither a pointer nor a used handle: after two refusals
  // the next clone is still number 3.
  EXPECT_EQ(state->CloneGroup("other", IUnknown::IID, clone.ReleaseAndGetAddressOf()), OPC_E_DUPLICATENAME);
  EXPECT_EQ(state->CloneGroup("c", IOPCServer::IID, clone.ReleaseAndGetAddressOf()), E_NOINTERFACE);
  EXPECT_FALSE(clone);
  TComPtr<IOPCGroupStateMgt> cloned;
  // An empty name is allowed here, unlike in SetName: the server makes up a GUID as the name.
  ASSERT_EQ(state->CloneGroup("", IOPCGroupStateMgt::IID, reinterpret_cast<void**>(cloned.ReleaseAndGetAddressOf())),
            S_OK);
  ASSERT_EQ(cloned->GetState(rate, active, name, bias, deadband, lcid, client, handle), S_OK);
  EXPECT_TRUE(TryStringToGUID(name).has_value()) << name;
  // Rate and client handle are taken over from the source, while the server handle is new. The
  // source is inactive as well, so the 0 does not tell whether that flag is copied.
  EXPECT_EQ(std::tuple(rate, active, client, handle), std::tuple(0xFFFFFFFFu, 0, 9u, 3u));
  // The same items with both handles; numbering goes on from the source's.
  auto clonedItems = cloned.As<IOPCItemMgt>();
  EXPECT_EQ(AddItems(*clonedItems, {Item(Id(*FT), 13)}), THandles{3});
  TComPtr<IEnumOPCItemAttributes> enumerator;
  clonedItems->CreateEnumerator(IEnumOPCItemAttributes::IID,
                                reinterpret_cast<void**>(enumerator.ReleaseAndGetAddressOf()));
  std::vector<TOPCItemAttributes> attributes;
  uint32_t fetched = 0;
  enumerator->Next(10, attributes, fetched);
  ASSERT_EQ(fetched, 3u);
  // The second item keeps its client handle 12, its server handle 2 and its inactive flag.
  EXPECT_EQ(std::tuple(attributes[1].szItemID, attributes[1].hClient, attributes[1].hServer, attributes[1].bActive),
            std::tuple(Id(*FN), 12u, 2u, false));
  TComPtr<IUnknown> found;
  // The made-up name is a full name: the server finds the clone by it.
  EXPECT_EQ(FServer->GetGroupByName(name, IUnknown::IID, found.ReleaseAndGetAddressOf()), S_OK);
}

// Follows the quality of a cached value from before the first poll through a running poll to good
// and then to bad, and afterwards the reasons for refusing a whole call.
TEST_F(XMVOPCDA2Group, ReadsTheCacheAndRefusesWrites) {
  auto group = AddGroup<IOPCSyncIO>("g");
  const THandles handles =
      AddItems(*group.As<IOPCItemMgt>(), {Item(Id(*FT), 11), Item(Id(*FN), 12), Item(Id(*FT), 13, VT_EMPTY, false)});
  std::vector<TOPCItemState> states;
  TErrors errors;
  // Only the cache is served. Asking for the device refuses the call as a whole, just as an empty
  // list does.
  EXPECT_EQ(group->Read(OPC_DS_DEVICE, handles, states, errors), E_INVALIDARG);
  EXPECT_EQ(group->Read(OPC_DS_CACHE, {}, states, errors), E_INVALIDARG);
  // Never polled: the values as they stand, "not polled" and the zero date.
  ASSERT_EQ(group->Read(OPC_DS_CACHE, {1, 2, 3, 99}, states, errors), S_FALSE);
  // The third item is valid but inactive, hence E_FAIL, which keeps it apart from the unknown
  // handle 99. Its state stays zeroed, client handle included.
  EXPECT_EQ(errors, (TErrors{S_OK, S_OK, E_FAIL, OPC_E_INVALIDHANDLE}));
  EXPECT_EQ(std::tuple(states[0].hClient, states[0].wQuality, states[0].vDataValue, states[0].ftTimeStamp),
            std::tuple(11u, uint16_t{0x1C}, TVariant(21.5), LocalDateTimeToFileTime(0)));
  EXPECT_EQ(states[1].vDataValue, TVariant(int64_t{7}));
  EXPECT_EQ(states[2].hClient, 0u);
  EXPECT_NE(Server().DA2LastUpdated(), 0.0) << "a read counts as an update";

  // Polling started, first poll under way: answered at once, waiting for initial data.
  StartPolling(*FBoiler);
  // This stamp, and not the clock 400 ms later, is what the finished poll's values carry below.
  FBoiler->SetCurrentDataTimestamp(kStart);
  ASSERT_EQ(group->Read(OPC_DS_CACHE, {1}, states, errors), S_OK);
  EXPECT_EQ(states[0].wQuality, 0x20);
  FClock->Advance(400);
  Poll(*FBoiler);
  ASSERT_EQ(group->Read(OPC_DS_CACHE, {1, 2}, states, errors), S_OK);
  EXPECT_EQ(std::tuple(states[0].wQuality, states[0].ftTimeStamp),
            std::tuple(uint16_t{0xC0}, UnixMsToFileTime(kStart)));
  // The flag acts on the next read without another poll, since the quality is worked out when the
  // cache is read.
  FN->SetErrorFlag(true);
  ASSERT_EQ(group->Read(OPC_DS_CACHE, {2}, states, errors), S_OK);
  EXPECT_EQ(states[0].wQuality, 0x00);

  // Nothing is written, yet each handle gets its own reason: no right to write for a valid one,
  // invalid for 99. S_FALSE comes even though no entry succeeded.
  EXPECT_EQ(group->Write({1, 99}, {TVariant(1.0), TVariant(2.0)}, errors), S_FALSE);
  EXPECT_EQ(errors, (TErrors{OPC_E_BADRIGHTS, OPC_E_INVALIDHANDLE}));
  EXPECT_EQ(group->Write({}, {}, errors), E_INVALIDARG);
  const bool inactive = false;
  uint32_t revised = 0;
  group.As<IOPCGroupStateMgt>()->SetState(nullptr, revised, &inactive, nullptr, nullptr, nullptr, nullptr);
  // An inactive group refuses the whole call instead of answering per item, for reads and writes
  // alike.
  EXPECT_EQ(group->Read(OPC_DS_CACHE, {1}, states, errors), E_FAIL);
  EXPECT_EQ(group->Write({1}, {TVariant(1.0)}, errors), E_FAIL);
  SetOPCServerSettings({.DA2Active = false});
  // The group is still inactive, so this also shows that the switch is checked before the group's
  // own state.
  EXPECT_EQ(group->Read(OPC_DS_CACHE, {1}, states, errors), XMV_E_DA2INACTIVE);
}

// Compares three ways in which a group loses its server while the client holds a pointer: plain
// removal, forced removal and the release of the server object. The pointer must stay callable in
// all of them and answer with an error.
TEST_F(XMVOPCDA2Group, HeldGroupsOutliveTheirRemovalAndTheirServer) {
  auto held = AddGroup<IOPCGroupStateMgt>("held");
  auto forced = AddGroup<IOPCItemMgt>("forced");
  // The code is a success code: the group has left the server at once, and only the object lives
  // on for as long as the client holds it.
  EXPECT_EQ(FServer->RemoveGroup(1, false), OPC_S_INUSE);
  TComPtr<IUnknown> found;
  EXPECT_EQ(FServer->GetGroupByName("held", IUnknown::IID, found.ReleaseAndGetAddressOf()), E_INVALIDARG);
  // Removed but held: mostly E_FAIL, GetState included; its name is free again.
  uint32_t rate = 0, lcid = 0, client = 0, handle = 0;
  int32_t active = 0, bias = 0;
  float deadband = 0;
  std::string name;
  EXPECT_EQ(held->GetState(rate, active, name, bias, deadband, lcid, client, handle), E_FAIL);
  EXPECT_EQ(held->SetName("x"), E_FAIL);
  TErrors errors;
  EXPECT_EQ(held.As<IOPCItemMgt>()->RemoveItems({1}, errors), E_FAIL);
  EXPECT_TRUE(AddGroup<IUnknown>("held"));
  EXPECT_EQ(FServer->RemoveGroup(2, true), S_OK);
  // Forced removal cuts the object off, which a client can tell from the E_FAIL of a plain
  // removal.
  EXPECT_EQ(forced->RemoveItems({1}, errors), CO_E_OBJNOTCONNECTED);

  // A second sink on the data callback point is refused.
  auto sink = MakeObject<TDataCallbackSink>();
  // The connection point of a removed group still accepts its first sink.
  Advise(*held, *sink);
  TComPtr<IConnectionPoint> point;
  ASSERT_EQ(held.As<IConnectionPointContainer>()->FindConnectionPoint(IOPCDataCallback::IID, point), S_OK);
  uint32_t cookie = 0;
  EXPECT_EQ(point->Advise(static_cast<IOPCDataCallback*>(sink.Get()), cookie), CONNECT_E_ADVISELIMIT);

  // The client lets the server object go while it still holds a group of it.
  auto live = AddGroup<IOPCGroupStateMgt>("live");
  // Drops the client's last reference to the server object, which must then leave the list of
  // servers although the group is still held.
  FServer.Reset();
  EXPECT_TRUE(XMVOPCCOMServers().empty());
  EXPECT_EQ(live->GetState(rate, active, name, bias, deadband, lcid, client, handle), E_FAIL);
  TComPtr<IUnknown> clone;
  EXPECT_EQ(live->CloneGroup("c", IUnknown::IID, clone.ReleaseAndGetAddressOf()), E_FAIL);
}

// ---- Data-change callbacks ----

TEST_F(XMVOPCDA2Group, AtMostOneCallbackPerPeriodWithTheDevicesItems) {
  // Matches the loop below, so that five polls fall into each period of the group.
  FBoiler->SetPollPeriod(200);
  auto group = AddGroup<IOPCItemMgt>("g", 1000, true, 5);
  // One item of another device and one inactive item are mixed in; neither may turn up in a
  // callback.
  AddItems(*group, {Item(Id(*FT), 11), Item(Id(*FPumpT), 12), Item(Id(*FN), 13), Item(Id(*FS), 14, VT_EMPTY, false)});
  auto sink = MakeObject<TDataCallbackSink>();
  Advise(*group, *sink);
  // Five seconds of polls every 200 ms.
  for (int poll = 0; poll <= 25; ++poll) {
    Poll(*FBoiler);
    // Poll itself moves the clock on by 1 ms, so each turn takes 200 ms.
    FClock->Advance(199);
  }
  const auto changes = sink->Changes();
  // Polls 0, 5, 10, 15, 20 and 25 are called back, the first one without waiting for a period to
  // pass.
  ASSERT_EQ(changes.size(), 6u);
  for (const auto& change : changes) {
    EXPECT_EQ(change.ClientItems, (THandles{11, 13}));
    // The array size is 4, as many as the group has items, although only two of them are
    // delivered. The group is named by the client's handle 5.
    EXPECT_EQ(std::tuple(change.Transid, change.Group, change.ArraySize), std::tuple(0u, 5u, size_t{4}));
    EXPECT_EQ(change.Errors, (TErrors{S_OK, S_OK}));
    EXPECT_EQ(change.Values, (std::vector<TVariant>{TVariant(21.5), TVariant(int64_t{7})}));
  }
  EXPECT_EQ(changes[1].TimeStamps[0], UnixMsToFileTime(kStart + 1000));
  // The last poll starts at 5000 ms and ends 1 ms later. The update carries the end of the poll,
  // the values carry its start.
  EXPECT_EQ(Server().DA2LastUpdated(), UnixMsToLocalDateTime(kStart + 5 * 1000 + 1));
  auto* groupObject = static_cast<TXMVOPCDA2Group*>(group.Get());
  EXPECT_EQ(groupObject->LastUpdate(), UnixMsToLocalDateTime(kStart + 5 * 1000 + 1));
}

TEST_F(XMVOPCDA2Group, ItemsOfEachDeviceOnlyWhenItWasPolledSinceTheLastCallback) {
  FBoiler->SetPollPeriod(10000);
  auto group = AddGroup<IOPCItemMgt>("g", 1000);
  AddItems(*group, {Item(Id(*FT), 1), Item(Id(*FPumpT), 2)});
  auto sink = MakeObject<TDataCallbackSink>();
  Advise(*group, *sink);
  // The boiler at every 10 s, the pump every 60 s between two of the boiler's polls.
  std::vector<std::vector<uint32_t>> expected;
  for (int second = 0; second <= 130; second += 5) {
    // Setting the time outright keeps the milliseconds added by the polls from piling up. Polls
    // lie at least 5 s apart, so the rate of 1 s never holds a callback back.
    FClock->Set(kStart + second * 1000);
    if (second % 10 == 0) {
      Poll(*FBoiler);
      expected.push_back({1});
    } else if (second % 60 == 5) {
      Poll(*FPump);
      expected.push_back({2});
    }
  }
  // Each callback names one item only: the pump's poll at second 5 does not deliver the boiler's
  // value from second 0 again.
  EXPECT_EQ(sink->Handles(), expected);
  // Checks the loop itself: the pump is due at seconds 5, 65 and 125.
  EXPECT_EQ(std::count(expected.begin(), expected.end(), std::vector<uint32_t>{2}), 3);
}

// The last update moves only when a sink has taken the data, so whatever was polled in the
// meantime is still owed to the next one.
TEST_F(XMVOPCDA2Group, AFailedCallbackKeepsTheLastUpdate) {
  auto group = AddGroup<IOPCItemMgt>("g", 1000);
  AddItems(*group, {Item(Id(*FT), 1), Item(Id(*FPumpT), 2)});
  auto* groupObject = static_cast<TXMVOPCDA2Group*>(group.Get());
  // Nobody listens: nothing is marked as delivered.
  Poll(*FBoiler);
  EXPECT_EQ(groupObject->LastUpdate(), 0.0);
  auto sink = MakeObject<TDataCallbackSink>();
  const uint32_t cookie = Advise(*group, *sink);
  FClock->Advance(5000);
  Poll(*FPump);
  // The boiler's poll found no listener, so its item comes along with the pump's, although only
  // the pump was polled just now.
  EXPECT_EQ(sink->Handles(), (std::vector<THandles>{{1, 2}})) << "every item polled since the last delivery";
  const TDateTime delivered = groupObject->LastUpdate();
  TComPtr<IConnectionPoint> point;
  group.As<IConnectionPointContainer>()->FindConnectionPoint(IOPCDataCallback::IID, point);
  ASSERT_EQ(point->Unadvise(cookie), S_OK);
  FClock->Advance(5000);
  Poll(*FBoiler);
  // Called directly because a poll does not hand its result back to the test.
  EXPECT_EQ(groupObject->OnDataChanged(), E_FAIL);
  EXPECT_EQ(groupObject->LastUpdate(), delivered);
  auto again = MakeObject<TDataCallbackSink>();
  Advise(*group, *again);
  FClock->Advance(5000);
  Poll(*FBoiler);
  // Only the boiler was polled after the last delivery; the pump's value has been delivered
  // already and is not repeated for a new sink.
  EXPECT_EQ(again->Handles(), (std::vector<THandles>{{1}}));
}

TEST_F(XMVOPCDA2Group, ADayLongRateCallsBackOnceADay) {
  FBoiler->SetPollPeriod(1000);
  auto group = AddGroup<IOPCItemMgt>("g", 86'400'000);
  AddItems(*group, {Item(Id(*FT), 1)});
  auto sink = MakeObject<TDataCallbackSink>();
  Advise(*group, *sink);
  for (int poll = 0; poll < 10; ++poll) {
    Poll(*FBoiler);
    FClock->Advance(999);
  }
  // The first poll is called back at once; the nine others fall into the same day.
  EXPECT_EQ(sink->Changes().size(), 1u);
  // The first callback came at 1 ms past the start because of the poll's own millisecond. This
  // poll also ends 1 ms late, so exactly one day has passed.
  FClock->Set(kStart + 86'400'000);
  Poll(*FBoiler);
  EXPECT_EQ(sink->Changes().size(), 2u);
}

TEST_F(XMVOPCDA2Group, QualityAndSwitchesOfTheCycle) {
  auto group = AddGroup<IOPCItemMgt>("g", 1000);
  AddItems(*group, {Item(Id(*FT), 1), Item(Id(*FN), 2)});
  auto sink = MakeObject<TDataCallbackSink>();
  Advise(*group, *sink);
  StartPolling(*FBoiler);
  FN->SetErrorFlag(true);
  Poll(*FBoiler);
  ASSERT_EQ(sink->Changes().size(), 1u);
  const auto change = sink->Changes()[0];
  EXPECT_EQ(change.Qualities, (std::vector<uint16_t>{0xC0, 0x00}));
  // A bad value is no failed item: the error stays S_OK, and only the quality and the master
  // quality of S_FALSE show it.
  EXPECT_EQ(change.Errors, (TErrors{S_OK, S_OK}));
  EXPECT_EQ(std::tuple(change.MasterQuality, change.MasterError), std::tuple(S_FALSE, S_OK));

  // Off, inactive or removed groups are not called back; polls of other devices do not count.
  FClock->Advance(2000);
  // The clock has moved past the period, so the rate cannot be what holds back this and the next
  // polls. The group has no item of the pump.
  Poll(*FPump);
  SetOPCServerSettings({.DA2Active = false});
  Poll(*FBoiler);
  SetOPCServerSettings({.DA2Active = true});
  const bool inactive = false;
  uint32_t revised = 0;
  group.As<IOPCGroupStateMgt>()->SetState(nullptr, revised, &inactive, nullptr, nullptr, nullptr, nullptr);
  Poll(*FBoiler);
  EXPECT_EQ(sink->Changes().size(), 1u);
  const bool active = true;
  group.As<IOPCGroupStateMgt>()->SetState(nullptr, revised, &active, nullptr, nullptr, nullptr, nullptr);
  // Nothing was lost while the group was inactive: the first poll after switching it on is called
  // back without further waiting.
  Poll(*FBoiler);
  EXPECT_EQ(sink->Changes().size(), 2u);
  // Without this step the missing callback could be put down to the rate instead of the removal.
  FClock->Advance(2000);
  EXPECT_EQ(FServer->RemoveGroup(1, false), OPC_S_INUSE);
  Poll(*FBoiler);
  EXPECT_EQ(sink->Changes().size(), 2u);
}

}  // namespace
}  // namespace km
