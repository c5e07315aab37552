/*
 * Implements two families of small serial transmitters that differ in how they report faults.
 * BuildDevice turns the chosen model's feature bits into one channel of parameters, each tied to
 * an address in memory R. ReadDevice then fetches the same addresses in fixed blocks and passes
 * each quantity to Judge, which looks the parameter up by address, so an address is the only link
 * between the two steps. DeviceAliases supplies the models with their feature bits, and the
 * registration function at the end makes both classes and their English texts known.
 */
#include "instruments/DeviceThermohygrometerNUnit.h"

#include <array>
#include <utility>
#include <vector>

#include "base/LanguageManagerUnit.h"
#include "instruments/CommonErrorStringsUnit.h"
#include "instruments/FixedMapUnit.h"
#include "model/ChannelUnit.h"
#include "model/DevicesUnit.h"

namespace km {

// The two case texts stand outside the unnamed namespace because the header declares them extern
// for other units; the texts below are private to this one.
KM_RESOURCESTRING(SThermohygrometerLightMetal, "Прибор выполнен в светлом металлическом корпусе.");

KM_RESOURCESTRING(SThermohygrometerBlackPlastic, "Прибор выполнен в чёрном пластиковом корпусе.");

namespace {

// Start addresses in memory R of four-byte floats. They serve both as the lookup key of a
// parameter and as an offset into the block read from the device, so changing one moves both.
constexpr int32_t kThermohygrometerNTemperature = 0;
constexpr int32_t kThermohygrometerNHumidity = 4;  // also the dew point
constexpr int32_t kThermohygrometerNPressure = 30;

// The sentence is joined to a caption after a comma, as in "Термогигрометр ДОЛМ-3, представляющий
// собой...", which is why it starts in lower case.
KM_RESOURCESTRING(SThermohygrometerNSentence, "представляющий собой портативный прибор без индикатора.");
KM_RESOURCESTRING(SThermohygrometerNISentence,
                  "представляющий собой портативный прибор в металлическом корпусе с двухстрочным "
                  "жидкокристаллическим индикатором.");
KM_RESOURCESTRING(SThermohygrometerMetalOrPlastic,
                  "Прибор выполнен в светлом металлическом корпусе или в чёрном пластиковом корпусе.");
KM_RESOURCESTRING(SThermohygrometerIP54, "Корпус прибора имеет пылевлагозащиту (IP54)");
KM_RESOURCESTRING(SThermohygrometerExplosionProof, "Взрывозащищённое исполнение.");
// The OSTAK models carry captions of their own because their category, 14, has no family caption
// in FamilyCaption; without these the description would begin with a bare comma.
KM_RESOURCESTRING(SOstakTemperatureCaption, "Измеритель температуры ОСТАК");
KM_RESOURCESTRING(SOstakHumidityCaption, "Измеритель температуры и влажности ОСТАК");
KM_RESOURCESTRING(SOstakPressureHumidityCaption, "Измеритель температуры, влажности и давления ОСТАК");
KM_RESOURCESTRING(SOstakPressureCaption, "Измеритель атмосферного давления ОСТАК");
KM_RESOURCESTRING(SDOLM3N01, "ДОЛМ-3 Н-01");
KM_RESOURCESTRING(SDOLM3N02, "ДОЛМ-3 Н-02");
KM_RESOURCESTRING(SDOLM3N03, "ДОЛМ-3 Н-03");
KM_RESOURCESTRING(SDOLM3N04, "ДОЛМ-3 Н-04");
KM_RESOURCESTRING(SDOLM3N05, "ДОЛМ-3 Н-05");
KM_RESOURCESTRING(SDOLM3N06, "ДОЛМ-3 Н-06");
KM_RESOURCESTRING(SDOLM3N14, "ДОЛМ-3 Н-14");
KM_RESOURCESTRING(SKOLT2N, "КОЛТ-2 Н");
KM_RESOURCESTRING(SKOLT2NV, "КОЛТ-2 Н-В");
KM_RESOURCESTRING(SOstakPT, "ОСТАК-П-Т");
KM_RESOURCESTRING(SOstakPTV, "ОСТАК-П-Т-В");
KM_RESOURCESTRING(SOstakPTVD, "ОСТАК-П-Т-В-Д");
KM_RESOURCESTRING(SOstakPD, "ОСТАК-П-Д");
KM_RESOURCESTRING(SDOLM3NI, "ДОЛМ-3 Н-И");
KM_RESOURCESTRING(SKOLT2NI, "КОЛТ-2 Н-И");
KM_RESOURCESTRING(SKOLT2NVI, "КОЛТ-2 Н-В-И");

// One model: category, its caption (the family's, or for the OSTAK meters the alias's own),
// name, features and further lines.
struct TModel {
  int32_t Category;
  const TResourceString* Caption;  // nullptr: the family caption of the category
  const TResourceString* Name;
  // Bit numbers of the class that lists the model. The two classes number them differently: 1 is
  // humidity in the N class but dew point in the NI class, so a row can't be moved from one to the
  // other unchanged.
  std::vector<uint8_t> Features;
  std::vector<const TResourceString*> Lines;
};

// Makes one alias per model, in the order of the list. The description is the caption, a comma and
// the shared sentence, then each further line after a line break; DOLM-3 N-14 thus ends up with
// three lines, the last two about its case and its protection.
std::vector<TDeviceAlias> ThermohygrometerNAliases(const std::vector<TModel>& aModels,
                                                   const TResourceString& aSentence) {
  std::vector<TDeviceAlias> aliases;
  for (const TModel& model : aModels) {
    std::string description = model.Caption != nullptr ? LoadResString(*model.Caption) + ", " + LoadResString(aSentence)
                                                       : FamilyDescription(model.Category, aSentence);
    for (const TResourceString* line : model.Lines) description += "\r\n" + LoadResString(*line);
    TDeviceFeatures features;
    // The set built here is the same kind that BuildDevice later tests, so the numbers in the
    // model list decide which parameters a device of that model gets.
    for (uint8_t feature : model.Features) features.set(feature);
    aliases.push_back(MakeDeviceAlias(model.Category, LoadResString(*model.Name), description, features));
  }
  return aliases;
}

// Builds channel "Канал 1" with the parameters whose condition holds, in order, then as every
// fixed-map class does.
void Build(TKavexDevice& aDevice, const std::vector<std::pair<TDoubleParameterType, int32_t>>& aParameters) {
  // The local pointer owns the channel while it is filled. When the inner block ends, normally or
  // by an exception, the guard's destructor moves it into the device, so the pointer is empty
  // afterwards and must not be used below that block.
  auto channel = std::make_unique<TChannel>(&aDevice);
  channel->SetName(LoadResString(SChannel1));
  {
    // The channel joins the device however the build ends.
    struct TAppend {
      TDevice& Device;
      std::unique_ptr<TChannel>& Channel;
      ~TAppend() { Device.AddChannel(std::move(Channel)); }
    } append{aDevice, channel};
    for (const auto& [type, address] : aParameters) {
      auto parameter = TKavexDoubleParameter::CreateParameter(channel.get(), type);
      // Each parameter is a four-byte value in memory R, which matches the four bytes Judge later
      // converts. The final argument marks it as available for statistics.
      parameter->InitializeParameter('R', address, 4, true);
      channel->AddParameter(std::move(parameter));
    }
  }
}

// The parameter at aAddress gets aError's text when it is set, else the float of aBytes.
void Judge(TKavexDevice& aDevice, int32_t aAddress, const TResourceString* aError, const uint8_t* aBytes) {
  // The readers judge every quantity the class knows, whatever the model. A quantity the model
  // lacks has no parameter at its address, and the null result makes the call do nothing.
  auto* parameter = aDevice.FindKavexParameter<TKavexDoubleParameter>(aAddress);
  if (parameter == nullptr) return;
  if (aError != nullptr)
    parameter->SetError(LoadResString(*aError));
  else
    parameter->SetValue(FixedMapFloat(aBytes));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// N

void TDeviceThermohygrometerN::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  // The order of the tests below is the order of the parameters in the channel. With only the
  // pressure bit set, as for OSTAK-P-D, the channel holds a single parameter.
  TFixedMapDevice::BuildDevice(aDeviceFeatures);
  std::vector<std::pair<TDoubleParameterType, int32_t>> parameters;
  if (aDeviceFeatures.test(FeatureTemperature))
    parameters.emplace_back(TDoubleParameterType::dptTemperatureCelsiusOne, kThermohygrometerNTemperature);
  if (aDeviceFeatures.test(FeatureHumidity))
    parameters.emplace_back(TDoubleParameterType::dptHumidityPercentZero, kThermohygrometerNHumidity);
  // Dew point and humidity share address 4, and Judge fills just the one parameter the lookup
  // returns. A model must therefore set at most one of the two bits, as every row of the alias
  // lists does.
  if (aDeviceFeatures.test(FeatureDewPoint))
    parameters.emplace_back(TDoubleParameterType::dptDewPointTemperature, kThermohygrometerNHumidity);
  if (aDeviceFeatures.test(FeaturePressure))
    parameters.emplace_back(TDoubleParameterType::dptPressureMMHgZero, kThermohygrometerNPressure);
  Build(*this, parameters);
  TKavexDevice::InitializeDevice();
}

// Gets everything in two transactions: R[0..7] holds the floats at 0 and 4, and R[20..33] holds
// the status byte and the float at 30. No parameter is touched until both reads have succeeded, so
// a failed second read leaves the previous values as they were.
bool TDeviceThermohygrometerN::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  ICommunicationTerminalKavexRef terminal = CommunicationTerminalKavex();
  std::array<uint8_t, 8> values{};
  std::array<uint8_t, 14> rest{};  // R[20]: status byte, then the pressure at R[30]
  if (!terminal->Read('R', 0, values.size(), values.data()) || !terminal->Read('R', 20, rest.size(), rest.data()))
    return false;
  const uint8_t status = rest[0];
  // A sensor fault doesn't fail the whole read; it only replaces the value concerned by an error
  // text. With a status of 0x80 the temperature shows the sensor failure while the humidity still
  // gets its number.
  const TResourceString* temperatureFault = (status >> 7 & 1) != 0 ? &SSensorFailure : nullptr;
  const TResourceString* humidityFault = (status >> 6 & 1) != 0 ? &SSensorFailure : nullptr;
  Judge(*this, kThermohygrometerNTemperature, temperatureFault, values.data());
  Judge(*this, kThermohygrometerNHumidity, humidityFault, values.data() + kThermohygrometerNHumidity);
  // The second block starts at R[20], so the float at R[30] begins at its byte 10 and takes up the
  // last four of the 14 bytes. Shortening the block would make this conversion run past its end.
  Judge(*this, kThermohygrometerNPressure, humidityFault, rest.data() + (kThermohygrometerNPressure - 20));
  return true;
}

std::vector<TDeviceAlias> TDeviceThermohygrometerN::DeviceAliases() const {
  const auto* l1 = &SThermohygrometerBlackPlastic;
  const auto* l2 = &SThermohygrometerLightMetal;
  // The digits are the Feature constants of this class: 0 temperature, 1 humidity, 2 dew point, 3
  // pressure. DOLM-3 rows use 0 and 1, KOLT-2 rows 0 and 2, so the same address 4 is shown as
  // humidity for the first and as dew point for the second.
  const std::vector<TModel> models = {
      {2, nullptr, &SDOLM3N01, {0, 1}, {l1}},
      {2, nullptr, &SDOLM3N02, {0, 1}, {l1}},
      {2, nullptr, &SDOLM3N03, {0, 1}, {l2}},
      {2, nullptr, &SDOLM3N04, {0, 1}, {l2}},
      {2, nullptr, &SDOLM3N05, {0, 1}, {l1}},
      {2, nullptr, &SDOLM3N06, {0, 1}, {l2}},
      {2, nullptr, &SDOLM3N14, {0, 1}, {&SThermohygrometerMetalOrPlastic, &SThermohygrometerIP54}},
      {1, nullptr, &SKOLT2N, {0, 2}, {l2}},
      {1, nullptr, &SKOLT2NV, {0, 2}, {l2, &SThermohygrometerExplosionProof}},
      {14, &SOstakTemperatureCaption, &SOstakPT, {0}, {l2}},
      {14, &SOstakHumidityCaption, &SOstakPTV, {0, 1}, {l2}},
      {14, &SOstakPressureHumidityCaption, &SOstakPTVD, {0, 1, 3}, {l2}},
      {14, &SOstakPressureCaption, &SOstakPD, {3}, {l2}},
  };
  return ThermohygrometerNAliases(models, SThermohygrometerNSentence);
}

TDeviceType TDeviceThermohygrometerN::DeviceType() const {
  // No PIDs are given, only major version 2; the NI class below gives version 1. The identifier
  // differs between the two classes as well.
  return MakeKavexDeviceType("{7BCB0AD5-28E0-4D51-9BBE-139A04549EDB}", {"TCommunicationTerminalKavexCOM"}, {}, {2});
}

// ---------------------------------------------------------------------------------------------
// NI

void TDeviceThermohygrometerNI::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TFixedMapDevice::BuildDevice(aDeviceFeatures);
  // Temperature is put in without a test, since the NI class has no feature bit for it; the tests
  // below add the quantity at address 4.
  std::vector<std::pair<TDoubleParameterType, int32_t>> parameters = {
      {TDoubleParameterType::dptTemperatureCelsiusOne, kThermohygrometerNTemperature}};
  if (aDeviceFeatures.test(FeatureHumidity))
    parameters.emplace_back(TDoubleParameterType::dptHumidityPercentZero, kThermohygrometerNHumidity);
  if (aDeviceFeatures.test(FeatureDewPoint))
    parameters.emplace_back(TDoubleParameterType::dptDewPointTemperature, kThermohygrometerNHumidity);
  Build(*this, parameters);
  TKavexDevice::InitializeDevice();
}

bool TDeviceThermohygrometerNI::ReadDevice() {
  if (!TKavexDevice::ReadDevice()) return false;
  // One transaction covers R[0..23]: the two floats at its start and the status word in its last
  // two bytes, R[22] and R[23]. Values and status thus come from the same answer.
  std::array<uint8_t, 24> block{};
  if (!CommunicationTerminalKavex()->Read('R', 0, block.size(), block.data())) return false;
  const std::span<const uint8_t> status(block.data() + 22, 2);
  // Unlike a sensor fault, this bit ends the read: the text makes the error string non-empty, the
  // flag follows it, and false is returned before a value is set. Text already in the string at
  // this point has the same effect.
  if (FixedMapBit(status, 0)) AppendError(LoadResString(SFlashMemoryFailure));
  SetErrorFlag(!ErrorString().empty());
  if (Error()) return false;
  // Picks the text for one quantity from its two status bits, the range bit first. If bits 5 and 7
  // are both set, the temperature reports a value out of range, not a sensor failure; with neither
  // set the null result lets Judge store the number.
  auto fault = [&](int aRange, int aSensor) -> const TResourceString* {
    if (FixedMapBit(status, aRange)) return &SValueOutOfRange;
    if (FixedMapBit(status, aSensor)) return &SSensorFailure;
    return nullptr;
  };
  Judge(*this, kThermohygrometerNTemperature, fault(5, 7), block.data());
  Judge(*this, kThermohygrometerNHumidity, fault(4, 6), block.data() + kThermohygrometerNHumidity);
  return true;
}

std::vector<TDeviceAlias> TDeviceThermohygrometerNI::DeviceAliases() const {
  const std::vector<TModel> models = {
      {2, nullptr, &SDOLM3NI, {FeatureHumidity}, {}},
      {1, nullptr, &SKOLT2NI, {FeatureDewPoint}, {}},
      {1, nullptr, &SKOLT2NVI, {FeatureDewPoint}, {&SThermohygrometerExplosionProof}},
  };
  return ThermohygrometerNAliases(models, SThermohygrometerNISentence);
}

TDeviceType TDeviceThermohygrometerNI::DeviceType() const {
  return MakeKavexDeviceType("{C056C4EB-12D6-4232-BBB3-BFA875DF0DA0}", {"TCommunicationTerminalKavexCOM"}, {}, {1});
}

void RegisterDeviceThermohygrometerNClasses() {
  RegisterDeviceClass<TDeviceThermohygrometerN>("TDeviceThermohygrometerN");
  RegisterDeviceClass<TDeviceThermohygrometerNI>("TDeviceThermohygrometerNI");
  // Every text defined in this unit needs its pair here, keyed by the address of the resource
  // string. Family captions are not in the list because RegisterFixedMapTexts adds them.
  AddEnglishResourceStrings({
      {&SThermohygrometerNSentence, "which is a portable device without an indicator."},
      {&SThermohygrometerNISentence,
       "which is a portable device in a metal case with a two-line liquid crystal indicator."},
      {&SThermohygrometerBlackPlastic, "The device is made in a black plastic case."},
      {&SThermohygrometerLightMetal, "The device is made in a light metal case."},
      {&SThermohygrometerMetalOrPlastic, "The device is made in a light metal case or in a black plastic case."},
      {&SThermohygrometerIP54, "With dust and splash protection (IP54)."},
      {&SThermohygrometerExplosionProof, "With explosion protection."},
      {&SOstakTemperatureCaption, "Temperature meter OSTAK"},
      {&SOstakHumidityCaption, "Temperature and humidity meter OSTAK"},
      {&SOstakPressureHumidityCaption, "Temperature, humidity and pressure meter OSTAK"},
      {&SOstakPressureCaption, "Pressure meter OSTAK"},
      {&SDOLM3N01, "DOLM-3 N-01"},
      {&SDOLM3N02, "DOLM-3 N-02"},
      {&SDOLM3N03, "DOLM-3 N-03"},
      {&SDOLM3N04, "DOLM-3 N-04"},
      {&SDOLM3N05, "DOLM-3 N-05"},
      {&SDOLM3N06, "DOLM-3 N-06"},
      {&SDOLM3N14, "DOLM-3 N-14"},
      {&SKOLT2N, "KOLT-2 N"},
      {&SKOLT2NV, "KOLT-2 N-V"},
      {&SOstakPT, "OSTAK-P-T"},
      {&SOstakPTV, "OSTAK-P-T-V"},
      {&SOstakPTVD, "OSTAK-P-T-V-D"},
      {&SOstakPD, "OSTAK-P-D"},
      {&SDOLM3NI, "DOLM-3 N-I"},
      {&SKOLT2NI, "KOLT-2 N-I"},
      {&SKOLT2NVI, "KOLT-2 N-V-I"},
  });
}

}  // namespace km
