/*
 * Polls a radio modem and passes on what it has heard from other instruments. ReadDevice checks
 * the status, corrects the modem's clock, copies the received records, stores them in FBuffer and
 * finally acknowledges them to the modem. Other code then takes records by instrument address,
 * either removing them with ExtractClientData or just looking with PeekClientData and
 * ClientDataCount. FBuffer is shared between these calls, so each of them holds FBufferLock while
 * touching it. The current buffer mode decides whether a poll keeps the latest record of an
 * instrument or gathers the accumulated ones.
 */
#include "instruments/DeviceTOVK3LUnit.h"
#include "instruments/RawFieldsUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "instruments/ClientDataTOVK3LUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/KavexTimeUnit.h"
#include "model/MenuDescriptionUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstdlib>

namespace km {

KM_RESOURCESTRING(SDevicesOnAir, "Приборы на связи");
KM_RESOURCESTRING(SWiFiModuleFailure, "WiFi-модуль неисправен!");
KM_RESOURCESTRING(STooManyDevicesOnAir, "Превышено количество приборов в эфире!");
KM_RESOURCESTRING(SModemMemoryFull, "Память переполнена!");
KM_RESOURCESTRING(SGSMModuleFailure, "GSM-модуль неисправен!");
KM_RESOURCESTRING(STOVK3LDescription, "Радиомодем ТОВК-3");
KM_RESOURCESTRING(STOVK3LBody,
                  "представляющий собой стационарный прибор в светлом пластиковом корпусе с OLED-индикатором.");
KM_RESOURCESTRING(STOVK3LWiFi, "Со встроенным WiFi-передатчиком.");
KM_RESOURCESTRING(STOVK3LGSM, "Со встроенным GSM-модемом.");
KM_RESOURCESTRING(STOVK3LWName, "ТОВК-3-L-W");
KM_RESOURCESTRING(STOVK3LGName, "ТОВК-3-L-G");

void RegisterDeviceTOVK3LTexts() {
  AddEnglishResourceStrings(
      {{&SDevicesOnAir, "Devices on air"},
       {&SWiFiModuleFailure, "Wi-Fi module error!"},
       {&STooManyDevicesOnAir, "The number of devices on air has been exceeded!"},
       {&SModemMemoryFull, "Buffer overflow!"},
       {&SGSMModuleFailure, "GSM-module error!"},
       {&STOVK3LDescription, "Radiomodem TOVK-3"},
       {&STOVK3LBody, "which is a stationary device in a light plastic case with an OLED indicator."},
       {&STOVK3LWiFi, "With Wi-Fi module."},
       {&STOVK3LGSM, "With GSM module."},
       {&STOVK3LWName, "TOVK-3-L-W"},
       {&STOVK3LGName, "TOVK-3-L-G"}});
}

namespace {

// Saved settings are found under this name; with another one the stored buffer mode would no
// longer be read.
constexpr const char* kSection = "TOVKL3";
// Modem memory R.
constexpr uint32_t kTOVK3LStatusAddress = 0;
// The header holds the status at 0, the clock at 4, the current count at 8, the accumulated count
// at 12 and the acknowledgement at 14. The current records follow at 16.
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kAcknowledgeAddress = 14;
constexpr uint32_t kCurrentBufferAddress = 16;
constexpr uint32_t kClientsOnAirAddress = 8;

// The accumulated records start behind the current ones, which have 2048 bytes up to version 2 and
// 4096 bytes later, counted from address 16.
uint32_t AccumulatedBufferAddress(int32_t aMajorVersion) { return aMajorVersion <= 2 ? 2064 : 4112; }

}  // namespace

// No channel has to be built from the modem's configuration, so it counts as initialized from the
// start.
TDeviceTOVK3L::TDeviceTOVK3L() { SetInitialized(true); }

void TDeviceTOVK3L::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  FDevicesOnAirMenuItem = AddMenuItem(
      DeviceControlPopupMenu(), LoadResString(SDevicesOnAir), [this] { DevicesOnAirMenuItemOnClick(); }, 4);
}

void TDeviceTOVK3L::DevicesOnAirMenuItemOnClick() {
  RunGuarded([this] { UserDialogs().ShowDataSourceClients(*this); });
}

TDeviceType TDeviceTOVK3L::DeviceType() const {
  TDeviceType type;
  type.Identifier = StringToGUID("{6B1A2246-AB78-42D2-A40A-FF48BA3AF187}");
  type.CommunicationTerminals = {
      &TCommunicationTerminalKavexCOM::StaticClass(), &TCommunicationTerminalKavexUSB::StaticClass(),
      &TCommunicationTerminalKavexUDP::StaticClass(), &TCommunicationTerminalKavexWiFi::StaticClass()};
  type.PIDs = {4124, 4382};
  type.MajorVersions = {3};
  type.Platforms = pfAllPlatforms;
  return type;
}

std::vector<TDeviceAlias> TDeviceTOVK3L::DeviceAliases() const {
  const std::string first = LoadResString(STOVK3LDescription) + ", " + LoadResString(STOVK3LBody);
  return {MakeDeviceAlias(12, LoadResString(STOVK3LWName), first + "\r\n" + LoadResString(STOVK3LWiFi)),
          MakeDeviceAlias(12, LoadResString(STOVK3LGName), first + "\r\n" + LoadResString(STOVK3LGSM))};
}

void TDeviceTOVK3L::SaveDevice(TMemIniFile& aMemIniFile) const {
  TKavexDevice::SaveDevice(aMemIniFile);
  aMemIniFile.WriteBool(kSection, "CurrentBufferMode", CurrentBufferMode());
}

void TDeviceTOVK3L::LoadDevice(const TMemIniFile& aMemIniFile) {
  TKavexDevice::LoadDevice(aMemIniFile);
  // The present mode is the default, so a file without this key leaves it unchanged.
  SetCurrentBufferMode(aMemIniFile.ReadBool(kSection, "CurrentBufferMode", CurrentBufferMode()));
}

void TDeviceTOVK3L::Assign(const TDevice& aSource) {
  TKavexDevice::Assign(aSource);
  // A source of another type leaves the mode as it is. Buffered records are not copied here.
  if (auto* source = dynamic_cast<const TDeviceTOVK3L*>(&aSource)) SetCurrentBufferMode(source->CurrentBufferMode());
}

// The version has to be known first, because it selects the epoch: up to version 2 the register
// counts seconds from 2000, later from 1970. A version of -1 means that it has not been read yet.
// ReadDevice makes the same distinction when it reads this register.
bool TDeviceTOVK3L::SynchronizeDateTime() {
  if (MajorVersion() == -1 && !ReadVersion()) return false;
  return MajorVersion() <= 2 ? Write2000Clock('R', 4) : WriteUnixClock('R', 4);
}

// The acknowledgement comes last: when an earlier step fails, the modem has not been told that its
// records were taken, and the next poll can read them again.
bool TDeviceTOVK3L::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  if (!EnsureVersion()) {
    SetErrorString(LoadResString(SFirmwareVersionUndetermined));
    SetErrorFlag(true);
    return false;
  }
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  uint8_t statusBytes[4];
  if (!terminal->Read('R', kTOVK3LStatusAddress, 4, statusBytes)) return false;
  const uint32_t status = LittleU32(statusBytes);
  // Bits 1 and 7 are errors and end the poll before any record is read; the bits tested further
  // down just add warnings.
  if (WordBit(status, 1)) AppendError(LoadResString(SConfigurationMissing));
  if (WordBit(status, 7)) AppendError(LoadResString(SLSEGeneratorFailure));
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  if (WordBit(status, 0) || WordBit(status, 8)) AppendWarning(LoadResString(SClockOutOfSync));
  if (WordBit(status, 3)) AppendWarning(LoadResString(SWiFiModuleFailure));
  if (WordBit(status, 4)) AppendWarning(LoadResString(SRadioModuleFailure));
  if (WordBit(status, 5)) AppendWarning(LoadResString(STooManyDevicesOnAir));
  if (WordBit(status, 6)) AppendWarning(LoadResString(SModemMemoryFull));
  if (WordBit(status, 9)) AppendWarning(LoadResString(SGSMModuleFailure));

  uint8_t header[kHeaderSize];
  // Starts again at the status word, so that status, clock and counts come from one read.
  if (!terminal->Read('R', kTOVK3LStatusAddress, kHeaderSize, header)) return false;
  const int32_t version = MajorVersion();
  int64_t modemClock = LittleU32(header + 4);
  if (version <= 2) modemClock += Kavex2000Epoch;
  // The modem keeps local time, so the computer's clock is taken as local wall clock seconds too.
  const int64_t pcClock = LocalWallClockSeconds(NowUnixMs());
  // Bit 8 forces a correction even when the difference is within the tolerance. A failed
  // correction ends the poll with the records still unacknowledged.
  if (std::llabs(modemClock - pcClock) > ClockToleranceSeconds || WordBit(LittleU32(header), 8))
    if (!SynchronizeDateTime()) return false;

  const size_t size = TOVK3LRecordSize(version);
  const bool current = CurrentBufferMode();
  // The accumulated count is the 16-bit word at 12: the word above it is the acknowledgement
  // register this program writes, not part of the count. Both counts are bounded by what the
  // buffers hold (a damaged register must not make a poll of millions of reads); records past
  // the bound stay in the modem for the next poll.
  uint32_t count = current ? LittleU32(header + 8) : uint32_t{header[12]} | uint32_t{header[13]} << 8;
  count = std::min(count, current ? MaxClientsOnAir : MaxAccumulatedPerPoll);
  // Nothing to fetch is a success, and no acknowledgement is written.
  if (count == 0) return true;
  const uint32_t base = current ? kCurrentBufferAddress : AccumulatedBufferAddress(version);
  std::vector<uint8_t> records(count * size);
  // All records are read before the first one is stored. If a read fails halfway, FBuffer is
  // untouched, and the next poll does not add the same records twice.
  for (uint32_t i = 0; i < count; ++i)
    if (!terminal->Read('R', base + i * static_cast<uint32_t>(size), static_cast<uint16_t>(size),
                        records.data() + i * size))
      return false;
  for (uint32_t i = 0; i < count; ++i) {
    TClientDataRef record = DecodeTOVK3LClientData(version, records.data() + i * size);
    // A current record gets the computer's time, cut to whole seconds: 1234567 ms becomes 1234000.
    // Accumulated records keep the time they were decoded with.
    if (current) record->Timestamp = NowUnixMs() / 1000 * 1000;
    AddToBuffer(record, current);
  }
  // In accumulated mode the modem is told the bounded count, so just the records read here are
  // acknowledged. The low byte goes first: 300 is sent as 0x2C, 0x01. Current mode writes 0xFFFF
  // instead of a count.
  const uint16_t acknowledgement = current ? 0xFFFF : static_cast<uint16_t>(count);
  const uint8_t ack[2] = {static_cast<uint8_t>(acknowledgement), static_cast<uint8_t>(acknowledgement >> 8)};
  return terminal->Write('R', kAcknowledgeAddress, 2, ack);
}

// With aReplace the older records of the address go first, so one remains. Otherwise records pile
// up to MaxBufferedPerAddress; once that is reached, the new record is dropped and the older ones
// stay. The limit is per address, so an instrument whose records nobody takes does not use up the
// room of the others.
void TDeviceTOVK3L::AddToBuffer(const TClientDataRef& aClientData, bool aReplace) {
  std::lock_guard lock(FBufferLock);
  const int32_t address = aClientData->Address;
  auto sameAddress = [address](const TClientDataRef& aRecord) { return aRecord->Address == address; };
  if (aReplace) std::erase_if(FBuffer, sameAddress);
  if (static_cast<size_t>(std::count_if(FBuffer.begin(), FBuffer.end(), sameAddress)) < MaxBufferedPerAddress)
    FBuffer.push_back(aClientData);
}

// The number can be out of date as soon as the lock is released, since a poll may add records.
int32_t TDeviceTOVK3L::ClientDataCount(int32_t aClientAddress) {
  std::lock_guard lock(FBufferLock);
  return static_cast<int32_t>(std::count_if(FBuffer.begin(), FBuffer.end(), [&](const TClientDataRef& aRecord) {
    return aRecord->Address == aClientAddress;
  }));
}

std::vector<TClientDataRef> TDeviceTOVK3L::ExtractClientData(int32_t aClientAddress) {
  std::vector<TClientDataRef> result;
  {
    std::lock_guard lock(FBufferLock);
    // The records of other addresses move to the front in their old order, and the wanted ones
    // form the tail that is copied and erased. For address 7, the sequence 7, 3, 7, 5 becomes 3,
    // 5, 7, 7 with the cut after 5.
    auto kept = std::stable_partition(FBuffer.begin(), FBuffer.end(), [&](const TClientDataRef& aRecord) {
      return aRecord->Address != aClientAddress;
    });
    result.assign(kept, FBuffer.end());
    FBuffer.erase(kept, FBuffer.end());
  }
  // Sorting works on the local list, so the lock is already released and a poll need not wait for
  // it.
  SortClientDataByTimestamp(result);
  return result;
}

// Finds the newest record and leaves it in the buffer. With equal timestamps the one added later
// wins, because the comparison accepts equality. Without a match the result is null and false.
bool TDeviceTOVK3L::PeekClientData(int32_t aClientAddress, TClientDataRef& aClientData) {
  aClientData.reset();
  std::lock_guard lock(FBufferLock);
  for (const TClientDataRef& record : FBuffer)
    if (record->Address == aClientAddress && (!aClientData || aClientData->Timestamp <= record->Timestamp))
      aClientData = record;
  return aClientData != nullptr;
}

// Reads the current buffer whatever the mode is, and neither stores the records in FBuffer nor
// acknowledges them, so looking at the list takes nothing away from a poll. An empty list with
// true means no instruments on air; with false it means a failed read.
bool TDeviceTOVK3L::ReadDevicesOnAir(std::vector<TClientDataRef>& aClientDatas) {
  aClientDatas.clear();
  if (!EnsureVersion()) return false;
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  uint8_t countBytes[4];
  if (!terminal->Read('R', kClientsOnAirAddress, 4, countBytes)) return false;
  const uint32_t count = std::min(LittleU32(countBytes), MaxClientsOnAir);
  if (count == 0) return true;
  const size_t size = TOVK3LRecordSize(MajorVersion());
  std::vector<uint8_t> records(count * size);
  // All records come in a single read whose length is 16 bits, so MaxClientsOnAir times the record
  // size has to stay below 65536.
  if (!terminal->Read('R', kCurrentBufferAddress, static_cast<uint16_t>(records.size()), records.data())) return false;
  for (uint32_t i = 0; i < count; ++i)
    aClientDatas.push_back(DecodeTOVK3LClientData(MajorVersion(), records.data() + i * size));
  return true;
}

}  // namespace km
