// The rules of the server settings dialogs without widgets: the web port, the TCP server's
// access lists, the OPC dialog's states and command lines, and its registration thread over real
// processes.
#include "dialogs/OPCServerSettingsModelUnit.h"
#include "dialogs/ServerSettingsModelUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "platform/MainThreadDispatcher.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace km {
namespace {

using namespace std::chrono_literals;
using TLanguage = TLanguageManager::TLanguage;

// The interface in a language for a scope, Russian after.
class TLanguageScope {
 public:
  // The earlier language is not remembered: the end of the scope sets Russian, which the texts
  // expected by the other tests rely on.
  explicit TLanguageScope(TLanguage aLanguage) { TLanguageManager::GetInstance().SetLanguage(aLanguage); }
  ~TLanguageScope() { TLanguageManager::GetInstance().SetLanguage(TLanguage::Russian); }
};

// A short id for the tables below, told apart by its number: small numbers are devices, 100 and
// 200 are windows.
TGUID G(uint32_t aValue) {
  TGUID guid;
  guid.D1 = aValue;
  return guid;
}

// ---- web ----

TEST(WebServerSettingsRule, OKAndColourFollowTheWholeNumberAndActiveThePort) {
  struct TCase {
    bool Active;
    std::string Text;
    bool OK;
  } cases[] = {{true, "8080", true},  {true, "", false},      {true, "80a", false}, {true, "0", false},
               {true, "65535", true}, {true, "65536", false}, {true, "-1", false},  {true, " 80", false},
               {false, "8080", true}, {false, "", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // The two results have separate sources. The port field is enabled by Active alone, while OK
    // looks only at the text, so an inactive server with an empty port still cannot be confirmed.
    const TWebServerSettingsState state = WebServerSettingsState(c.Active, c.Text, "&Активен");
    // The caption is passed with its accelerator mark, and the hint must quote it without the
    // ampersand.
    EXPECT_EQ(state.Port, (TControlState{c.Active, c.Active ? "" : "Отметьте \"Активен\""}));
    EXPECT_EQ(state.OK, (TControlState{c.OK, c.OK ? "" : "Введите порт от 1 до 65535"}));
    EXPECT_EQ(state.PortColor, c.OK ? 0xFF000000u : 0xFFFF0000u);
  }
  uint16_t port = 0;
  // The result goes into 16 bits, so the range has to be checked on the wider number: 65536 cut to
  // 16 bits would be 0.
  ASSERT_TRUE(WebServerPortFromText("8080", port));
  EXPECT_EQ(port, 8080);
}

// ---- TCP ----

class TCPServerAccessRules : public ::testing::Test {
 protected:
  // "Цех" with devices 1..5, "Склад" with 11 and 12.
  TCPServerAccessRules() {
    // The ids G(1) to G(5) belong to T-101 to T-105. Both windows are kept in this order, and
    // Items returns its rows in the same order.
    TTCPServerAccessWindow shop{G(100), "Цех", {}};
    for (uint32_t i = 1; i <= 5; ++i) shop.Devices.push_back({G(i), "T-10" + std::to_string(i), std::to_string(i)});
    Windows = {shop, {G(200), "Склад", {{G(11), "К-1", "11"}, {G(12), "К-2", "12"}}}};
  }
  // Puts a row's text and its check into one string, so a single comparison covers the count, the
  // wording and the box.
  std::vector<std::string> Texts(const TTCPServerAccess& aAccess) const {
    std::vector<std::string> texts;
    for (const auto& item : aAccess.Items(Windows)) texts.push_back(item.Text + (item.Checked ? " +" : " -"));
    return texts;
  }
  std::vector<TTCPServerAccessWindow> Windows;
};

TEST_F(TCPServerAccessRules, UncheckingTakesTheWindowsDevicesOutAndCheckingAllowsItWhole) {
  // The first list holds single devices and the second whole windows. Two devices of five are
  // enough to show a window as checked, so the check alone does not mean full access.
  TTCPServerAccess access({G(2), G(4), G(11)}, {});
  EXPECT_EQ(Texts(access), (std::vector<std::string>{"Цех (2/5) +", "Склад (1/2) +"}));
  // Takes out G(2) and G(4), which belong to this window, and must leave G(11) of the other one.
  access.SetWindowChecked(Windows[0], false);
  EXPECT_EQ(access.AllowedDevices(), std::vector<TGUID>{G(11)}) << "another window's device went with it";
  EXPECT_EQ(Texts(access), (std::vector<std::string>{"Цех (0/5) -", "Склад (1/2) +"}));
  access.SetWindowChecked(Windows[0], true);
  // The second call must change nothing: the window's id may stand in the list only once.
  access.SetWindowChecked(Windows[0], true);
  EXPECT_EQ(access.AllowedDevicesTrees(), std::vector<TGUID>{G(100)});
  EXPECT_EQ(Texts(access), (std::vector<std::string>{"Цех (все приборы) +", "Склад (1/2) +"}));
  // The rows are worded when Items is called, so the same access object answers in the new
  // language; the window's own name is not translated.
  TLanguageScope english(TLanguage::English);
  EXPECT_EQ(access.Items(Windows)[0].Text, "Цех (All devices)");
}

TEST_F(TCPServerAccessRules, ThePickerShowsDeviceChecksOnlyAndItsOKReplacesTheWindowsPermission) {
  // The first window is allowed as a whole and the second through one device, so the steps below
  // show both kinds of permission side by side.
  TTCPServerAccess access({G(12)}, {G(100)});
  EXPECT_EQ(TTCPServerAccess::DeviceRows(Windows[0])[2], "T-103 {3}");
  // The window's own permission is not shown as device checks.
  EXPECT_EQ(access.DeviceChecks(Windows[0]), std::vector<bool>(5, false));
  // The flags go by device position: places 0, 2 and 3 give G(1), G(3) and G(4). They are added
  // behind G(12), and the permission for the whole window is dropped, or the unchecked devices
  // would stay allowed.
  access.SetDevicesChecked(Windows[0], {true, false, true, true, false});
  EXPECT_TRUE(access.AllowedDevicesTrees().empty());
  EXPECT_EQ(access.AllowedDevices(), (std::vector<TGUID>{G(12), G(1), G(3), G(4)}));
  EXPECT_EQ(Texts(access), (std::vector<std::string>{"Цех (3/5) +", "Склад (1/2) +"}));
  // A second OK replaces the window's earlier choice and does not add to it: G(1) and G(4) go,
  // G(3) stays, and G(12) of the other window is not touched.
  access.SetDevicesChecked(Windows[0], {false, false, true, false, false});
  EXPECT_EQ(access.AllowedDevices(), (std::vector<TGUID>{G(12), G(3)}));
}

// ---- OPC ----

TEST(OPCServerSettingsRule, ControlsFollowComponentsRegistrationAndService) {
  // A disabled control's hint names what enables it: the components, then the service, then a
  // registration.
  const std::string components = "Установите компоненты технологии OPC";
  const std::string service = "Сначала установите службу XMVService";
  const std::string registration = "Сначала зарегистрируйте OPC-сервер";
  struct TCase {
    bool Installed, Registered, Service;
    std::string Status;
    std::string Application, ServiceButton, Switches;  // why disabled; empty: enabled
  } cases[] = {
      {false, true, true, "Неизвестно", components, components, components},
      {true, false, false, "OPC-сервер не зарегистрирован в системе!", "", service, registration},
      {true, false, true, "OPC-сервер не зарегистрирован в системе!", "", "", registration},
      {true, true, false, "OPC-сервер зарегистрирован в системе", "", service, ""},
  };
  // Turns the reason column into a full control state, so an enabled control must also have an
  // empty hint.
  auto expected = [](const std::string& aReason) { return TControlState{aReason.empty(), aReason}; };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Status);
    // The first row has a registration and a service but no components, and the missing components
    // win for each button. In the third row the service can be registered although there is
    // nothing to unregister yet.
    const TOPCServerSettingsState state = OPCServerSettingsState(c.Installed, c.Registered, c.Service);
    EXPECT_EQ(state.RegistrationStatus, c.Status);
    EXPECT_EQ(state.Registration, expected(c.Installed ? "" : components));
    EXPECT_EQ(state.RegisterApplication, expected(c.Application));
    EXPECT_EQ(state.RegisterService, expected(c.ServiceButton));
    EXPECT_EQ(state.Unregister, expected(c.Switches));
    EXPECT_EQ(state.Switches, expected(c.Switches));
    EXPECT_EQ(state.RedistributableColor, c.Installed ? 0xFF008000u : 0xFFFF0000u);
    // Without the components the registration cannot be known, so the colour is empty there and
    // not one of the two results.
    if (c.Installed)
      EXPECT_EQ(state.RegistrationColor, c.Registered ? 0xFF008000u : 0xFFFF0000u);
    else
      EXPECT_FALSE(state.RegistrationColor.has_value()) << "an unknown state keeps its colour";
  }
  // Stands after the table because that expects Russian texts; the scope lasts to the end of the
  // test.
  TLanguageScope english(TLanguage::English);
  EXPECT_EQ(OPCServerSettingsState(true, false, false).Switches.Reason, "Register the OPC server first");
  EXPECT_EQ(OPCServerSettingsState(true, false, false).RegisterService.Reason, "Install the XMVService service first");
  EXPECT_EQ(OPCServerSettingsState(false, false, false).RegisterApplication.Reason,
            "Install the OPC redistributable components");
  EXPECT_EQ(OPCServerSettingsState(true, false, false).RegistrationStatus, "Not registered!");
}

TEST(OPCServerSettingsRule, CommandLinesPassPortableOnlyToARegistration) {
  test::TTempFolder folder;
  // Only a path: the program itself is never created here, and its commands are still built. The
  // service file, in contrast, must exist.
  const std::string exe = folder.File("KavexMerovia");
  using enum TOPCRegistrationAction;
  struct TCase {
    TOPCRegistrationAction Action;
    bool Portable, Elevate;
    std::vector<std::string> Args;
  } cases[] = {
      {RegisterApplication, false, true, {"pkexec", exe, "-regserver", "-silent"}},
      {RegisterApplication, true, true, {"pkexec", exe, "-regserver", "-silent", "-portable"}},
      {RegisterApplication, true, false, {exe, "-regserver", "-silent", "-portable"}},
      {Unregister, true, true, {"pkexec", exe, "-unregserver", "-silent"}},
      {RegisterService, true, true, {"pkexec", folder.File("XMVService"), "-regserver", "-silent", "-portable"}},
  };
  // Without the service beside the program its button refuses.
  EXPECT_THROW(
      {
        try {
          // The message is checked inside and the exception thrown on, so that EXPECT_THROW can
          // check its type and also fails when nothing is thrown.
          OPCRegistrationCommand(RegisterService, {exe, false, true});
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Исполняемый файл службы XMVService не найден в папке с программой!");
          throw;
        }
      },
      std::runtime_error);
  // Has to come after the refusal above and before the loop, whose last row needs the service
  // file. The temporary stream closes the file at the end of the statement.
  std::ofstream(folder.File("XMVService")) << "#!/bin/sh\n";
  for (const TCase& c : cases) {
    const TOPCRegistrationCommand command = OPCRegistrationCommand(c.Action, {exe, c.Portable, c.Elevate});
    // Elevation puts pkexec in front of an otherwise equal command. The Unregister row is portable
    // too, yet its arguments must not say so.
    EXPECT_EQ(command.Args, c.Args);
    EXPECT_EQ(command.Elevated, c.Elevate);
  }
  EXPECT_EQ(OPCRegistrationCommand(Unregister, {exe, false, false}).ProgressText,
            "Отмена регистрации OPC-сервера Kavex Merovia в системе...");
}

TEST(OPCServerSettingsRule, PkexecsOwnEndsAreARefusedElevationNeverAnUnknownResult) {
  TOPCRegistrationCommand elevated =
      OPCRegistrationCommand(TOPCRegistrationAction::RegisterApplication, {"/opt/km/KavexMerovia", false, true});
  TOPCRegistrationCommand direct = elevated;
  // The copy differs only in this flag, so the two rows with code 126 show that the flag, not the
  // code alone, decides how the end is read.
  direct.Elevated = false;
  const std::string unknown = "Не удалось определить результат регистрации OPC-сервера проргаммы!";
  const std::string refused = OPCElevationRefusedText();
  struct TCase {
    const TOPCRegistrationCommand* Command;
    int ExitCode;
    std::optional<std::string> Failure;
  } cases[] = {{&elevated, 0, std::nullopt}, {&elevated, 126, refused}, {&elevated, 127, refused},
               {&elevated, 16, unknown},     {&elevated, -1, unknown},  {&direct, 126, unknown}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ExitCode);
    // Codes 126 and 127 come from pkexec itself when it gets no authorization. Any other code
    // except 0 is the program's own and leaves the result unknown, as 16 and -1 do here.
    EXPECT_EQ(OPCRegistrationFailure(*c.Command, c.ExitCode), c.Failure);
  }
}

class OPCRegistrationThread : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old dispatcher is kept so that TearDown can put it back for the tests that follow.
    FOld = MainThreadDispatcher();
    SetMainThreadDispatcher(FDispatcher);
  }
  void TearDown() override { SetMainThreadDispatcher(FOld); }
  // Runs aArgs as a registration command until its end handler ran; the failure's text.
  std::optional<std::string> Run(std::vector<std::string> aArgs, bool aElevated,
                                 std::shared_ptr<THeadlessProgressForm> aProgress = {}) {
    // Only the fields needed for running and for the failure texts are filled. aElevated changes
    // just how the exit code is read; pkexec is not started unless aArgs names it.
    TOPCRegistrationCommand command;
    command.Args = std::move(aArgs);
    command.Elevated = aElevated;
    command.StartFailText = "start failed";
    command.ResultFailText = "result unknown";
    // The handler writes to these locals by reference, so they are declared before the thread
    // object and outlive it.
    bool ended = false;
    std::optional<std::string> failure;
    TOPCRegistrationThread thread(command, aProgress, [&](std::exception_ptr aFailure) {
      ended = true;
      // A null pointer means an end without a failure, and the result then stays empty.
      if (!aFailure) return;
      try {
        std::rethrow_exception(aFailure);
      } catch (const std::exception& e) {
        failure = e.what();
      }
    });
    // A progress form is passed only to test the cancel, which comes right after the start, long
    // before the process could end by itself.
    if (aProgress) aProgress->Cancel();
    // No event loop runs in a test, so the wait itself pumps the dispatcher every 5 ms; otherwise
    // a handler queued for the main thread would not get its turn.
    EXPECT_TRUE(test::WaitUntil([&] { return ended; }, "the registration's end", 30s,
                                [&] {
                                  FDispatcher->ProcessPending();
                                  std::this_thread::sleep_for(5ms);
                                }));
    // Success and cancel both return an empty failure, and this flag is what tells them apart.
    EXPECT_EQ(thread.WaitCancelled(), aProgress != nullptr);
    return failure;
  }
  std::shared_ptr<THeadlessDispatcher> FDispatcher = std::make_shared<THeadlessDispatcher>();
  std::shared_ptr<IMainThreadDispatcher> FOld;
};

TEST_F(OPCRegistrationThread, TheExitCodeDecidesAndACancelOnlyEndsTheWait) {
  EXPECT_EQ(Run({"sh", "-c", "exit 0"}, true), std::nullopt);
  EXPECT_EQ(Run({"sh", "-c", "exit 1"}, false), "result unknown");
  EXPECT_EQ(Run({"sh", "-c", "exit 126"}, true), OPCElevationRefusedText());
  const std::optional<std::string> missing = Run({"/nonexistent/KavexMerovia"}, true);
  ASSERT_TRUE(missing.has_value());
  // Only the start of the text is compared, since what follows the line break is the detail of the
  // failed start. With position 0, rfind tests a prefix.
  EXPECT_EQ(missing->rfind("start failed\n", 0), 0u) << *missing;
  // A process that would run for half a minute: the cancel ends the wait at once, without a
  // failure. It lets go of the test's output, or a runner reading it would wait for it.
  const auto started = std::chrono::steady_clock::now();
  // The exec replaces the shell with sleep, so no second process is left behind it.
  EXPECT_EQ(
      Run({"sh", "-c", "exec sleep 30 >/dev/null 2>&1"}, true, std::make_shared<THeadlessProgressForm>("", -1, true)),
      std::nullopt);
  // The limit lies below the 30 seconds of the sleep, so waiting for the process to end would fail
  // here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

}  // namespace
}  // namespace km
