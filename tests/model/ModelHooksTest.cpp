// The small interfaces through which the model reaches layers built on top of it.
#include "ModelTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "model/UserUnit.h"
#include "model/WindowSettingsFoldersUnit.h"
#include "model/AutoreportUnit.h"
#include "model/MenuDescriptionUnit.h"
#include "model/OPCServerHookUnit.h"
#include "platform/MainThreadDispatcher.h"

#include <filesystem>
#include <fstream>
#include <future>

namespace km::test {
namespace {

// Registration spans exactly the object's lifetime, so the registry keeps no pointer to it once
// the destructor has run. Calls are stored as text with the device's name, which can still be
// compared after the device is gone.
struct TRecordingOPCServer : IOPCServerObject {
  TRecordingOPCServer() { RegisterOPCServerObject(this); }
  ~TRecordingOPCServer() override { UnregisterOPCServerObject(this); }
  void UpdateDataAccess2(TDevice& aDevice) override { Calls.push_back("data " + aDevice.Name()); }
  void UpdateAlarmsEvents(TDevice& aDevice) override { Calls.push_back("events " + aDevice.Name()); }
  std::vector<std::string> Calls;
};

// An update sent from another thread waits in the dispatcher until the main thread runs its queue.
// A device may die in between, and its queued update must then be dropped without touching it.
TEST(ModelHooks, OPCServersAreToldOnTheMainThreadAndNeverAboutADeadDevice) {
  auto dispatcher = std::make_shared<THeadlessDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  TRecordingOPCServer server;
  auto kept = std::make_unique<TTestDevice>();
  kept->SetName("a");
  auto gone = std::make_unique<TTestDevice>();
  gone->SetName("b");

  // get() waits for the worker, so both updates are already queued when the checks below run, and
  // it rethrows anything thrown on the worker.
  std::async(std::launch::async, [&] {
    UpdateOPCServers(*kept);
    UpdateOPCServers(*gone);
  }).get();
  EXPECT_TRUE(server.Calls.empty());
  // Device b dies while its update is still pending, so ProcessPending() may deliver just the two
  // calls for a.
  gone.reset();
  dispatcher->ProcessPending();
  EXPECT_EQ(server.Calls, (std::vector<std::string>{"data a", "events a"}));

  UpdateOPCServers(*kept);  // on the main thread: at once
  // Two calls came from the queue and two more from the direct update, with no further
  // ProcessPending().
  EXPECT_EQ(server.Calls.size(), 4u);
  SetMainThreadDispatcher(nullptr);
}

// ProcessPending() returns how many queued turns it ran. With no server registered nothing is
// queued, and with one server a single turn carries both the data and the events call.
TEST(ModelHooks, APollWithNoOPCServerAliveCostsNoMainThreadTurn) {
  auto dispatcher = std::make_shared<THeadlessDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  TTestDevice device;
  std::async(std::launch::async, [&] { UpdateOPCServers(device); }).get();
  EXPECT_EQ(dispatcher->ProcessPending(), 0u);
  {
    TRecordingOPCServer server;
    std::async(std::launch::async, [&] { UpdateOPCServers(device); }).get();
    EXPECT_EQ(dispatcher->ProcessPending(), 1u);
    EXPECT_EQ(server.Calls.size(), 2u);
  }
  SetMainThreadDispatcher(nullptr);
}

// Execute does nothing because the test looks only at how construction and destruction change the
// list.
struct TTestAutoreport : TAutoreport {
  using TAutoreport::TAutoreport;
  void Execute(const TSchedule&) override {}
};

// The list follows the order of construction. The second report leaves it at the end of the inner
// block, the first one on reset().
TEST(ModelHooks, AutoreportsAreListedWhileTheyLive) {
  auto first = std::make_unique<TTestAutoreport>(nullptr);
  {
    TTestAutoreport second(nullptr);
    auto live = Autoreports();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0], first.get());
    EXPECT_EQ(live[1], &second);
  }
  first.reset();
  EXPECT_TRUE(Autoreports().empty());
}

// A separator stays visible only with a visible item on both sides, and of several in a row the
// first one stays. Invisible items do not count: in "a", "-", "~b", "-", "c" the two separators
// are neighbours, so the second is hidden, and in "a", "-", "~b" the separator is a trailing one.
TEST(ModelHooks, RedundantSeparatorsAreHidden) {
  struct {
    std::vector<const char*> items;  // "-" separator, "~x" an invisible item
    std::vector<bool> visible;
  } cases[] = {
      {{"-", "a", "-", "-", "b", "-"}, {false, true, true, false, true, false}},
      {{"a", "-", "~b", "-", "c"}, {true, true, false, false, true}},
      {{"a", "-", "~b"}, {true, false, false}},
      {{"-"}, {false}},
  };
  for (const auto& c : cases) {
    TPopupMenu menu;
    for (const char* text : c.items) {
      // The mark is cut off the caption, so "~b" becomes an invisible item named "b".
      bool hidden = text[0] == '~';
      AddMenuItem(menu, hidden ? text + 1 : text, nullptr, -1)->Visible = !hidden;
    }
    HideRedundantSeparators(menu);
    std::vector<bool> visible;
    for (const auto& item : menu.Items) visible.push_back(item->Visible);
    EXPECT_EQ(visible, c.visible) << c.items.size();
  }
}

// The menu is built through the virtual CreateDeviceControlPopupMenu at the first access, when the
// derived device is complete and its override can run.
TEST(ModelHooks, DeviceMenusCallTheirPopupHooks) {
  struct TMenuDevice : TTestDevice {
    void CreateDeviceControlPopupMenu() override {
      TDevice::CreateDeviceControlPopupMenu();
      AddMenuItem(
          DeviceControlPopupMenu(), "Чтение статистики", [this] { ++Clicks; }, 0);
    }
    void DeviceControlPopupMenuPopup(TPopupMenu& aSender) override { aSender.Items[0]->Enabled = false; }
    int Clicks = 0;
  } device;
  TPopupMenu& menu = device.DeviceControlPopupMenu();
  ASSERT_EQ(menu.Items.size(), 1u);
  // A second access returns the same menu and does not build it again, so references and item
  // state stay valid.
  EXPECT_EQ(&device.DeviceControlPopupMenu(), &menu);
  menu.OnPopup(menu);
  EXPECT_FALSE(menu.Items[0]->Enabled);
  // The handler is called directly, so the item being disabled does not stop the click from
  // counting.
  menu.Items[0]->OnClick();
  EXPECT_EQ(device.Clicks, 1);
  EXPECT_EQ(menu.Items[0]->ImageIndex, 0);
}

}  // namespace
}  // namespace km::test

namespace km::test {
namespace {

// Window files lie under statistics folder / user GUID / object GUID.ini. Three folders, two users
// and three objects of the device make 18 paths, and the other device adds 6 that must survive.
TEST(ModelHooks, DeletingAnObjectRemovesItsPerUserWindowFilesOnly) {
  TConfigurationScope configuration;
  // Users is a global owner; it is parked here and put back at the end so that other tests find
  // their own users again.
  auto savedUsers = std::move(Users);
  Users = std::make_unique<TUsers>();
  TUserPtr first = Users->Add();
  TUserPtr second = Users->Add();

  TTestDevice device;
  TChannel* channel = device.AddChannel(std::make_unique<TChannel>(&device));
  TParameter* parameter = channel->AddParameter(std::make_unique<TTestCalculatedParameter>(channel));
  TTestDevice other;

  std::vector<std::filesystem::path> mine, kept;
  for (const std::string& folder :
       {GridStatisticConfigDirectory(), ChartStatisticConfigDirectory(), SummaryStatisticConfigDirectory()}) {
    for (const TUserPtr& user : {first, second}) {
      std::filesystem::path userFolder = std::filesystem::path(folder) / user->GUID().ToString();
      std::filesystem::create_directories(userFolder);
      for (const TGUID& guid : {device.GUID(), channel->GUID(), parameter->GUID()})
        mine.push_back(userFolder / (guid.ToString() + ".ini"));
      kept.push_back(userFolder / (other.GUID().ToString() + ".ini"));
    }
  }
  mine.pop_back();  // one file that was never written: no error
  // The temporary stream closes at the end of the statement, so each file is complete on disk
  // before the deletion starts.
  for (const auto& file : mine) std::ofstream(file) << "[Window]\n";
  for (const auto& file : kept) std::ofstream(file) << "[Window]\n";

  // One call on the device also covers the files of its channel and parameter, for both users.
  device.DeleteUsersConfigFiles();
  for (const auto& file : mine) EXPECT_FALSE(std::filesystem::exists(file)) << file;
  for (const auto& file : kept) EXPECT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_EQ(GridStatisticConfigDirectory(), configuration.ConfigurationFolder() + "/gridstatistics");
  Users = std::move(savedUsers);
}

}  // namespace
}  // namespace km::test
