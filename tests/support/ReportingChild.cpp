// A child for the tests of the test support's starters: it puts a sanitizer's report on its
// standard error, then, given a program, runs it in its own place (so it can start the service,
// the emulator or the desktop program as a launcher).
//   km-reporting-child plant:<text> [program args...]   writes <text> and a line break
//   km-reporting-child undefined|address|leak            a real fault of that kind, which a
//                                                        sanitizer build reports (nothing else)
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The only pointer to the leaked block, dropped: a volatile store the compiler keeps, so the block
// is made and lost at run time for LeakSanitizer to find.
char* volatile gReportingChildBlock = nullptr;

// A read past aBlock's end for AddressSanitizer to report: UndefinedBehaviorSanitizer's size check
// would see it first and report it as its own.
[[gnu::no_sanitize_undefined]] int ReadPastTheEnd(volatile char* aBlock, int aIndex) { return aBlock[aIndex]; }

// The faults come from the arguments (through volatile reads), so the compiler sees none of them.
int RealFault(const std::string& aKind, int aSeed) {
  if (aKind == "undefined") {
    volatile int big = INT_MAX - 1 + aSeed;
    return big + aSeed;
  }
  if (aKind == "address") {
    volatile char* block = new char[4];
    volatile int past = 3 + aSeed;
    const int read = ReadPastTheEnd(block, past);
    delete[] block;
    return read;
  }
  if (aKind == "leak") {
    gReportingChildBlock = new char[64];
    gReportingChildBlock = nullptr;
    return 0;
  }
  return 2;
}
#else
int RealFault(const std::string& aKind, int) {
  return aKind == "undefined" || aKind == "address" || aKind == "leak" ? 0 : 2;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string what = argv[1];
  if (what.rfind("plant:", 0) != 0) return RealFault(what, argc - 1);
  std::fprintf(stderr, "%s\n", what.c_str() + 6);
  std::fflush(stderr);
  if (argc == 2) return 0;
  execv(argv[2], argv + 2);
  std::fprintf(stderr, "cannot run %s: %s\n", argv[2], std::strerror(errno));
  return 127;
}
