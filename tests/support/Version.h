#pragma once
// The build's version as the servers write it (the TCP server's ping, the web server's realm):
// the three numbers and the literal part, each after a dot ("6.5.0." when there is no literal).
#include "base/VersionUnit.h"

#include <string>

namespace km::test {

inline std::string DottedVersion() {
  return std::to_string(MajorVersion()) + "." + std::to_string(MinorVersion()) + "." + std::to_string(MicroVersion()) +
         "." + LiteralVersion();
}

}  // namespace km::test
