#pragma once
// Modbus over a serial line: the port operations both serial framings share, and one read
// request in the RTU framing with its attempts. Every failure is a false result, never a raise.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SerialPort.h"

namespace km {

// Line settings in the values device files and dialogs know: aDataBits 7 or 8; aStopBits 0 one,
// 2 two; aParity 0 none, 1 odd, 2 even. aHandle is invalid first; false for an empty port name,
// settings outside those values, or a port that cannot be taken (it is opened exclusively).
bool OpenModbusSerialPort(const std::string& aPort, uint32_t aSpeed, uint8_t aDataBits, uint8_t aStopBits,
                          uint8_t aParity, TCOMHandle& aHandle);
void CloseModbusSerialPort(TCOMHandle& aHandle);

// How long a serial exchange waits for the whole reply (500 ms); tests shorten it.
uint32_t ModbusSerialReplyTimeout();
void SetModbusSerialReplyTimeout(uint32_t aMs);

// Up to 4 exchanges. True with aData = the data bytes of a normal reply; false with aData = the
// exception code when the slave refused; false with aData empty on every other failure. No
// reply, a failed write or a bad CRC end the read at once; another slave's reply or a wrong
// byte count is asked for again.
bool ReadModbusRTU(TCOMHandle aHandle, uint8_t aSlaveID, uint8_t aFunction, uint16_t aRegister, uint16_t aCount,
                   std::vector<uint8_t>& aData);

namespace detail {
// Writes aRequest after discarding what waits, then gathers the reply until aComplete finds it
// whole or the reply time-out passes, never more than aMaxReply bytes. True with the whole
// reply; false when the write fails or nothing whole came in time.
bool ExchangeModbusSerial(TCOMHandle aHandle, std::string_view aRequest, size_t aMaxReply,
                          const std::function<bool(std::string_view aGathered)>& aComplete, std::string& aReply);
}  // namespace detail

}  // namespace km
