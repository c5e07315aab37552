#pragma once
// What a device's poll needs of its calculated parameters (parameters computed by a formula):
// binding the formula's variables when polling starts and computing the value after each read.
namespace km {

class ICalculatedParameter {
 public:
  virtual ~ICalculatedParameter() = default;
  // Binds the variables to the parameters they name (among all devices) and compiles the formula.
  virtual void Prepare() = 0;
  // Evaluates the formula on the variables' current values; sets the value or the error.
  virtual void CalculateValue() = 0;
};

}  // namespace km
