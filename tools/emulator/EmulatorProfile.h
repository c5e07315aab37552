#pragma once
// Model profiles of kavex-emu: one small INI file per instrument model, so that an instrument
// class gets its emulated peer from data, not code.
//
//   [Instrument]   Identification=TEXT
//   [Memory]       MEM:ADDR=HEX ...           bytes from address ADDR (hexadecimal), in file order;
//                                            status words, configuration and live values are here
//   [Statistic]    Data=HEX | Pattern=N       the statistic memory (F) from Address (default 0)
//                  LengthRegister=MEM:ADDR    4 bytes, little-endian: the bytes recorded
//                  FullLengthRegister=MEM:ADDR  4 bytes: Capacity (default: the bytes recorded)
//                  AddressUnit=N              an F address counts N bytes (128: pages, 36: records)
//                  PageRegister=MEM:ADDR      4 bytes: the 64 KiB page of F addresses below 64 KiB
//                  PageSize=N                 bytes per unit of the page register (default 1)
//   [Clock]        Register=MEM:ADDR  Form=unix|2000|six  Start=yyyy-mm-dd hh:nn:ss
//                  (the clock register runs from Start, or from the host's local time)
//   [WriteHooks]   NAME=TRIGGER -> ACTION; ACTION ...
//                  TRIGGER: MEM:ADDR (a write covering ADDR) or MEM:ADDR=HEX (and the bytes there
//                  are HEX afterwards); ACTION: MEM:ADDR=HEX or MEM:ADDR*COUNT=HH (COUNT bytes HH)
//
// Lines starting with ";" are comments. A profile is at most 1 MiB.
#include <cstdint>
#include <string>

#include "tools/emulator/EmulatedInstrument.h"

namespace km::emulator {

// "MEM:ADDR" (ADDR hexadecimal, with or without 0x).
struct TLocation {
  char Memory;
  uint32_t Address;
};
TLocation ParseLocation(const std::string& aText);
// "MEM:ADDR=HEX" as --set and [Memory] give it.
void ApplySet(TEmulatedInstrument& aInstrument, const std::string& aText);

// Applies a profile's text; raises std::invalid_argument naming the line that is wrong.
void ApplyProfile(TEmulatedInstrument& aInstrument, const std::string& aText);
// A profile by name ("generic-status-block": the file of that name in the profile folders) or by
// path (anything with "/" or ending in ".ini"); raises when it cannot be found or read.
std::string ReadProfile(const std::string& aNameOrPath, const std::string& aProgramPath);

}  // namespace km::emulator
