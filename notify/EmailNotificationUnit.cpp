/*
 * Turns a rule's events into the plain text of an e-mail and hands it to the shared SMTP client.
 * Notify gathers the addresses first, then builds the body with one of three line builders chosen
 * by the notification type, all made of a device header followed by a line per source. Text is
 * composed on the calling thread from the live objects; a test is also sent there, while other
 * notices go to a background job that holds its own copies. NotificationMessageLines gives the
 * same lines for any TNotification, not just an e-mail rule.
 */
#include "notify/EmailNotificationUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "base/WholeSecondsUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/JournalUnit.h"
#include "model/ParameterUnit.h"
#include "model/ThresholdUnit.h"
#include "notify/SMTPClientUnit.h"

#include <mutex>

namespace km {

namespace {

KM_RESOURCESTRING(SSubject, "Оповещение от Kavex Merovia");
KM_RESOURCESTRING(STestSubject, "Проверочное оповещение от Kavex Merovia");
KM_RESOURCESTRING(SPollTime, "Опрос прибора от %s");
KM_RESOURCESTRING(SErrorMark, "Ошибка!");
KM_RESOURCESTRING(SWarningMark, "Предупреждение!");
KM_RESOURCESTRING(SThresholdMark, "Нарушение порогового значения!");
// These three finish a sentence that starts with the object's name, joined by a space. The
// threshold one has no full stop because the bracketed value follows it.
KM_RESOURCESTRING(SErrorCleared, "не имеет ошибок.");
KM_RESOURCESTRING(SWarningCleared, "не имеет предупреждений.");
KM_RESOURCESTRING(SThresholdCleared, "не нарушает порогового значения");

// Here "mm" is the month and "nn" the minutes, as in 05.03.2024 14:07:09.
constexpr const char* DateTimeFormat = "dd.mm.yyyy hh:nn:ss";

using TEventType = TNotification::TEventType;

// How the lines name an object: a device by its name; a channel by its full (or short) path and
// name; a parameter by its full (or short) path and short name.
std::string ObjectName(IGUIDAble* aObject, bool aFull) {
  if (auto* device = dynamic_cast<TDevice*>(aObject)) return device->Name();
  // The path is joined to the name with nothing between them, so any separator has to come from
  // the path itself.
  if (auto* channel = dynamic_cast<TChannel*>(aObject))
    return (aFull ? channel->FullPath() : channel->ShortPath()) + channel->Name();
  if (auto* parameter = dynamic_cast<TParameter*>(aObject))
    return (aFull ? parameter->FullPath() : parameter->ShortPath()) + parameter->ShortName();
  // Any other object, a threshold included, gets an empty name; thresholds are named through their
  // parameter instead.
  return {};
}

// "[value @ threshold]" of a threshold's parameter.
std::string ThresholdLine(const TThreshold& aThreshold, const std::string& aSeparator, const std::string& aMark) {
  // A threshold without a parameter still gives a line, with name and value empty. With name "T1",
  // separator ": ", mark "Error!", value "95" and description "> 90" the result is "T1: Error! [95
  // @ > 90]".
  TParameter* parameter = aThreshold.Owner();
  std::string name = parameter ? ObjectName(parameter, true) : std::string();
  std::string value = parameter ? parameter->ValueLabel() : std::string();
  return Format("%s%s%s [%s @ %s]", name.c_str(), aSeparator.c_str(), aMark.c_str(), value.c_str(),
                aThreshold.SymbolicDescription().c_str());
}

}  // namespace

TGUID TEmailNotification::ClassIdentifier() { return StringToGUID("{3EA04BDC-E12A-4991-A83E-9F4B2DE04082}"); }

std::string TEmailNotification::Subject(TNotificationType aNotificationType) {
  // Disturbance and reassurance share one subject, so only the body tells them apart.
  return LoadResString(aNotificationType == TNotificationType::Test ? STestSubject : SSubject);
}

std::string TEmailNotification::PollTimeText(int64_t aCurrentDataTimestamp) {
  return FormatDateTime(DateTimeFormat, UnixMsToLocalDateTime(RoundMsToWholeSecondMs(aCurrentDataTimestamp)));
}

std::vector<std::string> TEmailNotification::GetRecipientAddresses() const {
  // The callback returns a pointer into the client's own list, not a copy, and null for a list the
  // client does not find. Emails() must therefore keep returning a reference.
  return CollectRecipients(GlobalSMTPClient(), [](TSMTPClient& aClient, const TGUID& aList) {
    const TEmailRecipients* list = aClient.FindEmailRecipients(aList);
    return list ? &list->Emails() : nullptr;
  });
}

bool TEmailNotification::HasRecipients() const { return !GetRecipientAddresses().empty(); }

namespace {

// The rule must have an owner, as the device is used unchecked. TestLines, which also serves rules
// without one, builds its own header.
std::vector<std::string> HeaderLines(const TNotification& aRule) {
  TDevice* device = aRule.Owner();
  return {Format("%s {%s}", device->Name().c_str(), device->TechNumber().c_str()),
          LoadResStringFormat(SPollTime, {TEmailNotification::PollTimeText(device->CurrentDataTimestamp())}), "---"};
}

std::vector<std::string> DisturbanceLines(const TNotification& aRule) {
  std::vector<std::string> lines = HeaderLines(aRule);
  for (const TNotification::TResolvedSource& event : aRule.ActiveEvents()) {
    // Devices, channels and parameters all carry status texts, so this one cast covers the three;
    // thresholds take the other branch.
    if (auto* status = dynamic_cast<TStatusTexts*>(event.Object)) {
      std::string name = ObjectName(event.Object, true);
      if (event.EventType == TEventType::Error && !status->ErrorString().empty())
        lines.push_back(
            Format("%s: %s (%s)", name.c_str(), LoadResString(SErrorMark).c_str(), status->ErrorString().c_str()));
      if (event.EventType == TEventType::Warning)
        lines.push_back(
            Format("%s: %s (%s)", name.c_str(), LoadResString(SWarningMark).c_str(), status->WarningString().c_str()));
    } else if (auto* threshold = dynamic_cast<TThreshold*>(event.Object)) {
      // The state is read again here: a threshold no longer violated adds no line, so the body can
      // end up as the header alone.
      if (threshold->Violated()) lines.push_back(ThresholdLine(*threshold, ": ", LoadResString(SThresholdMark)));
    }
  }
  return lines;
}

std::vector<std::string> ReassuranceLines(const TNotification& aRule) {
  std::vector<std::string> lines = HeaderLines(aRule);
  // Goes through the resolved sources rather than the active events and lists those clear at this
  // moment. If a rule watches errors on two channels and one still has an error text, only the
  // other is listed. No earlier disturbance is checked for.
  for (const TNotification::TResolvedSource& source : aRule.ResolveSources()) {
    if (auto* status = dynamic_cast<TStatusTexts*>(source.Object)) {
      std::string name = ObjectName(source.Object, true);
      if (source.EventType == TEventType::Error && status->ErrorString().empty())
        lines.push_back(Format("%s %s", name.c_str(), LoadResString(SErrorCleared).c_str()));
      if (source.EventType == TEventType::Warning && status->WarningString().empty())
        lines.push_back(Format("%s %s", name.c_str(), LoadResString(SWarningCleared).c_str()));
    } else if (auto* threshold = dynamic_cast<TThreshold*>(source.Object)) {
      if (!threshold->Violated()) lines.push_back(ThresholdLine(*threshold, " ", LoadResString(SThresholdCleared)));
    }
  }
  return lines;
}

std::vector<std::string> TestLines(const TNotification& aRule) {
  TDevice* device = aRule.Owner();
  std::vector<std::string> lines;
  // A rule without a device has no objects to resolve, so the numbered pseudo sources 1 to 9 stand
  // in, and those the rule contains are listed by label.
  if (!device) {
    lines = {LoadResString(SNotificationDeviceGroup), "---"};
    for (int n = 1; n <= 9; ++n)
      if (aRule.ContainsEvent(TNotification::PseudoSource(n), TNotification::PseudoSourceEventType(n)))
        lines.push_back(TNotification::PseudoSourceLabel(n));
    return lines;
  }
  // Shows the current time, not the device's last data timestamp as HeaderLines does.
  lines = {Format("%s {%s}", device->Name().c_str(), device->TechNumber().c_str()),
           LoadResStringFormat(SPollTime, {FormatDateTime(DateTimeFormat, Now())}), "---"};
  for (const TNotification::TResolvedSource& source : aRule.ResolveSources()) {
    bool error = source.EventType == TEventType::Error;
    bool warning = source.EventType == TEventType::Warning;
    // Tests use the short path, the other messages the full one. For a threshold this name is
    // empty and goes unused.
    std::string name = ObjectName(source.Object, false);
    // Stays null for a threshold, and for an object whose event is neither error nor warning; the
    // latter then gives no line. The object's current state is not consulted, so a test lists what
    // the rule watches, not what is wrong.
    const TResourceString* label = nullptr;
    if (dynamic_cast<TDevice*>(source.Object))
      label = error ? &SNotificationDeviceError : warning ? &SNotificationDeviceWarning : nullptr;
    else if (dynamic_cast<TChannel*>(source.Object))
      label = error ? &SNotificationChannelError : warning ? &SNotificationChannelWarning : nullptr;
    else if (dynamic_cast<TParameter*>(source.Object))
      label = error ? &SNotificationParameterError : warning ? &SNotificationParameterWarning : nullptr;
    if (label) {
      lines.push_back(LoadResStringFormat(*label, {name}));
    } else if (auto* threshold = dynamic_cast<TThreshold*>(source.Object)) {
      std::string parameter = threshold->Owner() ? ObjectName(threshold->Owner(), false) : std::string();
      lines.push_back(LoadResStringFormat(SNotificationThreshold, {parameter, threshold->SymbolicDescription()}));
    }
  }
  return lines;
}

}  // namespace

std::vector<std::string> NotificationMessageLines(const TNotification& aRule,
                                                  TNotification::TNotificationType aNotificationType) {
  switch (aNotificationType) {
    case TNotification::TNotificationType::Disturbance: return DisturbanceLines(aRule);
    case TNotification::TNotificationType::Reassurance: return ReassuranceLines(aRule);
    // Covers Test and any other type.
    default: return TestLines(aRule);
  }
}

std::vector<std::string> TEmailNotification::DisturbanceMessage() const { return DisturbanceLines(*this); }
std::vector<std::string> TEmailNotification::ReassuranceMessage() const { return ReassuranceLines(*this); }
std::vector<std::string> TEmailNotification::TestMessage() const { return TestLines(*this); }

void TEmailNotification::Notify(TNotificationType aNotificationType) {
  std::vector<std::string> addresses = GetRecipientAddresses();
  std::vector<std::string> body = aNotificationType == TNotificationType::Disturbance   ? DisturbanceMessage()
                                  : aNotificationType == TNotificationType::Reassurance ? ReassuranceMessage()
                                                                                        : TestMessage();
  std::string subject = Subject(aNotificationType);
  std::shared_ptr<TSMTPClient> client = GlobalSMTPClient();
  // Sent on the calling thread, so the call returns only after SendEmail does. Without addresses a
  // test sends nothing and reports nothing.
  if (aNotificationType == TNotificationType::Test) {
    if (!addresses.empty()) client->SendEmail(addresses, subject, body);
    return;
  }
  if (addresses.empty()) return;
  // The job captures values only, not the rule or its device, so it does not depend on their
  // lifetime or later changes. The shared pointer keeps the client alive until the job is done,
  // and the stop token is passed on to SendEmail.
  DeliverInBackground([client, addresses = std::move(addresses), subject, body = std::move(body)](
                          std::stop_token aStop) { client->SendEmail(addresses, subject, body, {}, aStop); });
}

// The English twins of this module's texts.
void RegisterEmailNotificationTexts() {
  // Each text is keyed by the address of its resource string. A translation must keep the same
  // placeholders, such as the single %s of SPollTime, since the callers pass the same arguments in
  // either language.
  AddEnglishResourceStrings({
      {&SSubject, "Notification from Kavex Merovia"},
      {&STestSubject, "Test notification from Kavex Merovia"},
      {&SPollTime, "Device polled at %s"},
      {&SErrorMark, "Error!"},
      {&SWarningMark, "Warning!"},
      {&SThresholdMark, "Threshold violation!"},
      {&SErrorCleared, "has no errors."},
      {&SWarningCleared, "has no warnings."},
      {&SThresholdCleared, "does not violate threshold value"},
  });
}

}  // namespace km
