// The poll cycle of a device: what happens when a polling thread takes and releases it, one
// poll around the class's ReadDevice, and the export and notification steps the polling thread
// runs after each poll.
#include "model/DevicePollUnit.h"

#include "model/CalculatedParameterInterfaceUnit.h"
#include "model/ChannelUnit.h"
#include "model/CommunicationTerminalXMVInternalInterfaceUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/DeviceJSONUnit.h"
#include "model/DeviceUnit.h"
#include "model/GatheredDataTerminalInterfaceUnit.h"
#include "model/JournalUnit.h"
#include "model/MQTTBrokerTerminalInterfaceUnit.h"
#include "model/MQTTDataExportUnit.h"
#include "model/NotificationRuleUnit.h"
#include "base/NumberFormat.h"
#include "model/OPCServerHookUnit.h"
#include "model/ParameterUnit.h"
#include "base/StringUtils.h"
#include "model/ThresholdUnit.h"
#include "model/UserUnit.h"
#include "base/WholeSecondsUnit.h"
#include "platform/Clock.h"

#include <exception>

namespace km {

KM_RESOURCESTRING(SDeviceDatabaseNotWritten,
                  "База данных прибора \"%s\" не записывается (%s): измерения не сохраняются!");
KM_RESOURCESTRING(SMQTTTopicRefused,
                  "Данные прибора \"%s\" {%s} не экспортируются по MQTT: технологический номер не может быть "
                  "частью топика (символы /, + и # недопустимы)");

namespace {

// Poll times are whole seconds.
int64_t NowWholeSecondsMs() { return NowUnixMs() / 1000 * 1000; }

// A tech number fills one level of the export topic: a level separator or a wildcard would
// publish somewhere else (or be refused by the broker), and a NUL is not allowed in a topic.
bool IsTopicLevel(const std::string& aText) {
  return aText.find_first_of(std::string("/+#\0", 4)) == std::string::npos;
}

// The texts that are not empty of the device, then of each channel followed by its parameters.
template <class TTextOf>
TStatusStrings CollectTexts(const TDevice& aDevice, TTextOf aTextOf) {
  TStatusStrings result;
  auto add = [&](const TVisualObject& aObject, std::string aText) {
    if (!aText.empty()) result.emplace(&aObject, std::move(aText));
  };
  add(aDevice, aTextOf(aDevice));
  for (const auto& channel : aDevice.Channels()) {
    add(*channel, aTextOf(*channel));
    for (const auto& parameter : channel->Parameters()) add(*parameter, aTextOf(*parameter));
  }
  return result;
}

// The journal entries of one kind of text (errors or warnings), for each kind of object.
struct TChangeEntries {
  void (TJournal::*DeviceAppeared)(const TDevice&);
  void (TJournal::*DeviceChanged)(const TDevice&);
  void (TJournal::*ChannelAppeared)(const TChannel&);
  void (TJournal::*ChannelChanged)(const TChannel&);
  void (TJournal::*ParameterAppeared)(const TParameter&);
  void (TJournal::*ParameterChanged)(const TParameter&);
};

const TChangeEntries ErrorEntries{&TJournal::JournalDeviceError,    &TJournal::JournalDeviceErrorChanged,
                                  &TJournal::JournalChannelError,   &TJournal::JournalChannelErrorChanged,
                                  &TJournal::JournalParameterError, &TJournal::JournalParameterErrorChanged};
const TChangeEntries WarningEntries{&TJournal::JournalDeviceWarning,    &TJournal::JournalDeviceWarningChanged,
                                    &TJournal::JournalChannelWarning,   &TJournal::JournalChannelWarningChanged,
                                    &TJournal::JournalParameterWarning, &TJournal::JournalParameterWarningChanged};

// A text that appeared journals the object's first entry; one that changed or disappeared
// journals its changed entry; an unchanged one nothing.
template <class TTextOf>
void JournalTextChanges(const TDevice& aDevice, const TStatusStrings& aOld, TTextOf aTextOf,
                        const TChangeEntries& aEntries) {
  TJournal* journal = Journal.get();
  if (!journal) return;
  auto judge = [&](const auto& aObject, auto aAppeared, auto aChanged) {
    auto it = aOld.find(&aObject);
    const std::string old = it == aOld.end() ? std::string() : it->second;
    const std::string now = aTextOf(aObject);
    if (old.empty() && !now.empty())
      (journal->*aAppeared)(aObject);
    else if (old != now)
      (journal->*aChanged)(aObject);
  };
  judge(aDevice, aEntries.DeviceAppeared, aEntries.DeviceChanged);
  for (const auto& channel : aDevice.Channels()) {
    judge(*channel, aEntries.ChannelAppeared, aEntries.ChannelChanged);
    for (const auto& parameter : channel->Parameters())
      judge(*parameter, aEntries.ParameterAppeared, aEntries.ParameterChanged);
  }
}

auto ErrorStringOf = [](const auto& aObject) { return aObject.ErrorString(); };
auto WarningStringOf = [](const auto& aObject) { return aObject.WarningString(); };

}  // namespace

void TDevice::OnStartPoll(TDeviceCommunicationThread*) {
  if (Journal) Journal->JournalDevicePollStarted(*this, LoggedUser().get());
  SetLastPoll(0);
  FirstPollEvent().ResetEvent();
  SetCurrentDataTimestamp(0);
  SetPollCounter(0);
  SetNextDatabaseWrite(UnixMsToLocalDateTime(NowUnixMs()));
  DropErrors();
  DropNotifications();
  DropThresholds();
  for (TParameter* parameter : CalculatedParameters())
    if (auto* calculated = dynamic_cast<ICalculatedParameter*>(parameter)) calculated->Prepare();
  ExchangeMQTTTopicRefusalJournalled(false);
  if (DataExportMQTT()) {
    if (auto exporter = GlobalMQTTExporter()) {
      exporter->Acquire();
      FMQTTExporterAcquired.store(true);
    }
  }
  SynchronizedUpdateVisualDelegates();
}

void TDevice::OnEndPoll() {
  if (Journal) Journal->JournalDevicePollStopped(*this, LoggedUser().get());
  // The export switch may have been turned while the device polled: give back exactly what the
  // start took, so the exporter's use count stays true.
  if (FMQTTExporterAcquired.exchange(false)) {
    if (auto exporter = GlobalMQTTExporter()) exporter->Leave();
  }
  SynchronizedUpdateVisualDelegates();
}

void PollDevice(TDevice& aDevice) {
  aDevice.SetPollCounter(aDevice.PollCounter() + 1);
  aDevice.SetPollInProcess(true);
  // Whatever fails from here on, the poll ends: the thread waiting for the first poll is
  // released and the next poll is timed from this one.
  struct TPollEnd {
    TDevice& Device;
    bool LastPollSet = false;
    void SetLastPoll() {
      if (LastPollSet) return;
      LastPollSet = true;
      Device.SetLastPoll(NowWholeSecondsMs());
    }
    ~TPollEnd() {
      SetLastPoll();
      Device.SetPollInProcess(false);
      Device.FirstPollEvent().SetEvent();
    }
  };
  TStatusStrings errors, warnings;
  {
    TPollEnd pollEnd{aDevice};
    errors = ErrorStrings(aDevice);
    warnings = WarningStrings(aDevice);
    aDevice.DropErrors();
    aDevice.DropWarnings();
    aDevice.DropInfos();
    aDevice.SynchronizedUpdateVisualDelegates();
    const int64_t pollTime = NowWholeSecondsMs();
    aDevice.SetCurrentDataTimestamp(pollTime);
    aDevice.SetDatabaseTimestamp(pollTime);
    aDevice.SetErrorFlag(!aDevice.ReadDevice());
    if (aDevice.Error() && aDevice.ErrorString().empty()) aDevice.SetErrorString(LoadResString(SConnectionError));
    // The time first: it is cheap, and holds only for the few devices whose data can be old.
    if (!aDevice.Error() && aDevice.CurrentDataTimestamp() < NowWholeSecondsMs() - aDevice.PollPeriod() &&
        CanDataBeOutdated(aDevice)) {
      const int64_t dataTime = RoundMsToWholeSecondMs(aDevice.CurrentDataTimestamp());
      const std::string shown = FormatDateTime("dd.mm.yyyy hh:nn:ss", UnixMsToLocalDateTime(dataTime));
      aDevice.AppendWarning(LoadResStringFormat(SDataFrom, {shown}));
    }
    // Readings that are not stored must not look like a healthy device: the warning stays while
    // the database outage lasts, so it is journalled when it begins and when it ends.
    if (const auto outage = DatabaseOutageNow(aDevice))
      aDevice.AppendWarning(LoadResStringFormat(SDeviceDatabaseNotWritten, {outage->File, outage->Reason}));
    ProceedCalculatedVariables(aDevice);
    pollEnd.SetLastPoll();
  }
  JournalErrorChanges(aDevice, errors);
  JournalWarningChanges(aDevice, warnings);
  for (TThreshold* threshold : aDevice.Thresholds()) threshold->Proceed();
  aDevice.SynchronizedUpdateVisualDelegates();
  // Handed over like the window updates: the polling thread holds the monitor and never waits
  // for the main thread.
  UpdateOPCServers(aDevice);
}

void ProceedCalculatedVariables(TDevice& aDevice) {
  for (TParameter* parameter : aDevice.CalculatedParameters())
    if (auto* calculated = dynamic_cast<ICalculatedParameter*>(parameter)) calculated->CalculateValue();
}

bool CanDataBeOutdated(const TDevice& aDevice) {
  if (!aDevice.Pollable()) return false;
  ICommunicationTerminalRef terminal = aDevice.CommunicationTerminal();
  return dynamic_cast<const IGatheredDataTerminal*>(terminal.get()) ||
         dynamic_cast<const ICommunicationTerminalXMVInternal*>(terminal.get());
}

TStatusStrings ErrorStrings(const TDevice& aDevice) { return CollectTexts(aDevice, ErrorStringOf); }

TStatusStrings WarningStrings(const TDevice& aDevice) { return CollectTexts(aDevice, WarningStringOf); }

void JournalErrorChanges(const TDevice& aDevice, const TStatusStrings& aErrorStrings) {
  JournalTextChanges(aDevice, aErrorStrings, ErrorStringOf, ErrorEntries);
}

void JournalWarningChanges(const TDevice& aDevice, const TStatusStrings& aWarningStrings) {
  JournalTextChanges(aDevice, aWarningStrings, WarningStringOf, WarningEntries);
}

void ProceedDataExport(TDevice& aDevice) {
  if (!aDevice.DataExportMQTT() || !MQTTDataExportAllowed(aDevice)) return;
  auto exporter = GlobalMQTTExporter();
  if (!exporter) return;
  const std::string techNumber = aDevice.TechNumber();
  if (!IsTopicLevel(techNumber)) {
    // Refused rather than escaped: a mirror subscribes to the plain tech number, so an escaped
    // topic would reach nobody. Journalled once, not after every poll.
    if (!aDevice.ExchangeMQTTTopicRefusalJournalled(true) && Journal)
      Journal->AddEntry(aDevice, LoadResStringFormat(SMQTTTopicRefused, {aDevice.Name(), techNumber}), nullptr,
                        TJournal::TSeverity::Warning);
    return;
  }
  aDevice.ExchangeMQTTTopicRefusalJournalled(false);
  exporter->Publish("KAVEX/" + techNumber + "/full", FullJSON(aDevice), true, aDevice.DataExportMQTTQoS());
}

bool MQTTDataExportAllowed(const TDevice& aDevice) {
  ICommunicationTerminalRef terminal = aDevice.CommunicationTerminal();
  const auto* brokerTerminal = dynamic_cast<const IMQTTBrokerTerminal*>(terminal.get());
  if (!brokerTerminal) return true;
  auto exporter = GlobalMQTTExporter();
  if (!exporter) return true;
  return !exporter->PublishesTo(brokerTerminal->BrokerHost(), brokerTerminal->BrokerPort());
}

void ProceedNotifications(TDevice& aDevice) {
  // A rule that fails must not starve the rules after it: each is evaluated, and the first
  // failure is reported once all have run.
  std::exception_ptr failure;
  for (const auto& rule : aDevice.Notifications()) {
    try {
      rule->Proceed();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// The English twins of this module's texts.
void RegisterDevicePollTexts() {
  AddEnglishResourceStrings({
      {&SDeviceDatabaseNotWritten, "The device database \"%s\" cannot be written (%s): readings are not stored!"},
      {&SMQTTTopicRefused,
       "Device \"%s\" {%s} data is not exported over MQTT: the tech number cannot be part of a topic "
       "(/, + and # are not allowed)"},
  });
}

}  // namespace km
