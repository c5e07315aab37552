#pragma once
// The texts of the parameter-class and units indices that the maker's configurable instruments
// keep in their own memory. The indices are fixed by the instruments: never renumber them.
#include <cstdint>
#include <string>

namespace km {

// Each empties aText first; the empty entry (class 32, units 31) leaves it empty, an index past
// the table gives "???" for a name and "?" for a symbol or units.
void GetParameterClassName(uint32_t aIndex, std::string& aText);
void GetParameterClassSymbol(uint32_t aIndex, std::string& aText);
void GetParameterUnits(uint32_t aIndex, std::string& aText);

}  // namespace km
