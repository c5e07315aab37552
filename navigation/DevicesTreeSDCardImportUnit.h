#pragma once
// The root menu's import of an instrument's statistics from an SD card: the card names its
// instrument by its technological number (the drive's volume label, or for an unlabelled card the
// first bytes of its first sector); the window reads it only into a device of its own whose model
// writes a card. Without widgets: the operator is asked through the operator dialogs.
#include "platform/ResourceString.h"

#include <string>
#include <string_view>

namespace km {

class TDevicesTreeFrame;
class TKavexDevice;

// Exactly eight characters, each a digit '0' to '9'.
bool IsCardTechNumber(std::string_view aText);
// The instrument of the window with that number that writes a card; raises the window's
// refusal naming the number otherwise.
TKavexDevice& CardOwnerDevice(const TDevicesTreeFrame& aFrame, const std::string& aTechNumber);
// The whole flow: the right and the window's access, the drive picker, the owner, the file, and
// the instrument's background reader started. Cancelling a picker ends it silently; every
// refusal raises with its message.
void ReadStatisticFromSDCard(const TDevicesTreeFrame& aFrame);

void RegisterDevicesTreeSDCardImportTexts();

KM_RESOURCESTRING_EXTERN(SReadStatisticFromSDCardMenuItemText);

}  // namespace km
