#pragma once
// A device that collects data for other devices (the radio modem); its clients read through the
// internal terminal, which takes the records of one radio address out of the source's buffer.
#include "model/ClientDataUnit.h"

#include <cstdint>
#include <vector>

namespace km {

class IDataSource {
 public:
  virtual ~IDataSource() = default;
  // How many records of that address are buffered now.
  virtual int32_t ClientDataCount(int32_t aClientAddress) = 0;
  // Removes every buffered record of that address and returns them oldest first (equal times in
  // no defined order); empty when there are none.
  virtual std::vector<TClientDataRef> ExtractClientData(int32_t aClientAddress) = 0;
  // The buffered record of that address with the latest time, left in the buffer; false when
  // there is none.
  virtual bool PeekClientData(int32_t aClientAddress, TClientDataRef& aClientData) = 0;
  // Asks the hardware now for the clients it hears, one new record each; false on a
  // communication failure (the list is then empty).
  virtual bool ReadDevicesOnAir(std::vector<TClientDataRef>& aClientDatas) = 0;
};

}  // namespace km
