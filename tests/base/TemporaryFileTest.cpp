// Temporary files of the writers: random names of one shape, locked while their writer lives, and
// only those nobody holds taken away, whatever PID namespace the writers run in.
#include "base/IniFilesClassHelperUnit.h"
#include "platform/TemporaryFile.h"

#include "tests/support/TemporaryFileWriters.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

namespace km {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::set<std::string> Names(const std::string& aFolder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(aFolder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(TemporaryFiles, NamesAreRandomAndOnlyFilesNobodyHoldsAreRemoved) {
  test::TTempFolder folder;
  TTemporaryFile first(folder.Path(), "{A}.ini", 0644), second(folder.Path(), "{A}.ini", 0644);
  ASSERT_TRUE(first.Opened() && second.Opened());
  EXPECT_NE(first.Path(), second.Path());
  const std::regex shape(R"(\.\{A\}\.ini\.tmp-[A-Za-z0-9]{6})");
  for (const TTemporaryFile* file : {&first, &second}) {
    const std::string name = fs::path(file->Path()).filename().string();
    EXPECT_TRUE(std::regex_match(name, shape)) << name;
    EXPECT_EQ(TemporaryFileStem(name), "{A}.ini");
  }
  // A stem too long for a file name is cut, never inside a character, and the name still reads.
  std::string longStem;
  while (longStem.size() < 300) longStem += "ж";
  TTemporaryFile longOne(folder.Path(), longStem, 0644);
  ASSERT_TRUE(longOne.Opened()) << std::strerror(errno);
  const std::string longName = fs::path(longOne.Path()).filename().string();
  EXPECT_LE(longName.size(), static_cast<size_t>(NAME_MAX));
  ASSERT_TRUE(TemporaryFileStem(longName));
  EXPECT_EQ(longStem.rfind(std::string(*TemporaryFileStem(longName)), 0), 0u);
  EXPECT_EQ(TemporaryFileStem(longName)->size() % 2, 0u) << "cut inside a two-byte letter";

  for (const char* notOne :
       {"{A}.ini", ".{A}.ini.tmp-abc", ".{A}.ini.tmp-abcdef.bak", "{A}.ini.tmp-abcdef", ".tmp-abcdef"})
    EXPECT_FALSE(TemporaryFileStem(notOne)) << notOne;

  const std::string dead = test::LeftoverTemporaryFile(folder.Path(), "{A}.ini");
  // Of the same shape but no plain file: a link (to a file nobody holds) and a folder.
  const std::string target = folder.File("target");
  std::ofstream(target) << "keep";
  const std::string link = folder.File(".{A}.ini.tmp-LINK00");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  fs::create_directory(folder.File(".{A}.ini.tmp-DIR000"));
  const auto all = [](std::string_view aName) { return TemporaryFileStem(aName).has_value(); };
  EXPECT_EQ(RemoveUnlockedFiles(folder.Path(), all), 1u);
  EXPECT_FALSE(fs::exists(dead));
  for (const std::string& kept :
       {first.Path(), second.Path(), longOne.Path(), target, folder.File(".{A}.ini.tmp-DIR000")})
    EXPECT_TRUE(fs::exists(kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(link));

  // A writer that gives up leaves nothing; one that commits leaves its file under its name.
  ASSERT_TRUE(first.Write("first") && first.Commit(folder.File("{A}.ini")));
  EXPECT_EQ(ReadFile(folder.File("{A}.ini")), "first");
  const std::string given = second.Path();
  { TTemporaryFile dropped(folder.Path(), "{B}.ini", 0644); }
  EXPECT_EQ(Names(folder.Path()), (std::set<std::string>{"{A}.ini", fs::path(given).filename().string(),
                                                         fs::path(longOne.Path()).filename().string(), "target",
                                                         ".{A}.ini.tmp-LINK00", ".{A}.ini.tmp-DIR000"}));
}

// Two writers in PID namespaces of their own are both process 1 there, the test a third: none
// takes another's temporary file, by a save of the same file or by the sweep at a start, while a
// writer that is gone leaves one that goes; both saves then end in place.
TEST(TemporaryFiles, WritersInOtherPIDNamespacesKeepTheirFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make PID namespaces";
  test::TTempFolder folder;
  const std::string file = folder.File("{C}.ini");
  test::THalfWayWriter one(folder.Path(), "{C}.ini", "one", true), two(folder.Path(), "{C}.ini", "two", true);
  ASSERT_FALSE(one.Path().empty());
  ASSERT_FALSE(two.Path().empty());
  EXPECT_EQ(one.InnerPid(), 1);
  EXPECT_EQ(two.InnerPid(), 1);
  EXPECT_NE(one.Path(), two.Path()) << "two writers of the same number took the same name";
  test::THalfWayWriter gone(folder.Path(), "{C}.ini", "gone", true);
  ASSERT_TRUE(gone.Die());
  ASSERT_TRUE(fs::exists(gone.Path()));

  WriteFileAtomically(file, "ours");
  EXPECT_FALSE(fs::exists(gone.Path()));
  EXPECT_EQ(RemoveLeftoverTemporaryFiles(folder.Path()), 0u);
  EXPECT_TRUE(fs::exists(one.Path()));
  EXPECT_TRUE(fs::exists(two.Path()));
  EXPECT_EQ(ReadFile(file), "ours");

  EXPECT_EQ(one.Commit(), "committed");
  EXPECT_EQ(ReadFile(file), "one");
  EXPECT_EQ(two.Commit(), "committed");
  EXPECT_EQ(ReadFile(file), "two");
  EXPECT_EQ(Names(folder.Path()), std::set<std::string>{"{C}.ini"});
}

}  // namespace
}  // namespace km
