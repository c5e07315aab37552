#include "comm/CommunicationTerminalKavexUnit.h"

#include "comm/ExchangeCOMUnit.h"
#include "comm/ExchangeUDPUnit.h"
#include "comm/ExchangeWiFiUnit.h"
#include "base/IniFilesClassHelperUnit.h"

#include <limits>

namespace km {

KM_RESOURCESTRING(SCommunicationTerminalKavexCOMName, "COM-порт");
KM_RESOURCESTRING(SCommunicationTerminalKavexUDPName, "Ethernet (UDP/IP)");
KM_RESOURCESTRING(SCommunicationTerminalKavexWiFiName, "Wi-Fi (TCP/IP)");

KM_DEFINE_ABSTRACT_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalKavex, "TCommunicationTerminalKavex",
                                                TCommunicationTerminal, nullptr);
KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalKavexCOM, "TCommunicationTerminalKavexCOM",
                                       TCommunicationTerminalKavex, &SCommunicationTerminalKavexCOMName);
KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalKavexUDP, "TCommunicationTerminalKavexUDP",
                                       TCommunicationTerminalKavex, &SCommunicationTerminalKavexUDPName);
KM_DEFINE_COMMUNICATION_TERMINAL_CLASS(TCommunicationTerminalKavexWiFi, "TCommunicationTerminalKavexWiFi",
                                       TCommunicationTerminalKavex, &SCommunicationTerminalKavexWiFiName);

namespace {

// A value the field cannot hold (a hand-edited file, a file of another build) is treated as
// missing rather than cut to the field's width, which would address another instrument or port.
template <class T>
T ReadRanged(const TMemIniFile& aIniFile, const std::string& aSection, const std::string& aName, T aCurrent,
             int64_t aLow = std::numeric_limits<T>::min()) {
  const int64_t value = aIniFile.ReadInt64(aSection, aName, aCurrent);
  return value < aLow || value > std::numeric_limits<T>::max() ? aCurrent : static_cast<T>(value);
}

}  // namespace

// ---- Serial line ----

std::string TCommunicationTerminalKavexCOM::Description() const {
  return TCommunicationTerminal::Description() + " " + FPort + ":" + std::to_string(FSpeed) + " (" +
         std::to_string(FAddress) + ")";
}

void TCommunicationTerminalKavexCOM::Save(TMemIniFile& aIniFile, const std::string& aSection) const {
  TCommunicationTerminal::Save(aIniFile, aSection);
  aIniFile.WriteString(aSection, "Port", FPort);
  aIniFile.WriteInteger(aSection, "Speed", FSpeed);
  aIniFile.WriteInteger(aSection, "Address", FAddress);
  aIniFile.WriteInteger(aSection, "COMBlock", FCOMBlock);
}

void TCommunicationTerminalKavexCOM::Load(const TMemIniFile& aIniFile, const std::string& aSection) {
  TCommunicationTerminal::Load(aIniFile, aSection);
  FPort = aIniFile.ReadString(aSection, "Port", FPort);
  FSpeed = ReadRanged<int32_t>(aIniFile, aSection, "Speed", FSpeed, 1);
  FAddress = ReadRanged<uint16_t>(aIniFile, aSection, "Address", FAddress);
  FCOMBlock = ReadRanged<uint16_t>(aIniFile, aSection, "COMBlock", FCOMBlock);
}

bool TCommunicationTerminalKavexCOM::Read(char aMemory, uint32_t aAddress, uint16_t aCount, uint8_t* aData) const {
  if (aData == nullptr || aAddress > 0xFFFF) return false;
  return ReadCOM(FPort, static_cast<uint32_t>(FSpeed), FAddress, aMemory, static_cast<uint16_t>(aAddress), aData,
                 aCount, FCOMBlock);
}

bool TCommunicationTerminalKavexCOM::Write(char aMemory, uint32_t aAddress, uint16_t aCount,
                                           const uint8_t* aData) const {
  if (aData == nullptr || aAddress > 0xFFFF) return false;
  return WriteCOM(FPort, static_cast<uint32_t>(FSpeed), FAddress, aMemory, static_cast<uint16_t>(aAddress), aData,
                  aCount, FCOMBlock);
}

bool TCommunicationTerminalKavexCOM::IDRead(std::string& aIDString) const {
  aIDString.clear();
  return IDReadCOM(FPort, static_cast<uint32_t>(FSpeed), FAddress, aIDString);
}

// ---- IP links ----

namespace detail {

std::string TCommunicationTerminalKavexHost::Description() const {
  return TCommunicationTerminal::Description() + " " + FHost + ":" + std::to_string(FPort);
}

void TCommunicationTerminalKavexHost::Save(TMemIniFile& aIniFile, const std::string& aSection) const {
  TCommunicationTerminal::Save(aIniFile, aSection);
  aIniFile.WriteString(aSection, "Host", FHost);
  aIniFile.WriteInteger(aSection, "Port", FPort);
}

void TCommunicationTerminalKavexHost::Load(const TMemIniFile& aIniFile, const std::string& aSection) {
  TCommunicationTerminal::Load(aIniFile, aSection);
  FHost = aIniFile.ReadString(aSection, "Host", FHost);
  FPort = ReadRanged<uint16_t>(aIniFile, aSection, "Port", FPort);
}

}  // namespace detail

bool TCommunicationTerminalKavexUDP::Read(char aMemory, uint32_t aAddress, uint16_t aCount, uint8_t* aData) const {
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

// The English twins of this module's texts.
void RegisterCommunicationTerminalKavexTexts() {
  AddEnglishResourceStrings({
      {&SCommunicationTerminalKavexCOMName, "COM-port"},
  });
}

}  // namespace km
