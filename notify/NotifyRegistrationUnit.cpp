/*
 * Fills the registries that the notification library depends on, in one pass per process. The
 * communication layer goes first, then the modules' English texts, then the notification kinds
 * with their factories. A new module with texts needs a declaration and a call here, and a new
 * kind needs its own line at the end.
 */
#include "notify/NotifyRegistrationUnit.h"

#include "comm/CommRegistrationUnit.h"
#include "notify/CommandLineNotificationUnit.h"
#include "notify/EmailNotificationUnit.h"
#include "notify/SMSNotificationUnit.h"
#include "notify/SoundNotificationUnit.h"
#include "notify/TelegramNotificationUnit.h"
#include "notify/ViberNotificationUnit.h"

#include <mutex>

namespace km {

// Defined by the modules whose English texts they register.
void RegisterEmailNotificationTexts();
void RegisterNotificationTexts();
void RegisterSMTPClientTexts();
void RegisterSoundClientTexts();
void RegisterHTTPSClientTexts();
void RegisterRecipientsNotificationTexts();
void RegisterTelegramClientTexts();
void RegisterViberClientTexts();
void RegisterGSMClientTexts();
void RegisterSMSNotificationTexts();
void RegisterCommandLineNotificationTexts();

void RegisterNotifyClasses() {
  static std::once_flag once;
  // A caller on another thread waits here until the first pass has finished, so it returns with
  // the registration complete. If the pass throws, the flag stays unset and the next call runs the
  // whole body again.
  std::call_once(once, [] {
    RegisterCommClasses();

    RegisterEmailNotificationTexts();
    RegisterNotificationTexts();
    RegisterSMTPClientTexts();
    RegisterSoundClientTexts();
    RegisterHTTPSClientTexts();
    RegisterRecipientsNotificationTexts();
    RegisterTelegramClientTexts();
    RegisterViberClientTexts();
    RegisterGSMClientTexts();
    RegisterSMSNotificationTexts();
    RegisterCommandLineNotificationTexts();

    // Sound, e-mail, SMS, Telegram, Viber, command line: the others join as they are built.
    RegisterNotificationKind<TSoundNotification>("TSoundNotification");
    // The template argument supplies the identifier and the factory, so the kind must be
    // constructible from a TDevice pointer.
    RegisterNotificationKind<TEmailNotification>("TEmailNotification");
    RegisterNotificationKind<TSMSNotification>("TSMSNotification");
    RegisterNotificationKind<TTelegramNotification>("TTelegramNotification");
    RegisterNotificationKind<TViberNotification>("TViberNotification");
    RegisterNotificationKind<TCommandLineNotification>("TCommandLineNotification");
  });
}

}  // namespace km
