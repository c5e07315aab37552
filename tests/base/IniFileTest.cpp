#include "base/IniFilesClassHelperUnit.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace km {
namespace {

std::string TempPath(const std::string& aName) {
  static const test::TTempFolder folder;
  return folder.File(aName);
}

TEST(MemIniFile, FixtureLoadsAndSavesBackToGolden) {
  TMemIniFile ini(KM_TEST_DATA_DIR "/ini_fixture.ini");
  // Names compare without case; a section repeated later in the file merges into the first.
  EXPECT_EQ(ini.ReadString("DEVICE", "name", ""), "Склад №1");
  EXPECT_TRUE(ini.ReadBool("Device", "Active", false));
  EXPECT_EQ(ini.ReadInt64("Device", "PollPeriod", 0), 10000);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Channel0_Parameter0", "Coefficient", 0), 12.5);
  EXPECT_EQ(ini.ReadUInt64("Channel0_Parameter0", "Mask", 0), 18446744073709551615ull);
  EXPECT_EQ(ini.ReadString("Channel0_Parameter0", "Value", ""), "first");  // the first of two wins
  EXPECT_EQ(ini.ReadGUID("Device", "Identifier", TGUID{}).ToString(), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");

  std::string out = TempPath("golden.ini");
  ini.Rename(out, false);
  ini.UpdateFile();
  std::ifstream a(out, std::ios::binary), b(KM_TEST_DATA_DIR "/ini_golden.ini", std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(a)), {}), golden((std::istreambuf_iterator<char>(b)), {});
  EXPECT_EQ(saved, golden);
}

TEST(MemIniFile, LineBreaksNeverAddKeys) {
  std::string path = TempPath("breaks.ini");
  {
    TMemIniFile ini(path);
    ini.WriteString("Device", "Name", "Line one\r\n[Evil]\nInjected=1");
    ini.WriteString("Device", "Key\nInjected", "x");
    ini.UpdateFile();
  }
  TMemIniFile back(path);
  EXPECT_EQ(back.ReadSections(), std::vector<std::string>{"Device"});
  EXPECT_EQ(back.ReadSection("Device"), (std::vector<std::string>{"Name", "Key Injected"}));
  EXPECT_EQ(back.ReadString("Device", "Name", ""), "Line one  [Evil] Injected=1");
  EXPECT_FALSE(back.ValueExists("Device", "Injected"));
}

TEST(MemIniFile, TypedReadsFollowThePlatformRules) {
  TMemIniFile ini;
  ini.SetStrings(
      "[S]\nB2=2\nByes=yes\nBneg=-1\nF1=12,5\nF2=12.5\nF3=1.234,5\nF4=\nF5=-3e2\nI=$1F\nIbig=3000000000\n"
      "G={0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}\nGbad={nonsense}\nU=-1\nC=R\nE=3\nEbad=9\nEtext=x\n");
  struct {
    const char* key;
    bool expected;
  } bools[] = {{"B2", true}, {"Byes", false}, {"Bneg", true}, {"Missing", false}};
  for (auto c : bools) EXPECT_EQ(ini.ReadBool("S", c.key, false), c.expected) << c.key;
  struct {
    const char* key;
    double expected;
  } floats[] = {{"F1", 12.5}, {"F2", 12.5}, {"F3", -1}, {"F4", -1}, {"F5", -300}};
  for (auto c : floats) EXPECT_DOUBLE_EQ(ini.ReadFloat("S", c.key, -1), c.expected) << c.key;
  EXPECT_EQ(ini.ReadInteger("S", "I", 0), 31);
  EXPECT_EQ(ini.ReadInteger("S", "Ibig", 7), 7);  // out of the 32-bit range: default
  EXPECT_EQ(ini.ReadInt64("S", "Ibig", 7), 3000000000);
  EXPECT_EQ(ini.ReadGUID("S", "G", TGUID{}).ToString(), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
  EXPECT_TRUE(ini.ReadGUID("S", "Gbad", TGUID{}).IsEmpty());
  EXPECT_EQ(ini.ReadUInt64("S", "U", 5), 5u);
  EXPECT_EQ(ini.ReadChar("S", "C", 'F'), 'R');
  EXPECT_EQ(ini.ReadChar("S", "Missing", 'F'), 'F');
  enum class E { A, B, C, D };
  EXPECT_EQ(ini.ReadEnumeration("S", "E", E::A, E::D), E::D);
  EXPECT_EQ(ini.ReadEnumeration("S", "Ebad", E::B, E::D), E::B);
  EXPECT_EQ(ini.ReadEnumeration("S", "Etext", E::B, E::D), E::B);
  EXPECT_TRUE(ini.ValuesExist("S", {"B2", "F1"}));
  EXPECT_FALSE(ini.ValuesExist("S", {"B2", "Nope"}));
  EXPECT_FALSE(ini.ValuesExist("S", {}));
}

TEST(MemIniFile, WritesKeepOrderAndRoundTrip) {
  TMemIniFile ini;
  ini.WriteString("B", "x", "1");
  ini.WriteString("A", "y", "2");
  ini.WriteString("b", "X", "3");  // same key, another case: replaced in place
  ini.WriteFloat("A", "f", 0.1);
  ini.WriteFloat("A", "g", 1e20);
  ini.WriteUInt64("A", "m", 0xFFFFFFFFFFFFFFFFull);
  ini.WriteGUID("A", "id", StringToGUID("{00000000-0000-0000-0000-0000000000AB}"));
  EXPECT_EQ(ini.GetStrings(),
            "[B]\r\nx=3\r\n\r\n[A]\r\ny=2\r\nf=0.1\r\ng=1E20\r\nm=18446744073709551615\r\n"
            "id={00000000-0000-0000-0000-0000000000AB}\r\n\r\n");
  ini.EraseSection("b");
  ini.DeleteKey("A", "Y");
  EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"A"});
  EXPECT_FALSE(ini.ValueExists("A", "y"));
}

TEST(MemIniFile, InvalidUTF8IsReplacedNotPassedOn) {
  TMemIniFile ini;
  ini.SetStrings("[S]\nName=\xC0\xFF ok\n");
  EXPECT_EQ(ini.ReadString("S", "Name", ""), "\xEF\xBF\xBD\xEF\xBF\xBD ok");
}

TEST(MemIniFile, MissingFileIsEmptyAndUnreadableFileRaises) {
  TMemIniFile missing(TempPath("does-not-exist.ini"));
  EXPECT_TRUE(missing.ReadSections().empty());
  std::string dir = TempPath("a-directory.ini");
  std::filesystem::create_directories(dir);
  EXPECT_THROW(TMemIniFile{dir}, std::runtime_error);
}

}  // namespace
}  // namespace km
