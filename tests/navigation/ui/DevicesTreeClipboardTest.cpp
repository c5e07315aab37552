/*
 * Drives cut, copy and paste in the devices tree through real key presses and checks the result in
 * the tree, in the settings files and in the global clipboard. Three window views share one
 * clipboard, which names its object by GUID, so a paste has to find the object again in its
 * present state. Questions, prompts and messages go to the recording dialogs of the base fixture,
 * whose answers a test sets before pressing the key. Wizards are replaced by functions that build
 * the copy at once. SetUp saves and refreshes the windows first, because the tests compare files
 * and look up nodes.
 */
#include "navigation/ui/DevicesTreeClipboardKeysUnit.h"

#include "DevicesTreeViewTestSupport.h"

#include "model/CalculatedDoubleParameterUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "model/DeviceDatabaseUnit.h"
#include "model/WindowSettingsFoldersUnit.h"
#include "navigation/DevicesTreeClipboardUnit.h"
#include "tests/support/JournalCapture.h"

#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace km {
namespace {

using test::DevicesTreeView;

// The exact text colours at the first instant of a flash: green for a copy, yellow for a cut.
const QColor kLightGreen(0x90, 0xEE, 0x90);
const QColor kLightYellow(0xFF, 0xFF, 0xE0);

// The device sections of a window's settings file, as `grep -c '^\[Device'` counts them.
int DeviceSections(const TDevicesTreeFrame& aFrame) {
  // Reads the file on disk, so it counts what was saved and not what the window holds in memory. A
  // file that cannot be opened counts as 0.
  std::ifstream file(aFrame.ConfigFile());
  int count = 0;
  for (std::string line; std::getline(file, line);) count += line.rfind("[Device", 0) == 0;
  return count;
}

// Gives an empty string when the file cannot be opened, so a comparison with the expected text
// then fails.
std::string ReadFile(const std::string& aPath) {
  std::ifstream file(aPath);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Windows "Цех" (A), "Склад" (B) and "Гараж" (C) on the screen; A holds "Котельная" and
// "Насосная", B and C nothing.
class DevicesTreeClipboard : public DevicesTreeView {
 protected:
  // The clipboard is global and is emptied here so that nothing cut or copied by an earlier test
  // can be pasted.
  void SetUp() override {
    DevicesTreeView::SetUp();
    km::DevicesTreeClipboard() = {};
    for (const char* caption : {"Цех", "Склад", "Гараж"}) {
      TDevicesTreeFrameRef frame = CreateDevicesTreeFrame(true);
      frame->SetCaption(caption);
      Views.push_back(std::make_unique<TDevicesTreeFrameView>(frame));
      // The flashes' colours follow the test's clock, not how fast the test runs.
      Views.back()->FlashClock = [this] { return FFlashNow; };
    }
    Boiler = AddDevice("Котельная");
    Pump = AddDevice("Насосная");
    for (const TDeviceRef& device : {Boiler, Pump}) A().Attach(device.get());
    for (auto& view : Views) {
      // After this the files hold 2, 0 and 0 device sections, the starting point for the counts in
      // the tests. The refresh builds the nodes that Press looks up.
      view->Document()->SaveDevicesTree();
      view->RefreshNow();
    }
  }
  // The views go before the base fixture is torn down, and the clipboard is emptied for whatever
  // test follows.
  void TearDown() override {
    Views.clear();
    km::DevicesTreeClipboard() = {};
    DevicesTreeView::TearDown();
  }
  TDevicesTreeFrame& A() { return *Views[0]->Document(); }
  TDevicesTreeFrame& B() { return *Views[1]->Document(); }
  TDevicesTreeFrame& C() { return *Views[2]->Document(); }

  // Selects the object's node (the root for an empty GUID) and presses Ctrl with the key.
  static void Press(TDevicesTreeFrameView& aView, const TGUID& aSelected, Qt::Key aKey) {
    // The keys act on the current item, so the node is selected first. A missing node ends only
    // this helper, not the calling test, and no key is pressed.
    QTreeWidgetItem* node = aView.NodeOf(aSelected);
    ASSERT_NE(node, nullptr);
    aView.TreeView->setCurrentItem(node);
    QTest::keyClick(aView.TreeView, aKey, Qt::ControlModifier);
  }
  static QColor ColourOf(const TDevicesTreeFrameView& aView, const TGUID& aGUID) { return aView.TextColourOf(aGUID); }
  // The device, then each channel followed by its parameters: the nodes that a flash of the whole
  // device must colour.
  static std::vector<TGUID> AllGUIDs(const TDevice& aDevice) {
    std::vector<TGUID> guids{aDevice.GUID()};
    for (const auto& channel : aDevice.Channels()) {
      guids.push_back(channel->GUID());
      for (const auto& parameter : channel->Parameters()) guids.push_back(parameter->GUID());
    }
    return guids;
  }
  // Keeps the order of attachment, which the move within one window relies on.
  static std::vector<TGUID> AttachedGUIDs(const TDevicesTreeFrame& aFrame) {
    std::vector<TGUID> guids;
    for (const TDeviceRef& device : aFrame.AttachedDevices()) guids.push_back(device->GUID());
    return guids;
  }
  // A user with every right who may use the windows given.
  static TUserPtr User(const std::string& aName, std::vector<TGUID> aWindows) {
    // Full permissions leave the list of windows as the only limit on what the user may do. The
    // global user list is created on first use, and the user is not logged in yet.
    auto user = std::make_shared<TUser>();
    user->SetName(aName);
    user->SetAllPermissions(true);
    user->SetObjects(std::move(aWindows));
    if (!Users) Users = std::make_unique<TUsers>();
    Users->Add(user);
    return user;
  }

  // Index 0, 1 and 2 are windows A, B and C, in the order SetUp creates them.
  std::vector<std::unique_ptr<TDevicesTreeFrameView>> Views;
  TDeviceRef Boiler, Pump;
  // Time in milliseconds read by the FlashClock of each view; it stands still until a test
  // advances it.
  int64_t FFlashNow = 1000000;
};

TEST_F(DevicesTreeClipboard, CopyFlashesGreenAndCutYellowAndOtherKeysPassUntouched) {
  TDevicesTreeFrameView& a = *Views[0];
  // An empty clipboard pastes nothing.
  Press(a, Boiler->GUID(), Qt::Key_V);
  EXPECT_TRUE(FDialogs->Asked.empty());
  EXPECT_TRUE(FDialogs->Messages.empty());

  Press(a, Boiler->GUID(), Qt::Key_C);
  for (const TGUID& guid : AllGUIDs(*Boiler)) EXPECT_EQ(ColourOf(a, guid), kLightGreen) << guid.ToString();
  EXPECT_NE(ColourOf(a, Pump->GUID()), kLightGreen);
  EXPECT_EQ(km::DevicesTreeClipboard().ObjectGUID, Boiler->GUID());
  EXPECT_FALSE(km::DevicesTreeClipboard().Cut);

  Press(a, Pump->GUID(), Qt::Key_X);
  for (const TGUID& guid : AllGUIDs(*Pump)) EXPECT_EQ(ColourOf(a, guid), kLightYellow) << guid.ToString();
  EXPECT_EQ(km::DevicesTreeClipboard().ObjectGUID, Pump->GUID());
  EXPECT_TRUE(km::DevicesTreeClipboard().Cut);
  // Both texts fade to black within a second.
  FFlashNow += 500;
  for (const TGUID& guid : {Boiler->GUID(), Pump->GUID()}) {
    EXPECT_NE(ColourOf(a, guid), kLightGreen);
    EXPECT_NE(ColourOf(a, guid), kLightYellow);
    EXPECT_NE(ColourOf(a, guid), QColor(Qt::black));
  }
  FFlashNow += 500;
  for (const TGUID& guid : {Boiler->GUID(), Pump->GUID()}) EXPECT_EQ(ColourOf(a, guid), QColor(Qt::black));

  // A channel is copied with its parameters; cut only takes devices.
  TChannel* channel = Boiler->Channels().begin()->get();
  // A refused cut leaves the clipboard as it was, so it still names the pump.
  Press(a, channel->GUID(), Qt::Key_X);
  EXPECT_EQ(km::DevicesTreeClipboard().ObjectGUID, Pump->GUID());
  Press(a, channel->GUID(), Qt::Key_C);
  EXPECT_EQ(km::DevicesTreeClipboard().ObjectGUID, channel->GUID());
  EXPECT_TRUE(*km::DevicesTreeClipboard().ObjectClass == typeid(TChannel));
  // The root copies nothing; a key without Ctrl is the tree's own.
  Press(a, TGUID::Empty(), Qt::Key_C);
  EXPECT_EQ(km::DevicesTreeClipboard().ObjectGUID, channel->GUID());
  // Another node is selected on purpose: if the plain key copied, the clipboard would now name the
  // pump instead of the channel.
  a.TreeView->setCurrentItem(a.NodeOf(Pump->GUID()));
  QTest::keyClick(a.TreeView, Qt::Key_C);
  EXPECT_EQ(km::DevicesTreeClipboard().ObjectGUID, channel->GUID());
  EXPECT_TRUE(FDialogs->Messages.empty());
}

TEST_F(DevicesTreeClipboard, CutDeviceMovesFromWindowToWindowAfterTheQuestion) {
  test::TJournalCapture journal;
  Press(*Views[0], Boiler->GUID(), Qt::Key_X);
  // No: nothing moves.
  FDialogs->Yes = false;
  Press(*Views[1], TGUID::Empty(), Qt::Key_V);
  ASSERT_EQ(FDialogs->Asked.size(), 1u);
  EXPECT_EQ(FDialogs->Asked[0],
            (TUserQuestion{"Переместить прибор \"Котельная\" в другое окно списка устройств \"Склад\"?",
                           TUserQuestion::TKind::Confirmation, TUserQuestion::TButtons::YesNo, true}));
  // The files are unchanged: both devices are still saved in A and none in B.
  EXPECT_EQ(DeviceSections(A()), 2);
  EXPECT_EQ(DeviceSections(B()), 0);

  FDialogs->Yes = true;
  Press(*Views[1], TGUID::Empty(), Qt::Key_V);
  EXPECT_EQ(DeviceSections(A()), 1);
  EXPECT_EQ(DeviceSections(B()), 1);
  EXPECT_EQ(AttachedGUIDs(B()), std::vector<TGUID>{Boiler->GUID()});
  EXPECT_EQ(Views[0]->NodeOf(Boiler->GUID()), nullptr);
  EXPECT_NE(Views[1]->NodeOf(Boiler->GUID()), nullptr);
  // The refused attempt wrote nothing: the one entry comes from the move that was confirmed, and
  // it names both windows.
  ASSERT_EQ(journal.Texts().size(), 1u);
  EXPECT_NE(journal.Texts()[0].find("Цех"), std::string::npos) << journal.Texts()[0];
  EXPECT_NE(journal.Texts()[0].find("Склад"), std::string::npos) << journal.Texts()[0];

  // The clipboard still names it: pasting into C moves it on from B.
  Press(*Views[2], TGUID::Empty(), Qt::Key_V);
  EXPECT_EQ(DeviceSections(B()), 0);
  EXPECT_EQ(DeviceSections(C()), 1);
  ASSERT_EQ(journal.Texts().size(), 2u);
  EXPECT_NE(journal.Texts()[1].find("Склад"), std::string::npos) << journal.Texts()[1];
  EXPECT_NE(journal.Texts()[1].find("Гараж"), std::string::npos) << journal.Texts()[1];
  EXPECT_TRUE(FDialogs->Messages.empty());
}

TEST_F(DevicesTreeClipboard, CutAndPasteIntoTheSameWindowMovesTheDeviceToTheEnd) {
  Press(*Views[0], Boiler->GUID(), Qt::Key_X);
  // The paste goes onto the other device's node, not the root, and still counts as a paste into
  // this window. The order changes from boiler, pump to pump, boiler.
  Press(*Views[0], Pump->GUID(), Qt::Key_V);
  EXPECT_EQ(AttachedGUIDs(A()), (std::vector<TGUID>{Pump->GUID(), Boiler->GUID()}));
  EXPECT_EQ(Views[0]->AllDevicesNode->child(1), Views[0]->NodeOf(Boiler->GUID()));
  // The device was moved, not doubled or dropped: the file still has two sections.
  EXPECT_EQ(DeviceSections(A()), 2);
}

TEST_F(DevicesTreeClipboard, CopiedDeviceHasItsOwnGUIDDatabaseAndEveryUsersWindowFiles) {
  // Only the first user is logged in. The second has settings too, which shows that the copy
  // covers users who are not at the program.
  TUserPtr first = User("Первый", {});
  TUserPtr second = User("Второй", {});
  first->SetAllObjects(true);
  first->SetLogged(true);
  second->SetAllObjects(true);
  // The source's chart settings of the first user and grid settings of the second.
  auto write = [&](const std::string& aFolder, const TUserPtr& aUser, const std::string& aText) {
    const std::filesystem::path folder = std::filesystem::path(aFolder) / aUser->GUID().ToString();
    std::filesystem::create_directories(folder);
    std::ofstream(folder / (Boiler->GUID().ToString() + ".ini")) << aText;
    return folder.string();
  };
  const std::string chart = write(ChartStatisticConfigDirectory(), first, "[Chart]\n");
  const std::string grid = write(GridStatisticConfigDirectory(), second, "[Grid]\n");
  const TDevice* source = nullptr;
  // Stands in for the wizard's dialogs. It keeps the address of the device it was given, so the
  // test can tell that the source itself was passed.
  DevicesTreeWizards().CopyDeviceWizard = [&](const TDevice& aSource, TDevicesTreeFrame&) {
    source = &aSource;
    TDeviceRef copy = MakeDeviceRef(aSource.NewInstance());
    copy->Assign(aSource);
    copy->SetName("Котельная 2");
    return copy;
  };
  Press(*Views[0], Boiler->GUID(), Qt::Key_C);
  Press(*Views[1], TGUID::Empty(), Qt::Key_V);
  ASSERT_TRUE(FDialogs->Messages.empty()) << FDialogs->Messages.front();
  EXPECT_EQ(source, Boiler.get());
  ASSERT_EQ(B().AttachedDevices().size(), 1u);
  const TDeviceRef copy = B().AttachedDevices().front();
  EXPECT_NE(copy->GUID(), Boiler->GUID());
  EXPECT_EQ(copy->Name(), "Котельная 2");
  // The wizard above only builds the device; entering it in the global list, attaching it and
  // making its database are left to the paste.
  EXPECT_TRUE(Devices().Contains(copy.get()));
  EXPECT_TRUE(std::filesystem::exists(DatabaseFile(*copy)));
  EXPECT_NE(DatabaseFile(*copy), DatabaseFile(*Boiler));
  EXPECT_EQ(ReadFile(chart + "/" + copy->GUID().ToString() + ".ini"), "[Chart]\n");
  EXPECT_EQ(ReadFile(grid + "/" + copy->GUID().ToString() + ".ini"), "[Grid]\n");
  // The first user had chart settings but no grid settings, so no grid file may appear for him.
  // The path climbs from the second user's folder to that of the first.
  EXPECT_FALSE(
      std::filesystem::exists(grid + "/../" + first->GUID().ToString() + "/" + copy->GUID().ToString() + ".ini"));
  // Its node is unfolded all the way down, and the source stays where it was.
  EXPECT_TRUE(Views[1]->NodeOf(copy->GUID())->isExpanded());
  EXPECT_EQ(AttachedGUIDs(A()).size(), 2u);

  // A source deleted after Ctrl+C pastes nothing.
  Press(*Views[0], Pump->GUID(), Qt::Key_C);
  // The fixture still refers to the pump, but it is in no window and not in the global list, so
  // its GUID leads nowhere. The paste then ends without a message.
  A().Deattach(Pump.get());
  Devices().Extract(Pump.get());
  Press(*Views[2], TGUID::Empty(), Qt::Key_V);
  EXPECT_TRUE(C().Empty());
  EXPECT_TRUE(FDialogs->Messages.empty());
}

TEST_F(DevicesTreeClipboard, ChannelPasteNeedsAStoppedDeviceNodeAndAName) {
  TChannel* source = Pump->Channels().begin()->get();
  // Made inactive so that the check on the pasted channel shows the state was carried over from
  // the source.
  source->SetActive(false);
  Press(*Views[0], source->GUID(), Qt::Key_C);
  // Onto a channel node: nothing.
  Press(*Views[0], Boiler->Channels().begin()->get()->GUID(), Qt::Key_V);
  EXPECT_TRUE(FDialogs->Prompts.empty());
  EXPECT_EQ(Boiler->Channels().size(), 2u);

  // With exchange running the paste stops at the message, before a name is asked for: the two
  // prompts counted further down come from the later attempts.
  SetExchangeUp(*Boiler, true);
  Press(*Views[0], Boiler->GUID(), Qt::Key_V);
  EXPECT_EQ(FDialogs->Messages,
            std::vector<std::string>{"Для изменения структуры прибора необходимо остановить обмен данными!"});
  EXPECT_EQ(Boiler->Channels().size(), 2u);

  SetExchangeUp(*Boiler, false);
  // A cancelled prompt must leave the device as it was.
  FDialogs->InputOK = false;
  Press(*Views[0], Boiler->GUID(), Qt::Key_V);
  EXPECT_EQ(Boiler->Channels().size(), 2u);
  FDialogs->InputOK = true;
  FDialogs->Typed = "Копия";
  Press(*Views[0], Boiler->GUID(), Qt::Key_V);
  EXPECT_EQ(FDialogs->Prompts, (std::vector<std::string>{"Введите название канала", "Введите название канала"}));
  // With two channels present the proposal is number 3. It is the same both times, as the
  // cancelled attempt added nothing.
  EXPECT_EQ(FDialogs->Proposed, (std::vector<std::string>{"Канал 3", "Канал 3"}));
  ASSERT_EQ(Boiler->Channels().size(), 3u);
  // A pasted channel is appended, so it is the last one.
  TChannel* pasted = std::prev(Boiler->Channels().end())->get();
  EXPECT_EQ(pasted->Name(), "Копия");
  EXPECT_FALSE(pasted->Active());
  ASSERT_EQ(pasted->Parameters().size(), source->Parameters().size());
  // The copies need GUIDs of their own, because nodes and the clipboard find objects by GUID.
  EXPECT_NE(pasted->Parameters().begin()->get()->GUID(), source->Parameters().begin()->get()->GUID());
  EXPECT_NE(pasted->GUID(), source->GUID());
  EXPECT_NE(Views[0]->NodeOf(pasted->GUID()), nullptr);
  // The new channel is already in the device's settings file, with no separate save by the test.
  EXPECT_NE(ReadFile(ConfigFile(*Boiler)).find("Копия"), std::string::npos);
}

TEST_F(DevicesTreeClipboard, ParameterPasteGoesThroughTheWizardOfItsFamily) {
  TChannel* source = Pump->Channels().begin()->get();
  TParameter* calculated = source->AddParameter(std::make_unique<TCalculatedDoubleParameter>(source));
  calculated->InitializeParameter("Мощность", "P", "");
  // The parameter was added behind the window's back; without the update and refresh it would have
  // no node for Press to select.
  A().Update(Pump.get());
  Views[0]->RefreshNow();
  TChannel* target = Boiler->Channels().begin()->get();
  int wizardRuns = 0;
  // Builds the copy for the target channel but does not add it. The count of parameters rising
  // from 2 to 3 shows that the paste does so.
  DevicesTreeWizards().CopyCalculatedParameterWizard = [&](const TParameter& aSource, TChannel& aChannel) {
    ++wizardRuns;
    EXPECT_EQ(&aSource, calculated);
    EXPECT_EQ(&aChannel, target);
    auto copy = aSource.NewInstance(&aChannel);
    copy->InitializeParameter("Мощность 2", "P2", "");
    return copy;
  };
  // A measured parameter of no protocol the target speaks: nothing, silently.
  Press(*Views[0], source->Parameters().begin()->get()->GUID(), Qt::Key_C);
  Press(*Views[0], target->GUID(), Qt::Key_V);
  EXPECT_EQ(target->Parameters().size(), 2u);

  Press(*Views[0], calculated->GUID(), Qt::Key_C);
  Press(*Views[0], Boiler->GUID(), Qt::Key_V);  // a device node: nothing
  // Covers both attempts above: neither the measured parameter nor the device node as a target
  // started the wizard.
  EXPECT_EQ(wizardRuns, 0);
  Press(*Views[0], target->GUID(), Qt::Key_V);
  EXPECT_EQ(wizardRuns, 1);
  ASSERT_EQ(target->Parameters().size(), 3u);
  const TGUID pasted = std::prev(target->Parameters().end())->get()->GUID();
  EXPECT_NE(Views[0]->NodeOf(pasted), nullptr);
  EXPECT_NE(ReadFile(ConfigFile(*Boiler)).find("Мощность 2"), std::string::npos);
  EXPECT_TRUE(FDialogs->Messages.empty());

  // Refused before the wizard opens, so its count stays at 1 and the user fills in nothing in
  // vain.
  SetExchangeUp(*Boiler, true);
  Press(*Views[0], target->GUID(), Qt::Key_V);
  EXPECT_EQ(wizardRuns, 1);
  EXPECT_EQ(FDialogs->Messages,
            std::vector<std::string>{"Для изменения структуры прибора необходимо остановить обмен данными!"});
}

// The clipboard outlives a login: the user who pastes must also be allowed into the source's window.
TEST_F(DevicesTreeClipboard, PasteChecksTheLoggedUsersAccessToTheSourceWindow) {
  // Both users may use B, the target; only the first may use A, the source. The refusal can
  // therefore come only from the source window.
  TUserPtr chief = User("Начальник", {A().GUID(), B().GUID()});
  TUserPtr clerk = User("Кладовщик", {B().GUID()});
  chief->SetLogged(true);
  Press(*Views[0], Boiler->GUID(), Qt::Key_X);
  ASSERT_TRUE(FDialogs->Messages.empty());
  // The clipboard is not touched between the two logins, so the second user finds the first one's
  // cut in it.
  chief->SetLogged(false);
  clerk->SetLogged(true);
  Press(*Views[1], TGUID::Empty(), Qt::Key_V);
  ASSERT_EQ(FDialogs->Messages.size(), 1u);
  EXPECT_NE(FDialogs->Messages[0].find("Цех"), std::string::npos) << FDialogs->Messages[0];
  // Access is checked before the move is put to the user: there is a message but no question.
  EXPECT_TRUE(FDialogs->Asked.empty());
  EXPECT_EQ(AttachedGUIDs(A()).size(), 2u);
  EXPECT_TRUE(B().Empty());

  // Nobody may cut in a window closed to him.
  Press(*Views[0], Pump->GUID(), Qt::Key_X);
  EXPECT_EQ(FDialogs->Messages.size(), 2u);
  // The refused cut did not replace the content: the boiler is still there from the first user's
  // cut.
  EXPECT_EQ(km::DevicesTreeClipboard().ObjectGUID, Boiler->GUID());
}

TEST_F(DevicesTreeClipboard, HelpButtonShowsHowToCopyAndMove) {
  Views[0]->CopyPasteElementSpeedButton->click();
  ASSERT_EQ(FDialogs->Messages.size(), 1u);
  // Only the beginning of the help text is compared, so the rest may be reworded freely.
  EXPECT_EQ(FDialogs->Messages[0].rfind("Для копирования прибора", 0), 0u);
}

}  // namespace
}  // namespace km
