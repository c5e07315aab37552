/*
 * Plays the sound for a device's notification and records its queuing and failure in the journal.
 */
#include "notify/SoundNotificationUnit.h"

#include "model/DeviceUnit.h"
#include "model/JournalUnit.h"
#include "notify/SoundClientUnit.h"

#include <stdexcept>

namespace km {

TGUID TSoundNotification::ClassIdentifier() { return StringToGUID("{EE696296-5905-4C52-A29D-27C75A054DA0}"); }

void TSoundNotification::Notify(TNotificationType aNotificationType) {
  const bool test = aNotificationType == TNotificationType::Test;
  try {
    if (!test && Journal && Owner()) Journal->JournalNotificationQueued(*Owner(), *this);
    std::shared_ptr<TSoundClient> client = GlobalSoundClient();
    // Without an installed client a temporary one reads the sound file for this call.
    if (!client) client = std::make_shared<TSoundClient>();
    client->PlaySound();
  } catch (const std::exception& e) {
    // A test passes its failure to the caller; otherwise it ends in the journal.
    if (test) throw;
    if (Journal && Owner()) Journal->JournalNotificationException(*Owner(), *this, e.what());
  }
}

}  // namespace km
