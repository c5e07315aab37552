#pragma once
// The terminals of the maker's protocol, one per transport. Each holds only the settings of its
// link and forwards every operation to its transport's routine; what a transport caches
// (connections) lives in the transport. The settings are written before the terminal is handed
// to a device and only read afterwards, so the polling thread and a statistics thread may use
// one terminal at the same time.
#include "comm/CommunicationTerminalKavexInterfaceUnit.h"
#include "comm/CommunicationTerminalUnit.h"
#include "comm/DeviceCommunicationThreadUnit.h"

#include <cstdint>
#include <string>
#include "platform/ResourceString.h"

namespace km {

// The abstract terminal of the maker's protocol.
class TCommunicationTerminalKavex : public TCommunicationTerminal, public ICommunicationTerminalKavex {
  KM_COMMUNICATION_TERMINAL_CLASS
};

// Serial line (RS-232, RS-485, USB serial adapters): port, baud rate, bus address and the block
// size of long transfers. Addresses above 0xFFFF cannot be expressed on this line and fail.
class TCommunicationTerminalKavexCOM final : public TCommunicationTerminalKavex, public IPollingLink {
  KM_COMMUNICATION_TERMINAL_CLASS
 public:
  const std::string& Port() const { return FPort; }
  void SetPort(std::string aValue) {
    FPort = std::move(aValue);
    PollingLinksChanged();
  }
  int32_t Speed() const { return FSpeed; }
  void SetSpeed(int32_t aValue) { FSpeed = aValue; }
  uint16_t Address() const { return FAddress; }
  void SetAddress(uint16_t aValue) { FAddress = aValue; }
  uint16_t COMBlock() const { return FCOMBlock; }
  void SetCOMBlock(uint16_t aValue) { FCOMBlock = aValue; }

  // "[COM-порт] port:speed (address)".
  std::string Description() const override;
  using TCommunicationTerminal::Load;
  using TCommunicationTerminal::Save;
  void Save(TMemIniFile& aIniFile, const std::string& aSection) const override;
  // A value outside its field's range (a speed below 1 among them) counts as missing.
  void Load(const TMemIniFile& aIniFile, const std::string& aSection) override;

  bool Read(char aMemory, uint32_t aAddress, uint16_t aCount, uint8_t* aData) const override;
  bool Write(char aMemory, uint32_t aAddress, uint16_t aCount, const uint8_t* aData) const override;
  bool IDRead(std::string& aIDString) const override;

  TKind PollingLinkKind() const override { return TKind::SerialPort; }
  std::string PollingLinkKey() const override { return FPort; }

 private:
  std::string FPort;
  int32_t FSpeed = 115200;
  uint16_t FAddress = 1;
  uint16_t FCOMBlock = 64;
};

namespace detail {
// Host and port of the terminals that reach an instrument over IP, with their keys, their
// description and the link the polling pool keeps on one thread.
class TCommunicationTerminalKavexHost : public TCommunicationTerminalKavex, public IPollingLink {
 public:
  const std::string& Host() const { return FHost; }
  void SetHost(std::string aValue) {
    FHost = std::move(aValue);
    PollingLinksChanged();
  }
  uint16_t Port() const { return FPort; }
  void SetPort(uint16_t aValue) { FPort = aValue; }

  // "[name] host:port".
  std::string Description() const override;
  using TCommunicationTerminal::Load;
  using TCommunicationTerminal::Save;
  void Save(TMemIniFile& aIniFile, const std::string& aSection) const override;
  // A port outside 0..65535 counts as missing.
  void Load(const TMemIniFile& aIniFile, const std::string& aSection) override;

  TKind PollingLinkKind() const override { return TKind::Host; }
  std::string PollingLinkKey() const override { return FHost; }

 protected:
  explicit TCommunicationTerminalKavexHost(uint16_t aDefaultPort) : FPort(aDefaultPort) {}

 private:
  std::string FHost;
  uint16_t FPort;
};
}  // namespace detail

// Binary protocol in UDP datagrams; areas R, I and F.
class TCommunicationTerminalKavexUDP final : public detail::TCommunicationTerminalKavexHost {
  KM_COMMUNICATION_TERMINAL_CLASS
 public:
  TCommunicationTerminalKavexUDP() : TCommunicationTerminalKavexHost(1337) {}
  bool Read(char aMemory, uint32_t aAddress, uint16_t aCount, uint8_t* aData) const override;
  bool Write(char aMemory, uint32_t aAddress, uint16_t aCount, const uint8_t* aData) const override;
  bool IDRead(std::string& aIDString) const override;
};

// Binary protocol over the TCP connection of an instrument's Wi-Fi module; areas R, I and F.
class TCommunicationTerminalKavexWiFi final : public detail::TCommunicationTerminalKavexHost {
  KM_COMMUNICATION_TERMINAL_CLASS
 public:
  TCommunicationTerminalKavexWiFi() : TCommunicationTerminalKavexHost(502) {}
  bool Read(char aMemory, uint32_t aAddress, uint16_t aCount, uint8_t* aData) const override;
  bool Write(char aMemory, uint32_t aAddress, uint16_t aCount, const uint8_t* aData) const override;
  bool IDRead(std::string& aIDString) const override;
};

namespace detail {
// The terminals that name an instrument by its tech number (its eight-digit serial number)
// rather than by a port: the transport finds the instrument. They are not tied to one link the
// polling pool could group by, so they are no IPollingLink.
class TCommunicationTerminalKavexTechNumber : public TCommunicationTerminalKavex {
 public:
  const std::string& TechNumber() const { return FTechNumber; }
  void SetTechNumber(std::string aValue) { FTechNumber = std::move(aValue); }

  // "[name] tech number".
  std::string Description() const override;
  using TCommunicationTerminal::Load;
  using TCommunicationTerminal::Save;
  void Save(TMemIniFile& aIniFile, const std::string& aSection) const override;
  void Load(const TMemIniFile& aIniFile, const std::string& aSection) override;

 private:
  std::string FTechNumber = "10000000";
};
}  // namespace detail

// USB HID feature reports; areas R, F, I, P and D.
class TCommunicationTerminalKavexUSB final : public detail::TCommunicationTerminalKavexTechNumber {
  KM_COMMUNICATION_TERMINAL_CLASS
 public:
  bool Read(char aMemory, uint32_t aAddress, uint16_t aCount, uint8_t* aData) const override;
  bool Write(char aMemory, uint32_t aAddress, uint16_t aCount, const uint8_t* aData) const override;
  bool IDRead(std::string& aIDString) const override;
};

// Bluetooth LE GATT service of a paired instrument; areas R, F, I, P and D.
class TCommunicationTerminalKavexBLE final : public detail::TCommunicationTerminalKavexTechNumber {
  KM_COMMUNICATION_TERMINAL_CLASS
 public:
  bool Read(char aMemory, uint32_t aAddress, uint16_t aCount, uint8_t* aData) const override;
  bool Write(char aMemory, uint32_t aAddress, uint16_t aCount, const uint8_t* aData) const override;
  bool IDRead(std::string& aIDString) const override;
  // The model name for the three-digit type code of an advertised name.
  static std::string DeviceType(const std::string& aTypeCode);
};

KM_RESOURCESTRING_EXTERN(SCommunicationTerminalKavexCOMName);
KM_RESOURCESTRING_EXTERN(SCommunicationTerminalKavexUSBName);
KM_RESOURCESTRING_EXTERN(SCommunicationTerminalKavexBLEName);
KM_RESOURCESTRING_EXTERN(SCommunicationTerminalKavexUDPName);
KM_RESOURCESTRING_EXTERN(SCommunicationTerminalKavexWiFiName);

KM_RESOURCESTRING_EXTERN(SBLEDeviceType006);

KM_RESOURCESTRING_EXTERN(SBLEDeviceType007);

}  // namespace km
