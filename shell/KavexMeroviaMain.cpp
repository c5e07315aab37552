// The desktop program's run: the switches, the splash, the main window and its event loop; the
// main window's end runs the ordered stop before the program exits.
#include "shell/KavexMeroviaMain.h"

#include "base/VersionUnit.h"
#include "dialogs/ui/DialogsUiRegistrationUnit.h"
#include "navigation/ui/NavigationUiRegistrationUnit.h"
#include "platform/AllocatorSettings.h"
#include "platform/CommandLine.h"
#include "platform/NamedMutex.h"
#include "platform/OpenFileLimit.h"
#include "servers/XMVOPCCOMServerUnit.h"
#include "service/ServiceStopSignalsUnit.h"
#include "shell/MainFormUnit.h"
#include "shell/ShellRegistrationUnit.h"
#include "shell/SplashFormUnit.h"
#include "statistics/ui/StatisticFrameViewUnit.h"
#include "statistics/ui/StatisticsUiRegistrationUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/StopRequest.h"
#include "model/UserDialogsInterfaceUnit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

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

// A stop request finds the program perhaps inside a modal box (a start failure's message, the
// exit question, a settings dialog) or with a menu open: menus close and boxes are answered as if
// cancelled, so nothing is left on the screen while the stop runs.
void CloseOpenWindows() {
  // Bounded: a popup that refused to close would otherwise be met again.
  for (int i = 0; i < 16; ++i) {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) break;
    popup->close();
  }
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

// Measuring the start: with KM_REPORT_FIRST_PAINT set, the first time the main window is painted
// the program writes "first paint <CLOCK_MONOTONIC nanoseconds>" to its standard error, once the
// whole window (its tabs and their windows included) went to the screen. Without the variable no
// filter is installed, so it costs nothing.
class TFirstPaintReport : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override {
    if (aEvent->type() == QEvent::Paint) {
      aWatched->removeEventFilter(this);
      // The widgets below are painted in the same pass, and the pass flushed, before a posted
      // call runs.
      QTimer::singleShot(0, this, [this] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::fprintf(stderr, "first paint %lld\n",
                     static_cast<long long>(now.tv_sec) * 1000000000LL + static_cast<long long>(now.tv_nsec));
        std::fflush(stderr);
        deleteLater();
      });
    }
    return false;
  }
};

void ReportFirstPaint(QWidget& aWindow) {
  if (const char* report = std::getenv("KM_REPORT_FIRST_PAINT"); report && *report)
    aWindow.installEventFilter(new TFirstPaintReport(&aWindow));
}

int64_t MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Measuring how free the main thread is: with KM_REPORT_TIMER_LATENESS set, a 100 ms timer of the
// main thread writes "timer late <microseconds>" to the standard error each time it fires, how
// long after its due time it ran. Each is set anew when it ran, so one late turn counts once.
class TTimerLatenessReport : public QObject {
 public:
  explicit TTimerLatenessReport(QObject* aParent) : QObject(aParent) { Arm(); }

 private:
  static constexpr int kInterval = 100;
  int64_t FDue = 0;
  void Arm() {
    FDue = MonotonicMicroseconds() + kInterval * 1000;
    QTimer::singleShot(kInterval, Qt::PreciseTimer, this, [this] {
      std::fprintf(stderr, "timer late %lld\n",
                   static_cast<long long>(std::max<int64_t>(MonotonicMicroseconds() - FDue, 0)));
      std::fflush(stderr);
      Arm();
    });
  }
};

void ReportTimerLateness(QObject& aOwner) {
  if (const char* report = std::getenv("KM_REPORT_TIMER_LATENESS"); report && *report)
    new TTimerLatenessReport(&aOwner);
}

// Reading what the statistics windows show: with KM_REPORT_STATISTIC_WINDOWS set, every 200 ms
// the main thread writes "window <shown text>" to the standard error for each statistics window
// whose shown text (its caption, period edits, glow and rows, summary or plot, read from its
// widgets) changed since it last wrote it.
class TStatisticWindowsReport : public QObject {
 public:
  explicit TStatisticWindowsReport(QObject* aParent) : QObject(aParent) {
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { Report(); });
    timer->start(200);
  }

 private:
  void Report() {
    std::vector<std::string> now = km::StatisticWindowsShown();
    for (const std::string& line : now)
      if (std::find(FLast.begin(), FLast.end(), line) == FLast.end()) std::fprintf(stderr, "window %s\n", line.c_str());
    std::fflush(stderr);
    FLast = std::move(now);
  }
  std::vector<std::string> FLast;
};

void ReportStatisticWindows(QObject& aOwner) {
  if (const char* report = std::getenv("KM_REPORT_STATISTIC_WINDOWS"); report && *report)
    new TStatisticWindowsReport(&aOwner);
}

// What the environment asks the program to report on its standard error (KM_REPORT_...).
void StartReports(QWidget& aMainWindow) {
  ReportFirstPaint(aMainWindow);
  ReportTimerLateness(aMainWindow);
  ReportStatisticWindows(aMainWindow);
}

void PrepareProcess() {
  // A desktop session's soft limit of 1024 open files leaves most of a thousand devices without
  // their database, and the toolkit aborts when it finds no descriptor left.
  if (const std::string refused = km::RaiseOpenFileLimit(); !refused.empty())
    std::fprintf(stderr, "KavexMerovia: %s\n", refused.c_str());
  // Before Qt starts threads: every thread inherits the blocked stop signals.
  km::TServiceStopSignals::Block();
  std::signal(SIGPIPE, SIG_IGN);
  km::ApplyProgramAllocatorSettings();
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

  PrepareProcess();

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
    StartReports(*mainForm);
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
      CloseOpenWindows();
      if (mainForm) mainForm->Terminate();
      // Ends every event loop of the main thread, the nested ones of a question, a dialog or a
      // menu included, and any loop begun after it returns at once: the code that waited in them
      // unwinds, whatever it does with its answer, and the main loop ends.
      QCoreApplication::exit(0);
    });
  });
  // Once the loops ended no box may wait for an answer: the stop is not the operator's, nobody
  // would answer, and a box after the loops would hold the stop for good.
  auto endStop = [&] {
    if (stopAsked) km::SetUserDialogs(nullptr);
    mainForm.reset();  // the ordered stop
    km::UninstallQtServices();
  };

  if (km::FindCmdLineSwitch("nosplash")) {
    createMainForm();
    // The main loop is not running yet: a stop taken in a box of the start ends here.
    if (stopAsked) {
      endStop();
      return 0;
    }
  } else {
    auto* splash = new km::TLoaderSplashForm([&] {
      if (!stopAsked) createMainForm();
    });
    splash->show();
  }
  const int status = application.exec();
  endStop();
  return status;
}

}  // namespace km
