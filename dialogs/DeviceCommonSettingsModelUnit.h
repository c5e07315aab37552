#pragma once
// What the device common-settings frame edits, without widgets: name, technological number,
// poll period, autostart and the way poll results are written, with the rules that keep them
// valid (the class's minimal poll period, the write period a whole multiple of the poll period,
// the number unique in the system). Periods are whole seconds held as milliseconds and may be a
// day or longer.
#include "base/ControlStateUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/ScheduleUnit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace km {

class TCommunicationTerminalClass;

KM_RESOURCESTRING_EXTERN(SDeviceCommonSettingsCaption);
KM_RESOURCESTRING_EXTERN(SDevicesCommonSettingsCaption);
KM_RESOURCESTRING_EXTERN(SDatabaseWriteSchedulesCaption);
KM_RESOURCESTRING_EXTERN(STechNumberDiffersFromTerminalQuestion);

// Milliseconds rounded to whole seconds, exact halves to the even second (2500 → 2000).
int64_t RoundPeriodToSeconds(int64_t aPeriod);
// The poll period raised to the class minimum (itself rounded to whole seconds) when below it.
int64_t ApplyMinimalPollPeriod(int64_t aPollPeriod, int32_t aMinimalPollPeriod);
// The write period made a whole multiple of the poll period, at least one; exact halves of the
// quotient round to the even multiple. A poll period of 0 (a class that is not polled) leaves
// the write period as it is.
int64_t ApplyWriteMultiple(int64_t aWritePeriod, int64_t aPollPeriod);

// A device's terminal class, or nullptr without a terminal.
const TCommunicationTerminalClass* DeviceTerminalClass(const TDevice& aDevice);

struct TDeviceCommonSettings {
  std::string Name;
  std::string TechNumber = "10000000";
  int64_t PollPeriod = 10000;
  bool Autostart = false;
  bool WriteStatistic = true;
  TDevice::TWriteStatisticPattern WriteStatisticPattern = TDevice::TWriteStatisticPattern::wspAll;
  int64_t WriteStatisticPeriod = 10000;
};

// The captions of the write controls, which the hints of the others name.
KM_RESOURCESTRING_EXTERN(SWriteStatistic);
KM_RESOURCESTRING_EXTERN(SWriteEvery1);
KM_RESOURCESTRING_EXTERN(SWriteEveryX);
KM_RESOURCESTRING_EXTERN(SWriteBySchedule);

// Which write controls can be used.
struct TDeviceCommonSettingsEnabled {
  TControlState WriteEvery1;
  TControlState WriteEveryX;
  TControlState WritePeriod;
  TControlState WriteBySchedule;
  TControlState WriteScheduleButton;
};

class TDeviceCommonSettingsModel {
 public:
  // Shows the poll row for pollable classes and the write rows for classes that write
  // statistics, takes the class minimum for the terminal class and applies the period checks.
  void ApplyRestrictions(const TDevice& aDeviceClass, const TCommunicationTerminalClass* aTerminalClass);
  // The device's own number exempt; on an internal or pushed-JSON terminal without
  // keep-only-last-data the periodic and scheduled writes are barred; then the class restrictions.
  void ApplyRestrictions(const TDevice& aDevice);
  // Group editing: name and number hidden, the controls keep their defaults.
  void ApplyGroupRestrictions();

  void GetSettings(const TDevice& aDevice);
  // Writes the settings into the device under its monitor, so a poll never sees half of them;
  // the device's schedules are replaced by the model's (the model keeps none) and sorted.
  void SetSettings(TDevice& aDevice);
  // Each device under its monitor: poll settings only to pollable classes, write settings (with
  // copies of the schedules of its own) only to classes that write statistics.
  void SetSettings(const std::vector<TDeviceRef>& aDevices) const;

  // The editors' changes, with the checks that follow them.
  void SetPollPeriod(int64_t aPeriod);
  void SetWritePeriod(int64_t aPeriod);

  // The number is taken by another device.
  bool TechNumberWarning() const;
  // Eight characters and not taken (or exempt); always true in group editing.
  bool ValidateSettings() const;
  TDeviceCommonSettingsEnabled ControlsEnabled() const;
  // ValidateSettings with what makes the settings acceptable: an eight-digit number no other
  // device has.
  TControlState SettingsState() const;
  // The schedule button's text and hint.
  std::string ScheduleSummary() const { return SchedulesBriefDescription(FSchedules); }
  std::string ScheduleHint() const { return SchedulesEventCountText(FSchedules); }

  TDeviceCommonSettings Settings;
  TSchedules& Schedules() { return FSchedules; }
  bool PollVisible() const { return FPollVisible; }
  bool WriteVisible() const { return FWriteVisible; }
  bool TechNumberVisible() const { return FTechNumberVisible; }
  int32_t MinimalPollPeriod() const { return FMinimalPollPeriod; }
  void SetExcludedTechNumber(std::string aValue) { FExcludedTechNumber = std::move(aValue); }

 private:
  void CheckPollPeriod();
  void CheckWritePeriod();

  TSchedules FSchedules;
  bool FPollVisible = true;
  bool FWriteVisible = true;
  bool FTechNumberVisible = true;
  int32_t FMinimalPollPeriod = 1000;
  std::string FExcludedTechNumber;
  bool FWriteEveryXDisabled = false;
  bool FWriteByScheduleDisabled = false;
};

// OK of the dialog for one device: a USB terminal whose number differs from aTechNumber asks
// whether to go on (No keeps the dialog open); true when the dialog may close.
bool ConfirmDeviceCommonSettings(const TDevice& aDevice, const std::string& aTechNumber);

}  // namespace km
