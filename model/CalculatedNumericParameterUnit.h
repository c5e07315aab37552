#pragma once
// A calculated parameter with units of measure.
#include "model/CalculatedParameterUnit.h"
#include "model/NumericParameterInterfaceUnit.h"

namespace km {

class TCalculatedNumericParameter : public TCalculatedParameter, public virtual INumericParameter {
 public:
  using TCalculatedParameter::TCalculatedParameter;

  std::string Units() const { return FUnits.Get(); }
  std::string GetUnits() const override { return Units(); }
  void SetUnits(const std::string& aUnits) override { FUnits.Set(aUnits); }

  // The inherited texts followed by ", " and the units.
  std::string FullName() const override;
  std::string ShortName() const override;

  void SaveParameter(TMemIniFile& aMemIniFile, const std::string& aSection) const override;
  void LoadParameter(const TMemIniFile& aMemIniFile, const std::string& aSection) override;
  void Assign(const TParameter& aSource) override;

 private:
  TSharedValue<std::string> FUnits;
};

}  // namespace km
