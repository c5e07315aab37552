/*
 * Builds the text lines of an SMS about one device, or about a rule edited for a device group, and
 * hands them with the recipient numbers to the GSM client. Notify collects the numbers, reads the
 * client's encoding and has the lines built before anything is sent. The lines gather in a TLines:
 * the time comes first, the device second when there is one, and the words of device events join
 * that second line at the end. Entries end in a semicolon while a line grows; the last semicolon
 * is replaced or dropped once the text is complete.
 */
#include "notify/SMSNotificationUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "model/JournalUnit.h"
#include "model/ParameterUnit.h"
#include "model/ThresholdUnit.h"
#include "notify/GSMClientUnit.h"

#include <map>
#include <mutex>

namespace km {

namespace {

// Texts of the UCS2 form only. The 7-bit form takes its words from literals in the code below, so
// a change of wording concerns both places.
KM_RESOURCESTRING(SNoErrors, "нет ошибок");
KM_RESOURCESTRING(SNoWarnings, "нет предупреждений");
KM_RESOURCESTRING(SNotViolated, "не нарушен");
KM_RESOURCESTRING(SErrorWord, "ошибка");
KM_RESOURCESTRING(SWarningWord, "предупреждение");
KM_RESOURCESTRING(SDevicesWord, "приборы");
KM_RESOURCESTRING(SChannelsWord, "каналы");
KM_RESOURCESTRING(SParametersWord, "параметры");
KM_RESOURCESTRING(SErrorsWord, "ошибки");
KM_RESOURCESTRING(SWarningsWord, "предупреждения");
KM_RESOURCESTRING(SThresholdsWord, "пороги");

using TEventType = TNotification::TEventType;

// The lines of a message, one per object, in the order the objects first need one.
class TLines {
 public:
  // The line of aObject, made as aMake() when it has none yet.
  template <class TMake>
  std::string& Line(const void* aObject, TMake&& aMake) {
    // The index is fixed before aMake() runs, so aMake must not add a line itself: with two lines
    // present the new object gets index 2, and its text has to land there.
    auto [it, inserted] = FIndex.try_emplace(aObject, FLines.size());
    if (inserted) FLines.push_back(aMake());
    // The reference points into a vector that may move as it grows, so it has to be used up before
    // the next Line or Add call.
    return FLines[it->second];
  }
  // A line without an object cannot be looked up again, but it takes up an index, so lines keyed
  // later follow it.
  std::string& Add(std::string aLine) {
    FLines.push_back(std::move(aLine));
    return FLines.back();
  }
  std::vector<std::string> Take() { return std::move(FLines); }

 private:
  std::vector<std::string> FLines;
  // Keyed by address, so namesakes keep separate lines. An object has to be passed as the same
  // pointer type each time, since a pointer to one of its base classes may hold another address.
  std::map<const void*, size_t> FIndex;
};

bool SeveralChannels(const TDevice& aDevice) { return aDevice.Channels().size() > 1; }

// The channel's line holding its name alone, when the device has several channels.
void EnsureChannelLine(TLines& aLines, TParameter& aParameter) {
  TChannel* channel = aParameter.Owner();
  // In a device with one channel the parameter lines stand directly under the device. A channel
  // line made earlier is left as it is.
  if (channel && channel->Owner() && SeveralChannels(*channel->Owner()))
    aLines.Line(channel, [&] { return channel->Name(); });
}

// " " after an earlier entry of the parameter's line, " (" before its first.
void OpenEntry(std::string& aLine) { aLine += aLine.ends_with(";") ? " " : " ("; }

std::string CurrentTime() { return FormatDateTime("hh:nn:ss", Now()); }

}  // namespace

TGUID TSMSNotification::ClassIdentifier() { return StringToGUID("{6FF53768-E4F2-421A-BAAE-5EA0C5C2153D}"); }

std::vector<std::string> TSMSNotification::GetRecipientNumbers() const {
  // Null stands for a list the client does not have. Otherwise the result points at the client's
  // own numbers, not at a copy.
  return CollectRecipients(GlobalGSMClient(), [](TGSMClient& aClient, const TGUID& aList) {
    const TSMSRecipients* list = aClient.FindSMSRecipients(aList);
    return list ? &list->Numbers() : nullptr;
  });
}

// Runs the whole collection, journal entries included; a rule whose lists are all empty counts as
// having no recipients.
bool TSMSNotification::HasRecipients() const { return !GetRecipientNumbers().empty(); }

std::vector<std::string> TSMSNotification::DisturbanceMessage(bool aUCS2) const { return EventsMessage(false, aUCS2); }

std::vector<std::string> TSMSNotification::ReassuranceMessage(bool aUCS2) const { return EventsMessage(true, aUCS2); }

// Disturbance and reassurance share one walk and differ in the elements they start from and in the
// test each must pass. Without an owner only the time line comes back.
std::vector<std::string> TSMSNotification::EventsMessage(bool aReassurance, bool aUCS2) const {
  TDevice* device = Owner();
  TLines lines;
  lines.Add(CurrentTime());
  if (!device) return lines.Take();
  // Has to follow the time directly, because the suffix is later added to result[1].
  lines.Line(device, [&] {
    return aUCS2 ? Format("%s {%s}", device->Name().c_str(), device->TechNumber().c_str()) : device->Name();
  });
  std::string suffix;

  // The word of a device, channel or parameter event; empty when the event says nothing.
  auto word = [&](TStatusTexts& aStatus, TEventType aEventType) -> std::string {
    const bool error = aEventType == TEventType::Error;
    if (!error && aEventType != TEventType::Warning) return {};
    const std::string text = error ? aStatus.ErrorString() : aStatus.WarningString();
    // UCS2 carries the status text itself, 7-bit only the fixed word; an empty text gives nothing
    // in either form.
    if (!aReassurance) return aUCS2 ? text : text.empty() ? std::string() : error ? "error" : "warning";
    // An error or warning still present is no reassurance, so the event stays silent.
    if (!text.empty()) return {};
    if (aUCS2) return LoadResString(error ? SNoErrors : SNoWarnings);
    return error ? "no errors" : "no warnings";
  };
  // With several channels the channel's name goes in first, so a parameter never stands above it.
  // The value is read once, when the line is made.
  auto parameterLine = [&](TParameter& aParameter) -> std::string& {
    EnsureChannelLine(lines, aParameter);
    return lines.Line(&aParameter, [&] {
      return Format("%s: %s", aParameter.ShortName().c_str(), aParameter.ValueString().c_str());
    });
  };

  // A reassurance walks all resolved sources, since what has ended is no longer among the active
  // events.
  std::vector<TResolvedSource> elements = aReassurance ? ResolveSources()
                                          : aUCS2      ? ActiveEvents()
                                                       : WorstThresholds(ActiveEvents());
  for (const TResolvedSource& element : elements) {
    if (auto* threshold = dynamic_cast<TThreshold*>(element.Object)) {
      // Keeps violated thresholds in a disturbance and the others in a reassurance; one without a
      // parameter has no line to go to.
      if (threshold->Violated() == aReassurance || !threshold->Owner()) continue;
      std::string& line = parameterLine(*threshold->Owner());
      // Entries a and b on the line "T: 25" grow as "T: 25 (a;" and "T: 25 (a; b;"; the closing
      // loop makes it "T: 25 (a; b)".
      OpenEntry(line);
      line += threshold->SMSDescription();
      if (aReassurance) line += aUCS2 ? " " + LoadResString(SNotViolated) : std::string(" ok");
      line += ";";
      continue;
    }
    auto* status = dynamic_cast<TStatusTexts*>(element.Object);
    if (!status) continue;
    const std::string w = word(*status, element.EventType);
    if (w.empty()) continue;
    if (dynamic_cast<TDevice*>(element.Object)) {
      suffix += " " + w + ";";
    } else if (auto* channel = dynamic_cast<TChannel*>(element.Object)) {
      std::string& line = lines.Line(channel, [&] { return channel->Name() + ":"; });
      // Sets off a second word: "Ch1: error" becomes "Ch1: error; warning". No semicolon follows
      // the word, so the closing loop puts no bracket here.
      if (!line.ends_with(";") && !line.ends_with(":")) line += ";";
      line += " " + w;
    } else if (auto* parameter = dynamic_cast<TParameter*>(element.Object)) {
      std::string& line = parameterLine(*parameter);
      OpenEntry(line);
      line += w + ";";
    }
  }
  std::vector<std::string> result = lines.Take();
  if (!suffix.empty()) {
    // " error; warning;" loses its last semicolon, which the loop below would turn into a bracket:
    // the device line reads "Pump: error; warning".
    suffix.pop_back();
    result[1] += ":" + suffix;
  }
  for (std::string& line : result)
    if (line.ends_with(";")) line.back() = ')';
  return result;
}

// Names what the rule watches whatever the present state: neither status texts nor violations are
// asked for.
std::vector<std::string> TSMSNotification::TestMessage(bool aUCS2) const {
  TDevice* device = Owner();
  TLines lines;
  lines.Add(CurrentTime());
  if (device) {
    lines.Line(device, [&] {
      return aUCS2 ? Format("%s {%s}", device->Name().c_str(), device->TechNumber().c_str()) : device->Name();
    });
    std::string suffix;
    auto nameLine = [&](TParameter& aParameter) -> std::string& {
      EnsureChannelLine(lines, aParameter);
      return lines.Line(&aParameter, [&] { return aParameter.ShortName() + ":"; });
    };
    for (const TResolvedSource& source : ResolveSources()) {
      // Stays empty for other event types. Thresholds do not need it, as their own description is
      // the entry.
      std::string w;
      if (source.EventType == TEventType::Error) w = aUCS2 ? LoadResString(SErrorWord) : "error";
      if (source.EventType == TEventType::Warning) w = aUCS2 ? LoadResString(SWarningWord) : "warning";
      if (auto* threshold = dynamic_cast<TThreshold*>(source.Object)) {
        if (threshold->Owner()) nameLine(*threshold->Owner()) += " " + threshold->SMSDescription() + ";";
      } else if (w.empty()) {
        continue;
      } else if (dynamic_cast<TDevice*>(source.Object)) {
        suffix += " " + w + ";";
      } else if (auto* channel = dynamic_cast<TChannel*>(source.Object)) {
        lines.Line(channel, [&] { return channel->Name() + ":"; }) += " " + w + ";";
      } else if (auto* parameter = dynamic_cast<TParameter*>(source.Object)) {
        nameLine(*parameter) += " " + w + ";";
      }
    }
    std::vector<std::string> result = lines.Take();
    if (!suffix.empty()) result[1] += ":" + suffix;
    for (std::string& line : result)
      if (line.ends_with(";")) line.pop_back();
    return result;
  }

  // A rule edited for a group of devices: one line per group kind that the rule holds.
  auto has = [this](int aN) { return ContainsEvent(PseudoSource(aN), PseudoSourceEventType(aN)); };
  const std::string separator = aUCS2 ? ", " : ",";
  // A rule holding 5, 7 and 9 gives "parameters:errors,thresholds(!/!!!)" in the 7-bit form; a
  // group without events gets no line.
  auto groupLine = [&](const std::string& aLabel, int aFirst, bool aThresholds) {
    std::vector<std::string> words;
    if (has(aFirst)) words.push_back(aUCS2 ? LoadResString(SErrorsWord) : "errors");
    if (has(aFirst + 1)) words.push_back(aUCS2 ? LoadResString(SWarningsWord) : "warnings");
    if (aThresholds) {
      static const char* const marks[3] = {"!", "!!", "!!!"};
      std::vector<std::string> present;
      for (int n = 7; n <= 9; ++n)
        if (has(n)) present.push_back(marks[n - 7]);
      if (!present.empty())
        words.push_back(aUCS2 ? Format("%s (%s: %s)", LoadResString(SThresholdsWord).c_str(),
                                       LoadResString(SSignificanceWord).c_str(), JoinStrings(present, ", ").c_str())
                              : "thresholds(" + JoinStrings(present, "/") + ")");
    }
    if (!words.empty()) lines.Add(aLabel + (aUCS2 ? ": " : ":") + JoinStrings(words, separator));
  };
  groupLine(aUCS2 ? LoadResString(SDevicesWord) : "devices", 1, false);
  groupLine(aUCS2 ? LoadResString(SChannelsWord) : "channels", 3, false);
  groupLine(aUCS2 ? LoadResString(SParametersWord) : "parameters", 5, true);
  std::vector<std::string> result = lines.Take();
  for (std::string& line : result)
    if (line.ends_with(";")) line.pop_back();
  return result;
}

void TSMSNotification::Notify(TNotificationType aNotificationType) {
  std::vector<std::string> numbers = GetRecipientNumbers();
  std::shared_ptr<TGSMClient> client = GlobalGSMClient();
  bool ucs2 = false;
  if (client) {
    // The lock covers only the reading of the encoding and is released before the text is built or
    // sent.
    std::lock_guard lock(client->Monitor());
    ucs2 = client->PDUDataEncoding == TGSMClient::TPDUDataEncoding::pdeUCS2;
  }
  std::vector<std::string> text = aNotificationType == TNotificationType::Disturbance   ? DisturbanceMessage(ucs2)
                                  : aNotificationType == TNotificationType::Reassurance ? ReassuranceMessage(ucs2)
                                                                                        : TestMessage(ucs2);
  if (!client || numbers.empty() || text.empty()) return;
  if (aNotificationType == TNotificationType::Test) {
    client->SendSMS(numbers, text);
    return;
  }
  // The task owns the numbers and the text, and its shared pointer keeps the client alive even if
  // the global one is replaced before the send ends.
  DeliverInBackground([client, numbers = std::move(numbers), text = std::move(text)](std::stop_token aStop) {
    client->SendSMS(numbers, text, nullptr, aStop);
  });
}

// The English twins of this module's texts.
void RegisterSMSNotificationTexts() {
  AddEnglishResourceStrings({
      {&SNoErrors, "no errors"},
      {&SNoWarnings, "no warnings"},
      {&SNotViolated, "no violation"},
      {&SErrorWord, "error"},
      {&SWarningWord, "warning"},
      {&SDevicesWord, "devices"},
      {&SChannelsWord, "channels"},
      {&SParametersWord, "parameters"},
      {&SErrorsWord, "errors"},
      {&SWarningsWord, "warnings"},
      {&SThresholdsWord, "thresholds"},
  });
}

}  // namespace km
