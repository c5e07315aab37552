#pragma once
// The three links of the maker's protocol that kavex-emu offers, each with the terminal that
// reaches it, for tests that must hold for every transport.
#include "CommTestSupport.h"
#include "comm/CommunicationTerminalKavexUnit.h"

#include <memory>
#include <string>
#include <vector>

namespace km::test {

struct TKavexLink {
  const char* Name;      // kavex-emu's --link
  std::vector<std::string> ExtraOptions;
};

inline const std::vector<TKavexLink>& KavexLinks() {
  static const std::vector<TKavexLink> links = {
      {"serial", {"--bus-address", "5"}},
      {"udp", {"--port", "0"}},
      {"tcp", {"--port", "0"}},
  };
  return links;
}

// The emulator on aLink with aOptions after the link's own.
inline std::unique_ptr<TEmulatorProcess> StartEmulator(const TKavexLink& aLink, std::vector<std::string> aOptions) {
  std::vector<std::string> options = {"--link", aLink.Name};
  options.insert(options.end(), aLink.ExtraOptions.begin(), aLink.ExtraOptions.end());
  options.insert(options.end(), aOptions.begin(), aOptions.end());
  return std::make_unique<TEmulatorProcess>(options);
}

// The terminal an operator would set up for that emulator.
inline std::shared_ptr<TCommunicationTerminalKavex> TerminalFor(const TKavexLink& aLink,
                                                               const TEmulatorProcess& aEmulator) {
  const std::string link = aLink.Name;
  if (link == "serial") {
    auto terminal = std::make_shared<TCommunicationTerminalKavexCOM>();
    terminal->SetPort(aEmulator.Endpoint());
    terminal->SetSpeed(115200);
    terminal->SetAddress(5);
    return terminal;
  }
  std::shared_ptr<detail::TCommunicationTerminalKavexHost> terminal;
  if (link == "udp")
    terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
  else
    terminal = std::make_shared<TCommunicationTerminalKavexWiFi>();
  terminal->SetHost(aEmulator.Host());
  terminal->SetPort(aEmulator.Port());
  return terminal;
}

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
