// Entry of the service program: runs the service in the foreground (as systemd runs services)
// until SIGTERM or SIGINT, then stops in order and exits 0.
#include "base/LanguageConfigUnit.h"
#include "base/VersionUnit.h"
#include "platform/CommandLine.h"
#include "service/KavexMeroviaServiceUnit.h"
#include "service/ServiceRegistrationUnit.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

int main(int argc, char** argv) {
  km::RegisterServiceClasses();
  km::SetCommandLine(argc, argv);
  if (km::FindCmdLineSwitch("version")) {
    std::printf("XMVService %s\n", km::VersionString().c_str());
    return 0;
  }
  km::SelectStartupLanguage();

  // Every thread started from here on inherits the blocked signals; one thread waits for them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  km::TKavexMeroviaService service;
  std::thread signalWaiter([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    service.Terminate();
  });
  signalWaiter.detach();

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
