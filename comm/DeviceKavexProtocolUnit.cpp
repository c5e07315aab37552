#include "comm/DeviceKavexProtocolUnit.h"

#include "comm/CommunicationTerminalUnit.h"
#include "model/DevicesUnit.h"
#include "model/KavexDoubleParameterUnit.h"
#include "model/KavexIntegerParameterUnit.h"
#include "platform/StopRequest.h"

#include <algorithm>
#include <cstdint>

namespace km {

KM_RESOURCESTRING(SInvalidSize, "Неверный размер!");
KM_RESOURCESTRING(SSomeParametersPollFailed, "Опрос некоторых параметров завершился с ошибкой");
KM_RESOURCESTRING(SDeviceKavexProtocolName, "Прибор с протоколом КАВЕКС");
KM_RESOURCESTRING(SDeviceKavexProtocolDescription,
                  "Прибор, поддерживающий протокол обмена данными КАВЕКС и компании-партнёра.");

namespace {

// The byte count of one read is 16 bits wide; a size outside it cannot be read at all.
constexpr int32_t kMaxSize = 0xFFFF;

// Decodes the bytes into the parameter's raw value; false when its class cannot decode that
// many bytes. A maker-protocol parameter of neither value kind only has its read checked.
bool SetKavexValueFromBytes(TKavexParameter& aParameter, const std::vector<uint8_t>& aBytes) {
  if (auto* parameter = dynamic_cast<TKavexDoubleParameter*>(&aParameter)) return parameter->SetValueFromBytes(aBytes);
  if (auto* parameter = dynamic_cast<TKavexIntegerParameter*>(&aParameter)) return parameter->SetValueFromBytes(aBytes);
  return true;
}

}  // namespace

TGUID TDeviceKavexProtocol::ClassIdentifier() { return StringToGUID("{C8F6E691-26FF-4196-8856-13AF88AC0A2A}"); }

ICommunicationTerminalKavexRef TDeviceKavexProtocol::CommunicationTerminalKavex() const {
  return RequireCommunicationTerminalKavex(CommunicationTerminal());
}

bool TDeviceKavexProtocol::ReadDevice() {
  const std::vector<TParameter*> measured = MeasuredParameters();
  // Taken at the first parameter that needs it and kept for the whole read, so a terminal
  // replaced meanwhile by a dialog stays alive until the read is over.
  ICommunicationTerminalKavexRef terminal;
  std::vector<uint8_t> bytes;
  for (TParameter* parameter : measured) {
    if (StopRequested()) break;  // the device or the program stops: the rest stays unread
    auto* kavex = dynamic_cast<TKavexParameter*>(parameter);
    if (kavex == nullptr) continue;
    if (!terminal) terminal = CommunicationTerminalKavex();
    const int32_t size = kavex->Size();
    if (size < 1 || size > kMaxSize) {
      kavex->SetError(LoadResString(SInvalidSize));
      continue;
    }
    bytes.assign(static_cast<size_t>(size), 0);
    const bool read = terminal->Read(kavex->Memory(), static_cast<uint32_t>(kavex->Address()),
                                     static_cast<uint16_t>(size), bytes.data());
    if (!read && StopRequested()) break;  // given up for the stop, not failed
    kavex->SetErrorFlag(!read);
    if (!read) {
      kavex->SetErrorString(LoadResString(SConnectionError));
      continue;
    }
    if (!SetKavexValueFromBytes(*kavex, bytes)) kavex->SetError(LoadResString(SInvalidSize));
  }

  const auto failed = static_cast<size_t>(
      std::count_if(measured.begin(), measured.end(), [](const TParameter* p) { return p->Error(); }));
  if (failed > 0) SetWarningString(LoadResString(SSomeParametersPollFailed));
  return failed < measured.size();
}

void TDeviceKavexProtocol::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TDevice::BuildDevice(aDeviceFeatures);
  InitializeDatabase();
}

std::vector<TDeviceAlias> TDeviceKavexProtocol::DeviceAliases() const {
  return {MakeDeviceAlias(kDeviceCategoryOther, LoadResString(SDeviceKavexProtocolName),
                          LoadResString(SDeviceKavexProtocolDescription))};
}

TDeviceType TDeviceKavexProtocol::DeviceType() const {
  TDeviceType type;
  type.Identifier = ClassIdentifier();
  // Looked up by name, so the USB terminal takes its place between the serial line and UDP as
  // soon as its module registers it. Not Bluetooth LE.
  for (const char* name : {"TCommunicationTerminalKavexCOM", "TCommunicationTerminalKavexUSB",
                           "TCommunicationTerminalKavexUDP", "TCommunicationTerminalKavexWiFi"})
    if (const TCommunicationTerminalClass* terminal = FindCommunicationTerminalClassByName(name))
      type.CommunicationTerminals.push_back(terminal);
  return type;
}

// The English twins of this module's texts.
void RegisterDeviceKavexProtocolTexts() {
  AddEnglishResourceStrings({
      {&SInvalidSize, "Invalid size!"},
      {&SSomeParametersPollFailed, "Some parameters poll failed"},
      {&SDeviceKavexProtocolName, "Kavex device"},
      {&SDeviceKavexProtocolDescription, "Device with Kavex (COM/USB/UDP) protocol support"},
  });
}

}  // namespace km
