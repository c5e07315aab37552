// XMVService -install and -uninstall in a scratch root: the packaged unit file, which systemd
// accepts, its enable link, the portable switch carried over, the exit codes, and the refusal to
// install a program that a user other than root could change.
#include "platform/Process.h"
#include "service/ServiceInstallUnit.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/TempFolder.h"
#include "tests/support/FileContents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>
#include <fstream>
#include <random>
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

// The packaged unit file with the settings an install fills in (a setting without a value is
// left out): the one unit there is.
std::string PackagedUnit(const std::vector<std::pair<std::string, std::optional<std::string>>>& aSettings) {
  std::string text = test::ReadWholeFile(KM_PACKAGED_UNIT);
  for (const auto& [key, value] : aSettings) {
    const size_t from = text.find("\n" + key + "=");
    if (from == std::string::npos) return "the packaged unit lacks " + key;
    const size_t start = from + key.size() + 2;
    const size_t end = text.find('\n', start);
    if (value)
      text.replace(start, end - start, *value);
    else
      text.erase(from + 1, end - from);
  }
  return text;
}

TEST(ServiceInstall, InstallWritesThePackagedUnitSystemdAcceptsAndUninstallRemovesIt) {
  struct TCase {
    std::vector<std::string> Switches;
    const char* Description;
    const char* ExecStart;
    bool Portable;
  };
  const std::string program = fs::canonical(KM_SERVICE_PATH).string();
  const TCase cases[] = {
      {{"-install", "-silent", "-english"}, "Kavex Merovia service.", "", false},
      {{"/INSTALL", "/silent", "/Portable", "-russian"}, "Служба программы Kavex Merovia.", " -portable", true},
  };
  // The configuration folder (root's, as the test runs) the unit names.
  test::TConfigurationScope configuration;
  for (const TCase& c : cases) {
    test::TTempFolder root;
    std::vector<std::string> args = c.Switches;
    args.push_back("--root=" + root.Path());
    TProcessResult installed = Service(args);
    EXPECT_EQ(installed.ExitCode, 0) << installed.Output;
    EXPECT_EQ(installed.Output, "") << "a silent install spoke";
    const std::string unit = root.Path() + "/etc/systemd/system/KavexMeroviaService.service";
    const std::optional<std::string> environment =
        c.Portable ? std::nullopt : std::optional<std::string>("\"XDG_DATA_HOME=" + configuration.DataHome() + "\"");
    EXPECT_EQ(test::ReadWholeFile(unit), PackagedUnit({{"Description", c.Description},
                                                       {"ExecStart", "\"" + program + "\"" + c.ExecStart},
                                                       {"Environment", environment},
                                                       {"User", "root"},
                                                       {"Group", "root"}}));
    // Remote instances, brokers and mail servers are reached at the start: the network first.
    const std::string text = test::ReadWholeFile(unit);
    EXPECT_NE(text.find("\nWants=network-online.target\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nAfter=network.target network-online.target\n"), std::string::npos) << text;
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

// A user of the throwaway kind: a number no account and no other process has.
uid_t ThrowawayAccount() {
  std::random_device device;
  return static_cast<uid_t>(2000000000u + device() % 1000000000u);
}

// The setting aKey of a unit file's text; "(none)" when it has none.
std::string UnitSetting(const std::string& aText, const std::string& aKey) {
  const size_t from = aText.find("\n" + aKey + "=");
  if (from == std::string::npos) return "(none)";
  const size_t start = from + aKey.size() + 2;
  return aText.substr(start, aText.find('\n', start) - start);
}

// The install as the desktop program asks for it ("XMVService -install -silent" as its user), in
// a mount namespace of its own with /var/lib on a scratch file system, so that the shared folder
// can be made as an administrator makes it, and with the user and its groups in the account
// files. A user who is not root goes through pkexec: a stand-in records what it was asked to run,
// and that is run as pkexec runs it (root, an empty environment but PKEXEC_UID), on a scratch
// root. $1 the shared folder: none, group (2770 root and $3) or root (0755); $2 the user; $3 a
// group of the user's; $4 HOME; $5 XDG_DATA_HOME or empty; $6 the program; $7 the scratch root;
// $8 the stand-in's folder; $9 its record; $10 the folder of the account files; $11 a switch the
// user adds, or empty.
constexpr const char* kDesktopUserInstall = R"(set -e
mount --make-rprivate /
mount -t tmpfs -o mode=0755 tmpfs /var/lib
mount --bind "${10}/passwd" /etc/passwd
mount --bind "${10}/group" /etc/group
case "$1" in
  group) mkdir /var/lib/kavexmerovia; chown 0:"$3" /var/lib/kavexmerovia; chmod 2770 /var/lib/kavexmerovia ;;
  root) mkdir -m 0755 /var/lib/kavexmerovia ;;
esac
environment=(HOME="$4" PATH="$8:/usr/bin:/bin")
if [ -n "$5" ]; then environment+=(XDG_DATA_HOME="$5"); fi
switches=(-install -silent)
if [ -n "${11}" ]; then switches+=("${11}"); fi
if [ "$2" = 0 ]; then
  env -i "${environment[@]}" KM_SERVICE_ROOT="$7" "$6" "${switches[@]}"
else
  setpriv --reuid="$2" --regid="$2" --groups="$3" env -i "${environment[@]}" "$6" "${switches[@]}"
  mapfile -d '' -t asked < "$9"
  env -i PKEXEC_UID="$2" PATH=/usr/bin:/bin "${asked[@]}" --root="$7"
fi
)";

// Which configuration folder a user's programs take, and the unit a desktop user's install writes:
// the service works on that folder as that user, with the folder's group when the user has it.
// The folder rule is the one both programs follow: XDG_DATA_HOME when set, else
// /var/lib/kavexmerovia when this user may write to it (an administrator may hand it to a group),
// else the user's own. A folder of a group the user does not have, named by hand, does not hand
// the user that group through an install that runs as root.
TEST(ServiceInstall, ADesktopUsersInstallRunsTheServiceOnThatUsersFolderAsThatUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user and to mount";
  const uid_t user = ThrowawayAccount();
  const gid_t group = user + 1;
  test::TTempFolder scratch;
  chmod(scratch.Path().c_str(), 0755);  // the user reaches the stand-in and the home folders
  fs::create_directories(scratch.File("bin"));
  const std::string record = scratch.File("asked");
  std::ofstream(scratch.File("bin/pkexec")) << "#!/bin/bash\nprintf '%s\\0' \"$@\" >" << record << "\n";
  chmod(scratch.File("bin/pkexec").c_str(), 0755);
  const std::string u = std::to_string(user), g = std::to_string(group);
  // The user's account, its own group and a group it shares with others, beside the system's.
  fs::create_directories(scratch.File("accounts"));
  std::ofstream(scratch.File("accounts/passwd"))
      << test::ReadWholeFile("/etc/passwd") << "kmdesk:x:" << u << ":" << u << "::/nonexistent:/bin/sh\n";
  std::ofstream(scratch.File("accounts/group"))
      << test::ReadWholeFile("/etc/group") << "kmdesk:x:" << u << ":\nkmshare:x:" << g << ":kmdesk\n";
  struct TCase {
    const char* Name;
    const char* Shared;
    bool Root;
    const char* DataHome;  // XDG_DATA_HOME under the scratch folder, or none
    std::string Switch;    // one the user adds to the desktop's, or none
    std::string Folder;    // where the service is to work, from the home or the scratch folder
    std::string User;
    std::string Group;
    std::string GroupId;
  };
  const TCase cases[] = {
      {"root", "none", true, nullptr, "", "/var/lib", "root", "root", "0"},
      {"a user with the shared folder group-writable", "group", false, nullptr, "", "/var/lib", "kmdesk", "kmshare", g},
      {"a user without", "root", false, nullptr, "", "HOME/.local/share", "kmdesk", "kmdesk", u},
      {"a user without a shared folder", "none", false, nullptr, "", "HOME/.local/share", "kmdesk", "kmdesk", u},
      {"XDG_DATA_HOME set, with a blank and a percent sign", "group", false, "data 100%", "", "SCRATCH/data 100%%",
       "kmdesk", "kmdesk", u},
      {"a user naming root's shared folder by hand", "root", false, nullptr, "--folder=/var/lib/kavexmerovia",
       "/var/lib", "kmdesk", "kmdesk", u},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTempFolder root;
    const std::string home = scratch.File(std::string("home-") + (c.Root ? "root" : u) + "-" + c.Shared);
    fs::create_directories(home);
    std::string dataHome;
    if (c.DataHome) {
      dataHome = scratch.File(c.DataHome);
      fs::create_directories(dataHome);
      ASSERT_EQ(chown(dataHome.c_str(), user, user), 0);
    }
    if (!c.Root) {
      ASSERT_EQ(chown(home.c_str(), user, user), 0);
    }
    fs::remove(record);
    std::ofstream(record).close();
    chmod(record.c_str(), 0666);
    std::ofstream(scratch.File("install.sh")) << kDesktopUserInstall;
    const TProcessResult run =
        RunProcess({"unshare", "-m", "bash", scratch.File("install.sh"), c.Shared, c.Root ? "0" : u, g, home, dataHome,
                    KM_SERVICE_PATH, root.Path(), scratch.File("bin"), record, scratch.File("accounts"), c.Switch},
                   true);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    std::string folder = c.Folder;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"HOME", home}, {"SCRATCH", scratch.Path()}})
      if (folder.rfind(from, 0) == 0) folder = to + folder.substr(from.size());
    const std::string unit = test::ReadWholeFile(root.File("etc/systemd/system/KavexMeroviaService.service"));
    EXPECT_EQ(UnitSetting(unit, "Environment"), "\"XDG_DATA_HOME=" + folder + "\"");
    EXPECT_EQ(UnitSetting(unit, "User"), c.User);
    EXPECT_EQ(UnitSetting(unit, "Group"), c.Group);
    EXPECT_EQ(UnitSetting(unit, "UMask"), "0007");
    // The link locks' folder is the service's group's, so the service and the desktop share it.
    EXPECT_NE(
        test::ReadWholeFile(root.File("etc/tmpfiles.d/kavexmerovia.conf")).find(" 3770 root " + c.GroupId + " -\n"),
        std::string::npos);
    // A folder of the user's own was made by the user, before asking for root's rights.
    if (c.Folder.rfind("HOME", 0) == 0) {
      struct stat st {};
      ASSERT_EQ(stat((home + "/.local/share/kavexmerovia").c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, user);
    }
    const TProcessResult verified =
        RunProcess({"systemd-analyze", "verify", root.File("etc/systemd/system/KavexMeroviaService.service")}, true);
    EXPECT_EQ(verified.ExitCode, 0) << verified.Output;
  }
}

// -installservice and -uninstallservice run the install in a second process and wait for it: its
// exit status is theirs, and what it says reaches their caller.
TEST(ServiceInstall, InstallServiceAndUninstallServiceExitWithTheStatusOfWhatTheyStart) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  test::TTempFolder root, scratch;
  test::TConfigurationScope configuration;
  // pkexec as it answers when the user dismisses the password dialog.
  chmod(scratch.Path().c_str(), 0755);
  std::ofstream(scratch.File("pkexec")) << "#!/bin/sh\nexit 126\n";
  chmod(scratch.File("pkexec").c_str(), 0755);
  const std::string unit = root.File("etc/systemd/system/KavexMeroviaService.service");
  const std::string user = std::to_string(ThrowawayAccount());
  struct TCase {
    const char* Name;
    std::vector<std::string> Command;
    int ExitCode;
    const char* Says;  // a part of what it says; empty: nothing
    bool Installed;
  };
  const TCase cases[] = {
      {"installed",
       {KM_SERVICE_PATH, "-InstallService", "-english", "--root=" + root.Path()},
       0,
       "The service \"KavexMeroviaService\" was installed.",
       true},
      {"installed, silent", {KM_SERVICE_PATH, "/installservice", "/silent", "--root", root.Path()}, 0, "", true},
      {"uninstalled",
       {KM_SERVICE_PATH, "-uninstallservice", "-english", "--root=" + root.Path()},
       0,
       "The service \"KavexMeroviaService\" was uninstalled.",
       false},
      {"not installed",
       {KM_SERVICE_PATH, "-uninstallservice", "-silent", "-english", "--root=" + root.Path()},
       1,
       "The service \"KavexMeroviaService\" is not installed!",
       false},
      {"administrator rights refused",
       {"setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups", "env",
        "PATH=" + scratch.Path() + ":/usr/bin", "HOME=" + scratch.Path(), KM_SERVICE_PATH, "-installservice",
        "-silent"},
       126,
       "",
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TProcessResult run = RunProcess(c.Command, true);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Output;
    if (*c.Says)
      EXPECT_NE(run.Output.find(c.Says), std::string::npos) << run.Output;
    else
      EXPECT_EQ(run.Output, "");
    EXPECT_EQ(fs::exists(unit), c.Installed);
  }
}

// --help names every switch of the install, and what a scratch root gets.
TEST(ServiceInstall, HelpSaysWhatAnInstallWritesAndWhere) {
  const TProcessResult help = Service({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  for (const char* text : {"-installservice, -uninstallservice", "etc/tmpfiles.d/kavexmerovia.conf", "--folder=DIR",
                           "as that user and the folder's group"})
    EXPECT_NE(help.Output.find(text), std::string::npos) << text << "\n" << help.Output;
  EXPECT_EQ(help.Output.find("(the unit file and links only)"), std::string::npos) << help.Output;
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
