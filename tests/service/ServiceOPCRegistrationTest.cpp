// The OPC server's registration switches of the service program, run as a process: the records
// it writes in the configuration folder, once however often it runs, what unregistration keeps,
// and the one exit code of a registration that fails, with or without messages.
#include "base/IniFilesClassHelperUnit.h"
#include "platform/Process.h"
#include "servers/XMVOPCCOMServerUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace km {
namespace {

namespace fs = std::filesystem;

constexpr char kClass[] = "HKEY_CLASSES_ROOT\\CLSID\\{B3DF26E2-91DA-4870-B310-3A97914F73A8}";
constexpr char kAppID[] = "HKEY_CLASSES_ROOT\\AppID\\{B3DF26E2-91DA-4870-B310-3A97914F73A8}";
constexpr char kProgID[] = "HKEY_CLASSES_ROOT\\Kavex.XMV.OPC";
const char* const kCategories[] = {"{63D5F432-CFE4-11D1-B2C8-0060083BA1FB}", "{7DE5B060-E089-11D2-A5E6-000086339399}",
                                   "{58E13251-AC87-11D1-84D5-00608CB8A7E9}"};

// The program copied into a folder of its own, so that "-portable" keeps its configuration there.
class ServiceOPCRegistration : public ::testing::Test {
 protected:
  void SetUp() override { fs::copy_file(KM_SERVICE_PATH, FProgram); }

  TProcessResult Run(std::vector<std::string> aSwitches) {
    aSwitches.insert(aSwitches.begin(), FProgram);
    aSwitches.push_back("-english");
    return RunProcess(aSwitches, true);
  }
  std::string Records() const { return FFolder.File("kavexmerovia/registry.ini"); }

  test::TTempFolder FFolder;
  const std::string FProgram = FFolder.File("XMVService");
};

TEST_F(ServiceOPCRegistration, PortableRecordsNameTheServiceAndStayOneSet) {
  for (int run = 0; run < 2; ++run) {
    const TProcessResult result = Run({"-regserver", "-portable"});
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
    EXPECT_EQ(result.Output, "Kavex Merovia OPC server was successfully registered!\n");
  }
  const TMemIniFile records(Records());
  EXPECT_EQ(records.ReadString(std::string(kClass) + "\\LocalServer32", "@", ""), FProgram + " -portable");
  EXPECT_EQ(records.ReadString(kAppID, "LocalService", ""), "KavexMeroviaService");
  EXPECT_EQ(records.ReadString(kAppID, "RunAs", ""), "Interactive User");
  EXPECT_EQ(records.ReadString(kClass, "AppID", ""), "{B3DF26E2-91DA-4870-B310-3A97914F73A8}");
  EXPECT_EQ(records.ReadString(kProgID, "@", ""), "XMV OPC DA2/HDA/AE Server");
  EXPECT_EQ(records.ReadString(std::string(kProgID) + "\\OPC\\Vendor", "@", ""), "Kavex");
  EXPECT_EQ(records.ReadString("HKEY_CLASSES_ROOT\\AppID\\" + FProgram, "AppId", ""),
            "{B3DF26E2-91DA-4870-B310-3A97914F73A8}");
  // The program's other classes (group, subscription, browsers, enumerators) as its classes too.
  for (const char* other : {"{F9E08971-E433-484D-A535-FB16593B9774}", "{CB4B5BA6-D463-4694-A8A5-DC7CCBD71906}",
                            "{C4D1AEAB-C9F6-4FD4-9712-DB89045BBCA8}", "{C722923F-CFF9-4CA0-A78A-F9878303E73C}",
                            "{00000101-0000-0000-C000-000000000046}", "{00000100-0000-0000-C000-000000000046}",
                            "{39C13A55-011E-11D0-9675-0020AFD8ADB3}"}) {
    EXPECT_EQ(records.ReadString(std::string("HKEY_CLASSES_ROOT\\CLSID\\") + other + "\\LocalServer32", "@", ""),
              FProgram)
        << other;
    EXPECT_EQ(records.ReadString(std::string("HKEY_CLASSES_ROOT\\CLSID\\") + other, "@", ""), "Kavex") << other;
  }
  // Written twice, held once.
  const std::string text = records.GetStrings();
  EXPECT_EQ(text.find("[" + std::string(kAppID) + "]"), text.rfind("[" + std::string(kAppID) + "]"));

  const TProcessResult removed = Run({"/UnRegServer", "-portable"});
  ASSERT_EQ(removed.ExitCode, 0) << removed.Output;
  EXPECT_EQ(removed.Output, "Kavex Merovia OPC server registration was successfully revoked!\n");
  const TMemIniFile left(Records());
  for (const std::string& section : left.ReadSections())
    EXPECT_EQ(section.rfind("HKEY_CLASSES_ROOT\\Component Categories\\", 0), 0u) << section << " was left";
  for (const char* category : kCategories)
    EXPECT_EQ(left.ReadString(std::string("HKEY_CLASSES_ROOT\\Component Categories\\") + category, "409", ""),
              "Kavex Merovia");
}

// The elevated form starts the program again with "-regserver" and does not wait for it; with
// "-unregserver" after it, only the first switch in the order is acted on.
TEST_F(ServiceOPCRegistration, RegisterServerStartsTheRegistrationAndTheFirstSwitchWins) {
  const TProcessResult started = Run({"/RegisterServer", "/UnRegServer", "-silent", "-portable"});
  ASSERT_EQ(started.ExitCode, 0) << started.Output;
  EXPECT_EQ(started.Output, "");
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        return fs::exists(Records()) && TMemIniFile(Records()).ReadString(std::string(kClass) + "\\LocalServer32", "@",
                                                                          "") == FProgram + " -portable";
      },
      "the records of the started registration"));
}

// A configuration that cannot be written (its records file is a folder): the failure's own code
// whether or not the program may speak, and nothing said when silent.
TEST_F(ServiceOPCRegistration, AFailingRegistrationExitsWithItsOwnCode) {
  test::TConfigurationScope configuration;
  fs::create_directories(configuration.File("registry.ini/blocked"));
  const TProcessResult silent = Run({"-regserver", "-silent"});
  EXPECT_EQ(silent.ExitCode, XMVOPCCOMServerRegistrationFailed);
  EXPECT_EQ(silent.Output, "");
  const TProcessResult loud = Run({"-unregserver"});
  EXPECT_EQ(loud.ExitCode, silent.ExitCode);
  EXPECT_NE(loud.Output, "");
}

}  // namespace
}  // namespace km
