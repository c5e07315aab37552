// A device's terminal recreated from its file through the terminal registry, and the device
// lookups by terminal class.
#include "TestTerminals.h"

#include "comm/CommunicationTerminalUnit.h"

#include "model/DeviceUnit.h"
#include "model/DevicesUnit.h"
#include "base/IniFilesClassHelperUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "model/DeviceConfigFileUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

namespace km {

namespace {

const TGUID kLinkDeviceIdentifier = StringToGUID("{6A0B1C2D-3E4F-4A5B-8C6D-7E8F9A0B1C01}");

class TLinkDevice : public TDevice {
 public:
  bool ReadDevice() override { return true; }
  std::unique_ptr<TDevice> NewInstance() const override { return std::make_unique<TLinkDevice>(); }
  std::vector<TDeviceAlias> DeviceAliases() const override { return {}; }
  TDeviceType DeviceType() const override {
    TDeviceType type;
    type.Identifier = kLinkDeviceIdentifier;
    type.CommunicationTerminals = {&TTestSerialTerminal::StaticClass()};
    return type;
  }
  void InitializeDatabase() override {}
};

// The test kinds of device and terminal are registered by the scope every test here opens: a
// configuration folder of the test's own and an empty device list on both ends.
class TConfigurationFolder {
 public:
  TConfigurationFolder() {
    static std::once_flag once;
    std::call_once(once, [] {
      RegisterTestTerminals();
      RegisterDeviceClass<TLinkDevice>("TLinkDevice");
    });
    Devices().Clear();
  }
  ~TConfigurationFolder() { Devices().Clear(); }
  std::string Write(const std::string& aName, const std::string& aText) const {
    std::string file = DevicesConfigDirectory() + "/" + aName;
    std::ofstream(file, std::ios::binary) << aText;
    return file;
  }

 private:
  test::TConfigurationScope FConfiguration;
};

std::string ReadAll(const std::string& aFile) {
  std::ifstream in(aFile, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string DeviceFile(const std::string& aName, const std::string& aTerminalSection) {
  return "\xEF\xBB\xBF[Device]\r\nIdentifier=" + kLinkDeviceIdentifier.ToString() + "\r\nName=" + aName +
         "\r\nTechNumber=\r\nPollPeriod=1000\r\nWriteStatistic=0\r\nWriteStatisticPattern=0\r\n"
         "WriteStatisticPeriod=0\r\nAutostart=0\r\nActive=1\r\nDataExportMQTT=0\r\nDataExportMQTTQoS=0\r\n\r\n" +
         aTerminalSection;
}

TEST(DeviceTerminalFile, TerminalComesBackThroughTheRegistry) {
  TConfigurationFolder folder;
  struct {
    const char* name;
    std::string section;       // as found in the file
    std::string savedSection;  // as the device writes it back
    const char* expectedClass;
  } cases[] = {
      {"serial", "[CommunicationTerminal]\r\nTerminal=TTestSerialTerminal\r\nPort=ttyUSB3\r\nSpeed=9600\r\n\r\n",
       "[CommunicationTerminal]\r\nTerminal=TTestSerialTerminal\r\nPort=ttyUSB3\r\nSpeed=9600\r\n\r\n",
       "TTestSerialTerminal"},
      // Any case of the class name; missing keys take the kind's defaults.
      {"lower", "[CommunicationTerminal]\r\nTerminal=ttestnetworkterminal\r\n\r\n",
       "[CommunicationTerminal]\r\nTerminal=TTestNetworkTerminal\r\nHost=\r\n\r\n", "TTestNetworkTerminal"},
      // No section at all: the device has no link.
      {"none", "", "[CommunicationTerminal]\r\nTerminal=TCommunicationTerminal\r\n\r\n", "TCommunicationTerminal"},
  };
  for (const auto& c : cases) {
    std::string file = folder.Write(TGUID::NewGUID().ToString() + ".ini", DeviceFile(c.name, c.section));
    auto device = LoadDevice(file);
    ASSERT_NE(device, nullptr) << c.name;
    auto* terminal = dynamic_cast<TCommunicationTerminal*>(device->CommunicationTerminal().get());
    ASSERT_NE(terminal, nullptr) << c.name;
    EXPECT_EQ(terminal->ClassName(), c.expectedClass) << c.name;
    SaveDevice(*device);
    EXPECT_EQ(ReadAll(file), DeviceFile(c.name, c.savedSection)) << c.name;
  }
}

// A kind this build does not have is refused with the file, naming the kind: such a device could
// only fail at every poll. The other devices load.
TEST(DeviceTerminalFile, AnUnknownTerminalClassRefusesTheFileNamingTheClass) {
  TConfigurationFolder folder;
  const std::string refused =
      folder.Write(TGUID::NewGUID().ToString() + ".ini",
                   DeviceFile("retired", "[CommunicationTerminal]\r\nTerminal=TRetiredTerminal\r\nPort=COM3\r\n\r\n"));
  try {
    LoadDevice(refused);
    ADD_FAILURE() << "loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("\"TRetiredTerminal\""), std::string::npos) << e.what();
  }
  folder.Write(TGUID::NewGUID().ToString() + ".ini",
               DeviceFile("kept", "[CommunicationTerminal]\r\nTerminal=TTestSerialTerminal\r\nPort=ttyUSB3\r\n\r\n"));
  ::testing::internal::CaptureStderr();
  LoadDevices();
  const std::string reported = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(Devices().Count(), 1u);
  EXPECT_EQ(Devices().Snapshot().front()->Name(), "kept");
  EXPECT_NE(reported.find(refused), std::string::npos) << reported;
  EXPECT_NE(reported.find("\"TRetiredTerminal\""), std::string::npos) << reported;
}

// A value that cannot be read falls back to its default; the user is told once per key, with the
// file, the section and the value as written, so a forgotten placeholder is found.
TEST(DeviceTerminalFile, UnreadableValuesAreReportedOncePerKeyWithTheFileAndKey) {
  TConfigurationFolder folder;
  std::string text = DeviceFile("placeholders",
                                "[CommunicationTerminal]\r\nTerminal=TTestSerialTerminal\r\nPort=ttyUSB3\r\n"
                                "Speed=@SPEED@\r\n\r\n");
  text.replace(text.find("Active=1"), 8, "Active=yes");
  const std::string file = folder.Write(TGUID::NewGUID().ToString() + ".ini", text);
  ::testing::internal::CaptureStderr();
  auto device = LoadDevice(file);
  const std::string reported = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->Active());
  for (const std::string key : {"[Device] Active=\"yes\"", "[CommunicationTerminal] Speed=\"@SPEED@\""}) {
    const size_t at = reported.find(key);
    EXPECT_NE(at, std::string::npos) << key << " in " << reported;
    EXPECT_EQ(reported.find(key, at + 1), std::string::npos) << key << " reported twice: " << reported;
  }
  EXPECT_NE(reported.find(file), std::string::npos) << reported;
  EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 2) << reported;
}

TEST(DeviceTerminalFile, DevicesByTerminalClass) {
  TConfigurationFolder folder;
  auto add = [](const std::string& aName, std::shared_ptr<TCommunicationTerminal> aTerminal) {
    auto device = MakeDeviceRef(std::make_unique<TLinkDevice>());
    device->SetName(aName);
    device->SetCommunicationTerminal(std::move(aTerminal));
    Devices().Add(device);
    return device;
  };
  add("link", std::make_shared<TTestSerialTerminal>());
  add("none", std::make_shared<TCommunicationTerminal>());
  add("variant", std::make_shared<TTestSerialTerminalReplacement>());
  add("bare", nullptr);
  auto names = [](const std::vector<TDeviceRef>& aDevices) {
    std::vector<std::string> result;
    for (const auto& d : aDevices) result.push_back(d->Name());
    return result;
  };
  EXPECT_EQ(names(DevicesByCommunicationTerminalClasses({&TTestSerialTerminal::StaticClass()})),
            (std::vector<std::string>{"link", "variant"}));
  EXPECT_EQ(names(DevicesByCommunicationTerminalClasses({&TTestSerialTerminalReplacement::StaticClass()})),
            std::vector<std::string>{"variant"});
  EXPECT_EQ(names(DevicesByCommunicationTerminalClasses({&TCommunicationTerminal::StaticClass()})),
            (std::vector<std::string>{"link", "none", "variant"}));
  EXPECT_TRUE(DevicesByCommunicationTerminalClasses({}).empty());
  // None of the serial kinds is part of this build.
  EXPECT_TRUE(SerialPortDevices().empty());

  auto all = Devices().Snapshot();
  auto terminals = CommunicationTerminalsOfDevices(all);
  ASSERT_EQ(terminals.size(), 4u);
  EXPECT_EQ(terminals[3], nullptr);
  EXPECT_EQ(terminals[0], all[0]->CommunicationTerminal());
  EXPECT_EQ(CommunicationTerminalClassesOfDevices({all[2], all[0], all[1], all[3], all[0]}),
            (std::vector<const TCommunicationTerminalClass*>{&TTestSerialTerminalReplacement::StaticClass(),
                                                             &TTestSerialTerminal::StaticClass(),
                                                             &TCommunicationTerminal::StaticClass()}));
}

}  // namespace
}  // namespace km
