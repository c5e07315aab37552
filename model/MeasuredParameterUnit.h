#pragma once
// Base of every parameter whose value comes from a device rather than from a formula.
#include "model/ParameterUnit.h"

namespace km {

enum class TGenericParameterFamily;

class TMeasuredParameter : public TParameter {
 public:
  using TParameter::TParameter;
  bool Measured() const final { return true; }
  bool Fixed() const override { return true; }
  bool Deletable() const override { return false; }

 protected:
  // The owning device is the generic device of that family (its operator defines parameters).
  bool OwnedByGenericDevice(TGenericParameterFamily aFamily) const;
};

}  // namespace km
