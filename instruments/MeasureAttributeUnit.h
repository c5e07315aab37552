#pragma once
// What the maker's self-configuring instruments (HALV transmitters, Block2014 display blocks)
// share: the measure attribute table read from configuration memory, the parameters built from
// it, the value poll through value-state bytes, and the archive-row helpers.
#include "instruments/FixedMapUnit.h"
#include "instruments/KavexDeviceUnit.h"
#include "model/ChannelUnit.h"

#include <cstdint>
#include <span>
#include <vector>

namespace km {

// 16 bytes, packed, little-endian.
struct TMeasureAttribute {
  float LowLimit = 0;
  float UpLimit = 0;
  uint8_t ErrorLow = 0;
  uint8_t ErrorUp = 0;
  uint8_t Reserved1 = 0;
  uint8_t DecimalPoint7WriteStatistic1 = 0;  // bits 0..6 decimals, bit 7 write-statistic flag
  uint8_t ParameterType = 0;
  uint8_t UnitType = 0;
  uint16_t ADCMin = 0;
};
constexpr uint32_t MeasureAttributeSize = 16;

// aCount entries from I[aAddress]; false when the read fails.
bool ReadMeasureAttributes(ICommunicationTerminalKavex& aTerminal, uint32_t aAddress, uint32_t aCount,
                           std::vector<TMeasureAttribute>& aAttributes);
TMeasureAttribute ParseMeasureAttribute(const uint8_t* aBytes);

// The quantity index aIndex of aAttributes as a parameter of aChannel reading R[4·aIndex]; texts in
// the current language. Raises aMaxAddress to the parameter's address. An index outside the
// table adds nothing and appends to aDevice's warnings that it was skipped.
void AddConfiguredParameter(TDevice& aDevice, TChannel& aChannel, const std::vector<TMeasureAttribute>& aAttributes,
                            uint32_t aIndex, bool aStatisticAvailable, int32_t& aMaxAddress);

// Gives an existing parameter what AddConfiguredParameter gives a new one (aIndex inside the table).
void ApplyConfiguredParameter(TKavexDoubleParameter& aParameter, const TMeasureAttribute& aAttribute, uint32_t aIndex,
                              bool aStatisticAvailable, int32_t& aMaxAddress);
// The value poll: R[aValuesAddress], aMaxAddress + 4 bytes, then the state bytes at
// R[aStatesAddress], Round(aMaxAddress / 4) + 1 bytes; each measured double parameter gets the
// text of its state byte's first listed bit, else its float; then each channel's error flag.
bool PollConfiguredValues(TKavexDevice& aDevice, uint32_t aValuesAddress, uint32_t aStatesAddress, int32_t aMaxAddress,
                          std::span<const TStatusBit> aStateBits);

// The device's measured double parameters, in channel and parameter order.
std::vector<TKavexDoubleParameter*> MeasuredDoubleParameters(const TDevice& aDevice);

// A record's time (seconds since 2000-01-01 of the instrument's local time) as UTC milliseconds.
int64_t ConfiguredRecordTime(const uint8_t* aBytes);

// The value-state bits of the HALV transmitters and of the Block2014 blocks.
std::span<const TStatusBit> HALVValueStateBits();
std::span<const TStatusBit> Block2014ValueStateBits();

KM_RESOURCESTRING_EXTERN(SQuantityOutsideAttributeTable);

}  // namespace km
