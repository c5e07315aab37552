// Entry of the service program.
#include "model/VersionUnit.h"
#include "platform/CommandLine.h"

#include <cstdio>

int main(int argc, char** argv) {
  km::SetCommandLine(argc, argv);
  std::printf("XMVService %s\n", km::VersionString().c_str());
  return 0;
}
