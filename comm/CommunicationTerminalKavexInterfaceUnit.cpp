/*
 * Looks for the maker's memory-access interface on a terminal by a dynamic cast that shares its
 * ownership; a terminal without it gives nullptr from one function and an exception from the
 * other.
 */
#include "comm/CommunicationTerminalKavexInterfaceUnit.h"

#include "model/DeviceUnit.h"

#include <stdexcept>

namespace km {

ICommunicationTerminalKavexRef CommunicationTerminalKavexOf(const ICommunicationTerminalRef& aTerminal) {
  return std::dynamic_pointer_cast<ICommunicationTerminalKavex>(aTerminal);
}

ICommunicationTerminalKavexRef RequireCommunicationTerminalKavex(const ICommunicationTerminalRef& aTerminal) {
  ICommunicationTerminalKavexRef result = CommunicationTerminalKavexOf(aTerminal);
  if (!result) throw std::runtime_error(LoadResString(SInvalidCommunicationInterface));
  return result;
}

}  // namespace km
