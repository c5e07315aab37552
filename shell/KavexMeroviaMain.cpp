// The desktop program's run: the switches, the splash, the main window and its event loop; the
// main window's end runs the ordered stop before the program exits.
#include "shell/KavexMeroviaMain.h"

#include "base/VersionUnit.h"
#include "dialogs/ui/DialogsUiRegistrationUnit.h"
#include "navigation/ui/NavigationUiRegistrationUnit.h"
#include "platform/CommandLine.h"
#include "platform/NamedMutex.h"
#include "servers/XMVOPCCOMServerUnit.h"
#include "service/ServiceStopSignalsUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/ShellRegistrationUnit.h"
#include "shell/SplashFormUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/StopRequest.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include <csignal>
#include <malloc.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <strings.h>

namespace {

const char* const kSwitches[] = {"portable",  "russian",    "english", "nosplash", "dumpstatistic",  "version",
                                 "help",      "h",          "?",       "silent",   "registerserver", "unregisterserver",
                                 "regserver", "unregserver"};

const char kUsage[] =
    "Usage: KavexMerovia [switches]\n"
    "The desktop program. Switches, with \"-\" or \"/\" in front and in any case:\n"
    "  -portable       the configuration folder is the one next to the program\n"
    "  -russian        Russian texts; -english English texts (English wins when both are given)\n"
    "  -nosplash       no start picture\n"
    "  -dumpstatistic  statistics downloaded from instruments are also saved raw\n"
    "  -regserver      registers the OPC server for the OPC clients of this computer; -unregserver\n"
    "                  removes it; -registerserver, -unregisterserver the same with administrator\n"
    "                  rights (pkexec when needed); -silent no message; a failure exits 16\n"
    "  -version        prints the version and exits (also --version)\n"
    "  -help, -h, -?   prints these switches and exits (also --help)\n";

bool Is(const std::string& aArg, const char* aName) {
  return aArg.size() >= 2 && (aArg[0] == '-' || aArg[0] == '/') && strcasecmp(aArg.c_str() + 1, aName) == 0;
}

// A stop request finds the program perhaps inside a modal box (a start failure's message, a
// question): the box is answered as if cancelled, so its loop ends and the stop goes on.
void CloseModalBoxes() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->isVisible() || !widget->isModal()) continue;
    if (auto* dialog = qobject_cast<QDialog*>(widget))
      dialog->done(QDialog::Rejected);
    else
      widget->close();
  }
}

// The switches that only print something: answered before anything starts.
bool AnswersAtOnce(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (strcasecmp(arg.c_str(), "--help") == 0 || Is(arg, "help") || Is(arg, "h") || Is(arg, "?")) {
      std::fputs(kUsage, stdout);
      return true;
    }
    if (strcasecmp(arg.c_str(), "--version") == 0 || Is(arg, "version")) {
      std::printf("KavexMerovia %s\n", km::VersionString().c_str());
      return true;
    }
  }
  return false;
}

// Qt has taken its own options (-platform, -style, ...) out; anything else unknown is refused
// rather than ignored.
bool RefusesUnknownSwitch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    bool known = false;
    for (const char* name : kSwitches) known = known || Is(argv[i], name);
    if (!known) {
      std::fprintf(stderr, "KavexMerovia: unknown switch \"%s\"\n%s", argv[i], kUsage);
      return true;
    }
  }
  return false;
}

}  // namespace

namespace km {

int KavexMeroviaMain(int argc, char** argv, std::function<void(TMainForm&)> aOnShown) {
  if (AnswersAtOnce(argc, argv)) return 0;
  km::SetCommandLine(argc, argv);
  // The dialog libraries above the shell make the shell's registration first.
  km::RegisterNavigationUiClasses();
  km::RegisterStatisticsUiClasses();
  km::RegisterDialogsUiClasses();
  // The OPC server's registration runs before anything else starts, and ends the program.
  if (const int code = km::RunXMVOPCCOMServerSwitches(false); code >= 0) return code;
  // Tests give each run a lock folder of its own (the single-instance lock lives there too).
  if (const char* folder = std::getenv("KM_LOCK_FOLDER"); folder && *folder) km::SetNamedMutexFolder(folder);

  // Before Qt starts threads: every thread inherits the blocked stop signals.
  km::TServiceStopSignals::Block();
  std::signal(SIGPIPE, SIG_IGN);
  // Blocks of a mebibyte and more (a grid's rows, an answer of many rows, a picture) come from the
  // system and go back to it when freed, whatever size was freed before: a large web answer or
  // report does not leave the program holding its peak.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);

  QApplication application(argc, argv);
  if (RefusesUnknownSwitch(argc, argv)) return 2;
  application.setQuitOnLastWindowClosed(false);
  auto dispatcher = km::InstallQtServices();

  std::unique_ptr<km::TMainForm> mainForm;
  bool stopAsked = false;
  auto createMainForm = [&] {
    km::TMainFormOptions options;
    // The window has agreed to close: the loop ends without asking the other windows again
    // (quit() would, and an operation's progress window refuses, which would cancel the end).
    options.OnClosed = [] { QCoreApplication::exit(0); };
    mainForm = std::make_unique<km::TMainForm>(std::move(options));
    // A stop asked while the start showed a box: the window is not shown, the program ends.
    if (stopAsked) {
      QCoreApplication::exit(0);
      return;
    }
    mainForm->show();
    if (aOnShown)
      km::MainThread().Queue([&] {
        if (mainForm) aOnShown(*mainForm);
      });
  };
  km::TServiceStopSignals stopSignals([&] {
    // At once, from the signal's thread: work queued for the main thread ahead of the stop gives
    // up instead of running (a picture a web client asked for), and so do waits that end on a
    // stop.
    km::RequestProcessStop();
    km::MainThread().Queue([&] {
      stopAsked = true;
      CloseModalBoxes();
      if (mainForm)
        mainForm->Terminate();
      else
        QCoreApplication::exit(0);
    });
  });

  if (km::FindCmdLineSwitch("nosplash")) {
    createMainForm();
    // The main loop is not running yet: a stop taken in a box of the start ends here.
    if (stopAsked) {
      mainForm.reset();
      km::UninstallQtServices();
      return 0;
    }
  } else {
    auto* splash = new km::TLoaderSplashForm([&] {
      if (!stopAsked) createMainForm();
    });
    splash->show();
  }
  const int status = application.exec();
  mainForm.reset();  // the ordered stop
  km::UninstallQtServices();
  return status;
}

}  // namespace km
