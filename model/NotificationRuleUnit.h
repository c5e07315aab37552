#pragma once
// What a device needs of its notification rules: the rule kinds themselves (event sources,
// tolerance, cooldown, delivery) derive from TNotificationRule in the notifications layer.
// A rule may outlive its device's list while a background send still uses it, hence shared
// ownership.
#include "base/DateUtils.h"
#include "base/GUID.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace km {

class TDevice;
class TMemIniFile;

class TNotificationRule {
 public:
  explicit TNotificationRule(TDevice* aOwner) : FOwner(aOwner) {}
  virtual ~TNotificationRule() = default;
  TNotificationRule(const TNotificationRule&) = delete;
  TNotificationRule& operator=(const TNotificationRule&) = delete;

  // The owning device; nullptr for a rule edited for a group of devices.
  TDevice* Owner() const { return FOwner; }
  void SetOwner(TDevice* aOwner) { FOwner = aOwner; }

  bool Active() const { return FActive.load(); }
  void SetActive(bool aValue) { FActive.store(aValue); }
  // Run-time state, cleared when polling starts (TDevice::DropNotifications).
  int32_t ToleranceCounter() const { return FToleranceCounter.load(); }
  void SetToleranceCounter(int32_t aValue) { FToleranceCounter.store(aValue); }
  // Local time of the last disturbance notice; 0 is long past.
  TDateTime LastEvent() const { return FLastEvent.load(); }
  void SetLastEvent(TDateTime aValue) { FLastEvent.store(aValue); }
  bool NotifyWhenNormalized() const { return FNotifyWhenNormalized.load(); }
  void SetNotifyWhenNormalized(bool aValue) { FNotifyWhenNormalized.store(aValue); }

  // Evaluates the rule once after a poll of the owner (polling thread, device monitor held).
  virtual void Proceed() = 0;
  virtual bool HasRecipients() const { return true; }
  // One-line summary for lists and journal texts.
  virtual std::string Description() const = 0;
  // Writes the section "Notification%d": first "Identifier", then the settings.
  virtual void SaveNotification(TMemIniFile& aMemIniFile, const std::string& aSection) const = 0;
  virtual void LoadNotification(const TMemIniFile& aMemIniFile, const std::string& aSection) = 0;
  // Copies the settings of another rule (never the run-time state).
  virtual void Assign(const TNotificationRule& aSource) = 0;
  // The virtual constructor.
  virtual std::shared_ptr<TNotificationRule> NewInstance(TDevice* aOwner) const = 0;
  // The kind's identifier in the device file.
  virtual TGUID Identifier() const = 0;

 private:
  TDevice* FOwner;
  std::atomic<bool> FActive{true};
  std::atomic<int32_t> FToleranceCounter{0};
  std::atomic<TDateTime> FLastEvent{0};
  std::atomic<bool> FNotifyWhenNormalized{false};
};

struct TNotificationClass {
  TGUID Identifier;
  const char* ClassName;
  std::shared_ptr<TNotificationRule> (*Create)(TDevice* aOwner);
};

// Appends a rule kind (its library's Register…Classes() call).
void RegisterNotificationClass(const TNotificationClass& aClass);
// The first registered kind with that identifier, in registration order; nullptr if none.
const TNotificationClass* FindNotificationClass(const TGUID& aIdentifier);

}  // namespace km
