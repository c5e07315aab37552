#pragma once
// Base of every parameter whose value comes from a device rather than from a formula.
#include "model/ParameterUnit.h"

namespace km {

class TMeasuredParameter : public TParameter {
 public:
  using TParameter::TParameter;
  bool Fixed() const override { return true; }
  bool Deletable() const override { return false; }
};

}  // namespace km
