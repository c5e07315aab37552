/*
 * Reads velocity and temperature from the GARV-8 meters and brings out what they have stored. The
 * shared base builds one channel and turns sensor bits into failures; the models differ in how
 * those bytes are reached. The GARV-8-01 keeps bare velocity points with no time, so a worker
 * thread downloads them and the main thread shows them as text, not as database rows. The
 * GARV-8-02 has a timed archive and a store of stamped records; both are downloaded into a byte
 * buffer, then parsed into rows. Parsing carries the current time from record to record, so a
 * buffer must be read from its start.
 */
#include "instruments/DeviceGARV8Unit.h"
#include "instruments/RawFieldsUnit.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "base/FormatSettingsUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "instruments/KavexDeviceUnit.h"
#include "base/LanguageManagerUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/KavexTimeUnit.h"
#include "model/DevicesUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "model/UserDialogsInterfaceUnit.h"
#include "platform/CommandLine.h"
#include "platform/MainThreadDispatcher.h"

namespace km {

KM_RESOURCESTRING(SExtractStoreCancelled,
                  "Процесс чтения данных ручной статистики из внутренней памяти прерван пользователем!");
KM_RESOURCESTRING(SExtractStoreFailed, "Ошибка чтения данных ручной статистики из внутренней памяти прибора!");
KM_RESOURCESTRING(SExtractStoreEmpty, "Внутренняя память прибора не содержит данных ручной статистики!");

namespace {

KM_RESOURCESTRING(SGARV801, "ГАРВ-8-01");
KM_RESOURCESTRING(SGARV802, "ГАРВ-8-02");
KM_RESOURCESTRING(SGARV804, "ГАРВ-8-04");
KM_RESOURCESTRING(SGARV801Sentence,
                  "представляющий собой портативный прибор в чёрном металлическом корпусе с однострочным "
                  "жидкокристаллическим сегментным индикатором.");
KM_RESOURCESTRING(SGARV802Sentence,
                  "представляющий собой портативный прибор в чёрном пластиковом корпусе с двухстрочным "
                  "жидкокристаллическим сегментным индикатором.");
KM_RESOURCESTRING(SGARV804Sentence,
                  "представляющий собой портативный прибор в чёрном металлическом корпусе без индикатора.");
KM_RESOURCESTRING(SGARV804Connector, "С разъёмом РС-4 или РС-7.");
KM_RESOURCESTRING(SExtractStoreMenuItem, "Прочитать данные ручной статистики из внутренней памяти прибора");
KM_RESOURCESTRING(SExtractStoreConfirmation, "Прочитать данные ручной статистики из внутренней памяти прибора?");
KM_RESOURCESTRING(SExtractingStore, "Загрузка данных...");
KM_RESOURCESTRING(SStorePoint, "Точка №");
KM_RESOURCESTRING(SStoreCaption, "Данные ручной статистики");

constexpr int kCategory = 13;
// Looked up at each call and not during static initialisation, so it doesn't depend on the order
// in which units are initialised. The result is dereferenced at once, so the name has to exist
// among the archives.
const TFixedMapArchive& Archive() { return *FindFixedMapArchive("GARV802"); }
const TFixedMapArchive& Store() { return *FindFixedMapArchive("GARV802Store"); }
const TFixedMapPeriod kGARV8Period{{'I', 0x1802, 2}};

// These bits lie above the low status byte, whose bits 0 to 2 report the sensors and go to
// SetSensorValues instead.
const std::array<TStatusBit, 2> kGARV802Errors = {{{10, &SConfigurationMemoryFailure}, {11, &SCalibrationMissing}}};
// Bit 8 is the 0x100 that ResetStatistic clears; keep the two in step.
const std::array<TStatusBit, 1> kGARV802Warnings = {{{8, &SStatisticMemoryOverflowed}}};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared

void TDeviceGARV8::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TKavexDevice::BuildDevice(aDeviceFeatures);
  AddFixedChannel(LoadResString(SChannel1), {{TDoubleParameterType::dptVelocityMPSTwo, VelocityAddress},
                                             {TDoubleParameterType::dptTemperatureCelsiusOne, TemperatureAddress}});
  TKavexDevice::InitializeDevice();
}

// Expects the block that starts at address 0 of R, since the parameter addresses are used as
// offsets into it. Bit 0x04 fails both sensors, 0x02 the velocity and 0x01 the temperature: 0x01
// leaves the velocity valid, while 0x05 fails both. A failed sensor marks its parameter and
// doesn't end the poll.
void TDeviceGARV8::SetSensorValues(const uint8_t* aValues, uint8_t aSensorBits) {
  const bool both = (aSensorBits & 0x04) != 0;
  SetFixedValue(VelocityAddress, aValues + VelocityAddress,
                both || (aSensorBits & 0x02) != 0 ? &SSensorFailure : nullptr);
  SetFixedValue(TemperatureAddress, aValues + TemperatureAddress,
                both || (aSensorBits & 0x01) != 0 ? &SSensorFailure : nullptr);
}

bool TDeviceGARV8::ReadSerialDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  std::array<uint8_t, 8> values{};
  uint8_t status = 0;
  // Both reads have to succeed before a value is set, so values never appear without their sensor
  // bits. The bits come from byte 27 here, while the GARV-8-02 takes them from byte 26.
  if (!terminal->Read('R', 0, 8, values.data()) || !terminal->Read('R', 27, 1, &status)) return false;
  SetSensorValues(values.data(), status);
  return true;
}

// ---------------------------------------------------------------------------------------------
// GARV-8-01

void TDeviceGARV801::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  TPopupMenu& menu = DeviceControlPopupMenu();
  // This model gets its own entries instead of CreateStatisticMenuItems, because its points have
  // no time and end up in a text window. The handlers hold a bare this, so the menu must not
  // outlive the device.
  FExtractStoreMenuItem = AddMenuItem(
      menu, LoadResString(SExtractStoreMenuItem), [this] { ExtractStoreMenuItemOnClick(); }, 13);
  AddMenuItem(menu, "-", nullptr, -1);
  AddMenuItem(
      menu, LoadResString(SResetManualStatisticMenuItem), [this] { ResetManualStatisticMenuItemOnClick(); }, 10);
}

bool TDeviceGARV801::ResetStore() {
  // Only the count is zeroed, the points themselves are not overwritten. The next
  // DownloadStorePoints then finds a count of 0 and returns empty data.
  return WriteFixedMapField(*CommunicationTerminalKavex(), {'R', PointCountAddress, 1}, 0);
}

// Returns false when a read fails, but true with empty data when the count is 0. An exception
// thrown by aProgress passes straight through; this is how ExtractStore cancels.
bool TDeviceGARV801::DownloadStorePoints(TBytes& aData, const TProgressProcedure& aProgress) {
  aData.clear();
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  uint32_t count = 0;
  // The count is a single byte, so there are at most 255 points, or 1020 bytes.
  if (!ReadFixedMapField(*terminal, {'R', PointCountAddress, 1}, count)) return false;
  uint32_t probe = 0;
  // Only the success of this read matters: if the points can't be reached, the download ends
  // before the buffer is sized.
  if (!ReadFixedMapField(*terminal, {'I', PointsAddress, 2}, probe)) return false;
  if (aProgress) aProgress(0);
  // The points lie in configuration memory, so the chunks are read from I, not F.
  const uint32_t length = 4 * count;
  // Sized in advance so that the chunks are read straight into place. After a failed read the part
  // not yet reached is still zero.
  aData.assign(length, 0);
  // The length covered by full blocks; what is left goes in one shorter read. If a block were 64
  // bytes, 40 points would make 160 bytes with 128 in full blocks, read as 64, 64 and 32.
  const uint32_t whole = length - length % StatisticBlockSize;
  for (uint32_t offset = 0; offset < length;) {
    const uint32_t size = offset < whole ? StatisticBlockSize : length - whole;
    if (!terminal->Read('I', PointsAddress + offset, static_cast<uint16_t>(size), aData.data() + offset)) return false;
    offset += size;
    if (aProgress) aProgress(FixedMapPercent(offset, length));
  }
  return true;
}

std::vector<std::string> TDeviceGARV801::StorePointLines(const TBytes& aData, int aDecimals) {
  std::vector<std::string> lines;
  const std::string point = LoadResString(SStorePoint), units = LoadResString(SUnitsMPS);
  // Adding on the left avoids subtracting from an unsigned size, which would wrap on empty data.
  // Points are numbered from 1, and a tail shorter than 4 bytes gives no line.
  for (size_t k = 0; 4 * k + 4 <= aData.size(); ++k)
    lines.push_back(point + std::to_string(k + 1) + " " +
                    FormatFloatLocale(FixedMapFloat(aData.data() + 4 * k), aDecimals) + " " + units);
  return lines;
}

void TDeviceGARV801::ExtractStoreMenuItemOnClick() {
  RunGuarded([this] {
    IUserDialogs& dialogs = UserDialogs();
    if (!dialogs.AskYesNo(LoadResString(SExtractStoreConfirmation))) return;
    auto* velocity = FindKavexParameter<TKavexDoubleParameter>(VelocityAddress);
    // Taken here, before the worker starts, so the worker doesn't have to touch the parameter. Two
    // decimals are used if it isn't found.
    const int decimals = velocity != nullptr ? velocity->Decimal() : 2;
    // Checked after the question is answered, so it sees the state at that moment and not the one
    // before the dialog opened.
    if (StatisticOperationRunning()) throw std::runtime_error(LoadResString(SStatisticOperationRunning));
    std::shared_ptr<IProgressForm> form =
        dialogs.CreateProgressForm(Name(), LoadResString(SExtractingStore), 100, true);
    // The lambda is mutable because its copy of the form is moved out; a const capture would be
    // copied, and the worker would keep a reference.
    StartStatisticThread([this, decimals, form]() mutable { ExtractStore(decimals, std::move(form)); });
  });
}

void TDeviceGARV801::ExtractStore(int aDecimals, std::shared_ptr<IProgressForm> aForm) {
  // As every background operation: the worker queues what the main thread shows, never waits.
  const std::string label = LoadResString(SExtractingStore);
  auto progress = [this, &aForm, &label](int aPercent) {
    // Runs on the worker at every progress step. A cancelled form and a requested stop both end
    // the download by exception, with the same message.
    if (StatisticStopRequested() || (aForm && aForm->Cancelled()))
      throw std::runtime_error(LoadResString(SExtractStoreCancelled));
    // The queued update holds the form weakly, so it neither keeps the form open nor touches it
    // after it has gone; a late update does nothing.
    MainThread().Queue([form = std::weak_ptr<IProgressForm>(aForm), label, aPercent] {
      if (auto shown = form.lock()) shown->UpdateProgress(label, aPercent);
    });
  };
  std::string text;
  std::exception_ptr failure;
  try {
    TBytes data;
    const bool downloaded = DownloadStorePoints(data, progress);
    // Placed before the checks so that a failed or empty download can be dumped too. A cancelled
    // one never gets here, as the exception leaves the try block first.
    if (FindCmdLineSwitch("dumpstatistic")) DumpStatistic(data);
    if (!downloaded) throw std::runtime_error(LoadResString(SExtractStoreFailed));
    if (data.empty()) throw std::runtime_error(LoadResString(SExtractStoreEmpty));
    // The break goes before each line except the first, so the text has none at its end.
    for (const std::string& line : StorePointLines(data, aDecimals)) text += (text.empty() ? "" : "\n") + line;
  } catch (const std::exception&) {
    // Only stored here, since dialogs belong to the main thread. The code after the handler passes
    // it on.
    failure = std::current_exception();
  }
  if (failure) {
    // Handed over once the handler has let it go, so the main thread is its last owner.
    MainThread().Queue([form = std::move(aForm)]() mutable { form.reset(); });
    MainThread().Queue([failure = std::move(failure)] { UserDialogs().ShowException(failure); });
    return;
  }
  // Moving the form into the queue lets it be released on the main thread, ahead of the memo
  // queued next. The progress lambda refers to aForm and must not be called after this.
  MainThread().Queue([form = std::move(aForm)]() mutable { form.reset(); });
  MainThread().Queue([text = std::move(text)] { UserDialogs().ShowMemo(LoadResString(SStoreCaption), text); });
}

std::vector<TDeviceAlias> TDeviceGARV801::DeviceAliases() const {
  return {MakeDeviceAlias(kCategory, LoadResString(SGARV801), FamilyDescription(kCategory, SGARV801Sentence))};
}

TDeviceType TDeviceGARV801::DeviceType() const {
  return MakeKavexDeviceType("{0791477C-0432-47D9-8D47-46AB53444B57}", {"TCommunicationTerminalKavexCOM"}, {}, {1});
}

// ---------------------------------------------------------------------------------------------
// GARV-8-02

void TDeviceGARV802::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
  // The manual items are switched on because this model implements DownloadStore, ParseStore and
  // ResetStore. This follows CreateStatisticMenuItems because the returned items are dereferenced
  // without a check.
  DownloadManualStatisticMenuItem()->Visible = true;
  ResetManualStatisticMenuItem()->Visible = true;
}

bool TDeviceGARV802::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  // Twenty-eight bytes reach exactly to the end of the two status bytes at 26.
  std::array<uint8_t, 28> live{};
  if (!CommunicationTerminalKavex()->Read('R', 0, live.size(), live.data())) return false;
  const std::span<const uint8_t> status(live.data() + 26, 2);
  AppendStatusErrors(*this, status, kGARV802Errors);
  // The flag has to be set before the warnings are appended, so that a full archive alone doesn't
  // stop the poll.
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  AppendStatusWarnings(*this, status, kGARV802Warnings);
  SetSensorValues(live.data(), status[0]);
  return true;
}

bool TDeviceGARV802::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) {
  return DownloadFixedMapArchive(*CommunicationTerminalKavex(), Archive(), aData, aTreatAsOverflowed, aProgress);
}

// The data is a run of 4-byte records with 12-byte headers between them: TIME, six bytes of time
// and two of period in seconds. The record right after a header takes the header's time and later
// ones add the period. A header of 10:00:00 with period 60 dates three records 10:00:00, 10:01:00
// and 10:02:00.
bool TDeviceGARV802::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  auto* velocity = FindKavexParameter<TKavexDoubleParameter>(VelocityAddress);
  auto* temperature = FindKavexParameter<TKavexDoubleParameter>(TemperatureAddress);
  int64_t t = 0;
  uint32_t period = 0;
  size_t p = 0;
  while (p + 4 <= aData.size()) {
    const uint8_t* at = aData.data() + p;
    // The marker ends the archive and counts as success even if no row was written; running out of
    // data is judged by t at the end.
    if (std::memcmp(at, "NEXT", 4) == 0) return true;
    if (std::memcmp(at, "TIME", 4) == 0) {
      // The length is checked in two steps, 10 bytes for the time and 12 for the period, so no
      // field is read past the end of the data.
      if (p + 10 > aData.size()) break;
      int64_t header = 0;
      // A header with no date keeps the time running from the last good one.
      if (KavexTimeToUnixMs(at + 4, header)) t = header;
      if (p + 12 > aData.size()) break;
      period = LittleU16(at + 10);
      p += 12;
      if (p + 4 > aData.size()) break;
      at = aData.data() + p;
    } else if (t != 0) {
      // Skipped while no dated header has been met. Otherwise t would start counting from zero,
      // and undated records would be written with times at the start of 1970.
      t += int64_t{period} * 1000;
    }
    TFieldDataArray row;
    // Velocity is unsigned hundredths, so 1234 becomes 12.34.
    if (velocity) row.push_back(MeasureFieldData(*velocity, LittleU16(at) / 100.0));
    // Temperature is signed tenths. The cast restores the sign: 0xFFCE is -50 and becomes -5.0,
    // where the unsigned value would give 6548.6.
    if (temperature) row.push_back(MeasureFieldData(*temperature, static_cast<int16_t>(LittleU16(at + 2)) / 10.0));
    p += 4;
    if (t != 0) WriteToDatabaseDownload(t, row, TDataSource::dsAutomaticStatistic);
    if (aProgress) aProgress(FixedMapPercent(p, aData.size()));
  }
  return t != 0;
}

bool TDeviceGARV802::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadFixedMapPeriod(*CommunicationTerminalKavex(), kGARV8Period, aPeriodMs);
}

bool TDeviceGARV802::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteFixedMapPeriod(*CommunicationTerminalKavex(), kGARV8Period, aPeriodMs);
}

bool TDeviceGARV802::SynchronizeDateTime() {
  return WriteFixedMapClock(*CommunicationTerminalKavex(), {'R', 28, TFixedMapClockForm::SixBytes});
}

bool TDeviceGARV802::ResetStatistic() {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  uint32_t status = 0;
  if (!WriteFixedMapField(*terminal, {'R', 20, 4}, 0) || !ReadFixedMapField(*terminal, {'R', 26, 2}, status))
    return false;
  // The status is written only when the overflow bit is set, and the other bits are kept: 0x0102
  // becomes 0x0002.
  if ((status & 0x100) == 0) return true;
  return WriteFixedMapField(*terminal, {'R', 26, 2}, status & ~0x100u);
}

bool TDeviceGARV802::DownloadStore(TBytes& aData, const TProgressProcedure& aProgress) {
  // The store is always downloaded as not overflowed, since this call has no argument to choose
  // otherwise.
  return DownloadFixedMapArchive(*CommunicationTerminalKavex(), Store(), aData, false, aProgress);
}

bool TDeviceGARV802::ParseStore(const TBytes& aData, const TProgressProcedure& aProgress) {
  auto* velocity = FindKavexParameter<TKavexDoubleParameter>(VelocityAddress);
  auto* temperature = FindKavexParameter<TKavexDoubleParameter>(TemperatureAddress);
  int64_t t = 0;
  // A record is 16 bytes: velocity at 0 and temperature at 4 as floats, the time at 10. The values
  // need no scaling, unlike those of the automatic archive. A shorter tail is ignored, so 35 bytes
  // give two records.
  for (size_t p = 0; p + 16 <= aData.size(); p += 16) {
    const uint8_t* record = aData.data() + p;
    int64_t time = 0;
    // A record without a valid time takes that of the last dated one; before any dated record it
    // is dropped by the test on t below.
    if (KavexTimeToUnixMs(record + 10, time)) t = time;
    TFieldDataArray row;
    if (velocity) row.push_back(MeasureFieldData(*velocity, static_cast<double>(FixedMapFloat(record))));
    if (temperature) row.push_back(MeasureFieldData(*temperature, static_cast<double>(FixedMapFloat(record + 4))));
    if (t != 0) WriteToDatabaseDownload(t, row, TDataSource::dsManualStatistic);
    if (aProgress) aProgress(FixedMapPercent(p + 16, aData.size()));
  }
  // Empty data and records without dates also count as success, unlike in ParseStatistic.
  return true;
}

// The field cleared here lies in configuration memory, while ResetStatistic works in R, so neither
// reset touches the fields of the other.
bool TDeviceGARV802::ResetStore() { return WriteFixedMapField(*CommunicationTerminalKavex(), {'I', 0x1806, 2}, 0); }

std::vector<TDeviceAlias> TDeviceGARV802::DeviceAliases() const {
  return {MakeDeviceAlias(kCategory, LoadResString(SGARV802), FamilyDescription(kCategory, SGARV802Sentence))};
}

TDeviceType TDeviceGARV802::DeviceType() const {
  return MakeKavexDeviceType("{84ADE9B9-D255-4CE4-84B1-A1360292C6C2}", {"TCommunicationTerminalKavexUSB"}, {4105}, {1});
}

// ---------------------------------------------------------------------------------------------
// GARV-8-04

std::vector<TDeviceAlias> TDeviceGARV804::DeviceAliases() const {
  // The connector text is a full sentence of its own, so it goes on a new line after the
  // description.
  return {MakeDeviceAlias(kCategory, LoadResString(SGARV804),
                          FamilyDescription(kCategory, SGARV804Sentence) + "\r\n" + LoadResString(SGARV804Connector))};
}

TDeviceType TDeviceGARV804::DeviceType() const {
  return MakeKavexDeviceType("{E8800839-E59C-4342-B2D5-12D6DA13B36A}", {"TCommunicationTerminalKavexCOM"}, {}, {1});
}

// Only the three models are registered; TDeviceGARV8 serves as their common base and isn't offered
// as a device.
void RegisterDeviceGARV8Classes() {
  RegisterDeviceClass<TDeviceGARV801>("TDeviceGARV801");
  RegisterDeviceClass<TDeviceGARV802>("TDeviceGARV802");
  RegisterDeviceClass<TDeviceGARV804>("TDeviceGARV804");
  AddEnglishResourceStrings({
      {&SGARV801, "GARV-8-01"},
      {&SGARV802, "GARV-8-02"},
      {&SGARV804, "GARV-8-04"},
      {&SGARV801Sentence,
       "which is a portable device in a black metal case with a one-line liquid crystal segment "
       "indicator."},
      {&SGARV802Sentence,
       "which is a portable device in a black plastic case with a two-line liquid crystal segment "
       "indicator."},
      {&SGARV804Sentence, "which is a portable device in a black metal case without an indicator."},
      {&SGARV804Connector, "With four-pin or seven-pin connector."},
      {&SExtractStoreMenuItem, "Download manually stored data from device internal memory"},
      {&SExtractStoreConfirmation, "Download manually stored statistics from the devices internal memory?"},
      {&SExtractingStore, "Downloading manually stored statistics..."},
      {&SExtractStoreFailed, "Error downloading manually stored statistics from the device internal memory!"},
      {&SExtractStoreEmpty, "The internal memory of the device does not contain manually stored statistics!"},
      {&SStorePoint, "Point №"},
      {&SStoreCaption, "Device manually stored statistics"},
  });
}

}  // namespace km
