// The desktop program started through its real entry (its switches, its language choice, its main
// window), each run in a child process of its own, offscreen: the texts of the main window, its
// menus and its status bar are in the language the start chose, whichever way it was chosen.
#include "platform/InstanceLock.h"
#include "platform/NamedMutex.h"
#include "shell/KavexMeroviaMain.h"
#include "shell/MainFormUnit.h"
#include "shell/ServiceDaemonCommandsUnit.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ReportingChild.h"
#include "tests/support/SanitizerReport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace km {
namespace {

using namespace std::chrono_literals;

void AddMenuTexts(const QMenu& aMenu, std::vector<std::string>& aTexts) {
  for (QAction* action : aMenu.actions()) {
    if (action->isSeparator()) continue;
    aTexts.push_back(action->text().toStdString());
    if (action->menu()) AddMenuTexts(*action->menu(), aTexts);
  }
}

// One line per text: "bar:" the bar's menu titles, "text:" every other text a person reads.
std::string WindowTexts(TMainForm& aForm) {
  std::ostringstream out;
  std::vector<std::string> texts{aForm.windowTitle().toStdString()};
  for (QAction* action : aForm.menuBar()->actions()) {
    out << "bar:" << action->text().toStdString() << "\n";
    if (action->menu()) AddMenuTexts(*action->menu(), texts);
  }
  for (const QWidget* widget : aForm.findChildren<QWidget*>()) {
    texts.push_back(widget->toolTip().toStdString());
    if (auto* label = qobject_cast<const QLabel*>(widget)) texts.push_back(label->text().toStdString());
  }
  for (const std::string& text : texts)
    if (!text.empty()) out << "text:" << text << "\n";
  return out.str();
}

struct TDesktopRun {
  std::string Texts;
  std::string StandardError;
  int ExitCode = -1;
};

// What the child does with its shown main window: it reports a text through aDone, which closes
// the window, at once or later.
using TLook = std::function<void(TMainForm& aForm, std::function<void(const std::string&)> aDone)>;

struct TDesktopStart {
  std::vector<std::string> Switches;
  std::string Locale = "ru_RU.UTF-8";
  // The configuration folder's "language.ini" when not empty.
  std::string LanguageIni;
  // Environment set in the child beside the usual ones ("PATH" is put before the inherited one).
  std::vector<std::pair<std::string, std::string>> Environment;
  bool Splash = false;
  TLook Look = [](TMainForm& aForm, std::function<void(const std::string&)> aDone) { aDone(WindowTexts(aForm)); };
};

// In the child: the run's environment, then the program's entry; never returns. aReportFd gets
// what aStart.Look reports.
[[noreturn]] void RunEntryInChild(const TDesktopStart& aStart, const std::string& aData, const std::string& aLocks,
                                  const std::string& aErrors, int aReportFd) {
  const int errorFd = open(aErrors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (errorFd >= 0) dup2(errorFd, STDERR_FILENO);
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) unsetenv(name);
  setenv("LANG", aStart.Locale.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_DATA_HOME", aData.c_str(), 1);
  setenv("HOME", aData.c_str(), 1);
  setenv("KM_LOCK_FOLDER", aLocks.c_str(), 1);
  for (const auto& [name, value] : aStart.Environment) {
    const char* old = std::getenv(name.c_str());
    setenv(name.c_str(), (name == "PATH" && old ? value + ":" + old : value).c_str(), 1);
  }
  std::vector<std::string> args{"KavexMerovia"};
  if (!aStart.Splash) args.push_back("-nosplash");
  args.insert(args.end(), aStart.Switches.begin(), aStart.Switches.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const TLook look = aStart.Look;
  const int code = KavexMeroviaMain(static_cast<int>(args.size()), argv.data(), [aReportFd, look](TMainForm& aForm) {
    look(aForm, [aReportFd, &aForm](const std::string& aTexts) {
      (void)!write(aReportFd, aTexts.data(), aTexts.size());
      close(aReportFd);
      aForm.Terminate();
    });
  });
  _exit(code);
}

// Runs the program's entry in a child with the switches and the locale given and a configuration
// folder of its own; the child's standard error goes to a file the result holds, and a sanitizer's
// report there fails the test.
TDesktopRun RunDesktop(const TDesktopStart& aStart) {
  test::TTempFolder data, locks;
  if (!aStart.LanguageIni.empty()) {
    std::filesystem::create_directories(data.File("kavexmerovia"));
    std::ofstream(data.File("kavexmerovia/language.ini")) << aStart.LanguageIni;
  }
  const std::string errors = data.File("stderr.txt");
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    RunEntryInChild(aStart, data.Path(), locks.Path(), errors, pipeFds[1]);
  }
  close(pipeFds[1]);
  TDesktopRun run;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  char buffer[4096];
  for (;;) {
    pollfd readable{pipeFds[0], POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms || poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    run.Texts.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  // Nothing is asked of it: it is only reaped, and killed should it hang.
  run.ExitCode = test::StopChildProcess(pid, 0, 60s);
  std::ifstream in(errors);
  run.StandardError.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  test::ExpectNoSanitizerReport("the desktop program's entry", run.StandardError);
  return run;
}

std::vector<std::string> Lines(const std::string& aTexts, const std::string& aKind) {
  std::vector<std::string> lines;
  std::istringstream in(aTexts);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(aKind + ":", 0) == 0) lines.push_back(line.substr(aKind.size() + 1));
  return lines;
}

// UTF-8 Cyrillic letters start with the bytes 0xD0 or 0xD1.
bool HasCyrillic(const std::string& aText) {
  return aText.find('\xD0') != std::string::npos || aText.find('\xD1') != std::string::npos;
}

// The hidden "additional" menu included.
const std::vector<std::string> kEnglishBar{"XMV+", "Configuration", "Additional", "New form", "View", "Help"};
const std::vector<std::string> kRussianBar{"XMV+",       "Конфигурация", "Дополнительные действия",
                                           "Новое окно", "Вид",          "Помощь"};

struct TStartCase {
  const char* Name;
  std::vector<std::string> Switches;
  std::string Locale;
  std::string LanguageIni;
  bool English;
};

void PrintTo(const TStartCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }

class DesktopStartLanguage : public ::testing::TestWithParam<TStartCase> {};

TEST_P(DesktopStartLanguage, EveryTextOfTheMainWindowIsInTheChosenLanguage) {
  const TStartCase& c = GetParam();
  const TDesktopRun run = RunDesktop({.Switches = c.Switches, .Locale = c.Locale, .LanguageIni = c.LanguageIni});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(Lines(run.Texts, "bar"), c.English ? kEnglishBar : kRussianBar) << run.Texts;
  if (!c.English) return;
  for (const std::string& text : Lines(run.Texts, "text")) {
    // The language menu names each language in itself.
    if (text != "Русский") {
      EXPECT_FALSE(HasCyrillic(text)) << text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopStartLanguage,
    ::testing::Values(
        TStartCase{"EnglishSwitch", {"-english"}, "ru_RU.UTF-8", "", true},
        TStartCase{"EnglishSwitchInAnyCaseWinsOverRussian", {"-russian", "/ENGLISH"}, "ru_RU.UTF-8", "", true},
        TStartCase{"EnglishKeptInLanguageIni", {}, "ru_RU.UTF-8", "[LanguageManager]\nLanguage=1\n", true},
        TStartCase{"EnglishLocale", {}, "en_US.UTF-8", "", true},
        TStartCase{"RussianLocale", {}, "ru_RU.UTF-8", "", false},
        TStartCase{"RussianSwitchOverEnglishLocale", {"-russian"}, "en_GB.UTF-8", "", false},
        TStartCase{"RussianKeptOverEnglishLocale", {}, "en_US.UTF-8", "[LanguageManager]\nLanguage=0\n", false}),
    [](const ::testing::TestParamInfo<TStartCase>& aInfo) { return aInfo.param.Name; });

// A stand-in for systemctl: logs each call; aScript answers it.
std::string FakeSystemctl(const test::TTempFolder& aFolder, const std::string& aScript) {
  std::filesystem::create_directories(aFolder.File("bin"));
  const std::string file = aFolder.File("bin/systemctl");
  std::ofstream(file) << "#!/bin/sh\necho \"$*\" >> \"" << aFolder.File("systemctl.log") << "\"\n" << aScript;
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  return aFolder.File("bin");
}

std::string ReadFile(const std::string& aFile) {
  std::ifstream in(aFile);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* const kServiceItems[] = {"ServiceDaemonStartMenuItem", "ServiceDaemonStopMenuItem",
                                     "ServiceDaemonActivateMenuItem", "ServiceDaemonDeactivateMenuItem"};

// Without systemd the start asks once, the service commands say why they are off, and the window
// prints nothing more while it lives (its status timer runs every 2 s); the splash does not fade
// where the platform has no window opacity.
TEST(DesktopStart, WithoutSystemdAsksOnceAndPrintsNothingMore) {
  test::TTempFolder fake;
  const std::string bin =
      FakeSystemctl(fake,
                    "echo \"System has not been booted with systemd as init system (PID 1). Can't operate.\" >&2\n"
                    "echo offline\nexit 1\n");
  TDesktopStart start;
  start.Splash = true;
  start.Switches = {"-english"};
  start.Environment = {{"PATH", bin}};
  start.Look = [](TMainForm& aForm, std::function<void(const std::string&)> aDone) {
    const off_t printed = lseek(STDERR_FILENO, 0, SEEK_CUR);
    emit aForm.Menu("ServiceDaemonMenuItem")->aboutToShow();
    std::string texts;
    for (const char* item : kServiceItems) {
      QAction* action = aForm.MenuItem(item);
      texts += std::string(item) + (action->isEnabled() ? " on " : " off ") + action->toolTip().toStdString() + "\n";
    }
    QTimer::singleShot(6500, &aForm, [=] {
      aDone(texts + "printed:" + std::to_string(lseek(STDERR_FILENO, 0, SEEK_CUR) - printed) + "\n");
    });
  };
  const TDesktopRun run = RunDesktop(start);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(ReadFile(fake.File("systemctl.log")), "is-system-running\n");
  for (const char* item : kServiceItems)
    EXPECT_NE(
        run.Texts.find(std::string(item) +
                       " off Services are not available: the systemd service manager is not running (System has not "
                       "been booted with systemd as init system (PID 1). Can't operate.)"),
        std::string::npos)
        << run.Texts;
  EXPECT_NE(run.Texts.find("printed:0\n"), std::string::npos) << run.Texts << run.StandardError;
  EXPECT_EQ(run.StandardError.find("opacity"), std::string::npos) << run.StandardError;
}

// From the build tree the desktop program finds the service program in the service's folder, and
// "install the service" reaches the service manager (a stand-in, on a scratch root) with a unit
// that runs the service on the desktop program's configuration folder, as its user.
TEST(DesktopStart, InstallsTheServiceFromTheBuildTree) {
  EXPECT_EQ(ServiceProgramFile(KM_BINARY_DIR "/shell/KavexMerovia"), KM_BINARY_DIR "/service/XMVService");
  test::TTempFolder fake, root;
  const std::string bin = FakeSystemctl(fake, "case \"$1\" in is-system-running) echo running;; esac\nexit 0\n");
  const std::string log = fake.File("systemctl.log");
  TDesktopStart start;
  start.Environment = {{"PATH", bin}, {"KM_SERVICE_ROOT", root.Path()}};
  start.Look = [log](TMainForm& aForm, std::function<void(const std::string&)> aDone) {
    emit aForm.Menu("ServiceDaemonMenuItem")->aboutToShow();
    const bool enabled = aForm.MenuItem("ServiceDaemonActivateMenuItem")->isEnabled();
    aForm.ExecuteMenuCommand("ServiceDaemonActivateMenuItem");
    // The install runs beside the window; its end is the service manager's "enable".
    auto* poll = new QTimer(&aForm);
    auto started = std::chrono::steady_clock::now();
    QObject::connect(poll, &QTimer::timeout, &aForm, [=] {
      const bool enabledUnit = ReadFile(log).find("enable") != std::string::npos;
      if (!enabledUnit && std::chrono::steady_clock::now() - started < 60s) return;
      poll->stop();
      aDone(std::string("install item ") + (enabled ? "on" : "off") + "\n" + std::getenv("XDG_DATA_HOME"));
    });
    poll->start(50);
  };
  const TDesktopRun run = RunDesktop(start);
  EXPECT_EQ(run.ExitCode, 0);
  ASSERT_EQ(run.Texts.rfind("install item on\n", 0), 0u) << run.Texts;
  const std::string data = run.Texts.substr(run.Texts.find('\n') + 1);
  EXPECT_NE(ReadFile(log).find("--root=" + root.Path() + " enable KavexMeroviaService.service"), std::string::npos)
      << ReadFile(log);
  const std::string unit = ReadFile(root.File("etc/systemd/system/KavexMeroviaService.service"));
  for (const std::string& line : {std::string("\nExecStart=\"" KM_BINARY_DIR "/service/XMVService\"\n"),
                                  "\nEnvironment=\"XDG_DATA_HOME=" + data + "\"\n", std::string("\nUser=root\n")})
    EXPECT_NE(unit.find(line), std::string::npos) << line << unit;
}

// A stop signal finds the program in the box of a failed start (another instance holds the
// lock): the box is answered, the program ends at once and in order.
TEST(DesktopStart, AStopSignalClosesTheStartFailureBoxAndEnds) {
  test::TTempFolder data, locks;
  SetNamedMutexFolder(locks.Path());
  TInstanceLock other(NamedMutexFileName("KavexMerovia"));
  ASSERT_TRUE(other.Locked());
  const pid_t pid = fork();
  if (pid == 0) RunEntryInChild({}, data.Path(), locks.Path(), data.File("stderr.txt"), -1);
  // Until the child blocks the stop signals, one would end it by the default action, not the stop.
  // A thread being started blocks every signal for an instant and then restores the mask it had:
  // only a mask that blocks the stop signal and leaves others open is the program's own.
  const auto blocked = [pid] {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigBlk:", 0) == 0) {
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return ((mask >> (SIGTERM - 1)) & 1) != 0 && ((mask >> (SIGSEGV - 1)) & 1) == 0;
      }
    return false;
  };
  ASSERT_TRUE(test::WaitUntil(blocked, "the stop signals blocked", 60s));
  EXPECT_EQ(test::StopChildProcess(pid, SIGTERM, 60s), 0);
  test::ExpectNoSanitizerReport("the desktop program's entry", ReadFile(data.File("stderr.txt")));
  SetNamedMutexFolder({});
}

// The program's own end while an operation shows its progress window, which only the operation
// may close: the program still ends, once the operation has.
TEST(DesktopStart, EndsWhileAnOperationShowsItsProgress) {
  TDesktopStart start;
  start.Look = [](TMainForm& aForm, std::function<void(const std::string&)> aDone) {
    auto release = std::make_shared<std::promise<void>>();
    aForm.RunWithProgress(
        "Operation", "", [released = release->get_future().share()](const auto&, const auto&) -> std::function<void()> {
          released.wait_for(60s);
          return {};
        });
    aDone(std::string("running ") + (aForm.ProgressRunning() ? "yes" : "no") + "\n");
    release->set_value();
  };
  const TDesktopRun run = RunDesktop(start);
  EXPECT_EQ(run.Texts, "running yes\n");
  EXPECT_EQ(run.ExitCode, 0) << run.StandardError;
}

// The child's standard error is kept in a folder that goes with the run: a sanitizer's report
// there fails the test, though the child ended well.
TEST(DesktopStart, ASanitizerReportOnTheChildsStandardErrorFailsTheTest) {
  for (const test::TReportingChildCase& c : test::ReportingChildCases()) {
    if (!c.Runs) continue;  // real faults need a program of their own: the tests of the other starters have them
    SCOPED_TRACE(c.Name);
    TDesktopStart start;
    const std::string words = c.What.substr(c.What.find(':') + 1) + "\n";
    start.Look = [words](TMainForm&, std::function<void(const std::string&)> aDone) {
      (void)!write(STDERR_FILENO, words.data(), words.size());
      aDone("looked\n");
    };
    TDesktopRun run;
    const std::vector<std::string> failures = test::FailuresOf([&] { run = RunDesktop(start); });
    EXPECT_EQ(run.ExitCode, 0) << run.StandardError;
    EXPECT_EQ(run.Texts, "looked\n");
    test::ExpectReportFailures(c, failures);
  }
}

TEST(DesktopStart, MissingServiceProgramNamesTheFilesTried) {
  test::TTempFolder tree;
  std::filesystem::create_directories(tree.File("shell"));
  try {
    ServiceProgramFile(tree.File("shell/KavexMerovia"));
    FAIL() << "no service program, yet found";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(
        std::string(e.what()).find(" (" + tree.File("shell/XMVService") + ", " + tree.File("service/XMVService") + ")"),
        std::string::npos)
        << e.what();
  }
  std::ofstream(tree.File("shell/XMVService")) << "";
  EXPECT_EQ(ServiceProgramFile(tree.File("shell/KavexMerovia")), tree.File("shell/XMVService"));
}

}  // namespace
}  // namespace km
