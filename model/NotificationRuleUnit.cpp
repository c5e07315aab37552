#include "model/NotificationRuleUnit.h"

#include "model/ClassRegistry.h"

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
