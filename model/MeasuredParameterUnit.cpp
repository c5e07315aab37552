/*
 * Compares the owning device's generic family with a given one; without a device the answer is
 * false.
 */
#include "model/MeasuredParameterUnit.h"

#include "model/DeviceUnit.h"

namespace km {

bool TMeasuredParameter::OwnedByGenericDevice(TGenericParameterFamily aFamily) const {
  TDevice* device = OwnerDevice();
  return device && device->GenericParameterFamily() == aFamily;
}

}  // namespace km
