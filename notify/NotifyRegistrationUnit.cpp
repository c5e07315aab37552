#include "notify/NotifyRegistrationUnit.h"

#include "comm/CommRegistrationUnit.h"
#include "notify/EmailNotificationUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterEmailNotificationTexts();
void RegisterNotificationTexts();
void RegisterSMTPClientTexts();

void RegisterNotifyClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterCommClasses();

    RegisterEmailNotificationTexts();
    RegisterNotificationTexts();
    RegisterSMTPClientTexts();

    // Sound, e-mail, SMS, Telegram, Viber, command line: the others join as they are built.
    RegisterNotificationKind<TEmailNotification>("TEmailNotification");
  });
}

}  // namespace km
