#pragma once
// The base of every instrument class of the maker: firmware version, the Initialized state, the
// terminal seen through the maker's interface, the statistic operations each class fills in with
// its own memory map, the statistic items of the device control menu and their flows (download
// and parse in the background, record period, clock, clearing), and the small shared helpers of
// the classes (parameters by address, clock forms, the status-block download).
#include "comm/CommunicationTerminalKavexInterfaceUnit.h"
#include "model/DeviceUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/KavexIntegerParameterUnit.h"
#include "model/StatisticDataUnit.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace km {

// The rows of the parse running on this thread for one device, kept back until the parse has
// succeeded and then written in one transaction of their own (Commit): a cancelled or failed
// parse leaves no row, and rows other threads write meanwhile never join the transaction. Rows
// of one parse mostly share one statement text, which is kept once. Past RowsInMemory rows the
// kept rows move to a private staging file (removed with the object), so an archive of any
// size is held in bounded memory and the device's database is locked only while Commit runs.
class TDownloadedRows {
 public:
  explicit TDownloadedRows(TDevice& aDevice);
  ~TDownloadedRows();
  TDownloadedRows(const TDownloadedRows&) = delete;
  TDownloadedRows& operator=(const TDownloadedRows&) = delete;

  // The rows of aDevice's parse on this thread; nullptr outside one.
  static TDownloadedRows* Of(const TDevice& aDevice);
  static constexpr size_t RowsInMemory = 256;
  void Add(TSQLStatement aStatement);
  size_t Count() const { return FStaged + FRows.size(); }
  // Rows moved to the staging file so far.
  size_t Staged() const { return FStaged; }
  void Commit();

 private:
  void Stage();
  static thread_local TDownloadedRows* Current;
  TDevice& FDevice;
  TDownloadedRows* FPrevious;
  std::vector<std::string> FTexts;
  std::vector<std::pair<size_t, TSQLiteValues>> FRows;
  std::string FStagingFile;
  std::unique_ptr<TSQLiteConnection> FStaging;
  size_t FStaged = 0;
};

class TKavexDevice : public TDevice {
 public:
  using TBytes = std::vector<uint8_t>;
  // The caller's progress report: a percentage (a count for SD-card reading). Raises when the
  // operator has cancelled, which ends the operation.
  using TProgressProcedure = std::function<void(int)>;

  TKavexDevice();
  // Ends a statistic operation still running (the last resort; the device list's deleter does it
  // through BeforeDestruction while the instrument class still exists).
  ~TKavexDevice() override;

  bool Initialized() const { return FInitialized.load(); }
  void SetInitialized(bool aValue) { FInitialized.store(aValue); }
  // Firmware version; -1 = unknown. Written by whichever thread reads the version.
  int32_t MajorVersion() const { return FMajorVersion.load(); }
  void SetMajorVersion(int32_t aValue) { FMajorVersion.store(aValue); }
  int32_t MinorVersion() const { return FMinorVersion.load(); }
  void SetMinorVersion(int32_t aValue) { FMinorVersion.store(aValue); }

  // The terminal through the maker's interface; raises "Некорректный интерфейс связи!" when it
  // lacks it.
  ICommunicationTerminalKavexRef CommunicationTerminalKavex() const;
  // Reads the identity text and takes both versions from it; false (versions unchanged) when
  // the terminal lacks the maker's interface or the read fails.
  bool ReadVersion();
  // True when both versions are known, reading them first when one is not.
  bool EnsureVersion();

  // The first maker-protocol parameter of class T (or derived) at aAddress, in the order of
  // Parameters(); nullptr when there is none.
  template <class T>
  T* FindKavexParameter(int32_t aAddress) const {
    static_assert(std::is_base_of_v<TKavexParameter, T>);
    for (TParameter* parameter : Parameters())
      if (auto* found = dynamic_cast<T*>(parameter); found && found->Address() == aAddress) return found;
    return nullptr;
  }
  // Every maker-protocol parameter whose address is one of aAddresses, in the order of
  // Parameters(), each once.
  std::vector<TKavexParameter*> FindKavexParameters(const std::vector<int32_t>& aAddresses) const;

  // Six bytes of the computer's local date and time now: second, minute, hour, day, month,
  // year - 2000.
  static std::array<uint8_t, 6> KavexTimeNow();

  // Appends the statistic items to the device control menu (instrument classes call it from
  // their CreateDeviceControlPopupMenu right after the inherited one).
  void CreateStatisticMenuItems();
  TMenuItem* RestoreStatisticMenuItem() const { return FRestoreStatisticMenuItem; }
  TMenuItem* DownloadStatisticMenuItem() const { return FDownloadStatisticMenuItem; }
  TMenuItem* DownloadManualStatisticMenuItem() const { return FDownloadManualStatisticMenuItem; }
  TMenuItem* SetWritePeriodMenuItem() const { return FSetWritePeriodMenuItem; }
  TMenuItem* SynchronizeDateTimeMenuItem() const { return FSynchronizeDateTimeMenuItem; }
  TMenuItem* ResetStatisticMenuItem() const { return FResetStatisticMenuItem; }
  TMenuItem* ResetManualStatisticMenuItem() const { return FResetManualStatisticMenuItem; }

  // The statistic flows, started on the main thread. The downloads ask for confirmation and run
  // on a worker thread of the device behind a progress window; a second one while one runs is
  // refused.
  void DownloadAndParseStatistic(bool aTreatAsOverflowed);
  void DownloadAndParseStore();
  // With the "dumpstatistic" switch: the raw bytes into the user's debug folder.
  void DumpStatistic(const TBytes& aData) const;
  // The file DumpStatistic writes now.
  std::string DumpStatisticFileName() const;
  // Menu handlers: every exception goes to the dialogs' exception handler.
  void RestoreStatisticMenuItemOnClick();
  void DownloadStatisticMenuItemOnClick();
  void DownloadManualStatisticMenuItemOnClick();
  void SetWritePeriodMenuItemOnClick();
  void SynchronizeDateTimeMenuItemOnClick();
  void ResetStatisticMenuItemOnClick();
  void ResetManualStatisticMenuItemOnClick();
  // The flows behind the last four handlers, raising their failures.
  void SetWritePeriod();
  void SynchronizeDateTimeConfirmed();
  void ResetStatisticConfirmed();
  void ResetStoreConfirmed();

  // SD-card import: the item SD-card classes add to the additional menu (from their
  // CreateDeviceAdditionalPopupMenu, right after the inherited one), its handler, the flow behind
  // it (drive, owner and file choice, raising its failures), and the background import of a
  // statistic file or of a card read raw (aPath is the drive's root).
  TMenuItem* CreateSDCardMenuItem();
  void ReadStatisticFromSDCardMenuItemOnClick();
  void ReadStatisticFromSDCard();
  void ReadAndParseStatistic(const std::string& aPath);

  // A background statistic operation of this device is running.
  bool StatisticOperationRunning() const;
  // Asks a running operation to stop (as Cancel does) and waits for its worker's end.
  void StopStatisticOperation();

  // Virtual operations the instrument classes fill in, in this order.
  virtual bool InitializeDevice();
  virtual bool ReadSDCardStatistic(const std::string& aPath, TBytes& aData, const TProgressProcedure& aProgress) = 0;
  virtual bool ParseSDCardStatistic(const std::string& aPath, const TBytes& aData,
                                    const TProgressProcedure& aProgress) = 0;
  virtual bool DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) = 0;
  virtual bool ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) = 0;
  // The background download of a class whose archive is too large to hold whole: reads and
  // parses it in slices (aLength: the archive's bytes); nullopt when the class downloads whole.
  virtual std::optional<bool> StreamStatistic(bool, const TProgressProcedure&, uint64_t&) { return std::nullopt; }
  virtual bool ReadStatisticPeriod(uint32_t& aPeriodMs) = 0;
  virtual bool WriteStatisticPeriod(uint32_t aPeriodMs) = 0;
  virtual bool SynchronizeDateTime() = 0;
  // False for an instrument without a clock command: the clears then skip the clock step, and
  // SynchronizeDateTime is never asked for.
  virtual bool HasClock() const { return true; }
  virtual bool ResetStatistic() = 0;
  virtual bool DownloadStore(TBytes& aData, const TProgressProcedure& aProgress) = 0;
  virtual bool ParseStore(const TBytes& aData, const TProgressProcedure& aProgress) = 0;
  virtual bool ResetStore() = 0;
  virtual int64_t MinimalStatisticPeriod() const { return 5000; }
  virtual bool HasSDCard() const { return false; }
  // The longest record period the instrument's field holds; a longer one is limited to it with
  // a warning to the operator.
  virtual int64_t MaximalStatisticPeriod() const;

  bool IsFixed() const override { return true; }
  // Reads the version when both parts are unknown, then builds the structure once.
  bool ReadDevice() override;
  void OnStartPoll(TDeviceCommunicationThread* aDeviceCommunicationThread) override;
  void DeviceControlPopupMenuPopup(TPopupMenu& aSender) override;
  void DeviceAdditionalPopupMenuPopup(TPopupMenu& aSender) override;
  void SaveDevice(TMemIniFile& aMemIniFile) const override;
  void LoadDevice(const TMemIniFile& aMemIniFile) override;
  // Only once the structure is known.
  void InitializeDatabase() override;
  void Assign(const TDevice& aSource) override;
  void BeforeDestruction() override;

  // One downloaded record. Inside a background download the rows are kept back until the parse
  // has succeeded and then written in one transaction of their own, so a cancelled or failed
  // download leaves nothing behind and never takes live rows with it; outside one (a parse
  // called directly) the row is written at once.
  void WriteToDatabaseDownload(int64_t aDataDateTime, const TFieldDataArray& aMeasuredData, TDataSource aDataSource);

 protected:
  // An unsigned little-endian value of aSize bytes (1 to 4) of instrument memory: status words,
  // configuration words, registers. False on a failed exchange or another size.
  bool ReadUnsigned(char aMemory, uint32_t aAddress, uint16_t aSize, uint32_t& aValue);
  // Refuses (false, nothing written) a value that does not fit into aSize bytes.
  bool WriteUnsigned(char aMemory, uint32_t aAddress, uint16_t aSize, uint32_t aValue);
  // Bit n of a status or configuration word (bit 0 = the lowest bit of its first byte).
  static bool StatusBit(uint32_t aWord, int aBit) { return aBit >= 0 && aBit < 32 && ((aWord >> aBit) & 1u) != 0; }

  // Where a class keeps the state of its automatic statistic ring memory.
  struct TStatusBlock {
    char StatusMemory = 'R';
    uint32_t StatusAddress = 0;
    uint16_t StatusSize = 2;  // bytes of the status word
    int OverflowBit = 0;      // bit n of the status word (bit 0 = lowest bit of its first byte)
    char LengthMemory = 'R';
    uint32_t LengthAddress = 0;      // 4 bytes, unsigned: bytes recorded
    uint32_t FullLengthAddress = 0;  // 4 bytes, unsigned: bytes of the whole ring memory
    uint32_t Capacity = 0;           // the largest length the memory can hold; a larger one is refused
  };
  // The status-block download: status word, length (the full one when overflowed or asked
  // for), then F memory in 128-byte blocks and the tail, one progress report per block.
  // False on any failed read; raises for a length past the capacity (a damaged register).
  bool DownloadStatusBlockStatistic(const TStatusBlock& aBlock, TBytes& aData, bool aTreatAsOverflowed,
                                    const TProgressProcedure& aProgress);
  // Length 0, then the overflow bit cleared in the status word read back.
  bool ResetStatusBlockStatistic(const TStatusBlock& aBlock);
  // The clock forms written to one register.
  bool WriteUnixClock(char aMemory, uint32_t aAddress);
  bool Write2000Clock(char aMemory, uint32_t aAddress);
  bool WriteSixByteClock(char aMemory, uint32_t aAddress);
  // The record period as 16-bit whole seconds.
  bool ReadStatisticPeriodSeconds(char aMemory, uint32_t aAddress, uint32_t& aPeriodMs);
  bool WriteStatisticPeriodSeconds(char aMemory, uint32_t aAddress, uint32_t aPeriodMs);

  // Runs aWork on the device's worker thread; refuses while one runs.
  void StartStatisticThread(std::function<void()> aWork);
  // The running operation is asked to stop (the device goes away).
  bool StatisticStopRequested() const { return FStatisticStop.load(); }

  // Statistic blocks are read at most this many bytes at a time.
  static constexpr uint32_t StatisticBlockSize = 128;

 public:
  // The texts of the automatic or the manual statistic (defined by the statistic module).
  struct TDownloadKind;

 private:
  void StartStatisticDownload(const TDownloadKind& aKind, bool aTreatAsOverflowed);
  // Journals a download that has succeeded and tells the operator, offering the clear.
  void Downloaded(const TDownloadKind& aKind);
  void RunStatisticDownload(const TDownloadKind& aKind, bool aTreatAsOverflowed,
                            std::shared_ptr<class IProgressForm> aForm);
  void RunSDCardImport(const std::string& aPath, std::shared_ptr<IProgressForm> aForm);

  std::atomic<bool> FInitialized{false};
  std::atomic<int32_t> FMajorVersion{-1};
  std::atomic<int32_t> FMinorVersion{-1};
  TMenuItem* FRestoreStatisticMenuItem = nullptr;
  TMenuItem* FDownloadStatisticMenuItem = nullptr;
  TMenuItem* FDownloadManualStatisticMenuItem = nullptr;
  TMenuItem* FSetWritePeriodMenuItem = nullptr;
  TMenuItem* FSynchronizeDateTimeMenuItem = nullptr;
  TMenuItem* FResetStatisticMenuItem = nullptr;
  TMenuItem* FResetManualStatisticMenuItem = nullptr;

  // The worker of the running (or last) background operation; started and joined on the main
  // thread, or by the destruction.
  mutable std::mutex FStatisticLock;
  std::thread FStatisticThread;
  std::atomic<bool> FStatisticRunning{false};
  std::atomic<bool> FStatisticStop{false};
};

KM_RESOURCESTRING_EXTERN(SRestoreStatisticMenuItem);
KM_RESOURCESTRING_EXTERN(SDownloadStatisticMenuItem);
KM_RESOURCESTRING_EXTERN(SDownloadManualStatisticMenuItem);
KM_RESOURCESTRING_EXTERN(SSetWritePeriodMenuItem);
KM_RESOURCESTRING_EXTERN(SSetWritePeriodRadioMenuItem);
KM_RESOURCESTRING_EXTERN(SSynchronizeDateTimeMenuItem);
KM_RESOURCESTRING_EXTERN(SResetStatisticMenuItem);
KM_RESOURCESTRING_EXTERN(SResetManualStatisticMenuItem);
KM_RESOURCESTRING_EXTERN(SReadStatisticFromSDCardMenuItem);

KM_RESOURCESTRING_EXTERN(SDownloadStatisticConfirmation);
KM_RESOURCESTRING_EXTERN(SDownloadStoreConfirmation);
KM_RESOURCESTRING_EXTERN(SDownloadingStatistic);
KM_RESOURCESTRING_EXTERN(SDownloadingStore);
KM_RESOURCESTRING_EXTERN(SParsingStatistic);
KM_RESOURCESTRING_EXTERN(SParsingStore);
KM_RESOURCESTRING_EXTERN(SDownloadStatisticCancelled);
KM_RESOURCESTRING_EXTERN(SDownloadStoreCancelled);
KM_RESOURCESTRING_EXTERN(SDownloadStatisticFailed);
KM_RESOURCESTRING_EXTERN(SDownloadStoreFailed);
KM_RESOURCESTRING_EXTERN(SStatisticEmpty);
KM_RESOURCESTRING_EXTERN(SStoreEmpty);
KM_RESOURCESTRING_EXTERN(SParseStatisticFailed);
KM_RESOURCESTRING_EXTERN(SParseStoreFailed);
KM_RESOURCESTRING_EXTERN(SDownloadStatisticSucceeded);
KM_RESOURCESTRING_EXTERN(SDownloadStoreSucceeded);
KM_RESOURCESTRING_EXTERN(SSynchronizeDateTimeConfirmation);
KM_RESOURCESTRING_EXTERN(SResetStatisticConfirmation);
KM_RESOURCESTRING_EXTERN(SResetStoreConfirmation);
KM_RESOURCESTRING_EXTERN(SReadStatisticPeriodFailed);
KM_RESOURCESTRING_EXTERN(SWriteStatisticPeriodFailed);
KM_RESOURCESTRING_EXTERN(SSynchronizationFailed);
KM_RESOURCESTRING_EXTERN(SResetStatisticFailed);
KM_RESOURCESTRING_EXTERN(SResetStoreFailed);
KM_RESOURCESTRING_EXTERN(SStatisticPeriodJournalText);
KM_RESOURCESTRING_EXTERN(SDateTimeSynchronizedJournalText);
KM_RESOURCESTRING_EXTERN(SStatisticResetJournalText);
KM_RESOURCESTRING_EXTERN(SStoreResetJournalText);
KM_RESOURCESTRING_EXTERN(SStatisticPeriodChanged);
KM_RESOURCESTRING_EXTERN(SDateTimeSynchronized);
KM_RESOURCESTRING_EXTERN(SStatisticReset);
KM_RESOURCESTRING_EXTERN(SStoreReset);
KM_RESOURCESTRING_EXTERN(SStatisticPeriodCaption);
KM_RESOURCESTRING_EXTERN(SStatisticPeriodPrompt);
KM_RESOURCESTRING_EXTERN(SStatisticPeriodLimited);
KM_RESOURCESTRING_EXTERN(SStatisticLengthTooLarge);
KM_RESOURCESTRING_EXTERN(SStatisticOperationRunning);

}  // namespace km
