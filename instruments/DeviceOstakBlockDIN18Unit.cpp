/*
 * Models a meter with a single channel whose parameters are fixed by the feature bits chosen when
 * it is added. BuildDevice turns those bits into float parameters at R[0] and, for dust, R[4].
 * ReadDevice then finds the same parameters by address and fills each with a number or a state
 * text. The gas table drives both building and the model list, so its index is the feature number
 * in both places. DeviceAliases offers one model per feature, and the registration function at the
 * end makes the class and its English texts known to the program.
 */
#include "instruments/DeviceOstakBlockDIN18Unit.h"

#include <array>

#include "base/LanguageManagerUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/FixedMapUnit.h"
#include "instruments/MeasureAttributeUnit.h"
#include "model/ChannelUnit.h"
#include "model/DevicesUnit.h"

namespace km {

namespace {

constexpr int32_t kCategoryOstak = 14;

KM_RESOURCESTRING(SOstakGasCaption, "Измеритель концентрации газов ОСТАК");
KM_RESOURCESTRING(SOstakDustCaption, "Измеритель концентрации пыли ОСТАК");
KM_RESOURCESTRING(SOstakIlluminanceCaption, "Измеритель освещённости ОСТАК");
KM_RESOURCESTRING(SOstakSentence, "представляющий собой прибор в светлом металлическом корпусе без индикатора.");
KM_RESOURCESTRING(SOstakGasName, "ОСТАК-П-Г");
KM_RESOURCESTRING(SOstakDustName, "ОСТАК-П-ДП");
KM_RESOURCESTRING(SOstakIlluminanceName, "ОСТАК-П-ЛМ");

// The parameter of each gas feature 0..7, all at R[0].
const std::array<std::pair<TDoubleParameterType, const char*>, 8> kDIN18Gases = {{
    {TDoubleParameterType::dptCH4PercentTwo, "CH₄"},
    {TDoubleParameterType::dptO2PercentOne, "O₂"},
    {TDoubleParameterType::dptCO2PPMZero, "CO₂"},
    {TDoubleParameterType::dptCOMGM3Zero, "CO"},
    {TDoubleParameterType::dptNH3MGM3One, "NH₃"},
    {TDoubleParameterType::dptH2SMGM3One, "H₂S"},
    {TDoubleParameterType::dptNO2MGM3One, "NO₂"},
    {TDoubleParameterType::dptSO2MGM3One, "SO₂"},
}};

// Bit numbers count across the four status bytes read from R[192]. Each entry is an error, so a
// set bit listed here ends ReadDevice before any measured value is touched.
const std::array<TStatusBit, 3> kDIN18Errors = {
    {{10, &SLSEGeneratorFailure}, {1, &SConfigurationMissing}, {2, &SFlashMemoryFailure}}};

// Creates a four-byte parameter in the R area and hands its ownership to the channel. The
// parameter pointer is empty after the move, so any further setup belongs before the last line.
void AddParameter(TChannel& aChannel, TDoubleParameterType aType, int32_t aAddress) {
  auto parameter = TKavexDoubleParameter::CreateParameter(&aChannel, aType);
  parameter->InitializeParameter('R', aAddress, 4, true);
  aChannel.AddParameter(std::move(parameter));
}

}  // namespace

// Each gas, PM2.5 and illuminance share address 0, and ReadDevice looks parameters up by address,
// so the scheme relies on one feature per device. The aliases keep to that by passing exactly one
// feature each.
void TDeviceOstakBlockDIN18::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TFixedMapDevice::BuildDevice(aDeviceFeatures);
  auto channel = std::make_unique<TChannel>(this);
  channel->SetName(LoadResString(SChannel1));
  {
    // The channel joins the device however the build ends.
    struct TAppend {
      TDevice* Device;
      std::unique_ptr<TChannel>& Channel;
      // Runs at the closing brace of the inner block, also when an exception leaves it. It must
      // stay declared after the channel pointer it refers to, and the block must end before
      // InitializeDevice so that the device already owns its channel there. The local pointer is
      // empty from then on.
      ~TAppend() { Device->AddChannel(std::move(Channel)); }
    } append{this, channel};
    for (size_t feature = 0; feature < kDIN18Gases.size(); ++feature)
      if (aDeviceFeatures.test(feature)) AddParameter(*channel, kDIN18Gases[feature].first, 0);
    if (aDeviceFeatures.test(FeatureDust)) {
      AddParameter(*channel, TDoubleParameterType::dptPM25, 0);
      AddParameter(*channel, TDoubleParameterType::dptPM10, 4);
    }
    if (aDeviceFeatures.test(FeatureIlluminance)) AddParameter(*channel, TDoubleParameterType::dptIlluminanceLuxOne, 0);
  }
  TKavexDevice::InitializeDevice();
}

// Reads values, state bytes and the status word first and changes parameters only after all three
// reads succeed. A device error also returns false, leaving the parameters as they were.
bool TDeviceOstakBlockDIN18::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  std::array<uint8_t, 8> values{};
  std::array<uint8_t, 2> states{};
  std::array<uint8_t, 4> status{};
  if (!terminal->Read('R', 0, 8, values.data()) || !terminal->Read('R', 144, 2, states.data()) ||
      !terminal->Read('R', 192, 4, status.data()))
    return false;
  AppendStatusErrors(*this, status, kDIN18Errors);
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  // Slot i ties together state byte R[144 + i], the float at R[4 * i] and the parameter at that
  // address. For dust, i = 1 takes its state from R[145] and its float from R[4], which is PM10. A
  // gas or illuminance meter has nothing at address 4, so the second slot is skipped.
  for (size_t i = 0; i < states.size(); ++i) {
    auto* parameter = FindKavexParameter<TKavexDoubleParameter>(static_cast<int32_t>(4 * i));
    if (parameter == nullptr) continue;
    // A state text takes precedence over the number, so a float that the state byte marks as
    // unusable is not shown as a measurement.
    if (const TResourceString* text = ValueStateText(states[i], Block2014ValueStateBits()))
      parameter->SetError(LoadResString(*text));
    else
      parameter->SetValue(FixedMapFloat(values.data() + 4 * i));
  }
  return true;
}

std::vector<TDeviceAlias> TDeviceOstakBlockDIN18::DeviceAliases() const {
  auto alias = [](const TResourceString& aCaption, const std::string& aName, uint8_t aFeature) {
    return MakeDeviceAlias(kCategoryOstak, aName, LoadResString(aCaption) + ", " + LoadResString(SOstakSentence),
                           MakeDeviceFeatures({aFeature}));
  };
  std::vector<TDeviceAlias> aliases;
  // The loop index becomes the feature stored in the alias, so reordering the gas table would
  // change which gas a feature number means. Feature 2, for example, yields the gas name followed
  // by "(CO₂)".
  for (size_t feature = 0; feature < kDIN18Gases.size(); ++feature)
    aliases.push_back(alias(SOstakGasCaption, LoadResString(SOstakGasName) + " (" + kDIN18Gases[feature].second + ")",
                            static_cast<uint8_t>(feature)));
  aliases.push_back(alias(SOstakDustCaption, LoadResString(SOstakDustName), FeatureDust));
  aliases.push_back(alias(SOstakIlluminanceCaption, LoadResString(SOstakIlluminanceName), FeatureIlluminance));
  return aliases;
}

TDeviceType TDeviceOstakBlockDIN18::DeviceType() const {
  return MakeKavexDeviceType("{9A8F4D34-E5BA-49D2-9DFC-29D91235679F}",
                             {"TCommunicationTerminalKavexCOM", "TCommunicationTerminalKavexUSB"}, {}, {1});
}

void RegisterDeviceOstakBlockDIN18Classes() {
  RegisterDeviceClass<TDeviceOstakBlockDIN18>("TDeviceOstakBlockDIN18");
  AddEnglishResourceStrings({
      {&SOstakGasCaption, "Gas concentration meter OSTAK"},
      {&SOstakDustCaption, "Dust concentration meter OSTAK"},
      {&SOstakIlluminanceCaption, "Illuminance meter OSTAK"},
      {&SOstakSentence, "which is a device in a light metal case without an indicator."},
      {&SOstakGasName, "OSTAK-P-G"},
      {&SOstakDustName, "OSTAK-P-DP"},
      {&SOstakIlluminanceName, "OSTAK-P-LM"},
  });
}

}  // namespace km
