#pragma once
// What the Modbus device asks of its terminal, whatever the framing: open the link for a poll,
// read registers, close the link.
#include "model/CommunicationTerminalInterfaceUnit.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace km {

class ICommunicationTerminalModbus {
 public:
  virtual ~ICommunicationTerminalModbus() = default;
  // True when the link is open. Nothing is raised for a link failure.
  virtual bool Connect() = 0;
  virtual void Disconnect() = 0;
  // aCount registers from aRegister with aFunction. True with aData = the data bytes of the
  // reply; false with aData = the slave's exception code, or empty on any other failure.
  virtual bool Read(uint8_t aFunction, uint16_t aRegister, std::vector<uint8_t>& aData, uint16_t aCount) = 0;
};

using ICommunicationTerminalModbusRef = std::shared_ptr<ICommunicationTerminalModbus>;

// The terminal seen through the Modbus interface; nullptr when it has none (or is nullptr).
ICommunicationTerminalModbusRef CommunicationTerminalModbusOf(const ICommunicationTerminalRef& aTerminal);

}  // namespace km
