/*
 * Gives the integer maker-protocol parameter its class GUID, a factory that fills a new object
 * from a standard type, and the column name and text of a measured value. Every int64_t has a
 * decimal text, so no value needs NULL.
 */
#include "model/KavexIntegerParameterUnit.h"

namespace km {

TGUID TKavexIntegerParameter::ClassIdentifier() { return StringToGUID("{14405ADA-450F-4604-B44C-BBA0547AA7FA}"); }

std::unique_ptr<TKavexIntegerParameter> TKavexIntegerParameter::CreateParameter(TChannel* aOwner,
                                                                                TIntegerParameterType aType) {
  auto parameter = std::make_unique<TKavexIntegerParameter>(aOwner);
  InitializeIntegerParameterType(*parameter, aType);
  return parameter;
}

std::pair<std::string, std::string> TKavexIntegerParameter::MeasureFieldData(int64_t aValue) const {
  return {MeasureFieldName(), std::to_string(aValue)};
}

}  // namespace km
