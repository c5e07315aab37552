// The system asks the desktop program to stop (a logout, a shutdown, `kill -TERM`) while the
// operator has something open: the exit question, the question an OPC client's connection asks
// instead, a modal window, a menu of the menu bar, a tab's menu, an element dragged on a
// monitoring panel. Each time the program ends through its ordered stop within two seconds (a
// sanitizer build has its allowance for LeakSanitizer's scan at the end), with status 0, and the
// journal closes with the stop's entry as after every stop.
#include "tests/e2e/DesktopSession.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/SanitizerReport.h"
#include "tests/support/Sqlite3.h"
#include "tests/support/WaitUntil.h"

#include "comm/CommunicationTerminalOPCUnit.h"
#include "comm/DeviceOPCUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/OPCDoubleParameterUnit.h"
#include "servers/OPCServerSettingsUnit.h"
#include "servers/XMVOPCCOMServerUnit.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <ostream>

namespace km::test {
namespace {

using namespace std::chrono_literals;

const std::string kOpenMonitoring = "{0000E2E0-0000-4000-8000-0000000000F0}";
const std::string kOpenTree = "{0000E2E0-0000-4000-8000-0000000000F1}";

// A device of the program's own OPC server, polled from the start: a connected OPC client, as the
// server sees it.
void WriteOwnOPCClient() {
  TOPCServerSettings settings;
  settings.DA2Active = true;
  settings.SPActive = false;
  settings.SaveOPCServerSettings();
  // Registered as "-regserver" does: the program's client finds the server only then.
  TXMVOPCCOMServer::RegisterXMVOPCCOMServer(false);
  TDeviceOPC device;
  device.SetName("OPC");
  device.SetTechNumber("OPC-1");
  auto terminal = std::make_shared<TCommunicationTerminalOPC>();
  terminal->SetClassID(StringToGUID(CLASS_XMVOPCCOMServer));
  device.SetCommunicationTerminal(terminal);
  TChannel* channel = device.AddChannel(std::make_unique<TChannel>(&device));
  auto* parameter =
      static_cast<TOPCDoubleParameter*>(channel->AddParameter(std::make_unique<TOPCDoubleParameter>(channel)));
  parameter->InitializeParameter("T", "T", "");
  parameter->SetItemID("T");
  device.SetActive(true);
  device.SetAutostart(true);
  SaveDevice(device);
}

void WriteMonitoringPanel(const std::string& aConfiguration) {
  WriteWindowFile(aConfiguration,
                  {"monitorings", kOpenMonitoring, "Мнемосхема",
                   RedTextMonitoring("{0000E2E0-0000-4000-8000-0000000000F2}", QRect(40, 40, 240, 60), "НАСОС")});
  WriteWindowFile(aConfiguration, {"devicestrees", kOpenTree, "Приборы", ""});
  WriteMainForm(aConfiguration, {kOpenMonitoring, kOpenTree}, {});
}

// The red ink of the element's text inside aArea: the rectangle round it.
QRect RedInk(const QImage& aScreen, const QRect& aArea) {
  QRect ink;
  const QRect area = aArea.intersected(aScreen.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb pixel = aScreen.pixel(x, y);
      if (qRed(pixel) >= 180 && qGreen(pixel) <= 90 && qBlue(pixel) <= 90) ink = ink.united(QRect(x, y, 1, 1));
    }
  return ink;
}

// What the operator has open when the stop comes, and how he opened it.
struct TOpenThing {
  const char* Name;
  // The configuration before the start.
  void (*Prepare)(const std::string& aConfiguration);
  // Opens it with real input; false (with the test's failures) when it did not open.
  bool (*Open)(const TXDisplay& aDisplay, const TDesktopProgram& aProgram, const TXWindow& aMain);
};

void PrintTo(const TOpenThing& aThing, std::ostream* aOut) { *aOut << aThing.Name; }

std::optional<TXWindow> WaitForBox(const TXDisplay& aDisplay, const TDesktopProgram& aProgram, const TXWindow& aMain) {
  return aDisplay.WaitForWindow(
      [&](const TXWindow& w) { return w.Pid == aProgram.Pid() && !w.Popup && w.Id != aMain.Id; }, "a window");
}

bool WaitForMenu(const TXDisplay& aDisplay, const TDesktopProgram& aProgram) {
  return aDisplay.WaitForWindow([&](const TXWindow& w) { return w.Pid == aProgram.Pid() && w.Popup; }, "a menu")
      .has_value();
}

// The menu bar's first menu, "XMV+".
bool OpenFirstMenu(const TXDisplay& aDisplay, const TDesktopProgram& aProgram, const TXWindow& aMain) {
  aDisplay.Focus(aMain);
  aDisplay.Click(aMain.Geometry.topLeft() + QPoint(20, 10));
  return WaitForMenu(aDisplay, aProgram);
}

// "XMV+" → "Выйти из программы" (its last item): the question, plain or the OPC server's.
bool OpenExitQuestion(const TXDisplay& aDisplay, const TDesktopProgram& aProgram, const TXWindow& aMain) {
  if (!OpenFirstMenu(aDisplay, aProgram, aMain)) return false;
  aDisplay.Key("Up");
  aDisplay.Key("Return");
  const auto box = WaitForBox(aDisplay, aProgram, aMain);
  if (!box) return false;
  EXPECT_EQ(box->Title, "Kavex Merovia");
  return true;
}

// The OPC server's question is the plain one's and three sentences more: it is far taller.
bool OpenOPCQuestion(const TXDisplay& aDisplay, const TDesktopProgram& aProgram, const TXWindow& aMain) {
  if (!OpenExitQuestion(aDisplay, aProgram, aMain)) return false;
  const auto box = WaitForBox(aDisplay, aProgram, aMain);
  EXPECT_GE(box->Geometry.height(), 100) << "the plain question, not the OPC server's";
  return true;
}

// "XMV+" → "Пользователи" (its second item, after the journal): the users dialog.
bool OpenUsersDialog(const TXDisplay& aDisplay, const TDesktopProgram& aProgram, const TXWindow& aMain) {
  if (!OpenFirstMenu(aDisplay, aProgram, aMain)) return false;
  aDisplay.Key("Down", 2);
  aDisplay.Key("Return");
  return WaitForBox(aDisplay, aProgram, aMain).has_value();
}

// "Помощь" (round to the last menu) → "О программе" (its last item).
bool OpenAboutWindow(const TXDisplay& aDisplay, const TDesktopProgram& aProgram, const TXWindow& aMain) {
  if (!OpenFirstMenu(aDisplay, aProgram, aMain)) return false;
  aDisplay.Key("Left");
  aDisplay.Key("Up");
  aDisplay.Key("Return");
  return WaitForBox(aDisplay, aProgram, aMain).has_value();
}

// A right click on the first tab: its menu, in a loop of its own.
bool OpenTabMenu(const TXDisplay& aDisplay, const TDesktopProgram& aProgram, const TXWindow& aMain) {
  aDisplay.Focus(aMain);
  aDisplay.Click(aMain.Geometry.topLeft() + QPoint(40, 36), 3);
  return WaitForMenu(aDisplay, aProgram);
}

// The element carried with Ctrl held; the button is still down when the stop comes.
bool HoldElementDrag(const TXDisplay& aDisplay, const TDesktopProgram&, const TXWindow& aMain) {
  aDisplay.Focus(aMain);
  // Below the menu, the tab and the tool bar.
  const QRect panel = aMain.Geometry.adjusted(0, 90, 0, -25);
  QRect ink;
  if (!WaitUntil([&] { return !(ink = RedInk(aDisplay.Screenshot(), panel)).isEmpty(); }, "the element on the screen"))
    return false;
  aDisplay.HoldDrag(ink.center(), ink.center() + QPoint(103, 66), "ctrl");
  // Carried: the ink left its place.
  return static_cast<bool>(
      WaitUntil([&] { return RedInk(aDisplay.Screenshot(), panel) != ink; }, "the element carried", 5s));
}

class DesktopStop : public ::testing::TestWithParam<TOpenThing> {
 protected:
  void SetUp() override {
    if (const std::string why = DesktopSessionUnavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  std::string Journal() const {
    return Sqlite3(FConfiguration.File("databases/journal.sqlite3"),
                   "SELECT Text FROM Events WHERE Text IN ('Программа запущена', 'Выход из программы') ORDER BY rowid");
  }
  TConfigurationScope FConfiguration;
};

TEST_P(DesktopStop, AStopRequestEndsTheProgramThroughItsOrderedStop) {
  const TOpenThing thing = GetParam();
  if (thing.Prepare) thing.Prepare(FConfiguration.ConfigurationFolder());
  ASSERT_FALSE(HasFailure());
  TXDisplay display;
  TScreenshots shots(display);
  TDesktopProgram program(display, FConfiguration.ConfigurationFolder());
  const auto main = program.WaitForMainWindow();
  ASSERT_TRUE(main) << program.StandardError();
  ASSERT_TRUE(thing.Open(display, program, *main)) << program.StandardError();
  shots.Save(std::string(thing.Name) + "-open");

  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  const bool ended =
      static_cast<bool>(WaitUntil([&] { return !program.Running(); }, "the program's end", EndBound(2s)));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  if (!ended) shots.Save(std::string(thing.Name) + "-not-ended");
  display.ReleaseDrag("ctrl");
  ASSERT_TRUE(ended) << "still running " << took.count() << " ms after the stop request\n" << program.StandardError();
  std::printf("%s: ended %lld ms after the stop request\n", thing.Name, static_cast<long long>(took.count()));
  EXPECT_EQ(program.EndedHow(), "exit 0") << program.StandardError();
  EXPECT_EQ(program.StandardError().find("second stop signal"), std::string::npos);
  EXPECT_EQ(Journal(), "Программа запущена\nВыход из программы");
}

INSTANTIATE_TEST_SUITE_P(
    WhateverIsOpen, DesktopStop,
    ::testing::Values(TOpenThing{"ExitQuestion", nullptr, OpenExitQuestion},
                      TOpenThing{"OPCServerQuestion", [](const std::string&) { WriteOwnOPCClient(); }, OpenOPCQuestion},
                      TOpenThing{"UsersDialog", nullptr, OpenUsersDialog},
                      TOpenThing{"AboutWindow", nullptr, OpenAboutWindow},
                      TOpenThing{"MenuBarMenu", nullptr, OpenFirstMenu}, TOpenThing{"TabMenu", nullptr, OpenTabMenu},
                      TOpenThing{"ElementDrag", WriteMonitoringPanel, HoldElementDrag}),
    [](const ::testing::TestParamInfo<TOpenThing>& aInfo) { return std::string(aInfo.param.Name); });

}  // namespace
}  // namespace km::test
