/*
 * Supplies a device with the records that another device, its data source, has gathered for one
 * radio address. Both reading methods go through PolledSource, which polls the source under its
 * monitor, and then extract or peek at the records of FClientAddress. A record found is offered to
 * RefreshCache; when there is none, the cached one stands in until FCacheExpiry. FCacheLock guards
 * the expiry and the cached record together and is not held while the source is polled.
 */
#include "comm/CommunicationTerminalXMVInternalUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "model/DataSourceInterfaceUnit.h"
#include "model/DevicePollUnit.h"
#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "platform/Clock.h"
#include "platform/StopRequest.h"

#include <chrono>

#include <exception>

namespace km {

KM_RESOURCESTRING(SCommunicationTerminalXMVInternalName, "Радиомодем");

void RegisterCommunicationTerminalXMVInternalTexts() {
  AddEnglishResourceStrings({{&SCommunicationTerminalXMVInternalName, "Radiomodem"}});
}

KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalXMVInternal, "TCommunicationTerminalXMVInternal",
                                       TCommunicationTerminal, &SCommunicationTerminalXMVInternalName)

namespace {

constexpr std::chrono::milliseconds kSourceMonitorRetry{100};

// The cache's clock: whole seconds.
int64_t NowWholeSecondsMs() { return NowUnixMs() / 1000 * 1000; }

}  // namespace

void TCommunicationTerminalXMVInternal::Save(TMemIniFile& aIniFile, const std::string& aSection) const {
  TCommunicationTerminal::Save(aIniFile, aSection);
  aIniFile.WriteGUID(aSection, "DataSource", FDataSource);
  aIniFile.WriteInteger(aSection, "ClientAddress", FClientAddress);
  aIniFile.WriteBool(aSection, "KeepOnlyLastData", FKeepOnlyLastData);
}

void TCommunicationTerminalXMVInternal::Load(const TMemIniFile& aIniFile, const std::string& aSection) {
  TCommunicationTerminal::Load(aIniFile, aSection);
  FDataSource = aIniFile.ReadGUID(aSection, "DataSource", FDataSource);
  // Comes after FDataSource is assigned, because PollingLinkKey and PollingDataSource answer from
  // that field.
  PollingLinksChanged();
  FClientAddress = aIniFile.ReadInteger(aSection, "ClientAddress", FClientAddress);
  FKeepOnlyLastData = aIniFile.ReadBool(aSection, "KeepOnlyLastData", FKeepOnlyLastData);
}

// The returned pointer owns nothing: it is a view of the device in aHolder, so the caller must
// keep aHolder while using it.
IDataSource* TCommunicationTerminalXMVInternal::PolledSource(TDeviceRef& aHolder) {
  aHolder = FindDevice(FDataSource);
  if (!aHolder) return nullptr;
  auto* source = dynamic_cast<IDataSource*>(aHolder.get());
  // A source nobody polls any more (stopped, or being deleted) keeps whatever its buffer held
  // when it stopped; those packets are not handed out as this poll's data.
  if (source == nullptr || !aHolder->IsExchangeUp()) return nullptr;
  // Whoever holds the source's monitor may be stopping this very client and wait for its turn to
  // end: the wait gives up on a stop request, or when the source is no longer polled.
  while (!aHolder->Monitor().try_lock_for(kSourceMonitorRetry))
    if (StopRequested() || !aHolder->IsExchangeUp()) return nullptr;
  // try_lock_for has already taken the monitor; the guard adopts it so that an exception releases
  // it too.
  std::lock_guard lock(aHolder->Monitor(), std::adopt_lock);
  try {
    PollDevice(*aHolder);
  } catch (const std::exception&) {
    // The source's poll has journalled its own failure; the client reports that no data came.
    return nullptr;
  }
  return source;
}

void TCommunicationTerminalXMVInternal::RefreshCache(const TClientDataRef& aNewest, int64_t aCachePeriod) {
  std::lock_guard lock(FCacheLock);
  // The difference is the moment of the last refresh, as long as callers keep to one period. With
  // a period of 60000 and a refresh at 100000 the expiry is 160000: a record stamped 100000
  // changes nothing, one stamped 101000 renews both fields. Without the test, peeking at one old
  // record again and again would keep extending its life.
  if (FCacheExpiry - aCachePeriod < aNewest->Timestamp) {
    FCacheExpiry = NowWholeSecondsMs() + aCachePeriod;
    FCachedClientData = aNewest;
  }
}

std::vector<TClientDataRef> TCommunicationTerminalXMVInternal::PollSourceExtractData(int64_t aCachePeriod) {
  TDeviceRef holder;
  IDataSource* source = PolledSource(holder);
  if (source == nullptr) return {};
  std::vector<TClientDataRef> result = source->ExtractClientData(FClientAddress);
  if (FKeepOnlyLastData && result.size() > 1) result.erase(result.begin(), result.end() - 1);
  if (!result.empty()) {
    // RefreshCache locks FCacheLock itself and the mutex is not recursive, so the call must
    // precede the lock below.
    RefreshCache(result.back(), aCachePeriod);
    return result;
  }
  std::lock_guard lock(FCacheLock);
  if (FCachedClientData && NowWholeSecondsMs() < FCacheExpiry) result.push_back(FCachedClientData);
  return result;
}

bool TCommunicationTerminalXMVInternal::PollSourcePeekData(int64_t aCachePeriod, TClientDataRef& aClientData) {
  aClientData.reset();
  TDeviceRef holder;
  IDataSource* source = PolledSource(holder);
  if (source == nullptr) return false;
  if (source->PeekClientData(FClientAddress, aClientData) && aClientData) {
    RefreshCache(aClientData, aCachePeriod);
    return true;
  }
  std::lock_guard lock(FCacheLock);
  aClientData = FCachedClientData;
  // After the expiry aClientData may still carry the old record while the result is false; callers
  // must go by the result.
  return aClientData != nullptr && NowWholeSecondsMs() < FCacheExpiry;
}

void TCommunicationTerminalXMVInternal::ClearCache() {
  std::lock_guard lock(FCacheLock);
  FCacheExpiry = 0;
  FCachedClientData.reset();
}

std::vector<int32_t> TCommunicationTerminalXMVInternal::RestrictedClientAddresses() const {
  std::vector<int32_t> result;
  TDeviceRef source = FindDevice(FDataSource);
  if (!source) return result;
  for (const TDeviceRef& client : DataSourceClients(*source)) {
    ICommunicationTerminalRef terminal = client->CommunicationTerminal();
    if (terminal.get() == this) continue;
    // Clients with another kind of terminal are left out; equal addresses are not merged.
    if (const auto* internal = dynamic_cast<const ICommunicationTerminalXMVInternal*>(terminal.get()))
      result.push_back(internal->ClientAddress());
  }
  return result;
}

}  // namespace km
