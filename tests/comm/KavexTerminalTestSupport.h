#pragma once
// The setting every exchange test over kavex-emu's links shares; the links, their terminals and
// the device builder are in tests/support.
#include "tests/support/ExchangeScopes.h"
#include "tests/support/KavexDevice.h"

namespace km::test {

// What every exchange test of these links needs: private link locks, socket time-outs long
// enough for a loaded machine, and protocol pauses shortened to a tenth of a second (the serial
// reader still needs real time between its polls of the port).
class TKavexLinkScope {
 public:
  explicit TKavexLinkScope(const TExchangeTimeouts& aTimeouts = {.UDPReceiveMs = 10000,
                                                                 .WiFiConnectMs = 10000,
                                                                 .WiFiReadMs = 10000})
      : FTimeouts(aTimeouts), FPauses(100) {}

 private:
  TPrivateLockFolder FLocks;
  TTimeoutsScope FTimeouts;
  TPauseRecorder FPauses;
};

}  // namespace km::test
