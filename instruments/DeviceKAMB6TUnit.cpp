/*
 * Builds one or four channels of four parameters and fills them from a single block of values per
 * poll. The alias chosen by the user sets a feature, BuildDevice turns it into a number of
 * channels, and ReadDevice sizes its reads by that number. Ion index and redox potential share an
 * address, and the channel's mode byte decides which of them takes the value and which goes
 * dormant. ReadDevice tells the parameters apart by position, so it depends on the order in which
 * BuildDevice lists them.
 */
#include "instruments/DeviceKAMB6TUnit.h"

#include <array>
#include <cmath>
#include <vector>

#include "base/LanguageManagerUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "model/DevicesUnit.h"

namespace km {

// Outside the unnamed namespace because the header declares it for use elsewhere.
KM_RESOURCESTRING(SInvalidXMVChannelConfiguration, "Неверная конфигурация канал в XMV!");

namespace {

KM_RESOURCESTRING(SKAMB61, "КАМБ-6/1");
KM_RESOURCESTRING(SKAMB64, "КАМБ-6/4");
KM_RESOURCESTRING(SKAMB6Sentence,
                  "представляющий собой стационарный настольный блок индикации в тёмном пластиковом корпусе с "
                  "цветным TFT-индикатором.");
KM_RESOURCESTRING(SKAMB6One, "Прибор позволяет подключить один набор измерительных преобразователей.");
KM_RESOURCESTRING(SKAMB6Four, "Прибор позволяет подключить четыре набора измерительных преобразователей.");

// One state byte per 4-byte value, in the same order as the values.
constexpr uint32_t kStatesAddress = 128;
constexpr uint32_t kKAMB6TStatusAddress = 676;
constexpr int kParametersPerChannel = 4;

// These bits end the poll, whereas the indicator failure below is a warning and lets it go on.
const std::array<TStatusBit, 3> kKAMB6TErrors = {
    {{5, &SADCFailure}, {1, &SConfigurationMissing}, {2, &SFlashMemoryFailure}}};
const std::array<TStatusBit, 1> kKAMB6TWarnings = {{{4, &STFTIndicatorFailure}}};
// Bits 6 and 7 share one text; bits 1 and 2 are not listed.
const std::array<TStatusBit, 6> kKAMB6TValueStates = {{{0, &STransducerConnectionError},
                                                       {3, &SSensorConnectionOrSettings},
                                                       {4, &SInternalError},
                                                       {5, &SInvalidTransducerType},
                                                       {6, &SCalculationFailure},
                                                       {7, &SCalculationFailure}}};

}  // namespace

// The table has exactly RedoxMode entries, so the comparison also keeps the index in range: mode 3
// gives NO₃, mode 16 an empty string. Change the table and the constant together.
const char* TDeviceKAMB6T::IonName(uint8_t aMode) {
  static const char* const ions[] = {"H",  "Na", "K",  "NO₃", "Cl", "NH₄", "Ca", "Ag",
                                     "Cu", "Pb", "Cd", "F",   "Br", "I",   "Ba", "Mg"};
  return aMode < RedoxMode ? ions[aMode] : "";
}

void TDeviceKAMB6T::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TKavexDevice::BuildDevice(aDeviceFeatures);
  // Four channels win if both features are set; with neither, the device has no channels.
  const int channels = aDeviceFeatures.test(FourChannelsFeature) ? 4 : aDeviceFeatures.test(OneChannelFeature) ? 1 : 0;
  // Channels lie 16 bytes apart. The third (n = 2) has temperature at 32, electrode voltage at 36,
  // and both ion index and redox potential at 40.
  for (int n = 0; n < channels; ++n)
    AddFixedChannel(LoadResString(SChannel) + " " + std::to_string(n + 1),
                    {{TDoubleParameterType::dptIonicActivityIndexTwo, 16 * n + 8},
                     {TDoubleParameterType::dptRedoxPotentialOne, 16 * n + 8},
                     {TDoubleParameterType::dptElectrodeVoltageOne, 16 * n + 4},
                     {TDoubleParameterType::dptTemperatureCelsiusOne, 16 * n}},
                    false);
  TKavexDevice::InitializeDevice();
}

bool TDeviceKAMB6T::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  const size_t c = Channels().size();
  std::vector<uint8_t> modes(c);
  for (size_t n = 0; n < c; ++n)
    if (!terminal->Read('I', static_cast<uint32_t>(256 * n + 255), 1, &modes[n])) return false;
  // Four channels need 64 value bytes and 16 state bytes. With no channels both reads are skipped
  // and just the status is read.
  std::vector<uint8_t> values(16 * c), states(4 * c);
  std::array<uint8_t, 4> status{};
  if ((c > 0 && !terminal->Read('R', 0, static_cast<uint16_t>(values.size()), values.data())) ||
      (c > 0 && !terminal->Read('R', kStatesAddress, static_cast<uint16_t>(states.size()), states.data())) ||
      !terminal->Read('R', kKAMB6TStatusAddress, 4, status.data()))
    return false;
  // All reads are finished by now, so a failed one returns before this method changes any
  // parameter.
  AppendStatusErrors(*this, status, kKAMB6TErrors);
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  AppendStatusWarnings(*this, status, kKAMB6TWarnings);
  for (size_t n = 0; n < c; ++n) {
    const std::vector<TParameter*> parameters = Channels()[n]->MeasuredParameters();
    std::vector<TKavexDoubleParameter*> kavex;
    for (TParameter* parameter : parameters)
      if (auto* p = dynamic_cast<TKavexDoubleParameter*>(parameter)) kavex.push_back(p);
    // Comparing both counts catches a missing or extra parameter as well as one of another type,
    // which the cast drops. Channels handled earlier in the loop keep their new values when this
    // fails.
    if (parameters.size() != kParametersPerChannel || kavex.size() != kParametersPerChannel) {
      SetErrorString(LoadResString(SInvalidXMVChannelConfiguration));
      SetErrorFlag(true);
      return false;
    }
    for (int position = 0; position < kParametersPerChannel; ++position) {
      TKavexDoubleParameter* parameter = kavex[static_cast<size_t>(position)];
      // Turns an address into a value number: address 40 gives 10, meaning states[10] and the
      // float at byte 40. A negative result would become a huge unsigned number and be skipped by
      // the range check below.
      const auto k = static_cast<size_t>(std::lround(parameter->Address() / 4.0));
      if (position == 0) {
        // Position 0 is the ion index, which rests in redox mode; otherwise it is labelled with
        // the ion the mode selects.
        if (modes[n] >= RedoxMode) {
          parameter->SetDormant(true);
          continue;
        }
        parameter->SetInfoString(IonName(modes[n]));
      } else if (position == 1 && modes[n] < RedoxMode) {
        // Position 1 is the redox potential, which rests in ion mode so that the shared value is
        // not shown twice.
        parameter->SetDormant(true);
        continue;
      }
      // A parameter moved to another address is read only within what this poll read.
      if (k >= states.size()) continue;
      // A state with a text takes precedence, and the number read is then not stored.
      if (const TResourceString* text = ValueStateText(states[k], kKAMB6TValueStates))
        parameter->SetError(LoadResString(*text));
      else
        parameter->SetValue(FixedMapFloat(values.data() + 4 * k));
    }
  }
  for (const auto& channel : Channels()) channel->SetErrorFlag(channel->AreAllMeasuredParametersInError());
  return true;
}

std::vector<TDeviceAlias> TDeviceKAMB6T::DeviceAliases() const {
  // The line break separates the family description from the sentence on how many transducer sets
  // can be connected.
  const std::string description = FamilyDescription(9, SKAMB6Sentence) + "\r\n";
  return {MakeDeviceAlias(9, LoadResString(SKAMB61), description + LoadResString(SKAMB6One),
                          MakeDeviceFeatures({OneChannelFeature})),
          MakeDeviceAlias(9, LoadResString(SKAMB64), description + LoadResString(SKAMB6Four),
                          MakeDeviceFeatures({FourChannelsFeature}))};
}

TDeviceType TDeviceKAMB6T::DeviceType() const {
  return MakeKavexDeviceType("{294FDA0A-38F4-4268-B469-FE3D31A7A350}", {"TCommunicationTerminalKavexUSB"}, {4122}, {1});
}

// The class is registered once for both names; their features make the difference later, in
// BuildDevice.
void RegisterDeviceKAMB6TClasses() {
  RegisterDeviceClass<TDeviceKAMB6T>("TDeviceKAMB6T");
  AddEnglishResourceStrings({
      {&SInvalidXMVChannelConfiguration, "Invalid XMV-channel configuration!"},
      {&SKAMB61, "KAMB-6/1"},
      {&SKAMB64, "KAMB-6/4"},
      {&SKAMB6Sentence,
       "which is a stationary desktop display unit in a dark plastic case with a color TFT indicator."},
      {&SKAMB6One, "The device allows connection of one set of measuring transducers."},
      {&SKAMB6Four, "The device allows connection of four sets of measuring transducers."},
  });
}

}  // namespace km
