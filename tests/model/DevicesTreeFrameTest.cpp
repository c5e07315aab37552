// The devices-tree windows without a screen: their settings files byte for byte, the nodes that
// follow the model, the finders the servers and documents use, the lost-and-found window and the
// window rights.
#include "base/IniFilesClassHelperUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceJSONUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "model/DevicesUnit.h"
#include "model/ParameterUnit.h"
#include "model/ThresholdUnit.h"
#include "model/UserUnit.h"
#include "tests/support/FileContents.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/JournalCapture.h"
#include "tests/support/MeasurementDevice.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <iterator>

namespace km {
namespace {

namespace fs = std::filesystem;

const TGUID kBoilerHouseDevice = StringToGUID("{11111111-0000-4000-8000-000000000001}");
const TGUID kStoreDevice = StringToGUID("{22222222-0000-4000-8000-000000000002}");
const TGUID kGone = StringToGUID("{99999999-0000-4000-8000-000000000009}");
const TGUID kFrame = StringToGUID("{ABCDEF01-0000-4000-8000-0000000000F1}");

// Two devices in the global list, with fixed GUIDs for their channels and parameters, so that
// a settings file can be written out by hand.
class DevicesTreeFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    FDevice1 = AddDevice(kBoilerHouseDevice, "Котельная", "001", 1);
    FDevice2 = AddDevice(kStoreDevice, "Склад", "002", 1);
  }
  void TearDown() override {
    FreeDevicesTreeFrames();
    Devices().Clear();
    Users.reset();
  }
  static TDeviceRef AddDevice(const TGUID& aGUID, const std::string& aName, const std::string& aTechNumber,
                              uint32_t aChannels) {
    std::unique_ptr<TDevice> device = test::MakeTestDevice(static_cast<int>(aChannels), aName, aTechNumber);
    device->SetGUID(aGUID);
    uint32_t n = aGUID.D1;
    for (const auto& channel : device->Channels()) {
      channel->SetGUID(TGUID{++n, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0}});
      for (const auto& parameter : channel->Parameters())
        parameter->SetGUID(TGUID{++n, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0}});
    }
    TDeviceRef ref = MakeDeviceRef(std::move(device));
    Devices().Add(ref);
    return ref;
  }
  std::string FrameFile(const TGUID& aGUID) const {
    return FConfiguration.File("devicestrees/" + aGUID.ToString() + ".ini");
  }

  test::TConfigurationScope FConfiguration;
  TDeviceRef FDevice1, FDevice2;
};

// What the window writes: a UTF-8 INI with CR LF line ends and a blank line after each section.
std::string Section(const std::string& aName, const std::vector<std::string>& aLines) {
  std::string text = "[" + aName + "]\r\n";
  for (const auto& line : aLines) text += line + "\r\n";
  return text + "\r\n";
}

std::string NodeSection(int aIndex, uint32_t aId, bool aExpanded) {
  const TGUID guid{aId, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0}};
  return Section("Node" + std::to_string(aIndex),
                 {"GUID=" + guid.ToString(), std::string("Expanded=") + (aExpanded ? "1" : "0")});
}

TEST_F(DevicesTreeFrame, LoadThenSaveIsByteIdenticalAndCyrillicSurvives) {
  // Device 2 first, its node expanded and its channel collapsed; device 1 collapsed, its channel open.
  const std::string text =
      "\xEF\xBB\xBF" +
      Section("AttachableFrame",
              {"GUID=" + kFrame.ToString(), "Caption=Цех №2 — «приборы»", "Width=412.5", "Height=480"}) +
      Section("Device0", {"GUID=" + kStoreDevice.ToString()}) +
      Section("Device1", {"GUID=" + kBoilerHouseDevice.ToString()}) +
      Section("Node0", {"GUID=" + kStoreDevice.ToString(), "Expanded=1"}) + NodeSection(1, 0x22222223, false) +
      NodeSection(2, 0x22222224, false) + NodeSection(3, 0x22222225, true) +
      Section("Node4", {"GUID=" + kBoilerHouseDevice.ToString(), "Expanded=0"}) + NodeSection(5, 0x11111112, true) +
      NodeSection(6, 0x11111113, false) + NodeSection(7, 0x11111114, false);
  FConfiguration.Write("devicestrees/" + kFrame.ToString() + ".ini", text);

  LoadDevicesTreeFrames();
  ASSERT_EQ(DevicesTreeFrames().size(), 1u);
  TDevicesTreeFrameRef frame = DevicesTreeFrames()[0];
  EXPECT_EQ(frame->GUID(), kFrame);
  EXPECT_EQ(frame->Caption(), "Цех №2 — «приборы»");
  EXPECT_EQ(frame->AttachedDevices(), (std::vector<TDeviceRef>{FDevice2, FDevice1}));
  EXPECT_TRUE(frame->FindNode(kStoreDevice)->Expanded);
  EXPECT_FALSE(frame->FindNode(kBoilerHouseDevice)->Expanded);

  fs::remove(FrameFile(kFrame));
  frame->SaveDevicesTree();
  EXPECT_EQ(test::ReadWholeFile(FrameFile(kFrame)), text);
}

// No window file ends the start. Each file that cannot be read (here one over the settings
// files' bound) is journalled once with its name and reason and left where it is; an entry that is
// no regular file is passed over with a journal line; a file with no window identifier in it
// (empty, NUL bytes, noise) still opens, under a new identifier, and the journal says so. Every
// other window loads.
TEST_F(DevicesTreeFrame, AWindowFileThatCannotBeReadIsJournalledAndTheOthersLoad) {
  test::TJournalCapture journal;
  const std::string good = Section("AttachableFrame", {"GUID=" + kFrame.ToString(), "Caption=Цех"}) +
                           Section("Device0", {"GUID=" + kBoilerHouseDevice.ToString()});
  FConfiguration.Write("devicestrees/" + kFrame.ToString() + ".ini", good);
  const auto file = [&](const char* aGUID) {
    return FConfiguration.File(std::string("devicestrees/") + aGUID + ".ini");
  };
  const std::string big = file("{B0000000-0000-4000-8000-000000000001}");
  FConfiguration.Write("devicestrees/{B0000000-0000-4000-8000-000000000001}.ini",
                       Section("AttachableFrame", {"GUID={B0000000-0000-4000-8000-000000000001}", "Caption=Большой"}));
  ASSERT_EQ(truncate(big.c_str(), 17 << 20), 0);
  const std::string fifo = file("{F0000000-0000-4000-8000-000000000002}");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = file("{D0000000-0000-4000-8000-000000000003}");
  fs::create_directories(folder);
  const std::string dangling = file("{A0000000-0000-4000-8000-000000000004}");
  ASSERT_EQ(symlink("/nonexistent/window.ini", dangling.c_str()), 0);
  std::string noise(4096, '\0');
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>(random());
  const std::vector<std::pair<std::string, std::string>> withoutGUID = {
      {file("{E0000000-0000-4000-8000-000000000005}"), ""},
      {file("{E0000000-0000-4000-8000-000000000006}"), std::string(1000, '\0')},
      {file("{E0000000-0000-4000-8000-000000000007}"), noise}};
  for (const auto& [name, bytes] : withoutGUID) std::ofstream(name, std::ios::binary) << bytes;

  LoadDevicesTreeFrames();
  EXPECT_EQ(DevicesTreeFrames().size(), 4u) << "the good window and the three without an identifier";
  ASSERT_NE(FindDevicesTreeFrame(*FDevice1), nullptr);
  EXPECT_EQ(FindDevicesTreeFrame(*FDevice1)->GUID(), kFrame);
  const auto texts = journal.Texts();
  const auto count = [&](const std::string& aPart) {
    return std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(aPart) != t.npos; });
  };
  EXPECT_EQ(count("Файл окна \"" + big + "\" не прочитан (Не удалось прочитать файл \"" + big +
                  "\": размер больше 16777216 байт): файл оставлен на месте, окно не открыто"),
            1);
  EXPECT_TRUE(fs::exists(big));
  for (const std::string& passed : {fifo, folder, dangling})
    EXPECT_EQ(count("Файл окна \"" + passed + "\" пропущен: это не обычный файл"), 1) << passed;
  for (const auto& [name, bytes] : withoutGUID)
    EXPECT_EQ(
        count("Файл окна \"" + name + "\" не содержит идентификатора окна: окно открыто под новым идентификатором "), 1)
        << name;
  EXPECT_EQ(texts.size(), 7u);
}

// A window file copied by hand names the identifier of another: the first file in name order
// opens, the copy is journalled with both names, left in place and opens nothing, so one
// identifier stays one window (and a device one window's).
TEST_F(DevicesTreeFrame, OfTwoFilesNamingOneWindowTheFirstInNameOrderOpens) {
  test::TJournalCapture journal;
  const std::string first = "devicestrees/{A0000000-0000-4000-8000-000000000001}.ini";
  const std::string copy = "devicestrees/{C0000000-0000-4000-8000-000000000002}.ini";
  FConfiguration.Write(first, Section("AttachableFrame", {"GUID=" + kFrame.ToString(), "Caption=Цех"}) +
                                  Section("Device0", {"GUID=" + kBoilerHouseDevice.ToString()}));
  FConfiguration.Write(copy, Section("AttachableFrame", {"GUID=" + kFrame.ToString(), "Caption=Копия"}) +
                                 Section("Device0", {"GUID=" + kStoreDevice.ToString()}));

  LoadDevicesTreeFrames();
  ASSERT_EQ(DevicesTreeFrames().size(), 1u);
  EXPECT_EQ(DevicesTreeFrames()[0]->Caption(), "Цех");
  EXPECT_EQ(DevicesTreeFrames()[0]->AttachedDevices(), std::vector<TDeviceRef>{FDevice1});
  EXPECT_EQ(FindDevicesTreeFrame(*FDevice2), nullptr);
  EXPECT_EQ(journal.Texts(), std::vector<std::string>{"Файл окна \"" + FConfiguration.File(copy) +
                                                      "\" пропущен: окно с идентификатором " + kFrame.ToString() +
                                                      " уже открыто из файла \"" + FConfiguration.File(first) + "\""});
  EXPECT_TRUE(fs::exists(FConfiguration.File(copy)));
}

// A copy of a window's file, earlier in name order, names the window and another device. The
// window's own file opens, as the window saves into it: the save rewrites the file that was
// loaded, the copy is journalled, holds no device and is left as it was.
TEST_F(DevicesTreeFrame, OfAFileAndItsCopyTheFileNamedByTheWindowOpensAndTakesItsSave) {
  test::TJournalCapture journal;
  const std::string own = "devicestrees/" + kFrame.ToString() + ".ini";
  const std::string copy = "devicestrees/{00000000-0000-4000-8000-000000000001}.ini";
  const std::string copyText = Section("AttachableFrame", {"GUID=" + kFrame.ToString(), "Caption=Копия"}) +
                               Section("Device0", {"GUID=" + kStoreDevice.ToString()});
  FConfiguration.Write(copy, copyText);
  FConfiguration.Write(own, Section("AttachableFrame", {"GUID=" + kFrame.ToString(), "Caption=Цех"}) +
                                Section("Device0", {"GUID=" + kBoilerHouseDevice.ToString()}));

  LoadDevicesTreeFrames();
  ASSERT_EQ(DevicesTreeFrames().size(), 1u);
  TDevicesTreeFrameRef frame = DevicesTreeFrames()[0];
  EXPECT_EQ(frame->Caption(), "Цех");
  EXPECT_EQ(FindDevicesTreeFrame(*FDevice2), nullptr);
  EXPECT_EQ(journal.Texts(), std::vector<std::string>{"Файл окна \"" + FConfiguration.File(copy) +
                                                      "\" пропущен: окно с идентификатором " + kFrame.ToString() +
                                                      " уже открыто из файла \"" + FConfiguration.File(own) + "\""});
  frame->SetCaption("Цех №1");
  frame->SaveDevicesTree();
  EXPECT_EQ(TMemIniFile(FConfiguration.File(own)).ReadString("AttachableFrame", "Caption", ""), "Цех №1");
  EXPECT_EQ(test::ReadWholeFile(FConfiguration.File(copy)), copyText);
}

TEST_F(DevicesTreeFrame, AFileNamingAGoneDeviceLoadsWithoutItAndNumberingStopsAtAGap) {
  FConfiguration.Write("devicestrees/" + kFrame.ToString() + ".ini",
                       Section("AttachableFrame", {"GUID=" + kFrame.ToString(), "Caption=Старое окно"}) +
                           Section("Device0", {"GUID=" + kGone.ToString()}) + Section("Device1", {"GUID=не GUID"}) +
                           Section("Device2", {"GUID=" + kBoilerHouseDevice.ToString()}) +
                           Section("Device4", {"GUID=" + kStoreDevice.ToString()}) +
                           Section("Node0", {"GUID=" + kGone.ToString(), "Expanded=1"}) +
                           Section("Node1", {"GUID=" + kBoilerHouseDevice.ToString(), "Expanded=1"}));
  LoadDevicesTreeFrames();
  TDevicesTreeFrameRef frame = DevicesTreeFrames().at(0);
  EXPECT_EQ(frame->AttachedDevices(), std::vector<TDeviceRef>{FDevice1});
  EXPECT_TRUE(frame->FindNode(kBoilerHouseDevice)->Expanded);

  // The next save writes only what the window shows.
  frame->SaveDevicesTree();
  const std::string saved = test::ReadWholeFile(FrameFile(kFrame));
  EXPECT_EQ(saved.find(kGone.ToString()), std::string::npos);
  EXPECT_NE(saved.find("[Device0]\r\nGUID=" + kBoilerHouseDevice.ToString()), std::string::npos);
  EXPECT_EQ(saved.find("[Device1]"), std::string::npos);
  EXPECT_NE(saved.find("Caption=Старое окно\r\nWidth=320\r\nHeight=480\r\n"), std::string::npos);
}

TEST_F(DevicesTreeFrame, NodesFollowTheModelInDepthFirstOrder) {
  TDevicesTreeFrameRef frame = CreateDevicesTreeFrame(true);
  FDevice1->SetActive(false);
  frame->Attach(FDevice1.get());
  auto kinds = [&] {
    std::string result;
    for (const auto& node : frame->Nodes()) result += "DCP"[static_cast<int>(node.Kind)] + std::to_string(node.Level);
    return result;
  };
  EXPECT_EQ(kinds(), "D0C1P2P2");
  EXPECT_TRUE(FDevice1->VisualDelegates().Contains(frame.get()));
  EXPECT_TRUE(FDevice1->Channels()[0]->Parameters()[1]->VisualDelegates().Contains(frame.get()));

  // An expanded node stays so when the structure changes; a new channel comes in collapsed.
  ASSERT_TRUE(frame->SetExpanded(kBoilerHouseDevice, true, true));
  EXPECT_FALSE(frame->AddButtonsGlowing());
  auto* channel = FDevice1->AddChannel(std::make_unique<TChannel>(FDevice1.get()));
  channel->AddParameter(std::make_unique<test::TTestDoubleParameter>(channel));
  FDevice1->SynchronizedAttachVisualDelegates();
  EXPECT_EQ(kinds(), "D0C1P2P2C1P2");
  EXPECT_TRUE(frame->FindNode(FDevice1->Channels()[0]->GUID())->Expanded);
  EXPECT_FALSE(frame->FindNode(channel->GUID())->Expanded);

  // A parameter destroyed leaves the tree at once; the device destroyed empties it.
  const TGUID parameter = FDevice1->Channels()[0]->Parameters()[0]->GUID();
  FDevice1->Channels()[0]->ExtractParameter(FDevice1->Channels()[0]->Parameters()[0].get()).reset();
  EXPECT_FALSE(frame->HoldsNode(parameter));
  EXPECT_EQ(kinds(), "D0C1P2C1P2");
  Devices().Extract(FDevice1.get());
  FDevice1.reset();
  EXPECT_TRUE(frame->Empty());
  EXPECT_TRUE(frame->Nodes().empty());
  // An empty window invites adding a device: its add buttons glow.
  EXPECT_TRUE(frame->AddButtonsGlowing());
}

TEST_F(DevicesTreeFrame, RemoveForeverSavesTheWindowWithoutTheObject) {
  TDevicesTreeFrameRef frame = CreateDevicesTreeFrame(true);
  frame->Attach(FDevice1.get());
  frame->Attach(FDevice2.get());
  frame->SaveDevicesTree();
  FDevice1->SynchronizedRemoveForeverVisualDelegates();
  EXPECT_FALSE(FDevice1->VisualDelegates().Contains(frame.get()));
  EXPECT_EQ(test::ReadWholeFile(frame->ConfigFile()).find(kBoilerHouseDevice.ToString()), std::string::npos);
  EXPECT_EQ(frame->AttachedDevices(), std::vector<TDeviceRef>{FDevice2});
}

// Two windows: each object is found through the first window holding its device.
TEST_F(DevicesTreeFrame, FindersAnswerTheFirstWindowHoldingTheDevice) {
  TDevicesTreeFrameRef first = CreateDevicesTreeFrame(true);
  TDevicesTreeFrameRef second = CreateDevicesTreeFrame(true);
  first->Attach(FDevice1.get());
  second->Attach(FDevice1.get());
  second->Attach(FDevice2.get());
  TChannel& channel = *FDevice2->Channels()[0];
  TParameter& parameter = *channel.Parameters()[0];
  TThreshold* threshold = parameter.AddThreshold(parameter.CreateThreshold());

  EXPECT_EQ(FindDevicesTreeFrame(*FDevice1), first);
  EXPECT_EQ(FindDevicesTreeFrame(*FDevice2), second);
  EXPECT_EQ(FindDevicesTreeFrame(channel), second);
  EXPECT_EQ(FindDevicesTreeFrame(parameter), second);
  EXPECT_EQ(FindDevicesTreeFrame(*threshold), second);
  EXPECT_EQ(FindAttachedDeviceByTechNumber(*second, "002"), FDevice2);
  EXPECT_EQ(FindAttachedDeviceByTechNumber(*first, "002"), nullptr);

  second->Deattach(FDevice2.get());
  EXPECT_EQ(FindDevicesTreeFrame(*FDevice2), nullptr);
  EXPECT_EQ(FindDevicesTreeFrame(channel), nullptr);
}

TEST_F(DevicesTreeFrame, LostAndFoundGathersOrphansExpandedAndSavedAndTheDocumentNamesIt) {
  TDevicesTreeFrameRef tree = CreateDevicesTreeFrame(true);
  tree->Attach(FDevice1.get());
  TDeviceRef orphan = AddDevice(StringToGUID("{33333333-0000-4000-8000-000000000003}"), "Сирота", "003", 2);

  TDevicesTreeFrameRef found = CreateLostAndFoundDevicesTree();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Caption(), "Потерянные и найденные приборы");
  EXPECT_EQ(found->AttachedDevices(), (std::vector<TDeviceRef>{FDevice2, orphan}));
  for (const auto& node : found->Nodes()) EXPECT_TRUE(node.Expanded);
  EXPECT_TRUE(fs::exists(found->ConfigFile()));
  EXPECT_EQ(DevicesTreeFrames().size(), 2u);

  const std::string document = FullJSON(*orphan);
  EXPECT_NE(document.find("\"devicesTreeName\":\"Потерянные и найденные приборы\",\"devicesTreeID\":" +
                          std::to_string(found->GUID().Id())),
            std::string::npos)
      << document;

  // Every device has its window now: no second one.
  EXPECT_EQ(CreateLostAndFoundDevicesTree(), nullptr);
  EXPECT_EQ(DevicesTreeFrames().size(), 2u);
}

// A self-configuring instrument builds its channels at its first poll, under its monitor. The
// lost-and-found window made at the start meanwhile does not wait for that poll: it shows the
// device alone, and when the poll's update brings the structure, its nodes come unfolded and the
// window is saved again with them.
TEST_F(DevicesTreeFrame, LostAndFoundTakesTheStructureAFirstPollBuildsWhenItComes) {
  TDeviceRef orphan = AddDevice(StringToGUID("{33333333-0000-4000-8000-000000000003}"), "Сирота", "003", 0);
  std::promise<void> held, gathered;
  auto poll = std::async(std::launch::async, [&] {
    TMonitorLock lock(orphan->Monitor());
    held.set_value();
    gathered.get_future().wait_for(std::chrono::seconds(60));  // let go at the latest then, should the test fail
    for (int c = 0; c < 2; ++c) {
      auto* channel = orphan->AddChannel(std::make_unique<TChannel>(orphan.get()));
      channel->AddParameter(std::make_unique<test::TTestDoubleParameter>(channel));
    }
    orphan->SynchronizedUpdateVisualDelegates();
  });
  held.get_future().wait();
  // The poll holds the device until the window is made: a wait for it would never end.
  auto gathering = std::async(std::launch::async, [] { return CreateLostAndFoundDevicesTree(); });
  ASSERT_EQ(gathering.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the window waited for the poll that holds the device";
  TDevicesTreeFrameRef found = gathering.get();
  ASSERT_NE(found, nullptr);
  // The other devices without a window are gathered too.
  const size_t before = found->Nodes().size();
  EXPECT_TRUE(found->HoldsNode(*orphan));
  EXPECT_NE(test::ReadWholeFile(found->ConfigFile()).find(orphan->GUID().ToString()), std::string::npos);
  gathered.set_value();
  poll.get();
  const std::string saved = test::ReadWholeFile(found->ConfigFile());
  ASSERT_EQ(found->Nodes().size(), before + 4) << "the channels and parameters the poll built";
  for (const auto& node : found->Nodes()) EXPECT_TRUE(node.Expanded) << node.GUID.ToString();
  for (const auto& channel : orphan->Channels()) {
    EXPECT_NE(saved.find(channel->GUID().ToString()), std::string::npos) << saved;
    EXPECT_NE(saved.find(channel->Parameters()[0]->GUID().ToString()), std::string::npos) << saved;
  }
}

// Unfolding a device attached while a poll held it: whether that poll's nodes came before the
// call or come after it, they end up unfolded.
TEST_F(DevicesTreeFrame, UnfoldingADeviceAttachedWhileAPollHeldItUnfoldsItsNodesWheneverTheyCome) {
  for (const bool builtFirst : {true, false}) {
    SCOPED_TRACE(builtFirst ? "built before the call" : "built after the call");
    const TGUID guid =
        StringToGUID(builtFirst ? "{44444444-0000-4000-8000-000000000004}" : "{55555555-0000-4000-8000-000000000005}");
    TDeviceRef device = AddDevice(guid, "Сирота", "004", 0);
    TDevicesTreeFrameRef frame = CreateDevicesTreeFrame(false);
    const auto build = [&] {
      TMonitorLock lock(device->Monitor());
      for (int c = 0; c < 2; ++c) {
        auto* channel = device->AddChannel(std::make_unique<TChannel>(device.get()));
        channel->AddParameter(std::make_unique<test::TTestDoubleParameter>(channel));
      }
      device->SynchronizedUpdateVisualDelegates();
    };
    {
      // Another thread holds the device: the node stands alone.
      std::promise<void> held, attached;
      auto poll = std::async(std::launch::async, [&] {
        TMonitorLock lock(device->Monitor());
        held.set_value();
        attached.get_future().wait_for(std::chrono::seconds(60));
      });
      held.get_future().wait();
      frame->Attach(device.get());
      attached.set_value();
      poll.get();
    }
    ASSERT_EQ(frame->Nodes().size(), 1u);
    if (builtFirst) build();
    frame->UnfoldWhenBuilt(guid);
    if (!builtFirst) build();
    ASSERT_EQ(frame->Nodes().size(), 5u) << "the device, its two channels and their parameters";
    for (const auto& node : frame->Nodes()) EXPECT_TRUE(node.Expanded) << node.GUID.ToString();
    FreeDevicesTreeFrame(frame.get());
    Devices().Extract(device.get());
  }
}

// Polls that hold their devices (a silent instrument's retries take seconds): the window waits for
// none of them; each device shows alone, and its poll's own update brings the children with the
// expanded states the settings file gave them.
TEST_F(DevicesTreeFrame, AWindowLoadedWhilePollsHoldTheDevicesTakesTheChildrenFromTheUpdates) {
  const std::string file = FrameFile(kFrame);
  FConfiguration.Write("devicestrees/" + kFrame.ToString() + ".ini",
                       Section("AttachableFrame", {"GUID=" + kFrame.ToString()}) +
                           Section("Device0", {"GUID=" + kBoilerHouseDevice.ToString()}) +
                           Section("Device1", {"GUID=" + kStoreDevice.ToString()}) +
                           Section("Node0", {"GUID=" + kBoilerHouseDevice.ToString(), "Expanded=1"}) +
                           NodeSection(1, 0x11111112, true) + NodeSection(2, 0x11111113, false) +
                           NodeSection(3, 0x11111114, true));
  TDevicesTreeFrameRef frame = CreateDevicesTreeFrame(true);
  std::promise<void> held, loaded;
  auto poll = std::async(std::launch::async, [&] {
    TMonitorLock first(FDevice1->Monitor()), second(FDevice2->Monitor());
    held.set_value();
    loaded.get_future().wait_for(std::chrono::seconds(60));  // let go at the latest then, should the test fail
    FDevice1->SynchronizedUpdateVisualDelegates();
  });
  held.get_future().wait();
  // The polls hold the devices until the file is loaded: a wait for them would never end.
  auto loading = std::async(std::launch::async, [&] { frame->LoadDevicesTree(file); });
  ASSERT_EQ(loading.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the window waited for a poll";
  loading.get();
  EXPECT_EQ(frame->Nodes().size(), 2u) << "the structure was read while a poll held the device";
  loaded.set_value();
  poll.get();
  std::string expanded;
  for (const auto& node : frame->Nodes()) expanded += node.Expanded ? '1' : '0';
  EXPECT_EQ(expanded, "11010");  // the second device alone, collapsed: the file names none of its nodes
  fs::remove(file);
  frame->SaveDevicesTree();
  EXPECT_NE(test::ReadWholeFile(file).find(NodeSection(3, 0x11111114, true)), std::string::npos);
}

// With users defined, the window's commands need the right and access to the window itself.
TEST_F(DevicesTreeFrame, WindowCommandsCheckTheRightAndTheWindow) {
  TDevicesTreeFrameRef frame = CreateDevicesTreeFrame(true);
  frame->SetCaption("Цех");
  Users = std::make_unique<TUsers>();
  TUserPtr user = Users->Add();
  user->SetName("оператор");
  user->SetPasswordHash(TUser::HashPassword("1", 1000));
  user->SetPermissions({TUserPermission::upControlDevicesPoll});
  ASSERT_NE(LoginUser("оператор", "1"), nullptr);

  struct TCase {
    bool Right;
    bool Window;
    const char* Message;
  };
  for (const TCase& c : std::initializer_list<TCase>{
           {true, false, "Текущий пользователь не имеет доступа к объекту \"Цех\"!"},
           {false, true, "\"Запуск/остановка опроса приборов и сопутствующие действия\" отсутствует в списке прав"},
           {true, true, nullptr},
       }) {
    user->SetPermissions(c.Right ? TUserPermissions{TUserPermission::upControlDevicesPoll} : TUserPermissions{});
    user->SetObjects(c.Window ? std::vector<TGUID>{frame->GUID()} : std::vector<TGUID>{});
    try {
      frame->StopExchange();
      EXPECT_EQ(c.Message, nullptr);
    } catch (const EUserAccessDenied& e) {
      ASSERT_NE(c.Message, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
  }
}

TEST_F(DevicesTreeFrame, DeletingIsRefusedWithDevicesOrForTheOnlyWindow) {
  TDevicesTreeFrameRef frame = CreateDevicesTreeFrame(true);
  EXPECT_THROW(
      try { frame->AssertDeleteIsPossible(); } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "В программе должно присутствовать хотя бы одно окно списка устройств!");
        throw;
      },
      std::runtime_error);
  CreateDevicesTreeFrame(true);
  EXPECT_NO_THROW(frame->AssertDeleteIsPossible());
  frame->Attach(FDevice1.get());
  EXPECT_THROW(frame->AssertDeleteIsPossible(), std::runtime_error);
}

}  // namespace
}  // namespace km
