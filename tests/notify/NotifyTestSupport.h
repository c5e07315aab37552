/*
 * Gives the notification tests a device whose state they set by hand, a rule that stores its
 * notices in memory and a clock they move themselves. A test adds a rule, raises the error flag or
 * measures a value, has the rules evaluated and then reads the recorded calls. The device, the
 * clock and the rules are held by shared pointers, while the thresholds are plain pointers into
 * the device. A separate helper reads back what the journal has written so far.
 */
#pragma once
// A device with two channels of three double parameters each (the first parameter with three
// thresholds), a rule kind that records its notices, and a fake clock.
#include "base/SQLiteConnectionUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "model/JournalUnit.h"
#include "model/MeasuredDoubleParameterUnit.h"
#include "notify/NotificationUnit.h"
#include "platform/Clock.h"
#include "tests/model/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace km::test {

// The journal's rows so far, each its severity, aSeparator and its text: the journal is closed,
// which writes what it queued, and opened again.
inline std::vector<std::string> JournalRowsSoFar(const std::string& aSeparator) {
  Journal.reset();
  TSQLiteConnection connection(TJournal::DatabaseFile());
  connection.Open();
  std::vector<std::string> rows;
  // Sorting by rowid gives the rows in the order they were inserted.
  for (const auto& r : connection.Query("SELECT [Severity], [Text] FROM [Events] ORDER BY rowid").Rows)
    rows.push_back(std::to_string(r[0].AsInt64()) + aSeparator + r[1].AsString());
  // This is a new object, so a pointer to the earlier journal must not be kept across the call.
  Journal = std::make_unique<TJournal>();
  Journal->InitializeJournal();
  return rows;
}

class TRecordingNotification : public TNotification {
 public:
  using TNotification::TNotification;
  // Device files store this value as the rule's Identifier, and loading uses it to find the class
  // again.
  static TGUID ClassIdentifier() { return StringToGUID("{5B0C7A7E-0F4D-4C4E-9B7A-3C1D2E4F5A60}"); }
  TGUID Identifier() const override { return ClassIdentifier(); }
  std::shared_ptr<TNotificationRule> NewInstance(TDevice* aOwner) const override {
    return std::make_shared<TRecordingNotification>(aOwner);
  }
  void Notify(TNotificationType aNotificationType) override {
    // Throwing comes before recording, so a refused notice leaves no entry in Calls.
    if (Fail) throw std::runtime_error("delivery refused");
    Calls.push_back(aNotificationType);
  }
  std::vector<TNotificationType> Calls;
  bool Fail = false;
};

class TRuleDeviceFixture : public TRussianLocaleTest {
 protected:
  TRuleDeviceFixture() {
    Device->SetName("Котельная");
    Device->SetTechNumber("00012345");
    for (int c = 0; c < 2; ++c) {
      TChannel* channel = Device->AddChannel(std::make_unique<TChannel>(Device.get()));
      channel->SetName(c == 0 ? "Вход" : "Выход");
      for (int p = 0; p < 3; ++p) {
        auto* parameter = static_cast<TMeasuredDoubleParameter*>(
            channel->AddParameter(std::make_unique<TMeasuredDoubleParameter>(channel)));
        // The symbols run from T0 to T5 across both channels: the third parameter of the second is
        // 1 * 3 + 2, T5.
        parameter->SetSymbol("T" + std::to_string(c * 3 + p));
        parameter->SetUnits("°C");
        parameter->SetDecimal(1);
      }
    }
    // The order of these three matters: tests reach High as the threshold at index 2.
    Up = AddThreshold(TNumericThreshold::TDirection::Up, 30, TThreshold::TSignificance::Low);
    Down = AddThreshold(TNumericThreshold::TDirection::Down, 10, TThreshold::TSignificance::Medium);
    High = AddThreshold(TNumericThreshold::TDirection::Up, 90, TThreshold::TSignificance::High);
    SetClock(Clock);
  }
  // Takes the fake clock out again so that it does not stay installed after the test.
  ~TRuleDeviceFixture() override { SetClock(nullptr); }

  TDoubleThreshold* AddThreshold(TNumericThreshold::TDirection aDirection, double aValue,
                                 TThreshold::TSignificance aSignificance) {
    auto threshold = std::make_unique<TDoubleThreshold>(First());
    threshold->SetDirection(aDirection);
    threshold->SetValue(aValue);
    threshold->SetSignificance(aSignificance);
    // The parameter owns the threshold; the returned pointer is good only as long as the device
    // keeps it.
    return static_cast<TDoubleThreshold*>(First()->AddThreshold(std::move(threshold)));
  }
  TMeasuredDoubleParameter* First() const {
    return static_cast<TMeasuredDoubleParameter*>(Device->Channels()[0]->Parameters()[0].get());
  }
  // Sets the value of the first parameter and judges its thresholds, as a poll does.
  void Measure(double aValue) {
    First()->SetValue(aValue);
    for (TThreshold* threshold : Device->Thresholds()) threshold->Proceed();
  }
  std::shared_ptr<TRecordingNotification> AddRule(std::vector<TNotification::TEventSource> aSources) {
    auto rule = std::make_shared<TRecordingNotification>(Device.get());
    rule->Sources() = std::move(aSources);
    // The device and the test share the rule, so its calls can still be read after the device has
    // dropped it.
    Device->AddNotification(rule);
    return rule;
  }

  std::shared_ptr<TFakeClock> Clock = std::make_shared<TFakeClock>(1780315200000);  // 2026-06-01 12:00 UTC
  std::shared_ptr<TTestDevice> Device = std::make_shared<TTestDevice>();
  TDoubleThreshold* Up = nullptr;
  TDoubleThreshold* Down = nullptr;
  TDoubleThreshold* High = nullptr;
};

}  // namespace km::test
