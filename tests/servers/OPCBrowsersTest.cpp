// The enumerators the server hands out and the two browsers over the model: positions, names,
// item IDs and what a user without access to a window does not see.
#include "servers/OPCBrowsersUnit.h"

#include "OPCServerTestSupport.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/DevicesUnit.h"
#include "model/ThresholdUnit.h"
#include "servers/OPCEnumeratorsUnit.h"
#include "servers/OPCUtilsUnit.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

namespace km {
namespace {

using TNames = std::vector<std::string>;

// Everything an enumerator still holds.
TNames Rest(IEnumString& aEnum) {
  TNames names;
  // Next appends to names. 1000 is more than any list here holds, so one call drains the
  // enumerator and leaves it at its end: a second call without Reset in between gives an empty
  // list.
  aEnum.Next(1000, names, nullptr);
  return names;
}

TEST(OPCEnumerators, StringEnumeratorPositionsAndClones) {
  auto enumerator = MakeObject<TEnumString>(TNames{"a", "b", "c"});
  TNames names;
  uint32_t fetched = 99;
  EXPECT_EQ(enumerator->Next(2, names, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  // Two are asked for and one is left: the call still hands over "c", and S_FALSE with a count of
  // 1 tells that the request fell short. The names end up as a, b, c because each call adds to the
  // vector rather than replacing it.
  EXPECT_EQ(enumerator->Next(2, names, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(names, (TNames{"a", "b", "c"}));
  // A request for no items is an error here, while the item attributes enumerator below answers
  // the same request with S_FALSE.
  EXPECT_EQ(enumerator->Next(0, names, &fetched), E_INVALIDARG);
  EXPECT_EQ(enumerator->Reset(), S_OK);
  // Skipping past the end is S_FALSE but still moves to the end, as the empty rest shows. Skipping
  // exactly the three items there are is S_OK.
  EXPECT_EQ(enumerator->Skip(5), S_FALSE);
  EXPECT_TRUE(Rest(*enumerator).empty());
  EXPECT_EQ(enumerator->Reset(), S_OK);
  EXPECT_EQ(enumerator->Skip(3), S_OK);

  // A clone starts where the original stood, over a copy of its own.
  enumerator->Reset();
  // Next appends, so the names of the earlier calls have to go first.
  names.clear();
  enumerator->Next(1, names, nullptr);
  TComPtr<IEnumString> clone;
  ASSERT_EQ(enumerator->Clone(clone), S_OK);
  // Added after the clone was made: "d" may show up in the original, never in the clone.
  enumerator->Add("d");
  EXPECT_EQ(Rest(*clone), (TNames{"b", "c"}));
  EXPECT_EQ(Rest(*enumerator), (TNames{"b", "c", "d"}));
}

TEST(OPCEnumerators, InterfaceEnumeratorHoldsItsObjects) {
  auto sink = MakeObject<test::TShutdownSink>();
  TComPtr<IUnknown> unknown(static_cast<IOPCShutdown*>(sink.Get()));
  auto enumerator = MakeObject<TEnumUnknown>(std::vector<TComPtr<IUnknown>>{unknown});
  // The test drops both of its own references, so the object lives on only if the enumerator took
  // one. Without these resets the call at the end would prove nothing.
  unknown.Reset();
  sink.Reset();
  std::vector<TComPtr<IUnknown>> handed;
  ASSERT_EQ(enumerator->Next(2, handed, nullptr), S_FALSE);
  ASSERT_EQ(handed.size(), 1u);
  // Still alive through the enumerator's reference and the one handed out.
  EXPECT_EQ(handed[0].As<IOPCShutdown>()->ShutdownRequest("x"), S_OK);
}

TEST(OPCEnumerators, ItemAttributesEnumeratorAllocatesWhatItHandsOut) {
  TOPCItemAttributes first, second;
  first.szItemID = "{1}";
  second.szItemID = "{2}";
  auto enumerator = MakeObject<TEnumXMVOPCDA2ItemAttributes>(std::vector<TOPCItemAttributes>{first, second});
  // Starts with an old entry on purpose: this Next replaces what the vector holds, even when asked
  // for nothing, unlike the string enumerator, which appends.
  std::vector<TOPCItemAttributes> handed{first};
  uint32_t fetched = 9;
  EXPECT_EQ(enumerator->Next(0, handed, fetched), S_FALSE);
  EXPECT_TRUE(handed.empty());
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(enumerator->Next(1, handed, fetched), S_OK);
  TComPtr<IEnumOPCItemAttributes> clone;
  ASSERT_EQ(enumerator->Clone(clone), S_OK);
  // The clone was taken after one item had been read, so it starts at the second. Five asked for
  // and one left gives S_FALSE, a count of 1 and a vector with that one item alone.
  EXPECT_EQ(clone->Next(5, handed, fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(handed, std::vector<TOPCItemAttributes>{second});
}

// Room 1 [123]: channels "(0) Main" (parameters "(0) T " with one threshold, "(1) n ") and
// "(1) Канал 2"; Room 2 [456]: one channel; Room 3 [789]: no channel. Window W1 holds rooms 1
// and 3, W2 room 2; room 4 is in no window. The operator may reach W1 only.
class OPCBrowsers : public test::OPCServerTestBase {
 protected:
  void SetUp() override {
    OPCServerTestBase::SetUp();
    // With SPActive off no logon is needed and the browsers show every room, even room 4 that no
    // window holds. LogOnOperator turns it on for the test of access.
    SetOPCServerSettings({.DA2Active = true, .HDAActive = true, .AEActive = true, .SPActive = false});
    auto room1 = test::MakeTestDevice(2, "Room 1", "123");
    room1->Channels()[0]->SetName("Main");
    // A plain pointer taken before the device moves into its reference. It points at the
    // parameter, which the device owns, so it holds as long as FRoom1 keeps the device.
    FParameter = room1->Channels()[0]->Parameters()[0].get();
    // The browse name made from this is "(0) T " with a space at its end, and the browsers want it
    // exactly so: "(0) T" is refused in the steps below.
    FParameter->InitializeParameter("Температура", "T", "");
    FThreshold = FParameter->AddThreshold(FParameter->CreateThreshold());
    FRoom1 = MakeDeviceRef(std::move(room1));
    FRoom2 = MakeDeviceRef(test::MakeTestDevice(1, "Room 2", "456"));
    FRoom3 = MakeDeviceRef(test::MakeTestDevice(0, "Room 3", "789"));
    FRoom4 = MakeDeviceRef(test::MakeTestDevice(1, "Room 4", "000"));
    // The order of adding is the order of the lists: the tests count on room 3 coming after all of
    // rooms 1 and 2.
    for (const auto& device : {FRoom1, FRoom2, FRoom3, FRoom4}) Devices().Add(device);
    FW1 = CreateDevicesTreeFrame(true);
    FW1->Attach(FRoom1.get());
    FW1->Attach(FRoom3.get());
    FW2 = CreateDevicesTreeFrame(true);
    FW2->Attach(FRoom2.get());
    auto operatorUser = AddUser("operator", "secret");
    operatorUser->SetObjects({FW1->GUID()});
    FServer = Activate<IOPCServer>();
  }
  void TearDown() override {
    // Taken down in the reverse of the order of SetUp: the server first, then the windows, then
    // the devices they show, and the base last.
    FServer.Reset();
    FreeDevicesTreeFrames();
    Devices().Clear();
    OPCServerTestBase::TearDown();
  }

  // An unchecked cast: it holds because the server activated in SetUp is of this class. Browsers
  // made over it share its logon, so a Logon or Logoff through FServer changes what they show.
  TXMVOPCCOMServer& Server() { return *static_cast<TXMVOPCCOMServer*>(FServer.Get()); }
  void LogOnOperator() {
    // The settings are replaced as a whole, and a flag left out is off, so the three servers have
    // to be named again beside SPActive.
    SetOPCServerSettings({.DA2Active = true, .HDAActive = true, .AEActive = true, .SPActive = true});
    // A failed ASSERT leaves this helper alone; the calling test goes on after it.
    ASSERT_EQ(FServer.As<IOPCSecurityPrivate>()->Logon("operator", "secret"), S_OK);
  }
  static std::string Id(const IGUIDAble& aObject) { return aObject.GetGUID().ToString(); }
  const TChannel& Main() const { return *FRoom1->Channels()[0]; }

  // The names GetEnum or BrowseOPCAreas answers, with its result.
  template <class TCall>
  static std::pair<HRESULT, TNames> Listed(TCall&& aCall) {
    TComPtr<IEnumString> enumerator;
    const HRESULT result = aCall(enumerator);
    // S_FALSE counts as success too, so an empty list must still come with an enumerator. Only a
    // failure may leave it null, and then the names are empty.
    if (SUCCEEDED(result)) {
      EXPECT_TRUE(enumerator) << "an enumerator is handed out, empty or not";
    }
    return {result, enumerator ? Rest(*enumerator) : TNames{}};
  }
  static std::pair<HRESULT, TNames> GetEnum(IOPCHDA_Browser& aBrowser, uint32_t aType) {
    return Listed([&](TComPtr<IEnumString>& aEnum) { return aBrowser.GetEnum(aType, aEnum); });
  }
  static std::pair<HRESULT, TNames> Areas(IOPCEventAreaBrowser& aBrowser, uint32_t aType, const std::string& aMask) {
    return Listed([&](TComPtr<IEnumString>& aEnum) { return aBrowser.BrowseOPCAreas(aType, aMask, aEnum); });
  }

  TDeviceRef FRoom1, FRoom2, FRoom3, FRoom4;
  // Both pointers lead into the device of FRoom1 and are good only while it lives.
  TParameter* FParameter = nullptr;
  TThreshold* FThreshold = nullptr;
  TDevicesTreeFrameRef FW1, FW2;
  TComPtr<IOPCServer> FServer;
};

TEST_F(OPCBrowsers, HDAEnumeratesEachPosition) {
  auto browser = MakeObject<TXMVOPCHDABrowser>(Server());
  using R = std::pair<HRESULT, TNames>;
  // A device without channels is no branch, but a flat list names it.
  EXPECT_EQ(GetEnum(*browser, OPCHDA_BRANCH), (R{S_OK, {"Room 1 [123]", "Room 2 [456]", "Room 4 [000]"}}));
  // Flat goes depth first and gives item IDs instead of names: a room, its first channel, that
  // channel's parameters, then the next channel.
  const TNames flat = GetEnum(*browser, OPCHDA_FLAT).second;
  // Each channel has two parameters. Room 1 gives 1 + 2 + 4 = 7, rooms 2 and 4 give 1 + 1 + 2 = 4
  // each, room 3 just itself: 16 in all. The threshold is not listed. Room 3 therefore stands at
  // index 7 + 4 = 11.
  ASSERT_EQ(flat.size(), 7 + 4 + 1 + 4u);
  EXPECT_EQ(flat[0], Id(*FRoom1));
  EXPECT_EQ(flat[1], Id(Main()));
  EXPECT_EQ(flat[2], Id(*FParameter));
  EXPECT_EQ(flat[11], Id(*FRoom3));
  EXPECT_EQ(GetEnum(*browser, OPCHDA_LEAF), (R{S_FALSE, {}}));
  EXPECT_EQ(GetEnum(*browser, OPCHDA_ITEMS), (R{S_FALSE, {}}));

  ASSERT_EQ(browser->ChangeBrowsePosition(OPCHDA_BROWSE_DOWN, "Room 1 [123]"), S_OK);
  EXPECT_EQ(GetEnum(*browser, OPCHDA_BRANCH), (R{S_OK, {"(0) Main", "(1) Канал 2"}}));
  // At a room the flat list includes the room itself, hence 7 again; at a channel, below, it holds
  // the two parameters without the channel.
  EXPECT_EQ(GetEnum(*browser, OPCHDA_FLAT).second.size(), 7u);
  ASSERT_EQ(browser->ChangeBrowsePosition(OPCHDA_BROWSE_DOWN, "(0) Main"), S_OK);
  EXPECT_EQ(GetEnum(*browser, OPCHDA_LEAF), (R{S_OK, {"(0) T ", "(1) n "}}));
  EXPECT_EQ(GetEnum(*browser, OPCHDA_ITEMS), (R{S_OK, {"(0) T ", "(1) n "}}));
  EXPECT_EQ(GetEnum(*browser, OPCHDA_FLAT), (R{S_OK, {Id(*FParameter), Id(*Main().Parameters()[1])}}));
  EXPECT_EQ(GetEnum(*browser, OPCHDA_BRANCH), (R{S_FALSE, {}}));
  // A parameter is a leaf, so moving down cannot reach it; a direct move by item ID can. Nothing
  // is listed below it.
  ASSERT_EQ(browser->ChangeBrowsePosition(OPCHDA_BROWSE_DIRECT, Id(*FParameter)), S_OK);
  EXPECT_EQ(GetEnum(*browser, OPCHDA_LEAF), (R{S_FALSE, {}}));
}

TEST_F(OPCBrowsers, HDAMovesNamesAndItemIDs) {
  auto browser = MakeObject<TXMVOPCHDABrowser>(Server());
  struct TStep {
    uint32_t Direction;  // 0: GetItemID of Text; 9: GetBranchPosition
    std::string Text;
    HRESULT Result;
    std::string Answer;  // item ID or branch position
  };
  // The steps share one browser, so each starts where the last successful move left it; a refused
  // move changes nothing, as "(0) Main" right after the refused "(9) Main" shows. An empty text
  // asks for the current position: no ID at the root, the object's ID at a room or channel, E_FAIL
  // at a parameter. A direct move takes an item ID, never a name, and an empty text returns to the
  // root.
  const TStep steps[] = {
      {OPCHDA_BROWSE_UP, "", E_FAIL, ""},
      {0, "", S_OK, ""},
      {0, "Room 1 [123]", S_OK, Id(*FRoom1)},
      {0, "Room 9 [999]", E_INVALIDARG, ""},
      {OPCHDA_BROWSE_DOWN, "", E_INVALIDARG, ""},
      {OPCHDA_BROWSE_DOWN, "Room 9 [999]", E_INVALIDARG, ""},
      {OPCHDA_BROWSE_DOWN, "Room 1 [123]", S_OK, ""},
      {9, "", S_OK, "Room 1 [123]"},
      {0, "", S_OK, Id(*FRoom1)},
      {0, "(0) Main", S_OK, Id(Main())},
      {OPCHDA_BROWSE_DOWN, "(9) Main", E_INVALIDARG, ""},
      {OPCHDA_BROWSE_DOWN, "(0) Main", S_OK, ""},
      {0, "(0) T ", S_OK, Id(*FParameter)},
      {0, "(0) T", E_INVALIDARG, ""},
      {0, "", S_OK, Id(Main())},
      {OPCHDA_BROWSE_DOWN, "(0) T ", E_INVALIDARG, ""},
      {OPCHDA_BROWSE_UP, "ignored", S_OK, ""},
      {9, "", S_OK, "Room 1 [123]"},
      {OPCHDA_BROWSE_DIRECT, Id(*FParameter), S_OK, ""},
      {9, "", S_OK, "Room 1 [123]\\(0) Main\\(0) T "},
      {0, "", E_FAIL, ""},
      {OPCHDA_BROWSE_UP, "", E_INVALIDARG, ""},
      {OPCHDA_BROWSE_DIRECT, "Room 1 [123]", E_INVALIDARG, ""},
      {OPCHDA_BROWSE_DIRECT, TGUID::NewGUID().ToString(), E_INVALIDARG, ""},
      {7, "", E_FAIL, ""},
      {OPCHDA_BROWSE_DIRECT, "", S_OK, ""},
      {9, "", S_OK, ""},
  };
  int index = 0;
  for (const TStep& step : steps) {
    SCOPED_TRACE(::testing::Message() << "step " << index++ << " " << step.Direction << " '" << step.Text << "'");
    // A value no step expects, so a call that fails without clearing its answer is caught.
    std::string answer = "unset";
    HRESULT result;
    // 0 and 9 are codes of this table alone. Any other number goes to ChangeBrowsePosition, 7
    // included, which it refuses as an unknown direction. A move has no answer, so the last branch
    // empties it to match the table.
    if (step.Direction == 0)
      result = browser->GetItemID(step.Text, answer);
    else if (step.Direction == 9)
      result = browser->GetBranchPosition(answer);
    else
      result = browser->ChangeBrowsePosition(step.Direction, step.Text), answer = "";
    EXPECT_EQ(result, step.Result) << std::hex << result;
    EXPECT_EQ(answer, step.Answer);
  }
  // HDAActive is left out and so turned off: a browser made earlier refuses from then on too.
  SetOPCServerSettings({.DA2Active = true});
  std::string answer;
  EXPECT_EQ(browser->GetBranchPosition(answer), XMV_E_HDAINACTIVE);
  EXPECT_EQ(GetEnum(*browser, OPCHDA_FLAT).first, XMV_E_HDAINACTIVE);
}

// A position whose object was deleted answers as gone and can always be left.
TEST_F(OPCBrowsers, HDAPositionOfADeletedObject) {
  auto browser = MakeObject<TXMVOPCHDABrowser>(Server());
  ASSERT_EQ(browser->ChangeBrowsePosition(OPCHDA_BROWSE_DIRECT, Id(*FRoom2->Channels()[0])), S_OK);
  FW2->Deattach(FRoom2.get());
  // Out of the list of devices, though FRoom2 still holds the object: what counts for the browser
  // is whether the model still has it.
  Devices().Extract(FRoom2.get());
  EXPECT_EQ(GetEnum(*browser, OPCHDA_LEAF), (std::pair<HRESULT, TNames>{S_FALSE, {}}));
  std::string answer = "unset";
  EXPECT_EQ(browser->GetItemID("", answer), E_FAIL);
  EXPECT_EQ(answer, "");
  EXPECT_EQ(browser->GetBranchPosition(answer), E_FAIL);
  // The room above is gone as well, so up leads from the channel straight to the root, which is
  // the empty GUID.
  EXPECT_EQ(browser->ChangeBrowsePosition(OPCHDA_BROWSE_UP, ""), S_OK);
  EXPECT_TRUE(browser->CurrentBrowsingObject().IsEmpty());
}

TEST_F(OPCBrowsers, AreasSourcesAndQualifiedNames) {
  auto browser = MakeObject<TXMVOPCAEEventAreaBrowser>(Server());
  using R = std::pair<HRESULT, TNames>;
  // Room 3 is listed here although it has no channels, unlike in the branches of the HDA browser.
  // An empty mask lets every name through.
  EXPECT_EQ(Areas(*browser, OPC_AREA, ""), (R{S_OK, {"Room 1 [123]", "Room 2 [456]", "Room 3 [789]", "Room 4 [000]"}}));
  // The brackets in the mask are a set of characters: any name with a 1 or a 2 in it. "Room 2
  // [456]" passes by the 2 of its room number, while rooms 3 and 4 have neither digit.
  EXPECT_EQ(Areas(*browser, OPC_AREA, "*[12]*"), (R{S_OK, {"Room 1 [123]", "Room 2 [456]"}}));
  EXPECT_EQ(Areas(*browser, OPC_AREA, "*X*"), (R{S_FALSE, {}}));
  std::string name = "unset";
  EXPECT_EQ(browser->GetQualifiedAreaName("Room 1 [123]", name), S_OK);
  EXPECT_EQ(name, Id(*FRoom1));
  // The text is checked before the position: with one given the move is invalid, without one it
  // fails because the root has nothing above it. The HDA browser ignores the text when moving up.
  EXPECT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_UP, "x"), E_INVALIDARG);
  EXPECT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_UP, ""), E_FAIL);
  ASSERT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_DOWN, "Room 1 [123]"), S_OK);
  EXPECT_EQ(Areas(*browser, OPC_AREA, ""), (R{S_OK, {"(0) Main", "(1) Канал 2"}}));
  ASSERT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_DOWN, "(0) Main"), S_OK);
  // Here a parameter can be entered by moving down, since its thresholds lie below it.
  ASSERT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_DOWN, "(0) T "), S_OK);
  // At a parameter the areas end; its thresholds are its sources.
  EXPECT_EQ(Areas(*browser, OPC_AREA, ""), (R{S_FALSE, {}}));
  const R sources = Areas(*browser, OPC_SOURCE, "");
  EXPECT_EQ(sources, (R{S_OK, {FThreshold->OPCName()}}));
  ASSERT_FALSE(sources.second.empty());
  EXPECT_EQ(sources.second[0].back(), ' ');
  EXPECT_EQ(browser->GetQualifiedSourceName(FThreshold->OPCName(), name), S_OK);
  EXPECT_EQ(name, Id(*FThreshold));
  EXPECT_EQ(browser->GetQualifiedAreaName("", name), S_OK);
  EXPECT_EQ(name, Id(*FParameter));
  // An unknown name clears the answer left by the call before.
  EXPECT_EQ(browser->GetQualifiedAreaName("(5) none ", name), E_INVALIDARG);
  EXPECT_EQ(name, "");
  EXPECT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_DOWN, "(0) x "), E_INVALIDARG);
  // Up from a parameter reaches its channel.
  ASSERT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_UP, ""), S_OK);
  EXPECT_EQ(browser->CurrentBrowsingObject(), Main().GUID());
  // At a threshold only the source's own name qualifies.
  ASSERT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_TO, Id(*FThreshold)), S_OK);
  EXPECT_EQ(browser->GetQualifiedSourceName("", name), S_OK);
  EXPECT_EQ(name, Id(*FThreshold));
  EXPECT_EQ(browser->GetQualifiedSourceName("x", name), E_INVALIDARG);
  EXPECT_EQ(browser->GetQualifiedAreaName("", name), E_INVALIDARG);
  // A threshold is reached by its ID and cannot be left upwards.
  EXPECT_EQ(browser->ChangeBrowsePosition(OPCAE_BROWSE_UP, ""), E_INVALIDARG);
  EXPECT_EQ(browser->ChangeBrowsePosition(9, ""), E_FAIL);
  SetOPCServerSettings({.DA2Active = true, .HDAActive = true});
  EXPECT_EQ(Areas(*browser, OPC_AREA, "").first, XMV_E_AEINACTIVE);
}

// Only the windows the user may reach: room 2 (W2) and room 4 (no window) are hidden from the
// operator, with their channels, in every answer; the position cannot be moved onto them.
TEST_F(OPCBrowsers, AUserSeesOnlyWhatItsWindowsHold) {
  LogOnOperator();
  auto hda = MakeObject<TXMVOPCHDABrowser>(Server());
  auto ae = MakeObject<TXMVOPCAEEventAreaBrowser>(Server());
  using R = std::pair<HRESULT, TNames>;
  EXPECT_EQ(GetEnum(*hda, OPCHDA_BRANCH), (R{S_OK, {"Room 1 [123]"}}));
  const TNames flat = GetEnum(*hda, OPCHDA_FLAT).second;
  // Room 1 with its 7 entries, then room 3 alone. Room 3 is in W1, yet missing from the branches
  // above for want of a channel.
  ASSERT_EQ(flat.size(), 7 + 1u);
  EXPECT_EQ(flat.back(), Id(*FRoom3));
  EXPECT_EQ(Areas(*ae, OPC_AREA, ""), (R{S_OK, {"Room 1 [123]", "Room 3 [789]"}}));
  std::string answer;
  for (const auto& hidden : {FRoom2, FRoom4}) {
    SCOPED_TRACE(hidden->Name());
    // A hidden room has a result of its own, distinct from the E_INVALIDARG of a name that does
    // not exist.
    EXPECT_EQ(hda->ChangeBrowsePosition(OPCHDA_BROWSE_DOWN, hidden->NameAndTechNumber()), XMV_E_OBJECTINACCESSIBLE);
    EXPECT_EQ(hda->ChangeBrowsePosition(OPCHDA_BROWSE_DIRECT, Id(*hidden->Channels()[0])), XMV_E_OBJECTINACCESSIBLE);
    EXPECT_EQ(hda->GetItemID(hidden->NameAndTechNumber(), answer), XMV_E_OBJECTINACCESSIBLE);
    EXPECT_EQ(ae->ChangeBrowsePosition(OPCAE_BROWSE_TO, Id(*hidden)), XMV_E_OBJECTINACCESSIBLE);
    EXPECT_EQ(ae->GetQualifiedAreaName(hidden->NameAndTechNumber(), answer), XMV_E_OBJECTINACCESSIBLE);
    // Access is settled by the window that holds the device, so it reaches down to a parameter
    // here and to a threshold of room 1 below.
    EXPECT_FALSE(Server().ObjectAccessible(hidden->Channels()[0]->Parameters()[0].get()));
  }
  EXPECT_TRUE(Server().ObjectAccessible(FThreshold));
  // Logged off, nothing is reachable.
  ASSERT_EQ(FServer.As<IOPCSecurityPrivate>()->Logoff(), S_OK);
  // The browser was made while the operator was logged on, but access is looked up at each call:
  // lists turn empty with S_FALSE, and moves are refused.
  EXPECT_EQ(GetEnum(*hda, OPCHDA_BRANCH), (R{S_FALSE, {}}));
  EXPECT_EQ(hda->ChangeBrowsePosition(OPCHDA_BROWSE_DOWN, "Room 1 [123]"), XMV_E_OBJECTINACCESSIBLE);
}

}  // namespace
}  // namespace km
