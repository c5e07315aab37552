#pragma once
// What the data-access tests share: a small model reached through the server object as a client
// reaches it, a clock that stands still, a parameter of neither numeric kind, a recording data
// callback, and the moves a poll makes on a device.
#include "OPCServerTestSupport.h"
#include "model/DevicesUnit.h"
#include "model/MeasuredParameterUnit.h"
#include "platform/Clock.h"
#include "servers/OPCUtilsUnit.h"
#include "servers/XMVOPCDA2GroupUnit.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace km::test {

// A parameter whose value is text: it has neither a canonical numeric type nor units.
class TTestTextParameter : public TMeasuredParameter {
 public:
  using TMeasuredParameter::TMeasuredParameter;
  std::string InvariantValueString() const override { return "text"; }
  std::string ValueString() const override { return "text"; }
  std::unique_ptr<TThreshold> CreateThreshold() override { return nullptr; }
  std::unique_ptr<TParameter> NewInstance(TChannel* aOwner) const override {
    return std::make_unique<TTestTextParameter>(aOwner);
  }
  TGUID ParameterIdentifier() const override { return StringToGUID("{00000000-0000-0000-0000-0000000000D2}"); }
};

// One OnDataChange as the client saw it: the first aCount entries of each array, and the arrays'
// sizes.
struct TDataChange {
  uint32_t Transid = 0;
  uint32_t Group = 0;
  HRESULT MasterQuality = S_OK;
  HRESULT MasterError = S_OK;
  size_t ArraySize = 0;
  std::vector<uint32_t> ClientItems;
  std::vector<TVariant> Values;
  std::vector<uint16_t> Qualities;
  std::vector<int64_t> TimeStamps;
  std::vector<HRESULT> Errors;
};

class TDataCallbackSink final : public TObjectImpl<IOPCDataCallback> {
 public:
  HRESULT OnDataChange(uint32_t aTransid, uint32_t aGroup, HRESULT aMasterQuality, HRESULT aMasterError,
                       uint32_t aCount, const std::vector<uint32_t>& aClientItems, const std::vector<TVariant>& aValues,
                       const std::vector<uint16_t>& aQualities, const std::vector<int64_t>& aTimeStamps,
                       const std::vector<HRESULT>& aErrors) override {
    TDataChange change{aTransid, aGroup, aMasterQuality, aMasterError, aClientItems.size()};
    const auto first = [&](const auto& aArray) { return std::vector(aArray.begin(), aArray.begin() + aCount); };
    change.ClientItems = first(aClientItems);
    change.Values = first(aValues);
    change.Qualities = first(aQualities);
    change.TimeStamps = first(aTimeStamps);
    change.Errors = first(aErrors);
    std::lock_guard lock(FLock);
    FChanges.push_back(std::move(change));
    return S_OK;
  }
  std::vector<TDataChange> Changes() const {
    std::lock_guard lock(FLock);
    return FChanges;
  }
  // The client handles of every callback, one list per callback.
  std::vector<std::vector<uint32_t>> Handles() const {
    std::vector<std::vector<uint32_t>> handles;
    for (const auto& change : Changes()) handles.push_back(change.ClientItems);
    return handles;
  }

 private:
  mutable std::mutex FLock;
  std::vector<TDataChange> FChanges;
};

// Boiler [100] (polled every 5 s): "(0) Water" with "(0) t " (double, °C, one threshold),
// "(1) n " (integer) and "(2) s " (text), and "(1) Канал 2" with t and n. Pump [200] (every
// 60 s): "(0) Канал 1" with t and n. Security is off; the clock stands at a whole second.
class OPCDA2TestBase : public OPCServerTestBase {
 protected:
  static constexpr int64_t kStart = 1'700'000'000'000;

  void SetUp() override {
    OPCServerTestBase::SetUp();
    SetOPCServerSettings({.DA2Active = true, .HDAActive = true, .AEActive = true, .SPActive = false});
    SetClock(FClock);
    auto boiler = MakeTestDevice(2, "Boiler", "100");
    boiler->SetPollPeriod(5000);
    TChannel& water = *boiler->Channels()[0];
    water.SetName("Water");
    FT = water.Parameters()[0].get();
    FN = water.Parameters()[1].get();
    FS = water.AddParameter(std::make_unique<TTestTextParameter>(&water));
    FS->InitializeParameter("Состояние", "s", "");
    FThreshold = FT->AddThreshold(FT->CreateThreshold());
    dynamic_cast<IDoubleParameter&>(*FT).SetValue(21.5);
    dynamic_cast<IIntegerParameter&>(*FN).SetValue(7);
    auto pump = MakeTestDevice(1, "Pump", "200");
    pump->SetPollPeriod(60000);
    FPumpT = pump->Channels()[0]->Parameters()[0].get();
    FBoiler = MakeDeviceRef(std::move(boiler));
    FPump = MakeDeviceRef(std::move(pump));
    Devices().Add(FBoiler);
    Devices().Add(FPump);
    FServer = Activate<IOPCServer>();
  }
  void TearDown() override {
    FServer.Reset();
    for (const auto& device : {FBoiler, FPump}) device->SetDeviceCommunicationThread(nullptr);
    Devices().Clear();
    SetClock(nullptr);
    OPCServerTestBase::TearDown();
  }

  TXMVOPCCOMServer& Server() { return *static_cast<TXMVOPCCOMServer*>(FServer.Get()); }
  static std::string Id(const IGUIDAble& aObject) { return aObject.GetGUID().ToString(); }
  const TChannel& Water() const { return *FBoiler->Channels()[0]; }

  // A group of the server, asked for T.
  template <class T>
  TComPtr<T> AddGroup(const std::string& aName, uint32_t aRate = 1000, bool aActive = true, uint32_t aClient = 77) {
    uint32_t handle = 0, revised = 0;
    TComPtr<T> group;
    EXPECT_EQ(FServer->AddGroup(aName, aActive, aRate, aClient, nullptr, nullptr, 0, handle, revised, T::IID,
                                reinterpret_cast<void**>(group.ReleaseAndGetAddressOf())),
              S_OK);
    return group;
  }
  static TOPCItemDefinition Item(const std::string& aItemID, uint32_t aClient, uint16_t aType = VT_EMPTY,
                                 bool aActive = true) {
    TOPCItemDefinition definition;
    definition.ItemID = aItemID;
    definition.ClientHandle = aClient;
    definition.RequestedDataType = aType;
    definition.Active = aActive;
    return definition;
  }
  // Adds the items; their server handles in order (0 for the refused).
  static std::vector<uint32_t> AddItems(IOPCItemMgt& aGroup, const std::vector<TOPCItemDefinition>& aItems) {
    std::vector<TOPCItemResult> results;
    std::vector<HRESULT> errors;
    aGroup.AddItems(aItems, results, errors);
    std::vector<uint32_t> handles;
    for (const auto& result : results) handles.push_back(result.hServer);
    return handles;
  }
  // The group's data callback point, advised with the sink; the cookie.
  static uint32_t Advise(IUnknown& aGroup, TDataCallbackSink& aSink) {
    TComPtr<IConnectionPoint> point;
    EXPECT_EQ(
        TComPtr<IUnknown>(&aGroup).As<IConnectionPointContainer>()->FindConnectionPoint(IOPCDataCallback::IID, point),
        S_OK);
    uint32_t cookie = 0;
    EXPECT_EQ(point->Advise(static_cast<IOPCDataCallback*>(&aSink), cookie), S_OK);
    return cookie;
  }
  // A poll of the device ends now; what it tells the server follows a moment later.
  void Poll(TDevice& aDevice) {
    aDevice.SetCurrentDataTimestamp(NowUnixMs());
    aDevice.SetLastPoll(RoundToWholeSecondsMs(NowUnixMs()));
    aDevice.FirstPollEvent().SetEvent();
    FClock->Advance(1);
    UpdateOPCServers(aDevice);
  }
  // The device as a polling thread holds it, before its first poll ends.
  static void StartPolling(TDevice& aDevice) {
    aDevice.SetDeviceCommunicationThread(reinterpret_cast<TDeviceCommunicationThread*>(0x1000));
    aDevice.SetLastPoll(0);
    aDevice.SetCurrentDataTimestamp(0);
    aDevice.FirstPollEvent().ResetEvent();
  }

  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(kStart);
  TDeviceRef FBoiler, FPump;
  TParameter* FT = nullptr;
  TParameter* FN = nullptr;
  TParameter* FS = nullptr;
  TParameter* FPumpT = nullptr;
  TThreshold* FThreshold = nullptr;
  TComPtr<IOPCServer> FServer;
};

}  // namespace km::test
