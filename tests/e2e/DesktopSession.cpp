/*
 * Runs the desktop program on a virtual X server, drives it with synthetic keys and mouse events,
 * and reads back its windows and pixels. The display comes first: it starts Xvfb, connects to it
 * and, if asked, starts a window manager. The program is then launched with that display's name in
 * a mount namespace of its own, where the test's configuration folder lies over the fixed system
 * one. Its windows are picked from the display's list by process id, so the display must outlive
 * the program. The functions at the end write the configuration files and judge screenshots.
 */
#include "tests/e2e/DesktopSession.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/SanitizerReport.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef KM_DESKTOP_PATH
#error "KM_DESKTOP_PATH names the desktop program"
#endif

namespace km::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The folder of the program's configuration when it runs as root: the mount point of the test's.
constexpr const char* kConfigurationFolder = "/var/lib/kavexmerovia";

// Gives the first executable of that name along PATH, or an empty string, which callers take as
// not installed.
std::string Which(const std::string& aProgram) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path file = fs::path(folder) / aProgram;
    if (access(file.c_str(), X_OK) == 0) return file.string();
  }
  return {};
}

Display* Connection(void* aConnection) { return static_cast<Display*>(aConnection); }

// A window may go between two questions about it: its errors are answers, not the end of the test.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Made before a fork: the child of a threaded process may not allocate.
struct TArgv {
  // The pointers lead into the strings of Args, so Args must stay unchanged once they are taken,
  // and a copy of the object would still point into the first one's strings. The closing null is
  // where execv and execve stop reading.
  explicit TArgv(std::vector<std::string> aArgs) : Args(std::move(aArgs)) {
    for (std::string& arg : Args) Pointers.push_back(arg.data());
    Pointers.push_back(nullptr);
  }
  std::vector<std::string> Args;
  std::vector<char*> Pointers;
};

// The program's environment: this one's without what could steer the program or Qt elsewhere.
TArgv ProgramEnvironment(const std::string& aDisplay, const std::string& aLocale, const std::string& aHome,
                         const std::vector<std::string>& aExtra) {
  std::vector<std::string> env{"DISPLAY=" + aDisplay, "LANG=" + aLocale, "HOME=" + aHome};
  // Added without passing the filter below, so a test can still hand over a variable such as one
  // starting with QT_.
  env.insert(env.end(), aExtra.begin(), aExtra.end());
  // An entry ending in '=' drops that one variable, the others drop a whole family: "LC_" removes
  // both LC_ALL and LC_TIME, while "HOME=" removes HOME alone.
  const char* dropped[] = {"QT_", "XDG_", "KM_", "DISPLAY=", "LANG=", "LC_", "LANGUAGE=", "HOME=", "SESSION_MANAGER="};
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    bool drop = false;
    for (const char* prefix : dropped) drop = drop || entry.rfind(prefix, 0) == 0;
    if (!drop) env.push_back(entry);
  }
  return TArgv(env);
}

// Asks the account database, not HOME. An account without a home, or with "/", gives an empty
// string; Start then mounts nothing over the home and points HOME at its temporary folder.
std::string HomeFolder() {
  if (const passwd* user = getpwuid(geteuid()); user && user->pw_dir && std::string(user->pw_dir) != "/")
    return user->pw_dir;
  return {};
}

// Gives text for an 8-bit property and the first value in decimal for a 32-bit one. A property
// that is absent or of another type gives an empty string.
std::string Property(Display* aDisplay, Window aWindow, const char* aName, Atom aType) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string value;
  if (XGetWindowProperty(aDisplay, aWindow, XInternAtom(aDisplay, aName, False), 0, 4096, False, aType, &type, &format,
                         &count, &after, &data) == Success &&
      data) {
    // Xlib hands over 32-bit items as unsigned long, whatever that type's size, so the value must
    // be read through that type.
    if (format == 8)
      value.assign(reinterpret_cast<char*>(data), count);
    else if (format == 32 && count > 0)
      value = std::to_string(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return value;
}

// The program's window in a top-level window of the screen: the window a window manager marked
// as managed (WM_STATE) inside its frame, else the top-level window itself.
Window ClientWindow(Display* aDisplay, Window aTopLevel, int aDepth = 0) {
  const Atom state = XInternAtom(aDisplay, "WM_STATE", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // A length of zero asks for no data, just whether the property exists: its type comes back as
  // None when it does not.
  if (XGetWindowProperty(aDisplay, aTopLevel, state, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) == Success) {
    if (data) XFree(data);
    if (type != None) return aTopLevel;
  }
  // Looks at the top-level window and three levels below it. Zero means not found in this branch,
  // so the caller goes on to the next child.
  if (aDepth >= 3) return 0;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(aDisplay, aTopLevel, &root, &parent, &children, &n))
    for (unsigned i = 0; i < n && !found; ++i) found = ClientWindow(aDisplay, children[i], aDepth + 1);
  if (children) XFree(children);
  // The fallback belongs to the outermost call alone; made deeper down, it would pass off the
  // first child as the program's window.
  if (aDepth == 0 && !found) return aTopLevel;
  return found;
}

}  // namespace

// An empty string means the session can run; otherwise the text is the reason to skip. The window
// manager is not asked about here, as StartWindowManager throws without it.
std::string DesktopSessionUnavailable() {
  if (geteuid() != 0) return "the program's own mounts need root";
  for (const char* program : {"Xvfb", "unshare", "nsenter"})
    if (Which(program).empty()) return std::string(program) + " is not installed (scripts/deps.txt)";
  if (access(KM_DESKTOP_PATH, X_OK) != 0) return "no desktop program at " KM_DESKTOP_PATH;
  return {};
}

// ---- display

TXDisplay::TXDisplay(int aWidth, int aHeight, bool aWindowManager) {
  // Xvfb picks a free display number itself and writes it to this pipe, so sessions running side
  // by side need not agree on one.
  int ready[2];
  if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
  TArgv argv({Which("Xvfb"), "-displayfd", std::to_string(ready[1]), "-screen", "0",
              std::to_string(aWidth) + "x" + std::to_string(aHeight) + "x24", "-nolisten", "tcp", "-ac", "-noreset"});
  const pid_t parent = getpid();
  FPid = fork();
  if (FPid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no death signal would come. A
    // changed parent id shows that case.
    if (getppid() != parent) _exit(127);
    close(ready[0]);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    execv(argv.Pointers[0], argv.Pointers.data());
    _exit(127);
  }
  // With this write end left open, the read below would not see the end of the pipe when Xvfb
  // dies, and the wait would run its full 30 seconds.
  close(ready[1]);
  std::string number;
  (void)WaitUntil(
      [&] {
        // The poll keeps the read from blocking past the time limit. For display 99 the bytes '9',
        // '9' and a newline arrive one per round, and the newline ends the wait with number "99".
        pollfd fd{ready[0], POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0) return false;
        char c = 0;
        // The end of the pipe ends the wait as well. If Xvfb quit early or the fork failed, number
        // is still empty and the check below throws.
        if (read(ready[0], &c, 1) != 1) return true;
        if (c == '\n') return !number.empty();
        number += c;
        return false;
      },
      "the X server", 30s, [] {});
  close(ready[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  FName = ":" + number;
  // This handler holds for the whole process. Xlib's own would end the test on the first error
  // about a window that has just closed.
  XSetErrorHandler(IgnoreXError);
  FConnection = XOpenDisplay(FName.c_str());
  if (!FConnection) throw std::runtime_error("cannot connect to the X server " + FName);
  if (aWindowManager) StartWindowManager();
}

TXDisplay::~TXDisplay() {
  // Closed while the server still runs, because Xlib by default ends the process when a connection
  // breaks under it. The window manager goes next and the server last.
  if (FConnection) XCloseDisplay(Connection(FConnection));
  if (FWindowManagerPid > 0) StopChildProcess(FWindowManagerPid, SIGTERM, 10s);
  if (!FWindowManagerHome.empty()) {
    std::error_code error;
    // The error code keeps a failed removal from throwing out of the destructor.
    fs::remove_all(FWindowManagerHome, error);
  }
  StopChildProcess(FPid, SIGTERM, 10s);
}

void TXDisplay::StartWindowManager() {
  // Missing, it is an error: the tests that ask for it show what only a window manager does.
  const std::string openbox = Which("openbox");
  if (openbox.empty()) throw std::runtime_error("openbox is not installed (scripts/deps.txt)");
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/km-e2e-wm-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  FWindowManagerHome = pattern;
  // Its settings are the system's; what it would keep goes to a home of its own.
  TArgv argv({openbox, "--sm-disable"});
  // Built from nothing rather than inherited, so no setting of the caller's session reaches the
  // window manager.
  TArgv env({"DISPLAY=" + FName, "HOME=" + FWindowManagerHome, "PATH=/usr/bin:/bin"});
  const pid_t parent = getpid();
  FWindowManagerPid = fork();
  if (FWindowManagerPid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    execve(argv.Pointers[0], argv.Pointers.data(), env.Pointers.data());
    _exit(127);
  }
  if (FWindowManagerPid < 0) throw std::runtime_error("fork failed");
  // It runs once it names its check window on the root window.
  Display* display = Connection(FConnection);
  if (!WaitUntil(
          [&] { return !Property(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); },
          "the window manager", 30s))
    throw std::runtime_error("openbox did not start on " + FName);
}

namespace {

// "ctrl+c" → the modifiers' and the key's symbols: Control_L, c.
std::vector<KeySym> KeySyms(const std::string& aKey) {
  // Splits at each '+': "ctrl+shift+Tab" gives Control_L, Shift_L, Tab. Other names are X's own
  // and case counts, as in "Escape". The plus key must be written "plus", since "ctrl++" leaves an
  // empty name, which throws.
  std::vector<KeySym> syms;
  size_t at = 0;
  for (;;) {
    const size_t plus = aKey.find('+', at);
    const std::string name = aKey.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
    KeySym sym = name == "ctrl" ? XK_Control_L : name == "shift" ? XK_Shift_L : name == "alt" ? XK_Alt_L : NoSymbol;
    if (sym == NoSymbol) sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol) throw std::runtime_error("no key named " + name);
    syms.push_back(sym);
    if (plus == std::string::npos) return syms;
    at = plus + 1;
  }
}

// Modifiers go down first and come up last, so they are held for the whole of the key's press. A
// symbol is turned into its physical key without its shift level: "A" presses the same key as "a",
// and a capital needs "shift+a". The events may stay queued until the caller's XSync.
void Press(Display* aDisplay, const std::vector<KeySym>& aSyms, bool aDown) {
  if (aDown)
    for (KeySym sym : aSyms) XTestFakeKeyEvent(aDisplay, XKeysymToKeycode(aDisplay, sym), True, CurrentTime);
  else
    for (auto it = aSyms.rbegin(); it != aSyms.rend(); ++it)
      XTestFakeKeyEvent(aDisplay, XKeysymToKeycode(aDisplay, *it), False, CurrentTime);
}

}  // namespace

void TXDisplay::Key(const std::string& aKey, int aRepeat) const {
  Display* display = Connection(FConnection);
  const std::vector<KeySym> syms = KeySyms(aKey);
  for (int i = 0; i < aRepeat; ++i) {
    Press(display, syms, true);
    Press(display, syms, false);
    // XSync waits for the server, not for the program. The short pause after it spaces the
    // repeats, so twenty presses take at least 40 ms.
    XSync(display, False);
    usleep(2000);
  }
}

// Takes a point of the whole screen, not of a window. The modifiers enclose the button's press and
// release, so the program sees them held at both.
void TXDisplay::Click(QPoint aPoint, int aButton, const std::string& aModifiers) const {
  Display* display = Connection(FConnection);
  const std::vector<KeySym> modifiers = aModifiers.empty() ? std::vector<KeySym>{} : KeySyms(aModifiers);
  XTestFakeMotionEvent(display, -1, aPoint.x(), aPoint.y(), CurrentTime);
  XSync(display, False);
  // The program sees the pointer arrive before the button.
  usleep(30000);
  Press(display, modifiers, true);
  XTestFakeButtonEvent(display, static_cast<unsigned>(aButton), True, CurrentTime);
  XSync(display, False);
  usleep(10000);
  XTestFakeButtonEvent(display, static_cast<unsigned>(aButton), False, CurrentTime);
  Press(display, modifiers, false);
  XSync(display, False);
  usleep(30000);
}

void TXDisplay::Drag(QPoint aFrom, QPoint aTo, const std::string& aModifiers) const {
  HoldDrag(aFrom, aTo, aModifiers);
  ReleaseDrag(aModifiers);
}

// Returns with the button and modifiers still down, so a test can look at the screen in mid-drag.
// ReleaseDrag must follow with the same modifiers, or they stay pressed for later input.
void TXDisplay::HoldDrag(QPoint aFrom, QPoint aTo, const std::string& aModifiers) const {
  Display* display = Connection(FConnection);
  const std::vector<KeySym> modifiers = aModifiers.empty() ? std::vector<KeySym>{} : KeySyms(aModifiers);
  XTestFakeMotionEvent(display, -1, aFrom.x(), aFrom.y(), CurrentTime);
  XSync(display, False);
  usleep(30000);
  Press(display, modifiers, true);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XSync(display, False);
  usleep(30000);
  constexpr int kSteps = 10;
  for (int step = 1; step <= kSteps; ++step) {
    // Goes in ten even steps, because Qt programs usually start a drag after some movement with
    // the button held. From (100,100) to (200,150) the first stop is (110,105) and the last is the
    // target itself.
    const QPoint at = aFrom + (aTo - aFrom) * step / kSteps;
    XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
    XSync(display, False);
    usleep(20000);
  }
}

void TXDisplay::ReleaseDrag(const std::string& aModifiers) const {
  Display* display = Connection(FConnection);
  const std::vector<KeySym> modifiers = aModifiers.empty() ? std::vector<KeySym>{} : KeySyms(aModifiers);
  // The button comes up before the modifiers, so the drop still happens with them held.
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  Press(display, modifiers, false);
  XSync(display, False);
  usleep(30000);
}

void TXDisplay::Focus(const TXWindow& aWindow) const {
  Display* display = Connection(FConnection);
  // The frame is what stacks among the top-level windows, so it is raised, while the keyboard goes
  // to the program's window inside it.
  XRaiseWindow(display, aWindow.FrameId ? aWindow.FrameId : aWindow.Id);
  XSetInputFocus(display, aWindow.Id, RevertToParent, CurrentTime);
  XSync(display, False);
  (void)WaitUntil(
      [&] {
        Window focus = 0;
        int revert = 0;
        // The server is asked until it names this window. After 5 seconds the method goes on
        // regardless, so a focus that was not taken shows in the test's later steps.
        XGetInputFocus(display, &focus, &revert);
        return focus == aWindow.Id;
      },
      "the keyboard at " + aWindow.Title, 5s);
  // The program takes the focus in through its event loop.
  usleep(50000);
}

// Lists the visible top-level windows in the server's stacking order, the lowest first, so the
// last one is on top.
std::vector<TXWindow> TXDisplay::Windows() const {
  Display* display = Connection(FConnection);
  XSync(display, False);
  std::vector<TXWindow> windows;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return windows;
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    // A window that closed since the list was made fails the query and is left out, as are
    // unmapped ones.
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    TXWindow window;
    window.FrameId = children[i];
    window.Frame = QRect(attributes.x, attributes.y, attributes.width, attributes.height);
    // Under a window manager the program's window is inside the frame.
    window.Id = ClientWindow(display, children[i]);
    window.Geometry = window.Frame;
    if (window.Id != children[i]) {
      XWindowAttributes client{};
      int x = 0, y = 0;
      Window child = 0;
      // Inside a frame the window's own x and y count from its parent, so its corner (0,0) is
      // translated to the screen. A window that goes away meanwhile is dropped.
      if (!XGetWindowAttributes(display, window.Id, &client) ||
          !XTranslateCoordinates(display, window.Id, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        continue;
      window.Geometry = QRect(x, y, client.width, client.height);
    }
    // Menus, tooltips and the like set this flag to keep window managers away from them.
    window.Popup = attributes.override_redirect;
    window.Title = Property(display, window.Id, "_NET_WM_NAME", utf8);
    if (window.Title.empty()) window.Title = Property(display, window.Id, "WM_NAME", XA_STRING);
    const std::string pid = Property(display, window.Id, "_NET_WM_PID", XA_CARDINAL);
    // A window that does not state its process gets 0, which matches no started program.
    window.Pid = pid.empty() ? 0 : static_cast<pid_t>(std::stol(pid));
    windows.push_back(window);
  }
  if (children) XFree(children);
  return windows;
}

// The scan does not stop at the first match, so of several matching windows the topmost is
// returned. Nothing is returned when the limit passes.
std::optional<TXWindow> TXDisplay::WaitForWindow(const std::function<bool(const TXWindow&)>& aMatch,
                                                 const std::string& aWhat, std::chrono::milliseconds aLimit) const {
  std::optional<TXWindow> found;
  (void)WaitUntil(
      [&] {
        for (const TXWindow& window : Windows())
          if (aMatch(window)) found = window;
        return found.has_value();
      },
      aWhat, aLimit);
  return found;
}

// Also true at once when no such window was ever there, so wait for it to appear first where that
// matters.
bool TXDisplay::WaitForNoWindow(const std::function<bool(const TXWindow&)>& aMatch, const std::string& aWhat,
                                std::chrono::milliseconds aLimit) const {
  return static_cast<bool>(WaitUntil(
      [&] {
        for (const TXWindow& window : Windows())
          if (aMatch(window)) return false;
        return true;
      },
      aWhat, aLimit));
}

QImage TXDisplay::Screenshot() const {
  Display* display = Connection(FConnection);
  XSync(display, False);
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return {};
  QImage screen(attributes.width, attributes.height, QImage::Format_RGB32);
  // In this layout a pixel's bytes already lie as QRgb wants them, and whole rows can be copied.
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000;
  for (int y = 0; y < attributes.height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(screen.scanLine(y));
    if (direct) {
      // Copied row by row because the X image may pad its rows: bytes_per_line can exceed width
      // times 4.
      std::memcpy(line, image->data + static_cast<ptrdiff_t>(y) * image->bytes_per_line,
                  static_cast<size_t>(attributes.width) * 4);
      // The top byte from the server carries no colour, and Format_RGB32 expects 0xFF there:
      // 0x00FF0000 becomes 0xFFFF0000.
      for (int x = 0; x < attributes.width; ++x) line[x] |= 0xFF000000u;
      continue;
    }
    for (int x = 0; x < attributes.width; ++x) {
      // For other layouts Xlib unpacks each pixel, with red then taken from bits 16 to 23, green
      // from 8 to 15 and blue from 0 to 7.
      const unsigned long pixel = XGetPixel(image, x, y);
      line[x] = qRgb(static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
                     static_cast<int>(pixel & 0xFF));
    }
  }
  XDestroyImage(image);
  return screen;
}

// ---- screenshots

TScreenshots::TScreenshots(const TXDisplay& aDisplay) : FDisplay(aDisplay) {
  // There is no current test outside a running one; the folder is then called "session".
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "session";
  // Parameterized tests have '/' in their names, which would otherwise make nested folders.
  for (char& c : name)
    if (c == '/') c = '_';
  FFolder = KM_BINARY_DIR "/pictures/e2e/" + name;
  // Emptied once per test: a test that starts the program again goes on numbering its pictures.
  static std::string emptied;
  if (emptied != FFolder) fs::remove_all(FFolder);
  emptied = FFolder;
  fs::create_directories(FFolder);
  // Counts the pictures already there: with three in the folder, the next one is number 04.
  for ([[maybe_unused]] const auto& file : fs::directory_iterator(FFolder)) ++FCount;
}

std::string TScreenshots::Save(const std::string& aName) {
  char number[16];
  std::snprintf(number, sizeof number, "%02d", ++FCount);
  const std::string file = FFolder + "/" + number + "-" + aName + ".png";
  // A window just shown is painted by the program's next passes: the screen is taken once it
  // stopped changing.
  usleep(300000);
  QImage screen = FDisplay.Screenshot();
  // At most five more looks, so a screen that keeps changing, say with a blinking cursor, is still
  // saved as last seen.
  for (int i = 0; i < 5; ++i) {
    usleep(100000);
    QImage again = FDisplay.Screenshot();
    const bool settled = again == screen;
    screen = std::move(again);
    if (settled) break;
  }
  screen.save(QString::fromStdString(file));
  return file;
}

// ---- the program

TDesktopProgram::TDesktopProgram(const TXDisplay& aDisplay, const std::string& aConfiguration, TDesktopOptions aOptions)
    : FDisplay(aDisplay), FConfiguration(aConfiguration), FOptions(std::move(aOptions)) {
  char pattern[] = "/tmp/km-e2e-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  FFolder = pattern;
  fs::create_directories(FFolder + "/home");
  fs::create_directories(FConfiguration);
  // The mount point; the program would make the folder itself on its first start.
  fs::create_directories(kConfigurationFolder);
  // Comes last, since Start needs the temporary folder, the options and the mount points to be
  // ready.
  FPid = Start(false);
}

TDesktopProgram::~TDesktopProgram() {
  // The program must have ended before its error output is read, because a sanitizer may write its
  // report on exit. The folder holding that output is removed after both reads.
  if (FPid > 0) Stop();
  ExpectNoSanitizerReport("KavexMerovia", StandardError());
  ExpectNoSanitizerReport("the second KavexMerovia", ReadText(FFolder + "/stderr-second.txt"));
  std::error_code error;
  fs::remove_all(FFolder, error);
}

// The shell script takes five arguments, shifts them away and execs the rest. As unshare and sh
// are both replaced by exec, the forked process id becomes the program's own and matches the one
// on its windows, provided a launcher execs too.
pid_t TDesktopProgram::Start(bool aSecond) const {
  const std::string home = HomeFolder();
  // Mounts seen by this program alone: an empty lock folder of the system (as after a boot), the
  // test's configuration folder and home folder where the program looks for them, and, asked
  // for, an opener of the desktop that opens nothing.
  const std::string script =
      "set -e\n"
      "mount -t tmpfs -o mode=1777 tmpfs /run/lock\n"
      "mount --bind \"$1\" /var/lib/kavexmerovia\n"
      "[ -z \"$2\" ] || mount --bind \"$3\" \"$2\"\n"
      "if [ \"$4\" = 1 ] && [ -e /usr/bin/xdg-open ]; then mount --bind /bin/false /usr/bin/xdg-open; fi\n"
      "for m in $5; do mount --bind \"${m%%=*}\" \"/var/lib/kavexmerovia/${m#*=}\"; done\n"
      "shift 5\n"
      "exec \"$@\"\n";
  std::string mounts;
  for (const auto& [source, inside] : FOptions.Mounts) {
    // The script splits the list at blanks and each entry at its first '='. Source "/tmp/a" and
    // inside "b" become "/tmp/a=b", mounted at b in the configuration folder; a blank or a second
    // '=' would cut a name in two.
    if ((source + inside).find_first_of(" \t\n=") != std::string::npos)
      throw std::invalid_argument("a mount's folder names a blank or '=': " + source + " " + inside);
    mounts += (mounts.empty() ? "" : " ") + source + "=" + inside;
  }
  std::vector<std::string> args;
  if (aSecond) {
    // Joins the first copy's mount namespace, so both see the same lock folder and configuration.
    // The first copy must therefore still be running.
    args = {Which("nsenter"), "--mount=/proc/" + std::to_string(FPid) + "/ns/mnt", "--", KM_DESKTOP_PATH, "-nosplash"};
  } else {
    // Private propagation keeps the mounts from showing in the rest of the system, and they go
    // away with the last process that uses them. The second "sh" below is the script's $0, so the
    // configuration folder is $1.
    args = {Which("unshare"),
            "--mount",
            "--propagation",
            "private",
            "sh",
            "-c",
            script,
            "sh",
            FConfiguration,
            home,
            FFolder + "/home",
            FOptions.NoViewer ? "1" : "0",
            mounts};
    args.insert(args.end(), FOptions.Launcher.begin(), FOptions.Launcher.end());
    args.insert(args.end(), {KM_DESKTOP_PATH, "-nosplash"});
  }
  TArgv argv(args);
  TArgv env = ProgramEnvironment(FDisplay.Name(), FOptions.Locale, home.empty() ? FFolder + "/home" : home,
                                 FOptions.Environment);
  // The file is truncated on opening, so a second copy writes to one of its own and the first
  // copy's output stays whole.
  const std::string errors = FFolder + (aSecond ? "/stderr-second.txt" : "/stderr.txt");
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, STDERR_FILENO);
      dup2(fd, STDOUT_FILENO);
    }
    execve(argv.Pointers[0], argv.Pointers.data(), env.Pointers.data());
    // Reached when the command cannot be executed; Running then tells "exit 127". _exit skips the
    // exit handlers and buffers copied from the test process.
    _exit(127);
  }
  if (pid < 0) throw std::runtime_error("fork failed");
  return pid;
}

// The caller must wait for the returned process: the destructor stops the first copy alone.
pid_t TDesktopProgram::StartSecondCopy() const { return Start(true); }

// Asks without blocking and, once the program has ended, reaps it and keeps how it ended in
// FEnded.
bool TDesktopProgram::Running() {
  if (FPid <= 0) return false;
  int status = 0;
  const pid_t ended = waitpid(FPid, &status, WNOHANG);
  if (ended == 0) return true;
  // A reaped id may be given to another process, so it is forgotten; later calls answer from the
  // check at the top.
  FPid = -1;
  if (ended < 0)
    FEnded = "lost";
  else if (WIFSIGNALED(status))
    FEnded = std::string("killed by ") + sigabbrev_np(WTERMSIG(status));
  else
    FEnded = "exit " + std::to_string(WEXITSTATUS(status));
  return false;
}

std::vector<TXWindow> TDesktopProgram::Windows() const {
  std::vector<TXWindow> own;
  for (const TXWindow& window : FDisplay.Windows())
    if (window.Pid == FPid) own.push_back(window);
  return own;
}

std::optional<TXWindow> TDesktopProgram::WaitForWindow(const std::string& aTitle) const {
  return FDisplay.WaitForWindow([&](const TXWindow& aWindow) { return aWindow.Pid == FPid && aWindow.Title == aTitle; },
                                "the window \"" + aTitle + "\"");
}

std::optional<TXWindow> TDesktopProgram::WaitForMainWindow(std::chrono::milliseconds aLimit) const {
  std::optional<TXWindow> main;
  (void)WaitUntil(
      [&] {
        // Takes the largest window whose title begins with the name, and accepts it from a width
        // of 500. A message box 400 wide keeps the wait going until the main window, 800 wide by
        // default here, replaces it.
        for (const TXWindow& window : Windows())
          if (!window.Popup && window.Title.rfind("Kavex Merovia", 0) == 0 &&
              (!main ||
               window.Geometry.width() * window.Geometry.height() > main->Geometry.width() * main->Geometry.height()))
            main = window;
        // The message box of a failed start has the same title, and is smaller.
        return main && main->Geometry.width() >= 500;
      },
      "the main window", aLimit);
  return main;
}

std::string TDesktopProgram::StandardError() const { return ReadText(FFolder + "/stderr.txt"); }

int TDesktopProgram::Stop() {
  // A program that ended by itself counts as stopped well if it exited with 0; any other end gives
  // -1.
  if (!Running()) return FEnded == "exit 0" ? 0 : -1;
  const int code = StopChildProcess(FPid, SIGTERM, 60s);
  FEnded = "exit " + std::to_string(code);
  // Keeps the destructor from stopping the same process twice.
  FPid = -1;
  return code;
}

// Leads through the program's own view of the file system, so a test can reach files on its
// private mounts. For process 4242, "/run/lock/x" becomes "/proc/4242/root/run/lock/x". It works
// while the program runs.
std::string TDesktopProgram::PathInside(const std::string& aPath) const {
  return "/proc/" + std::to_string(FPid) + "/root" + aPath;
}

// ---- reading the screen

std::vector<TXWindow> NewWindows(const std::vector<TXWindow>& aNow, const std::vector<TXWindow>& aKnown, pid_t aPid) {
  std::vector<TXWindow> fresh;
  for (const TXWindow& window : aNow) {
    if (window.Pid != aPid || window.Popup) continue;
    bool known = false;
    // Windows are matched by id, so one that merely changed its title or place is not new.
    for (const TXWindow& old : aKnown) known = known || old.Id == window.Id;
    if (!known) fresh.push_back(window);
  }
  return fresh;
}

int ChangedPixels(const QImage& aBefore, const QImage& aAfter, const QRect& aArea) {
  int changed = 0;
  // Clipped to the first picture alone, so the second must be at least as large. An area wholly
  // outside gives 0.
  const QRect area = aArea.intersected(aBefore.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) changed += aBefore.pixel(x, y) != aAfter.pixel(x, y);
  return changed;
}

// Returns screen lines, not list positions: one selected entry 20 pixels high gives about twenty
// values.
std::vector<int> SelectedRows(const QImage& aScreen, const QRect& aArea) {
  std::vector<int> rows;
  const QRect area = aArea.intersected(aScreen.rect());
  for (int y = area.top(); y <= area.bottom(); ++y) {
    int blue = 0;
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb pixel = aScreen.pixel(x, y);
      // Counts a pixel as selection blue when blue clearly leads: (0,120,215) passes, while white
      // fails because its blue does not exceed its red.
      if (qBlue(pixel) > 150 && qBlue(pixel) > qRed(pixel) + 60 && qBlue(pixel) > qGreen(pixel) + 20) ++blue;
    }
    // More than a third of the width must be blue, at least 101 pixels of 300, so text over the
    // selection does no harm and a small blue icon is not enough.
    if (blue * 3 > area.width()) rows.push_back(y);
  }
  return rows;
}

// ---- configuration files

void WriteWindowFile(const std::string& aConfiguration, const TWindowFile& aFile) {
  // The path is made of the kind and the GUID, such as journals/{...}.ini. Extra follows as it
  // stands, so it must bring its own section headings and line ends.
  fs::create_directories(aConfiguration + "/" + aFile.Kind);
  std::ofstream(aConfiguration + "/" + aFile.Kind + "/" + aFile.GUID + ".ini", std::ios::binary)
      << "[AttachableFrame]\r\nGUID=" << aFile.GUID << "\r\nCaption=" << aFile.Caption << "\r\n"
      << aFile.Extra;
}

std::string RedTextMonitoring(const std::string& aElementGUID, const QRect& aPlace, const std::string& aText) {
  // The colour is a signed 32-bit number: -65536 is 0xFFFF0000, opaque red. The text opens its own
  // sections, so it can follow a window file's first section.
  return "[MonitoringFrame]\r\nGridStep=10\r\n[MonitoringElement0]\r\n"
         "Identifier={D9AE6476-09C4-429B-AC56-28E04FF1A1B8}\r\nGUID=" +
         aElementGUID + "\r\nLeft=" + std::to_string(aPlace.left()) + "\r\nTop=" + std::to_string(aPlace.top()) +
         "\r\nWidth=" + std::to_string(aPlace.width()) + "\r\nHeight=" + std::to_string(aPlace.height()) +
         "\r\nMode=0\r\nText=" + aText + "\r\nUseCustomColor=1\r\nCustomColor=-65536\r\nSize=20\r\nBold=1\r\n";
}

void WriteMainForm(const std::string& aConfiguration, const std::vector<std::string>& aDocked,
                   const std::vector<std::string>& aDetached) {
  // Right of the main window, one above the other, then below it.
  const QRect places[] = {{810, 0, 640, 480}, {810, 500, 640, 480}, {0, 620, 640, 370}};
  std::vector<std::pair<std::string, QRect>> detached;
  // There are three places, so a fourth window and later ones are not written. The places start at
  // x 810 or y 620, clear of the 800 by 600 main window.
  for (size_t i = 0; i < aDetached.size() && i < std::size(places); ++i) detached.emplace_back(aDetached[i], places[i]);
  WriteMainForm(aConfiguration, QRect(0, 0, 800, 600), aDocked, detached);
}

void WriteMainForm(const std::string& aConfiguration, const QRect& aMain, const std::vector<std::string>& aDocked,
                   const std::vector<std::pair<std::string, QRect>>& aDetached) {
  std::ostringstream ini;
  // Writes into whichever section was opened last, so each heading must go out before its call.
  auto place = [&](const QRect& aRect) {
    ini << "WindowState=0\r\nTop=" << aRect.top() << "\r\nLeft=" << aRect.left() << "\r\nHeight=" << aRect.height()
        << "\r\nWidth=" << aRect.width() << "\r\n";
  };
  ini << "[MainForm]\r\nFullScreen=0\r\n";
  place(aMain);
  ini << "[TabItems]\r\n";
  // Keys and window sections are numbered from 0 without gaps, in the order given: GUID0, GUID1,
  // then Window0, Window1.
  for (size_t i = 0; i < aDocked.size(); ++i) ini << "GUID" << i << "=" << aDocked[i] << "\r\n";
  for (size_t i = 0; i < aDetached.size(); ++i) {
    ini << "[Window" << i << "]\r\nGUID=" << aDetached[i].first << "\r\n";
    place(aDetached[i].second);
  }
  fs::create_directories(aConfiguration);
  std::ofstream(aConfiguration + "/mainform.ini", std::ios::binary) << ini.str();
}

// A file that does not exist reads as empty text, which the destructor relies on when no second
// copy was started.
std::string ReadText(const std::string& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace km::test
