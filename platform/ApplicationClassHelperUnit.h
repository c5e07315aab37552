#pragma once
#include <string>

namespace km {

// Full path of the running program file; the first command-line argument when the
// kernel cannot tell it.
std::string ExeFileName();

}  // namespace km
