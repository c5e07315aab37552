#pragma once
// The event journal: every subsystem reports what happened through the Journal… methods of the
// process-wide TJournal; each call queues one entry at once on the caller's thread, and the
// journal's own writer thread stores the entries in "journal.sqlite3", table Events, and then
// hands them to the main thread's callback.
//
// The writer outlives a failing database: entries that cannot be written stay queued (up to a
// bound) and are retried with growing pauses; the failure is reported once per outage through
// the callback as an entry that is not stored.
#include "base/GUID.h"
#include "base/LanguageManagerUnit.h"
#include "base/SQLiteConnectionUnit.h"
#include "model/ThresholdUnit.h"
#include "platform/SystemLog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace km {

class IAttachableFrame;
class IGUIDAble;
class TChannel;
class TDevice;
class TNotificationRule;
class TParameter;
class TUser;

// A device's notification rule as the journal names them, kept for an outcome known only when the
// device or the rule may be gone (a document opener that ends later).
struct TJournalNotificationSource {
  TJournalNotificationSource(const TDevice& aDevice, const TNotificationRule& aNotification);
  TGUID Device;
  std::string DeviceName;
  std::string TechNumber;
  std::string Description;
};

struct TJournalEntry {
  enum class TSeverity : uint8_t { Info = 0, Warning = 1, Error = 2 };

  // Milliseconds since the Unix epoch (UTC), whole seconds.
  int64_t Timestamp = 0;
  TGUID Source;
  TGUID User;
  TSeverity Severity = TSeverity::Info;
  std::string Text;

  TJournalEntry() = default;
  // Now, with no source and no user.
  TJournalEntry(TSeverity aSeverity, std::string aText);
  static TJournalEntry Create(TSeverity aSeverity, std::string aText) {
    return TJournalEntry(aSeverity, std::move(aText));
  }
};

class TJournal : public IThresholdJournal {
 public:
  using TSeverity = TJournalEntry::TSeverity;
  using TJournalEventCallback = std::function<void(const TJournalEntry& aJournalEntry)>;

  static constexpr size_t DefaultQueueLimit = 100000;

  // The connection is created closed and the writer is not running until InitializeJournal.
  TJournal();
  // Stops the writer, which first writes everything still queued, and closes the database.
  ~TJournal() override;
  TJournal(const TJournal&) = delete;
  TJournal& operator=(const TJournal&) = delete;

  // The journal's connection; the journal window runs its queries on it.
  TSQLiteConnection& FDConnection() { return FConnection; }

  // Runs on the main thread for every written entry, in order, after its batch is written.
  void SetJournalEventCallback(TJournalEventCallback aCallback);
  TJournalEventCallback JournalEventCallback() const;

  // Runs on the producer's thread for every entry as it is queued, before any write: the
  // service's copy to the system log does not wait for (or depend on) the database. It also gets
  // the notice that the database cannot be written. Must be quick and safe on any thread.
  void SetJournalSink(TJournalEventCallback aSink);

  // Opens DatabaseFile (created when missing), creates the table Events and its index when the
  // table is missing, and starts the writer. Raises when the file cannot be opened or the table
  // cannot be created; the writer is started all the same and keeps trying the file as after
  // any later failure, so the entries wait rather than being lost for the whole run.
  void InitializeJournal();
  static std::string DatabaseFile();
  std::unique_ptr<TSQLiteBackup> CreateFDSQLiteBackup();

  // Limits of the writer's patience: the pause after the first failed write, doubled after each
  // further failure up to aLongest.
  void SetRetryDelays(std::chrono::milliseconds aFirst, std::chrono::milliseconds aLongest);
  // Entries kept waiting while the database cannot be written (besides the batch being
  // retried, itself taken from the queue); beyond it the oldest waiting ones are dropped and
  // their number journalled once writing works again.
  void SetQueueLimit(size_t aLimit);
  // Entries queued or being written (a pending note of lost entries counts as one).
  size_t PendingCount() const;
  // The database cannot be written now: it could not be opened at the start, or the writer's
  // last try failed and it waits to try again. Any thread.
  bool WriteFails() const { return FWriteFails.load(); }
  // Waits until every entry queued so far is written or dropped; false on time-out.
  bool WaitUntilWritten(std::chrono::milliseconds aTimeout);

  // Queues one entry; any thread, never waits for the database.
  void AddEntry(const TGUID& aSource, const std::string& aText, const TUser* aUser, TSeverity aSeverity);
  void AddEntry(const std::string& aText, TSeverity aSeverity, const TUser* aUser);
  // Source = the object's GUID (device, channel, parameter, threshold, window).
  void AddEntry(const IGUIDAble& aGUIDAble, const std::string& aText, const TUser* aUser, TSeverity aSeverity);

  // Program, service, users and windows
  void JournalApplicationStarted(const TUser* aUser);
  void JournalApplicationStopped(const TUser* aUser);
  void JournalServiceStarted();
  void JournalServiceStopped();
  void JournalUserLoggedIn(const TUser* aUser);
  void JournalUserListChanged(const TUser* aUser);
  void JournalUserListSaveException(const std::string& aMessage);
  void JournalAttachableFrameAdded(const IAttachableFrame& aAttachableFrame, const TUser* aUser);
  void JournalAttachableFrameDeleted(const IAttachableFrame& aAttachableFrame, const TUser* aUser);
  void JournalAttachableFrameSettingsChanged(const IAttachableFrame& aAttachableFrame, const std::string& aComment,
                                             const TUser* aUser);
  void JournalAttachableFrameError(const IAttachableFrame& aAttachableFrame, const std::string& aComment);

  // Clients, servers and their settings
  void JournalSMTPSettingsChanged(const TUser* aUser);
  void JournalGSMSettingsChanged(const TUser* aUser);
  void JournalTelegramSettingsChanged(const TUser* aUser);
  void JournalViberSettingsChanged(const TUser* aUser);
  void JournalMQTTSettingsChanged(const TUser* aUser);
  void JournalWebServerStarted(int aPort, const TUser* aUser);
  void JournalWebServerStopped(const TUser* aUser);
  void JournalWebServerSettingsChanged(const TUser* aUser);
  void JournalWebServerException(const std::string& aMessage);
  void JournalWebServerUserLoggedIn(const TUser* aUser);
  void JournalWebServerUserLoggedOut(const TUser* aUser);
  // A login whose credentials matched no user (the name as the client sent it).
  void JournalWebServerLoginFailed(const std::string& aName, const std::string& aAddress);
  void JournalTCPServerStarted(int aPort, const TUser* aUser);
  void JournalTCPServerStopped(const TUser* aUser);
  void JournalTCPServerSettingsChanged(const TUser* aUser);
  void JournalTCPServerException(const std::string& aMessage);
  void JournalKavexPassiveJSONUDPServerStarted(int aPort);
  void JournalKavexPassiveJSONUDPServerStopped();
  void JournalKavexPassiveJSONUDPServerException(const std::string& aMessage);
  void JournalOPCServerStarted();
  void JournalOPCServerStopped();
  void JournalOPCServerSettingsChanged(const TUser* aUser);
  void JournalOPCServerUserLoggedIn(const TUser* aUser);
  void JournalOPCServerUserLoggedOut(const TUser* aUser);
  void JournalOPCServerShutdown(const TDevice& aDevice, const std::string& aReason);
  void JournalAutobackupSettingsChanged(const TUser* aUser);
  void JournalMQTTClientException(const std::string& aMessage);

  // Notifications
  void JournalNotificationQueued(const TDevice& aDevice, const TNotificationRule& aNotification);
  void JournalNotificationException(const TDevice& aDevice, const TNotificationRule& aNotification,
                                    const std::string& aMessage);
  void JournalNotificationException(const TJournalNotificationSource& aSource, const std::string& aMessage);
  void JournalNotificationRecipientsListNotFound(const TDevice& aDevice, const TNotificationRule& aNotification);
  void JournalNotificationEmptyRecipientsList(const TDevice& aDevice, const TNotificationRule& aNotification);

  // Devices
  void JournalDevicePollStarted(const TDevice& aDevice, const TUser* aUser);
  void JournalDevicePollStopped(const TDevice& aDevice, const TUser* aUser);
  void JournalDeviceAdded(const TDevice& aDevice, const TUser* aUser);
  void JournalDeviceDeleted(const TDevice& aDevice, const TUser* aUser);
  void JournalDeviceCommonSettingsChanged(const TDevice& aDevice, const TUser* aUser);
  void JournalDeviceExchangeSettingsChanged(const TDevice& aDevice, const TUser* aUser);
  void JournalDeviceNotificationsSettingsChanged(const TDevice& aDevice, const TUser* aUser);
  void JournalDeviceDataExportSettingsChanged(const TDevice& aDevice, const TUser* aUser);
  void JournalDeviceActivityChanged(const TDevice& aDevice, const TUser* aUser);
  void JournalDeviceMoved(const TDevice& aDevice, const std::string& aOldDevicesTreeFrameCaption,
                          const std::string& aNewDevicesTreeFrameCaption, const TUser* aUser);
  void JournalDeviceConfigurationChanged(const TDevice& aDevice, const std::string& aText, const TUser* aUser);
  void JournalDeviceStatisticRead(const TDevice& aDevice, const TUser* aUser);
  void JournalDeviceStatisticDownloaded(const TDevice& aDevice, const TUser* aUser);
  void JournalDeviceStoreDownloaded(const TDevice& aDevice, const TUser* aUser);
  void JournalRemoteDeviceStructureSynchronized(const TDevice& aDevice, const TUser* aUser);
  // A remote structure whose table would need aColumns columns, more than SQLite's aMaximalColumns.
  void JournalRemoteDeviceStructureRefused(const TDevice& aDevice, int aColumns, int aMaximalColumns);
  // The period's ends in Unix milliseconds, shown as local date and time.
  void JournalRemoteDeviceStatisticSynchronized(const TDevice& aDevice, int64_t aStartTimestamp, int64_t aEndTimestamp,
                                                const TUser* aUser);
  void JournalDeviceStartPollError(const TDevice& aDevice, const std::string& aMessage);
  void JournalDeviceStartPollWarning(const TDevice& aDevice, const std::string& aMessage);
  // A poll period read from a device file outside the settings' range; aMessage tells the change.
  void JournalDevicePollPeriodOutOfRange(const TDevice& aDevice, const std::string& aMessage);
  void JournalDeviceStartPollException(const TDevice& aDevice, const std::string& aMessage);
  void JournalDeviceEndPollException(const TDevice& aDevice, const std::string& aMessage);
  void JournalDevicePollException(const TDevice& aDevice, const std::string& aMessage);
  // A poll succeeds again after failures journalled (once) with the one above.
  void JournalDevicePollRestored(const TDevice& aDevice);
  void JournalDeviceDatabaseInitializationException(const TDevice& aDevice, const std::string& aMessage);
  void JournalDeviceDatabaseException(const TDevice& aDevice, const std::string& aMessage);
  // The device's database is written again after an outage journalled with the one above.
  void JournalDeviceDatabaseRestored(const TDevice& aDevice);
  // The device's database was found damaged (aMessage, SQLite's words), renamed from aFile to
  // aAsideFile with its log files, and a new one made in its place.
  void JournalDeviceDatabaseSetAside(const TDevice& aDevice, const std::string& aMessage, const std::string& aFile,
                                     const std::string& aAsideFile);
  void JournalDeviceNotificationsException(const TDevice& aDevice, const std::string& aMessage);
  void JournalDeviceDataExportException(const TDevice& aDevice, const std::string& aMessage);

  // Channels and parameters
  void JournalChannelAdded(const TChannel& aChannel, const TUser* aUser);
  void JournalChannelDeleted(const TChannel& aChannel, const TUser* aUser);
  void JournalChannelSettingsChanged(const TChannel& aChannel, const TUser* aUser);
  void JournalChannelActivityChanged(const TChannel& aChannel, const TUser* aUser);
  void JournalParameterAdded(const TParameter& aParameter, const TUser* aUser);
  void JournalParameterDeleted(const TParameter& aParameter, const TUser* aUser);
  void JournalParameterCommonSettingsChanged(const TParameter& aParameter, const TUser* aUser);
  void JournalParameterThresholdsSettingsChanged(const TParameter& aParameter, const TUser* aUser);
  void JournalParameterCalculationSettingsChanged(const TParameter& aParameter, const TUser* aUser);
  void JournalParameterReadSettingsChanged(const TParameter& aParameter, const TUser* aUser);
  void JournalParameterOPCSettingsChanged(const TParameter& aParameter, const TUser* aUser);
  void JournalParameterActivityChanged(const TParameter& aParameter, const TUser* aUser);
  // Severity by the threshold's significance: low Info, medium Warning, high Error.
  void JournalParameterThresholdViolated(TParameter& aParameter, TThreshold& aThreshold) override;
  void JournalParameterThresholdNormalized(TParameter& aParameter, TThreshold& aThreshold) override;

  // Error and warning states
  void JournalDeviceError(const TDevice& aDevice);
  void JournalDeviceErrorChanged(const TDevice& aDevice);
  void JournalDeviceWarning(const TDevice& aDevice);
  void JournalDeviceWarningChanged(const TDevice& aDevice);
  void JournalChannelError(const TChannel& aChannel);
  void JournalChannelErrorChanged(const TChannel& aChannel);
  void JournalChannelWarning(const TChannel& aChannel);
  void JournalChannelWarningChanged(const TChannel& aChannel);
  void JournalParameterError(const TParameter& aParameter);
  void JournalParameterErrorChanged(const TParameter& aParameter);
  void JournalParameterWarning(const TParameter& aParameter);
  void JournalParameterWarningChanged(const TParameter& aParameter);

  // Autoreports (given the autoreport's window), backups and the scheduler
  void JournalAutoreportStart(const IAttachableFrame& aAutoreportFrame);
  void JournalAutoreportSuccess(const IAttachableFrame& aAutoreportFrame);
  void JournalAutoreportException(const IAttachableFrame& aAutoreportFrame, const std::string& aMessage);
  void JournalAutoreportRecipientsListNotFound(const IAttachableFrame& aAutoreportFrame);
  void JournalAutoreportEmptyRecipientsList(const IAttachableFrame& aAutoreportFrame);
  void JournalBackupStart(const TUser* aUser);
  void JournalBackupSuccess(const std::string& aBackupFile);
  void JournalBackupAbort(const TUser* aUser);
  void JournalBackupException(const std::string& aMessage);
  // aBackupDateTime: local date and time (days since 1899-12-30).
  void JournalRestoreSuccess(const TUser* aUser, double aBackupDateTime);
  void JournalSchedulerException(const std::string& aMessage);

 private:
  // What the writer and the main-thread hand-overs share; outlives the journal while a
  // hand-over is still queued on the main thread.
  struct TShared {
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<TJournalEntry> Queue;
    size_t InFlight = 0;  // taken from the queue, not yet written
    size_t Dropped = 0;   // lost to the queue limit since the last report
    bool Terminated = false;
    bool HandedOver = false;
    TJournalEventCallback Callback;
    TJournalEventCallback Sink;
  };

  void Execute();
  // Opens the file and makes the table and its index when missing. A damaged file is set aside
  // and a new one made; the notice to write first in it is returned.
  std::optional<TJournalEntry> OpenDatabase();
  // The notice of the file set aside; none when the other program had set it aside first (its
  // own notice is in the new journal then, which is opened).
  std::optional<TJournalEntry> SetDatabaseAside(const std::string& aReason);
  // One transaction of the first aCount entries.
  void WriteChunk(const std::deque<TJournalEntry>& aEntries, size_t aCount);
  // aNotice ahead of aEntries, told to the sink; returns the one entry added.
  size_t PutFirst(std::deque<TJournalEntry>& aEntries, TJournalEntry aNotice);
  void Sink(const TJournalEntry& aEntry);
  // Writes the entries in order, moving the written ones to aWritten (when given); raises on
  // failure, leaving every entry not yet committed in aEntries.
  void WriteEntries(std::deque<TJournalEntry>& aEntries, std::vector<TJournalEntry>* aWritten);
  void WriteEntry(const TJournalEntry& aEntry);
  void HandOver(const TJournalEntry& aEntry);
  void Enqueue(TJournalEntry aEntry);
  // One entry whose text is a resource filled with the object's placeholders.
  void DeviceEntry(const TResourceString& aText, const TDevice& aDevice, const TUser* aUser, TSeverity aSeverity);
  void DeviceMessageEntry(const TResourceString& aText, const TDevice& aDevice, const std::string& aMessage,
                          TSeverity aSeverity);
  void ChannelEntry(const TResourceString& aText, const TChannel& aChannel, const TUser* aUser, TSeverity aSeverity);
  void ParameterEntry(const TResourceString& aText, const TParameter& aParameter, const TUser* aUser,
                      TSeverity aSeverity);
  void FrameEntry(const TResourceString& aText, const IAttachableFrame& aAttachableFrame, const TUser* aUser,
                  TSeverity aSeverity);

  TSQLiteConnection FConnection;
  std::shared_ptr<TShared> FShared = std::make_shared<TShared>();
  std::thread FThread;
  std::chrono::milliseconds FFirstRetryDelay{1000};
  std::chrono::milliseconds FLongestRetryDelay{60000};
  size_t FQueueLimit = DefaultQueueLimit;
  // The writer opens the file itself: it could not be opened when the journal was initialized.
  std::atomic<bool> FOpenByWriter{false};
  std::atomic<bool> FWriteFails{false};
};

// A sink's step (SetJournalSink): while the journal cannot be written, its warnings and errors go
// to the system log under aIdentity, so that what happens is kept somewhere; they are written
// into the journal as well once it can be written again. The failure itself is one error entry
// per outage, so it reaches the system log once.
void CopyToSystemLogWhileJournalFails(const TJournalEntry& aEntry, const TSystemLogIdentity& aIdentity);

// The process-wide journal, created by the application shell and the service after the users.
extern std::unique_ptr<TJournal> Journal;

// The text the shell shows (not stored) when the journal can no longer work, with the cause.
std::string JournalCriticalErrorText(const std::string& aMessage);

}  // namespace km
