// Any bytes as a document of another instance: the remote-instance device takes its structure
// and values from it, and its rows as an archive answer, without raising (apart from the
// refusal of a terminal it does not know) and without a name that holds a control character or
// passes its bound.
#include "comm/CommRegistrationUnit.h"
#include "comm/CommunicationTerminalUnit.h"
#include "comm/CommunicationTerminalXMVMQTTUnit.h"
#include "comm/DeviceXMVRemoteUnit.h"
#include "model/ChannelUnit.h"
#include "model/ParameterUnit.h"

#include "FuzzConfigurationFolder.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Hands the fuzzed bytes to the device as the broker's newest document.
class TFuzzTerminal : public km::TCommunicationTerminal, public km::ICommunicationTerminalXMVMQTT {
 public:
  std::string Document;
  void Connect() override {}
  void Disconnect() override {}
  bool Retrieve(std::string& aDataJSON) override {
    aDataJSON = Document;
    return true;
  }
  bool ColdStartRetrieve(std::string& aDataJSON) override { return Retrieve(aDataJSON); }
};

bool Clean(const std::string& aText) {
  if (aText.size() > km::MaxReceivedTextLength) return false;
  for (char c : aText)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterCommClasses();
  km::fuzz::UsePrivateConfigurationFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  km::TDeviceXMVRemote device;
  auto terminal = std::make_shared<TFuzzTerminal>();
  terminal->Document = text;
  device.SetCommunicationTerminal(terminal);
  {
    km::TMonitorLock lock(device.Monitor());
    (void)device.ReadDevice();  // takes the structure
    (void)device.ReadDevice();  // and the values
  }
  for (const auto& channel : device.Channels()) {
    if (!Clean(channel->Name())) std::abort();
    for (const auto& parameter : channel->Parameters())
      if (!Clean(parameter->Name()) || !Clean(parameter->Symbol()) || !Clean(parameter->Description()) ||
          !Clean(parameter->ErrorString()) || !Clean(parameter->WarningString()))
        std::abort();
  }
  (void)device.ParseStatisticJSON({text, "{\"data\":" + text + "}"}, nullptr);
  return 0;
}
