/*
 * Keeps the process-wide list of notification rule kinds, found by GUID.
 */
#include "model/NotificationRuleUnit.h"

#include "base/ClassRegistry.h"

namespace km {

namespace {
TClassRegistry<TNotificationClass, &TNotificationClass::Identifier>& NotificationClasses() {
  // Built on first use, so a registration during another file's static initialization already
  // finds it.
  static TClassRegistry<TNotificationClass, &TNotificationClass::Identifier> registry;
  return registry;
}
}  // namespace

void RegisterNotificationClass(const TNotificationClass& aClass) { NotificationClasses().Register(aClass); }

const TNotificationClass* FindNotificationClass(const TGUID& aIdentifier) {
  return NotificationClasses().Find(aIdentifier);
}

}  // namespace km
