#pragma once
// The generic OPC device: its parameters are items of an OPC DA server. When polling starts it
// connects through its terminal, makes one group with one item per active OPC parameter and
// listens for the server's shutdown notice; each poll reads every item from the group's cache;
// when polling stops the group goes and the terminal disconnects. A device-menu action imports
// the server's raw history (OPC HDA) of a period into the device's database.
#include "comm/CommunicationTerminalOPCInterfaceUnit.h"
#include "comm/PeriodImportShellUnit.h"
#include "model/DeviceUnit.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace km {

class IProgressForm;
class TOPCParameter;
class TOPCShutdownSink;

using TOPCHistorianImportShell = TPeriodImportShell;
void SetOPCHistorianImportShell(TOPCHistorianImportShell aShell);

class TDeviceOPC : public TDevice {
 public:
  static TGUID ClassIdentifier();

  TDeviceOPC();
  // Stops polling, ends a running history import (as if cancelled) and waits for it.
  ~TDeviceOPC() override;

  void CreateDeviceControlPopupMenu() override;
  bool IsFixed() const override { return false; }
  TGenericParameterFamily GenericParameterFamily() const override { return TGenericParameterFamily::OPC; }
  // One synchronous read of every active OPC parameter from the group's cache. False with
  // "Опрос всех параметров завершился с ошибкой!" when all of them are in error.
  bool ReadDevice() override;
  // Connects, makes the group and its items and subscribes to the shutdown notice; raises (after
  // the inherited start and the release of what was made) when that fails.
  void OnStartPoll(TDeviceCommunicationThread* aDeviceCommunicationThread) override;
  // Removes the group, unsubscribes and disconnects; then the inherited end.
  void OnEndPoll() override;
  void BuildDevice(const TDeviceFeatures& aDeviceFeatures) override;
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TDeviceOPC>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override;
  TDeviceType DeviceType() const override;

  // The server's shutdown notice: journalled, the device in panic with the reason, its
  // notification rules run, polling stopped. Carried out on the main thread (queued from another).
  HRESULT ShutdownRequest(const std::string& aReason);

  // The history of [aStart, aEnd] (Unix milliseconds, UTC) read raw
  // from the server's HDA side and written in one transaction; progress goes to aProgress through
  // the main thread. True when every parameter was imported, false when only some were. Raises
  // on any failure, and when cancelled (nothing of this import stays stored).
  bool ImportHistorianData(int64_t aStart, int64_t aEnd, const std::shared_ptr<IProgressForm>& aProgress);
  // The menu action: the period dialog, then the import on a thread of its own (one at a time).
  void ReadHistorianDataMenuItemOnClick();
  bool HistorianImportRunning() const { return FImportRunning.load(); }
  TMenuItem* ReadHistorianDataMenuItem() const { return FReadHistorianDataMenuItem; }

  uint32_t OPCGroupHandle() const;
  int32_t ShutdownRequestConnectionPointCookie() const;

 private:
  ICommunicationTerminalOPCRef GetCommunicationTerminalOPC() const;
  std::vector<TOPCParameter*> ActiveOPCParameters() const;
  using THDAItemHandles = std::vector<std::pair<TOPCParameter*, uint32_t>>;
  THDAItemHandles GetHDAItemHandles(const ICommunicationTerminalOPCRef& aTerminal,
                                    const std::vector<TOPCParameter*>& aParameters) const;
  void ReleaseHDAItemHandles(const ICommunicationTerminalOPCRef& aTerminal, const THDAItemHandles& aHandles) const;
  // Steps 2 to 7 of the import over the connected HDA side; true when partial.
  bool ReadHistorianData(const ICommunicationTerminalOPCRef& aTerminal, THDAItemHandles& aHandles, int64_t aStart,
                         int64_t aEnd, const std::shared_ptr<IProgressForm>& aProgress);
  bool ImportCancelled(const IProgressForm& aProgress) const;
  void StartOPC();
  void ReleaseOPC();
  void ShutdownRequestOnMainThread(const std::string& aReason);

  // Guards the references below: the polling thread reads while the start and end change them.
  mutable std::mutex FLock;
  ICommunicationTerminalOPCRef FConnectedTerminal;
  uint32_t FOPCGroupHandle = 0;
  TComPtr<IOPCItemMgt> FOPCItemMgt;
  TComPtr<IOPCSyncIO> FOPCSyncIO;
  int32_t FShutdownRequestConnectionPointCookie = -1;
  // The device's IOPCShutdown: an object of the layer of its own, since the device's lifetime is
  // its owner's, not a reference count.
  TComPtr<TOPCShutdownSink> FShutdownSink;
  TMenuItem* FReadHistorianDataMenuItem = nullptr;
  std::atomic<bool> FImportRunning{false};
  std::atomic<bool> FImportStop{false};
  std::thread FImportThread;
};

KM_RESOURCESTRING_EXTERN(SOPCPollStoppedOnShutdown);
KM_RESOURCESTRING_EXTERN(SOPCHistorianInterrupted);
KM_RESOURCESTRING_EXTERN(SOPCHistorianCompleted);
KM_RESOURCESTRING_EXTERN(SOPCHistorianPartlyCompleted);
KM_RESOURCESTRING_EXTERN(SOPCNoSyncRead);
KM_RESOURCESTRING_EXTERN(SOPCNoItemHandles);
KM_RESOURCESTRING_EXTERN(SOPCAddItemFailed);
KM_RESOURCESTRING_EXTERN(SOPCNoShutdownInterface);
KM_RESOURCESTRING_EXTERN(SDeviceOPCName);

}  // namespace km
