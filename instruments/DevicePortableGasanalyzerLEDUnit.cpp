/*
 * Drives a portable analyser that measures one gas, from building its parameter to downloading and
 * resetting its archive. A single gas table links feature number, parameter type, address and
 * sensor fault bit; BuildDevice indexes it by feature, while ReadDevice goes back from the
 * parameter's address to the fault bit. Live reading and archive parsing both work on the first
 * measured parameter, so the device must have been built before either can deliver data. The
 * period, clock and archive transfer are left to the fixed-map helpers, which receive the
 * addresses defined here.
 */
#include "instruments/DevicePortableGasanalyzerLEDUnit.h"

#include <array>

#include "base/LanguageManagerUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/DeviceMARN4Unit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/KavexTimeUnit.h"
#include "instruments/MeasureAttributeUnit.h"
#include "model/ChannelUnit.h"
#include "model/DevicesUnit.h"

namespace km {

namespace {

// Serves both as an offset into the live block and as an address in the R area. The two agree
// because ReadDevice reads its block from R[0]; starting the block elsewhere would break the
// status lookup.
constexpr size_t kGasanalyzerLEDStatus = 78;
constexpr uint32_t kLengthAddress = 76;
constexpr uint32_t kCommandAddress = 96;
constexpr uint32_t kGasanalyzerLEDPeriodAddress = 0x1802;
constexpr uint32_t kGasanalyzerLEDClockAddress = 80;
constexpr int kGasanalyzerLEDOverflowBit = 6;
constexpr size_t kGasanalyzerLEDRecord = 8;

KM_RESOURCESTRING(SPortableGasanalyzerSentence,
                  "представляющий собой портативный прибор, выполненный в чёрном пластиковом корпусе с "
                  "однострочным жидкокристаллическим индикатором.");
KM_RESOURCESTRING(SZORK5NKP, "ЗОРК-5 Н-К-П");
KM_RESOURCESTRING(SZORK5VKP, "ЗОРК-5 В-К-П");
KM_RESOURCESTRING(SZORK5VKPD, "ЗОРК-5 В-К-П-Д");
KM_RESOURCESTRING(SZORK5NCOP, "ЗОРК-5 Н-СО-П");
KM_RESOURCESTRING(SZORK5VCOP, "ЗОРК-5 В-СО-П");
KM_RESOURCESTRING(SZORK5VCOPD, "ЗОРК-5 В-СО-П-Д");
KM_RESOURCESTRING(STULM6NP, "ТУЛМ-6 Н-П");
KM_RESOURCESTRING(STULM6VP, "ТУЛМ-6 В-П");
KM_RESOURCESTRING(STULM6VPD, "ТУЛМ-6 В-П-Д");

// Feature, parameter type, R address and fault bit of each gas.
struct TGasanalyzerLEDGas {
  TDoubleParameterType Type;
  int32_t Address;
  int FaultBit;
};
// The position in this table is the feature number: oxygen 0, carbon dioxide 1, carbon monoxide 2.
// Keep the order in step with the Feature constants of the class, because BuildDevice indexes the
// table by feature bit.
constexpr std::array<TGasanalyzerLEDGas, 3> kGasanalyzerLEDGases = {{
    {TDoubleParameterType::dptO2PercentOne, 4, 9},
    {TDoubleParameterType::dptCO2PPMZero, 8, 10},
    {TDoubleParameterType::dptCOMGM3Zero, 12, 11},
}};

// Returns null for an address that belongs to no listed gas, and ReadDevice then skips the fault
// test. The pointer refers to the constant table, so it stays valid and must not be freed.
const TGasanalyzerLEDGas* GasAt(int32_t aAddress) {
  for (const TGasanalyzerLEDGas& gas : kGasanalyzerLEDGases)
    if (gas.Address == aAddress) return &gas;
  return nullptr;
}

const std::array<TStatusBit, 1> kGasanalyzerLEDErrors = {{{0, &SFlashMemoryFailure}}};
// These bits sit in the same two status bytes as the error bit and the sensor fault bits 9 to 11.
// Bit 6 is the one ResetStatistic clears.
const std::array<TStatusBit, 3> kGasanalyzerLEDWarnings = {
    {{5, &SBatteryLow}, {6, &SStatisticMemoryOverflowed}, {2, &SClockOutOfSync}}};

}  // namespace

void TDevicePortableGasanalyzerLED::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TFixedMapDevice::BuildDevice(aDeviceFeatures);
  auto channel = std::make_unique<TChannel>(this);
  channel->SetName(LoadResString(SChannel1));
  {
    // The channel joins the device however the build ends.
    struct TAppend {
      TDevice* Device;
      std::unique_ptr<TChannel>& Channel;
      // Hands the filled channel to the device when the inner block closes, including when an
      // exception unwinds it. InitializeDevice comes after that brace so that it works on a device
      // that already has its channel, and the local pointer must not be used past this point.
      ~TAppend() { Device->AddChannel(std::move(Channel)); }
    } append{this, channel};
    for (size_t feature = 0; feature < kGasanalyzerLEDGases.size(); ++feature) {
      if (!aDeviceFeatures.test(feature)) continue;
      auto parameter = TKavexDoubleParameter::CreateParameter(channel.get(), kGasanalyzerLEDGases[feature].Type);
      parameter->InitializeParameter('R', kGasanalyzerLEDGases[feature].Address, 4, true);
      channel->AddParameter(std::move(parameter));
    }
  }
  TKavexDevice::InitializeDevice();
}

void TDevicePortableGasanalyzerLED::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

bool TDevicePortableGasanalyzerLED::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  // One read of 128 bytes covers the gas floats at 4 to 15 and the status at 78 and 79, so value
  // and fault bits come from the same transfer.
  std::array<uint8_t, 128> block{};
  if (!CommunicationTerminalKavex()->Read('R', 0, block.size(), block.data())) return false;
  const std::span<const uint8_t> status(block.data() + kGasanalyzerLEDStatus, 2);
  AppendStatusErrors(*this, status, kGasanalyzerLEDErrors);
  SetErrorFlag(!ErrorString().empty());
  // With an error present, neither the warnings nor the measured value are updated.
  if (Error()) return false;
  AppendStatusWarnings(*this, status, kGasanalyzerLEDWarnings);
  const std::vector<TKavexDoubleParameter*> parameters = MeasuredDoubleParameters(*this);
  // A device without measured parameters still counts as read successfully, since its status has
  // been processed. This check also protects the front() call below.
  if (parameters.empty()) return true;
  TKavexDoubleParameter* parameter = parameters.front();
  const TGasanalyzerLEDGas* gas = GasAt(parameter->Address());
  // The pressure compensates oxygen and carbon dioxide only.
  if ((parameter->Address() == 4 || parameter->Address() == 8) && FixedMapBit(status, 1))
    AppendWarning(LoadResString(SPressureSensorManualValue));
  // Uses the fault bit of this gas alone. For carbon monoxide, at address 12, bit 11 replaces the
  // value by the sensor error; bits 9 and 10 have no effect on it. The bounds check in the next
  // branch keeps the four-byte float inside the block.
  if (gas != nullptr && FixedMapBit(status, gas->FaultBit))
    parameter->SetError(LoadResString(SSensorFailure));
  else if (parameter->Address() >= 0 && parameter->Address() + 4 <= static_cast<int32_t>(block.size()))
    parameter->SetValue(FixedMapFloat(block.data() + parameter->Address()));
  return true;
}

bool TDevicePortableGasanalyzerLED::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed,
                                                      const TProgressProcedure& aProgress) {
  return DownloadFixedMapArchive(*CommunicationTerminalKavex(), *FindFixedMapArchive("PortableGasanalyzerLED"), aData,
                                 aTreatAsOverflowed, aProgress);
}

// Walks the image in whole records and stores one row per usable time. Every row goes to the
// single measured parameter, so without one there is nowhere to put the data and the method fails
// at once.
bool TDevicePortableGasanalyzerLED::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  const std::vector<TKavexDoubleParameter*> parameters = MeasuredDoubleParameters(*this);
  if (parameters.empty()) return false;
  TKavexDoubleParameter& parameter = *parameters.front();
  // Lives outside the loop because the return value depends on it. The result reflects the last
  // whole record: a zero time there, or an image shorter than eight bytes, gives false even if
  // earlier rows were written.
  uint32_t time = 0;
  // Comparing the end of the record with the size drops a partial tail. An image of 20 bytes gives
  // records at 0 and 8, and the last four bytes are ignored.
  for (size_t k = 0; (k + 1) * kGasanalyzerLEDRecord <= aData.size(); ++k) {
    const uint8_t* record = aData.data() + k * kGasanalyzerLEDRecord;
    time = FixedMapUnsigned({record, 4});
    // An erased or overflowed time would store the record in 1970 or 2106.
    if (time != 0 && time != 0xFFFFFFFF) {
      const TFieldDataArray row = {MeasureFieldData(parameter, static_cast<double>(FixedMapFloat(record + 4)))};
      WriteToDatabaseDownload(KavexUnixTimeToUnixMs(time), row, TDataSource::dsAutomaticStatistic);
    }
    // Reported for skipped records too, so progress keeps moving through an erased stretch. The
    // callback is optional.
    if (aProgress) aProgress(FixedMapPercent((k + 1) * kGasanalyzerLEDRecord, aData.size()));
  }
  return time != 0;
}

bool TDevicePortableGasanalyzerLED::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadFixedMapPeriod(*CommunicationTerminalKavex(), {{'I', kGasanalyzerLEDPeriodAddress, 2}}, aPeriodMs);
}

bool TDevicePortableGasanalyzerLED::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteFixedMapPeriod(*CommunicationTerminalKavex(), {{'I', kGasanalyzerLEDPeriodAddress, 2}}, aPeriodMs);
}

bool TDevicePortableGasanalyzerLED::SynchronizeDateTime() {
  return WriteFixedMapClock(*CommunicationTerminalKavex(),
                            {'R', kGasanalyzerLEDClockAddress, TFixedMapClockForm::UnixSeconds});
}

// Zeroes the archive length, clears the overflow flag if needed and finally writes the command.
// Each step runs only if the previous one succeeded, and completed writes stay in effect after a
// later failure.
bool TDevicePortableGasanalyzerLED::ResetStatistic() {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  if (!WriteFixedMapField(*terminal, {'R', kLengthAddress, 2}, 0)) return false;
  uint32_t status = 0;
  if (!ReadFixedMapField(*terminal, {'R', kGasanalyzerLEDStatus, 2}, status)) return false;
  // The shift binds tighter than the mask, so this tests bit 6 alone. A status of 0x0062 is
  // written back as 0x0022, keeping the other bits; when the bit is already clear, the write is
  // skipped.
  if ((status >> kGasanalyzerLEDOverflowBit & 1) != 0 &&
      !WriteFixedMapField(*terminal, {'R', kGasanalyzerLEDStatus, 2}, status & ~(1u << kGasanalyzerLEDOverflowBit)))
    return false;
  // Comes last, so the instrument gets the command only once the length and the overflow flag are
  // already reset.
  return WriteFixedMapField(*terminal, {'R', kCommandAddress, 2}, 1);
}

std::vector<TDeviceAlias> TDevicePortableGasanalyzerLED::DeviceAliases() const {
  // Three models share each gas and differ only in name. The feature is what BuildDevice later
  // receives, so a new model needs a row with the right feature as well as a name string.
  const struct {
    int32_t Category;
    const TResourceString* Name;
    uint8_t Feature;
  } rows[] = {
      {10, &SZORK5NKP, FeatureOxygen},          {10, &SZORK5VKP, FeatureOxygen},
      {10, &SZORK5VKPD, FeatureOxygen},         {10, &SZORK5NCOP, FeatureCarbonMonoxide},
      {10, &SZORK5VCOP, FeatureCarbonMonoxide}, {10, &SZORK5VCOPD, FeatureCarbonMonoxide},
      {11, &STULM6NP, FeatureCarbonDioxide},    {11, &STULM6VP, FeatureCarbonDioxide},
      {11, &STULM6VPD, FeatureCarbonDioxide},
  };
  std::vector<TDeviceAlias> aliases;
  for (const auto& row : rows)
    aliases.push_back(MakeDeviceAlias(row.Category, LoadResString(*row.Name),
                                      FamilyDescription(row.Category, SPortableGasanalyzerSentence),
                                      MakeDeviceFeatures({row.Feature})));
  return aliases;
}

TDeviceType TDevicePortableGasanalyzerLED::DeviceType() const {
  return MakeKavexDeviceType("{DCEAFB98-1B05-414D-A1A1-6761FFF24894}", {"TCommunicationTerminalKavexUSB"}, {4381}, {2});
}

void RegisterDevicePortableGasanalyzerLEDClasses() {
  RegisterDeviceClass<TDevicePortableGasanalyzerLED>("TDevicePortableGasanalyzerLED");
  // English texts are attached to the string objects themselves, so each new model name above also
  // needs an entry here.
  AddEnglishResourceStrings({
      {&SPortableGasanalyzerSentence,
       "which is a portable device in a black plastic case with a one-line liquid crystal display."},
      {&SZORK5NKP, "ZORK-5 N-K-P"},
      {&SZORK5VKP, "ZORK-5 V-K-P"},
      {&SZORK5VKPD, "ZORK-5 V-K-P-D"},
      {&SZORK5NCOP, "ZORK-5 N-CO-P"},
      {&SZORK5VCOP, "ZORK-5 V-CO-P"},
      {&SZORK5VCOPD, "ZORK-5 V-CO-P-D"},
      {&STULM6NP, "TULM-6 N-P"},
      {&STULM6VP, "TULM-6 V-P"},
      {&STULM6VPD, "TULM-6 V-P-D"},
  });
}

}  // namespace km
