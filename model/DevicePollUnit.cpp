// The poll cycle of a device: what happens when a polling thread takes and releases it, one
// poll around the class's ReadDevice, and the export and notification steps the polling thread
// runs after each poll.
#include "model/CalculatedParameterInterfaceUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/GatheredDataTerminalInterfaceUnit.h"
#include "model/JournalUnit.h"
#include "model/MQTTBrokerTerminalInterfaceUnit.h"
#include "model/MQTTDataExportUnit.h"
#include "model/NotificationRuleUnit.h"
#include "model/NumberFormat.h"
#include "model/OPCServerHookUnit.h"
#include "model/ParameterUnit.h"
#include "model/StringUtils.h"
#include "model/ThresholdUnit.h"
#include "model/UserUnit.h"
#include "platform/Clock.h"

#include <type_traits>

namespace km {

KM_RESOURCESTRING(SMQTTTopicRefused,
                  "Данные прибора \"%s\" {%s} не экспортируются по MQTT: технологический номер не может быть "
                  "частью топика (символы /, + и # недопустимы)");
KM_ENGLISH(SMQTTTopicRefused,
           "Device \"%s\" {%s} data is not exported over MQTT: the tech number cannot be part of a topic "
           "(/, + and # are not allowed)");

namespace {

// Poll times are whole seconds.
int64_t NowWholeSecondsMs() { return NowUnixMs() / 1000 * 1000; }

// A tech number fills one level of the export topic: a level separator or a wildcard would
// publish somewhere else (or be refused by the broker), and a NUL is not allowed in a topic.
bool IsTopicLevel(const std::string& aText) { return aText.find_first_of(std::string("/+#\0", 4)) == std::string::npos; }

// The device, then each channel followed by its parameters, in order.
template <class TVisit>
void VisitStatusObjects(const TDevice& aDevice, TVisit aVisit) {
  aVisit(aDevice);
  for (const auto& channel : aDevice.Channels()) {
    aVisit(*channel);
    for (const auto& parameter : channel->Parameters()) aVisit(*parameter);
  }
}

template <class TTextOf>
TDevice::TStatusStrings CollectTexts(const TDevice& aDevice, TTextOf aTextOf) {
  TDevice::TStatusStrings result;
  VisitStatusObjects(aDevice, [&](const auto& aObject) {
    std::string text = aTextOf(aObject);
    if (!text.empty()) result.emplace(&aObject, std::move(text));
  });
  return result;
}

// A text that appeared journals the object's first entry; one that changed or disappeared
// journals its changed entry; an unchanged one nothing.
template <class TTextOf, class TAppeared, class TChanged>
void JournalTextChanges(const TDevice& aDevice, const TDevice::TStatusStrings& aOld, TTextOf aTextOf,
                        TAppeared aAppeared, TChanged aChanged) {
  VisitStatusObjects(aDevice, [&](const auto& aObject) {
    auto it = aOld.find(&aObject);
    const std::string old = it == aOld.end() ? std::string() : it->second;
    const std::string now = aTextOf(aObject);
    if (old.empty() && !now.empty())
      aAppeared(aObject);
    else if (old != now)
      aChanged(aObject);
  });
}

template <class T>
constexpr bool IsDevice = std::is_same_v<std::decay_t<T>, TDevice>;
template <class T>
constexpr bool IsChannel = std::is_same_v<std::decay_t<T>, TChannel>;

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
  FMQTTTopicRefusalJournalled.store(false);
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

void TDevice::PollDevice() {
  SetPollCounter(PollCounter() + 1);
  SetPollInProcess(true);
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
    TPollEnd pollEnd{*this};
    errors = ErrorStrings();
    warnings = WarningStrings();
    DropErrors();
    DropWarnings();
    DropInfos();
    SynchronizedUpdateVisualDelegates();
    const int64_t pollTime = NowWholeSecondsMs();
    SetCurrentDataTimestamp(pollTime);
    SetDatabaseTimestamp(pollTime);
    SetErrorFlag(!ReadDevice());
    if (Error() && ErrorString().empty()) SetErrorString(LoadResString(SConnectionError));
    if (!Error() && CanDataBeOutdated() && CurrentDataTimestamp() < NowWholeSecondsMs() - PollPeriod()) {
      const int64_t dataTime = RoundHalfEven(static_cast<double>(CurrentDataTimestamp()) / 1000.0) * 1000;
      const std::string shown = FormatDateTime("dd.mm.yyyy hh:nn:ss", UnixMsToLocalDateTime(dataTime));
      AppendWarning(Format(LoadResString(SDataFrom).c_str(), shown.c_str()));
    }
    ProceedCalculatedVariables();
    pollEnd.SetLastPoll();
  }
  JournalErrorChanges(errors);
  JournalWarningChanges(warnings);
  for (TThreshold* threshold : Thresholds()) threshold->Proceed();
  SynchronizedUpdateVisualDelegates();
  // Handed over like the window updates: the polling thread holds the monitor and never waits
  // for the main thread.
  UpdateOPCServers(*this);
}

void TDevice::ProceedCalculatedVariables() {
  for (TParameter* parameter : CalculatedParameters())
    if (auto* calculated = dynamic_cast<ICalculatedParameter*>(parameter)) calculated->CalculateValue();
}

bool TDevice::CanDataBeOutdated() const {
  if (!Pollable()) return false;
  ICommunicationTerminalRef terminal = CommunicationTerminal();
  return dynamic_cast<const IGatheredDataTerminal*>(terminal.get()) != nullptr;
}

TDevice::TStatusStrings TDevice::ErrorStrings() const {
  return CollectTexts(*this, [](const auto& aObject) { return aObject.ErrorString(); });
}

TDevice::TStatusStrings TDevice::WarningStrings() const {
  return CollectTexts(*this, [](const auto& aObject) { return aObject.WarningString(); });
}

void TDevice::JournalErrorChanges(const TStatusStrings& aErrorStrings) const {
  TJournal* journal = Journal.get();
  if (!journal) return;
  JournalTextChanges(
      *this, aErrorStrings, [](const auto& aObject) { return aObject.ErrorString(); },
      [journal](const auto& aObject) {
        if constexpr (IsDevice<decltype(aObject)>)
          journal->JournalDeviceError(aObject);
        else if constexpr (IsChannel<decltype(aObject)>)
          journal->JournalChannelError(aObject);
        else
          journal->JournalParameterError(aObject);
      },
      [journal](const auto& aObject) {
        if constexpr (IsDevice<decltype(aObject)>)
          journal->JournalDeviceErrorChanged(aObject);
        else if constexpr (IsChannel<decltype(aObject)>)
          journal->JournalChannelErrorChanged(aObject);
        else
          journal->JournalParameterErrorChanged(aObject);
      });
}

void TDevice::JournalWarningChanges(const TStatusStrings& aWarningStrings) const {
  TJournal* journal = Journal.get();
  if (!journal) return;
  JournalTextChanges(
      *this, aWarningStrings, [](const auto& aObject) { return aObject.WarningString(); },
      [journal](const auto& aObject) {
        if constexpr (IsDevice<decltype(aObject)>)
          journal->JournalDeviceWarning(aObject);
        else if constexpr (IsChannel<decltype(aObject)>)
          journal->JournalChannelWarning(aObject);
        else
          journal->JournalParameterWarning(aObject);
      },
      [journal](const auto& aObject) {
        if constexpr (IsDevice<decltype(aObject)>)
          journal->JournalDeviceWarningChanged(aObject);
        else if constexpr (IsChannel<decltype(aObject)>)
          journal->JournalChannelWarningChanged(aObject);
        else
          journal->JournalParameterWarningChanged(aObject);
      });
}

void TDevice::ProceedDataExport() {
  if (!DataExportMQTT() || !MQTTDataExportAllowed()) return;
  auto exporter = GlobalMQTTExporter();
  if (!exporter) return;
  const std::string techNumber = TechNumber();
  if (!IsTopicLevel(techNumber)) {
    // Refused rather than escaped: a mirror subscribes to the plain tech number, so an escaped
    // topic would reach nobody. Journalled once, not after every poll.
    if (!FMQTTTopicRefusalJournalled.exchange(true) && Journal)
      Journal->AddEntry(*this, Format(LoadResString(SMQTTTopicRefused).c_str(), Name().c_str(), techNumber.c_str()),
                        nullptr, TJournal::TSeverity::Warning);
    return;
  }
  FMQTTTopicRefusalJournalled.store(false);
  exporter->Publish("KAVEX/" + techNumber + "/full", FullJSON(), true, DataExportMQTTQoS());
}

bool TDevice::MQTTDataExportAllowed() const {
  ICommunicationTerminalRef terminal = CommunicationTerminal();
  const auto* brokerTerminal = dynamic_cast<const IMQTTBrokerTerminal*>(terminal.get());
  if (!brokerTerminal) return true;
  auto exporter = GlobalMQTTExporter();
  if (!exporter) return true;
  return !exporter->PublishesTo(brokerTerminal->BrokerHost(), brokerTerminal->BrokerPort());
}

void TDevice::ProceedNotifications() {
  for (const auto& rule : Notifications()) rule->Proceed();
}

}  // namespace km
