#include "notify/CommandLineNotificationUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/JournalUnit.h"
#include "model/ParameterUnit.h"
#include "model/ThresholdUnit.h"
#include "platform/Clock.h"
#include "platform/Process.h"

#include <nlohmann/json.hpp>

namespace km {

namespace {

using TEventType = TNotification::TEventType;
using TJSON = nlohmann::ordered_json;

// The first 32 bits of a GUID, unsigned: an id is never negative.
uint32_t ObjectID(const TGUID& aGUID) { return aGUID.D1; }

// "type", then the live text while the object has one (never in the test document).
void AddStatus(TJSON& aEvent, const TStatusTexts& aStatus, TEventType aEventType, const char* aPrefix, bool aTest) {
  if (aEventType == TEventType::Error) {
    aEvent["type"] = std::string(aPrefix) + "Error";
    const std::string text = aStatus.ErrorString();
    if (!aTest && !text.empty()) aEvent["errorString"] = text;
  } else if (aEventType == TEventType::Warning) {
    aEvent["type"] = std::string(aPrefix) + "Warning";
    const std::string text = aStatus.WarningString();
    if (!aTest && !text.empty()) aEvent["warningString"] = text;
  }
}

TJSON EventObject(const TNotification::TResolvedSource& aSource, bool aTest) {
  TJSON event = TJSON::object();
  if (auto* device = dynamic_cast<TDevice*>(aSource.Object)) {
    event["objectID"] = ObjectID(device->GUID());
    AddStatus(event, *device, aSource.EventType, "device", aTest);
  } else if (auto* channel = dynamic_cast<TChannel*>(aSource.Object)) {
    event["name"] = channel->Name();
    event["objectID"] = ObjectID(channel->GUID());
    AddStatus(event, *channel, aSource.EventType, "channel", aTest);
  } else if (auto* parameter = dynamic_cast<TParameter*>(aSource.Object)) {
    event["name"] = parameter->ShortName();
    event["objectID"] = ObjectID(parameter->GUID());
    event["channelID"] = parameter->Owner() ? ObjectID(parameter->Owner()->GUID()) : 0u;
    AddStatus(event, *parameter, aSource.EventType, "parameter", aTest);
  } else if (auto* threshold = dynamic_cast<TThreshold*>(aSource.Object)) {
    event["type"] = "thresholdViolation";
    event["objectID"] = ObjectID(threshold->GUID());
    event["description"] = threshold->CommanLineDescription();
    TParameter* parameter = threshold->Owner();
    event["parameterID"] = parameter ? ObjectID(parameter->GUID()) : 0u;
    if (!aTest) event["parameterValue"] = parameter ? parameter->ValueString() : std::string();
  }
  return event;
}

}  // namespace

TGUID TCommandLineNotification::ClassIdentifier() { return StringToGUID("{9034B6DC-DEAB-4634-8BFE-2F8919841070}"); }

std::string TCommandLineNotification::Document(bool aTest) const {
  TJSON document = TJSON::object();
  // A rule edited for a group of devices has no device to describe: its test document says so
  // with empty names and no events.
  TDevice* device = Owner();
  document["deviceName"] = device ? device->Name() : std::string();
  document["techNumber"] = device ? device->TechNumber() : std::string();
  document["timestamp"] = NowUnixMs() / 1000;
  TJSON events = TJSON::array();
  if (device)
    for (const TResolvedSource& source : ResolveSources()) events.push_back(EventObject(source, aTest));
  document["events"] = std::move(events);
  if (!FUserArgument.empty()) document["userArgument"] = FUserArgument;
  // Text from devices is not always valid UTF-8: a broken sequence becomes U+FFFD rather than
  // failing the notice.
  return document.dump(-1, ' ', false, TJSON::error_handler_t::replace);
}

std::string TCommandLineNotification::EventsDocument() const { return Document(false); }

std::string TCommandLineNotification::TestEventsDocument() const { return Document(true); }

void TCommandLineNotification::RunCommand(const std::string& aArgument) const {
  std::vector<std::string> args{FCommandLine};
  if (!aArgument.empty()) args.push_back(aArgument);
  StartDetachedProcess(args, FHideWindow);
}

void TCommandLineNotification::Notify(TNotificationType aNotificationType) {
  const bool test = aNotificationType == TNotificationType::Test;
  try {
    std::string argument;
    if (aNotificationType == TNotificationType::Disturbance)
      argument = FJSONArgument ? EventsDocument() : FUserArgument;
    else if (test)
      argument = FJSONArgument ? TestEventsDocument() : FUserArgument;
    if (!test && Journal && Owner()) Journal->JournalNotificationQueued(*Owner(), *this);
    RunCommand(argument);
  } catch (const std::exception& e) {
    if (test) throw;
    if (Journal && Owner()) Journal->JournalNotificationException(*Owner(), *this, e.what());
  }
}

void TCommandLineNotification::SaveNotification(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  TNotification::SaveNotification(aMemIniFile, aSection);
  aMemIniFile.WriteString(aSection, "CommandLine", FCommandLine);
  aMemIniFile.WriteBool(aSection, "JSONArgument", FJSONArgument);
  aMemIniFile.WriteString(aSection, "UserArgument", FUserArgument);
  aMemIniFile.WriteBool(aSection, "HideWindow", FHideWindow);
}

void TCommandLineNotification::LoadNotification(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  TNotification::LoadNotification(aMemIniFile, aSection);
  FCommandLine = aMemIniFile.ReadString(aSection, "CommandLine", FCommandLine);
  FJSONArgument = aMemIniFile.ReadBool(aSection, "JSONArgument", FJSONArgument);
  FUserArgument = aMemIniFile.ReadString(aSection, "UserArgument", FUserArgument);
  FHideWindow = aMemIniFile.ReadBool(aSection, "HideWindow", FHideWindow);
}

void TCommandLineNotification::Assign(const TNotificationRule& aSource) {
  TNotification::Assign(aSource);
  if (auto* source = dynamic_cast<const TCommandLineNotification*>(&aSource)) {
    FCommandLine = source->FCommandLine;
    FJSONArgument = source->FJSONArgument;
    FUserArgument = source->FUserArgument;
    FHideWindow = source->FHideWindow;
  }
}

}  // namespace km
