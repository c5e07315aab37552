/*
 * Holds an editable copy of a device's common settings, corrects its periods as they change and
 * writes it back to one device or to a group. The restrictions set the visibility flags, the
 * minimum and the exempt number that the checks read. Loading a device only rounds its periods;
 * the minimum and the multiple are enforced by the class restrictions and the period setters. A
 * poll period check always leads to a write period check, as the second depends on the first. The
 * control states are computed afresh from the current fields on each call.
 */
#include "dialogs/DeviceCommonSettingsModelUnit.h"

#include "comm/CommunicationTerminalKavexPassiveJSONUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "comm/CommunicationTerminalUnit.h"
#include "comm/CommunicationTerminalXMVInternalUnit.h"
#include "dialogs/CommunicationTerminalKavexSettingsModelUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "platform/Monitor.h"

#include <optional>

namespace km {

KM_RESOURCESTRING(SWriteStatistic, "Записывать результат опроса в базу данных");
KM_RESOURCESTRING(SWriteEvery1, "Каждое измерение");
KM_RESOURCESTRING(SWriteEveryX, "С периодом");
KM_RESOURCESTRING(SWriteBySchedule, "По расписанию");
// Names a tick box of the communication settings by its caption, so a change of that caption has
// to be made here too.
KM_RESOURCESTRING(SKeepOnlyLastDataReason,
                  "Отметьте \"Обрабатывать только последние данные прибора\" в настройках интерфейса связи");
KM_RESOURCESTRING(STechNumberTakenReason, "Введите технологический номер, которого нет у других приборов");
KM_RESOURCESTRING(SDeviceCommonSettingsCaption, "Общие настройки прибора \"%s\"");
KM_RESOURCESTRING(SDevicesCommonSettingsCaption, "Общие настройки группы приборов");
KM_RESOURCESTRING(SDatabaseWriteSchedulesCaption, "Запись в базу данных");
KM_RESOURCESTRING(STechNumberDiffersFromTerminalQuestion,
                  "Введённый технологический номер отличается от технологического номера, указанного в "
                  "настройках интерфейса связи с прибором.\r\nОбратите внимание, что технологический номер, "
                  "указываемый в данном окне, никак не влияет на связь с прибором.\r\nПродолжить?");

namespace {

// aNumerator / aDenominator rounded to the nearest whole number, halves to the even one.
int64_t RoundedQuotient(int64_t aNumerator, int64_t aDenominator) {
  // Works in integers by comparing twice the remainder with the divisor. 2500 / 1000 leaves 500,
  // doubled 1000, an exact half: the quotient 2 is even and stays, while 3500 / 1000 goes from 3
  // to 4. It expects a numerator of zero or more and a positive denominator, which both callers
  // ensure.
  int64_t quotient = aNumerator / aDenominator;
  const int64_t twice = (aNumerator % aDenominator) * 2;
  if (twice > aDenominator || (twice == aDenominator && quotient % 2 != 0)) ++quotient;
  return quotient;
}

// Gives nullptr both for a device without a terminal and for a terminal of another base. The local
// reference ends on return, so the pointer is usable only while the device keeps its terminal.
const TCommunicationTerminal* TerminalOf(const TDevice& aDevice) {
  ICommunicationTerminalRef terminal = aDevice.CommunicationTerminal();
  return dynamic_cast<const TCommunicationTerminal*>(terminal.get());
}

// Whether the device's terminal keeps every record (false) or only the last one; nullopt for
// terminals that do not push data.
std::optional<bool> KeepOnlyLastData(const TDevice& aDevice) {
  ICommunicationTerminalRef terminal = aDevice.CommunicationTerminal();
  if (auto* internal = dynamic_cast<const TCommunicationTerminalXMVInternal*>(terminal.get()))
    return internal->KeepOnlyLastData();
  if (auto* pushed = dynamic_cast<const TCommunicationTerminalKavexPassiveJSON*>(terminal.get()))
    return pushed->KeepOnlyLastData();
  // No value is not the same as false: ApplyRestrictions then leaves the periodic and scheduled
  // writes unbarred or barred as they were.
  return std::nullopt;
}

}  // namespace

// Negative periods become 0, and so does 500, an exact half whose quotient 0 is even; 1500 becomes
// 2000.
int64_t RoundPeriodToSeconds(int64_t aPeriod) { return aPeriod < 0 ? 0 : RoundedQuotient(aPeriod, 1000) * 1000; }

int64_t ApplyMinimalPollPeriod(int64_t aPollPeriod, int32_t aMinimalPollPeriod) {
  // Only a raised value is rounded here. With a minimum of 5000, a period of 1000 becomes 5000 and
  // 7000 passes unchanged.
  return aPollPeriod < aMinimalPollPeriod ? RoundPeriodToSeconds(aMinimalPollPeriod) : aPollPeriod;
}

int64_t ApplyWriteMultiple(int64_t aWritePeriod, int64_t aPollPeriod) {
  // Also keeps a zero divisor away from the quotient below.
  if (aPollPeriod <= 0) return aWritePeriod;
  // Without this a short write period could round to a multiple of zero: 4000 against a poll
  // period of 10000 would give 0 instead of 10000.
  if (aWritePeriod < aPollPeriod) return aPollPeriod;
  // With a poll period of 10000, a write period of 25000 is 2.5 polls and becomes 20000, while
  // 35000 is 3.5 polls and becomes 40000.
  return aPollPeriod * RoundedQuotient(aWritePeriod, aPollPeriod);
}

const TCommunicationTerminalClass* DeviceTerminalClass(const TDevice& aDevice) {
  const TCommunicationTerminal* terminal = TerminalOf(aDevice);
  return terminal ? &terminal->ClassType() : nullptr;
}

void TDeviceCommonSettingsModel::ApplyRestrictions(const TDevice& aDeviceClass,
                                                   const TCommunicationTerminalClass* aTerminalClass) {
  FPollVisible = aDeviceClass.Pollable();
  FWriteVisible = aDeviceClass.Statisticable();
  FMinimalPollPeriod = aDeviceClass.MinimalPollPeriod(aTerminalClass);
  // Must follow the three assignments above, since the checks read the new minimum and poll
  // visibility.
  CheckPollPeriod();
}

void TDeviceCommonSettingsModel::ApplyRestrictions(const TDevice& aDevice) {
  FExcludedTechNumber = aDevice.TechNumber();
  if (std::optional<bool> keepOnlyLast = KeepOnlyLastData(aDevice)) {
    // A terminal that keeps every record bars both patterns; one that keeps only the last record
    // lifts the bars again.
    FWriteEveryXDisabled = !*keepOnlyLast;
    FWriteByScheduleDisabled = !*keepOnlyLast;
  }
  // Without a terminal class the class restrictions are skipped, so the row visibility, the
  // minimum and the periods stay as they were.
  if (const TCommunicationTerminalClass* terminalClass = DeviceTerminalClass(aDevice))
    ApplyRestrictions(aDevice, terminalClass);
}

// This one flag also silences TechNumberWarning and the number checks of SettingsState.
void TDeviceCommonSettingsModel::ApplyGroupRestrictions() { FTechNumberVisible = false; }

void TDeviceCommonSettingsModel::GetSettings(const TDevice& aDevice) {
  // Held over all the reads, so the copy cannot mix values from before and after a SetSettings on
  // the same device.
  TMonitorLock lock(aDevice.Monitor());
  Settings.Name = aDevice.Name();
  Settings.TechNumber = aDevice.TechNumber();
  Settings.PollPeriod = RoundPeriodToSeconds(aDevice.PollPeriod());
  Settings.Autostart = aDevice.Autostart();
  Settings.WriteStatistic = aDevice.WriteStatistic();
  Settings.WriteStatisticPattern = aDevice.WriteStatisticPattern();
  Settings.WriteStatisticPeriod = RoundPeriodToSeconds(aDevice.WriteStatisticPeriod());
  // The model edits its own copy, so schedule changes reach the device only through SetSettings.
  FSchedules = CopySchedules(aDevice.WriteStatisticSchedule());
}

void TDeviceCommonSettingsModel::SetSettings(TDevice& aDevice) {
  TMonitorLock lock(aDevice.Monitor());
  aDevice.SetName(Settings.Name);
  aDevice.SetTechNumber(Settings.TechNumber);
  aDevice.SetPollPeriod(Settings.PollPeriod);
  aDevice.SetWriteStatisticPeriod(Settings.WriteStatisticPeriod);
  aDevice.SetAutostart(Settings.Autostart);
  aDevice.SetWriteStatistic(Settings.WriteStatistic);
  aDevice.SetWriteStatisticPattern(Settings.WriteStatisticPattern);
  // A reference into the device, so the assignment and the sorting below act on its own list while
  // the monitor is held.
  TSchedules& schedules = aDevice.WriteStatisticSchedule();
  schedules = std::move(FSchedules);
  // A moved-from container has no guaranteed content, so it is emptied explicitly. A second call
  // without a new GetSettings would therefore give the device an empty schedule list.
  FSchedules.clear();
  SortSchedules(schedules);
}

// Name and technological number are left alone, as they belong to a single device.
void TDeviceCommonSettingsModel::SetSettings(const std::vector<TDeviceRef>& aDevices) const {
  for (const TDeviceRef& device : aDevices) {
    TMonitorLock lock(device->Monitor());
    if (device->Pollable()) {
      device->SetPollPeriod(Settings.PollPeriod);
      device->SetAutostart(Settings.Autostart);
    }
    if (device->Statisticable()) {
      device->SetWriteStatistic(Settings.WriteStatistic);
      device->SetWriteStatisticPattern(Settings.WriteStatisticPattern);
      device->SetWriteStatisticPeriod(Settings.WriteStatisticPeriod);
      // Copied anew for each device, because moving FSchedules would leave nothing for the next
      // one.
      TSchedules copies = CopySchedules(FSchedules);
      SortSchedules(copies);
      device->WriteStatisticSchedule() = std::move(copies);
    }
  }
}

void TDeviceCommonSettingsModel::SetPollPeriod(int64_t aPeriod) {
  // Rounding comes before the minimum. With a minimum of 5000, an entry of 2600 becomes 3000 and
  // then 5000; a write period of 12000 then follows to 10000, two polls.
  Settings.PollPeriod = RoundPeriodToSeconds(aPeriod);
  CheckPollPeriod();
}

void TDeviceCommonSettingsModel::SetWritePeriod(int64_t aPeriod) {
  // Rounding to seconds first can decide the multiple: with a poll period of 10000, an entry of
  // 14700 becomes 15000, an exact half, and ends as 20000.
  Settings.WriteStatisticPeriod = RoundPeriodToSeconds(aPeriod);
  CheckWritePeriod();
}

void TDeviceCommonSettingsModel::CheckPollPeriod() {
  Settings.PollPeriod = ApplyMinimalPollPeriod(Settings.PollPeriod, FMinimalPollPeriod);
  // Needed even when only the poll period changed, since the old write period may no longer be a
  // multiple of it.
  CheckWritePeriod();
}

void TDeviceCommonSettingsModel::CheckWritePeriod() {
  // A class that is not polled has no poll period to be a multiple of.
  const int64_t poll = FPollVisible && FMinimalPollPeriod > 0 ? Settings.PollPeriod : 0;
  Settings.WriteStatisticPeriod = ApplyWriteMultiple(Settings.WriteStatisticPeriod, poll);
}

bool TDeviceCommonSettingsModel::TechNumberWarning() const {
  // The exempt number is tested before the lookup, which would otherwise find the edited device
  // itself and report it as a conflict.
  return FTechNumberVisible && Settings.TechNumber != FExcludedTechNumber &&
         FindDeviceByTechNumber(Settings.TechNumber) != nullptr;
}

bool TDeviceCommonSettingsModel::ValidateSettings() const { return SettingsState().Enabled; }

TControlState TDeviceCommonSettingsModel::SettingsState() const {
  if (!FTechNumberVisible) return {};
  // The exemption covers only the lookup; TechNumberState still judges the form of the device's
  // own number.
  return AllOf(
      {TechNumberState(Settings.TechNumber), ControlState(Settings.TechNumber == FExcludedTechNumber ||
                                                              FindDeviceByTechNumber(Settings.TechNumber) == nullptr,
                                                          STechNumberTakenReason)});
}

TDeviceCommonSettingsEnabled TDeviceCommonSettingsModel::ControlsEnabled() const {
  using enum TDevice::TWriteStatisticPattern;
  // Part of every state below, so turning off the writing disables all the write controls with the
  // same reason.
  const TControlState on = ControlState(Settings.WriteStatistic, TickReason(LoadResString(SWriteStatistic)));
  const auto pattern = Settings.WriteStatisticPattern;
  TDeviceCommonSettingsEnabled enabled;
  enabled.WriteEvery1 = on;
  enabled.WriteEveryX = AllOf({on, ControlState(!FWriteEveryXDisabled, SKeepOnlyLastDataReason)});
  // Builds on WriteEveryX, so a bar on the periodic pattern also reaches its period editor, even
  // while that pattern is the chosen one.
  enabled.WritePeriod =
      AllOf({enabled.WriteEveryX, ControlState(pattern == wspEveryX, ChooseReason(LoadResString(SWriteEveryX)))});
  enabled.WriteBySchedule = AllOf({on, ControlState(!FWriteByScheduleDisabled, SKeepOnlyLastDataReason)});
  enabled.WriteScheduleButton =
      AllOf({on, ControlState(pattern == wspBySchedule, ChooseReason(LoadResString(SWriteBySchedule)))});
  return enabled;
}

bool ConfirmDeviceCommonSettings(const TDevice& aDevice, const std::string& aTechNumber) {
  ICommunicationTerminalRef terminal = aDevice.CommunicationTerminal();
  auto* usb = dynamic_cast<const TCommunicationTerminalKavexUSB*>(terminal.get());
  // Only a USB terminal with a different number leads to the question; any other terminal, or
  // none, lets the dialog close at once.
  if (!usb || usb->TechNumber() == aTechNumber) return true;
  return UserDialogs().AskYesNo(LoadResString(STechNumberDiffersFromTerminalQuestion));
}

void RegisterDeviceCommonSettingsModelTexts() {
  // ControlsEnabled loads the captions when it builds its hints, so a hint names a control by the
  // same text resource as its caption.
  AddEnglishResourceStrings({
      {&SWriteStatistic, "Write poll data in database"},
      {&SWriteEvery1, "Every poll"},
      {&SWriteEveryX, "Periodically"},
      {&SWriteBySchedule, "By schedule"},
      {&SKeepOnlyLastDataReason, "Tick \"Process only the latest device data\" in the communication settings"},
      {&STechNumberTakenReason, "Enter a technological number no other device has"},
      {&SDeviceCommonSettingsCaption, "Device \"%s\" common settings"},
      {&SDevicesCommonSettingsCaption, "Devices common settings"},
      {&SDatabaseWriteSchedulesCaption, "Database write"},
      {&STechNumberDiffersFromTerminalQuestion,
       "The technological number entered differs from the one in the device's communication settings.\r\n"
       "Note that the number given in this window has no effect on the communication with the device.\r\n"
       "Continue?"},
  });
}

}  // namespace km
