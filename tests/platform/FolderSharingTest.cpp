// Which folders are a group's, and the modes files and folders get in them: in a setgid folder
// the group may write, read and write for the group and nothing for others whatever the umask; in
// a private folder what each kind of file got before. Real folders and files under a temporary
// folder, made under the umasks a desktop session (0022) and the service's unit (0007) have.
#include "platform/ConfigurationFolder.h"
#include "platform/FolderSharing.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UmaskScope.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace km {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& aPath) {
  struct stat st {};
  EXPECT_EQ(lstat(aPath.c_str(), &st), 0) << aPath;
  return st.st_mode & 07777;
}

// A folder of the test with aMode set exactly (setgid included).
std::string FolderWithMode(const test::TTempFolder& aRoot, const std::string& aName, mode_t aMode) {
  const std::string folder = aRoot.File(aName);
  EXPECT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
  EXPECT_EQ(chmod(folder.c_str(), aMode), 0) << folder;
  return folder;
}

TEST(FolderSharing, OnlyASetgidFolderItsGroupMayWriteIsTheGroups) {
  test::TTempFolder root;
  const struct {
    mode_t Mode;
    bool Shared;
  } cases[] = {
      {02770, true}, {02775, true}, {02730, true}, {02750, false}, {0770, false}, {02700, false}, {0755, false},
  };
  for (const auto& c : cases) {
    const std::string folder = FolderWithMode(root, "f" + std::to_string(c.Mode), c.Mode);
    EXPECT_EQ(IsGroupSharedFolder(folder), c.Shared) << std::oct << c.Mode;
    // Its files and subfolders are decided by it, named with or without a closing separator.
    EXPECT_EQ(IsGroupSharedFolder(FolderOf(folder + "/file")), c.Shared);
    EXPECT_EQ(IsGroupSharedFolder(FolderOf(folder + "/sub/")), c.Shared);
  }
  const std::string file = root.File("plain");
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0660));
  chmod(file.c_str(), 02770);
  EXPECT_FALSE(IsGroupSharedFolder(file)) << "a file is no folder";
  EXPECT_FALSE(IsGroupSharedFolder(root.File("missing")));
  EXPECT_EQ(FolderOf("name"), ".");
  EXPECT_EQ(FolderOf("/name"), "/");
}

// Each way a file's mode is kept, over a file made with the umask and over files left wider or
// narrower: in a group's folder always 0660, in a private folder what each way kept before.
TEST(FolderSharing, FilesKeepTheirGroupsRightsInAGroupsFolderAndTheirOwnModesInAPrivateOne) {
  using TKeep = std::function<bool(int aDescriptor, const std::string& aFolder)>;
  const TKeep apply0600 = [](int aFd, const std::string& aFolder) { return ApplyFileModeIn(aFd, aFolder, 0600); };
  const TKeep apply0644 = [](int aFd, const std::string& aFolder) { return ApplyFileModeIn(aFd, aFolder, 0644); };
  const TKeep narrow0600 = [](int aFd, const std::string& aFolder) { return NarrowFileModeIn(aFd, aFolder, 0600); };
  const TKeep share = [](int aFd, const std::string& aFolder) { return ShareFileLikeItsFolder(aFd, aFolder); };
  const struct {
    const char* What;
    const TKeep& Keep;
    mode_t Existing;  // 0: made now with 0666 less the umask
    mode_t Private0022, Private0007;
  } cases[] = {
      {"a secret made", apply0600, 0, 0600, 0600},
      {"a report made", apply0644, 0, 0644, 0644},
      {"a report over one left 0600", apply0644, 0600, 0644, 0644},
      {"a key left readable by all", narrow0600, 0644, 0600, 0600},
      {"a key left 0400", narrow0600, 0400, 0400, 0400},
      {"a key left 0660 by an administrator", narrow0600, 0660, 0600, 0600},
      {"a settings file made", share, 0, 0644, 0660},
      {"a settings file left 0604", share, 0604, 0604, 0604},
  };
  for (const mode_t mask : {mode_t(0022), mode_t(0007)}) {
    const test::TUmaskScope umaskScope(mask);
    test::TTempFolder root;
    const std::string shared = FolderWithMode(root, "shared", 02770);
    const std::string own = FolderWithMode(root, "private", 0755);
    int n = 0;
    for (const auto& c : cases) {
      for (const std::string& folder : {shared, own}) {
        SCOPED_TRACE(std::string(c.What) + " in " + folder + ", umask 0" + std::to_string(mask));
        const std::string file = folder + "/file" + std::to_string(++n);
        const int fd = open(file.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0);
        if (c.Existing != 0) {
          ASSERT_EQ(fchmod(fd, c.Existing), 0);
        }
        EXPECT_TRUE(c.Keep(fd, folder));
        close(fd);
        const mode_t expected = folder == shared ? 0660 : mask == 0022 ? c.Private0022 : c.Private0007;
        EXPECT_EQ(ModeOf(file), expected) << std::oct << ModeOf(file) << " instead of " << expected;
      }
    }
  }
}

// Folders made in a group's folder, at any depth, are setgid and the group's to write whatever
// the umask; in a private folder they keep the umask's mode, and folders that were there are
// left as they were.
TEST(FolderSharing, FoldersMadeInAGroupsFolderAreTheGroupsWhateverTheUmask) {
  for (const mode_t mask : {mode_t(0022), mode_t(0007), mode_t(0077)}) {
    SCOPED_TRACE("umask 0" + std::to_string(mask));
    const test::TUmaskScope umaskScope(mask);
    test::TTempFolder root;
    const std::string shared = FolderWithMode(root, "shared", 02770);
    const std::string own = FolderWithMode(root, "private", 0755);
    const std::string existing = FolderWithMode(root, "shared/kept", 02750);

    ForceDirectories(shared + "/databases/deeper/");
    EXPECT_EQ(ModeOf(shared + "/databases"), 02770);
    EXPECT_EQ(ModeOf(shared + "/databases/deeper"), 02770);
    ForceDirectories(existing + "/inside");
    EXPECT_EQ(ModeOf(existing), 02750) << "a folder that was there";
    EXPECT_EQ(ModeOf(existing + "/inside"), 02000 | (0777 & ~mask)) << "a folder the group may not write is private";
    ForceDirectories(own + "/databases/deeper");
    EXPECT_EQ(ModeOf(own + "/databases"), 0777 & ~mask);
    EXPECT_EQ(ModeOf(own + "/databases/deeper"), 0777 & ~mask);

    std::error_code error;
    close(open((own + "/file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    EXPECT_FALSE(MakeSharedFolders(own + "/file/below", error));
    EXPECT_EQ(error, std::make_error_code(std::errc::not_a_directory));
    EXPECT_THROW(ForceDirectories(own + "/file/below"), std::runtime_error);
  }
}

// Only the owner may change a mode: a member's file, or folder, another member made is left as
// it is, and that is no failure.
TEST(FolderSharing, WhatAnotherMemberMadeIsLeftAsItIs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  constexpr uid_t other = 2000000123;
  test::TTempFolder root;
  const std::string shared = FolderWithMode(root, "shared", 02770);
  const std::string file = shared + "/theirs";
  const int fd = open(file.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchown(fd, other, static_cast<gid_t>(-1)), 0);
  EXPECT_TRUE(ApplyFileModeIn(fd, shared, 0600));
  EXPECT_TRUE(NarrowFileModeIn(fd, shared, 0600));
  EXPECT_TRUE(ShareFileLikeItsFolder(fd, shared));
  close(fd);
  EXPECT_EQ(ModeOf(file), 0600);
  const std::string folder = shared + "/their-folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(chown(folder.c_str(), other, static_cast<gid_t>(-1)), 0);
  EXPECT_TRUE(ShareFolderLikeItsParent(folder));
  EXPECT_EQ(ModeOf(folder), 02755);
}

}  // namespace
}  // namespace km
