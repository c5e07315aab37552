/*
 * Builds an instrument with one channel and a fixed set of integer and double parameters, for
 * parsers that take the device as an argument. The constructor does all the setup, and the
 * device's own transfer and parsing methods just report failure. CheckPercent is passed to the
 * same parsers as their progress callback and stops the process on a value out of range.
 */
#pragma once
// A device of every parameter the statistic parsers look for, without a database (rows written
// while the connection is closed are dropped), for the parser fuzz targets and benchmarks.
#include "instruments/InstrumentsRegistrationUnit.h"
#include "instruments/KavexDeviceUnit.h"
#include "model/ChannelUnit.h"

#include <memory>

namespace km::fuzz {

class TFuzzInstrument : public TKavexDevice {
 public:
  // With aIntegerPressure set, address 12 holds an integer parameter instead of a double one; the
  // other parameters stay the same.
  explicit TFuzzInstrument(bool aIntegerPressure = false) {
    TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
    for (int32_t address : {0, 4, 8, 12}) {
      if (address == 12 && aIntegerPressure) {
        auto p = std::make_unique<TKavexIntegerParameter>(channel);
        p->InitializeParameter('R', address, 2, true);
        channel->AddParameter(std::move(p));
        // Without this, address 12 would get a double parameter as well.
        continue;
      }
      auto p = std::make_unique<TKavexDoubleParameter>(channel);
      p->InitializeParameter('R', address, 4, true);
      // The channel takes ownership and p is empty afterwards, so a parameter must be set up
      // before this call.
      channel->AddParameter(std::move(p));
    }
    auto battery = std::make_unique<TKavexIntegerParameter>(channel);
    battery->InitializeParameter('R', 54, 1, true);
    channel->AddParameter(std::move(battery));
    // The DOLM-3 M family's and R-02/R-03's pressure through its polynomial, and the
    // battery in percent.
    for (int32_t address : {30, 36}) {
      auto pressure = std::make_unique<TKavexIntegerParameter>(channel);
      pressure->InitializeParameter('R', address, 2, true);
      pressure->SetPolynomialCoefficients({700, 1});
      channel->AddParameter(std::move(pressure));
    }
    auto percent = std::make_unique<TKavexDoubleParameter>(channel);
    percent->InitializeParameter('R', 16, 4, true);
    percent->SetUnits("%");
    channel->AddParameter(std::move(percent));
  }
  // This and the overrides below return false without touching their output arguments or reporting
  // progress.
  bool ReadSDCardStatistic(const std::string&, TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseSDCardStatistic(const std::string&, const TBytes&, const TProgressProcedure&) override { return false; }
  bool DownloadStatistic(TBytes&, bool, const TProgressProcedure&) override { return false; }
  bool ParseStatistic(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ReadStatisticPeriod(uint32_t&) override { return false; }
  bool WriteStatisticPeriod(uint32_t) override { return false; }
  bool SynchronizeDateTime() override { return false; }
  bool ResetStatistic() override { return false; }
  bool DownloadStore(TBytes&, const TProgressProcedure&) override { return false; }
  bool ParseStore(const TBytes&, const TProgressProcedure&) override { return false; }
  bool ResetStore() override { return false; }
  // The new device has the default layout, even when this one was made with aIntegerPressure.
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TFuzzInstrument>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override { return {}; }
  TDeviceType DeviceType() const override { return {}; }
};

// Progress reports must stay within 0..100.
inline void CheckPercent(int aPercent) {
  // Both ends are allowed: 0 and 100 pass, -1 and 101 trap. A trap cannot be swallowed by a target
  // that catches a parser's exceptions, as a throw could be.
  if (aPercent < 0 || aPercent > 100) __builtin_trap();
}

}  // namespace km::fuzz
