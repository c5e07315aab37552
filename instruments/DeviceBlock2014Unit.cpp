/*
 * Runs three kinds of configurable display block on one base class. The base turns the attribute
 * and display tables into channels and parameters, polls values, and handles the archive's length,
 * download, period and reset, while the members supply addresses, status bit tables and the layout
 * of an archive record. InitializeDevice comes first, because polling and parsing both depend on
 * the parameters it creates. An archive then goes either through DownloadStatistic and
 * ParseStatistic as one buffer or, for TDeviceBlock357, through StreamStatistic slice by slice.
 * The alias tables further feed the names and descriptions under which the blocks are offered.
 */
#include "instruments/DeviceBlock2014Unit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "model/DevicesUnit.h"

namespace km {

KM_RESOURCESTRING(SBlockSDIN,
                  "представляющий собой стационарный блок индикации с подключаемыми к нему измерительными "
                  "преобразователями, корпус которого соответствует стандарту DIN 43700 (1/8).");

// Kept out of the unnamed namespace below, as is SBlockA, because the Block2009 aliases are built
// from these two sentences as well.
KM_RESOURCESTRING(SBlockC, "Блок индикации имеет светодиодные сегментные индикаторы.");

KM_RESOURCESTRING(SBlockA, "Блок индикации выполнен в чёрном пластиковом корпусе.");

KM_RESOURCESTRING(SStatisticBeyondLink,
                  "Память статистики прибора (%s байт) простирается за адрес 0xFFFF, недоступный по этому "
                  "интерфейсу связи!");

namespace {

// Both are bit positions in the archive control word: the block reports a wrapped archive in the
// first, and ResetStatistic sets the second.
constexpr int kBlock2014OverflowBit = 24;
constexpr int kClearBit = 26;

KM_RESOURCESTRING(SBlockS357,
                  "представляющий собой стационарный настольный блок индикации с подключаемыми к нему (или "
                  "встроенными в него) измерительными преобразователями.");
KM_RESOURCESTRING(SBlockSOLED,
                  "представляющий собой стационарный блок индикации с подключаемыми к нему измерительными "
                  "преобразователями и предназначенный для крепления на DIN-рейку.");
KM_RESOURCESTRING(SBlockB, "Блок индикации выполнен в светлом металлическом корпусе или в чёрном пластиковом корпусе.");
KM_RESOURCESTRING(SBlockK, "Блок индикации выполнен в сером пластиковом корпусе.");
KM_RESOURCESTRING(SBlockD, "Блок индикации имеет TFT-панель.");
KM_RESOURCESTRING(SBlockL, "Блок индикации имеет OLED-индикатор.");
KM_RESOURCESTRING(SBlockE, "Блок индикации имеет 4 реле и 2 токовых выхода, либо только 2 токовых выхода.");
KM_RESOURCESTRING(SBlockF, "Блок индикации имеет 4 реле и 2 токовых выхода.");
KM_RESOURCESTRING(SBlockG, "Блок индикации имеет 16 реле, либо 16 токовых выходов, либо 8 реле и 8 токовых выходов.");
KM_RESOURCESTRING(SBlockH,
                  "Блок индикации имеет 16 реле, либо 16 токовых выходов, либо 8 реле и 8 токовых выходов, "
                  "либо 4 реле и 2 токовых выхода.");
KM_RESOURCESTRING(SBlockM, "Блок индикации имеет 2 реле и 2 токовых выхода.");
KM_RESOURCESTRING(SBlockN,
                  "Блок индикации имеет 2 реле, либо 2 токовых выхода, либо 1 реле и 1 токовый выход, либо не "
                  "имеет выходных устройств.");

// Turns one letter of an alias row into its sentence. Any letter without a case of its own yields
// the text for 'N', so a new letter needs a new case or its rows will silently describe the wrong
// outputs.
const TResourceString* SentenceOf(char aCode) {
  switch (aCode) {
    case 'A': return &SBlockA;
    case 'B': return &SBlockB;
    case 'K': return &SBlockK;
    case 'C': return &SBlockC;
    case 'D': return &SBlockD;
    case 'L': return &SBlockL;
    case 'E': return &SBlockE;
    case 'F': return &SBlockF;
    case 'G': return &SBlockG;
    case 'H': return &SBlockH;
    case 'M': return &SBlockM;
    default: return &SBlockN;
  }
}

// One alias row: category, Russian name, English name, case, indicator and outputs codes.
struct TBlockAlias {
  int32_t Category;
  const char* Name;
  const char* English;
  // One letter per sentence, in the order in which they appear in the description: "ACE" gives
  // SBlockA, SBlockC and then SBlockE.
  const char* Codes;
};

// Block357
const TBlockAlias kBlock357Aliases[] = {
    {2, "ДОЛМ-3/1-С", "DOLM-3/1-S", "ACE"},      {2, "ДОЛМ-3/2-С", "DOLM-3/2-S", "ACF"},
    {2, "ДОЛМ-3/4-С", "DOLM-3/4-S", "ACF"},      {2, "ДОЛМ-3/8-С", "DOLM-3/8-S", "ACG"},
    {2, "ДОЛМ-3/16-С", "DOLM-3/16-S", "ACG"},    {2, "ДОЛМ-3/1-Т", "DOLM-3/1-T", "ADF"},
    {2, "ДОЛМ-3/2-Т", "DOLM-3/2-T", "ADF"},      {2, "ДОЛМ-3/4-Т", "DOLM-3/4-T", "BDH"},
    {2, "ДОЛМ-3/8-Т", "DOLM-3/8-T", "BDH"},      {2, "ДОЛМ-3/16-Т", "DOLM-3/16-T", "BDH"},
    {1, "КОЛТ-2/1-С", "KOLT-2/1-S", "ACE"},      {1, "КОЛТ-2/2-С", "KOLT-2/2-S", "ACF"},
    {1, "КОЛТ-2/4-С", "KOLT-2/4-S", "ACG"},      {1, "КОЛТ-2/1-Т", "KOLT-2/1-T", "ADF"},
    {1, "КОЛТ-2/2-Т", "KOLT-2/2-T", "ADF"},      {8, "МАРН-4 С-1", "MARN-4 S-1", "ACF"},
    {8, "МАРН-4 С-2", "MARN-4 S-2", "ACF"},      {8, "МАРН-4 С-4", "MARN-4 S-4", "ACF"},
    {8, "МАРН-4 Т-1", "MARN-4 T-1", "ADF"},      {8, "МАРН-4 Т-2", "MARN-4 T-2", "ADF"},
    {8, "МАРН-4 Т-4", "MARN-4 T-4", "ADF"},      {8, "МАРН-4 Т-8", "MARN-4 T-8", "ADG"},
    {10, "ЗОРК-5/1-С", "ZORK-5/1-S", "ACE"},     {10, "ЗОРК-5/2-С", "ZORK-5/2-S", "ACF"},
    {10, "ЗОРК-5/4-С", "ZORK-5/4-S", "ACF"},     {10, "ЗОРК-5/1-Т", "ZORK-5/1-T", "ADF"},
    {10, "ЗОРК-5/2-Т", "ZORK-5/2-T", "ADF"},     {10, "ЗОРК-5/4-Т", "ZORK-5/4-T", "ADF"},
    {10, "ЗОРК-5/8-Т", "ZORK-5/8-T", "ADG"},     {11, "ТУЛМ-6/1-С", "TULM-6/1-S", "ACF"},
    {11, "ТУЛМ-6/2-С", "TULM-6/2-S", "ACF"},     {11, "ТУЛМ-6/4-С", "TULM-6/4-S", "ACF"},
    {13, "ГАРВ-8/1-06", "GARV-8/1-06", "ACE"},   {13, "ГАРВ-8/2-06", "GARV-8/2-06", "ACF"},
    {13, "ГАРВ-8/4-06", "GARV-8/4-06", "ACF"},   {13, "ГАРВ-8/8-06", "GARV-8/8-06", "ACG"},
    {13, "ГАРВ-8/16-06", "GARV-8/16-06", "ACG"}, {13, "ГАРВ-8/1-06", "GARV-8/1-06", "ADF"},
    {13, "ГАРВ-8/2-06", "GARV-8/2-06", "ADF"},   {13, "ГАРВ-8/4-06", "GARV-8/4-06", "ADF"},
    {13, "ГАРВ-8/8-06", "GARV-8/8-06", "ADG"},   {13, "ГАРВ-8/16-06", "GARV-8/16-06", "ADG"},
};
const TBlockAlias kBlockOLEDAliases[] = {
    {2, "ДОЛМ-3/1-Щ-Д", "DOLM-3/1-Sch-D", "KLM"},
    {2, "ДОЛМ-3/2-Щ-Д", "DOLM-3/2-Sch-D", "KLM"},
    {1, "КОЛТ-2/1-Щ-Д", "KOLT-2/1-Sch-D", "KLM"},
};
const TBlockAlias kBlockDIN18Aliases[] = {
    {2, "ДОЛМ-3/1-Щ", "DOLM-3/1-Sch", "ACN"},
    {2, "ДОЛМ-3/2-Щ", "DOLM-3/2-Sch", "ACN"},
    {1, "КОЛТ-2/1-Щ", "KOLT-2/1-Sch", "ACN"},
    {8, "МАРН-4-1-Щ (220 В)", "MARN-4/1-Sch (220 V)", "ACN"},
    {8, "МАРН-4-2-Щ (220 В)", "MARN-4/2-Sch (220 V)", "ACN"},
    {10, "ЗОРК-5/1-Щ-К (220 В)", "ZORK-5/1-Sch-K (220 V)", "ACN"},
    {10, "ЗОРК-5/2-Щ-К (220 В)", "ZORK-5/2-Sch-K (220 V)", "ACN"},
    {11, "ТУЛМ-6/1-Щ (220 В)", "TULM-6/1-Sch-K (220 V)", "ACN"},
};

// The alias names as resource strings, one per distinct Russian name, made once.
const TResourceString& AliasNameText(const char* aName) {
  // Entries are held by pointer so that growth of the vector does not move a string whose address
  // was already handed out. Nothing is ever removed, which keeps the returned references valid
  // after the lock is released.
  static std::vector<std::unique_ptr<TResourceString>> texts;
  static std::mutex lock;
  // The lock covers both search and insertion; otherwise two threads could add the same name twice
  // or search while the vector reallocates.
  std::lock_guard guard(lock);
  // Names are compared by content, since equal literals in different rows need not share an
  // address.
  for (const auto& text : texts)
    if (std::strcmp(text->Text, aName) == 0) return *text;
  texts.push_back(std::make_unique<TResourceString>(TResourceString{aName}));
  return *texts.back();
}

// The array is taken by reference so that N is deduced and a table can grow without a separate
// count. Each row becomes one alias, so a name listed with two indicators gives two aliases with
// different descriptions.
template <size_t N>
std::vector<TDeviceAlias> MakeAliases(const TBlockAlias (&aRows)[N], const TResourceString& aSentence) {
  std::vector<TDeviceAlias> aliases;
  for (const TBlockAlias& row : aRows) {
    std::string description = FamilyDescription(row.Category, aSentence);
    // The family text comes first and each code adds a line: a row with "KLM" ends up with three
    // more lines for case, indicator and outputs.
    for (const char* code = row.Codes; *code != 0; ++code) description += "\r\n" + LoadResString(*SentenceOf(*code));
    aliases.push_back(MakeDeviceAlias(row.Category, LoadResString(AliasNameText(row.Name)), description));
  }
  return aliases;
}

template <size_t N>
void RegisterAliasNames(const TBlockAlias (&aRows)[N]) {
  // A name offered twice (with two indicators) is one text.
  std::vector<const TResourceString*> registered;
  for (const TBlockAlias& row : aRows) {
    const TResourceString* text = &AliasNameText(row.Name);
    // Comparing addresses is enough here because AliasNameText returns the same object for equal
    // names. The first row decides the English name, and later rows with that Russian name are
    // passed over.
    if (std::find(registered.begin(), registered.end(), text) != registered.end()) continue;
    registered.push_back(text);
    AddEnglishResourceStrings({{text, row.English}});
  }
}

// Bit numbers differ between the members, so the tables cannot be shared: bit 1 is the clock
// warning here but the missing configuration in kBlockDIN18Errors.
const std::array<TStatusBit, 5> kBlock357Errors = {{{0, &SLSEGeneratorFailure},
                                                    {2, &SConfigurationMissing},
                                                    {3, &SFlashMemoryFailure},
                                                    {5, &SSDCardFailure},
                                                    {6, &SSDCardMissing}}};
const std::array<TStatusBit, 2> kBlock357Warnings = {{{1, &SClockOutOfSync}, {7, &STFTIndicatorFailure}}};
const std::array<TStatusBit, 3> kBlockOLEDErrors = {
    {{0, &SLSEGeneratorFailure}, {2, &SConfigurationMissing}, {3, &SFlashMemoryFailure}}};
const std::array<TStatusBit, 1> kBlockOLEDWarnings = {{{1, &SClockOutOfSync}}};
// Applied to the archive control word, not to the status word that the other tables describe.
const std::array<TStatusBit, 1> kOverflowWarning = {{{kBlock2014OverflowBit, &SStatisticMemoryOverflowed}}};
const std::array<TStatusBit, 3> kBlockDIN18Errors = {
    {{1, &SConfigurationMissing}, {2, &SFlashMemoryFailure}, {10, &SLSEGeneratorFailure}}};
const std::array<TStatusBit, 1> kBlockDIN18Warnings = {{{0, &SClockOutOfSync}}};

}  // namespace

// Splits one display description into its arrays by fixed offsets. The caller must supply 264
// readable bytes, as the last copy starts at 258 and takes 6; each offset is the sum of the sizes
// before it, so resizing one part shifts those after it. InitializeDevice uses only the last two
// arrays.
TDisplayConfig ParseDisplayConfig(const uint8_t* aBytes) {
  TDisplayConfig config;
  std::memcpy(config.Thresholds.data(), aBytes, 48);
  std::memcpy(config.Constants.data(), aBytes + 48, 48);
  std::memcpy(config.ThresholdConfigs.data(), aBytes + 96, 12);
  std::memcpy(config.ConstantConfigs.data(), aBytes + 108, 144);
  std::memcpy(config.DisplayParameters.data(), aBytes + 252, 6);
  std::memcpy(config.ParameterConfigs.data(), aBytes + 258, 6);
  return config;
}

// ---------------------------------------------------------------------------------------------
// TDeviceBlock2014

void TDeviceBlock2014::CreateDeviceControlPopupMenu() {
  TKavexDevice::CreateDeviceControlPopupMenu();
  CreateStatisticMenuItems();
}

// Shared status check of the members. aErrors and aWarnings are looked up in the status word,
// aControlWarnings in the archive control word, which is read only when aControl is set; without
// it that last table is ignored.
bool TDeviceBlock2014::ReadStatus(uint32_t aStatusAddress, bool aControl, std::span<const TStatusBit> aErrors,
                                  std::span<const TStatusBit> aWarnings, std::span<const TStatusBit> aControlWarnings) {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  std::array<uint8_t, 4> control{}, status{};
  if (aControl && !terminal->Read('I', ArchiveControlAddress(), 4, control.data())) return false;
  if (!terminal->Read('R', aStatusAddress, 4, status.data())) return false;
  AppendStatusErrors(*this, status, aErrors);
  // The flag follows from whether there is error text. A block in error returns here, before the
  // warnings are added, and the members then skip polling.
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  AppendStatusWarnings(*this, status, aWarnings);
  if (aControl) AppendStatusWarnings(*this, control, aControlWarnings);
  return true;
}

bool TDeviceBlock2014::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  // MaxAddress() comes from InitializeDevice, so polling is bounded by the parameters actually
  // configured.
  return PollConfiguredValues(*this, ValuesAddress(), ValueStatesAddress(), MaxAddress(), ValueStates());
}

bool TDeviceBlock2014::InitializeDevice() {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  std::vector<TMeasureAttribute> attributes;
  if (!ReadMeasureAttributes(*terminal, MeasureAttributesAddress(), MeasureAttributesCount(), attributes)) return false;
  // The multiplication is done in size_t, and the size is checked before the cast below because
  // the read takes a 16-bit length: a larger table would otherwise be requested with a truncated
  // size.
  std::vector<uint8_t> displays(size_t{DisplayConfigsCount()} * DisplayConfigSize);
  if (displays.size() > 0xFFFF ||
      !terminal->Read('I', DisplayConfigsAddress(), static_cast<uint16_t>(displays.size()), displays.data()))
    return false;
  // A display description has room for six parameter indexes, so a larger MeasuresPerDisplay()
  // must not drive the loop past the array.
  const uint32_t positions = std::min<uint32_t>(MeasuresPerDisplay(), 6);
  int32_t maxAddress = MaxAddress();
  for (uint32_t d = 0; d < DisplayConfigsCount(); ++d) {
    const TDisplayConfig config = ParseDisplayConfig(displays.data() + size_t{d} * DisplayConfigSize);
    // An empty first position means the whole display is unused and gets no channel, whatever the
    // later positions hold. An empty later position is merely skipped. The channel number stays
    // that of the display, so gaps remain visible.
    if (config.DisplayParameters[0] == 255) continue;
    TChannel* channel = AddChannel(std::make_unique<TChannel>(this));
    channel->SetName(LoadResString(SChannel) + " " + std::to_string(d + 1));
    for (uint32_t p = 0; p < positions; ++p) {
      const uint8_t index = config.DisplayParameters[p];
      if (index == 255) continue;
      AddConfiguredParameter(*this, *channel, attributes, index, (config.ParameterConfigs[p] & 0x80) != 0, maxAddress);
      // Stored after each parameter so that the device's limit keeps up with the configuration;
      // starting from the current MaxAddress() preserves a limit set earlier.
      SetMaxAddress(maxAddress);
    }
  }
  return TKavexDevice::InitializeDevice();
}

// Finds how many archive bytes to fetch. The fill counter is the answer until the archive wraps or
// the caller asks for the overflowed size; then the length comes from aOverflowField if one is
// given, otherwise from aOverflowLength. With a fill of 12000 and a fixed size of 65536, a set
// overflow bit changes the result from 12000 to 65536.
bool TDeviceBlock2014::ReadStatisticLength(const TFixedMapField& aFill, uint32_t aOverflowLength,
                                           const std::optional<TFixedMapField>& aOverflowField, uint32_t& aLength,
                                           bool aTreatAsOverflowed) {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  if (!ReadFixedMapField(*terminal, aFill, aLength)) return false;
  std::array<uint8_t, 4> control{};
  if (!terminal->Read('I', ArchiveControlAddress(), 4, control.data())) return false;
  if (!FixedMapBit(control, kBlock2014OverflowBit) && !aTreatAsOverflowed) return true;
  if (aOverflowField) return ReadFixedMapField(*terminal, *aOverflowField, aLength);
  aLength = aOverflowLength;
  return true;
}

bool TDeviceBlock2014::DownloadStatistic(TBytes& aData, bool aTreatAsOverflowed, const TProgressProcedure& aProgress) {
  aData.clear();
  uint32_t length = 0;
  // The length comes from the member class, since each kind of block keeps its fill and overflow
  // size differently.
  if (!StatisticLength(length, aTreatAsOverflowed)) return false;
  // Checked before the first archive read, so an unreachable archive ends in an exception and not
  // after a long partial transfer.
  CheckLinkReach(length);
  if (aProgress) aProgress(0);
  return ReadFixedMapChunks(*CommunicationTerminalKavex(), StatisticAddress(), length, 128, aData, aProgress);
}

// Throws when the archive would end past the 16-bit range on a COM terminal; other terminals pass.
// A sum of exactly 0x10000 is accepted because the last byte then lies at 0xFFFF. Adding in 64
// bits keeps a large address and length from wrapping to a small sum that would pass.
void TDeviceBlock2014::CheckLinkReach(uint32_t aLength) {
  // A serial line addresses 16 bits: past them the block would answer from the wrong place.
  if (uint64_t{StatisticAddress()} + aLength > 0x10000 &&
      std::dynamic_pointer_cast<TCommunicationTerminalKavexCOM>(CommunicationTerminal()) != nullptr)
    throw std::runtime_error(LoadResStringFormat(SStatisticBeyondLink, {std::to_string(aLength)}));
}

bool TDeviceBlock2014::ReadStatisticPeriod(uint32_t& aPeriodMs) {
  return ReadFixedMapPeriod(*CommunicationTerminalKavex(), {{'I', StatisticPeriodAddress(), 4}}, aPeriodMs);
}

bool TDeviceBlock2014::WriteStatisticPeriod(uint32_t aPeriodMs) {
  return WriteFixedMapPeriod(*CommunicationTerminalKavex(), {{'I', StatisticPeriodAddress(), 4}}, aPeriodMs);
}

bool TDeviceBlock2014::SynchronizeDateTime() {
  return WriteFixedMapClock(*CommunicationTerminalKavex(), {'R', ClockAddress(), TFixedMapClockForm::Seconds2000});
}

bool TDeviceBlock2014::ResetStatistic() {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  uint32_t control = 0;
  if (!ReadFixedMapField(*terminal, {'I', ArchiveControlAddress(), 4}, control)) return false;
  // Shift binds tighter than the bitwise or, so this adds bit 26 to the word just read and leaves
  // its other bits as they were. Unlike Block2009, no complement is written.
  return WriteFixedMapField(*terminal, {'I', ArchiveControlAddress(), 4}, control | 1u << kClearBit);
}

// ---------------------------------------------------------------------------------------------
// Members

bool TDeviceBlock357::ReadDevice() {
  // The order matters: && ends the reading on a status error or a failed read, so values are
  // polled only after the status check has passed.
  return ReadStatus(StatusAddress, true, kBlock357Errors, kBlock357Warnings, kOverflowWarning) &&
         TDeviceBlock2014::ReadDevice();
}

bool TDeviceBlock357::StatisticLength(uint32_t& aLength, bool aTreatAsOverflowed) {
  // No overflow field is given, so a wrapped archive has the fixed size OverflowedStatisticSize.
  return ReadStatisticLength({'I', FillAddress, 4}, OverflowedStatisticSize, std::nullopt, aLength, aTreatAsOverflowed);
}

// Each record has a fixed size and is laid out like the live memory: clock, values and value
// states lie at the same addresses inside it as in the block. Parameters are therefore found by
// address and not by counting, and a changed set of parameters does not change the record size.
// Bytes after the last full record are ignored.
bool TDeviceBlock357::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  const std::vector<TKavexDoubleParameter*> parameters = MeasuredDoubleParameters(*this);
  for (size_t offset = 0; offset + RecordSize <= aData.size(); offset += RecordSize) {
    const uint8_t* record = aData.data() + offset;
    TFieldDataArray row;
    for (TKavexDoubleParameter* parameter : parameters) {
      const int32_t address = parameter->Address();
      // Each four-byte value has one state byte, so address 40 leads to state 10. A negative
      // address gets RecordSize as a stand-by index, which the check below rejects before anything
      // is read.
      const uint64_t k = address < 0 ? RecordSize : RoundHalfEvenDivide(static_cast<uint64_t>(address), 4);
      // Never past the record: a parameter whose place does not lie in it is marked.
      if (address < 0 || ValuesAddress() + static_cast<uint64_t>(address) + 4 > RecordSize ||
          ValueStatesAddress() + k >= RecordSize) {
        row.push_back(parameter->CommentFieldData(LoadResString(SUnknownParameter)));
        continue;
      }
      // The state is looked at before the value: if it has a text, that text goes into the cell
      // and the stored number is not used.
      if (const TResourceString* text = ValueStateText(record[ValueStatesAddress() + k], ValueStates()))
        row.push_back(parameter->CommentFieldData(LoadResString(*text)));
      else
        row.push_back(
            MeasureFieldData(*parameter, static_cast<double>(FixedMapFloat(record + ValuesAddress() + address))));
    }
    WriteToDatabaseDownload(ConfiguredRecordTime(record + ClockAddress()), row, TDataSource::dsAutomaticStatistic);
    if (aProgress) aProgress(FixedMapPercent(offset + RecordSize, aData.size()));
  }
  return true;
}

// Downloads and stores the archive piece by piece, so that memory use is bounded by a slice and
// not by the archive. False means a failed read or parse; rows from earlier slices have by then
// already gone to WriteToDatabaseDownload. An empty archive succeeds without a read.
std::optional<bool> TDeviceBlock357::StreamStatistic(bool aTreatAsOverflowed, const TProgressProcedure& aProgress,
                                                     uint64_t& aLength) {
  uint32_t length = 0;
  if (!StatisticLength(length, aTreatAsOverflowed)) return false;
  CheckLinkReach(length);
  // Reported only after the reach check, so the caller gets a length only for an archive this link
  // can address.
  aLength = length;
  if (aProgress) aProgress(0);
  // Slices of whole records and whole blocks: the reads are those of one whole download.
  TBytes slice;
  for (uint32_t done = 0; done < length; done += SliceSize) {
    // The last slice is cut to what remains, so no read goes past the archive's length.
    const uint32_t size = std::min(SliceSize, length - done);
    // Converts the percentage within a slice to one of the whole archive. With done = 100000, size
    // = 50000 and 40 percent, the position is 120000, measured against the full length. The
    // product is formed in 64 bits to avoid overflow.
    const TProgressProcedure progress = [&](int aPercent) {
      if (aProgress) aProgress(FixedMapPercent(done + uint64_t{size} * static_cast<uint64_t>(aPercent) / 100, length));
    };
    if (!ReadFixedMapChunks(*CommunicationTerminalKavex(), StatisticAddress() + done, size, 128, slice, progress))
      return false;
    // Parsing gets no progress callback, because its percentages would refer to the slice alone
    // and make the display jump. Slices must hold whole records: ParseStatistic drops an
    // incomplete tail, and the next slice would start in the middle of a record.
    if (!ParseStatistic(slice, nullptr)) return false;
  }
  return true;
}

std::vector<TDeviceAlias> TDeviceBlock357::DeviceAliases() const { return MakeAliases(kBlock357Aliases, SBlockS357); }

TDeviceType TDeviceBlock357::DeviceType() const {
  // This type also lists the UDP terminal, unlike the other two. CheckLinkReach tests for the COM
  // class alone, so its limit is not applied over USB or UDP.
  return MakeKavexDeviceType(
      "{2F3CB346-E40F-4324-8302-2098649F7AF5}",
      {"TCommunicationTerminalKavexCOM", "TCommunicationTerminalKavexUSB", "TCommunicationTerminalKavexUDP"},
      {4118, 4119}, {2, 3});
}

bool TDeviceBlockOLED::ReadDevice() {
  return ReadStatus(StatusAddress, true, kBlockOLEDErrors, kBlockOLEDWarnings, kOverflowWarning) &&
         TDeviceBlock2014::ReadDevice();
}

bool TDeviceBlockOLED::StatisticLength(uint32_t& aLength, bool aTreatAsOverflowed) {
  return ReadStatisticLength({'I', FillAddress, 4}, 65536, std::nullopt, aLength, aTreatAsOverflowed);
}

bool TDeviceBlockOLED::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  const std::vector<TParameter*> parameters = MeasuredParameters();
  // Four bytes of time and then one float per measured parameter: three parameters make 16 bytes,
  // and the one with j = 2 starts at offset 12. The time keeps the size above 0, so the loop
  // advances even without parameters.
  const size_t size = 4 + 4 * parameters.size();
  for (size_t offset = 0; offset + size <= aData.size(); offset += size) {
    const uint8_t* record = aData.data() + offset;
    TFieldDataArray row;
    // j counts every measured parameter, including those of another class, because each has its
    // four bytes in the record; counting only the converted ones would shift the values after
    // them.
    for (size_t j = 0; j < parameters.size(); ++j)
      if (dynamic_cast<TKavexDoubleParameter*>(parameters[j]) != nullptr)
        row.push_back(MeasureFieldData(*parameters[j], static_cast<double>(FixedMapFloat(record + 4 + 4 * j))));
    WriteToDatabaseDownload(ConfiguredRecordTime(record), row, TDataSource::dsAutomaticStatistic);
    if (aProgress) aProgress(FixedMapPercent(offset + size, aData.size()));
  }
  return true;
}

std::vector<TDeviceAlias> TDeviceBlockOLED::DeviceAliases() const {
  return MakeAliases(kBlockOLEDAliases, SBlockSOLED);
}

TDeviceType TDeviceBlockOLED::DeviceType() const {
  return MakeKavexDeviceType("{62CA51BF-11A8-45AD-B494-C05DF2ACC69D}",
                             {"TCommunicationTerminalKavexCOM", "TCommunicationTerminalKavexUSB"}, {4112}, {2});
}

bool TDeviceBlockDIN18::ReadDevice() {
  // The control word is not read here, so this block gives no overflow warning while polling; the
  // overflow bit is consulted only when the archive length is determined.
  return ReadStatus(192, false, kBlockDIN18Errors, kBlockDIN18Warnings, {}) && TDeviceBlock2014::ReadDevice();
}

bool TDeviceBlockDIN18::StatisticLength(uint32_t& aLength, bool aTreatAsOverflowed) {
  // The overflowed length is read from the block itself at address 188. The 0 is only a filler,
  // since a given overflow field takes precedence over the fixed length.
  return ReadStatisticLength({'R', 180, 4}, 0, TFixedMapField{'R', 188, 4}, aLength, aTreatAsOverflowed);
}

bool TDeviceBlockDIN18::ParseStatistic(const TBytes& aData, const TProgressProcedure& aProgress) {
  const std::vector<TKavexDoubleParameter*> parameters = MeasuredDoubleParameters(*this);
  // Only archived parameters have bytes in a record, so the count must use the same test as the
  // loop below. With two of them a record is 4 + 4 * 2 = 12 bytes.
  const size_t m = static_cast<size_t>(std::count_if(
      parameters.begin(), parameters.end(), [](auto* aParameter) { return aParameter->StatisticAvailable(); }));
  const size_t size = 4 + 4 * m;
  for (size_t offset = 0; offset + size <= aData.size(); offset += size) {
    const uint8_t* record = aData.data() + offset;
    TFieldDataArray row;
    size_t c = 0;
    for (TKavexDoubleParameter* parameter : parameters) {
      // The cell is filled with a comment so that the row still matches the parameter list, and c
      // stays put because the record holds nothing for this parameter.
      if (!parameter->StatisticAvailable()) {
        row.push_back(parameter->CommentFieldData(LoadResString(SParameterNotInStatistic)));
        continue;
      }
      const float value = FixedMapFloat(record + 4 + 4 * c++);
      // A stored NaN is no measurement, so it becomes an error comment and not a number.
      if (std::isnan(value))
        row.push_back(parameter->CommentFieldData(LoadResString(SUnknownError)));
      else
        row.push_back(MeasureFieldData(*parameter, static_cast<double>(value)));
    }
    WriteToDatabaseDownload(ConfiguredRecordTime(record), row, TDataSource::dsAutomaticStatistic);
    if (aProgress) aProgress(FixedMapPercent(offset + size, aData.size()));
  }
  return true;
}

std::vector<TDeviceAlias> TDeviceBlockDIN18::DeviceAliases() const {
  return MakeAliases(kBlockDIN18Aliases, SBlockSDIN);
}

TDeviceType TDeviceBlockDIN18::DeviceType() const {
  return MakeKavexDeviceType("{0057C715-5814-4DC0-BE76-84B922DBF2C2}",
                             {"TCommunicationTerminalKavexCOM", "TCommunicationTerminalKavexUSB"}, {4132}, {1, 2});
}

// Makes the three classes creatable by name and supplies the English texts. Alias names go through
// RegisterAliasNames, which ties them to the same string objects that MakeAliases later loads; a
// new alias table needs both calls.
void RegisterDeviceBlock2014Classes() {
  RegisterDeviceClass<TDeviceBlock357>("TDeviceBlock357");
  RegisterDeviceClass<TDeviceBlockOLED>("TDeviceBlockOLED");
  RegisterDeviceClass<TDeviceBlockDIN18>("TDeviceBlockDIN18");
  RegisterAliasNames(kBlock357Aliases);
  RegisterAliasNames(kBlockOLEDAliases);
  RegisterAliasNames(kBlockDIN18Aliases);
  // The %s in the link message must survive translation, as CheckLinkReach fills in the length
  // there. SBlockA and SBlockC also serve the Block2009 descriptions.
  AddEnglishResourceStrings({
      {&SStatisticBeyondLink,
       "The device's statistics memory (%s bytes) reaches past address 0xFFFF, which this link "
       "cannot address!"},
      {&SBlockS357, "which is a stationary display unit device with connectable (or embedded) measuring transducers."},
      {&SBlockSOLED,
       "which is a stationary display unit device with connectable measuring transducers, the casing "
       "designed for mounting on a DIN rail."},
      {&SBlockSDIN,
       "which is a stationary display unit device with connectable measuring transducers, the casing "
       "compatible with the DIN 43700 (1/8) standard."},
      {&SBlockA, "The device is made in a black plastic case."},
      {&SBlockB, "The device is made in a light metal case or in a black plastic case."},
      {&SBlockK, "The device is made in a gray plastic case."},
      {&SBlockC, "The device has LED segment indicator."},
      {&SBlockD, "The device has color TFT indicator."},
      {&SBlockL, "The device has OLED indicator."},
      {&SBlockE, "The device has 4 relays and 2 current outputs, 2 current outputs."},
      {&SBlockF, "The device has 4 relays and 2 current outputs."},
      {&SBlockG, "The device has 16 relays, or 16 current outputs, or 8 relay and 8 current output."},
      {&SBlockH,
       "The device has 16 relays, or 16 current outputs, or 8 relay and 8 current output, or 4 relays and 2 "
       "current outputs."},
      {&SBlockM, "The device has 2 relays and 2 current outputs."},
      {&SBlockN,
       "The device has 2 relays, or 2 current outputs, or 1 relay and 1 current output, or has no output "
       "devices at all."},
  });
}

}  // namespace km
