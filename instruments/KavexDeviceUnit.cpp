/*
 * Runs the parts of an instrument that its model classes share: firmware version, the Initialized
 * state, the statistic menu items, and register helpers working through the maker's terminal
 * interface. A poll start forgets the version, ReadDevice reads it again and, for a device not yet
 * initialized, calls InitializeDevice, which opens the database, saves the device and prepares
 * calculated parameters. The helpers at the end take memory letters and addresses from the
 * instrument class and exchange little-endian values. A terminal without the maker's interface
 * makes these helpers raise, while a failed exchange makes them return false. A background worker
 * may use the object, so it has to be stopped before destruction.
 */
#include "instruments/KavexDeviceUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/NumberFormat.h"
#include "base/StringUtils.h"
#include "instruments/KavexTimeUnit.h"
#include "instruments/KavexVersionUnit.h"
#include "model/CalculatedParameterInterfaceUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/ParameterUnit.h"

#include <algorithm>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SRestoreStatisticMenuItem,
                  "Восстановить данные автоматической статистики из внутренней памяти прибора");
KM_RESOURCESTRING(SDownloadStatisticMenuItem,
                  "Загрузить данные автоматической статистики из внутренней памяти прибора");
KM_RESOURCESTRING(SDownloadManualStatisticMenuItem, "Загрузить данные ручной статистики из внутренней памяти прибора");
KM_RESOURCESTRING(SSetWritePeriodMenuItem, "Установить период записи во внутреннюю память прибора");
KM_RESOURCESTRING(SSetWritePeriodRadioMenuItem,
                  "Установить период записи во внутреннюю память прибора (период передачи данных по радио)");
KM_RESOURCESTRING(SSynchronizeDateTimeMenuItem, "Синхронизировать дату/время в приборе");
KM_RESOURCESTRING(SResetStatisticMenuItem, "Очистить данные автоматической статистики во внутренней памяти прибора");
KM_RESOURCESTRING(SResetManualStatisticMenuItem, "Очистить данные ручной статистики во внутренней памяти прибора");
KM_RESOURCESTRING(SReadStatisticFromSDCardMenuItem, "Прочитать статистику с SD-карты");
// The first number is the length the instrument reported and the second the limit; arguments must
// be passed in that order.
KM_RESOURCESTRING(SStatisticLengthTooLarge,
                  "Прибор сообщает о %s байт статистики, а его память вмещает не более %s байт!");

namespace {

// SaveDevice and LoadDevice share this section name; if it changed, flags stored under the old
// name would no longer be found.
constexpr const char* kKavexDevice = "KavexDevice";

// Assembled byte by byte, so the result does not depend on the computer's byte order: 10 27 00 00
// gives 0x2710, which is 10000. Widening each byte first keeps the shift by 24 out of signed
// arithmetic.
uint32_t Little32(const uint8_t* aBytes) {
  return uint32_t{aBytes[0]} | uint32_t{aBytes[1]} << 8 | uint32_t{aBytes[2]} << 16 | uint32_t{aBytes[3]} << 24;
}

// aPart of aWhole in percent, rounded to the nearest (halves to even).
int64_t RoundHalfEvenPercent(uint64_t aPart, uint32_t aWhole) {
  // The product is formed in 64 bits, so a large length cannot wrap. aWhole must not be 0; the one
  // caller sits in a loop that runs only for lengths of at least one block.
  return RoundHalfEven(static_cast<double>(aPart * 100) / static_cast<double>(aWhole));
}

// The inverse of Little32, lowest byte first; the casts drop the higher bits on purpose.
std::array<uint8_t, 4> LittleBytes32(uint32_t aValue) {
  return {static_cast<uint8_t>(aValue), static_cast<uint8_t>(aValue >> 8), static_cast<uint8_t>(aValue >> 16),
          static_cast<uint8_t>(aValue >> 24)};
}

}  // namespace

TKavexDevice::TKavexDevice() = default;

// Destroying a std::thread that is still joinable ends the process, so the worker has to be
// finished before the members go.
TKavexDevice::~TKavexDevice() { StopStatisticOperation(); }

// The worker calls virtual operations of the instrument class, so it must end while that part of
// the object still exists.
void TKavexDevice::BeforeDestruction() { StopStatisticOperation(); }

ICommunicationTerminalKavexRef TKavexDevice::CommunicationTerminalKavex() const {
  return RequireCommunicationTerminalKavex(CommunicationTerminal());
}

bool TKavexDevice::ReadVersion() {
  // This lookup yields an empty reference where CommunicationTerminalKavex would raise, so a
  // foreign terminal simply means an unread version.
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavexOf(CommunicationTerminal());
  if (!terminal) return false;
  std::string id;
  if (!terminal->IDRead(id)) return false;
  SetMajorVersion(MajorVersionFromIDString(id));
  SetMinorVersion(MinorVersionFromIDString(id));
  return true;
}

// One unknown half is enough to read both again, whereas ReadDevice reads only when both are
// unknown. The outcome is judged by the stored values, not by what ReadVersion returned.
bool TKavexDevice::EnsureVersion() {
  if (MajorVersion() != -1 && MinorVersion() != -1) return true;
  ReadVersion();
  return MajorVersion() != -1 && MinorVersion() != -1;
}

// The outer loop runs over the parameters, so an address repeated in aAddresses adds nothing
// twice, while several parameters sharing one address are all returned.
std::vector<TKavexParameter*> TKavexDevice::FindKavexParameters(const std::vector<int32_t>& aAddresses) const {
  std::vector<TKavexParameter*> result;
  for (TParameter* parameter : Parameters()) {
    auto* kavex = dynamic_cast<TKavexParameter*>(parameter);
    if (kavex && std::find(aAddresses.begin(), aAddresses.end(), kavex->Address()) != aAddresses.end())
      result.push_back(kavex);
  }
  return result;
}

// The km:: prefix is essential: without it the name would find this member and call itself without
// end.
std::array<uint8_t, 6> TKavexDevice::KavexTimeNow() { return km::KavexTimeNow(); }

void TKavexDevice::CreateStatisticMenuItems() {
  TPopupMenu& menu = DeviceControlPopupMenu();
  // The stored handler captures this and a member pointer, so a menu item must not be clicked
  // after its device is gone.
  auto add = [&](const TResourceString& aText, void (TKavexDevice::*aHandler)(), int aImage, bool aVisible) {
    TMenuItem* item = AddMenuItem(
        menu, LoadResString(aText), [this, aHandler] { (this->*aHandler)(); }, aImage);
    item->Visible = aVisible;
    return item;
  };
  // Items created invisible stay so until other code shows them through the accessors; here that
  // holds for restoring and for both manual statistic items.
  FRestoreStatisticMenuItem = add(SRestoreStatisticMenuItem, &TKavexDevice::RestoreStatisticMenuItemOnClick, 0, false);
  FDownloadStatisticMenuItem =
      add(SDownloadStatisticMenuItem, &TKavexDevice::DownloadStatisticMenuItemOnClick, 0, true);
  FDownloadManualStatisticMenuItem =
      add(SDownloadManualStatisticMenuItem, &TKavexDevice::DownloadManualStatisticMenuItemOnClick, 9, false);
  AddMenuItem(menu, "-", nullptr, -1);
  FSetWritePeriodMenuItem = add(SSetWritePeriodMenuItem, &TKavexDevice::SetWritePeriodMenuItemOnClick, 3, true);
  FSynchronizeDateTimeMenuItem =
      add(SSynchronizeDateTimeMenuItem, &TKavexDevice::SynchronizeDateTimeMenuItemOnClick, 2, true);
  AddMenuItem(menu, "-", nullptr, -1);
  FResetStatisticMenuItem = add(SResetStatisticMenuItem, &TKavexDevice::ResetStatisticMenuItemOnClick, 1, true);
  FResetManualStatisticMenuItem =
      add(SResetManualStatisticMenuItem, &TKavexDevice::ResetManualStatisticMenuItemOnClick, 10, false);
}

bool TKavexDevice::InitializeDevice() {
  // The flag has to be set first: InitializeDatabase does nothing while it is false, and
  // SaveDevice writes its value to the configuration.
  SetInitialized(true);
  InitializeDatabase();
  // The prefix selects the free function; the bare name would find the member that takes an ini
  // file.
  km::SaveDevice(*this);
  SynchronizedAttachVisualDelegates();
  for (TParameter* parameter : CalculatedParameters())
    if (auto* calculated = dynamic_cast<ICalculatedParameter*>(parameter)) calculated->Prepare();
  return true;
}

int64_t TKavexDevice::MaximalStatisticPeriod() const { return MaximalKavexStatisticPeriodMs; }

bool TKavexDevice::ReadDevice() {
  // A failed identity read leaves the version unknown; the class's own reads decide.
  if (MajorVersion() == -1 && MinorVersion() == -1) ReadVersion();
  // The flag may also have come from LoadDevice or Assign, and then the database, saving and
  // delegate steps are not run from here.
  if (Initialized()) return true;
  return InitializeDevice();
}

void TKavexDevice::OnStartPoll(TDeviceCommunicationThread* aDeviceCommunicationThread) {
  TDevice::OnStartPoll(aDeviceCommunicationThread);
  // Forgetting the version makes the next ReadDevice ask for the identity again, so an instrument
  // exchanged between polls is not handled with the old version.
  SetMajorVersion(-1);
  SetMinorVersion(-1);
}

void TKavexDevice::DeviceControlPopupMenuPopup(TPopupMenu& aSender) {
  TDevice::DeviceControlPopupMenuPopup(aSender);
  // The pointers are null until CreateStatisticMenuItems has run, hence the checks. Only the
  // restoring and download items depend on the Initialized state here.
  if (FRestoreStatisticMenuItem) FRestoreStatisticMenuItem->Enabled = Initialized();
  if (FDownloadStatisticMenuItem) FDownloadStatisticMenuItem->Enabled = Initialized();
  if (FDownloadManualStatisticMenuItem) FDownloadManualStatisticMenuItem->Enabled = Initialized();
  HideRedundantSeparators(aSender);
}

void TKavexDevice::DeviceAdditionalPopupMenuPopup(TPopupMenu& aSender) {
  TDevice::DeviceAdditionalPopupMenuPopup(aSender);
  HideRedundantSeparators(aSender);
}

void TKavexDevice::SaveDevice(TMemIniFile& aMemIniFile) const {
  TDevice::SaveDevice(aMemIniFile);
  aMemIniFile.WriteBool(kKavexDevice, "Initialized", Initialized());
}

void TKavexDevice::LoadDevice(const TMemIniFile& aMemIniFile) {
  TDevice::LoadDevice(aMemIniFile);
  // The current value serves as the default, so a configuration without this key leaves the flag
  // as it was.
  SetInitialized(aMemIniFile.ReadBool(kKavexDevice, "Initialized", Initialized()));
}

void TKavexDevice::InitializeDatabase() {
  // A device whose structure is not known yet gets no database until it is.
  if (Initialized()) TDevice::InitializeDatabase();
}

void TKavexDevice::Assign(const TDevice& aSource) {
  TDevice::Assign(aSource);
  // A source of another device class leaves the flag untouched. The firmware version, menu items
  // and worker state are not copied here.
  if (auto* source = dynamic_cast<const TKavexDevice*>(&aSource)) SetInitialized(source->Initialized());
}

// ---------------------------------------------------------------------------------------------
// Helpers of the instrument classes

bool TKavexDevice::DownloadStatusBlockStatistic(const TStatusBlock& aBlock, TBytes& aData, bool aTreatAsOverflowed,
                                                const TProgressProcedure& aProgress) {
  // A failed status or length read leaves aData empty, but a failed block read leaves it at full
  // length with zeros in the unread part, so callers must check the result.
  aData.clear();
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  TBytes status(aBlock.StatusSize);
  if (!terminal->Read(aBlock.StatusMemory, aBlock.StatusAddress, aBlock.StatusSize, status.data())) return false;
  aProgress(0);
  // The bit number is split into byte and bit: bit 10 is bit 2 of byte 1. A bit beyond the bytes
  // read counts as not overflowed.
  const size_t overflowByte = static_cast<size_t>(aBlock.OverflowBit / 8);
  const bool overflowed = overflowByte < status.size() && (status[overflowByte] >> (aBlock.OverflowBit % 8) & 1) != 0;
  uint8_t lengthBytes[4];
  const uint32_t lengthAddress = (overflowed || aTreatAsOverflowed) ? aBlock.FullLengthAddress : aBlock.LengthAddress;
  if (!terminal->Read(aBlock.LengthMemory, lengthAddress, 4, lengthBytes)) return false;
  const uint32_t length = Little32(lengthBytes);
  // Checked before the resize, because a register reading FF FF FF FF would otherwise ask for
  // almost 4 GiB.
  if (length > aBlock.Capacity)
    throw std::runtime_error(
        LoadResStringFormat(SStatisticLengthTooLarge, {std::to_string(length), std::to_string(aBlock.Capacity)}));
  aData.resize(length);
  bool result = true;  // nothing to read: the flow reports the empty memory
  const uint32_t blocks = length / StatisticBlockSize;
  // A length of 300 gives two blocks at addresses 0 and 128, reported as 43 and 85 percent, and
  // then a tail of 44 bytes at address 256, reported as 100.
  for (uint32_t i = 0; i < blocks; ++i) {
    const uint32_t address = i * StatisticBlockSize;
    result = terminal->Read('F', address, StatisticBlockSize, aData.data() + address);
    if (!result) return false;
    aProgress(static_cast<int>(RoundHalfEvenPercent(uint64_t{i + 1} * StatisticBlockSize, length)));
  }
  if (const uint32_t remainder = length % StatisticBlockSize; remainder != 0) {
    result =
        terminal->Read('F', length - remainder, static_cast<uint16_t>(remainder), aData.data() + length - remainder);
    if (result) aProgress(100);
  }
  return result;
}

bool TKavexDevice::ResetStatusBlockStatistic(const TStatusBlock& aBlock) {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  const std::array<uint8_t, 4> zero{};
  // A failure in a later step leaves the length already zero while the overflow bit may still be
  // set; repeating the whole call is harmless.
  if (!terminal->Write(aBlock.LengthMemory, aBlock.LengthAddress, 4, zero.data())) return false;
  TBytes status(aBlock.StatusSize);
  if (!terminal->Read(aBlock.StatusMemory, aBlock.StatusAddress, aBlock.StatusSize, status.data())) return false;
  const size_t overflowByte = static_cast<size_t>(aBlock.OverflowBit / 8);
  // Only the overflow bit is cleared, so the other status bits go back as read: for bit 10, byte 1
  // is masked with 0xFB.
  if (overflowByte < status.size()) status[overflowByte] &= static_cast<uint8_t>(~(1u << (aBlock.OverflowBit % 8)));
  return terminal->Write(aBlock.StatusMemory, aBlock.StatusAddress, aBlock.StatusSize, status.data());
}

bool TKavexDevice::ReadUnsigned(char aMemory, uint32_t aAddress, uint16_t aSize, uint32_t& aValue) {
  if (aSize < 1 || aSize > 4) return false;
  // The buffer starts as zeros, so bytes beyond aSize do not count: 34 12 read with size 2 gives
  // 0x1234. On failure aValue keeps its old content.
  uint8_t bytes[4] = {};
  if (!CommunicationTerminalKavex()->Read(aMemory, aAddress, aSize, bytes)) return false;
  aValue = Little32(bytes);
  return true;
}

bool TKavexDevice::WriteUnsigned(char aMemory, uint32_t aAddress, uint16_t aSize, uint32_t aValue) {
  // The aSize < 4 test comes before the shift because shifting a 32-bit value by 32 is undefined.
  // With size 2, 70000 >> 16 is 1, so 70000 is refused.
  if (aSize < 1 || aSize > 4 || (aSize < 4 && aValue >> (8 * aSize) != 0)) return false;
  const std::array<uint8_t, 4> bytes = LittleBytes32(aValue);
  return CommunicationTerminalKavex()->Write(aMemory, aAddress, aSize, bytes.data());
}

bool TKavexDevice::WriteUnixClock(char aMemory, uint32_t aAddress) {
  // The time is taken right before the exchange, so the instrument's clock lags by little more
  // than the duration of this write.
  const std::array<uint8_t, 4> bytes = LittleBytes32(KavexUnixTimeNow());
  return CommunicationTerminalKavex()->Write(aMemory, aAddress, 4, bytes.data());
}

bool TKavexDevice::Write2000Clock(char aMemory, uint32_t aAddress) {
  const std::array<uint8_t, 4> bytes = LittleBytes32(Kavex2000TimeNow());
  return CommunicationTerminalKavex()->Write(aMemory, aAddress, 4, bytes.data());
}

bool TKavexDevice::WriteSixByteClock(char aMemory, uint32_t aAddress) {
  const std::array<uint8_t, 6> bytes = KavexTimeNow();
  return CommunicationTerminalKavex()->Write(aMemory, aAddress, 6, bytes.data());
}

bool TKavexDevice::ReadStatisticPeriodSeconds(char aMemory, uint32_t aAddress, uint32_t& aPeriodMs) {
  uint8_t bytes[2];
  if (!CommunicationTerminalKavex()->Read(aMemory, aAddress, 2, bytes)) return false;
  // Bytes 2C 01 are 300 seconds, giving 300000 ms. The largest field value, 65535, gives 65535000,
  // which still fits into 32 bits.
  aPeriodMs = (uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8) * 1000u;
  return true;
}

bool TKavexDevice::WriteStatisticPeriodSeconds(char aMemory, uint32_t aAddress, uint32_t aPeriodMs) {
  bool limited = false;
  // Whether the period had to be shortened is not passed on; the return value tells only if the
  // write succeeded.
  const uint16_t seconds = StatisticPeriodToSeconds(aPeriodMs, limited);
  const uint8_t bytes[2] = {static_cast<uint8_t>(seconds), static_cast<uint8_t>(seconds >> 8)};
  return CommunicationTerminalKavex()->Write(aMemory, aAddress, 2, bytes);
}

}  // namespace km
