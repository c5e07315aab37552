#pragma once
// The value interfaces of numeric parameters. Which of IDoubleParameter and IIntegerParameter a
// parameter answers (dynamic_cast) fixes its threshold class, its column type (REAL or INT64),
// its JSON type and its value format everywhere. Holding one never owns the parameter.
#include "model/DoubleThresholdUnit.h"
#include "model/IntegerThresholdUnit.h"
#include "base/LanguageManagerUnit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace km {

class INumericParameter {
 public:
  virtual ~INumericParameter() = default;
  virtual std::string GetUnits() const = 0;
  virtual void SetUnits(const std::string& aUnits) = 0;
};

class IDoubleParameter : public virtual INumericParameter {
 public:
  virtual TDoubleThreshold* TightestThreshold(TNumericThreshold::TDirection aDirection,
                                              TThreshold::TSignificance aSignificance) const = 0;
  virtual int32_t GetDecimal() const = 0;
  virtual void SetDecimal(int32_t aDecimal) = 0;
  virtual double GetValue() const = 0;
  virtual void SetValue(double aValue) = 0;
};

class IIntegerParameter : public virtual INumericParameter {
 public:
  virtual TIntegerThreshold* TightestThreshold(TNumericThreshold::TDirection aDirection,
                                               TThreshold::TSignificance aSignificance) const = 0;
  virtual int64_t GetValue() const = 0;
  virtual void SetValue(int64_t aValue) = 0;
};

// Coefficients c[i] of raw^i; never empty.
class IDoublePolynomialTransformation {
 public:
  virtual ~IDoublePolynomialTransformation() = default;
  virtual std::vector<double> GetPolynomialCoefficients() const = 0;
  virtual void SetPolynomialCoefficients(const std::vector<double>& aCoefficients) = 0;
};

class IIntegerPolynomialTransformation {
 public:
  virtual ~IIntegerPolynomialTransformation() = default;
  virtual std::vector<int64_t> GetPolynomialCoefficients() const = 0;
  virtual void SetPolynomialCoefficients(const std::vector<int64_t>& aCoefficients) = 0;
};

// "%s, %s" of a name and units; whichever is not empty when the other is.
std::string NameWithUnits(const std::string& aName, const std::string& aUnits);

// Localized units of measure of the standard parameter types.
KM_RESOURCESTRING_EXTERN(SUnitsMMHg);
KM_RESOURCESTRING_EXTERN(SUnitsWM2);
KM_RESOURCESTRING_EXTERN(SUnitsMGM3);
KM_RESOURCESTRING_EXTERN(SUnitsMPS);
KM_RESOURCESTRING_EXTERN(SUnitsM3PH);
KM_RESOURCESTRING_EXTERN(SUnitsLux);
KM_RESOURCESTRING_EXTERN(SUnitsMKGM3);
KM_RESOURCESTRING_EXTERN(SUnitsGM3);
KM_RESOURCESTRING_EXTERN(SUnitsMV);
KM_RESOURCESTRING_EXTERN(SUnitsV);
KM_RESOURCESTRING_EXTERN(SUnitsDBM);

}  // namespace km
