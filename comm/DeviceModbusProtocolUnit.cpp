/*
 * Polls a device whose parameters are read over Modbus. One poll opens the terminal, sends a
 * separate read for each Modbus parameter, puts the received bytes in order and hands them to the
 * parameter's decoder. A failure is recorded on its parameter and the loop goes on; the error
 * flags are counted afterwards to judge the poll as a whole. The remaining methods describe the
 * device to the program: its identifier, alias, usable terminals and texts.
 */
#include "comm/DeviceModbusProtocolUnit.h"

#include "comm/CommunicationTerminalUnit.h"
#include "comm/DeviceKavexProtocolUnit.h"
#include "model/ModbusDoubleParameterUnit.h"
#include "model/ModbusIntegerParameterUnit.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SEveryParametersPollFailed, "Опрос всех параметров завершился с ошибкой!");
KM_RESOURCESTRING(SDeviceModbusProtocolName, "Прибор с протоколом Modbus");
KM_RESOURCESTRING(SDeviceModbusProtocolDescription, "Прибор с протоколом обмена данными Modbus RTU/ASCII/TCP.");

namespace {

// Decodes the reordered bytes into the parameter's raw value; false when its class cannot
// decode that many bytes.
bool SetModbusValueFromBytes(TModbusParameter& aParameter, const std::vector<uint8_t>& aBytes) {
  if (auto* parameter = dynamic_cast<TModbusDoubleParameter*>(&aParameter)) return parameter->SetValueFromBytes(aBytes);
  if (auto* parameter = dynamic_cast<TModbusIntegerParameter*>(&aParameter))
    return parameter->SetValueFromBytes(aBytes);
  // A parameter of neither value kind counts as undecodable and ends with the invalid size error.
  return false;
}

// The terminal is closed on every way out of the poll.
class TModbusLink {
 public:
  explicit TModbusLink(ICommunicationTerminalModbus& aTerminal) : FTerminal(aTerminal) {}
  ~TModbusLink() { FTerminal.Disconnect(); }
  // A copy would disconnect the same terminal a second time.
  TModbusLink(const TModbusLink&) = delete;
  TModbusLink& operator=(const TModbusLink&) = delete;

 private:
  ICommunicationTerminalModbus& FTerminal;
};

}  // namespace

TGUID TDeviceModbusProtocol::ClassIdentifier() { return StringToGUID("{9EFDE188-2115-4F1A-9B1D-F62089F8F2B7}"); }

ICommunicationTerminalModbusRef TDeviceModbusProtocol::GetCommunicationTerminalModbus() const {
  ICommunicationTerminalModbusRef terminal = CommunicationTerminalModbusOf(CommunicationTerminal());
  // Thrown before anything is connected, so ReadDevice leaves every parameter untouched in this
  // case.
  if (!terminal) throw std::runtime_error(LoadResString(SInvalidCommunicationInterface));
  return terminal;
}

bool TDeviceModbusProtocol::ReadDevice() {
  // Kept for the whole poll, so a terminal replaced meanwhile by a dialog stays alive until the
  // link is closed.
  const ICommunicationTerminalModbusRef terminal = GetCommunicationTerminalModbus();
  if (!terminal->Connect()) return false;
  // Made only after Connect succeeded, so a refused connection is not followed by Disconnect.
  // Declared after terminal and therefore destroyed before it, which keeps the reference inside
  // valid.
  TModbusLink link(*terminal);

  const std::vector<TParameter*> measured = MeasuredParameters();
  std::vector<uint8_t> data;
  for (TParameter* parameter : measured) {
    auto* modbus = dynamic_cast<TModbusParameter*>(parameter);
    if (modbus == nullptr) continue;
    const int32_t size = modbus->Size();
    const bool read = terminal->Read(modbus->Function(), modbus->Register(), data, modbus->RegisterCount());
    // A successful read must also bring exactly Size bytes: 2 bytes for a parameter of 4 are a
    // failure. The count is widened to a signed type, so a negative Size can't turn into a huge
    // unsigned number.
    if (!read || static_cast<int64_t>(data.size()) != size) {
      modbus->SetErrorFlag(true);
      // When a failed read left bytes, the first one is taken as the Modbus error code; with none
      // there is only a connection error to report.
      if (!data.empty()) {
        modbus->SetModbusErrorCode(data.front());
        modbus->SetErrorString(modbus->ModbusErrorString());
      } else {
        modbus->SetErrorString(LoadResString(SConnectionError));
      }
      continue;
    }
    if (!SetModbusValueFromBytes(*modbus, modbus->ApplyByteOrder(data))) modbus->SetError(LoadResString(SInvalidSize));
  }

  const auto failed = static_cast<size_t>(
      std::count_if(measured.begin(), measured.end(), [](const TParameter* p) { return p->Error(); }));
  // With three measured parameters, three errors fail the poll, while two give a warning and true.
  // Parameters the loop skipped count too, and an empty list fails because 0 equals 0.
  if (failed == measured.size()) {
    SetErrorString(LoadResString(SEveryParametersPollFailed));
    return false;
  }
  if (failed > 0) SetWarningString(LoadResString(SSomeParametersPollFailed));
  return true;
}

void TDeviceModbusProtocol::BuildDevice(const TDeviceFeatures& aDeviceFeatures) {
  TDevice::BuildDevice(aDeviceFeatures);
  InitializeDatabase();
}

std::vector<TDeviceAlias> TDeviceModbusProtocol::DeviceAliases() const {
  return {MakeDeviceAlias(kDeviceCategoryOther, LoadResString(SDeviceModbusProtocolName),
                          LoadResString(SDeviceModbusProtocolDescription))};
}

TDeviceType TDeviceModbusProtocol::DeviceType() const {
  TDeviceType type;
  type.Identifier = ClassIdentifier();
  // A name without a registered class is left out; the others keep this order.
  for (const char* name :
       {"TCommunicationTerminalModbusRTU", "TCommunicationTerminalModbusASCII", "TCommunicationTerminalModbusTCP"})
    if (const TCommunicationTerminalClass* terminal = FindCommunicationTerminalClassByName(name))
      type.CommunicationTerminals.push_back(terminal);
  return type;
}

// The English twins of this module's texts ("Неверный размер!" and the warning of a partly
// failed poll are the generic device of the maker's protocol's, registered there).
void RegisterDeviceModbusProtocolTexts() {
  AddEnglishResourceStrings({
      {&SEveryParametersPollFailed, "Every parameters poll failed!"},
      {&SDeviceModbusProtocolName, "Modbus Device"},
      {&SDeviceModbusProtocolDescription, "Device with Modbus (RTU/ASCII/TCP) protocol support"},
  });
}

}  // namespace km
