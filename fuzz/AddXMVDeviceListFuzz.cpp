// Any bytes as another instance's devices list and as its published device documents: the
// parsers must never raise, and every device they list has an eight-digit number and a bounded
// name without control characters.
#include "dialogs/AddXMVDeviceModelUnit.h"
#include "dialogs/CommunicationTerminalRemoteSettingsModelUnit.h"
#include "dialogs/DialogsRegistrationUnit.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  km::RegisterDialogsClasses();
  return 0;
}

namespace {

void CheckListedDevices(const km::TAddXMVDeviceModel::TRemoteDevices& aDevices) {
  for (const auto& device : aDevices)
    if (!km::IsTechNumber(device.TechNumber) || !km::IsAcceptableRemoteName(device.Name)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckListedDevices(km::TAddXMVDeviceModel::ParseDevicesList(text));
  // The same bytes as one document and, split at new lines, as several.
  std::vector<std::string> documents{text};
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    documents.push_back(text.substr(start, end - start));
  CheckListedDevices(km::TAddXMVDeviceModel::ParseDeviceDocuments(documents));
  return 0;
}
