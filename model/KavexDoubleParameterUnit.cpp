/*
 * Gives the floating-point maker-protocol parameter its class GUID, a factory that fills a new
 * object from a standard type, and the column name and text of a measured value.
 */
#include "model/KavexDoubleParameterUnit.h"

#include <cmath>

namespace km {

TGUID TKavexDoubleParameter::ClassIdentifier() { return StringToGUID("{10B0B361-95B9-43E6-AF47-1DB95B6EFEEE}"); }

std::unique_ptr<TKavexDoubleParameter> TKavexDoubleParameter::CreateParameter(TChannel* aOwner,
                                                                              TDoubleParameterType aType) {
  auto parameter = std::make_unique<TKavexDoubleParameter>(aOwner);
  InitializeDoubleParameterType(*parameter, aType);
  return parameter;
}

std::pair<std::string, std::string> TKavexDoubleParameter::MeasureFieldData(double aValue) const {
  // NaN and infinities have no decimal digits to print, so they are caught before formatting; 2.5
  // with Decimal() equal to 2 goes on to give 2.50.
  if (!std::isfinite(aValue)) return {MeasureFieldName(), "NULL"};
  return {MeasureFieldName(), FloatToStrFixed(aValue, Decimal())};
}

}  // namespace km
