#include "model/NotificationRuleUnit.h"

#include "base/ClassRegistry.h"

namespace km {

namespace {
TClassRegistry<TNotificationClass>& NotificationClasses() {
  static TClassRegistry<TNotificationClass> registry;
  return registry;
}
}  // namespace

void RegisterNotificationClass(const TNotificationClass& aClass) { NotificationClasses().Register(aClass); }

const TNotificationClass* FindNotificationClass(const TGUID& aIdentifier) {
  return NotificationClasses().Find(aIdentifier);
}

}  // namespace km
