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

int main(int argc, char** argv) {
  km::RegisterServiceClasses();
  km::SetCommandLine(argc, argv);
  if (km::FindCmdLineSwitch("version")) {
    std::printf("XMVService %s\n", km::VersionString().c_str());
    return 0;
  }
  km::SelectStartupLanguage();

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
