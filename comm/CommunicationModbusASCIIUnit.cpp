/*
 * Builds one request text and repeats the serial exchange until a reply is judged final or the
 * attempts run out.
 */
#include "comm/CommunicationModbusASCIIUnit.h"

#include "comm/ModbusFramingUnit.h"

namespace km {

bool ReadModbusASCII(TCOMHandle aHandle, uint8_t aSlaveID, uint8_t aFunction, uint16_t aRegister, uint16_t aCount,
                     std::vector<uint8_t>& aData) {
  aData.clear();
  if (aHandle == InvalidCOMHandle) return false;
  const std::string request = BuildModbusASCIIRequest(aSlaveID, aFunction, aRegister, aCount);
  std::string reply;
  for (int attempt = 0; attempt < kModbusSerialAttempts; ++attempt) {
    // An exchange without a whole reply ends the read at once; another attempt is used only when
    // TakeModbusReply returns no decision.
    if (!detail::ExchangeModbusSerial(aHandle, request, ModbusASCIIMaxReply, ModbusASCIIReplyComplete, reply))
      return false;
    if (const std::optional<bool> done =
            TakeModbusReply(JudgeModbusASCIIReply(reply, aSlaveID, aFunction, aCount), aData))
      return *done;
  }
  return false;
}

}  // namespace km
