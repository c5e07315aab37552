#pragma once
// What the parameter editors offer in their name, symbol and units drop-downs: the names, symbols
// and units of the standard parameter types, in the order the lists show them. The operator may
// type any other text; these are suggestions only.
#include <string>
#include <vector>

namespace km {

// 22 names in the interface language.
std::vector<std::string> ParameterNameSuggestions();
// 22 symbols, the same in every language, in the order of the names.
std::vector<std::string> ParameterSymbolSuggestions();
// 15 units in the interface language ("°C", "%", "ppm" and "*" are the same in both).
std::vector<std::string> UnitSuggestions();

}  // namespace km
