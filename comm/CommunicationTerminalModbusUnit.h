#pragma once
// The Modbus terminals: RTU and ASCII over a serial port, and TCP. Each belongs to one device
// and is used only by the polling thread that serves it, between Connect and Disconnect of one
// poll.
#include "comm/CommunicationModbusTCPUnit.h"
#include "comm/CommunicationTerminalModbusInterfaceUnit.h"
#include "comm/CommunicationTerminalUnit.h"
#include "comm/DeviceCommunicationThreadUnit.h"
#include "comm/ExchangeUtilityUnit.h"
#include "platform/SerialPort.h"

#include <cstdint>
#include <memory>
#include <string>

namespace km {

class TCommunicationTerminalModbus : public TCommunicationTerminal, public ICommunicationTerminalModbus {
  KM_COMMUNICATION_TERMINAL_CLASS
};

// The serial base: line settings, and the port held (with its link lock) from Connect to
// Disconnect.
class TCommunicationTerminalModbusCOM : public TCommunicationTerminalModbus, public IPollingLink {
  KM_COMMUNICATION_TERMINAL_CLASS
 public:
  // Stored as their ordinals.
  enum class TDataBits : uint8_t { Seven, Eight };
  enum class TParity : uint8_t { None, Even, Odd };
  enum class TStopBits : uint8_t { One, Two };

  ~TCommunicationTerminalModbusCOM() override;

  TDataBits DataBits() const { return FDataBits; }
  void SetDataBits(TDataBits aValue) { FDataBits = aValue; }
  TParity Parity() const { return FParity; }
  void SetParity(TParity aValue) { FParity = aValue; }
  TStopBits StopBits() const { return FStopBits; }
  void SetStopBits(TStopBits aValue) { FStopBits = aValue; }
  const std::string& Port() const { return FPort; }
  void SetPort(std::string aValue) {
    FPort = std::move(aValue);
    PollingLinksChanged();
  }
  uint32_t Speed() const { return FSpeed; }
  void SetSpeed(uint32_t aValue) { FSpeed = aValue; }
  uint16_t SlaveID() const { return FSlaveID; }
  void SetSlaveID(uint16_t aValue) { FSlaveID = aValue; }

  using TCommunicationTerminal::Load;
  using TCommunicationTerminal::Save;
  void Save(TMemIniFile& aIniFile, const std::string& aSection) const override;
  // An ordinal outside its enumeration, or a number the field cannot hold, counts as missing.
  void Load(const TMemIniFile& aIniFile, const std::string& aSection) override;

  // Takes the port's link lock (shared with the maker's protocol on the same port and with the
  // other program), then opens the port exclusively; false for an empty port or one that cannot
  // be opened.
  bool Connect() override;
  void Disconnect() override;
  bool Read(uint8_t aFunction, uint16_t aRegister, std::vector<uint8_t>& aData, uint16_t aCount) override;

  TKind PollingLinkKind() const override { return TKind::SerialPort; }
  std::string PollingLinkKey() const override { return FPort; }

 protected:
  virtual bool ReadFraming(TCOMHandle aHandle, uint8_t aSlaveID, uint8_t aFunction, uint16_t aRegister, uint16_t aCount,
                           std::vector<uint8_t>& aData) = 0;

 private:
  TDataBits FDataBits = TDataBits::Eight;
  TParity FParity = TParity::None;
  TStopBits FStopBits = TStopBits::One;
  TCOMHandle FPortHandle = InvalidCOMHandle;
  std::unique_ptr<TExchangeMutexLock> FLinkLock;
  std::string FPort;
  uint32_t FSpeed = 115200;
  uint16_t FSlaveID = 1;
};

class TCommunicationTerminalModbusRTU final : public TCommunicationTerminalModbusCOM {
  KM_COMMUNICATION_TERMINAL_CLASS
 protected:
  bool ReadFraming(TCOMHandle aHandle, uint8_t aSlaveID, uint8_t aFunction, uint16_t aRegister, uint16_t aCount,
                   std::vector<uint8_t>& aData) override;
};

class TCommunicationTerminalModbusASCII final : public TCommunicationTerminalModbusCOM {
  KM_COMMUNICATION_TERMINAL_CLASS
 protected:
  bool ReadFraming(TCOMHandle aHandle, uint8_t aSlaveID, uint8_t aFunction, uint16_t aRegister, uint16_t aCount,
                   std::vector<uint8_t>& aData) override;
};

class TCommunicationTerminalModbusTCP final : public TCommunicationTerminalModbus, public IPollingLink {
  KM_COMMUNICATION_TERMINAL_CLASS
 public:
  const std::string& Host() const { return FHost; }
  void SetHost(std::string aValue) {
    FHost = std::move(aValue);
    PollingLinksChanged();
  }
  uint16_t Port() const { return FPort; }
  void SetPort(uint16_t aValue) { FPort = aValue; }
  uint8_t UnitID() const { return FUnitID; }
  void SetUnitID(uint8_t aValue) { FUnitID = aValue; }

  using TCommunicationTerminal::Load;
  using TCommunicationTerminal::Save;
  void Save(TMemIniFile& aIniFile, const std::string& aSection) const override;
  // A number the field cannot hold counts as missing.
  void Load(const TMemIniFile& aIniFile, const std::string& aSection) override;

  // Drops any held client, then connects (3000 ms each way) and keeps the client.
  bool Connect() override;
  void Disconnect() override;
  // Over the held client; without one, a one-shot exchange under the host's link lock.
  bool Read(uint8_t aFunction, uint16_t aRegister, std::vector<uint8_t>& aData, uint16_t aCount) override;

  TKind PollingLinkKind() const override { return TKind::Host; }
  std::string PollingLinkKey() const override { return FHost; }

 private:
  std::string FHost;
  uint16_t FPort = 1337;
  uint8_t FUnitID = 1;
  std::unique_ptr<TModbusTCPClient> FIdTCPClient;
};

KM_RESOURCESTRING_EXTERN(SCommunicationTerminalModbusRTUName);
KM_RESOURCESTRING_EXTERN(SCommunicationTerminalModbusASCIIName);
KM_RESOURCESTRING_EXTERN(SCommunicationTerminalModbusTCPName);

}  // namespace km
