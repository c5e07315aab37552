#pragma once
// The poll cycle of a device: one poll around the class's ReadDevice, and the export and
// notification steps the polling thread runs after it. They run on the polling thread under the
// device's monitor. (OnStartPoll and OnEndPoll are the device's virtual operations.)
#include <map>
#include <string>

namespace km {

class TDevice;
class TVisualObject;

// Raises what ReadDevice or a later step raises, after its clean-up.
void PollDevice(TDevice& aDevice);
void ProceedCalculatedVariables(TDevice& aDevice);
// The data come through a terminal that gathers them elsewhere and may be older than the poll.
bool CanDataBeOutdated(const TDevice& aDevice);
// The texts that are not empty of the device, its channels and parameters, by object.
using TStatusStrings = std::map<const TVisualObject*, std::string>;
TStatusStrings ErrorStrings(const TDevice& aDevice);
TStatusStrings WarningStrings(const TDevice& aDevice);
// Journals what changed since the snapshot: a new text, a changed one and a cleared one.
void JournalErrorChanges(const TDevice& aDevice, const TStatusStrings& aErrorStrings);
void JournalWarningChanges(const TDevice& aDevice, const TStatusStrings& aWarningStrings);
void ProceedDataExport(TDevice& aDevice);
bool MQTTDataExportAllowed(const TDevice& aDevice);
void ProceedNotifications(TDevice& aDevice);

}  // namespace km
