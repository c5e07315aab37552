#pragma once
// The base of every device class: identity, settings, channels, notification rules, statistics
// writing, the link and the database connection, and the virtual operations device classes
// fill in. The device object is also the monitor of its own state: the polling thread holds
// Monitor() for a whole poll, and whoever changes settings, terminal or structure while the
// device may be polled holds it too.
#include "model/CommunicationTerminalInterfaceUnit.h"
#include "base/DateUtils.h"
#include "model/DeviceAliasUnit.h"
#include "model/DevicePollingPoolUnit.h"
#include "model/DeviceTypeUnit.h"
#include "base/GUID.h"
#include "base/LanguageManagerUnit.h"
#include "model/MenuDescriptionUnit.h"
#include "base/OwnedListUnit.h"
#include "base/SharedValue.h"
#include "model/StatusTexts.h"
#include "model/VisualDelegateUnit.h"
#include "platform/Monitor.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace km {

class TChannel;
class TParameter;
class TThreshold;
class TSchedule;
class TMemIniFile;
class TNotificationRule;
// The polling thread of the communication layer, which builds on this one: only referred to here.
class TDeviceCommunicationThread;
// The device's measurement-database connection, made and used by the database module.
class TSQLiteConnection;

// The parameter families whose generic devices (maker's protocol, Modbus, OPC) let the operator
// define parameters freely; such parameters are neither fixed nor undeletable.
enum class TGenericParameterFamily { None, Kavex, Modbus, OPC };

class TDevice;
// Declared with the device list, which opens the databases of the devices it loads.
bool DeviceDatabaseReady(const TDevice& aDevice);
// Declared with the device list, whose finders index the devices by GUID and tech number.
void DeviceKeysChanged();
// Declared with the device list: moved by every change of what the servers list (the windows,
// their captions and devices; the devices' names, tech numbers, activity and links) and by every
// lock of a device's monitor not taken quietly, under which links are edited in place.
std::atomic<uint64_t>& DeviceListingEdition();
void DeviceListingChanged();

// The error flag and texts of one poll (and AppendError, AppendWarning) come from TStatusTexts.
class TDevice : public TVisualObject, public TStatusTexts {
 public:
  enum class TWriteStatisticPattern : int { wspAll = 0, wspEveryX = 1, wspBySchedule = 2 };
  // The origin of a stored row.
  enum class TDataSource : int { dsRealTime = 0, dsAutomaticStatistic = 1, dsManualStatistic = 2 };

  // New random GUID, Active true, everything else zero, false or empty. The menus are made on
  // first use (through the virtual creators, which a constructor cannot reach).
  TDevice();
  // A shared device is freed through the list's deleter (MakeDeviceRef), which stops its polling
  // first; the destructor's own detach comes after the derived classes' destructors, too late to
  // keep a running turn away from them, and is only the last resort of a device owned otherwise.
  // Takes the device out of its polling thread, frees the channels in list order, calls Deattach
  // on the delegates from last to first, frees the rules, menus, connection and schedules.
  ~TDevice() override;

  TGUID GetGUID() const override { return FGUID; }
  TGUID GUID() const { return FGUID; }
  void SetGUID(const TGUID& aGUID) {
    FGUID = aGUID;
    PollingLinksChanged();
    DeviceKeysChanged();
  }

  // Lock order, the one every thread keeps: the device's monitor first, then its database
  // connection's monitor (FDConnection()->Monitor()), then the journal's connection. Whoever
  // holds a connection's monitor (a transaction) never waits for a device's monitor: a poll
  // holds the device's for its whole turn and takes the connection's to write its row.
  TMonitor& Monitor() const { return FMonitor; }

  std::string Name() const { return FName.Get(); }
  void SetName(std::string aValue) {
    FName.Set(std::move(aValue));
    DeviceListingChanged();
  }
  std::string TechNumber() const { return FTechNumber.Get(); }
  void SetTechNumber(std::string aValue) {
    FTechNumber.Set(std::move(aValue));
    DeviceKeysChanged();
  }
  // "%s [%s]" of Name and TechNumber.
  std::string NameAndTechNumber() const;

  int64_t PollPeriod() const { return FPollPeriod.load(); }
  void SetPollPeriod(int64_t aValue) { FPollPeriod.store(aValue); }
  int64_t LastPoll() const { return FLastPoll.load(); }
  void SetLastPoll(int64_t aValue) { FLastPoll.store(aValue); }
  int64_t CurrentDataTimestamp() const { return FCurrentDataTimestamp.load(); }
  void SetCurrentDataTimestamp(int64_t aValue) { FCurrentDataTimestamp.store(aValue); }
  int64_t DatabaseTimestamp() const { return FDatabaseTimestamp.load(); }
  void SetDatabaseTimestamp(int64_t aValue) { FDatabaseTimestamp.store(aValue); }

  bool WriteStatistic() const { return FWriteStatistic.load(); }
  void SetWriteStatistic(bool aValue) { FWriteStatistic.store(aValue); }
  TWriteStatisticPattern WriteStatisticPattern() const { return FWriteStatisticPattern.load(); }
  void SetWriteStatisticPattern(TWriteStatisticPattern aValue) { FWriteStatisticPattern.store(aValue); }
  int64_t WriteStatisticPeriod() const { return FWriteStatisticPeriod.load(); }
  void SetWriteStatisticPeriod(int64_t aValue) { FWriteStatisticPeriod.store(aValue); }
  // Owned schedules of wspBySchedule; changed only under the monitor.
  std::vector<std::unique_ptr<TSchedule>>& WriteStatisticSchedule() { return FWriteStatisticSchedule; }
  const std::vector<std::unique_ptr<TSchedule>>& WriteStatisticSchedule() const { return FWriteStatisticSchedule; }
  // Local time of the next due row of wspEveryX.
  TDateTime NextDatabaseWrite() const { return FNextDatabaseWrite.load(); }
  void SetNextDatabaseWrite(TDateTime aValue) { FNextDatabaseWrite.store(aValue); }

  bool Autostart() const { return FAutostart.load(); }
  void SetAutostart(bool aValue) { FAutostart.store(aValue); }
  bool Active() const { return FActive.load(); }
  void SetActive(bool aValue) {
    FActive.store(aValue);
    DeviceListingChanged();
  }
  bool PollInProcess() const { return FPollInProcess.load(); }
  void SetPollInProcess(bool aValue) { FPollInProcess.store(aValue); }
  int32_t PollCounter() const { return FPollCounter.load(); }
  void SetPollCounter(int32_t aValue) { FPollCounter.store(aValue); }
  // Manual reset; reset when polling starts, signalled at the end of every poll.
  TEvent& FirstPollEvent() const { return FFirstPollEvent; }

  // The polling thread that serves the device; nullptr when it is not polled.
  TDeviceCommunicationThread* DeviceCommunicationThread() const { return FDeviceCommunicationThread.load(); }
  void SetDeviceCommunicationThread(TDeviceCommunicationThread* aThread) { FDeviceCommunicationThread.store(aThread); }
  bool IsExchangeUp() const { return DeviceCommunicationThread() != nullptr; }

  // The link; nullptr when the class needs none. Replaced only under the monitor.
  ICommunicationTerminalRef CommunicationTerminal() const { return FCommunicationTerminal.Get(); }
  void SetCommunicationTerminal(ICommunicationTerminalRef aTerminal) {
    FCommunicationTerminal.Set(std::move(aTerminal));
    DeviceListingChanged();
    PollingLinksChanged();
    OnCommunicationTerminalChanged();
  }

  // Owned channels in display and file order; changed only under the monitor.
  const TOwnedList<TChannel>& Channels() const { return FChannels; }
  TChannel* AddChannel(std::unique_ptr<TChannel> aChannel);
  TChannel* InsertChannel(size_t aIndex, std::unique_ptr<TChannel> aChannel);
  std::unique_ptr<TChannel> ExtractChannel(const TChannel* aChannel);
  // All parameters of all channels, channel by channel.
  std::vector<TParameter*> Parameters() const;
  std::vector<TParameter*> MeasuredParameters() const;
  std::vector<TParameter*> CalculatedParameters() const;
  // The thresholds of every parameter, in that order.
  std::vector<TThreshold*> Thresholds() const;

  // Owned rules in order; changed only under the monitor.
  const std::vector<std::shared_ptr<TNotificationRule>>& Notifications() const { return FNotifications; }
  TNotificationRule* AddNotification(std::shared_ptr<TNotificationRule> aRule);
  void RemoveNotification(const TNotificationRule* aRule);
  void ClearNotifications();

  bool DataExportMQTT() const { return FDataExportMQTT.load(); }
  void SetDataExportMQTT(bool aValue) { FDataExportMQTT.store(aValue); }
  int32_t DataExportMQTTQoS() const { return FDataExportMQTTQoS.load(); }
  void SetDataExportMQTTQoS(int32_t aValue) { FDataExportMQTTQoS.store(aValue); }
  // Whether the refusal of a tech number unfit for a topic was journalled since polling started.
  bool MQTTTopicRefusalJournalled() const { return FMQTTTopicRefusalJournalled.load(); }
  // Sets the flag and answers what it was.
  bool ExchangeMQTTTopicRefusalJournalled(bool aValue) { return FMQTTTopicRefusalJournalled.exchange(aValue); }

  // The device's command menus (main thread only).
  TPopupMenu& DeviceControlPopupMenu();
  TPopupMenu& DeviceAdditionalPopupMenu();

  // The measurement-database connection (set by the database module). The start opens the
  // databases beside the devices' first polls: whoever asks for the connection of one not opened
  // yet gets it opened first (DeviceDatabaseReady).
  std::shared_ptr<TSQLiteConnection> FDConnection() const {
    DeviceDatabaseReady(*this);
    return FFDConnection.Get();
  }
  void SetFDConnection(std::shared_ptr<TSQLiteConnection> aConnection) { FFDConnection.Set(std::move(aConnection)); }
  // Closes the connection as it is, opening nothing (a stop closes many side by side), its rows
  // copied into the database file first: the file alone holds them all.
  void CloseFDConnection();

  std::string CommentFieldName() const;

  // An outage of the measurement database (database module): it could not be opened or written,
  // the outage is journalled, and live rows reopen it at RetryAt at the earliest, the pause
  // growing from failure to failure; each poll meanwhile warns of it, naming File and the
  // Reason of the failure that began it. Guarded by the connection's monitor.
  struct TDatabaseOutage {
    bool Active = false;
    int64_t RetryAt = 0;
    int64_t RetryDelay = 0;
    std::string File;
    std::string Reason;
  };
  TDatabaseOutage& DatabaseOutage() { return FDatabaseOutage; }
  const TDatabaseOutage& DatabaseOutage() const { return FDatabaseOutage; }
  // The text of the live row's statement (database module), made once per structure: the
  // GUIDs of the device, its channels and parameters it was made from, in row order (a
  // parameter with a measure column counts twice), and the text. Guarded by the connection's
  // monitor.
  struct TLiveRowStatement {
    std::vector<TGUID> Columns;
    std::string SQL;
  };
  TLiveRowStatement& LiveRowStatement() { return FLiveRowStatement; }

  void DropErrors();
  void DropWarnings();
  void DropInfos();
  void DropThresholds();
  // Drops errors, warnings and infos, sets the error with the text, then the same on every channel.
  void Panic(const std::string& aErrorString);
  // ToleranceCounter 0, LastEvent 0 and NotifyWhenNormalized false on every rule.
  void DropNotifications();
  bool HasActiveNotificationsWithRecipients() const;

  // The device, else the first channel or parameter with that GUID; nullptr if none.
  IGUIDAble* FindObject(const TGUID& aGUID) const;
  TChannel* FindChannel(const TGUID& aGUID) const;
  // The first channel whose GUID's first 32 bits are aID (the "id" of the JSON documents).
  TChannel* FindChannelByID(uint32_t aID) const;
  TParameter* FindParameter(const TGUID& aGUID) const;
  TThreshold* FindThreshold(const TGUID& aGUID) const;
  // aObject is one of its channels or parameters.
  bool IsChild(const IGUIDAble* aObject) const;

  // Deletes the per-user window files of the device, its channels and parameters.
  void DeleteUsersConfigFiles() const;

  // True when DeviceType().CommunicationTerminals is not empty.
  bool DeviceWithCommunicationTerminal() const;

  // Virtual operations in the order device classes know them.
  virtual void CreateDeviceControlPopupMenu();
  virtual void CreateDeviceAdditionalPopupMenu();
  // The channel and parameter structure is fixed by the class.
  virtual bool IsFixed() const { return false; }
  // The family whose parameters the operator defines on this device (the generic devices).
  virtual TGenericParameterFamily GenericParameterFamily() const { return TGenericParameterFamily::None; }
  // One read through the terminal; sets values, errors and warnings; true on success.
  virtual bool ReadDevice() = 0;
  // After every change of the terminal (also when a device file is loaded).
  virtual void OnCommunicationTerminalChanged() {}
  // A polling thread takes the device / has let it go (poll cycle module).
  virtual void OnStartPoll(TDeviceCommunicationThread* aDeviceCommunicationThread);
  virtual void OnEndPoll();
  virtual void DeviceControlPopupMenuPopup(TPopupMenu& aSender);
  virtual void DeviceAdditionalPopupMenuPopup(TPopupMenu& aSender);
  // The device's sections of its settings file (configuration file module).
  virtual void SaveDevice(TMemIniFile& aMemIniFile) const;
  virtual void LoadDevice(const TMemIniFile& aMemIniFile);
  // Hand the device to the polling threads and take it back, data sources before their clients.
  void StartPolling();
  void StopPolling();
  // Opens the device database and creates its table when missing (database module).
  virtual void InitializeDatabase();
  // Creates the channels and parameters of a new device of the chosen model alias.
  virtual void BuildDevice(const TDeviceFeatures& aDeviceFeatures);
  // Copies settings, schedules, channels (new GUIDs) and rules; never the GUID, the terminal
  // or the run-time state. Existing children are kept.
  virtual void Assign(const TDevice& aSource);
  // The virtual constructor.
  virtual std::unique_ptr<TDevice> NewInstance() const = 0;
  // Ends the device's own background work (a statistic download) while every class part still
  // exists; the device list's deleter calls it after taking the device out of polling.
  virtual void BeforeDestruction() {}
  // Class functions.
  virtual bool Pollable() const { return true; }
  // 1000 ms for pollable classes, else 0; classes raise it for particular terminal classes.
  virtual int32_t MinimalPollPeriod(const TCommunicationTerminalClass* aCommunicationTerminalClass) const;
  virtual bool Statisticable() const { return true; }
  virtual std::vector<TDeviceAlias> DeviceAliases() const = 0;
  virtual TDeviceType DeviceType() const = 0;

 protected:
  // Brings a poll period read from the device file (its text) into the settings' range, with a
  // journal warning when it was out of it.
  void ClampLoadedPollPeriod(const std::string& aText, bool aJournal);
  void AppendVisualChildren(std::vector<TVisualObject*>& aChildren) const override;
  // The menus as the base creates them: empty, routed to the popup hooks.
  void SetDeviceControlPopupMenu(std::unique_ptr<TPopupMenu> aMenu);
  void SetDeviceAdditionalPopupMenu(std::unique_ptr<TPopupMenu> aMenu);

 private:
  TGUID FGUID;
  mutable TMonitor FMonitor{DeviceListingEdition()};
  TSharedValue<std::string> FName;
  TSharedValue<std::string> FTechNumber;
  std::atomic<int64_t> FPollPeriod{0};
  std::atomic<int64_t> FLastPoll{0};
  std::atomic<int64_t> FCurrentDataTimestamp{0};
  std::atomic<int64_t> FDatabaseTimestamp{0};
  std::atomic<bool> FWriteStatistic{false};
  std::atomic<TWriteStatisticPattern> FWriteStatisticPattern{TWriteStatisticPattern::wspAll};
  std::atomic<int64_t> FWriteStatisticPeriod{0};
  std::vector<std::unique_ptr<TSchedule>> FWriteStatisticSchedule;
  std::atomic<TDateTime> FNextDatabaseWrite{0};
  std::atomic<bool> FAutostart{false};
  std::atomic<bool> FActive{true};
  std::atomic<bool> FPollInProcess{false};
  std::atomic<int32_t> FPollCounter{0};
  mutable TEvent FFirstPollEvent{true, false};
  std::atomic<TDeviceCommunicationThread*> FDeviceCommunicationThread{nullptr};
  TSharedValue<ICommunicationTerminalRef> FCommunicationTerminal;
  TOwnedList<TChannel> FChannels;
  std::unique_ptr<TPopupMenu> FDeviceControlPopupMenu;
  std::unique_ptr<TPopupMenu> FDeviceAdditionalPopupMenu;
  TSharedValue<std::shared_ptr<TSQLiteConnection>> FFDConnection;
  std::vector<std::shared_ptr<TNotificationRule>> FNotifications;
  std::atomic<bool> FDataExportMQTT{false};
  std::atomic<int32_t> FDataExportMQTTQoS{0};
  // Whether OnStartPoll took the MQTT exporter (OnEndPoll gives back only what was taken), and
  // whether the refusal of a tech number unfit for a topic was journalled since then.
  std::atomic<bool> FMQTTExporterAcquired{false};
  std::atomic<bool> FMQTTTopicRefusalJournalled{false};
  TDatabaseOutage FDatabaseOutage;
  TLiveRowStatement FLiveRowStatement;
};

// Takes a device out of its polling thread when it is destroyed while polled; the polling-thread
// pool installs it at start.
using TDevicePollingDetacher = void (*)(TDevice& aDevice);
void SetDevicePollingDetacher(TDevicePollingDetacher aDetacher);

KM_RESOURCESTRING_EXTERN(SConnectionError);
KM_RESOURCESTRING_EXTERN(SInvalidCommunicationInterface);
KM_RESOURCESTRING_EXTERN(SDevicePolledAt);
KM_RESOURCESTRING_EXTERN(SInactive);
KM_RESOURCESTRING_EXTERN(SDataFrom);

}  // namespace km
