// The web, TCP, MQTT-export and OPC server settings dialogs on Qt's offscreen platform: the web
// port rule, the TCP access list over real devices-list windows, the OPC registration through a
// recording pkexec that starts the real desktop program, and their pictures.
#include "dialogs/ui/MQTTExporterSettingsFormUnit.h"
#include "dialogs/ui/MQTTBrokerSettingsFrameUnit.h"
#include "dialogs/ui/OPCServerSettingsFormUnit.h"
#include "dialogs/ui/TCPServerSettingsFormUnit.h"
#include "dialogs/ui/WebServerSettingsFormUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "servers/MQTTExporterUnit.h"
#include "servers/OPCServerSettingsUnit.h"
#include "servers/TCPServerUnit.h"
#include "servers/WebServerUnit.h"
#include "shell/CommonFormsUnit.h"
#include "shell/QtMainThreadDispatcherUnit.h"
#include "shell/ShellRegistrationUnit.h"

#include "DialogTestSupport.h"
#include "ServerSettingsTestSupport.h"
#include "HintTestSupport.h"
#include "ShellTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/MeasurementDevice.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace km {
namespace {

using namespace std::chrono_literals;
using test::WhenShown;

// The form marks a bad port by the palette's text colour, so the colour is read from there and not
// from a rendered picture.
QColor PortColor(const TWebServerSettingsForm& aForm) { return aForm.PortSpinBox->palette().color(QPalette::Text); }

// Common ground for the dialogs: Qt services, a recorder in place of message boxes, a
// configuration folder of its own and, on request, two devices-list windows. A test that needs the
// windows calls MakeWindows before it fills a form.
class ServerSettingsForms : public ::testing::Test {
 protected:
  // The recorder is set after the Qt services, so it is the last one put in place when a test
  // starts.
  void SetUp() override {
    FDispatcher = InstallQtServices();
    SetUserDialogs(Dialogs);
  }
  // The order matters. The windows go before the devices attached to them, then work queued by
  // either is run while the dispatcher is still installed, and the services are removed last.
  void TearDown() override {
    FreeDevicesTreeFrames();
    Devices().Clear();
    FDispatcher->ProcessPending();
    UninstallQtServices();
  }
  // Window "Цех" with five devices T-1..T-5 and window "Склад" with one.
  void MakeWindows() {
    Shop = CreateDevicesTreeFrame(false);
    Shop->SetCaption("Цех");
    // ShopDevices keeps the GUIDs in the order of attachment, so index 0 is T-1 and index 4 is
    // T-5. The tests rely on this to match picker rows with devices.
    for (int i = 1; i <= 5; ++i) {
      auto device = MakeDeviceRef(test::MakeTestDevice(0, "T-" + std::to_string(i), std::to_string(100 + i)));
      // The device joins the global list before its raw pointer goes to the window, and that list
      // keeps it alive once the local reference ends with this pass.
      Devices().Add(device);
      Shop->Attach(device.get());
      ShopDevices.push_back(device->GUID());
    }
    Store = CreateDevicesTreeFrame(false);
    Store->SetCaption("Склад");
    auto device = MakeDeviceRef(test::MakeTestDevice(0, "S-1", "201"));
    Devices().Add(device);
    Store->Attach(device.get());
  }
  // Puts text and check state into one string, so a single comparison covers both, for example
  // "Цех (2/5) +". Any state other than fully checked gives a minus.
  static std::vector<std::string> Items(const TTCPServerSettingsForm& aForm) {
    std::vector<std::string> items;
    for (int i = 0; i < aForm.DevicesTreesListBox->count(); ++i) {
      const QListWidgetItem* item = aForm.DevicesTreesListBox->item(i);
      items.push_back(item->text().toStdString() + (item->checkState() == Qt::Checked ? " +" : " -"));
    }
    return items;
  }

  std::shared_ptr<TQtMainThreadDispatcher> FDispatcher;
  std::shared_ptr<test::TRecordingDialogs> Dialogs = std::make_shared<test::TRecordingDialogs>();
  // SaveTCPServer and LoadTCPServer work in this scope's configuration folder, which lets a test
  // save settings and read them back.
  test::TConfigurationScope Scope;
  TDevicesTreeFrameRef Shop, Store;
  std::vector<TGUID> ShopDevices;
};

// ---- web ----

TEST_F(ServerSettingsForms, WebPortTextDecidesOKAndColourAndActiveThePort) {
  // The web server is built over the TCP server, so the latter is declared first and destroyed
  // last.
  TTCPServer tcp(false, 0);
  TWebServer web(tcp);
  web.SetShouldBeActive(true);
  web.SetPort(8077);
  TWebServerSettingsForm form;
  form.GetSettings(web);
  // A spin box value is always a number, so the empty text can be reached only through the line
  // edit inside the box.
  auto* edit = form.PortSpinBox->findChild<QLineEdit*>();
  edit->clear();
  EXPECT_FALSE(form.OKButton->isEnabled());
  EXPECT_EQ(PortColor(form), QColor(Qt::red));
  edit->setText("8080");
  EXPECT_TRUE(form.OKButton->isEnabled());
  EXPECT_EQ(PortColor(form), QColor(Qt::black));
  EXPECT_TRUE(form.PortSpinBox->isEnabled());
  // Unticking Active makes the port irrelevant, so its box and its label are both disabled.
  form.ActiveCheckBox->setChecked(false);
  EXPECT_FALSE(form.PortSpinBox->isEnabled());
  EXPECT_FALSE(form.PortLabel->isEnabled());
}

// OK puts the server on its new port at once; unchecking Active stops it; Cancel changes nothing.
TEST_F(ServerSettingsForms, WebOKMovesOrStopsTheRunningServerAndCancelLeavesIt) {
  TTCPServer tcp(false, 0);
  TWebServer web(tcp);
  // The port is picked at run time, so the test does not depend on a fixed number being free on
  // the machine.
  const uint16_t port = test::FreeLoopbackPort();
  WhenShown<TWebServerSettingsForm>([&](TWebServerSettingsForm& aForm) {
    aForm.ActiveCheckBox->setChecked(true);
    aForm.PortSpinBox->setValue(port);
    aForm.OKButton->click();
  });
  ASSERT_TRUE(ShowWebServerSettingsForm(web));
  // Checked right after the dialog returns, without waiting: OK has to have the server listening
  // by then. The curl exit code 0 confirms it from outside the process.
  EXPECT_TRUE(web.Listening());
  EXPECT_EQ(web.ListeningPort(), port);
  EXPECT_EQ(test::CurlExitCode(port), 0);

  // The box is unticked before Cancel, so there is a pending change that has to be dropped. Both
  // the running server and its stored wish to be active must survive.
  WhenShown<TWebServerSettingsForm>([&](TWebServerSettingsForm& aForm) {
    aForm.ActiveCheckBox->setChecked(false);
    aForm.CancelButton->click();
  });
  EXPECT_FALSE(ShowWebServerSettingsForm(web));
  EXPECT_TRUE(web.Listening());
  EXPECT_TRUE(web.ShouldBeActive());

  WhenShown<TWebServerSettingsForm>([&](TWebServerSettingsForm& aForm) {
    aForm.ActiveCheckBox->setChecked(false);
    aForm.OKButton->click();
  });
  ASSERT_TRUE(ShowWebServerSettingsForm(web));
  EXPECT_FALSE(web.Listening());
  // Exit code 7 is curl's "failed to connect", so the port is really closed and not just reported
  // as such.
  EXPECT_EQ(test::CurlExitCode(port), 7) << "curl still connects";
}

// ---- TCP ----

TEST_F(ServerSettingsForms, TCPListCountsAllowedDevicesAndItsChecksEditTheWorkingCopies) {
  MakeWindows();
  TTCPServer tcp(false, 0);
  // Indexes 1 and 3 are T-2 and T-4, which gives the 2 of 5 below. A window counts as checked as
  // soon as one of its devices is allowed.
  tcp.SetAllowedDevices({ShopDevices[1], ShopDevices[3]});
  TTCPServerSettingsForm form;
  form.GetSettings(tcp);
  EXPECT_EQ(Items(form), (std::vector<std::string>{"Цех (2/5) +", "Склад (0/1) -"}));
  EXPECT_FALSE(form.AccessGroupBox->isEnabled()) << "inactive";
  EXPECT_FALSE(form.PortSpinBox->isEnabled());
  EXPECT_EQ(form.PortSpinBox->value(), 15445);

  form.DevicesTreesListBox->item(0)->setCheckState(Qt::Unchecked);
  // Pending events are run before the list is read back, so texts that the form updates through
  // the event loop are current.
  QApplication::processEvents();
  EXPECT_EQ(Items(form), (std::vector<std::string>{"Цех (0/5) -", "Склад (0/1) -"}));
  // Access is the form's working copy. The server itself keeps its two devices until SetSettings.
  EXPECT_TRUE(form.Access().AllowedDevices().empty());
  // Ticking a window allows it as a whole instead of bringing back the two devices it had. The
  // permission is held for the window, not device by device, which is why the picker below starts
  // with nothing checked.
  form.DevicesTreesListBox->item(0)->setCheckState(Qt::Checked);
  QApplication::processEvents();
  EXPECT_EQ(Items(form), (std::vector<std::string>{"Цех (все приборы) +", "Склад (0/1) -"}));

  // The picker over a wholly allowed window shows no device checked; three checked replace it.
  form.DevicesTreesListBox->setCurrentRow(0);
  // The picker is opened by the double-click handler further down and blocks there, so its answers
  // are prepared here.
  WhenShown<TStringGridSelectionForm>([](TStringGridSelectionForm& aPicker) {
    EXPECT_EQ(aPicker.windowTitle().toStdString(), "Доступные приборы");
    ASSERT_EQ(aPicker.StringGrid->rowCount(), 5);
    EXPECT_EQ(aPicker.Checked(), std::vector<bool>(5, false));
    // Rows 0, 1 and 4 are T-1, T-2 and T-5, so the count becomes 3 of 5.
    aPicker.SetChecked({true, true, false, false, true});
    aPicker.SelectRow(0);
    aPicker.OKButton->click();
  });
  // The handler is called directly and works on the current row, which therefore has to be set
  // beforehand.
  form.DevicesTreesListBoxDblClick();
  EXPECT_EQ(Items(form), (std::vector<std::string>{"Цех (3/5) +", "Склад (0/1) -"}));

  // Full access disables the list and keeps what it holds; OK saves both.
  form.ActiveCheckBox->setChecked(true);
  EXPECT_TRUE(form.AccessGroupBox->isEnabled());
  form.FullAccessCheckBox->setChecked(true);
  EXPECT_FALSE(form.DevicesTreesListBox->isEnabled());
  // Active is unticked again before saving, to show that the access settings are written even when
  // their group is disabled.
  form.ActiveCheckBox->setChecked(false);
  form.SetSettings(tcp);
  EXPECT_TRUE(tcp.FullAccess());
  // Choosing single devices has replaced the permission for the whole window. If both were kept,
  // the window would still let all five devices through.
  EXPECT_TRUE(tcp.AllowedDevicesTrees().empty());
  EXPECT_EQ(tcp.AllowedDevices(), (std::vector<TGUID>{ShopDevices[0], ShopDevices[1], ShopDevices[4]}));
  tcp.SaveTCPServer();
  // A second server object loads the file just saved, so the comparison covers the round trip and
  // not the memory of the first.
  TTCPServer again(false, 0);
  again.LoadTCPServer();
  EXPECT_TRUE(again.FullAccess());
  EXPECT_EQ(again.AllowedDevices(), tcp.AllowedDevices());
}

// ---- MQTT ----

TEST_F(ServerSettingsForms, MQTTFrameShowsTheExporterAndOKWritesItBack) {
  TMQTTExporter exporter;
  exporter.SetHost("broker.example.com");
  exporter.SetPort(8883);
  exporter.SetUseSSL(true);
  exporter.SetUsername("kavex");
  exporter.SetPassword("s3cret");
  // The first round checks what the form shows, then edits the host and cancels, so a form writing
  // straight into the exporter would be caught.
  WhenShown<TMQTTExporterSettingsForm>([](TMQTTExporterSettingsForm& aForm) {
    TMQTTBrokerSettingsFrame& frame = *aForm.MQTTBrokerSettingsFrame;
    EXPECT_EQ(frame.HostEdit->text().toStdString(), "broker.example.com");
    EXPECT_EQ(frame.PortSpinBox->value(), 8883);
    EXPECT_TRUE(frame.UseSSLCheckBox->isChecked());
    EXPECT_EQ(frame.PasswordEdit->text().toStdString(), "s3cret");
    frame.HostEdit->setText("10.0.0.7");
    aForm.CancelButton->click();
  });
  EXPECT_FALSE(ShowMQTTExporterSettingsForm(exporter));
  EXPECT_EQ(exporter.Host(), "broker.example.com");
  WhenShown<TMQTTExporterSettingsForm>([](TMQTTExporterSettingsForm& aForm) {
    aForm.MQTTBrokerSettingsFrame->HostEdit->setText("10.0.0.7");
    aForm.MQTTBrokerSettingsFrame->PortSpinBox->setValue(1884);
    aForm.MQTTBrokerSettingsFrame->UseSSLCheckBox->setChecked(false);
    aForm.OKButton->click();
  });
  EXPECT_TRUE(ShowMQTTExporterSettingsForm(exporter));
  EXPECT_EQ(exporter.Host(), "10.0.0.7");
  EXPECT_EQ(exporter.Port(), 1884);
  EXPECT_FALSE(exporter.UseSSL());
  // The user name was not touched in the dialog and must come back as it was, along with the
  // changed fields.
  EXPECT_EQ(exporter.Username(), "kavex");
}

// Three devices export through the exporter: OK moves it to another broker, where the export
// goes on.
TEST_F(ServerSettingsForms, MQTTOKReconnectsTheExportToTheNewBroker) {
  if (!test::MosquittoPresent()) GTEST_SKIP() << "mosquitto is not installed (scripts/deps.txt lists it)";
  // Both brokers run at the same time, so nothing but the changed port can make the export move.
  test::TMosquittoBroker first, second;
  TMQTTExporter exporter;
  exporter.SetHost("127.0.0.1");
  exporter.SetPort(first.Port());
  // Three Acquire calls stand for three exporting devices. The count must still be 3 after the
  // reconnection, since each of them calls Leave on its own later, as the last loop does.
  for (int device = 0; device < 3; ++device) exporter.Acquire();
  WhenShown<TMQTTExporterSettingsForm>([&](TMQTTExporterSettingsForm& aForm) {
    aForm.MQTTBrokerSettingsFrame->PortSpinBox->setValue(second.Port());
    aForm.OKButton->click();
  });
  ASSERT_TRUE(ShowMQTTExporterSettingsForm(exporter));
  EXPECT_TRUE(exporter.HoldsClient());
  EXPECT_EQ(exporter.UseCount(), 3);
  // The subscriber starts after this call and may join when the message is already at the broker.
  // In that case MQTT delivers it only if it was retained.
  exporter.Publish("KAVEX/00000101/full", "{\"name\":\"T-101\"}", true, 1);
  // Only the second broker is asked. The options end the run after one message or after 30
  // seconds, and print the topic before the payload, which gives the "topic payload" line compared
  // below.
  const TProcessResult received = RunProcess({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(second.Port()),
                                              "-t", "KAVEX/#", "-C", "1", "-W", "30", "-v"});
  EXPECT_EQ(received.Output, "KAVEX/00000101/full {\"name\":\"T-101\"}\n");
  for (int device = 0; device < 3; ++device) exporter.Leave();
}

// ---- OPC ----

class OPCServerSettingsForms : public ServerSettingsForms {
 protected:
  // The service manager is replaced before a test builds its form, so the form sees the installed
  // state that the test chooses.
  void SetUp() override {
    ServerSettingsForms::SetUp();
    SetServiceManager(Services);
  }
  // Mirrors SetUp: the service manager goes first, then the base takes down the rest.
  void TearDown() override {
    SetServiceManager(nullptr);
    ServerSettingsForms::TearDown();
  }
  // The form over the real desktop program, elevated through the recording pkexec.
  std::unique_ptr<TOPCServerSettingsForm> Form(bool aPortable) {
    auto form = std::make_unique<TOPCServerSettingsForm>();
    form->Program = {.ExeFileName = KM_DESKTOP_PATH, .Portable = aPortable, .Elevate = true};
    form->GetSettings(Settings);
    return form;
  }
  // The registration runs as a separate process while the form stays responsive, so events are
  // pumped until the form notices its end. A failed ASSERT here leaves just this helper; the
  // calling test goes on.
  void WaitForEnd(TOPCServerSettingsForm& aForm) {
    ASSERT_TRUE(test::WaitUntil([&] { return !aForm.Executing(); }, "the registration process", 60s,
                                [] { QApplication::processEvents(QEventLoop::AllEvents, 10); }));
  }
  // The four server switches and the unregister button, in this order. All five depend on the
  // registration, so the tests expect five equal values.
  static std::vector<bool> Switches(const TOPCServerSettingsForm& aForm) {
    return {aForm.DA2ActiveCheckBox->isEnabled(), aForm.HDAActiveCheckBox->isEnabled(),
            aForm.AEActiveCheckBox->isEnabled(), aForm.SPActiveCheckBox->isEnabled(),
            aForm.UnregisterXMVOPCServerButton->isEnabled()};
  }
  std::shared_ptr<test::TStateServiceManager> Services = std::make_shared<test::TStateServiceManager>();
  // On and off alternate, so that a mix-up between neighbouring switches would show.
  TOPCServerSettings Settings{.DA2Active = true, .HDAActive = false, .AEActive = true, .SPActive = false};
  // Stands in for pkexec and records each command line. With SetRun(true) it also starts the
  // program, so the registration really takes place; with false the command is just noted.
  test::TFakePkexec Pkexec;
};

TEST_F(OPCServerSettingsForms, RegisteringStartsTheProgramElevatedAndEnablesTheSwitches) {
  auto form = Form(false);
  EXPECT_EQ(form->XMVOPCServerStatusLabel->text().toStdString(), "OPC-сервер не зарегистрирован в системе!");
  EXPECT_EQ(form->OPCRedistributableStatusLabel->text().toStdString(), "Установлены");
  // Enabled and checked are separate: the switches are disabled without a registration, yet DA2
  // still shows the stored value as checked.
  EXPECT_EQ(Switches(*form), std::vector<bool>(5, false));
  EXPECT_FALSE(form->RegisterServiceXMVOPCServerButton->isEnabled()) << "no service installed";
  EXPECT_TRUE(form->DA2ActiveCheckBox->isChecked());
  // What enables each disabled control, in its hint.
  EXPECT_EQ(test::ShownHint(*form->RegisterServiceXMVOPCServerButton), "Сначала установите службу XMVService");
  for (QWidget* control : std::initializer_list<QWidget*>{form->UnregisterXMVOPCServerButton, form->DA2ActiveCheckBox,
                                                          form->SPActiveCheckBox})
    EXPECT_EQ(test::ShownHint(*control), "Сначала зарегистрируйте OPC-сервер") << control->objectName().toStdString();
  // This button is enabled from the start, so it has nothing to explain and its hint is empty.
  EXPECT_EQ(test::ShownHint(*form->RegisterApplicationXMVOPCServerButton), "");

  Pkexec.SetRun(true);
  form->RegisterApplicationXMVOPCServerButton->click();
  WaitForEnd(*form);
  EXPECT_EQ(Pkexec.Calls(), (std::vector<std::string>{std::string(KM_DESKTOP_PATH) + " -regserver -silent"}));
  EXPECT_EQ(form->XMVOPCServerStatusLabel->text().toStdString(), "OPC-сервер зарегистрирован в системе");
  // The same form must pick up the new state when the process ends, without being opened again.
  EXPECT_EQ(Switches(*form), std::vector<bool>(5, true));
  EXPECT_TRUE(Dialogs->Messages.empty());
  // Cancel leaves the caller's switches as they were even after a registration.
  form->DA2ActiveCheckBox->setChecked(false);
  form->reject();
  EXPECT_TRUE(Settings.DA2Active);

  // A portable program registers with "portable" and unregisters without it.
  form = Form(true);
  // From here the commands are recorded but not run, so the server stays registered and the
  // unregister button can be clicked again below.
  Pkexec.SetRun(false);
  form->RegisterApplicationXMVOPCServerButton->click();
  WaitForEnd(*form);
  form->UnregisterXMVOPCServerButton->click();
  WaitForEnd(*form);
  const std::vector<std::string> calls = Pkexec.Calls();
  // The recorder counts from the start of the test: call 0 is the first form's registration, calls
  // 1 and 2 belong to the portable form.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], std::string(KM_DESKTOP_PATH) + " -regserver -silent -portable");
  EXPECT_EQ(calls[2], std::string(KM_DESKTOP_PATH) + " -unregserver -silent");
  // Now the program is really started, and the unregistration has to disable the switches again.
  Pkexec.SetRun(true);
  form->UnregisterXMVOPCServerButton->click();
  WaitForEnd(*form);
  EXPECT_EQ(Switches(*form), std::vector<bool>(5, false));
  EXPECT_TRUE(Dialogs->Messages.empty());
}

TEST_F(OPCServerSettingsForms, ARefusedElevationAFailureAndACancelledWaitAreToldApart) {
  auto form = Form(false);
  struct TCase {
    int ExitCode;
    std::string Message;
  } cases[] = {{126, "Права администратора не получены: запрос отклонён или не может быть выполнен."},
               {127, "Права администратора не получены: запрос отклонён или не может быть выполнен."},
               {16, "Не удалось определить результат регистрации OPC-сервера проргаммы!"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ExitCode);
    // Cleared on each pass, so the comparison also proves that exactly one message was shown.
    Dialogs->Messages.clear();
    Pkexec.SetExitCode(c.ExitCode);
    form->RegisterApplicationXMVOPCServerButton->click();
    WaitForEnd(*form);
    EXPECT_EQ(Dialogs->Messages, std::vector<std::string>{c.Message});
  }
  // A process that keeps running: the cancel ends the wait and shows nothing.
  Dialogs->Messages.clear();
  Pkexec.SetExitCode(0);
  // The process has to be still running when the wait is cancelled, or there would be nothing left
  // to cancel.
  Pkexec.SetSleep(30);
  form->RegisterApplicationXMVOPCServerButton->click();
  // The click returns while the process runs, so the form has to report itself busy straight away.
  ASSERT_TRUE(form->Executing());
  TProgressForm* progress = nullptr;
  // The progress window may appear later than the click, so it is awaited, and the condition also
  // stores the pointer used for the cancel.
  ASSERT_TRUE(test::WaitUntil([&] { return (progress = test::VisibleProgressForm()) != nullptr; },
                              "the progress window", 10s,
                              [] { QApplication::processEvents(QEventLoop::AllEvents, 10); }));
  progress->Cancel();
  WaitForEnd(*form);
  EXPECT_TRUE(Dialogs->Messages.empty());
  EXPECT_EQ(Switches(*form), std::vector<bool>(5, false));
  // The service's button needs the service beside the program.
  Services->Installed = true;
  // The service was marked as installed behind the form's back, so the form is asked to look
  // again.
  form->UpdateControls();
  ASSERT_TRUE(form->RegisterServiceXMVOPCServerButton->isEnabled());
  // The program path now points into the test's own folder, where no service executable lies
  // beside it. The form must say so and not start a process.
  form->Program.ExeFileName = Scope.File("bin/KavexMerovia");
  form->RegisterServiceXMVOPCServerButton->click();
  EXPECT_FALSE(form->Executing());
  EXPECT_EQ(Dialogs->Messages,
            std::vector<std::string>{"Исполняемый файл службы XMVService не найден в папке с программой!"});
}

// ---- pictures ----

// The four dialogs in both languages: the web port cleared (red, OK disabled), the TCP list with
// counts, the MQTT broker frame, the OPC dialog with the server registered.
TEST_F(OPCServerSettingsForms, PicturesOfTheFourDialogs) {
  MakeWindows();
  // The captions are data and not translated texts, so neutral ones are set for the pictures in
  // both languages.
  Shop->SetCaption("T-101 shop");
  Store->SetCaption("T-101 store");
  TTCPServer tcp(false, 0);
  tcp.SetShouldBeActive(true);
  tcp.SetAllowedDevices({ShopDevices[0], ShopDevices[2]});
  TWebServer web(tcp);
  web.SetShouldBeActive(true);
  TMQTTExporter exporter;
  exporter.SetHost("broker.example.com");
  exporter.SetUsername("kavex");
  test::SavePicturesInBothLanguages("WebServerSettingsForm", [&](const std::string& aName) {
    TWebServerSettingsForm form;
    form.GetSettings(web);
    form.show();
    QApplication::processEvents();
    // Emptied through the inner line edit, as the spin box itself cannot hold an empty value.
    form.PortSpinBox->findChild<QLineEdit*>()->clear();
    test::SavePicture(form, aName);
    EXPECT_FALSE(form.OKButton->isEnabled());
    EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{});
  });
  test::SavePicturesInBothLanguages("TCPServerSettingsForm", [&](const std::string& aName) {
    TTCPServerSettingsForm form;
    form.GetSettings(tcp);
    test::SavePicture(form, aName);
    EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{});
  });
  test::SavePicturesInBothLanguages("MQTTExporterSettingsForm", [&](const std::string& aName) {
    TMQTTExporterSettingsForm form;
    form.GetSettings(exporter);
    test::SavePicture(form, aName);
    EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{});
  });
  // Not registered: the disabled switches say what enables them.
  test::SavePicturesInBothLanguages("OPCServerSettingsForm-unregistered-hint", [&](const std::string& aName) {
    auto form = Form(false);
    form->show();
    EXPECT_NE(test::ShownHint(*form->HDAActiveCheckBox), "");
    test::SavePictureWithHint(*form, "dialogs", aName);
  });
  Pkexec.SetRun(true);
  test::SavePicturesInBothLanguages("OPCServerSettingsForm", [&](const std::string& aName) {
    auto form = Form(false);
    // The registration made for the first picture is still there when the form is built for the
    // second language, so the button is clicked only if needed.
    if (!form->FXMVOPCServerRegistered) {
      form->RegisterApplicationXMVOPCServerButton->click();
      WaitForEnd(*form);
    }
    test::SavePicture(*form, aName);
    EXPECT_EQ(test::UnnamedControls(*form), std::vector<std::string>{});
  });
}

}  // namespace
}  // namespace km
