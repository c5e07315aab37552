/*
 * Checks a notification rule against the current state of its device, and saves, loads, copies and
 * describes the rule. Sources are stored as GUID and event kind and looked up anew on each pass,
 * so a source whose object is gone simply has no vote. Proceed combines the votes by "or" or "and"
 * and sends the result through tolerance, cooldown and the wish for a normalization notice before
 * it calls Notify. A rule without an owner is a template: its nine pseudo-sources stand for whole
 * groups of objects, and Assign expands them when the rule is copied to a device.
 */
#include "notify/NotificationUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/DoubleThresholdUnit.h"
#include "model/IntegerThresholdUnit.h"
#include "model/ParameterUnit.h"
#include "model/ThresholdUnit.h"
#include "platform/Clock.h"

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace km {

KM_RESOURCESTRING(SNotificationDeviceError, "Прибор \"%s\": ошибка");
KM_RESOURCESTRING(SNotificationDeviceWarning, "Прибор \"%s\": предупреждение");
KM_RESOURCESTRING(SNotificationChannelError, "Канал \"%s\": ошибка");
KM_RESOURCESTRING(SNotificationChannelWarning, "Канал \"%s\": предупреждение");
KM_RESOURCESTRING(SNotificationParameterError, "Параметр \"%s\": ошибка");
KM_RESOURCESTRING(SNotificationParameterWarning, "Параметр \"%s\": предупреждение");
KM_RESOURCESTRING(SNotificationThreshold, "Параметр \"%s\": нарушение порога \"%s\"");
KM_RESOURCESTRING(SNotificationThresholdsViolation, "Нарушение порогов");
KM_RESOURCESTRING(SNotificationDeviceGroup, "Группа приборов");

namespace {

KM_RESOURCESTRING(SPseudoDevicesError, "Приборы: ошибка");
KM_RESOURCESTRING(SPseudoDevicesWarning, "Приборы: предупреждение");
KM_RESOURCESTRING(SPseudoChannelsError, "Каналы: ошибка");
KM_RESOURCESTRING(SPseudoChannelsWarning, "Каналы: предупреждение");
KM_RESOURCESTRING(SPseudoParametersError, "Параметры: ошибка");
KM_RESOURCESTRING(SPseudoParametersWarning, "Параметры: предупреждение");
KM_RESOURCESTRING(SPseudoLowThresholds, "Нарушение порогов низкой значимости");
KM_RESOURCESTRING(SPseudoMediumThresholds, "Нарушение порогов средней значимости");
KM_RESOURCESTRING(SPseudoHighThresholds, "Нарушение порогов высокой значимости");

KM_RESOURCESTRING(SNoEvents, "<События отсутствуют!>");
KM_RESOURCESTRING(SErrorsCount, "<Ошибки: %d>");
KM_RESOURCESTRING(SWarningsCount, "<Предупреждения: %d>");
KM_RESOURCESTRING(SThresholdsCount, "<Пороги: %d>");
KM_RESOURCESTRING(SStrictCondition, "{Правило \"И\"}");
KM_RESOURCESTRING(STolerance, "{Порог срабатывания: %d}");
KM_RESOURCESTRING(SCooldown, "[Не чаще %s]");
KM_RESOURCESTRING(SNormalizationNotification, "(Оповестить о нормализации)");

// Entry n - 1 belongs to pseudo-source n. The order is shared with PseudoSourceEventType and
// Assign: 1 and 2 the device, 3 and 4 channels, 5 and 6 parameters, 7 to 9 thresholds from low to
// high. All three have to change together.
const TResourceString* const PseudoLabels[9] = {
    &SPseudoDevicesError,    &SPseudoDevicesWarning,   &SPseudoChannelsError,
    &SPseudoChannelsWarning, &SPseudoParametersError,  &SPseudoParametersWarning,
    &SPseudoLowThresholds,   &SPseudoMediumThresholds, &SPseudoHighThresholds,
};

// A file cannot make a rule watch more than this many events (the loader stops there).
constexpr int MaxSources = 1 << 16;

// The cooldown as milliseconds; anything not above zero, NaN included, is no cooldown.
int64_t CooldownMs(TDateTime aCooldown) {
  if (!(aCooldown > 0)) return 0;
  constexpr double limit = 1e6;  // days: far beyond any meaningful cooldown, far below overflow
  // Half a day gives 0.5 * 86,400,000 = 43,200,000 ms. The cap keeps the product well inside 64
  // bits, whatever number a file holds.
  return std::llround(std::min(aCooldown, limit) * MSecsPerDay);
}

// Keeps the low byte, so any integer from a file gives some value: -1 becomes 255. A value that is
// no known kind stays in the list, but SourceState gives it no vote.
TNotification::TEventType EventTypeOf(int32_t aValue) {
  return static_cast<TNotification::TEventType>(static_cast<uint8_t>(aValue & 0xFF));
}

}  // namespace

TNotification::TNotification(TDevice* aOwner) : TNotificationRule(aOwner), FGUID(TGUID::NewGUID()) {}

// The number goes into one byte of an otherwise default GUID, so every call with the same number
// gives an equal GUID, which Assign relies on to recognize it.
TGUID TNotification::PseudoSource(int aN) {
  TGUID guid;
  guid.D4[1] = static_cast<uint8_t>(aN);
  return guid;
}

TNotification::TEventType TNotification::PseudoSourceEventType(int aN) {
  // Must come before the parity test, since 7 and 9 are odd and would pass for errors. Below 7,
  // odd numbers are errors and even ones warnings.
  if (aN >= 7) return TEventType::Threshold;
  return aN % 2 == 1 ? TEventType::Error : TEventType::Warning;
}

std::string TNotification::PseudoSourceLabel(int aN) {
  if (aN < 1 || aN > 9) return {};
  return LoadResString(*PseudoLabels[aN - 1]);
}

std::vector<TNotification::TResolvedSource> TNotification::ResolveSources() const {
  std::vector<TResolvedSource> result;
  TDevice* device = Owner();
  // A template has no device to look in, so it resolves to nothing and Proceed does not notify for
  // it.
  if (!device) return result;
  for (const TEventSource& source : FSources) {
    IGUIDAble* object = device->FindObject(source.Object);
    // Thresholds are looked up separately, only after the general search finds nothing. A GUID
    // found by neither is skipped, and the order of the rest is kept.
    if (!object) object = device->FindThreshold(source.Object);
    if (object) result.push_back({object, source.EventType});
  }
  return result;
}

// Gives 1 for an event in progress, 0 for none and -1 when the object cannot have that kind of
// event, such as a threshold violation asked of an object with status texts. Callers must keep 0
// and -1 apart: a 0 fails an "and" rule, a -1 is left out.
int TNotification::SourceState(const TResolvedSource& aSource) {
  if (auto* status = dynamic_cast<TStatusTexts*>(aSource.Object)) {
    if (aSource.EventType == TEventType::Error) return status->Error() ? 1 : 0;
    if (aSource.EventType == TEventType::Warning) return status->WarningString().empty() ? 0 : 1;
    return -1;
  }
  if (auto* threshold = dynamic_cast<TThreshold*>(aSource.Object)) {
    if (aSource.EventType == TEventType::Threshold) return threshold->Violated() ? 1 : 0;
  }
  return -1;
}

std::vector<TNotification::TResolvedSource> TNotification::ActiveEvents() const {
  std::vector<TResolvedSource> result;
  for (const TResolvedSource& source : ResolveSources())
    if (SourceState(source) == 1) result.push_back(source);
  return result;
}

void TNotification::Proceed() {
  if (!Active()) return;
  bool any = false;
  bool result = false;
  for (const TResolvedSource& source : ResolveSources()) {
    int state = SourceState(source);
    if (state < 0) continue;
    // The first vote seeds the result; starting from false, an "and" rule could never become true.
    // Votes 1, 0 then give false under "and" and true under "or".
    if (!any) result = state == 1;
    any = true;
    result = FStrictCondition ? (result && state == 1) : (result || state == 1);
  }
  // With no votes at all the state is unknown, so the counter and the pending normalization notice
  // stay untouched, unlike on a normal pass.
  if (!any) return;

  if (result) {
    int32_t counter = ToleranceCounter();
    // Stops at the maximum, because a disturbance held back by a long cooldown goes on counting
    // and would overflow.
    if (counter < std::numeric_limits<int32_t>::max()) ++counter;
    SetToleranceCounter(counter);
    // Counts disturbed passes in a row: a tolerance of 3 notifies on the third, while 0 and 1 both
    // notify on the first.
    if (counter < FToleranceValue) return;
    int64_t cooldown = CooldownMs(FCooldown);
    // The elapsed time comes from the monotonic clock, so a change of the system time does not
    // stretch or cut it; LastEvent only tells whether there was an event. The counter is not reset
    // here, so a disturbance that outlasts the cooldown is notified on the first pass after it.
    if (LastEvent() != 0 && cooldown > 0 && MonotonicMs() - FLastEventMonotonic < cooldown) return;
    Notify(TNotificationType::Disturbance);
    // Recorded only after Notify returns: if it throws, the counter and the last event stay as
    // they are and the next disturbed pass tries again.
    SetLastEvent(Now());
    FLastEventMonotonic = MonotonicMs();
    // The count starts over, so with a tolerance of 3 and no cooldown a lasting disturbance is
    // notified on every third pass.
    SetToleranceCounter(0);
    if (FNormalizationNotification) SetNotifyWhenNormalized(true);
  } else {
    // The flag is set above only after a notified disturbance, so one that ended within its
    // tolerance brings no normalization notice. It is cleared after sending, so a lasting normal
    // state is told once.
    if (NotifyWhenNormalized()) {
      Notify(TNotificationType::Reassurance);
      SetNotifyWhenNormalized(false);
    }
    // One normal pass breaks the run, and the tolerance has to be reached again from zero.
    SetToleranceCounter(0);
  }
}

bool TNotification::ContainsEvent(const TGUID& aObject, TEventType aEventType) const {
  for (const TEventSource& source : FSources)
    if (source.Object == aObject && source.EventType == aEventType) return true;
  return false;
}

std::string TNotification::Description() const {
  int errors = 0, warnings = 0, thresholds = 0;
  for (const TEventSource& source : FSources) {
    if (source.EventType == TEventType::Error) ++errors;
    if (source.EventType == TEventType::Warning) ++warnings;
    if (source.EventType == TEventType::Threshold) ++thresholds;
  }
  // Parts are joined by single spaces, for example "<Errors: 2> <Thresholds: 1> {Tolerance: 3}".
  std::vector<std::string> parts;
  if (FSources.empty()) parts.push_back(LoadResString(SNoEvents));
  if (errors > 0) parts.push_back(LoadResStringFormat(SErrorsCount, {errors}));
  if (warnings > 0) parts.push_back(LoadResStringFormat(SWarningsCount, {warnings}));
  if (thresholds > 0) parts.push_back(LoadResStringFormat(SThresholdsCount, {thresholds}));
  if (FStrictCondition) parts.push_back(LoadResString(SStrictCondition));
  // A tolerance of 1 or less notifies on the first disturbed pass, so there is nothing to tell.
  if (FToleranceValue > 1) parts.push_back(LoadResStringFormat(STolerance, {FToleranceValue}));
  if (FCooldown != 0) parts.push_back(LoadResStringFormat(SCooldown, {FormatDateTime("hh:nn:ss", FCooldown)}));
  if (FNormalizationNotification) parts.push_back(LoadResString(SNormalizationNotification));
  if (!FComment.empty()) parts.push_back("(" + FComment + ")");
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : " ") + part;
  return text;
}

void TNotification::SaveNotification(TMemIniFile& aMemIniFile, const std::string& aSection) const {
  // Needed when the rule now has fewer sources: the numbered keys left from a longer list would
  // otherwise be loaded again.
  aMemIniFile.EraseSection(aSection);
  aMemIniFile.WriteGUID(aSection, "Identifier", Identifier());
  aMemIniFile.WriteGUID(aSection, "GUID", FGUID);
  aMemIniFile.WriteBool(aSection, "Active", Active());
  // Object and event form a pair under one index, counted from 0 without gaps, since loading ends
  // at the first incomplete pair.
  for (size_t i = 0; i < FSources.size(); ++i) {
    aMemIniFile.WriteGUID(aSection, Format("SourceObject%zu", i), FSources[i].Object);
    aMemIniFile.WriteInteger(aSection, Format("SourceEvent%zu", i), static_cast<uint8_t>(FSources[i].EventType));
  }
  aMemIniFile.WriteBool(aSection, "StrictCondition", FStrictCondition);
  aMemIniFile.WriteInteger(aSection, "ToleranceValue", FToleranceValue);
  aMemIniFile.WriteFloat(aSection, "Cooldown", FCooldown);
  aMemIniFile.WriteBool(aSection, "NormalizationNotification", FNormalizationNotification);
  aMemIniFile.WriteString(aSection, "Comment", FComment);
}

// A missing key leaves the current value in place. Sources are appended to those already there, so
// load into a fresh rule to get just what the file holds.
void TNotification::LoadNotification(const TMemIniFile& aMemIniFile, const std::string& aSection) {
  FGUID = aMemIniFile.ReadGUID(aSection, "GUID", FGUID);
  SetActive(aMemIniFile.ReadBool(aSection, "Active", Active()));
  for (int i = 0; FSources.size() < MaxSources; ++i) {
    std::string object = Format("SourceObject%d", i);
    std::string event = Format("SourceEvent%d", i);
    if (!aMemIniFile.ValueExists(aSection, object) || !aMemIniFile.ValueExists(aSection, event)) break;
    FSources.push_back({aMemIniFile.ReadGUID(aSection, object, TGUID::Empty()),
                        EventTypeOf(aMemIniFile.ReadInteger(aSection, event, -1))});
  }
  // The older layout has one numbered list per event kind, so the key itself gives the kind:
  // "Errors0" holds the GUID of an object watched for errors. Both layouts are read, but only the
  // newer one is written, and saving erases the section first, so a file is converted at its next
  // save.
  const std::pair<const char*, TEventType> olderLayout[] = {
      {"Errors%d", TEventType::Error}, {"Warnings%d", TEventType::Warning}, {"Thresholds%d", TEventType::Threshold}};
  for (const auto& [key, eventType] : olderLayout) {
    for (int i = 0; FSources.size() < MaxSources; ++i) {
      std::string name = Format(key, i);
      if (!aMemIniFile.ValueExists(aSection, name)) break;
      FSources.push_back({aMemIniFile.ReadGUID(aSection, name, TGUID::Empty()), eventType});
    }
  }
  FStrictCondition = aMemIniFile.ReadBool(aSection, "StrictCondition", FStrictCondition);
  FToleranceValue = aMemIniFile.ReadInteger(aSection, "ToleranceValue", FToleranceValue);
  FCooldown = aMemIniFile.ReadFloat(aSection, "Cooldown", FCooldown);
  FNormalizationNotification = aMemIniFile.ReadBool(aSection, "NormalizationNotification", FNormalizationNotification);
  FComment = aMemIniFile.ReadString(aSection, "Comment", FComment);
}

namespace {

// The GUID of the object at the place aObject has in aFrom, found in aTo; nothing when aObject
// is not part of aFrom. Raises std::out_of_range when aTo lacks that place.
std::optional<TGUID> CarryOver(const TGUID& aObject, const TDevice& aFrom, const TDevice& aTo) {
  if (aObject == aFrom.GUID()) return aTo.GUID();
  if (TChannel* channel = aFrom.FindChannel(aObject)) return aTo.Channels().at(channel->Index())->GUID();
  // A parameter's place is its channel's index and its index in that channel. The parameter at
  // index 2 of channel 0 maps to the one at index 2 of channel 0 in the target, whatever its name;
  // a threshold adds its own index to that.
  auto parameterAt = [&](const TParameter& aParameter) -> TParameter& {
    const TChannel& channel = *aTo.Channels().at(aParameter.Owner()->Index());
    return *channel.Parameters().at(aParameter.IndexInChannel());
  };
  if (TParameter* parameter = aFrom.FindParameter(aObject)) return parameterAt(*parameter).GUID();
  if (TThreshold* threshold = aFrom.FindThreshold(aObject))
    return parameterAt(*threshold->Owner()).Thresholds().at(threshold->Index())->GUID();
  return std::nullopt;
}

}  // namespace

void TNotification::Assign(const TNotificationRule& aSource) {
  // Taken from any kind of rule; the rest needs a TNotification, and without one the sources end
  // up empty. The rule's own GUID is kept, so a copy can be told from its source.
  SetActive(aSource.Active());
  FSources.clear();
  const auto* source = dynamic_cast<const TNotification*>(&aSource);
  if (!source) return;
  TDevice* device = Owner();
  // Sources of a rule that belongs to a device are not taken into a template, where their objects
  // mean nothing; the other settings still are.
  if (!device) {
    // A copy of a group template stays a template: its pseudo-sources are kept as they are.
    if (!source->Owner()) FSources = source->FSources;
  } else if (const TDevice* from = source->Owner()) {
    // Objects are matched by place, so the target device needs at least the layout the sources
    // refer to. Sources that are not part of the source device are dropped.
    for (const TEventSource& s : source->FSources)
      if (std::optional<TGUID> guid = CarryOver(s.Object, *from, *device)) FSources.push_back({*guid, s.EventType});
  } else {
    for (const TEventSource& s : source->FSources) {
      int n = 0;
      for (int k = 1; k <= 9; ++k)
        if (s.Object == PseudoSource(k)) n = k;
      // Anything but a pseudo-source is dropped, as a template's other GUIDs name nothing on this
      // device.
      if (n == 0) continue;
      TEventType eventType = PseudoSourceEventType(n);
      // Number 5 on a device with three parameters becomes three error sources, one for each. The
      // expansion is made once, so parameters added to the device later are not watched.
      if (n <= 2) {
        FSources.push_back({device->GUID(), eventType});
      } else if (n <= 4) {
        for (const auto& channel : device->Channels()) FSources.push_back({channel->GUID(), eventType});
      } else if (n <= 6) {
        for (TParameter* parameter : device->Parameters()) FSources.push_back({parameter->GUID(), eventType});
      } else {
        // 7, 8 and 9 become 0, 1 and 2, which relies on the significance values running from low
        // to high in that order.
        auto significance = static_cast<TThreshold::TSignificance>(n - 7);
        for (TThreshold* threshold : device->Thresholds())
          if (threshold->Significance() == significance) FSources.push_back({threshold->GUID(), eventType});
      }
    }
  }
  FStrictCondition = source->FStrictCondition;
  FToleranceValue = source->FToleranceValue;
  FCooldown = source->FCooldown;
  FNormalizationNotification = source->FNormalizationNotification;
  FComment = source->FComment;
}

// Thins out violated thresholds in two passes: the first finds the winning index for each key, the
// second copies the winners and all events that are not numeric thresholds, so the original order
// is kept. With upper thresholds 50 and 80 of one parameter both violated only 80 stays; with
// lower ones 10 and 5 only 5.
std::vector<TNotification::TResolvedSource> TNotification::WorstThresholds(
    const std::vector<TResolvedSource>& aEvents) {
  // Per (parameter, direction, value kind): the index of the entry kept so far.
  std::map<std::tuple<const TParameter*, int, int>, size_t> kept;
  // Both arguments must be of the same value kind, or the static casts would be wrong; the key
  // guarantees it. Equal values give false, so the earlier entry stays.
  auto moreExtreme = [](const TNumericThreshold& aLater, const TNumericThreshold& aKept) {
    bool up = aLater.Direction() == TNumericThreshold::TDirection::Up;
    if (auto* later = dynamic_cast<const TDoubleThreshold*>(&aLater)) {
      double a = later->Value(), b = static_cast<const TDoubleThreshold&>(aKept).Value();
      // Comparisons with NaN are all false, so without this a NaN kept first could not be
      // replaced; here the later entry wins.
      if (std::isnan(a) || std::isnan(b)) return true;
      return up ? a > b : a < b;
    }
    int64_t a = static_cast<const TIntegerThreshold&>(aLater).Value();
    int64_t b = static_cast<const TIntegerThreshold&>(aKept).Value();
    return up ? a > b : a < b;
  };
  auto numeric = [](IGUIDAble* aObject) -> const TNumericThreshold* {
    if (auto* d = dynamic_cast<const TDoubleThreshold*>(aObject)) return d;
    if (auto* i = dynamic_cast<const TIntegerThreshold*>(aObject)) return i;
    return nullptr;
  };
  for (size_t i = 0; i < aEvents.size(); ++i) {
    const TNumericThreshold* threshold = numeric(aEvents[i].Object);
    if (!threshold) continue;
    // The value kind is part of the key, so a floating-point and an integer threshold of one
    // parameter are not compared and can both stay.
    auto key =
        std::make_tuple(static_cast<const TParameter*>(threshold->Owner()), static_cast<int>(threshold->Direction()),
                        dynamic_cast<const TDoubleThreshold*>(threshold) ? 0 : 1);
    // Leaves an existing entry alone and returns it, so the comparison below is against the most
    // extreme one so far.
    auto [it, inserted] = kept.try_emplace(key, i);
    if (!inserted && moreExtreme(*threshold, *numeric(aEvents[it->second].Object))) it->second = i;
  }
  std::vector<TResolvedSource> result;
  for (size_t i = 0; i < aEvents.size(); ++i) {
    bool stays = true;
    if (const TNumericThreshold* threshold = numeric(aEvents[i].Object)) {
      auto key =
          std::make_tuple(static_cast<const TParameter*>(threshold->Owner()), static_cast<int>(threshold->Direction()),
                          dynamic_cast<const TDoubleThreshold*>(threshold) ? 0 : 1);
      // The key is built just as in the first pass, so at() finds it for each numeric threshold.
      stays = kept.at(key) == i;
    }
    if (stays) result.push_back(aEvents[i]);
  }
  return result;
}

// The English twins of this module's texts.
void RegisterNotificationTexts() {
  // Each text must keep its twin's placeholders in kind and order, since the same arguments fill
  // either language: the counts go in as %d, the names and the cooldown as %s.
  AddEnglishResourceStrings({
      {&SNotificationDeviceError, "Device \"%s\": error"},
      {&SNotificationDeviceWarning, "Device \"%s\": warning"},
      {&SNotificationChannelError, "Channel \"%s\": error"},
      {&SNotificationChannelWarning, "Channel \"%s\": warning"},
      {&SNotificationParameterError, "Parameter \"%s\": error"},
      {&SNotificationParameterWarning, "Parameter \"%s\": warning"},
      // Names the threshold too, so both languages take the same two values.
      {&SNotificationThreshold, "Parameter \"%s\": threshold \"%s\" violation"},
      {&SNotificationThresholdsViolation, "Thresholds violation"},
      {&SNotificationDeviceGroup, "Device group"},
      {&SPseudoDevicesError, "Devices: error"},
      {&SPseudoDevicesWarning, "Devices: warning"},
      {&SPseudoChannelsError, "Channels: error"},
      {&SPseudoChannelsWarning, "Channels: warning"},
      {&SPseudoParametersError, "Parameters: error"},
      {&SPseudoParametersWarning, "Parameters: warning"},
      {&SPseudoLowThresholds, "Low significance thresholds violation"},
      {&SPseudoMediumThresholds, "Medium significance thresholds violation"},
      {&SPseudoHighThresholds, "High significance thresholds violation"},
      {&SNoEvents, "<No events!>"},
      {&SErrorsCount, "<Errors: %d>"},
      {&SWarningsCount, "<Warnings: %d>"},
      {&SThresholdsCount, "<Thresholds: %d>"},
      {&SStrictCondition, "{\"AND\" condition}"},
      {&STolerance, "{Tolerance: %d}"},
      {&SCooldown, "[Not more often %s]"},
      {&SNormalizationNotification, "(Notify about normalization)"},
  });
}

}  // namespace km
