#pragma once
// The process's umask for a scope, then as it was: files and folders made meanwhile get the
// modes a session (0022) or the service's unit (0007) would give them.
#include <sys/stat.h>

namespace km::test {

class TUmaskScope {
 public:
  explicit TUmaskScope(mode_t aMask) : FOld(umask(aMask)) {}
  ~TUmaskScope() { umask(FOld); }
  TUmaskScope(const TUmaskScope&) = delete;
  TUmaskScope& operator=(const TUmaskScope&) = delete;

 private:
  mode_t FOld;
};

}  // namespace km::test
