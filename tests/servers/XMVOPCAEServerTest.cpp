// The server object's alarms-and-events side through the object layer as a client reaches it:
// the event server's answers, and subscriptions that report the model's errors, warnings and
// violated thresholds to a recording sink after polls under a clock that stands still.
#include "OPCDA2TestSupport.h"
#include "base/StringUtils.h"
#include "model/ChannelUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "servers/XMVOPCAEEventSubscriptionUnit.h"

#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>

namespace km {
namespace {

using TErrors = std::vector<HRESULT>;

// One OnEvent as the client saw it.
struct TEventCall {
  uint32_t ClientSubscription = 0;
  // Both flags start at the opposite of what a poll delivers, which is Refresh true and
  // LastRefresh false. An entry that was never filled in therefore can't pass for a real one.
  bool Refresh = false, LastRefresh = true;
  std::vector<TOnEventStruct> Events;
};

// Keeps every delivery as its own entry, so tests can check how events were split into calls as
// well as which events came.
class TEventSink final : public TObjectImpl<IOPCEventSink> {
 public:
  HRESULT OnEvent(uint32_t aClientSubscription, bool aRefresh, bool aLastRefresh,
                  const std::vector<TOnEventStruct>& aEvents) override {
    // The braces fill TEventCall by position, so its fields must stay in the order of these
    // arguments.
    Calls.push_back({aClientSubscription, aRefresh, aLastRefresh, aEvents});
    // Runs after the entry is stored, so a callback that drops the subscription still leaves this
    // call counted.
    if (OnCall) OnCall();
    return S_OK;
  }
  // The sources of every event delivered, in order.
  std::vector<std::string> Sources() const {
    // Joins the events of all calls into one list and loses the borders between calls; a test
    // about chunk sizes has to look at Calls itself.
    std::vector<std::string> sources;
    for (const auto& call : Calls)
      for (const auto& event : call.Events) sources.push_back(event.szSource);
    return sources;
  }
  std::vector<TEventCall> Calls;
  // Run after each call is recorded (a client that lets go from its sink).
  std::function<void()> OnCall;
};

class XMVOPCAEServer : public test::OPCDA2TestBase {
 protected:
  void SetUp() override {
    // The base must be set up first, since the lines below already use FServer and FThreshold.
    OPCDA2TestBase::SetUp();
    FEvents = FServer.As<IOPCEventServer>();
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with an empty
    // FEvents.
    ASSERT_TRUE(FEvents);
    // The cast to a reference throws std::bad_cast if the base's threshold is of another kind, so
    // a changed model shows up here.
    auto& threshold = dynamic_cast<TDoubleThreshold&>(*FThreshold);
    threshold.SetDirection(TNumericThreshold::TDirection::Up);
    // The judged value in these tests is 21.5, as the returned attributes show later, so an upward
    // limit of 20.0 is exceeded once Violate runs. The High significance set next is what arrives
    // as severity 700.
    threshold.SetValue(20.0);
    threshold.SetSignificance(TThreshold::TSignificance::High);
  }

  // A subscription with the sink advised; the filter selects simple events unless told not to.
  TComPtr<IOPCEventSubscriptionMgt> Subscribe(TEventSink& aSink, uint32_t aBufferTime = 0, uint32_t aMaxSize = 0,
                                              bool aFilter = true) {
    // Each call uses client handle 55, which the server accepts only once at a time. A test must
    // let go of one subscription before calling this again. The checks are EXPECT because ASSERT
    // can't be used in a function that returns a value.
    TComPtr<IOPCEventSubscriptionMgt> subscription;
    uint32_t bufferTime = 0, maxSize = 0;
    EXPECT_EQ(FEvents->CreateEventSubscription(true, aBufferTime, aMaxSize, 55, IOPCEventSubscriptionMgt::IID,
                                               reinterpret_cast<void**>(subscription.ReleaseAndGetAddressOf()),
                                               bufferTime, maxSize),
              S_OK);
    EXPECT_EQ(bufferTime, aBufferTime);
    TComPtr<IConnectionPoint> point;
    EXPECT_EQ(subscription.As<IConnectionPointContainer>()->FindConnectionPoint(IOPCEventSink::IID, point), S_OK);
    uint32_t cookie = 0;
    EXPECT_EQ(point->Advise(static_cast<IOPCEventSink*>(&aSink), cookie), S_OK);
    // Without a filter the subscription stays silent, because no event type is selected at the
    // start; one test passes false to show just that.
    if (aFilter) {
      EXPECT_EQ(subscription->SetFilter(OPC_SIMPLE_EVENT, {}, 0, 0, {}, {}), S_OK);
    }
    return subscription;
  }
  TChannel& WaterChannel() { return *FBoiler->Channels()[0]; }
  // Makes the threshold violated by t's present value.
  void Violate() { FThreshold->Proceed(); }

  TComPtr<IOPCEventServer> FEvents;
};

TEST_F(XMVOPCAEServer, SwitchedOffAnswersOnlyStatusAndFilters) {
  SetOPCServerSettings({.DA2Active = true, .HDAActive = true, .AEActive = false, .SPActive = false});
  std::vector<TOPCEventDescription> descriptions;
  std::vector<std::string> ids, nodes, classes;
  TComPtr<IUnknown> object;
  uint32_t revised = 0;
  // The same variable takes both revised values, as only the result code matters here.
  EXPECT_EQ(FEvents->CreateEventSubscription(true, 0, 0, 1, IOPCEventSubscriptionMgt::IID,
                                             object.ReleaseAndGetAddressOf(), revised, revised),
            XMV_E_AEINACTIVE);
  EXPECT_EQ(FEvents->QueryEventCategories(OPC_ALL_EVENTS, descriptions), XMV_E_AEINACTIVE);
  EXPECT_EQ(FEvents->QueryEventAttributes(3, descriptions), XMV_E_AEINACTIVE);
  // The threshold and category 3 are ones the next test translates successfully, so the refusal
  // comes from the switch and not from the arguments.
  EXPECT_EQ(FEvents->TranslateToItemIDs(Id(*FThreshold), 3, "", "", {0}, ids, nodes, classes), XMV_E_AEINACTIVE);
  EXPECT_EQ(FEvents->CreateAreaBrowser(IOPCEventAreaBrowser::IID, object.ReleaseAndGetAddressOf()), XMV_E_AEINACTIVE);
  TOPCEventServerStatus status;
  ASSERT_EQ(FEvents->GetStatus(status), S_OK);
  EXPECT_EQ(status.dwServerState, OPCAE_STATUS_SUSPENDED);
  EXPECT_EQ(status.szVendorInfo, "Kavex");
  uint32_t filters = 0;
  ASSERT_EQ(FEvents->QueryAvailableFilters(filters), S_OK);
  EXPECT_EQ(filters, 31u);
}

TEST_F(XMVOPCAEServer, CategoriesAttributesAndTranslation) {
  struct TCase {
    bool Categories;
    uint32_t Argument;
    HRESULT Result;
    std::vector<uint32_t> IDs;
  };
  // A known request with nothing to list succeeds with an empty list, as for condition events or
  // the attributes of category 1. An unknown one, event type 0 or category 4, is an invalid
  // argument.
  for (const TCase& c : {TCase{true, OPC_SIMPLE_EVENT, S_OK, {1, 2, 3}}, TCase{true, OPC_CONDITION_EVENT, S_OK, {}},
                         TCase{true, 0, E_INVALIDARG, {}}, TCase{false, 3, S_OK, {0}}, TCase{false, 1, S_OK, {}},
                         TCase{false, 4, E_INVALIDARG, {}}}) {
    SCOPED_TRACE(std::to_string(c.Categories) + " " + std::to_string(c.Argument));
    std::vector<TOPCEventDescription> descriptions;
    EXPECT_EQ(c.Categories ? FEvents->QueryEventCategories(c.Argument, descriptions)
                           : FEvents->QueryEventAttributes(c.Argument, descriptions),
              c.Result);
    // The descriptions are fresh for each case, so an empty ID list after a refusal also shows
    // that the refused call added nothing.
    std::vector<uint32_t> ids;
    for (const auto& description : descriptions) ids.push_back(description.dwID);
    EXPECT_EQ(ids, c.IDs);
  }
  std::vector<TOPCEventDescription> categories;
  FEvents->QueryEventCategories(OPC_SIMPLE_EVENT, categories);
  // Index 2 holds category 3, because the loop above has fixed the order as 1, 2, 3.
  EXPECT_EQ(categories[2].szDescription, "Threshold violation");

  std::vector<std::string> ids, nodes, classes;
  // Attribute 0 leads to the item of the parameter FT. The unknown attribute 5 doesn't fail the
  // call but gets an empty item ID and a null class, so the answers stay in step with the request.
  ASSERT_EQ(FEvents->TranslateToItemIDs(Id(*FThreshold), 3, "", "", {0, 5}, ids, nodes, classes), S_OK);
  EXPECT_EQ(ids, (std::vector<std::string>{Id(*FT), ""}));
  EXPECT_EQ(nodes, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(classes, (std::vector<std::string>{CLASS_XMVOPCCOMServer, "{00000000-0000-0000-0000-000000000000}"}));
  // Three kinds of failure are told apart: a source that is no identifier at all is an invalid
  // argument, a well-formed identifier that nothing bears is E_FAIL, and an empty attribute list
  // is again an invalid argument.
  EXPECT_EQ(FEvents->TranslateToItemIDs("x", 3, "", "", {0}, ids, nodes, classes), E_INVALIDARG);
  EXPECT_EQ(FEvents->TranslateToItemIDs(TGUID::NewGUID().ToString(), 3, "", "", {0}, ids, nodes, classes), E_FAIL);
  EXPECT_EQ(FEvents->TranslateToItemIDs(Id(*FThreshold), 3, "", "", {}, ids, nodes, classes), E_INVALIDARG);
  TErrors errors;
  EXPECT_EQ(FEvents->AckCondition(errors), E_NOTIMPL);
}

TEST_F(XMVOPCAEServer, SubscriptionsAreUniquePerClientHandle) {
  auto sinkObject = MakeObject<TEventSink>();
  TEventSink& sink = *sinkObject;
  auto first = Subscribe(sink);
  TComPtr<IUnknown> second;
  uint32_t revised = 0;
  EXPECT_EQ(FEvents->CreateEventSubscription(true, 0, 0, 55, IOPCEventSubscriptionMgt::IID,
                                             second.ReleaseAndGetAddressOf(), revised, revised),
            E_INVALIDARG);
  // Created inactive with buffer time 100 and maximum size 3, values that differ from the defaults
  // so that the later GetState can show which of them survived.
  ASSERT_EQ(FEvents->CreateEventSubscription(false, 100, 3, 56, IOPCEventSubscriptionMgt::IID,
                                             second.ReleaseAndGetAddressOf(), revised, revised),
            S_OK);
  auto other = second.As<IOPCEventSubscriptionMgt>();
  // Taking another subscription's handle is refused; a released subscription frees its handle.
  EXPECT_EQ(other->SetState(nullptr, nullptr, nullptr, 55, revised, revised), E_INVALIDARG);
  first.Reset();
  const uint32_t buffer = 0;
  // A null pointer leaves that setting as it was: only the buffer time and the handle change,
  // while the inactive state and the maximum size of 3 remain.
  ASSERT_EQ(other->SetState(nullptr, &buffer, nullptr, 55, revised, revised), S_OK);
  // Each variable starts at a value other than the expected one, so the checks pass only if
  // GetState wrote all four.
  int32_t active = 1;
  uint32_t bufferTime = 9, maxSize = 0, handle = 0;
  ASSERT_EQ(other->GetState(active, bufferTime, maxSize, handle), S_OK);
  EXPECT_EQ(active, 0);
  EXPECT_EQ(bufferTime, 0u);
  EXPECT_EQ(maxSize, 3u);
  EXPECT_EQ(handle, 55u);
  std::vector<uint32_t> attributes;
  // Category 1 offers no attributes, so asking for attribute 0 of it is refused.
  EXPECT_EQ(other->SelectReturnedAttributes(1, {0}), E_INVALIDARG);
  EXPECT_EQ(other->GetReturnedAttributes(1, attributes), E_INVALIDARG);
  EXPECT_EQ(other->Refresh(1), E_NOTIMPL);

  // With users defined and nobody logged on, a wrong interface is still told first.
  SetOPCServerSettings({.DA2Active = true, .HDAActive = true, .AEActive = true, .SPActive = true});
  AddUser("operator", "secret");
  EXPECT_EQ(FEvents->CreateEventSubscription(true, 0, 0, 57, IOPCServer::IID, second.ReleaseAndGetAddressOf(), revised,
                                             revised),
            E_NOINTERFACE);
  // Handle 57 is not in use and the interface is now right, which leaves the missing logon as the
  // reason for refusal.
  EXPECT_EQ(FEvents->CreateEventSubscription(true, 0, 0, 57, IOPCEventSubscriptionMgt::IID,
                                             second.ReleaseAndGetAddressOf(), revised, revised),
            E_ACCESSDENIED);
}

TEST_F(XMVOPCAEServer, EveryConditionAfterEachPollOnceFiltered) {
  auto sinkObject = MakeObject<TEventSink>();
  TEventSink& sink = *sinkObject;
  auto subscription = Subscribe(sink, 0, 0, false);
  // Judged before the device fails: a parameter of a device in error is not judged.
  Violate();
  FBoiler->SetErrorFlag(true);
  FBoiler->SetErrorString("Нет связи");
  FN->SetWarningString("Перегрев");
  Poll(*FBoiler);
  EXPECT_TRUE(sink.Calls.empty()) << "no event type selected yet";

  ASSERT_EQ(subscription->SetFilter(OPC_SIMPLE_EVENT, {}, 0, 0, {}, {}), S_OK);
  Poll(*FBoiler);
  ASSERT_EQ(sink.Calls.size(), 1u);
  const TEventCall& call = sink.Calls[0];
  EXPECT_EQ(call.ClientSubscription, 55u);
  EXPECT_TRUE(call.Refresh);
  EXPECT_FALSE(call.LastRefresh);
  // One poll's conditions arrive together in a single call, since no maximum size was given. A
  // device error has severity 800, the High violation 700 and a warning 500.
  ASSERT_EQ(call.Events.size(), 3u) << testing::PrintToString(sink.Sources());
  struct TExpected {
    std::string Source;
    uint32_t Category, Severity;
    std::string Message;
  };
  const TExpected expected[] = {{Id(*FBoiler), 1, 800, "Нет связи"},
                                {Id(*FThreshold), 3, 700, FThreshold->Description()},
                                {Id(*FN), 2, 500, "Перегрев"}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TOnEventStruct& event = call.Events[i];
    EXPECT_EQ(event.szSource, expected[i].Source);
    EXPECT_EQ(event.dwEventCategory, expected[i].Category);
    EXPECT_EQ(event.dwSeverity, expected[i].Severity);
    EXPECT_EQ(event.szMessage, expected[i].Message);
    EXPECT_EQ(event.dwEventType, OPC_SIMPLE_EVENT);
    EXPECT_EQ(event.ftTime, UnixMsToFileTime(FBoiler->LastPoll()));
    // Attributes come only after SelectReturnedAttributes has asked for them, which happens at the
    // end of this test.
    EXPECT_TRUE(event.pEventAttributes.empty());
  }
  // The pump has nothing to tell.
  Poll(*FPump);
  // A poll that finds no condition makes no call at all, not even one with an empty list.
  EXPECT_EQ(sink.Calls.size(), 1u);

  struct TFilterCase {
    const char* Name;
    std::vector<uint32_t> Categories;
    uint32_t Low, High;
    std::vector<std::string> Areas, Sources;
    std::vector<std::string> Delivered;
  };
  // The conditions set above stay in force, so each poll reports the same three and only the
  // filter changes the outcome. A bound of 0 means no bound: the categories case has 0 for both
  // and still gets severities 700 and 500. Bounds are inclusive, as 800 passes a low bound of 800
  // and 700 an upper bound of 700.
  const TFilterCase filters[] = {
      {"device errors pass a low bound of 800, the violation does not", {}, 800, 0, {}, {}, {Id(*FBoiler)}},
      {"an upper bound of 700", {}, 0, 700, {}, {}, {Id(*FThreshold), Id(*FN)}},
      {"categories", {3, 2}, 0, 0, {}, {}, {Id(*FThreshold), Id(*FN)}},
      {"one threshold as the source", {}, 0, 0, {}, {Id(*FThreshold)}, {Id(*FThreshold)}},
      {"a source mask, case ignored", {}, 0, 0, {}, {"*" + LowerCaseASCII(Id(*FN).substr(20))}, {Id(*FN)}},
      {"the other channel's area", {}, 0, 0, {Id(*FBoiler->Channels()[1])}, {}, {}},
  };
  for (const TFilterCase& c : filters) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(subscription->SetFilter(OPC_ALL_EVENTS, c.Categories, c.Low, c.High, c.Areas, c.Sources), S_OK);
    sink.Calls.clear();
    Poll(*FBoiler);
    EXPECT_EQ(sink.Sources(), c.Delivered);
  }

  // The area of one channel: the channel itself, its parameters and their thresholds.
  WaterChannel().SetErrorFlag(true);
  // The second channel fails too, and the device is still in error, so the area filter has
  // something to keep out on both sides.
  FBoiler->Channels()[1]->SetErrorFlag(true);
  ASSERT_EQ(subscription->SetFilter(OPC_SIMPLE_EVENT, {}, 0, 0, {Id(Water())}, {}), S_OK);
  ASSERT_EQ(subscription->SelectReturnedAttributes(3, {0, 7}), S_OK);
  sink.Calls.clear();
  Poll(*FBoiler);
  EXPECT_EQ(sink.Sources(), (std::vector<std::string>{Id(Water()), Id(*FThreshold), Id(*FN)}));
  ASSERT_EQ(sink.Calls.size(), 1u);
  // Event 1 is the threshold's. It carries one value for each attribute ID selected, so two IDs
  // give 21.5 twice.
  EXPECT_EQ(sink.Calls[0].Events[1].pEventAttributes, (std::vector<TVariant>{TVariant(21.5), TVariant(21.5)}));
}

TEST_F(XMVOPCAEServer, BufferTimeAndMaximumSize) {
  FBoiler->SetErrorFlag(true);
  {
    // Each block ends by releasing its subscription, which frees handle 55 for the next block.
    auto sinkObject = MakeObject<TEventSink>();
    TEventSink& sink = *sinkObject;
    auto subscription = Subscribe(sink);
    // Polled every 10 s for two minutes: one event each time.
    for (int i = 0; i < 12; ++i) {
      FClock->Advance(10'000);
      Poll(*FBoiler);
    }
    EXPECT_EQ(sink.Calls.size(), 12u);
  }
  {
    auto sinkObject = MakeObject<TEventSink>();
    TEventSink& sink = *sinkObject;
    auto subscription = Subscribe(sink, 60'000);
    std::vector<size_t> deliveredAt;
    for (int i = 0; i < 24; ++i) {
      // Half way the wall clock is set back an hour: deliveries go on once a minute.
      if (i == 12) FClock->Set(NowUnixMs() - 3'600'000);
      const size_t before = sink.Calls.size();
      Poll(*FBoiler);
      if (sink.Calls.size() > before) deliveredAt.push_back(static_cast<size_t>(i));
      FClock->Advance(10'000);
    }
    // The first poll delivers at once. Six steps of 10 s then make up the 60 s buffer time, so
    // polls 6, 12 and 18 deliver and those between stay silent.
    EXPECT_EQ(deliveredAt, (std::vector<size_t>{0, 6, 12, 18}));
  }
  {
    auto sinkObject = MakeObject<TEventSink>();
    TEventSink& sink = *sinkObject;
    auto subscription = Subscribe(sink, 0, 2);
    FBoiler->SetWarningString("w");
    WaterChannel().SetErrorFlag(true);
    WaterChannel().SetWarningString("w");
    FT->SetErrorFlag(true);
    Poll(*FBoiler);
    std::vector<size_t> sizes;
    for (const auto& call : sink.Calls) sizes.push_back(call.Events.size());
    // Five conditions are set: error and warning on the device, the same on the channel, and an
    // error on FT. With at most two events a call they go out as 2, 2 and 1.
    EXPECT_EQ(sizes, (std::vector<size_t>{2, 2, 1}));
  }
}

TEST_F(XMVOPCAEServer, ADeviceTheUserMayNotReachTellsNothing) {
  Violate();
  FBoiler->SetErrorFlag(true);
  auto sinkObject = MakeObject<TEventSink>();
  TEventSink& sink = *sinkObject;
  auto subscription = Subscribe(sink);
  SetOPCServerSettings({.DA2Active = true, .HDAActive = true, .AEActive = true, .SPActive = true});
  AddUser("operator", "secret");
  ASSERT_EQ(FServer.As<IOPCSecurityPrivate>()->Logon("operator", "secret"), S_OK);
  Poll(*FBoiler);
  // The logon succeeded, so what holds the events back is that this user was given no access to
  // the device.
  EXPECT_TRUE(sink.Calls.empty());
  // Switched off, nothing goes out either.
  SetOPCServerSettings({.DA2Active = true, .HDAActive = true, .AEActive = false, .SPActive = false});
  Poll(*FBoiler);
  EXPECT_TRUE(sink.Calls.empty());
  SetOPCServerSettings({.DA2Active = true, .HDAActive = true, .AEActive = true, .SPActive = false});
  Poll(*FBoiler);
  // Both conditions were there all along; this delivery shows that the silence before came from
  // access and the switch, not from a lack of events.
  EXPECT_EQ(sink.Calls.size(), 1u);
}

// The last reference let go on a client's thread: the subscription leaves the server's list on
// the main thread, so a poll meanwhile never meets it half gone, and its handle is free again.
TEST_F(XMVOPCAEServer, ASubscriptionReleasedOnAnotherThreadLeavesOnTheMainThread) {
  FBoiler->SetErrorFlag(true);
  auto sinkObject = MakeObject<TEventSink>();
  auto subscription = Subscribe(*sinkObject);
  // The pointer is moved, not copied, so the worker thread holds the reference this test had. The
  // lambda must be mutable because Reset changes its captured pointer.
  auto release = std::async(std::launch::async, [held = std::move(subscription)]() mutable { held.Reset(); });
  ASSERT_TRUE(
      test::WaitUntil([&] { return release.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                      "the release handed to the main thread", std::chrono::seconds(30),
                      [&] {
                        // While waiting, the main thread has to run the dispatcher so that work
                        // handed to it gets done. Polling in between makes a delivery coincide
                        // with the release.
                        Poll(*FBoiler);
                        FDispatcher->ProcessFor(std::chrono::milliseconds(10));
                      }));
  // Polls during the wait may have delivered before the subscription left, so the count is taken
  // now and only has to stay the same.
  const size_t delivered = sinkObject->Calls.size();
  Poll(*FBoiler);
  EXPECT_EQ(sinkObject->Calls.size(), delivered);
  // Subscribe checks that creation succeeds, so this also shows handle 55 to be free. The maximum
  // size of 1 makes the error and the later warning go out as two chunks.
  auto again = Subscribe(*sinkObject, 0, 1);
  ASSERT_TRUE(again);

  // Let go from its own sink amid a delivery of two chunks: the delivery ends with the first.
  FBoiler->SetWarningString("w");
  sinkObject->Calls.clear();
  // The callback captures by reference and empties the test's own pointer while Poll is still
  // delivering, so the sender must cope with losing its subscription between two chunks.
  sinkObject->OnCall = [&] { again.Reset(); };
  Poll(*FBoiler);
  EXPECT_EQ(sinkObject->Calls.size(), 1u);
  EXPECT_FALSE(again);
}

}  // namespace
}  // namespace km
