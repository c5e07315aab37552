// Entry of the service program: runs the service in the foreground (as systemd runs services)
// until SIGTERM, SIGINT or SIGHUP, then stops in order and exits 0.
#include "base/LanguageConfigUnit.h"
#include "base/VersionUnit.h"
#include "platform/CommandLine.h"
#include "service/KavexMeroviaServiceUnit.h"
#include "service/ServiceRegistrationUnit.h"
#include "service/ServiceStopSignalsUnit.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <strings.h>

namespace {

// The switches this program acts on; anything else is refused rather than ignored, so that a
// mistyped switch in a unit file never starts the service with settings nobody asked for.
const char* const kSwitches[] = {"portable", "russian", "english", "version", "help", "h", "?"};

const char kUsage[] =
    "Usage: XMVService [switches]\n"
    "Runs the acquisition service in the foreground until SIGTERM or SIGINT.\n"
    "Switches, with \"-\" or \"/\" in front and in any case:\n"
    "  -portable   the configuration folder is the one next to the program\n"
    "  -russian    Russian texts\n"
    "  -english    English texts\n"
    "  -version    prints the version and exits (also --version)\n"
    "  -help, -h, -?  prints these switches and exits (also --help)\n";

enum class TArguments { taRun, taHelp, taVersion, taRefused };

TArguments CheckArguments(int argc, char** argv) {
  bool help = false, version = false;
  std::string refused;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // The GNU long forms every Linux user tries first.
    if (strcasecmp(arg.c_str(), "--help") == 0) {
      help = true;
      continue;
    }
    if (strcasecmp(arg.c_str(), "--version") == 0) {
      version = true;
      continue;
    }
    bool known = false;
    if (arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/'))
      for (const char* name : kSwitches)
        if (strcasecmp(arg.c_str() + 1, name) == 0) known = true;
    if (!known) {
      if (refused.empty()) refused = arg;
      continue;
    }
    if (strcasecmp(arg.c_str() + 1, "help") == 0 || strcasecmp(arg.c_str() + 1, "h") == 0 || arg.substr(1) == "?")
      help = true;
    if (strcasecmp(arg.c_str() + 1, "version") == 0) version = true;
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return TArguments::taHelp;
  }
  if (!refused.empty()) {
    std::fprintf(stderr, "XMVService: unknown switch \"%s\"\n%s", refused.c_str(), kUsage);
    return TArguments::taRefused;
  }
  return version ? TArguments::taVersion : TArguments::taRun;
}

}  // namespace

int main(int argc, char** argv) {
  km::RegisterServiceClasses();
  km::SetCommandLine(argc, argv);
  switch (CheckArguments(argc, argv)) {
    case TArguments::taHelp:
      return 0;
    case TArguments::taRefused:
      return 2;
    case TArguments::taVersion:
      std::printf("XMVService %s\n", km::VersionString().c_str());
      return 0;
    case TArguments::taRun:
      break;
  }
  try {
    km::SelectStartupLanguage();
  } catch (const std::exception& e) {
    // Nothing has started yet: say why in the language chosen so far and stop.
    std::fprintf(stderr, "XMVService: %s\n", e.what());
    return 1;
  }

  // Every thread started from here on inherits the blocked stop signals; one thread takes them
  // and is joined before the service goes.
  km::TServiceStopSignals::Block();
  std::signal(SIGPIPE, SIG_IGN);

  km::TKavexMeroviaService service;
  km::TServiceStopSignals stopSignals([&service] { service.Terminate(); });

  try {
    service.ServiceStart();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "XMVService: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "XMVService %s started\n", km::VersionString().c_str());
  service.ServiceExecute();
  service.ServiceStop();
  return 0;
}
