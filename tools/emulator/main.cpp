// kavex-emu: an instrument of the maker's protocol for tests and trials.
//
//   kavex-emu --link serial|udp|tcp|push [--profile NAME|FILE] [--port N] [--host ADDR]
//             [--bus-address N] [--baud N] [--log-ends] [--id TEXT] [--set MEM:ADDR=HEXBYTES]... [--fault NAME[:N]]...
//             [--slow-ms N] [--log FILE] [--push-to HOST:PORT] [--push-ms N] [--push-count N]
//
// --profile loads a model profile (tools/emulator/profiles, see EmulatorProfile.h) before the
// other options, which then change it. --set fills memory MEM (R, I, F, P, D) from hexadecimal
// address ADDR. --fault makes the first
// N requests (every request without N) show a fault: silence, refuse, refuse-write, slow, noise,
// bad-checksum, lowercase-checksum (serial); short (binary replies one byte short); drop (TCP
// closes the connection instead of answering). The first line of standard output says where
// the instrument listens (with push: where it sends from); SIGTERM stops it.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "base/BaseRegistrationUnit.h"
#include "base/VersionUnit.h"
#include "tools/emulator/EmulatedInstrument.h"
#include "tools/emulator/EmulatorProfile.h"
#include "tools/emulator/FrontEnds.h"

namespace km::emulator {

namespace {

int GStopPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char byte = 0;
  [[maybe_unused]] ssize_t n = write(GStopPipe[1], &byte, 1);
}

unsigned long Number(const std::string& aText, int aBase, unsigned long aMax, const char* aWhat) {
  size_t used = 0;
  unsigned long value = 0;
  try {
    value = std::stoul(aText, &used, aBase);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != aText.size() || value > aMax)
    throw std::invalid_argument(std::string("bad ") + aWhat + ": " + aText);
  return value;
}

void ApplyFault(TEmulatedInstrument& aInstrument, const std::string& aOption) {
  static const char* kFaults[] = {"silence", "refuse", "slow",        "noise", "bad-checksum", "lowercase-checksum",
                                  "short",   "drop",   "refuse-write"};
  const size_t colon = aOption.find(':');
  const std::string name = aOption.substr(0, colon);
  bool known = false;
  for (const char* fault : kFaults) known = known || name == fault;
  if (!known) throw std::invalid_argument("unknown fault: " + name);
  unsigned requests = 0;
  if (colon != std::string::npos)
    requests = static_cast<unsigned>(Number(aOption.substr(colon + 1), 10, 1000000, "fault count"));
  aInstrument.AddFault(name, requests);
}

const char kUsage[] =
    "Usage: kavex-emu --link serial|udp|tcp|push [options]\n"
    "An instrument of the maker's protocol for tests and trials. The first line of standard\n"
    "output says where it listens (a pseudo-terminal path or host:port); SIGTERM stops it.\n"
    "\n"
    "  --link serial|udp|tcp|push  how it is reached (required); push: it sends its readings\n"
    "                          as JSON documents the way instruments with a Wi-Fi module do\n"
    "  --profile NAME|FILE     a model profile (identification, memory, statistic, clock, write\n"
    "                          hooks), applied before the options below\n"
    "  --port N                UDP/TCP port, 0 (default) picks a free one\n"
    "  --host ADDR             address to listen on (default 127.0.0.1)\n"
    "  --bus-address N         serial bus address (default 1)\n"
    "  --baud N                serial: answer only while the line is set to N baud; requests\n"
    "                          at another speed are logged as \"ignored at SPEED\"\n"
    "  --log-ends              serial: log \"end\" once a request is handled (after its reply)\n"
    "  --id TEXT               identification text\n"
    "  --set MEM:ADDR=HEX      fill memory MEM (R, I, F, P, D) from hexadecimal address ADDR\n"
    "  --fault NAME[:N]        show a fault on the first N requests (all without N): silence,\n"
    "                          refuse, refuse-write (writes only), slow, noise, bad-checksum,\n"
    "                          lowercase-checksum, short, drop\n"
    "  --slow-ms N             delay of the slow fault in milliseconds\n"
    "  --log FILE              append every request to FILE\n"
    "  --push-to HOST:PORT     push: where to send (default 127.0.0.1:16445)\n"
    "  --push-ms N             push: milliseconds between documents (default 1000)\n"
    "  --push-count N          push: documents to send, 0 (default) until stopped\n"
    "  -h, --help              this text\n"
    "  --version               the version\n";

// Thrown for a command line the emulator cannot run with: main prints the usage after it.
struct EUsage : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// The link the instrument answers on, as the command line gives it.
struct TLinkOptions {
  std::string Link;
  std::string Host = "127.0.0.1";
  unsigned long Port = 0, BusAddress = 1, Baud = 0;
  bool LogEnds = false;
  TPushOptions Push;
};

// The value of one option that takes one: the link's or a change of the instrument.
void ApplyOption(const std::string& aOption, const std::string& aValue, TEmulatedInstrument& aInstrument,
                 TLinkOptions& aLink) {
  if (aOption == "--link")
    aLink.Link = aValue;
  else if (aOption == "--port")
    aLink.Port = Number(aValue, 10, 65535, "port");
  else if (aOption == "--host")
    aLink.Host = aValue;
  else if (aOption == "--bus-address")
    aLink.BusAddress = Number(aValue, 10, 65535, "bus address");
  else if (aOption == "--baud")
    aLink.Baud = Number(aValue, 10, 4000000, "baud rate");
  else if (aOption == "--id")
    aInstrument.SetIdentification(aValue);
  else if (aOption == "--set")
    ApplySet(aInstrument, aValue);
  else if (aOption == "--fault")
    ApplyFault(aInstrument, aValue);
  else if (aOption == "--slow-ms")
    aInstrument.SetSlowMs(static_cast<uint32_t>(Number(aValue, 10, 600000, "delay")));
  else if (IsPushOption(aOption)) {
    try {
      ApplyPushOption(aLink.Push, aOption, aValue);
    } catch (const std::invalid_argument& e) {
      throw EUsage(e.what());
    }
  } else if (aOption == "--profile")
    return;
  else if (aOption == "--log") {
    if (!aInstrument.OpenLog(aValue)) throw std::invalid_argument("cannot open log " + aValue);
  } else
    throw EUsage("unknown option " + aOption);
}

// The options after the profile's: each changes the instrument or names its link.
TLinkOptions ApplyOptions(int argc, char** argv, TEmulatedInstrument& aInstrument) {
  TLinkOptions link;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--log-ends") {
      link.LogEnds = true;
      continue;
    }
    static const char* const kOptionsWithValue[] = {"--link",  "--port",    "--host", "--bus-address", "--id",  "--set",
                                                    "--fault", "--slow-ms", "--log",  "--profile",     "--baud"};
    bool known = false;
    for (const char* name : kOptionsWithValue) known = known || option == name;
    known = known || IsPushOption(option);
    if (!known) throw EUsage("unknown option " + option);
    if (i + 1 >= argc) throw EUsage("missing value after " + option);
    ApplyOption(option, argv[++i], aInstrument, link);
  }
  return link;
}

int Run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "-h" || option == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (option == "--version") {
      std::printf("kavex-emu %s\n", VersionString().c_str());
      return 0;
    }
  }
  TEmulatedInstrument instrument;
  // The profile first, whatever its place: the other options change what it gives.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--profile") ApplyProfile(instrument, ReadProfile(argv[i + 1], argv[0]));
  const TLinkOptions link = ApplyOptions(argc, argv, instrument);

  if (pipe2(GStopPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (link.Link == "serial")
    return RunSerialFrontEnd(instrument,
                             {static_cast<uint16_t>(link.BusAddress), static_cast<uint32_t>(link.Baud), link.LogEnds},
                             GStopPipe[0]);
  if (link.Link == "udp") return RunUDPFrontEnd(instrument, link.Host, static_cast<uint16_t>(link.Port), GStopPipe[0]);
  if (link.Link == "tcp") return RunTCPFrontEnd(instrument, link.Host, static_cast<uint16_t>(link.Port), GStopPipe[0]);
  if (link.Link == "push") return RunPushFrontEnd(instrument, link.Host, link.Push, GStopPipe[0]);
  throw EUsage("--link must be serial, udp, tcp or push");
}

}  // namespace

bool PauseUnlessStopped(int aStopFd, uint32_t aMs) {
  pollfd fd{aStopFd, POLLIN, 0};
  return poll(&fd, 1, static_cast<int>(aMs)) == 0;
}

}  // namespace km::emulator

int main(int argc, char** argv) {
  km::RegisterBaseClasses();
  try {
    return km::emulator::Run(argc, argv);
  } catch (const km::emulator::EUsage& e) {
    std::fprintf(stderr, "kavex-emu: %s\n\n%s", e.what(), km::emulator::kUsage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kavex-emu: %s\n", e.what());
    return 2;
  }
}
