/*
 * Polls the sixteen-channel block and builds or refreshes its channels from the display table in
 * the instrument's memory. InitializeDevice reads the quantity attributes and the display records,
 * then maps the first quantity of each used display to a channel and parameter, reusing those
 * already present. ReadDevice runs that mapping again on the first poll of a device that was
 * already initialized, then reads the status and last the values. The bit tables below turn status
 * and value-state bits into messages for both steps.
 */
#include "instruments/DeviceBlockBULM516TUnit.h"

#include <array>

#include "base/LanguageManagerUnit.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "model/ChannelUnit.h"
#include "model/DevicesUnit.h"

namespace km {

namespace {

KM_RESOURCESTRING(SBULM516TName, "БУЛМ-5/16-Т");
KM_RESOURCESTRING(SBULM516TSentence,
                  "представляющий собой стационарный настольный блок индикации в светлом металлическом корпусе с "
                  "цветным TFT-индикатором.");
KM_RESOURCESTRING(SBULM516TOutputs,
                  "Блок индикации имеет 16 реле, либо 16 токовых выходов, либо 8 реле и 8 токовых выходов.");

constexpr uint8_t kUnusedDisplay = 255;
// Counted from the start of a raw 264-byte display record, so it applies to the bytes read from
// the instrument and not to a field of the parsed TDisplayConfig.
constexpr size_t kTypeConfigOffset = 240;  // Configs7Active1: bit 7 = the channel is active

// A set bit from this table makes ReadStatus return false, which ends the poll before any value is
// read; the bits of the warning tables let it go on.
const std::array<TStatusBit, 5> kBULM516TErrors = {{{7, &SADCFailure},
                                                    {1, &SConfigurationMissing},
                                                    {2, &SFlashMemoryFailure},
                                                    {4, &SSDCardFailure},
                                                    {5, &SSDCardMissing}}};
const std::array<TStatusBit, 2> kBULM516TWarnings = {{{0, &SClockOutOfSync}, {6, &STFTIndicatorFailure}}};
const std::array<TStatusBit, 1> kBULM516TControlWarnings = {{{24, &SStatisticMemoryOverflowed}}};
// The first set bit supplies the text: a state byte of 0x0A has bits 1 and 3 set and reports the
// low limit. Bits 6 and 7 share one message.
const std::array<TStatusBit, 8> kBULM516TValueStates = {{{0, &STransducerConnectionError},
                                                         {1, &SBelowLowLimit},
                                                         {2, &SAboveHighLimit},
                                                         {3, &SSensorConnectionOrSettings},
                                                         {4, &SInternalError},
                                                         {5, &SInvalidTransducerType},
                                                         {6, &SCalculationFailure},
                                                         {7, &SCalculationFailure}}};

}  // namespace

std::span<const TStatusBit> TDeviceBlockBULM516T::ValueStates() const { return kBULM516TValueStates; }

bool TDeviceBlockBULM516T::ReadDevice() {
  // Sampled before the base poll, so a device that becomes initialized only during that call is
  // not configured a second time here.
  const bool wasInitialized = Initialized();
  if (!TKavexDevice::ReadDevice()) return false;
  // The instrument may have been reconfigured while it was not polled.
  if (wasInitialized && PollCounter() == 1 && !InitializeDevice()) return false;
  if (!ReadStatus(StatusAddress, true, kBULM516TErrors, kBULM516TWarnings, kBULM516TControlWarnings)) return false;
  return PollConfiguredValues(*this, ValuesAddress(), ValueStatesAddress(), MaxAddress(), ValueStates());
}

bool TDeviceBlockBULM516T::InitializeDevice() {
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  std::vector<TMeasureAttribute> attributes;
  if (!ReadMeasureAttributes(*terminal, MeasureAttributesAddress(), MeasureAttributesCount(), attributes)) return false;
  std::vector<uint8_t> displays(size_t{DisplayConfigsCount()} * DisplayConfigSize);
  if (!terminal->Read('I', DisplayConfigsAddress(), static_cast<uint16_t>(displays.size()), displays.data()))
    return false;
  // Starts from the maximum already reached, because parameters of an earlier configuration stay
  // in the device. ReadDevice later passes the stored result to PollConfiguredValues.
  int32_t maxAddress = MaxAddress();
  for (uint32_t d = 0; d < DisplayConfigsCount(); ++d) {
    const uint8_t* raw = displays.data() + size_t{d} * DisplayConfigSize;
    const TDisplayConfig config = ParseDisplayConfig(raw);
    const uint8_t k = config.DisplayParameters[0];
    if (k == kUnusedDisplay) continue;
    // Keeps the index into attributes below in range. The display is skipped with a warning and
    // the others are still configured.
    if (k >= attributes.size()) {
      AppendWarning(
          LoadResStringFormat(SQuantityOutsideAttributeTable, {std::to_string(k), std::to_string(attributes.size())}));
      continue;
    }
    // Values are 4 bytes each, so quantity 5 is at address 20. The address also serves as the key
    // by which an existing parameter is found again.
    const auto address = static_cast<int32_t>(4 * k);
    // The channel that already holds this quantity keeps it (a quantity is never in two
    // channels); else the display's channel by position; else a new one, named by its display.
    auto* parameter = FindKavexParameter<TKavexDoubleParameter>(address);
    TChannel* channel = parameter != nullptr ? parameter->Owner() : nullptr;
    if (channel == nullptr && d < Channels().size()) channel = Channels()[d].get();
    if (channel == nullptr) {
      channel = AddChannel(std::make_unique<TChannel>(this));
      channel->SetName(Format("%s %d", LoadResString(SChannel).c_str(), static_cast<int>(d + 1)));
    }
    if (parameter == nullptr) {
      auto added = std::make_unique<TKavexDoubleParameter>(channel);
      parameter = added.get();
      channel->AddParameter(std::move(added));
    }
    // Bit 7 of the raw byte decides: 0x83 is active, 0x03 is not. If two displays name the same
    // quantity, both reach the same parameter and the later display's flag stays.
    parameter->SetActive((raw[kTypeConfigOffset] & 0x80) != 0);
    ApplyConfiguredParameter(*parameter, attributes[k], k, (config.ParameterConfigs[0] & 0x80) != 0, maxAddress);
  }
  SetMaxAddress(maxAddress);
  return TKavexDevice::InitializeDevice();
}

std::vector<TDeviceAlias> TDeviceBlockBULM516T::DeviceAliases() const {
  return {MakeDeviceAlias(6, LoadResString(SBULM516TName),
                          FamilyDescription(6, SBULM516TSentence) + "\r\n" + LoadResString(SBULM516TOutputs))};
}

TDeviceType TDeviceBlockBULM516T::DeviceType() const {
  return MakeKavexDeviceType(
      "{83CE4B30-1DBA-40F3-B4B2-952B9C7E2A0E}",
      {"TCommunicationTerminalKavexCOM", "TCommunicationTerminalKavexUSB", "TCommunicationTerminalKavexUDP"}, {4129},
      {1});
}

void RegisterDeviceBlockBULM516TClasses() {
  RegisterDeviceClass<TDeviceBlockBULM516T>("TDeviceBlockBULM516T");
  AddEnglishResourceStrings({
      {&SBULM516TName, "BULM-5/16-T"},
      {&SBULM516TSentence,
       "which is a stationary desktop display unit in a light metal case with a color TFT indicator."},
      {&SBULM516TOutputs,
       "The device has 16 relays, or 16 current outputs, or 8 relays/opto-isolators and 8 current output."},
  });
}

}  // namespace km
