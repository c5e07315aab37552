#pragma once
// The notification rule every delivery kind derives from: which events of one device are
// watched (event sources), how they combine (AND, OR), how long a condition must last
// (tolerance), how often it may be reported (cooldown) and whether a return to normal is
// reported. The kinds supply the message and its delivery (Notify).
//
// The cooldown is measured on the monotonic clock: setting the wall clock back can neither hold
// an alarm back nor let one through early.
#include "base/DateUtils.h"
#include "base/GUID.h"
#include "base/LanguageManagerUnit.h"
#include "model/NotificationRuleUnit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace km {

class IGUIDAble;
class TDevice;
class TMemIniFile;

class TNotification : public TNotificationRule {
 public:
  // Stored as their ordinal; a source of any other value is kept and saved but never evaluated.
  enum class TEventType : uint8_t { Error = 0, Warning = 1, Threshold = 2 };
  enum class TNotificationType : uint8_t { Disturbance = 0, Reassurance = 1, Test = 2 };

  struct TEventSource {
    TGUID Object;
    TEventType EventType;
    friend bool operator==(const TEventSource&, const TEventSource&) = default;
  };
  // A source whose object exists in the owner device (device, channel, parameter or threshold).
  struct TResolvedSource {
    IGUIDAble* Object;
    TEventType EventType;
  };

  // A new GUID, active, no sources, OR, tolerance 0, cooldown 5 minutes, no return notice.
  explicit TNotification(TDevice* aOwner);

  TGUID GUID() const { return FGUID; }

  // Settings. A rule in a device's list is replaced as a whole, never edited in place, so the
  // polling thread and readers on other threads see settings that do not change under them.
  const std::vector<TEventSource>& Sources() const { return FSources; }
  std::vector<TEventSource>& Sources() { return FSources; }
  bool StrictCondition() const { return FStrictCondition; }
  void SetStrictCondition(bool aValue) { FStrictCondition = aValue; }
  int32_t ToleranceValue() const { return FToleranceValue; }
  void SetToleranceValue(int32_t aValue) { FToleranceValue = aValue; }
  // Fraction of a day; 0 means no minimum time between two disturbance notices.
  TDateTime Cooldown() const { return FCooldown; }
  void SetCooldown(TDateTime aValue) { FCooldown = aValue; }
  bool NormalizationNotification() const { return FNormalizationNotification; }
  void SetNormalizationNotification(bool aValue) { FNormalizationNotification = aValue; }
  std::string Comment() const { return FComment; }
  void SetComment(std::string aValue) { FComment = std::move(aValue); }

  // Evaluates the rule after a poll of the owner (polling thread, device monitor held).
  void Proceed() override;
  // Some source has exactly this object and event type.
  bool ContainsEvent(const TGUID& aObject, TEventType aEventType) const;
  std::string Description() const override;
  // Erases the section and writes "Identifier", then the base keys; kinds append theirs.
  void SaveNotification(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  // Reads into the rule as it stands (sources are appended), the older key layout included.
  void LoadNotification(const TMemIniFile& aMemIniFile, const std::string& aSection) override;
  // Copies the settings and carries the sources over to this rule's device (same structure),
  // or expands the group pseudo-sources of a template without owner. Raises std::out_of_range
  // when the devices differ in structure (the target is then half filled).
  void Assign(const TNotificationRule& aSource) override;

  // The kind builds and delivers its message; a delivery failure of a disturbance or
  // reassurance notice is journalled by the kind, a Test failure raised.
  virtual void Notify(TNotificationType aNotificationType) = 0;

  // Every source whose object exists in the owner device, in source order.
  std::vector<TResolvedSource> ResolveSources() const;
  // The resolved sources whose state is true, in source order.
  std::vector<TResolvedSource> ActiveEvents() const;
  // The same list with, per parameter and direction, only the most extreme numeric threshold.
  static std::vector<TResolvedSource> WorstThresholds(const std::vector<TResolvedSource>& aEvents);

  // Group pseudo-source N (1 to 9) and the event type it is saved with.
  static TGUID PseudoSource(int aN);
  static TEventType PseudoSourceEventType(int aN);
  // Its label ("Приборы: ошибка" ...), in the current language.
  static std::string PseudoSourceLabel(int aN);

 private:
  // State of a resolved source: 1 true, 0 false, -1 none (the pairing makes no sense).
  static int SourceState(const TResolvedSource& aSource);

  TGUID FGUID;
  std::vector<TEventSource> FSources;
  bool FStrictCondition = false;
  int32_t FToleranceValue = 0;
  TDateTime FCooldown = 5.0 / (24 * 60);
  bool FNormalizationNotification = false;
  std::string FComment;
  // Monotonic time of the last disturbance notice; meaningful while LastEvent() is not 0
  // (starting a poll drops LastEvent and with it the cooldown).
  int64_t FLastEventMonotonic = 0;
};

// Kinds register themselves in their library's registration through this.
template <class T>
void RegisterNotificationKind(const char* aClassName) {
  RegisterNotificationClass(
      {T::ClassIdentifier(), aClassName,
       [](TDevice* aOwner) -> std::shared_ptr<TNotificationRule> { return std::make_shared<T>(aOwner); }});
}

// Event labels shared by the test messages and the settings dialog.
KM_RESOURCESTRING_EXTERN(SNotificationDeviceError);
KM_RESOURCESTRING_EXTERN(SNotificationDeviceWarning);
KM_RESOURCESTRING_EXTERN(SNotificationChannelError);
KM_RESOURCESTRING_EXTERN(SNotificationChannelWarning);
KM_RESOURCESTRING_EXTERN(SNotificationParameterError);
KM_RESOURCESTRING_EXTERN(SNotificationParameterWarning);
KM_RESOURCESTRING_EXTERN(SNotificationThreshold);
KM_RESOURCESTRING_EXTERN(SNotificationThresholdsViolation);
KM_RESOURCESTRING_EXTERN(SNotificationDeviceGroup);

}  // namespace km
