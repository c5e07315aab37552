#pragma once
// The desktop program as its operator meets it: the real KavexMerovia started through its own
// entry on an X display of the test's own (Xvfb), driven by real key presses and mouse clicks
// (through the XTEST extension) and read back from the screen (its windows' titles and places, and
// screenshots kept under the build folder).
//
// The program runs in a mount namespace of its own: an empty /run/lock, and the test's folders
// mounted where the program looks by default (its configuration folder /var/lib/kavexmerovia and
// the home folder), so no variable of the environment points it elsewhere and parallel tests
// never meet. That needs root (as CI runs), or at least a user namespace; without either the
// tests are skipped.
#include <QImage>
#include <QRect>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace km::test {

// A top-level window on the display, as the screen shows it.
struct TXWindow {
  unsigned long Id = 0;
  std::string Title;
  // Its own area on the screen, and the same with a window manager's frame round it (title bar
  // and borders; the same rectangle without a window manager).
  QRect Geometry;
  QRect Frame;
  // The top-level window that stands for it on the screen: the frame, or itself.
  unsigned long FrameId = 0;
  bool Popup = false;  // an override-redirect window: a menu, a tool tip
  pid_t Pid = 0;
  QPoint Center() const { return Geometry.center(); }
};

// Why the end-to-end tests cannot run here; empty when they can.
std::string DesktopSessionUnavailable();

// An X server of the test's own; keys and the mouse come through its XTEST extension, as a
// person's would. With aWindowManager a small window manager of the system (openbox) frames,
// places and stacks the windows, as on an operator's desktop.
class TXDisplay {
 public:
  explicit TXDisplay(int aWidth = 1600, int aHeight = 1000, bool aWindowManager = false);
  ~TXDisplay();
  TXDisplay(const TXDisplay&) = delete;
  TXDisplay& operator=(const TXDisplay&) = delete;

  // ":<n>".
  const std::string& Name() const { return FName; }

  // Presses and releases aKey ("ctrl+c", "F1", "Down", "ctrl": X key names, modifiers first) aRepeat
  // times.
  void Key(const std::string& aKey, int aRepeat = 1) const;
  // Gives the keyboard to a window (there is no window manager to do it).
  void Focus(const TXWindow& aWindow) const;
  // A click of aButton (1 left, 3 right) at a point of the screen, with aModifiers ("ctrl") held.
  void Click(QPoint aPoint, int aButton = 1, const std::string& aModifiers = {}) const;
  // The left button pressed at aFrom, the pointer carried to aTo in small steps and the button
  // released there, with aModifiers held throughout.
  void Drag(QPoint aFrom, QPoint aTo, const std::string& aModifiers = {}) const;
  // The same, but the button and the modifiers stay held at aTo until ReleaseDrag.
  void HoldDrag(QPoint aFrom, QPoint aTo, const std::string& aModifiers = {}) const;
  void ReleaseDrag(const std::string& aModifiers = {}) const;

  // The viewable top-level windows, bottom to top (as stacked on the screen).
  std::vector<TXWindow> Windows() const;
  // The first viewable window matching aMatch within aLimit.
  std::optional<TXWindow> WaitForWindow(const std::function<bool(const TXWindow&)>& aMatch, const std::string& aWhat,
                                        std::chrono::milliseconds aLimit = std::chrono::seconds(30)) const;
  // Waits until no viewable window matches.
  bool WaitForNoWindow(const std::function<bool(const TXWindow&)>& aMatch, const std::string& aWhat,
                       std::chrono::milliseconds aLimit = std::chrono::seconds(30)) const;

  QImage Screenshot() const;

 private:
  void StartWindowManager();
  std::string FName;
  pid_t FPid = -1;
  pid_t FWindowManagerPid = -1;
  std::string FWindowManagerHome;
  void* FConnection = nullptr;  // Display*
};

// Where a test's screenshots go: <build>/pictures/e2e/<test suite>.<test>/.
class TScreenshots {
 public:
  explicit TScreenshots(const TXDisplay& aDisplay);
  // Saves the screen as "<nn>-<aName>.png"; returns the file.
  std::string Save(const std::string& aName);
  const std::string& Folder() const { return FFolder; }

 private:
  const TXDisplay& FDisplay;
  std::string FFolder;
  int FCount = 0;
};

struct TDesktopOptions {
  // The interface language the system's locale asks for.
  std::string Locale = "ru_RU.UTF-8";
  // The desktop's opener refuses every file (no viewer for anything).
  bool NoViewer = false;
  // A program that starts the desktop program in its own place, by its full path, with arguments.
  std::vector<std::string> Launcher;
  // Variables of the program's environment besides those of the session ("KM_REPORT_...=1").
  std::vector<std::string> Environment;
  // Folders bind-mounted inside the configuration folder in the program's own mounts (a volume of
  // its databases): the folder, and where it goes relative to the configuration folder.
  std::vector<std::pair<std::string, std::string>> Mounts;
};

// The desktop program, started as an operator starts it ("KavexMerovia -nosplash") on aDisplay,
// with the configuration folder aConfiguration (the folder that holds "devices",
// "devicestrees", "mainform.ini" ...) and a home folder of its own. Once it has ended (at the
// latest when the object goes), a sanitizer's report on its standard error, or on a second
// copy's, fails the test.
class TDesktopProgram {
 public:
  TDesktopProgram(const TXDisplay& aDisplay, const std::string& aConfiguration, TDesktopOptions aOptions = {});
  ~TDesktopProgram();
  TDesktopProgram(const TDesktopProgram&) = delete;
  TDesktopProgram& operator=(const TDesktopProgram&) = delete;

  pid_t Pid() const { return FPid; }
  // Whether it still runs; once it ended, how (the exit code, or a signal's name).
  bool Running();
  std::string EndedHow() const { return FEnded; }
  // Its main window ("Kavex Merovia", the largest of its windows of that title) once shown.
  std::optional<TXWindow> WaitForMainWindow(std::chrono::milliseconds aLimit = std::chrono::seconds(60)) const;
  // Its windows; one of them by its title, once shown.
  std::vector<TXWindow> Windows() const;
  std::optional<TXWindow> WaitForWindow(const std::string& aTitle) const;
  // A second copy of the program on the same computer: started in this one's namespace (its
  // /run/lock), with the same folders.
  pid_t StartSecondCopy() const;
  // What the program wrote to its standard error.
  std::string StandardError() const;
  // Asks it to stop as the system does (SIGTERM) and waits; its exit code, -1 for a signal.
  int Stop();
  // The file the program sees at aPath (inside its own mounts).
  std::string PathInside(const std::string& aPath) const;

 private:
  pid_t Start(bool aSecond) const;
  const TXDisplay& FDisplay;
  std::string FConfiguration;
  TDesktopOptions FOptions;
  std::string FFolder;  // the home folder and the standard error
  pid_t FPid = -1;
  std::string FEnded;
};

// The viewable windows of aPid that are not in aKnown, popups excepted.
std::vector<TXWindow> NewWindows(const std::vector<TXWindow>& aNow, const std::vector<TXWindow>& aKnown, pid_t aPid);

// How many pixels inside aArea differ between two screens.
int ChangedPixels(const QImage& aBefore, const QImage& aAfter, const QRect& aArea);

// The screen rows (y, top to bottom) inside aArea that look selected: a band of the
// selection's colour across most of its width.
std::vector<int> SelectedRows(const QImage& aScreen, const QRect& aArea);

// Files of a configuration folder, written as an operator's earlier runs left them.
struct TWindowFile {
  std::string Kind;  // the kind's folder: "devicestrees", "gridstatistics", ...
  std::string GUID;  // braced
  std::string Caption;
  std::string Extra;  // further sections
};
void WriteWindowFile(const std::string& aConfiguration, const TWindowFile& aFile);
// The sections of a monitoring panel on a grid of 10 pixels holding one text element: aText in
// red, 20 points bold, at aPlace on the panel; for TWindowFile::Extra.
std::string RedTextMonitoring(const std::string& aElementGUID, const QRect& aPlace, const std::string& aText);
// "mainform.ini": the main window at (0, 0), 800 x 600; aDocked as tabs in order; each of aDetached
// in its container window, side by side right of the main window.
void WriteMainForm(const std::string& aConfiguration, const std::vector<std::string>& aDocked,
                   const std::vector<std::string>& aDetached);
// The same with the main window at aMain and each detached window at its rectangle (Top and Left
// as the file keeps them).
void WriteMainForm(const std::string& aConfiguration, const QRect& aMain, const std::vector<std::string>& aDocked,
                   const std::vector<std::pair<std::string, QRect>>& aDetached);

std::string ReadText(const std::string& aFile);

}  // namespace km::test
