// What a device does when a polling thread takes it and lets it go. The poll cycle module
// completes these with the journal entries, the preparation of calculated parameters and the
// MQTT exporter.
#include "model/DeviceUnit.h"

#include "platform/Clock.h"

namespace km {

void TDevice::OnStartPoll(TDeviceCommunicationThread*) {
  SetLastPoll(0);
  FirstPollEvent().ResetEvent();
  SetCurrentDataTimestamp(0);
  SetPollCounter(0);
  SetNextDatabaseWrite(UnixMsToLocalDateTime(NowUnixMs()));
  DropErrors();
  DropNotifications();
  DropThresholds();
  SynchronizedUpdateVisualDelegates();
}

void TDevice::OnEndPoll() { SynchronizedUpdateVisualDelegates(); }

}  // namespace km
