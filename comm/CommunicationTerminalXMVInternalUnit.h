#pragma once
// The terminal of a wireless instrument heard by a radio modem: it names the data-source device
// and the instrument's radio address. Reading through it polls the source under the source's
// monitor and takes the records the modem gathered for that address; the newest record is
// cached for one cache period, so an instrument that transmits less often than it is polled
// keeps its last values for a while.
#include "comm/CommunicationTerminalUnit.h"
#include "comm/DeviceCommunicationThreadUnit.h"
#include "model/ClientDataUnit.h"
#include "model/CommunicationTerminalXMVInternalInterfaceUnit.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace km {

class TCommunicationTerminalXMVInternal final : public TCommunicationTerminal,
                                                public ICommunicationTerminalXMVInternal,
                                                public IPollingLink {
  KM_COMMUNICATION_TERMINAL_CLASS
 public:
  TGUID DataSource() const override { return FDataSource; }
  void SetDataSource(const TGUID& aValue) {
    FDataSource = aValue;
    PollingLinksChanged();
  }
  int32_t ClientAddress() const override { return FClientAddress; }
  void SetClientAddress(int32_t aValue) { FClientAddress = aValue; }
  bool KeepOnlyLastData() const { return FKeepOnlyLastData; }
  void SetKeepOnlyLastData(bool aValue) { FKeepOnlyLastData = aValue; }

  using TCommunicationTerminal::Load;
  using TCommunicationTerminal::Save;
  void Save(TMemIniFile& aIniFile, const std::string& aSection) const override;
  void Load(const TMemIniFile& aIniFile, const std::string& aSection) override;

  // The records of the address since the last call, oldest first (only the newest with
  // KeepOnlyLastData); with none, the cached record while it has not expired. Empty when the
  // source is missing, is no data source, is not being polled or its poll raises: a stopped
  // modem's buffer holds old packets that must not pass for fresh ones.
  std::vector<TClientDataRef> PollSourceExtractData(int64_t aCachePeriod);
  // The newest record of the address, left in the source; else the cached one while it lasts.
  bool PollSourcePeekData(int64_t aCachePeriod, TClientDataRef& aClientData);
  void ClearCache();
  // The client address of every other device on the same data source, in list order.
  std::vector<int32_t> RestrictedClientAddresses() const;

  TKind PollingLinkKind() const override { return TKind::DataSource; }
  std::string PollingLinkKey() const override { return FDataSource.ToString(); }
  TGUID PollingDataSource() const override { return FDataSource; }

 private:
  // Polls the source; nullptr when it cannot be read.
  class IDataSource* PolledSource(TDeviceRef& aHolder);
  void RefreshCache(const TClientDataRef& aNewest, int64_t aCachePeriod);

  TGUID FDataSource;
  int32_t FClientAddress = 0;
  bool FKeepOnlyLastData = false;
  // The newest record handed out and until when it stands in for missing ones.
  mutable std::mutex FCacheLock;
  int64_t FCacheExpiry = 0;
  TClientDataRef FCachedClientData;
};

KM_RESOURCESTRING_EXTERN(SCommunicationTerminalXMVInternalName);

}  // namespace km
