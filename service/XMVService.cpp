// Entry of the service program: runs the service in the foreground (as systemd runs services)
// until SIGTERM, SIGINT or SIGHUP, then stops in order and exits 0.
#include "base/LanguageConfigUnit.h"
#include "base/VersionUnit.h"
#include "pictures/ui/OffscreenPicturesUnit.h"
#include "pictures/ui/PicturesRegistrationUnit.h"
#include "platform/AllocatorSettings.h"
#include "platform/CommandLine.h"
#include "service/KavexMeroviaServiceUnit.h"
#include "service/ServiceInstallUnit.h"
#include "service/ServiceRegistrationUnit.h"
#include "service/ServiceStopSignalsUnit.h"
#include "statistics/ChartStatisticFrameUnit.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <strings.h>

namespace {

// The switches this program acts on; anything else is refused rather than ignored, so that a
// mistyped switch in a unit file never starts the service with settings nobody asked for.
const char* const kSwitches[] = {"portable",
                                 "russian",
                                 "english",
                                 "version",
                                 "help",
                                 "h",
                                 "?",
                                 "install",
                                 "uninstall",
                                 "silent",
                                 "installservice",
                                 "uninstallservice",
                                 "registerserver",
                                 "unregisterserver",
                                 "regserver",
                                 "unregserver"};

const char kUsage[] =
    "Usage: XMVService [switches]\n"
    "Runs the acquisition service in the foreground until SIGTERM or SIGINT.\n"
    "Switches, with \"-\" or \"/\" in front and in any case:\n"
    "  -portable   the configuration folder is the one next to the program\n"
    "  -russian    Russian texts\n"
    "  -english    English texts\n"
    "  -install    installs the service as the systemd unit KavexMeroviaService (with -portable the\n"
    "              service uses the configuration folder next to the program) and exits\n"
    "  -uninstall  stops, disables and removes that unit and exits\n"
    "  -regserver  registers the OPC server, served by this service, for the OPC clients of this\n"
    "              computer (with -portable the service is started with it); -unregserver removes it;\n"
    "              a failure exits 16\n"
    "  -registerserver, -unregisterserver  the same with administrator rights (pkexec when needed)\n"
    "  -silent     no success message\n"
    "  --root=DIR  with -install or -uninstall: DIR stands for / (the unit file and links only)\n"
    "  -version    prints the version and exits (also --version)\n"
    "  -help, -h, -?  prints these switches and exits (also --help)\n";

enum class TArguments { taRun, taHelp, taVersion, taRefused };

// The scratch root of an install or uninstall: --root=DIR, --root DIR, else $KM_SERVICE_ROOT.
std::string ServiceRoot(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--root=", 0) == 0) return arg.substr(7);
    if (arg == "--root" && i + 1 < argc) return argv[i + 1];
  }
  const char* root = std::getenv("KM_SERVICE_ROOT");
  return root ? root : "";
}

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
    if (arg.rfind("--root=", 0) == 0) continue;
    if (arg == "--root" && i + 1 < argc) {
      ++i;  // its value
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
    case TArguments::taHelp: return 0;
    case TArguments::taRefused: return 2;
    case TArguments::taVersion: std::printf("XMVService %s\n", km::VersionString().c_str()); return 0;
    case TArguments::taRun: break;
  }
  // Only the first of these is acted on.
  if (km::FindCmdLineSwitch("installservice"))
    return km::RunasInstallService(km::FindCmdLineSwitch("silent"), km::FindCmdLineSwitch("portable")) ? 0 : 1;
  if (km::FindCmdLineSwitch("uninstallservice"))
    return km::RunasUninstallService(km::FindCmdLineSwitch("silent")) ? 0 : 1;
  if (const int code = km::RunXMVOPCCOMServerSwitches(true); code >= 0) return code;
  if (km::FindCmdLineSwitch("install") || km::FindCmdLineSwitch("uninstall")) {
    try {
      km::SelectStartupLanguage();
    } catch (const std::exception&) {
      // The messages then keep the locale's language.
    }
    km::TServiceInstallOptions options;
    options.Root = ServiceRoot(argc, argv);
    options.Silent = km::FindCmdLineSwitch("silent");
    options.Portable = km::FindCmdLineSwitch("portable");
    return km::FindCmdLineSwitch("install") ? km::InstallService(options) : km::UninstallService(options);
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
  km::ApplyProgramAllocatorSettings();
  // The service's windows are shown nowhere: a chart keeps what its pictures show, a grid makes its
  // reports from the stored rows and keeps none.
  km::SetChartWindowsDrawnAsPicturesOnly(true);
  km::SetGridWindowsShownNowhere(true);

  // The windows' pictures are drawn by the desktop's own routines on the offscreen platform.
  km::RegisterPicturesClasses();
  km::TOffscreenPictures pictures(argc, argv);

  km::TKavexMeroviaService service;
  km::TServiceStopSignals stopSignals([&service] { service.Terminate(); });

  try {
    service.ServiceStart();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "XMVService: %s\n", e.what());
    return 1;
  }
  // A stop asked during the start cut it short: nothing runs that could be said to have started.
  if (!service.Terminated()) std::fprintf(stderr, "XMVService %s started\n", km::VersionString().c_str());
  service.ServiceExecute();
  service.ServiceStop();
  return 0;
}
