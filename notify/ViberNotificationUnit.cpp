/*
 * Gives Viber notifications their fixed class GUID and the process-wide client.
 */
#include "notify/ViberNotificationUnit.h"

#include "notify/ViberClientUnit.h"

namespace km {

TGUID TViberNotification::ClassIdentifier() { return StringToGUID("{A570222F-F12F-45AD-AC43-58A1B6B2946B}"); }

// Looked up anew on each call, so it can be null.
std::shared_ptr<TMessengerClient> TViberNotification::Client() const { return GlobalViberClient(); }

}  // namespace km
