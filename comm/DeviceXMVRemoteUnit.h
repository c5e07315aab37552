#pragma once
// A device that mirrors one device of another running instance: it reads that instance's
// documents of the device through the TCP JSON client or the MQTT terminal, builds its own
// channels and measured parameters from them (identified by the first 32 bits of the remote
// GUIDs), fills values, errors and warnings at every poll, and on request downloads the remote
// stored rows of a period into its own database. Everything received is untrusted: values are
// bound into statements, texts are bounded and cleaned before they reach a file.
#include "comm/PeriodImportShellUnit.h"
#include "model/DeviceUnit.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace km {

class IProgressForm;

// ShowMessage is not used: the synchronisation reports through its progress window.
using TXMVRemoteSynchronizationShell = TPeriodImportShell;
void SetXMVRemoteSynchronizationShell(TXMVRemoteSynchronizationShell aShell);

class TDeviceXMVRemote : public TDevice {
 public:
  static TGUID ClassIdentifier();

  TDeviceXMVRemote();
  // Stops polling and ends a running statistics synchronisation (nothing of it stays stored).
  ~TDeviceXMVRemote() override;

  void CreateDeviceControlPopupMenu() override;
  bool IsFixed() const override { return true; }
  bool ReadDevice() override;
  void OnStartPoll(TDeviceCommunicationThread* aDeviceCommunicationThread) override;
  void OnEndPoll() override;
  void DeviceControlPopupMenuPopup(TPopupMenu& aSender) override;
  // The base sections, then "Initialized" in "XMVRemote".
  void SaveDevice(TMemIniFile& aMemIniFile) const override;
  void LoadDevice(const TMemIniFile& aMemIniFile) override;
  // No channels: the first poll takes them over from the remote document.
  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  void Assign(const TDevice& aSource) override;
  void BeforeDestruction() override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceXMVRemote>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;

  bool Initialized() const { return FInitialized.load(); }

  // Adds (never removes or reorders) the channels and parameters of a structure or full
  // document, renames those known, saves the device file. False when the text is no JSON object,
  // or when the statistic table would need more columns than SQLite allows (journalled once
  // until a merge succeeds; nothing of the document is taken). Takes the device's monitor.
  bool MergeStructureJSON(const std::string& aDocument);
  // The menu's structure synchronisation (main thread): asks for the structure, merges it,
  // journals. Raises with the system's message on failure.
  void SynchronizeStructure();
  // The remote rows of [aStart, aEnd] (Unix ms) downloaded and written in one transaction, on
  // the calling thread; aProgress (may be null) gets the labels and positions through the main
  // thread and its Cancel ends the download. Raises on failure or cancel (nothing stays stored).
  void SynchronizeAndParseStatistic(int64_t aStart, int64_t aEnd, const std::shared_ptr<IProgressForm>& aProgress);
  // The row lines of an archive answer written as downloaded rows; aProgress (0..100) after each.
  // The caller holds the device's monitor and then the transaction.
  bool ParseStatisticJSON(const std::vector<std::string>& aLines, const std::function<void(int)>& aProgress);
  // The menu actions; failures go to a message box.
  void SynchronizeStructureMenuItemOnClick();
  void SynchronizeStatisticMenuItemOnClick();
  TMenuItem* SynchronizeStructureMenuItem() const { return FSynchronizeStructureMenuItem; }
  TMenuItem* SynchronizeStatisticMenuItem() const { return FSynchronizeStatisticMenuItem; }

 private:
  // One poll's document: its text into aDocument, or the device's error text and false.
  bool ReadDocument(std::string& aDocument);

  std::atomic<bool> FInitialized{false};
  TMenuItem* FSynchronizeStructureMenuItem = nullptr;
  TMenuItem* FSynchronizeStatisticMenuItem = nullptr;
  std::atomic<bool> FColumnLimitJournalled{false};
  std::atomic<bool> FSynchronizing{false};
  std::atomic<bool> FSynchronizeStop{false};
  std::thread FSynchronizeThread;
};

// Texts received from another instance as they may go into names: control characters become
// spaces and the text is cut at MaxReceivedTextLength bytes (on a character boundary).
constexpr size_t MaxReceivedTextLength = 1024;
std::string ReceivedText(const std::string& aText);

KM_RESOURCESTRING_EXTERN(SXMVRemoteMQTTError);
KM_RESOURCESTRING_EXTERN(SXMVRemoteInitializationError);
KM_RESOURCESTRING_EXTERN(SXMVRemoteTimestampNotFound);
KM_RESOURCESTRING_EXTERN(SXMVRemoteDeviceInactive);
KM_RESOURCESTRING_EXTERN(SXMVRemoteChannelInactive);
KM_RESOURCESTRING_EXTERN(SXMVRemoteParameterInactive);
KM_RESOURCESTRING_EXTERN(SXMVRemoteInvalidValue);
KM_RESOURCESTRING_EXTERN(SXMVRemoteDeviceStopped);
KM_RESOURCESTRING_EXTERN(SXMVRemoteElementNotFound);
KM_RESOURCESTRING_EXTERN(SXMVRemoteStructureChanged);
KM_RESOURCESTRING_EXTERN(SXMVRemoteStructureSynchronized);
KM_RESOURCESTRING_EXTERN(SXMVRemoteStructureSynchronizationError);
KM_RESOURCESTRING_EXTERN(SXMVRemoteStatisticInterrupted);
KM_RESOURCESTRING_EXTERN(SXMVRemoteStatisticError);
KM_RESOURCESTRING_EXTERN(SXMVRemoteStatisticEmpty);
KM_RESOURCESTRING_EXTERN(SXMVRemoteStatisticParseError);
KM_RESOURCESTRING_EXTERN(SXMVRemoteStatisticSynchronized);

KM_RESOURCESTRING_EXTERN(SUnknownError);

}  // namespace km
