// The desktop program's devices-tree windows: made at start over the windows the shared start
// loaded (each file read once), the default window of a fresh configuration, the idle pass and
// its glow, deletion refusals, and the window count of the users' rights.
#include "DevicesTreeViewTestSupport.h"

#include "comm/CommunicationTerminalKavexUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "DialogTestSupport.h"
#include "navigation/ui/SelectDeviceTreeElementFormUnit.h"
#include "shell/MainFormUnit.h"
#include "tests/support/EmulatorProcess.h"
#include "tests/support/ExchangeScopes.h"
#include "tests/support/FileOpenCounts.h"
#include "tests/support/KavexDevice.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>

namespace km {
namespace {

using namespace std::chrono_literals;
using test::DevicesTreeView;

const std::string kTree1 = "{A0000000-0000-4000-8000-000000000001}";
const std::string kTree2 = "{B0000000-0000-4000-8000-000000000002}";

std::unique_ptr<TMainForm> StartMainForm() {
  TMainFormOptions options;
  options.SelectLanguage = false;
  return std::make_unique<TMainForm>(std::move(options));
}

std::vector<TDevicesTreeFrameView*> Views(const TMainForm& aForm) {
  std::vector<TDevicesTreeFrameView*> views;
  for (TAttachableFrame* frame : aForm.AttachableFrames())
    if (auto* view = dynamic_cast<TDevicesTreeFrameView*>(frame)) views.push_back(view);
  return views;
}

class DevicesTreeMainWindow : public DevicesTreeView {
 protected:
  // Three inactive devices saved; two tree files hold the first two.
  void WriteConfiguration() {
    for (const char* name : {"Котельная", "Склад", "Сирота"}) {
      auto terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
      terminal->SetHost("127.0.0.1");
      terminal->SetPort(9);
      auto device = test::MakeKavexDevice(name, terminal, {test::KavexDouble(0)});
      device->SetActive(false);
      SaveDevice(*device);
      FSaved.push_back(device->GUID());
    }
    WriteTree(kTree1, "Цех 1", 0);
    WriteTree(kTree2, "Цех 2", 1);
  }
  void WriteTree(const std::string& aGUID, const std::string& aCaption, size_t aDevice) {
    FConfiguration.Write("devicestrees/" + aGUID + ".ini",
                         "[AttachableFrame]\nGUID=" + aGUID + "\nCaption=" + aCaption +
                             "\n[Device0]\nGUID=" + FSaved[aDevice].ToString() + "\n");
  }
  void TearDown() override {
    FForm.reset();
    DevicesTreeView::TearDown();
  }
  test::TPrivateLockFolder FLocks;
  std::vector<TGUID> FSaved;
  std::unique_ptr<TMainForm> FForm;
};

TEST_F(DevicesTreeMainWindow, TheStartWrapsTheLoadedWindowsReadingEachFileOnce) {
  WriteConfiguration();
  test::TFileOpenCounts openings(FConfiguration.File("devicestrees"));
  FForm = StartMainForm();
  ASSERT_FALSE(FForm->StartupFailed());
  const std::map<std::string, int> counts = openings.Counts();
  EXPECT_EQ(counts.at(kTree1 + ".ini"), 1);
  EXPECT_EQ(counts.at(kTree2 + ".ini"), 1);

  // The two windows of the files and the lost-and-found one, each a view over its data side,
  // all docked; the orphan's window holds it.
  const std::vector<TDevicesTreeFrameView*> views = Views(*FForm);
  ASSERT_EQ(views.size(), 3u);
  ASSERT_EQ(DevicesTreeFrames().size(), 3u);
  for (size_t i = 0; i < views.size(); ++i) {
    EXPECT_EQ(views[i]->Document(), DevicesTreeFrames()[i]);
    EXPECT_GE(FForm->TabIndexOf(views[i]), 0);
  }
  EXPECT_EQ(views[0]->Caption(), "Цех 1");
  EXPECT_EQ(views[2]->Caption(), "Потерянные и найденные приборы");
  EXPECT_NE(views[2]->NodeOf(FSaved[2]), nullptr);
  EXPECT_TRUE(views[2]->NodeOf(FSaved[2])->isExpanded());
  EXPECT_EQ(views[0]->NodeOf(FSaved[0])->text(0).toStdString(), "Котельная [НЕАКТИВЕН]");

  // A user allowed one of the three windows.
  TUser user;
  user.SetObjects({views[1]->GetGUID()});
  EXPECT_EQ(user.ObjectsText(), "Объекты: 1/3");
}

TEST_F(DevicesTreeMainWindow, AFreshConfigurationGetsOneEmptyWindowWhoseAddButtonsGlowOnTheIdlePass) {
  FForm = StartMainForm();
  const std::vector<TDevicesTreeFrameView*> views = Views(*FForm);
  ASSERT_EQ(views.size(), 1u);
  TDevicesTreeFrameView& view = *views[0];
  EXPECT_EQ(view.Caption(), "Список устройств #1");
  EXPECT_TRUE(std::filesystem::exists(view.ConfigFile()));
  auto* idle = FForm->findChild<QTimer*>("IdleTimer");
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle->interval(), 250);
  EXPECT_TRUE(idle->isActive());
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        QApplication::processEvents();
        return view.AddButtonsGlowing();
      },
      "the glow", 10s));

  TDeviceRef device = AddDevice("Котельная");
  view.Document()->Attach(device.get());
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        QApplication::processEvents();
        return !view.AddButtonsGlowing();
      },
      "the glow to stop", 10s));
  EXPECT_TRUE(FForm->IdleDone());
}

// The idle pass goes on while a modal picker is open: the empty window starts glowing meanwhile.
TEST_F(DevicesTreeMainWindow, TheIdlePassRunsWhileThePickerIsOpen) {
  FForm = StartMainForm();
  TDevicesTreeFrameView& view = *Views(*FForm).at(0);
  ASSERT_FALSE(view.AddButtonsGlowing());
  bool glowed = false;
  test::WhenShown<TSelectDeviceTreeElementForm>([&](TSelectDeviceTreeElementForm& aForm) {
    glowed = static_cast<bool>(test::WaitUntil(
        [&] {
          QApplication::processEvents();
          return view.AddButtonsGlowing();
        },
        "the glow", 10s));
    aForm.CancelButton->click();
  });
  TParameter* parameter = nullptr;
  EXPECT_FALSE(SelectParameter(parameter));
  EXPECT_TRUE(glowed);
}

TEST_F(DevicesTreeMainWindow, DeletingTheOnlyWindowOrOneWithDevicesIsRefused) {
  FForm = StartMainForm();
  TDevicesTreeFrameView* only = Views(*FForm).at(0);
  FForm->DeleteForm(only);
  ASSERT_EQ(FDialogs->Messages.size(), 1u);
  EXPECT_EQ(FDialogs->Messages[0], "В программе должно присутствовать хотя бы одно окно списка устройств!");
  ASSERT_EQ(Views(*FForm).size(), 1u);

  TDeviceRef device = AddDevice("Котельная");
  only->Document()->Attach(device.get());
  TAttachableFrame* second = FForm->NewAttachableFrame("TDevicesTreeFrame");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(DevicesTreeFrames().size(), 2u);
  FForm->DeleteForm(only);
  ASSERT_EQ(FDialogs->Messages.size(), 2u);
  EXPECT_EQ(FDialogs->Messages[1], "Окно списка устройств можно удалить только если в нём отсутствуют приборы!");

  // An empty window beside another goes, with its file and its data side.
  const std::string file = second->ConfigFile();
  ASSERT_TRUE(std::filesystem::exists(file));
  FForm->DeleteForm(second);
  EXPECT_EQ(FDialogs->Messages.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(DevicesTreeFrames().size(), 1u);
  EXPECT_EQ(Views(*FForm).size(), 1u);
}

TEST_F(DevicesTreeMainWindow, ANewWindowGivenUpLeavesNoDataSide) {
  FForm = StartMainForm();
  FDialogs->InputOK = false;
  EXPECT_EQ(FForm->NewAttachableFrame("TDevicesTreeFrame"), nullptr);
  EXPECT_EQ(DevicesTreeFrames().size(), 1u);
}

// A device polled from the emulator: its node goes from "no data yet" to "good data" with the
// emulator's value, and the window is pictured so in each language.
TEST_F(DevicesTreeMainWindow, APolledDeviceShowsTheInstrumentsValues) {
  // 21.5 as a little-endian float at R[0].
  auto emulator = test::StartEmulator(test::KavexUDPLink(), {"--set", "R:0000=0000AC41"});
  auto device = test::MakeKavexDevice("Котельная", test::TerminalFor(test::KavexUDPLink(), *emulator),
                                      {test::KavexDouble(0, 4, 1)});
  device->SetTechNumber("00000001");
  device->SetPollPeriod(1000);
  device->Channels()[0]->SetName("Канал 1");
  device->Channels()[0]->Parameters()[0]->SetName("Температура");
  device->Channels()[0]->Parameters()[0]->SetSymbol("t");
  SaveDevice(*device);
  const TGUID guid = device->GUID();
  const TGUID parameter = device->Channels()[0]->Parameters()[0]->GUID();
  FConfiguration.Write("devicestrees/" + kTree1 + ".ini", "[AttachableFrame]\nGUID=" + kTree1 +
                                                              "\nCaption=Цех 1\n[Device0]\nGUID=" + guid.ToString() +
                                                              "\n[Node0]\nGUID=" + guid.ToString() + "\nExpanded=1\n");
  FForm = StartMainForm();
  TDevicesTreeFrameView& view = *Views(*FForm).at(0);
  EXPECT_EQ(view.PresentationOf(guid)->ImageIndex, devices_tree_image::Device);
  TDeviceRef polled = FindDevice(guid);
  ASSERT_TRUE(polled);
  {
    // The first poll waits for the device's monitor: until then the device has no data yet.
    TMonitorLock hold(polled->Monitor());
    view.StartExchangeSpeedButton->click();
    view.RefreshNow();
    EXPECT_TRUE(WaitForImage(view, guid, devices_tree_image::BlackLight));
    EXPECT_EQ(view.NodeOf(guid)->text(0).toStdString(), "Котельная");
  }
  ASSERT_TRUE(WaitForImage(view, guid, devices_tree_image::GreenLight));
  EXPECT_TRUE(WaitForImage(view, parameter, devices_tree_image::GreenLight));
  EXPECT_NE(view.NodeOf(parameter)->text(0).toStdString().find("21.5"), std::string::npos)
      << view.NodeOf(parameter)->text(0).toStdString();
  test::SavePicturesInBothLanguages("DevicesTreeFramePolled", [&](const std::string& aName) {
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&view, &change);
    view.UnfoldTree();
    test::SavePicture(view, aName);
  });
}

}  // namespace
}  // namespace km
