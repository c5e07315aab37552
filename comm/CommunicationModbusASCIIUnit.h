#pragma once
// Modbus over a serial line in the ASCII framing; the port operations are those of
// CommunicationModbusRTUUnit.
#include <cstdint>
#include <vector>

#include "comm/CommunicationModbusRTUUnit.h"

namespace km {

// Up to 4 exchanges, with the result contract of ReadModbusRTU; unlike RTU, a reply with a bad
// LRC or an odd number of digits is asked for again.
bool ReadModbusASCII(TCOMHandle aHandle, uint8_t aSlaveID, uint8_t aFunction, uint16_t aRegister, uint16_t aCount,
                     std::vector<uint8_t>& aData);

}  // namespace km
