/*
 * Turns one raw modem record into a client data object, and that object's values into display
 * text. The major version picks the 16-byte or the 32-byte layout, then a type code inside the
 * record picks the class, which settles the name and the measures shown. Value fields start at
 * negative infinity; the decoders leave a field alone when the record does not carry it and write
 * NaN for a fault, and the formatting relies on that difference. The record's length is not
 * checked here, so the caller must supply as many bytes as TOVK3LRecordSize gives.
 */
#include "instruments/ClientDataTOVK3LUnit.h"
#include "instruments/RawFieldsUnit.h"

#include "base/FormatSettingsUnit.h"
#include "model/NumericParameterInterfaceUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "instruments/KavexTimeUnit.h"
#include "platform/ResourceString.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace km {

KM_RESOURCESTRING(SClientDOLM3M4, "ДОЛМ-3 М 4");

KM_RESOURCESTRING(SClientDOLM3M41, "ДОЛМ-3 М 4-1");
KM_RESOURCESTRING(SClientRALK9, "РАЛК-9");

// Each text is paired with the address of its resource string, so a string added above needs its
// own entry here to get an English text.
void RegisterClientDataTOVK3LTexts() {
  AddEnglishResourceStrings({
      {&SClientDOLM3M4, "DOLM-3 M 4"},
      {&SClientDOLM3M41, "DOLM-3 M4-1"},
      {&SClientRALK9, "RALK-9"},
  });
}

namespace {

// "value [symbol, unit]" of a transmitted value, "--- [symbol, unit]" of a faulty one; nothing
// for a value not transmitted.
void AddMeasure(std::vector<std::string>& aParts, float aValue, int aDecimals, const std::string& aSymbol,
                const std::string& aUnit) {
  // Only negative infinity means "not transmitted"; NaN passes this test and becomes "---" on the
  // next line.
  if (std::isinf(aValue) && aValue < 0) return;
  const std::string value = std::isnan(aValue) ? "---" : FormatFloatLocale(aValue, aDecimals);
  aParts.push_back(value + " [" + aSymbol + ", " + aUnit + "]");
}

std::vector<std::string> BaseMeasures(const TTOVK3LClientData& aData) {
  std::vector<std::string> parts;
  AddMeasure(parts, aData.Temperature, 1, "T", "°C");
  AddMeasure(parts, aData.Humidity, 0, "H", "%");
  AddMeasure(parts, aData.Pressure, 0, "P", LoadResString(SUnitsMMHg));
  return parts;
}

// The DOLM-3 values of both layouts: E is the status byte or the error word.
void DecodeDOLM3Values(TTOVK3LClientData& aData, uint32_t aErrors, int16_t aTemperature, int16_t aHumidity,
                       uint16_t aPressure) {
  // Temperature has no presence bit, so it is set for every record: a raw 215 gives 21.5, and
  // fault bit 0 gives NaN.
  aData.Temperature = WordBit(aErrors, 0) ? NAN : static_cast<float>(aTemperature) / 10.0f;
  // Bits 6 and 7 work in opposite senses: a set bit 6 means humidity is absent, while a set bit 7
  // means pressure is present.
  if (!WordBit(aErrors, 6)) aData.Humidity = WordBit(aErrors, 1) ? NAN : static_cast<float>(aHumidity);
  if (WordBit(aErrors, 7)) aData.Pressure = WordBit(aErrors, 2) ? NAN : static_cast<float>(aPressure);
}

TClientDataRef DecodeV1V2(const uint8_t* aRecord) {
  const uint8_t status = aRecord[13];
  std::shared_ptr<TTOVK3LV1V2ClientData> data;
  // Bits 4 and 5 of the status byte hold the type code, and its other bits serve
  // DecodeDOLM3Values. Status 0x90 gives code 1, hence the M 4 class, and its bit 7 announces a
  // pressure. Codes 0, 2 and 3 all become the M 4-1 class.
  if ((status >> 4 & 3) == 1)
    data = std::make_shared<TTOVK3LV1V2ClientDataDOLM3M4>();
  else
    data = std::make_shared<TTOVK3LV1V2ClientDataDOLM3M41>();
  // This layout counts seconds from Kavex2000Epoch, unlike DecodeV3, which adds no offset.
  // Widening to 64 bits first keeps the sum from wrapping.
  data->Timestamp = WallClockSecondsToUnixMs(int64_t{LittleU32(aRecord)} + Kavex2000Epoch);
  data->KillTimer = LittleU16(aRecord + 4);
  data->Battery = aRecord[12];
  data->Errors = status;
  data->Address = aRecord[14];
  // Two bits give four coarse levels: 0 to 3 become -120, -100, -80 and -60.
  data->Signal = (aRecord[15] & 3) * 20 - 120;
  DecodeDOLM3Values(*data, status, LittleI16(aRecord + 6), LittleI16(aRecord + 8), LittleU16(aRecord + 10));
  return data;
}

void DecodeRALK9(TTOVK3LV3ClientDataRALK9& aData, const uint8_t* aRecord) {
  const uint16_t c = aData.Configs, e = aData.Errors;
  aData.Temperature = WordBit(e, 1) ? NAN : static_cast<float>(LittleI16(aRecord + 12)) / 10.0f;
  aData.Humidity = WordBit(e, 2) ? NAN : static_cast<float>(LittleI16(aRecord + 14));
  if (WordBit(c, 11)) aData.Pressure = WordBit(e, 9) ? NAN : static_cast<float>(LittleU16(aRecord + 16));
  // The order must match configuration bits 0 to 7, because the loop uses one index for both.
  float* gases[] = {&aData.CH4, &aData.O2, &aData.CO2, &aData.CO, &aData.NH3, &aData.H2S, &aData.NO2, &aData.SO2};
  int slot = 0;
  for (int gas = 0; gas < 8; ++gas) {
    // Gases are packed: only enabled ones take a slot, and six slots fill bytes 18 to 29, just
    // before the address at byte 30. With bits 0, 2 and 3 set, CH4, CO2 and CO are read at 18, 20
    // and 22. An enabled gas beyond the sixth stays "not transmitted".
    if (!WordBit(c, gas) || slot >= 6) continue;
    const auto raw = static_cast<float>(LittleU16(aRecord + 18 + 2 * slot));
    // CO2 comes in ppm as it is, the others in hundredths.
    *gases[gas] = WordBit(e, 4 + slot) ? NAN : (gas == 2 ? raw : raw / 100.0f);
    ++slot;
  }
}

TClientDataRef DecodeV3(const uint8_t* aRecord) {
  std::shared_ptr<TTOVK3LV3ClientData> data;
  // The codes differ from the older layout's: here 0 is the M 4-1 and 1 the M 4. An unknown code
  // still yields an object with time, signal, battery and address, but its measures stay
  // untransmitted and format to an empty text.
  switch (aRecord[31]) {
    case 0: data = std::make_shared<TTOVK3LV3ClientDataDOLM3M41>(); break;
    case 1: data = std::make_shared<TTOVK3LV3ClientDataDOLM3M4>(); break;
    case 2: data = std::make_shared<TTOVK3LV3ClientDataRALK9>(); break;
    default: data = std::make_shared<TTOVK3LV3ClientData>(); break;
  }
  data->Timestamp = WallClockSecondsToUnixMs(int64_t{LittleU32(aRecord)});
  data->Signal = LittleI16(aRecord + 4);
  data->Configs = LittleU16(aRecord + 6);
  data->Errors = LittleU16(aRecord + 8);
  data->Battery = aRecord[10];
  data->Address = aRecord[30];
  // Configs and Errors must already be filled, since both decoders take presence and fault bits
  // from them.
  if (auto* ralk = dynamic_cast<TTOVK3LV3ClientDataRALK9*>(data.get()))
    DecodeRALK9(*ralk, aRecord);
  else if (aRecord[31] <= 1)
    DecodeDOLM3Values(*data, data->Errors, LittleI16(aRecord + 12), LittleI16(aRecord + 14), LittleU16(aRecord + 16));
  return data;
}

}  // namespace

std::string TTOVK3LClientData::FormatMeasures() const { return JoinStrings(BaseMeasures(*this), ", "); }

std::string TTOVK3LV1V2ClientDataDOLM3M4::CommonName() const { return LoadResString(SClientDOLM3M4); }
std::string TTOVK3LV1V2ClientDataDOLM3M41::CommonName() const { return LoadResString(SClientDOLM3M41); }
std::string TTOVK3LV3ClientDataDOLM3M4::CommonName() const { return LoadResString(SClientDOLM3M4); }
std::string TTOVK3LV3ClientDataDOLM3M41::CommonName() const { return LoadResString(SClientDOLM3M41); }
std::string TTOVK3LV3ClientDataRALK9::CommonName() const { return LoadResString(SClientRALK9); }

std::string TTOVK3LV3ClientDataRALK9::FormatMeasures() const {
  std::vector<std::string> parts = BaseMeasures(*this);
  const std::string mg = LoadResString(SUnitsMGM3);
  AddMeasure(parts, CH4, 2, "CH₄", "%");
  AddMeasure(parts, O2, 1, "O₂", "%");
  AddMeasure(parts, CO2, 0, "CO₂", "ppm");
  AddMeasure(parts, CO, 1, "CO", mg);
  AddMeasure(parts, NH3, 1, "NH₃", mg);
  AddMeasure(parts, H2S, 1, "H₂S", mg);
  AddMeasure(parts, NO2, 1, "NO₂", mg);
  AddMeasure(parts, SO2, 1, "SO₂", mg);
  return JoinStrings(parts, ", ");
}

// The split at version 2 must stay the same as in DecodeTOVK3LClientData, or a record would be
// decoded with the wrong length.
size_t TOVK3LRecordSize(int32_t aMajorVersion) { return aMajorVersion <= 2 ? 16 : 32; }

TClientDataRef DecodeTOVK3LClientData(int32_t aMajorVersion, const uint8_t* aRecord) {
  return aMajorVersion <= 2 ? DecodeV1V2(aRecord) : DecodeV3(aRecord);
}

}  // namespace km
