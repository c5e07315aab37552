/*
 * Reads Modbus registers over a serial port or a TCP connection, and keeps the settings of each
 * link in an INI section. A poll calls Connect, then Read as often as needed, then Disconnect; the
 * open port or client lives in the terminal between those calls. The serial base does all the port
 * handling and leaves only the framing of a request to its RTU and ASCII subclasses through
 * ReadFraming. Failures come back as false, so the caller has to check each result.
 */
#include "comm/CommunicationTerminalModbusUnit.h"

#include "comm/CommunicationModbusASCIIUnit.h"
#include "comm/CommunicationModbusRTUUnit.h"
#include "base/IniFilesClassHelperUnit.h"

#include <limits>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SCommunicationTerminalModbusRTUName, "COM-порт (Modbus RTU)");
KM_RESOURCESTRING(SCommunicationTerminalModbusASCIIName, "COM-порт (Modbus ASCII)");
KM_RESOURCESTRING(SCommunicationTerminalModbusTCPName, "Ethernet (Modbus TCP)");

// The third argument repeats the C++ base class, so this chain has to stay in step with the
// header. Abstract classes pass nullptr where the concrete ones pass the address of a display
// name.
KM_DEFINE_ABSTRACT_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalModbus, "TCommunicationTerminalModbus",
                                                TCommunicationTerminal, nullptr);
KM_DEFINE_ABSTRACT_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalModbusCOM, "TCommunicationTerminalModbusCOM",
                                                TCommunicationTerminalModbus, nullptr);
KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalModbusRTU, "TCommunicationTerminalModbusRTU",
                                       TCommunicationTerminalModbusCOM, &SCommunicationTerminalModbusRTUName);
KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalModbusASCII, "TCommunicationTerminalModbusASCII",
                                       TCommunicationTerminalModbusCOM, &SCommunicationTerminalModbusASCIIName);
KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalModbusTCP, "TCommunicationTerminalModbusTCP",
                                       TCommunicationTerminalModbus, &SCommunicationTerminalModbusTCPName);

// The cast goes sideways between two unrelated bases of the same object. The result shares
// ownership with aTerminal, so it keeps the terminal alive by itself.
ICommunicationTerminalModbusRef CommunicationTerminalModbusOf(const ICommunicationTerminalRef& aTerminal) {
  return std::dynamic_pointer_cast<ICommunicationTerminalModbus>(aTerminal);
}

namespace {

// An ordinal read only when its key exists; one outside the enumeration keeps the current value.
template <class TEnum>
TEnum ReadOrdinal(const TMemIniFile& aIniFile, const std::string& aSection, const std::string& aName, TEnum aCurrent,
                  TEnum aLast) {
  if (!aIniFile.ValueExists(aSection, aName)) return aCurrent;
  // The default of -1 is itself out of range, so falling back to it also keeps aCurrent. With
  // aLast = TStopBits::Two (ordinal 1), a stored 0 or 1 is accepted and a stored 2 leaves the
  // setting as it was.
  const int64_t value = aIniFile.ReadInt64(aSection, aName, -1);
  return value < 0 || value > static_cast<int64_t>(aLast) ? aCurrent : static_cast<TEnum>(value);
}

}  // namespace

// ---- Serial line ----

TCommunicationTerminalModbusCOM::~TCommunicationTerminalModbusCOM() {
  // The device's poll always pairs Connect with Disconnect; a port left open here would stay
  // taken from every other program until this process ends.
  CloseModbusSerialPort(FPortHandle);
}

void TCommunicationTerminalModbusCOM::Save(TMemIniFile& aIniFile, const std::string& aSection) const {
  TCommunicationTerminal::Save(aIniFile, aSection);
  // The ordinals are the stored format: reordering an enumeration would change the meaning of
  // settings already saved.
  aIniFile.WriteInteger(aSection, "DataBits", static_cast<int32_t>(FDataBits));
  aIniFile.WriteInteger(aSection, "Parity", static_cast<int32_t>(FParity));
  aIniFile.WriteInteger(aSection, "StopBits", static_cast<int32_t>(FStopBits));
  aIniFile.WriteString(aSection, "Port", FPort);
  // A uint32_t above 2147483647 does not fit an int32_t, hence the 64-bit write.
  aIniFile.WriteInt64(aSection, "Speed", FSpeed);
  aIniFile.WriteInteger(aSection, "SlaveID", FSlaveID);
}

// Each field's current value serves as its own fallback, so a section lacking some keys changes
// only the settings it does contain.
void TCommunicationTerminalModbusCOM::Load(const TMemIniFile& aIniFile, const std::string& aSection) {
  TCommunicationTerminal::Load(aIniFile, aSection);
  FDataBits = ReadOrdinal(aIniFile, aSection, "DataBits", FDataBits, TDataBits::Eight);
  FParity = ReadOrdinal(aIniFile, aSection, "Parity", FParity, TParity::Odd);
  FStopBits = ReadOrdinal(aIniFile, aSection, "StopBits", FStopBits, TStopBits::Two);
  FPort = aIniFile.ReadString(aSection, "Port", FPort);
  // FPort is what PollingLinkKey returns, and assigning it directly bypasses SetPort, so the
  // change has to be announced here, after the new value is in place.
  PollingLinksChanged();
  FSpeed = ReadRangedInteger<uint32_t>(aIniFile, aSection, "Speed", FSpeed);
  FSlaveID = ReadRangedInteger<uint16_t>(aIniFile, aSection, "SlaveID", FSlaveID);
}

bool TCommunicationTerminalModbusCOM::Connect() {
  // Lets go of a port and lock left from an earlier Connect. Without this, the new lock below
  // would be constructed while the old one was still held.
  Disconnect();
  if (FPort.empty()) return false;
  // The port is one link with the maker's protocol on it and with the other program: the same
  // lock key, held for the whole poll.
  FLinkLock = std::make_unique<TExchangeMutexLock>(FPort);
  // The ordinals cannot simply be cast to the numbers passed on: Even has ordinal 1 but goes out
  // as 2, Odd has ordinal 2 but goes out as 1, and two stop bits have ordinal 1 but go out as 2.
  const uint8_t dataBits = FDataBits == TDataBits::Seven ? 7 : 8;
  const uint8_t parity = FParity == TParity::Even ? 2 : FParity == TParity::Odd ? 1 : 0;
  const uint8_t stopBits = FStopBits == TStopBits::Two ? 2 : 0;
  if (OpenModbusSerialPort(FPort, FSpeed, dataBits, stopBits, parity, FPortHandle)) return true;
  // A failed Connect must not keep the lock, or other users of the port would wait for a link that
  // nobody has open.
  FLinkLock.reset();
  return false;
}

// The port is closed before the lock is released, so the next holder of the lock does not find it
// still open. The destructor keeps the same order, since FLinkLock is destroyed after its body has
// run.
void TCommunicationTerminalModbusCOM::Disconnect() {
  CloseModbusSerialPort(FPortHandle);
  FLinkLock.reset();
}

bool TCommunicationTerminalModbusCOM::Read(uint8_t aFunction, uint16_t aRegister, std::vector<uint8_t>& aData,
                                           uint16_t aCount) {
  // Clearing first makes the return below report a plain failure; leftover bytes would look like a
  // slave's exception code.
  aData.clear();
  if (FPortHandle == InvalidCOMHandle) return false;
  return ReadFraming(FPortHandle, static_cast<uint8_t>(FSlaveID), aFunction, aRegister, aCount, aData);
}

// Called by the base class's Read, which has already checked the handle and emptied aData.
bool TCommunicationTerminalModbusRTU::ReadFraming(TCOMHandle aHandle, uint8_t aSlaveID, uint8_t aFunction,
                                                  uint16_t aRegister, uint16_t aCount, std::vector<uint8_t>& aData) {
  return ReadModbusRTU(aHandle, aSlaveID, aFunction, aRegister, aCount, aData);
}

bool TCommunicationTerminalModbusASCII::ReadFraming(TCOMHandle aHandle, uint8_t aSlaveID, uint8_t aFunction,
                                                    uint16_t aRegister, uint16_t aCount, std::vector<uint8_t>& aData) {
  return ReadModbusASCII(aHandle, aSlaveID, aFunction, aRegister, aCount, aData);
}

// ---- TCP ----

void TCommunicationTerminalModbusTCP::Save(TMemIniFile& aIniFile, const std::string& aSection) const {
  TCommunicationTerminal::Save(aIniFile, aSection);
  aIniFile.WriteString(aSection, "Host", FHost);
  aIniFile.WriteInteger(aSection, "Port", FPort);
  aIniFile.WriteInteger(aSection, "UnitID", FUnitID);
}

void TCommunicationTerminalModbusTCP::Load(const TMemIniFile& aIniFile, const std::string& aSection) {
  TCommunicationTerminal::Load(aIniFile, aSection);
  FHost = aIniFile.ReadString(aSection, "Host", FHost);
  // The host is this terminal's polling key, so it needs the same announcement as the serial port
  // name.
  PollingLinksChanged();
  FPort = ReadRangedInteger<uint16_t>(aIniFile, aSection, "Port", FPort);
  FUnitID = ReadRangedInteger<uint8_t>(aIniFile, aSection, "UnitID", FUnitID);
}

bool TCommunicationTerminalModbusTCP::Connect() {
  // Closes the old connection before a new one is opened; the assignment alone would drop it only
  // after the new connection attempt.
  DisconnectModbusTCP(FIdTCPClient);
  FIdTCPClient = ConnectModbusTCP(FHost, FPort, ModbusTCPConnectTimeoutMs, ModbusTCPReadTimeoutMs);
  // After a failure the pointer is null, and a Read made anyway takes the one-shot path instead of
  // failing at once as the serial terminal does.
  return FIdTCPClient != nullptr;
}

void TCommunicationTerminalModbusTCP::Disconnect() { DisconnectModbusTCP(FIdTCPClient); }

bool TCommunicationTerminalModbusTCP::Read(uint8_t aFunction, uint16_t aRegister, std::vector<uint8_t>& aData,
                                           uint16_t aCount) {
  if (FIdTCPClient) return ReadModbusTCP(*FIdTCPClient, FUnitID, aFunction, aRegister, aCount, aData);
  return ReadModbusTCPOnce(FHost, FPort, FUnitID, aFunction, aRegister, aCount, aData);
}

// The English twins of this module's texts.
void RegisterCommunicationTerminalModbusTexts() {
  AddEnglishResourceStrings({
      {&SCommunicationTerminalModbusRTUName, "COM-port (Modbus RTU)"},
      {&SCommunicationTerminalModbusASCIIName, "COM-port (Modbus ASCII)"},
  });
}

}  // namespace km
