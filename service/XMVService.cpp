// Entry of the service program: runs the service in the foreground (as systemd runs services)
// until SIGTERM, SIGINT or SIGHUP, then stops in order and exits 0.
#include "base/LanguageConfigUnit.h"
#include "service/BackupRestoreUnit.h"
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
#include <memory>
#include <optional>
#include <string>
#include <strings.h>
#include <system_error>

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
    "  -install    installs the service as the systemd unit KavexMeroviaService and exits: the unit\n"
    "              runs this program on the configuration folder of the user who installs it (with\n"
    "              -portable the one next to the program), as that user and the folder's group (the\n"
    "              user's own when the user lacks that one); a user who is not root is asked for\n"
    "              administrator rights (pkexec)\n"
    "  -uninstall  stops, disables and removes that unit and exits\n"
    "  -installservice, -uninstallservice  the same in a second process, waited for: its status\n"
    "  -regserver  registers the OPC server, served by this service, for the OPC clients of this\n"
    "              computer (with -portable the service is started with it); -unregserver removes it;\n"
    "              a failure exits 16\n"
    "  -registerserver, -unregisterserver  the same with administrator rights (pkexec when needed)\n"
    "  -silent     no success message\n"
    "  --root=DIR  with -install or -uninstall: DIR stands for /; the unit file, its enable link and\n"
    "              the link locks' folder entry (etc/tmpfiles.d/kavexmerovia.conf) are written or\n"
    "              removed under DIR, and nothing else is done\n"
    "  --folder=DIR  with -install: the configuration folder the service works on (a folder named\n"
    "              kavexmerovia), instead of the installing user's\n"
    "  -version    prints the version and exits (also --version)\n"
    "  -help, -h, -?  prints these switches and exits (also --help)\n";

enum class TArguments { taRun, taHelp, taVersion, taRefused };

// The long options that take a value.
const char* const kValueOptions[] = {"--root", "--folder"};

// The scratch root of an install or uninstall: --root=DIR, --root DIR, else $KM_SERVICE_ROOT.
std::string ServiceRoot() {
  if (const std::optional<std::string> root = km::FindCmdLineValue("--root")) return *root;
  const char* root = std::getenv("KM_SERVICE_ROOT");
  return root ? root : "";
}

km::TServiceInstallOptions ServiceInstallOptions() {
  km::TServiceInstallOptions options;
  options.Root = ServiceRoot();
  options.Silent = km::FindCmdLineSwitch("silent");
  options.Portable = km::FindCmdLineSwitch("portable");
  options.Folder = km::FindCmdLineValue("--folder").value_or("");
  return options;
}

// A long option with its value: true, and i moved past the value when it stands apart.
bool SkipValueOption(int argc, char** argv, int& i) {
  const std::string arg = argv[i];
  for (const std::string option : kValueOptions) {
    if (arg.rfind(option + "=", 0) == 0) return true;
    if (arg == option && i + 1 < argc) {
      ++i;
      return true;
    }
  }
  return false;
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
    if (SkipValueOption(argc, argv, i)) continue;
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

// What ends a start: a thread the system refused (a task limit) is said to be one, whichever
// thread of the start it was.
std::string StartFailureText(const std::exception& aError) {
  const auto* system = dynamic_cast<const std::system_error*>(&aError);
  if (system && system->code() == std::errc::resource_unavailable_try_again)
    return km::TKavexMeroviaService::ThreadRefusedText(aError.what());
  return aError.what();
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
  if (km::FindCmdLineSwitch("installservice")) return km::RunasInstallService(ServiceInstallOptions());
  if (km::FindCmdLineSwitch("uninstallservice")) return km::RunasUninstallService(ServiceInstallOptions());
  if (const int code = km::RunXMVOPCCOMServerSwitches(true); code >= 0) return code;
  if (km::FindCmdLineSwitch("install") || km::FindCmdLineSwitch("uninstall")) {
    try {
      km::SelectStartupLanguage();
    } catch (const std::exception&) {
      // The messages then keep the locale's language.
    }
    return km::FindCmdLineSwitch("install") ? km::InstallService(ServiceInstallOptions())
                                            : km::UninstallService(ServiceInstallOptions());
  }

  // A restore cut short is finished, or put back, before any file of the folder is read.
  const km::TRestoreRecovery recovery = km::RecoverInterruptedRestore();
  try {
    km::SelectStartupLanguage();
  } catch (const std::exception& e) {
    // Nothing has started yet: say why in the language chosen so far and stop.
    std::fprintf(stderr, "XMVService: %s\n", e.what());
    return 1;
  }
  if (const std::string text = km::RestoreOldFilesRemovedText(recovery); !text.empty())
    std::fprintf(stderr, "XMVService: %s\n", text.c_str());
  if (const std::string text = km::RestoreRecoveryText(recovery); !text.empty()) {
    std::fprintf(stderr, "XMVService: %s\n", text.c_str());
    // Nothing may run on a folder half the old configuration and half the archive's.
    if (recovery.Outcome == km::TRestoreRecovery::TOutcome::Refused) return 1;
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
  std::unique_ptr<km::TServiceStopSignals> stopSignals;
  try {
    stopSignals = std::make_unique<km::TServiceStopSignals>([&service] { service.Terminate(); });
  } catch (const std::system_error& e) {
    // A task limit that leaves no room for the thread that takes the stop signals: nothing has
    // started, and a service nobody could stop in order must not start.
    std::fprintf(stderr, "XMVService: %s\n", StartFailureText(e).c_str());
    return 1;
  }

  try {
    service.ServiceStart();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "XMVService: %s\n", StartFailureText(e).c_str());
    return 1;
  }
  // A stop asked during the start cut it short: nothing runs that could be said to have started.
  if (!service.Terminated())
    std::fprintf(stderr, "%s\n", km::TKavexMeroviaService::StartedText(km::VersionString()).c_str());
  service.ServiceExecute();
  service.ServiceStop();
  return 0;
}
