/*
 * Carries the maker's memory-access operations over five links: serial port, USB, Bluetooth, UDP
 * and Wi-Fi. A terminal holds the settings that name its link, and Read, Write and IDRead hand
 * them to the exchange function of that link at each call, so no open connection is kept in the
 * code here. Save and Load let the base class handle its own settings first and then add theirs.
 * The code for host and port, and that for the tech number, is written once in detail and serves
 * two links each.
 */
#include "comm/CommunicationTerminalKavexUnit.h"

#include "comm/ExchangeBLEUnit.h"
#include "model/ClientDataUnit.h"
#include "comm/ExchangeCOMUnit.h"
#include "comm/ExchangeUDPUnit.h"
#include "comm/ExchangeUSBUnit.h"
#include "comm/ExchangeWiFiUnit.h"
#include "base/IniFilesClassHelperUnit.h"

#include <limits>

namespace km {

// The texts for the type codes 006, 007, 013 and 014, which DeviceType chooses between; each has
// an English twin at the end of the unit.
KM_RESOURCESTRING(SBLEDeviceType007, "ДОЛМ-3 М 7-Д");

KM_RESOURCESTRING(SBLEDeviceType006, "ДОЛМ-3 М 7");

// Of the five link names only this one holds a Russian word, so it alone gets an English twin
// below.
KM_RESOURCESTRING(SCommunicationTerminalKavexCOMName, "COM-порт");
KM_RESOURCESTRING(SCommunicationTerminalKavexUSBName, "USB (HID)");
KM_RESOURCESTRING(SCommunicationTerminalKavexUDPName, "Ethernet (UDP/IP)");
KM_RESOURCESTRING(SCommunicationTerminalKavexWiFiName, "Wi-Fi (TCP/IP)");
KM_RESOURCESTRING(SCommunicationTerminalKavexBLEName, "Bluetooth (BLE)");
KM_RESOURCESTRING(SBLEDeviceType013, "ДОЛМ-3 М 7-1");
KM_RESOURCESTRING(SBLEDeviceType014, "ДОЛМ-3 М 7-Д-1");

// Registered as abstract and without a display name; the five concrete classes below name it as
// their parent.
KM_DEFINE_ABSTRACT_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalKavex, "TCommunicationTerminalKavex",
                                                TCommunicationTerminal, nullptr);
KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalKavexCOM, "TCommunicationTerminalKavexCOM",
                                       TCommunicationTerminalKavex, &SCommunicationTerminalKavexCOMName);
KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalKavexUSB, "TCommunicationTerminalKavexUSB",
                                       TCommunicationTerminalKavex, &SCommunicationTerminalKavexUSBName);
KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalKavexBLE, "TCommunicationTerminalKavexBLE",
                                       TCommunicationTerminalKavex, &SCommunicationTerminalKavexBLEName);
KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalKavexUDP, "TCommunicationTerminalKavexUDP",
                                       TCommunicationTerminalKavex, &SCommunicationTerminalKavexUDPName);
KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalKavexWiFi, "TCommunicationTerminalKavexWiFi",
                                       TCommunicationTerminalKavex, &SCommunicationTerminalKavexWiFiName);

// ---- Serial line ----

std::string TCommunicationTerminalKavexCOM::Description() const {
  // Port "COM3" at speed 9600 with address 1 adds " COM3:9600 (1)" to the base description.
  return TCommunicationTerminal::Description() + " " + FPort + ":" + std::to_string(FSpeed) + " (" +
         std::to_string(FAddress) + ")";
}

// Load reads the same four keys, so a key renamed here must be renamed there too, and files
// already saved would lose that setting.
void TCommunicationTerminalKavexCOM::Save(TMemIniFile& aIniFile, const std::string& aSection) const {
  TCommunicationTerminal::Save(aIniFile, aSection);
  aIniFile.WriteString(aSection, "Port", FPort);
  aIniFile.WriteInteger(aSection, "Speed", FSpeed);
  aIniFile.WriteInteger(aSection, "Address", FAddress);
  aIniFile.WriteInteger(aSection, "COMBlock", FCOMBlock);
}

void TCommunicationTerminalKavexCOM::Load(const TMemIniFile& aIniFile, const std::string& aSection) {
  TCommunicationTerminal::Load(aIniFile, aSection);
  // The present value is passed as the default, here and for the settings below, so a missing key
  // leaves the setting as it was.
  FPort = aIniFile.ReadString(aSection, "Port", FPort);
  // Called on every load, whether or not the port differs from the one before.
  PollingLinksChanged();
  FSpeed = ReadRangedInteger<int32_t>(aIniFile, aSection, "Speed", FSpeed, 1);
  FAddress = ReadRangedInteger<uint16_t>(aIniFile, aSection, "Address", FAddress);
  FCOMBlock = ReadRangedInteger<uint16_t>(aIniFile, aSection, "COMBlock", FCOMBlock);
}

bool TCommunicationTerminalKavexCOM::Read(char aMemory, uint32_t aAddress, uint16_t aCount, uint8_t* aData) const {
  // The serial exchange takes a 16-bit address. Without this check the cast below would wrap, and
  // a read at 0x10000 would return the bytes at address 0.
  if (aData == nullptr || aAddress > 0xFFFF) return false;
  // The block setting goes along with reads and writes, but the identification request below does
  // without it.
  return ReadCOM(FPort, static_cast<uint32_t>(FSpeed), FAddress, aMemory, static_cast<uint16_t>(aAddress), aData,
                 aCount, FCOMBlock);
}

bool TCommunicationTerminalKavexCOM::Write(char aMemory, uint32_t aAddress, uint16_t aCount,
                                           const uint8_t* aData) const {
  // The same limit as in Read; here a wrapped address would change the wrong memory, since 0x10005
  // cast to 16 bits is 5.
  if (aData == nullptr || aAddress > 0xFFFF) return false;
  return WriteCOM(FPort, static_cast<uint32_t>(FSpeed), FAddress, aMemory, static_cast<uint16_t>(aAddress), aData,
                  aCount, FCOMBlock);
}

bool TCommunicationTerminalKavexCOM::IDRead(std::string& aIDString) const {
  // Emptied before the exchange, so text from an earlier call cannot pass for the answer when this
  // one fails.
  aIDString.clear();
  return IDReadCOM(FPort, static_cast<uint32_t>(FSpeed), FAddress, aIDString);
}

// ---- IP links ----

namespace detail {

std::string TCommunicationTerminalKavexHost::Description() const {
  // Host "meter" with port 80 adds " meter:80" to the base description.
  return TCommunicationTerminal::Description() + " " + FHost + ":" + std::to_string(FPort);
}

void TCommunicationTerminalKavexHost::Save(TMemIniFile& aIniFile, const std::string& aSection) const {
  TCommunicationTerminal::Save(aIniFile, aSection);
  aIniFile.WriteString(aSection, "Host", FHost);
  // Under "Port" an IP link stores a number, while the serial terminal stores the name of its port
  // under the same key.
  aIniFile.WriteInteger(aSection, "Port", FPort);
}

void TCommunicationTerminalKavexHost::Load(const TMemIniFile& aIniFile, const std::string& aSection) {
  TCommunicationTerminal::Load(aIniFile, aSection);
  FHost = aIniFile.ReadString(aSection, "Host", FHost);
  // As with the serial port, called on every load once the new host is in place.
  PollingLinksChanged();
  FPort = ReadRangedInteger<uint16_t>(aIniFile, aSection, "Port", FPort);
}

}  // namespace detail

bool TCommunicationTerminalKavexUDP::Read(char aMemory, uint32_t aAddress, uint16_t aCount, uint8_t* aData) const {
  // A null buffer gives false before anything is sent, because && stops at its left side. The
  // address is passed on with its full 32 bits, without the 16-bit limit of the serial link.
  return aData != nullptr && ReadUDP(Host(), Port(), aMemory, aAddress, aData, aCount);
}

bool TCommunicationTerminalKavexUDP::Write(char aMemory, uint32_t aAddress, uint16_t aCount,
                                           const uint8_t* aData) const {
  return aData != nullptr && WriteUDP(Host(), Port(), aMemory, aAddress, aData, aCount);
}

bool TCommunicationTerminalKavexUDP::IDRead(std::string& aIDString) const {
  aIDString.clear();
  return IDReadUDP(Host(), Port(), aIDString);
}

bool TCommunicationTerminalKavexWiFi::Read(char aMemory, uint32_t aAddress, uint16_t aCount, uint8_t* aData) const {
  // The same steps as over UDP, with the host and port settings handed to the Wi-Fi exchange
  // instead.
  return aData != nullptr && ReadWiFi(Host(), Port(), aMemory, aAddress, aData, aCount);
}

bool TCommunicationTerminalKavexWiFi::Write(char aMemory, uint32_t aAddress, uint16_t aCount,
                                            const uint8_t* aData) const {
  return aData != nullptr && WriteWiFi(Host(), Port(), aMemory, aAddress, aData, aCount);
}

bool TCommunicationTerminalKavexWiFi::IDRead(std::string& aIDString) const {
  aIDString.clear();
  return IDReadWiFi(Host(), Port(), aIDString);
}

// ---- Links by tech number ----

namespace detail {

std::string TCommunicationTerminalKavexTechNumber::Description() const {
  return TCommunicationTerminal::Description() + " " + FTechNumber;
}

void TCommunicationTerminalKavexTechNumber::Save(TMemIniFile& aIniFile, const std::string& aSection) const {
  TCommunicationTerminal::Save(aIniFile, aSection);
  // Kept as text in both directions, so leading zeros in a tech number survive saving and loading.
  aIniFile.WriteString(aSection, "TechNumber", FTechNumber);
}

void TCommunicationTerminalKavexTechNumber::Load(const TMemIniFile& aIniFile, const std::string& aSection) {
  TCommunicationTerminal::Load(aIniFile, aSection);
  FTechNumber = aIniFile.ReadString(aSection, "TechNumber", FTechNumber);
}

}  // namespace detail

bool TCommunicationTerminalKavexUSB::Read(char aMemory, uint32_t aAddress, uint16_t aCount, uint8_t* aData) const {
  // The instrument is found by its tech number alone; no port or host is involved. As on the IP
  // links, the full 32-bit address is passed on and a null buffer is refused first.
  return aData != nullptr && ReadUSB(TechNumber(), aMemory, aAddress, aData, aCount);
}

bool TCommunicationTerminalKavexUSB::Write(char aMemory, uint32_t aAddress, uint16_t aCount,
                                           const uint8_t* aData) const {
  return aData != nullptr && WriteUSB(TechNumber(), aMemory, aAddress, aData, aCount);
}

bool TCommunicationTerminalKavexUSB::IDRead(std::string& aIDString) const {
  aIDString.clear();
  return IDReadUSB(TechNumber(), aIDString);
}

bool TCommunicationTerminalKavexBLE::Read(char aMemory, uint32_t aAddress, uint16_t aCount, uint8_t* aData) const {
  // Works like the USB link, with the tech number picking the instrument over Bluetooth.
  return aData != nullptr && ReadBLE(TechNumber(), aMemory, aAddress, aData, aCount);
}

bool TCommunicationTerminalKavexBLE::Write(char aMemory, uint32_t aAddress, uint16_t aCount,
                                           const uint8_t* aData) const {
  return aData != nullptr && WriteBLE(TechNumber(), aMemory, aAddress, aData, aCount);
}

bool TCommunicationTerminalKavexBLE::IDRead(std::string& aIDString) const {
  aIDString.clear();
  return IDReadBLE(TechNumber(), aIDString);
}

// Codes are compared as whole texts, zeros included: "006" is found, while "6" is not and gets the
// text for an unknown device.
std::string TCommunicationTerminalKavexBLE::DeviceType(const std::string& aTypeCode) {
  if (aTypeCode == "006") return LoadResString(SBLEDeviceType006);
  if (aTypeCode == "007") return LoadResString(SBLEDeviceType007);
  if (aTypeCode == "013") return LoadResString(SBLEDeviceType013);
  if (aTypeCode == "014") return LoadResString(SBLEDeviceType014);
  return LoadResString(SUnknownClientDevice);
}

// The English twins of this module's texts.
void RegisterCommunicationTerminalKavexTexts() {
  // Each twin is tied to its text by the address of the resource string, not by its content, so
  // rewording a Russian text above does not break the pairing. A type text added above needs an
  // entry here to have an English form.
  AddEnglishResourceStrings({
      {&SCommunicationTerminalKavexCOMName, "COM-port"},
      {&SBLEDeviceType006, "DOLM-3 M 7"},
      {&SBLEDeviceType007, "DOLM-3 M 7-D"},
      {&SBLEDeviceType013, "DOLM-3 M 7-1"},
      {&SBLEDeviceType014, "DOLM-3 M 7-D-1"},
  });
}

}  // namespace km
