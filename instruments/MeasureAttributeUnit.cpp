/*
 * Turns an instrument's attribute table into channel parameters and then polls their values.
 * ReadMeasureAttributes must fill the table before AddConfiguredParameter picks entries from it by
 * index. Each parameter built raises a running highest address, and PollConfiguredValues sizes
 * both of its block reads from that number. The parameters then take either a value or an error
 * text, according to their state byte.
 */
#include "instruments/MeasureAttributeUnit.h"

#include <array>

#include "base/LanguageManagerUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/KavexTimeUnit.h"
#include "instruments/XMVParameterClassesUnit.h"

namespace km {

KM_RESOURCESTRING(SQuantityOutsideAttributeTable,
                  "Величина %s лежит вне таблицы атрибутов прибора (%s записей) и пропущена!");

namespace {

// The list order decides which text wins: state 0x03 has bits 0 and 1 set and gives the connection
// error. Bits 6 and 7 share one text.
const std::array<TStatusBit, 5> kHALVStates = {{{0, &STransducerConnectionError},
                                                {1, &SBelowLowLimit},
                                                {2, &SAboveHighLimit},
                                                {6, &SCalculationFailure},
                                                {7, &SCalculationFailure}}};
// Unlike the HALV list this one also names bits 4 and 5, so the caller must pass the list that
// fits its instrument.
const std::array<TStatusBit, 7> kBlock2014States = {{{0, &STransducerConnectionError},
                                                     {1, &SBelowLowLimit},
                                                     {2, &SAboveHighLimit},
                                                     {4, &SInternalError},
                                                     {5, &SInvalidTransducerType},
                                                     {6, &SCalculationFailure},
                                                     {7, &SCalculationFailure}}};

}  // namespace

std::span<const TStatusBit> HALVValueStateBits() { return kHALVStates; }
std::span<const TStatusBit> Block2014ValueStateBits() { return kBlock2014States; }

TMeasureAttribute ParseMeasureAttribute(const uint8_t* aBytes) {
  TMeasureAttribute attribute;
  attribute.LowLimit = FixedMapFloat(aBytes);
  attribute.UpLimit = FixedMapFloat(aBytes + 4);
  attribute.ErrorLow = aBytes[8];
  attribute.ErrorUp = aBytes[9];
  attribute.Reserved1 = aBytes[10];
  attribute.DecimalPoint7WriteStatistic1 = aBytes[11];
  attribute.ParameterType = aBytes[12];
  attribute.UnitType = aBytes[13];
  // The low byte comes first: bytes 0x34, 0x12 give 0x1234.
  attribute.ADCMin = static_cast<uint16_t>(aBytes[14] | aBytes[15] << 8);
  return attribute;
}

bool ReadMeasureAttributes(ICommunicationTerminalKavex& aTerminal, uint32_t aAddress, uint32_t aCount,
                           std::vector<TMeasureAttribute>& aAttributes) {
  std::vector<uint8_t> bytes(size_t{aCount} * MeasureAttributeSize);
  // The read length is a 16-bit number, so at most 4095 entries (65520 bytes) fit; 4096 entries
  // would need 65536. A count of zero is refused too.
  if (bytes.empty() || bytes.size() > 0xFFFF) return false;
  if (!aTerminal.Read('I', aAddress, static_cast<uint16_t>(bytes.size()), bytes.data())) return false;
  // Cleared only after a successful read, so a failure leaves the caller's old table in place.
  aAttributes.clear();
  for (uint32_t k = 0; k < aCount; ++k)
    aAttributes.push_back(ParseMeasureAttribute(bytes.data() + k * MeasureAttributeSize));
  return true;
}

void AddConfiguredParameter(TDevice& aDevice, TChannel& aChannel, const std::vector<TMeasureAttribute>& aAttributes,
                            uint32_t aIndex, bool aStatisticAvailable, int32_t& aMaxAddress) {
  // An index equal to the table size is already outside: 8 entries allow 0 to 7. aMaxAddress stays
  // unchanged, so a skipped quantity does not lengthen the poll.
  if (aIndex >= aAttributes.size()) {
    aDevice.AppendWarning(LoadResStringFormat(SQuantityOutsideAttributeTable,
                                              {std::to_string(aIndex), std::to_string(aAttributes.size())}));
    return;
  }
  auto parameter = std::make_unique<TKavexDoubleParameter>(&aChannel);
  // Taken before the move, which leaves the unique_ptr empty.
  TKavexDoubleParameter* added = parameter.get();
  aChannel.AddParameter(std::move(parameter));
  ApplyConfiguredParameter(*added, aAttributes[aIndex], aIndex, aStatisticAvailable, aMaxAddress);
}

void ApplyConfiguredParameter(TKavexDoubleParameter& aParameter, const TMeasureAttribute& aAttribute, uint32_t aIndex,
                              bool aStatisticAvailable, int32_t& aMaxAddress) {
  std::string text;
  GetParameterClassName(aAttribute.ParameterType, text);
  aParameter.SetName(text);
  GetParameterClassSymbol(aAttribute.ParameterType, text);
  aParameter.SetSymbol(text);
  GetParameterUnits(aAttribute.UnitType, text);
  aParameter.SetUnits(text);
  // The mask drops the write-statistic flag: 0x82 gives 2 decimals.
  aParameter.SetDecimal(aAttribute.DecimalPoint7WriteStatistic1 & 0x7F);
  // Values are 4-byte floats packed by table index, so index 5 lies at address 20. The running
  // maximum is the start of the last float, not its end.
  const auto address = static_cast<int32_t>(4 * aIndex);
  aParameter.InitializeParameter('R', address, 4, aStatisticAvailable);
  if (address > aMaxAddress) aMaxAddress = address;
}

std::vector<TKavexDoubleParameter*> MeasuredDoubleParameters(const TDevice& aDevice) {
  std::vector<TKavexDoubleParameter*> parameters;
  for (TParameter* parameter : aDevice.MeasuredParameters())
    if (auto* kavex = dynamic_cast<TKavexDoubleParameter*>(parameter)) parameters.push_back(kavex);
  return parameters;
}

bool PollConfiguredValues(TKavexDevice& aDevice, uint32_t aValuesAddress, uint32_t aStatesAddress, int32_t aMaxAddress,
                          std::span<const TStatusBit> aStateBits) {
  // A negative maximum means there is no value to read. The upper bound keeps the length in 16
  // bits: 65531 + 4 = 65535.
  if (aMaxAddress < 0 || aMaxAddress > 0xFFFF - 4) return false;
  ICommunicationTerminalKavexRef terminal = aDevice.CommunicationTerminalKavex();
  std::vector<uint8_t> values(static_cast<size_t>(aMaxAddress) + 4);
  if (!terminal->Read('R', aValuesAddress, static_cast<uint16_t>(values.size()), values.data())) return false;
  // One state byte per float: a maximum address of 20 gives 24 value bytes and 5 + 1 = 6 states.
  // Both reads finish before a parameter is changed, so a failed read leaves the old readings.
  std::vector<uint8_t> states(RoundHalfEvenDivide(static_cast<uint64_t>(aMaxAddress), 4) + 1);
  if (!terminal->Read('R', aStatesAddress, static_cast<uint16_t>(states.size()), states.data())) return false;
  for (TKavexDoubleParameter* parameter : MeasuredDoubleParameters(aDevice)) {
    const int32_t address = parameter->Address();
    // The state index is the float's index: address 20 gives 5. A negative address gets a dummy 0
    // here and is rejected by the test below.
    const uint64_t k = address < 0 ? 0 : RoundHalfEvenDivide(static_cast<uint64_t>(address), 4);
    // A parameter of a hand-edited device file may lie past what the device's configuration
    // reads; it is marked, never read past the block.
    if (address < 0 || static_cast<size_t>(address) + 4 > values.size() || k >= states.size()) {
      parameter->SetError(LoadResString(SUnknownParameter));
      continue;
    }
    // The state is looked at first; the float is stored only when no listed bit is set.
    if (const TResourceString* text = ValueStateText(states[k], aStateBits))
      parameter->SetError(LoadResString(*text));
    else
      parameter->SetValue(FixedMapFloat(values.data() + address));
  }
  // Runs after the loop because it judges the channel by the errors just set on its parameters.
  for (const auto& channel : aDevice.Channels()) channel->SetErrorFlag(channel->AreAllMeasuredParametersInError());
  return true;
}

// Needs four readable bytes. A count of 86400 is 2000-01-02 00:00:00 local time, which is then
// converted to UTC.
int64_t ConfiguredRecordTime(const uint8_t* aBytes) { return Kavex2000TimeToUnixMs(FixedMapUnsigned({aBytes, 4})); }

void RegisterMeasureAttributeTexts() {
  // The two placeholders must keep their order in both languages: the index comes first, then the
  // table size.
  AddEnglishResourceStrings({
      {&SQuantityOutsideAttributeTable,
       "Quantity %s lies outside the device's attribute table (%s entries) and is skipped!"},
  });
}

}  // namespace km
