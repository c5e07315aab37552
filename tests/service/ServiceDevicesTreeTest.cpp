// XMVService loads the devices-tree windows headless and gathers the devices no window holds in
// a lost-and-found window, saved so that the next start loads it like any other.
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/KavexDevice.h"
#include "comm/CommunicationTerminalKavexUnit.h"
#include "model/DeviceConfigFileUnit.h"
#include "tests/support/FileContents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace km {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> TreeFiles(const test::TConfigurationScope& aConfiguration) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(aConfiguration.File("devicestrees"))) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Three inactive devices (nothing to poll); two tree files hold the first two.
class ServiceDevicesTree : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"Котельная", "Склад", "Сирота"}) {
      auto terminal = std::make_shared<TCommunicationTerminalKavexUDP>();
      terminal->SetHost("127.0.0.1");
      terminal->SetPort(9);
      auto device = test::MakeKavexDevice(name, terminal, {test::KavexDouble(0)});
      device->SetActive(false);
      device->SetPollPeriod(1000);
      SaveDevice(*device);
      FDevices.push_back(
          {device->GUID(), device->Channels()[0]->GUID(), device->Channels()[0]->Parameters()[0]->GUID()});
    }
    WriteTree(kTree1, "Цех 1", 0);
    WriteTree(kTree2, "Цех 2", 1);
  }
  void WriteTree(const std::string& aGUID, const std::string& aCaption, size_t aDevice) {
    FConfiguration.Write("devicestrees/" + aGUID + ".ini",
                         "[AttachableFrame]\nGUID=" + aGUID + "\nCaption=" + aCaption +
                             "\n[Device0]\nGUID=" + FDevices[aDevice][0].ToString() + "\n");
  }

  const std::string kTree1 = "{A0000000-0000-4000-8000-000000000001}";
  const std::string kTree2 = "{B0000000-0000-4000-8000-000000000002}";
  test::TConfigurationScope FConfiguration;
  std::vector<std::array<TGUID, 3>> FDevices;  // device, its channel, its parameter
};

TEST_F(ServiceDevicesTree, TheOrphanGetsALostAndFoundWindowSavedOnceAndReused) {
  {
    test::TServiceRun service(FConfiguration.DataHome());
    ASSERT_TRUE(service.WaitStarted()) << service.StandardError();
    EXPECT_EQ(service.Signal(SIGTERM), 0);
  }
  std::vector<fs::path> files = TreeFiles(FConfiguration);
  ASSERT_EQ(files.size(), 3u);
  fs::path found;
  for (const auto& file : files)
    if (file.filename() != kTree1 + ".ini" && file.filename() != kTree2 + ".ini") found = file;
  const std::string guid = found.stem().string();
  const auto& orphan = FDevices[2];
  // The window's file as the window writes it: identity, caption, design size, the device, and
  // every node expanded.
  EXPECT_EQ(test::ReadWholeFile(found),
            "\xEF\xBB\xBF[AttachableFrame]\r\nGUID=" + guid +
                "\r\nCaption=Потерянные и найденные приборы\r\nWidth=320\r\nHeight=480\r\n\r\n"
                "[Device0]\r\nGUID=" +
                orphan[0].ToString() +
                "\r\n\r\n"
                "[Node0]\r\nGUID=" +
                orphan[0].ToString() +
                "\r\nExpanded=1\r\n\r\n"
                "[Node1]\r\nGUID=" +
                orphan[1].ToString() +
                "\r\nExpanded=1\r\n\r\n"
                "[Node2]\r\nGUID=" +
                orphan[2].ToString() + "\r\nExpanded=1\r\n\r\n");
  // The trees the operator wrote are read, not rewritten.
  EXPECT_EQ(
      test::ReadWholeFile(FConfiguration.File("devicestrees/" + kTree1 + ".ini")).rfind("[AttachableFrame]\nGUID=", 0),
      0u);

  // The next start finds every device in a window and makes no second one.
  {
    test::TServiceRun again(FConfiguration.DataHome(), {"-russian"}, "stderr2.log");
    ASSERT_TRUE(again.WaitStarted()) << again.StandardError();
    EXPECT_EQ(again.Signal(SIGTERM), 0);
  }
  EXPECT_EQ(TreeFiles(FConfiguration), files);
}

}  // namespace
}  // namespace km
