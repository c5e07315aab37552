/*
 * Turns a JSON text into a TKavexPassiveJSONDocument and picks the time of a record. The helpers
 * Unsigned, Signed and Double give no value for a member that is missing or of the wrong kind, so
 * one bad member does not spoil the others. Parsing fails only when the text is not a JSON object.
 * KavexPassiveJSONRecordTime prefers the document's time and falls back to the one in the device
 * data.
 */
#include "comm/KavexPassiveJSONDocumentUnit.h"

#include "comm/JSONMember.h"
#include "base/DateUtils.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace km {

namespace {

using TJSON = nlohmann::json;

// Takes whole numbers only: 5 passes, 5.0 and "5" do not. A negative number gives no value,
// because the cast would make it a huge one.
std::optional<uint64_t> Unsigned(const TJSON& aObject, const char* aName) {
  const TJSON* value = JSONMember(aObject, aName);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  const int64_t signedValue = value->get<int64_t>();
  if (signedValue < 0) return std::nullopt;
  return static_cast<uint64_t>(signedValue);
}

std::optional<int64_t> Signed(const TJSON& aObject, const char* aName) {
  const TJSON* value = JSONMember(aObject, aName);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  // Above the int64_t maximum the conversion below would not keep the value.
  if (value->is_number_unsigned() && value->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
    return std::nullopt;
  return value->get<int64_t>();
}

std::optional<double> Double(const TJSON& aObject, const char* aName) {
  const TJSON* value = JSONMember(aObject, aName);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const double result = value->get<double>();
  if (!std::isfinite(result)) return std::nullopt;
  return result;
}

}  // namespace

bool ParseKavexPassiveJSONDocument(std::string_view aJSON, TKavexPassiveJSONDocument& aDocument) {
  // With exceptions off, malformed text yields a discarded value, which is not an object and so
  // fails the next test.
  const TJSON object = TJSON::parse(aJSON, nullptr, false);
  if (!object.is_object()) return false;
  // Filled separately and assigned at the end, so a failed call leaves aDocument as it was.
  TKavexPassiveJSONDocument result;
  result.Configs = Unsigned(object, "configs");
  result.Timestamp = Signed(object, "timestamp");
  result.Errors = Unsigned(object, "errors").value_or(0);
  result.Temperature = Double(object, "temperature");
  result.Humidity = Double(object, "humidity");
  result.Pressure = Double(object, "pressure");
  result.Battery = Signed(object, "battery");
  result.Signal = Signed(object, "signal");
  aDocument = result;
  return true;
}

int64_t KavexPassiveJSONRecordTime(const TKavexPassiveJSONDeviceData& aData,
                                   const TKavexPassiveJSONDocument& aDocument) {
  // Years 1 to 9999, what the calendar conversions handle; anything else names no real moment.
  constexpr int64_t kFirst = -62135596800, kLast = 253402300799;
  // Zero counts as no time. The range test also keeps the multiplication by 1000 from overflowing.
  if (aDocument.Timestamp && *aDocument.Timestamp != 0 && *aDocument.Timestamp >= kFirst &&
      *aDocument.Timestamp <= kLast)
    return LocalDateTimeToUnixMs(UnixMsToDateTime(*aDocument.Timestamp * 1000));
  return aData.Timestamp * 1000;
}

}  // namespace km
