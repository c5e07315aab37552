// When the update and add buttons of the chart, grid and summary windows glow, without a screen:
// the rule itself, and the data sides taken through the events that light and put out the glow.
#include "model/DevicesUnit.h"
#include "model/VisualDelegateUnit.h"
#include "platform/Clock.h"
#include "statistics/ChartStatisticFrameUnit.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "statistics/StatisticsRegistrationUnit.h"
#include "statistics/SummaryStatisticFrameUnit.h"

#include "tests/statistics/StatisticsTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace km {

void PrintTo(const TStatisticGlows& aGlows, std::ostream* aStream) {
  *aStream << "{Update " << aGlows.Update << ", Add " << aGlows.Add << "}";
}

namespace {

using test::DecemberNoon;
using test::Hour;

TEST(StatisticGlows, UpdateWhileAReadIsAwaitedOutOfAutoUpdateAddWhileNoParameter) {
  struct TCase {
    bool ReadAwaited, AutoUpdate, ParameterAttached;
    TStatisticGlows Expected;
  };
  const std::vector<TCase> cases = {
      {false, false, false, {false, true}},
      {false, false, true, {false, false}},
      {true, false, false, {true, true}},
      {true, false, true, {true, false}},
      // in auto-update mode the update button cannot be pressed; the add button still invites
      {true, true, true, {false, false}},
      {true, true, false, {false, true}},
      {false, true, false, {false, true}},
      {false, true, true, {false, false}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ReadAwaited << c.AutoUpdate << c.ParameterAttached);
    EXPECT_EQ(StatisticGlows(c.ReadAwaited, c.AutoUpdate, c.ParameterAttached), c.Expected);
  }
}

// One kind of window as the script below drives it.
struct TGlowWindowKind {
  std::string Name;
  std::function<std::shared_ptr<TStatisticFrame>()> Make;
  std::function<void(TStatisticFrame&, bool)> SetAutoUpdateMode;
  // What attaching or detaching from the model leaves: a chart or grid asks for a read; a
  // summary only when the operator's own command did it (its window lights the glow).
  bool AttachGlows;
  // What an autoreport's run leaves: a chart asks for a read, the tables have read.
  bool AutoreportGlows;
};

// Two devices with databases, each with one channel of t and n.
class StatisticGlowsOfWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterStatisticsClasses();
    SetClock(FClock);
    for (const char* name : {"Котёл", "Бойлер"}) {
      auto device = test::MakeTestDevice(1, name, name);
      device->InitializeDatabase();
      FDevices.push_back(device.get());
      Devices().Add(MakeDeviceRef(std::move(device)));
    }
  }
  void TearDown() override {
    Devices().Clear();
    SetClock(nullptr);
  }
  TParameter* T(size_t aDevice) { return FDevices[aDevice]->Channels()[0]->Parameters()[0].get(); }

  test::TConfigurationScope FConfig;
  std::shared_ptr<TFakeClock> FClock = std::make_shared<TFakeClock>(DecemberNoon);
  std::vector<test::TTestDevice*> FDevices;
};

TEST_F(StatisticGlowsOfWindows, AttachingLightsTheUpdateButtonAndReadsPutItOut) {
  const std::vector<TGlowWindowKind> kinds = {
      {"grid", [] { return std::make_shared<TGridStatisticFrame>(true); },
       [](TStatisticFrame& aFrame, bool aOn) { dynamic_cast<TGridStatisticFrame&>(aFrame).SetAutoUpdateMode(aOn); },
       true, false},
      {"summary", [] { return std::make_shared<TSummaryStatisticFrame>(true); },
       [](TStatisticFrame& aFrame, bool aOn) { dynamic_cast<TSummaryStatisticFrame&>(aFrame).SetAutoUpdateMode(aOn); },
       false, false},
      {"chart", [] { return std::make_shared<TChartStatisticFrame>(true); },
       [](TStatisticFrame& aFrame, bool aOn) { dynamic_cast<TChartStatisticFrame&>(aFrame).SetAutoUpdateMode(aOn); },
       true, true},
  };
  const TDateTime start = UnixMsToLocalDateTime(DecemberNoon - Hour);
  const TDateTime end = UnixMsToLocalDateTime(DecemberNoon + Hour);
  for (const TGlowWindowKind& kind : kinds) {
    SCOPED_TRACE(kind.Name);
    std::shared_ptr<TStatisticFrame> frame = kind.Make();
    frame->SetPeriod(start, end);
    IVisualDelegate& delegate = dynamic_cast<IVisualDelegate&>(*frame);
    struct TStep {
      std::string What;
      std::function<void()> Do;
      TStatisticGlows Expected;
    };
    const std::vector<TStep> steps = {
        {"a new window", [] {}, {false, true}},
        {"a parameter attached", [&] { delegate.Attach(T(0)); }, {kind.AttachGlows, false}},
        {"the update button", [&] { frame->ExecuteUpdate(); }, {false, false}},
        {"a second device attached", [&] { delegate.Attach(FDevices[1]); }, {kind.AttachGlows, false}},
        {"the web server's request", [&] { frame->UpdateFromWebInterface(start, end, nullptr, Hour); }, {false, false}},
        {"a device detached", [&] { delegate.Deattach(FDevices[1]); }, {kind.AttachGlows, false}},
        {"the autoreport",
         [&] { frame->UpdateFromAutoreport(DecemberNoon - Hour, DecemberNoon + Hour); },
         {kind.AutoreportGlows, false}},
        {"the update button again", [&] { frame->ExecuteUpdate(); }, {false, false}},
        {"a setting that changes what is read", [&] { frame->SetUpdateGlowing(true); }, {true, false}},
        {"auto-update on", [&] { kind.SetAutoUpdateMode(*frame, true); }, {false, false}},
        // the update button cannot be pressed: nothing waits for it
        {"a parameter attached in auto-update", [&] { delegate.Attach(FDevices[1]); }, {false, false}},
        {"a setting in auto-update", [&] { frame->SetUpdateGlowing(true); }, {false, false}},
        {"auto-update off", [&] { kind.SetAutoUpdateMode(*frame, false); }, {false, false}},
        {"every parameter detached",
         [&] {
           for (auto* device : FDevices) delegate.Deattach(device);
         },
         {kind.AttachGlows, true}},
        {"the update button of an empty window", [&] { frame->ExecuteUpdate(); }, {false, true}},
    };
    for (const TStep& step : steps) {
      SCOPED_TRACE(step.What);
      step.Do();
      EXPECT_EQ(frame->Glows(), step.Expected);
      EXPECT_EQ(frame->UpdateGlowing(), step.Expected.Update);
    }
  }
}

}  // namespace
}  // namespace km
