// XMVService -install and -uninstall in a scratch root: the packaged unit file, which systemd
// accepts, its enable link, the portable switch carried over, the exit codes, and the refusal to
// install a program that a user other than root could change.
#include "platform/Process.h"
#include "service/ServiceInstallUnit.h"
#include "tests/support/TempFolder.h"
#include "tests/support/FileContents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace km {
namespace {

namespace fs = std::filesystem;

TProcessResult Service(const std::vector<std::string>& aArgs) {
  std::vector<std::string> args{KM_SERVICE_PATH};
  args.insert(args.end(), aArgs.begin(), aArgs.end());
  return RunProcess(args, true);
}

// The packaged unit file with the two settings an install fills in: the one unit there is.
std::string PackagedUnit(const std::string& aDescription, const std::string& aExecStart) {
  std::string text = test::ReadWholeFile(KM_PACKAGED_UNIT);
  const std::pair<std::string, std::string> settings[] = {{"\nDescription=", aDescription},
                                                          {"\nExecStart=", aExecStart}};
  for (const auto& [key, value] : settings) {
    const size_t from = text.find(key);
    if (from == std::string::npos) return "the packaged unit lacks" + key;
    const size_t start = from + key.size();
    text.replace(start, text.find('\n', start) - start, value);
  }
  return text;
}

TEST(ServiceInstall, InstallWritesThePackagedUnitSystemdAcceptsAndUninstallRemovesIt) {
  struct TCase {
    std::vector<std::string> Switches;
    const char* Description;
    const char* ExecStart;
  };
  const std::string program = fs::canonical(KM_SERVICE_PATH).string();
  const TCase cases[] = {
      {{"-install", "-silent", "-english"}, "Kavex Merovia service.", ""},
      {{"/INSTALL", "/silent", "/Portable", "-russian"}, "Служба программы Kavex Merovia.", " -portable"},
  };
  for (const TCase& c : cases) {
    test::TTempFolder root;
    std::vector<std::string> args = c.Switches;
    args.push_back("--root=" + root.Path());
    TProcessResult installed = Service(args);
    EXPECT_EQ(installed.ExitCode, 0) << installed.Output;
    EXPECT_EQ(installed.Output, "") << "a silent install spoke";
    const std::string unit = root.Path() + "/etc/systemd/system/KavexMeroviaService.service";
    EXPECT_EQ(test::ReadWholeFile(unit), PackagedUnit(c.Description, "\"" + program + "\"" + c.ExecStart));
    EXPECT_TRUE(
        fs::is_symlink(root.Path() + "/etc/systemd/system/multi-user.target.wants/KavexMeroviaService.service"));
    TProcessResult verified = RunProcess({"systemd-analyze", "verify", unit}, true);
    EXPECT_EQ(verified.ExitCode, 0) << verified.Output;

    TProcessResult removed = Service({"-uninstall", "-english", "--root", root.Path()});
    EXPECT_EQ(removed.ExitCode, 0) << removed.Output;
    EXPECT_EQ(removed.Output, "The service \"KavexMeroviaService\" was uninstalled.\n");
    EXPECT_FALSE(fs::exists(unit));
    EXPECT_FALSE(fs::exists(root.Path() + "/etc/systemd/system/multi-user.target.wants/KavexMeroviaService.service"));
    TProcessResult again = Service({"-uninstall", "-silent", "-english", "--root=" + root.Path()});
    EXPECT_EQ(again.ExitCode, 1);
    EXPECT_EQ(again.Output, "XMVService: The service \"KavexMeroviaService\" is not installed!\n");
  }
}

// A trial install under another root writes nothing outside it: not even the configuration
// folder of the user who tries it.
TEST(ServiceInstall, ATrialInstallWritesNothingOutsideItsRoot) {
  test::TTempFolder root, home;
  TProcessResult installed = RunProcess(
      {"env", "XDG_DATA_HOME=" + home.Path(), KM_SERVICE_PATH, "-install", "-silent", "--root=" + root.Path()}, true);
  EXPECT_EQ(installed.ExitCode, 0) << installed.Output;
  EXPECT_TRUE(fs::exists(root.Path() + "/etc/systemd/system/KavexMeroviaService.service"));
  EXPECT_TRUE(fs::is_empty(home.Path())) << "the configuration folder was made";
}

// The unit install writes the lock folder's boot entry; the system's own tool, applied as at boot
// to a folder another local user made first, hands it to root and the programs' group (the
// configuration folder's) with no access for others. Uninstall removes the entry.
TEST(ServiceInstall, TheLockFolderIsMadeRootsAtBootEvenWhenAnotherUserMadeItFirst) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  constexpr gid_t kGroup = 65534;
  test::TTempFolder data;
  fs::create_directories(data.File("kavexmerovia"));
  ASSERT_EQ(chown(data.File("kavexmerovia").c_str(), 0, kGroup), 0);
  const char* oldData = getenv("XDG_DATA_HOME");
  const std::string keptData = oldData ? oldData : "";
  setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
  test::TTempFolder root;
  TProcessResult installed = Service({"-install", "-silent", "-english", "--root=" + root.Path()});
  EXPECT_EQ(installed.ExitCode, 0) << installed.Output;
  const std::string entry = root.Path() + "/etc/tmpfiles.d/kavexmerovia.conf";
  EXPECT_NE(test::ReadWholeFile(entry).find("\nd /run/lock/kavexmerovia 3770 root 65534 -\n"), std::string::npos)
      << test::ReadWholeFile(entry);

  const std::string folder = root.Path() + "/run/lock/kavexmerovia";
  fs::create_directories(root.Path() + "/run/lock");
  chmod(root.Path().c_str(), 0755);  // the other user reaches the system lock folder, as on a machine
  chmod((root.Path() + "/run/lock").c_str(), 01777);
  TProcessResult planted =
      RunProcess({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "mkdir", "-m", "0777", folder}, true);
  ASSERT_EQ(planted.ExitCode, 0) << planted.Output;
  TProcessResult booted = RunProcess({"systemd-tmpfiles", "--root=" + root.Path(), "--create", entry}, true);
  EXPECT_EQ(booted.ExitCode, 0) << booted.Output;
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, kGroup);
  EXPECT_EQ(st.st_mode & 07777, 03770u) << std::oct << st.st_mode;

  TProcessResult removed = Service({"-uninstall", "-silent", "-english", "--root=" + root.Path()});
  EXPECT_EQ(removed.ExitCode, 0) << removed.Output;
  EXPECT_FALSE(fs::exists(entry));
  if (oldData)
    setenv("XDG_DATA_HOME", keptData.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

// A copy in a folder others may write to: refused with exit code 1, nothing written.
TEST(ServiceInstall, AProgramOthersCanChangeIsRefused) {
  test::TTempFolder folder;
  const std::string copy = folder.File("XMVService");
  fs::copy_file(KM_SERVICE_PATH, copy);
  chmod(folder.Path().c_str(), 0777);
  test::TTempFolder root;
  TProcessResult refused = RunProcess({copy, "-install", "-silent", "-english", "--root=" + root.Path()}, true);
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_NE(refused.Output.find("can be changed by a user without administrator rights"), std::string::npos)
      << refused.Output;
  EXPECT_FALSE(fs::exists(root.Path() + "/etc/systemd/system/KavexMeroviaService.service"));
  chmod(folder.Path().c_str(), 0700);
}

TEST(ServiceInstall, UnsafePathReasons) {
  test::TTempFolder folder;
  const std::string file = folder.File("program");
  std::ofstream(file) << "x";
  chmod(file.c_str(), 0755);
  EXPECT_EQ(UnsafeServicePathReason(file), "") << "a root-owned folder in the sticky /tmp";
  chmod(file.c_str(), 0775);
  EXPECT_NE(UnsafeServicePathReason(file), "");
  chmod(file.c_str(), 0755);
  chmod(folder.Path().c_str(), 01777);  // sticky, but the program's own folder
  EXPECT_NE(UnsafeServicePathReason(file), "");
  chmod(folder.Path().c_str(), 0700);
  EXPECT_NE(UnsafeServicePathReason(folder.File("missing")), "");
}

}  // namespace
}  // namespace km
