#pragma once
// The maker's memory-access operations as the instrument classes see them, whatever the
// transport: read and write bytes of a memory area, read the identification text.
//
// Memory letters: "R" live values, "I" configuration, "F" stored statistics; the USB and
// Bluetooth transports also carry "P" and "D". A transport refuses (returns false for) a letter
// it cannot carry. Multi-byte values in instrument memory are little-endian.
#include "model/CommunicationTerminalInterfaceUnit.h"

#include <cstdint>
#include <memory>
#include <string>

namespace km {

// Implemented beside ICommunicationTerminal by every terminal of the maker's protocol; a device
// asks its terminal for it with CommunicationTerminalKavexOf.
class ICommunicationTerminalKavex {
 public:
  virtual ~ICommunicationTerminalKavex() = default;
  // aData holds at least aCount bytes. True when every block was exchanged and acknowledged;
  // false on any failure, with aData partly filled. Nothing is raised for a link failure.
  virtual bool Read(char aMemory, uint32_t aAddress, uint16_t aCount, uint8_t* aData) const = 0;
  virtual bool Write(char aMemory, uint32_t aAddress, uint16_t aCount, const uint8_t* aData) const = 0;
  // The identification text as the instrument sends it (model, firmware token, mostly the tech
  // number); aIDString is emptied first.
  virtual bool IDRead(std::string& aIDString) const = 0;
};

// Shares the ownership of the terminal it was taken from.
using ICommunicationTerminalKavexRef = std::shared_ptr<ICommunicationTerminalKavex>;

// The terminal seen through the maker's interface; nullptr when it has none (or is nullptr).
ICommunicationTerminalKavexRef CommunicationTerminalKavexOf(const ICommunicationTerminalRef& aTerminal);
// The same, raising std::runtime_error with "Некорректный интерфейс связи!" when there is none.
ICommunicationTerminalKavexRef RequireCommunicationTerminalKavex(const ICommunicationTerminalRef& aTerminal);

}  // namespace km
