/*
 * Looks for the pushed-JSON interface on a terminal, by the same pair of optional and raising
 * casts as the memory-access one, and works out the time by which a document is ordered.
 */
#include "comm/CommunicationTerminalKavexPassiveJSONInterfaceUnit.h"

#include "model/DeviceUnit.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace km {

ICommunicationTerminalKavexPassiveJSONRef CommunicationTerminalKavexPassiveJSONOf(
    const ICommunicationTerminalRef& aTerminal) {
  return std::dynamic_pointer_cast<ICommunicationTerminalKavexPassiveJSON>(aTerminal);
}

ICommunicationTerminalKavexPassiveJSONRef RequireCommunicationTerminalKavexPassiveJSON(
    const ICommunicationTerminalRef& aTerminal) {
  ICommunicationTerminalKavexPassiveJSONRef result = CommunicationTerminalKavexPassiveJSONOf(aTerminal);
  if (!result) throw std::runtime_error(LoadResString(SInvalidCommunicationInterface));
  return result;
}

int64_t KavexPassiveJSONDocumentTime(const TKavexPassiveJSONDeviceData& aData) {
  // With exceptions turned off, text that is not JSON gives a discarded value, which is no object
  // and so ends at the time of receipt.
  const nlohmann::json document = nlohmann::json::parse(aData.JSON, nullptr, false);
  if (document.is_object()) {
    const auto found = document.find("timestamp");
    if (found != document.end()) {
      // True for signed and unsigned integers; 12.0 or "12" falls through to the time of receipt.
      if (found->is_number_integer()) {
        // An unsigned member beyond the signed range reads as no time of its own.
        if (found->is_number_unsigned() && found->get<uint64_t>() > uint64_t(INT64_MAX)) return aData.Timestamp;
        return found->get<int64_t>();
      }
    }
  }
  return aData.Timestamp;
}

}  // namespace km
