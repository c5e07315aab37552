/*
 * Supplies the Telegram notification kind's identifier and its client, looked up anew on each call
 * and possibly null.
 */
#include "notify/TelegramNotificationUnit.h"

#include "notify/TelegramClientUnit.h"

namespace km {

TGUID TTelegramNotification::ClassIdentifier() { return StringToGUID("{D0D3AEFD-BE92-428B-9613-ED07A246D25E}"); }

std::shared_ptr<TMessengerClient> TTelegramNotification::Client() const { return GlobalTelegramClient(); }

}  // namespace km
