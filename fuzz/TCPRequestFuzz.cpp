// Any bytes as one request line of the TCP JSON server: the answer is one or more lines, each a
// single-line JSON object carrying "success", and a failed request answers exactly one line.
#include "FuzzConfigurationFolder.h"
#include "model/DeviceCalculatorUnit.h"
#include "model/DevicesUnit.h"
#include "servers/TCPServerUnit.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static km::TTCPServer* server = [] {
    km::fuzz::UsePrivateConfigurationFolder();
    auto device = std::make_unique<km::TDeviceCalculator>();
    device->SetTechNumber("1");
    km::Devices().Add(km::MakeDeviceRef(std::move(device)));
    auto* result = new km::TTCPServer(true, 0);
    result->SetFullAccess(true);
    return result;
  }();
  if (size > km::TTCPServer::MaxRequestLineLength) return 0;
  const std::vector<std::string> lines =
      server->ProceedJSONRequest(std::string(reinterpret_cast<const char*>(data), size));
  if (lines.empty()) std::abort();
  for (const std::string& line : lines) {
    if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) std::abort();
    const auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_object() || !json.contains("success")) std::abort();
    if (!json["success"].get<bool>() && lines.size() != 1) std::abort();
  }
  return 0;
}
