/*
 * Exercises TMemIniFile and the file helpers beside it, partly on text held in memory and partly
 * on files that are saved and loaded again. Many tests compare the complete serialized text, so
 * the order of sections and keys, the CRLF line ends and the blank line after a section are all
 * part of what is checked. Tests that touch the disk share one temporary folder and therefore use
 * distinct file names. The umask and the interface language belong to the whole process, so tests
 * that change them put them back.
 */
#include "base/IniFilesClassHelperUnit.h"
#include "platform/TemporaryFile.h"
#include "base/LanguageManagerUnit.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

namespace km {
namespace {

std::string TempPath(const std::string& aName) {
  // Built on the first call and destroyed at process exit, so the paths stay usable across tests.
  // Two tests asking for the same name would work on the same file.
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
  // This is 2^64 - 1, which no signed 64-bit integer can hold, so the value has to be parsed as
  // unsigned.
  EXPECT_EQ(ini.ReadUInt64("Channel0_Parameter0", "Mask", 0), 18446744073709551615ull);
  EXPECT_EQ(ini.ReadString("Channel0_Parameter0", "Value", ""), "first");  // the first of two wins
  EXPECT_EQ(ini.ReadGUID("Device", "Identifier", TGUID{}).ToString(), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");

  std::string out = TempPath("golden.ini");
  // Points the object at a new path while keeping what was loaded, so the save goes to the
  // temporary folder and the fixture stays untouched.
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
  // A second object parses the saved file, so the checks see what reached the disk and not what
  // the first object still holds in memory.
  TMemIniFile back(path);
  EXPECT_EQ(back.ReadSections(), std::vector<std::string>{"Device"});
  EXPECT_EQ(back.ReadSection("Device"), (std::vector<std::string>{"Name", "Key Injected"}));
  // Each break character becomes one space: CR LF leaves two before "[Evil]", the single LF leaves
  // one before "Injected".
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
  // With false as the default, a true result must come from the text: any non-zero number counts,
  // "yes" is not a number and falls back.
  for (auto c : bools) EXPECT_EQ(ini.ReadBool("S", c.key, false), c.expected) << c.key;
  struct {
    const char* key;
    double expected;
  } floats[] = {{"F1", 12.5}, {"F2", 12.5}, {"F3", -1}, {"F4", -1}, {"F5", -300}};
  // The default of -1 marks refused text. Either a comma or a point serves as the decimal
  // separator, but "1.234,5" holds both and is refused, as is an empty value.
  for (auto c : floats) EXPECT_DOUBLE_EQ(ini.ReadFloat("S", c.key, -1), c.expected) << c.key;
  // The $ prefix marks hexadecimal: 1 * 16 + 15 = 31.
  EXPECT_EQ(ini.ReadInteger("S", "I", 0), 31);
  EXPECT_EQ(ini.ReadInteger("S", "Ibig", 7), 7);  // out of the 32-bit range: default
  EXPECT_EQ(ini.ReadInt64("S", "Ibig", 7), 3000000000);
  EXPECT_EQ(ini.ReadGUID("S", "G", TGUID{}).ToString(), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
  EXPECT_TRUE(ini.ReadGUID("S", "Gbad", TGUID{}).IsEmpty());
  // A negative number is refused for an unsigned read and not wrapped round to
  // 18446744073709551615.
  EXPECT_EQ(ini.ReadUInt64("S", "U", 5), 5u);
  EXPECT_EQ(ini.ReadChar("S", "C", 'F'), 'R');
  EXPECT_EQ(ini.ReadChar("S", "Missing", 'F'), 'F');
  enum class E { A, B, C, D };
  // The third argument is the default and the fourth the highest value accepted: 3 is E::D, while
  // 9 below lies past it and gives the default.
  EXPECT_EQ(ini.ReadEnumeration("S", "E", E::A, E::D), E::D);
  EXPECT_EQ(ini.ReadEnumeration("S", "Ebad", E::B, E::D), E::B);
  EXPECT_EQ(ini.ReadEnumeration("S", "Etext", E::B, E::D), E::B);
  EXPECT_TRUE(ini.ValuesExist("S", {"B2", "F1"}));
  EXPECT_FALSE(ini.ValuesExist("S", {"B2", "Nope"}));
  // An empty list of keys answers false, although "all of them exist" would hold trivially.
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
  // Sections and keys stand in the order of their first write and keep their first spelling, so
  // the write to "b"/"X" shows up as x=3 under [B]. Floats take a short form that still names the
  // same number: 0.1 and 1E20.
  EXPECT_EQ(ini.GetStrings(),
            "[B]\r\nx=3\r\n\r\n[A]\r\ny=2\r\nf=0.1\r\ng=1E20\r\nm=18446744073709551615\r\n"
            "id={00000000-0000-0000-0000-0000000000AB}\r\n\r\n");
  ini.EraseSection("b");
  ini.DeleteKey("A", "Y");
  EXPECT_EQ(ini.ReadSections(), std::vector<std::string>{"A"});
  EXPECT_FALSE(ini.ValueExists("A", "y"));
}

// Sections are found by name in any case whatever came before: sections erased in the middle,
// a text read again, a thousand sections of one file.
TEST(MemIniFile, SectionsAreFoundAfterEraseReloadAndInLargeFiles) {
  TMemIniFile ini;
  for (int i = 0; i < 1000; ++i) ini.WriteInteger("Device" + std::to_string(i), "n", i);
  ini.EraseSection("DEVICE10");
  EXPECT_FALSE(ini.SectionExists("Device10"));
  // The erase moved Device11 one place forward. A lookup still using the old positions would land
  // on Device12 and return 12.
  EXPECT_EQ(ini.ReadInteger("device11", "N", -1), 11);
  EXPECT_EQ(ini.ReadInteger("Device999", "n", -1), 999);
  ini.WriteInteger("device10", "n", 10);  // back at the end, once
  EXPECT_EQ(ini.ReadSections().back(), "device10");
  // 1000 sections, less the erased one, plus the one written back.
  EXPECT_EQ(ini.ReadSections().size(), 1000u);
  // Setting text replaces everything held before. [A] merges into [a], which keeps its place and
  // its spelling, so two sections remain.
  ini.SetStrings("[a]\r\nx=1\r\n[B]\r\ny=2\r\n[A]\r\nz=3\r\n");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"a", "B"}));
  EXPECT_EQ(ini.ReadString("A", "z", ""), "3");
  EXPECT_FALSE(ini.SectionExists("Device11"));
  ini.Clear();
  EXPECT_FALSE(ini.SectionExists("a"));
  ini.WriteString("a", "k", "v");
  EXPECT_EQ(ini.GetStrings(), "[a]\r\nk=v\r\n\r\n");
}

// A section copied into another file (or the same one under another name) comes over line for line
// as it was read: repeated names, a line without "=", the order; a copy into an existing section
// appends, and a missing source section copies nothing.
TEST(MemIniFile, CopySectionBringsTheLinesOverAsRead) {
  TMemIniFile source;
  source.SetStrings(
      "[View]\r\nCaption=Плохое\r\nb=1\r\nлиния без знака\r\nb=2\r\nFormula = 2*2 \r\n[Other]\r\nx=1\r\n");
  TMemIniFile target;
  target.WriteString("Kept", "a", "0");
  target.CopySection(source, "VIEW", "Kept");
  target.CopySection(source, "Missing", "Nothing");
  // No empty [Nothing] section appears for the missing source. The spaces around "=" and at the
  // end of the Formula line are already gone, since parsing trims them.
  EXPECT_EQ(target.GetStrings(),
            "[Kept]\r\na=0\r\nCaption=Плохое\r\nb=1\r\nлиния без знака\r\nb=2\r\nFormula=2*2\r\n\r\n");
  // Source and target are the same object here, so the copy has to cope with a section being added
  // to the very file it reads from.
  target.CopySection(target, "Kept", "Again");
  EXPECT_EQ(target.ReadSectionValues("Again"), target.ReadSectionValues("Kept"));
}

TEST(MemIniFile, InvalidUTF8IsReplacedNotPassedOn) {
  TMemIniFile ini;
  // The bytes C0 and FF occur in no valid UTF-8 text. Each is replaced by its own U+FFFD, which is
  // EF BF BD in UTF-8, so two replacements are expected.
  ini.SetStrings("[S]\nName=\xC0\xFF ok\n");
  EXPECT_EQ(ini.ReadString("S", "Name", ""), "\xEF\xBF\xBD\xEF\xBF\xBD ok");
}

TEST(MemIniFile, MissingFileIsEmptyAndUnreadableFileRaises) {
  TMemIniFile missing(TempPath("does-not-exist.ini"));
  EXPECT_TRUE(missing.ReadSections().empty());
  std::string dir = TempPath("a-directory.ini");
  std::filesystem::create_directories(dir);
  // The braces matter: TMemIniFile(dir) as a statement would declare an empty object named dir and
  // open nothing.
  EXPECT_THROW(TMemIniFile{dir}, std::runtime_error);
}

// Returns the permission bits, or 0 when stat fails, so a file that was never written cannot pass
// a check for 0600 or 0644.
mode_t FileMode(const std::string& aPath) {
  struct stat st {};
  return stat(aPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sets the process umask for one scope.
struct TUmaskScope {
  // umask installs the new mask and returns the one it replaced, which the destructor puts back.
  // Nested scopes unwind in reverse order.
  explicit TUmaskScope(mode_t aMask) : Old(umask(aMask)) {}
  ~TUmaskScope() { umask(Old); }
  mode_t Old;
};

TEST(MemIniFile, ASecretFileIsWritten0600AndStaysSoOverSaves) {
  TUmaskScope open(0);  // a umask that protects nothing
  const std::string path = TempPath("secret.ini");
  std::filesystem::remove(path);
  TMemIniFile ini(path);
  ini.SetSecretFile(true);
  ini.WriteString("User0", "PasswordHash", "ABC");
  ini.UpdateFile();
  EXPECT_EQ(FileMode(path), 0600u);
  // Widened by hand, a leftover temporary file of an earlier save: the next save narrows again.
  chmod(path.c_str(), 0644);
  const std::string leftover = path + ".tmp" + std::to_string(getpid());
  std::ofstream(leftover) << "old";
  // Opening an existing file with O_CREAT leaves its mode alone, so a save that simply reused this
  // leftover would carry 0666 over to the final name.
  chmod(leftover.c_str(), 0666);
  ini.UpdateFile();
  EXPECT_EQ(FileMode(path), 0600u);
  EXPECT_EQ(TMemIniFile(path).ReadString("User0", "PasswordHash", ""), "ABC");

  // Other settings files keep their rule: 0644 less the umask.
  const std::string plain = TempPath("plain.ini");
  std::filesystem::remove(plain);
  TUmaskScope usual(022);
  TMemIniFile other(plain);
  other.WriteString("S", "K", "V");
  other.UpdateFile();
  EXPECT_EQ(FileMode(plain), 0644u);
}

TEST(MemIniFile, OnlyRegularFilesOfBoundedSizeAreLoadedAndNothingBlocks) {
  const std::string fifo = TempPath("fifo.ini");
  std::filesystem::remove(fifo);
  // Opening a FIFO for reading normally waits until someone opens it for writing, which is how a
  // careless load would hang.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = TempPath("big.ini");
  { std::ofstream(big) << "[S]\r\nK=V\r\n"; }
  // truncate extends the file with zero bytes to one byte past the limit; the file below stops
  // exactly at the limit and must still load.
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(MaxSettingsFileSize) + 1), 0);
  const std::string atLimit = TempPath("at-limit.ini");
  { std::ofstream(atLimit) << "[S]\r\nK=V\r\n"; }
  ASSERT_EQ(truncate(atLimit.c_str(), static_cast<off_t>(MaxSettingsFileSize)), 0);

  for (const std::string& refused : {fifo, std::string("/dev/zero"), big}) {
    SCOPED_TRACE(refused);
    // Loading runs on a thread of its own so that a load that hangs can be noticed after ten
    // seconds.
    auto load = std::async(std::launch::async, [&] { TMemIniFile ini(refused); });
    if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Give a waiting reader its writer so the test ends.
      int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      // A future from std::async waits for its task when destroyed, so the loop cannot go on while
      // the reader hangs. Opening and closing the write end releases the reader; O_NONBLOCK makes
      // open fail at once if nobody is reading.
      if (writer >= 0) close(writer);
      ADD_FAILURE() << "loading blocked";
      continue;
    }
    // get() rethrows here what the constructor threw on the other thread.
    EXPECT_THROW(load.get(), std::runtime_error);
  }
  TMemIniFile ini(atLimit);
  EXPECT_EQ(ini.ReadString("S", "K", ""), "V");
}

// A save killed before its rename leaves its temporary file behind: the next save of that file
// takes away those nobody holds (of this version's shape and of the earlier "<name>.tmp<pid>"),
// and nothing else.
TEST(MemIniFile, TheNextSaveRemovesTemporaryFilesOfWritersThatAreGone) {
  const std::string path = TempPath("leftovers.ini");
  const std::string folder = std::filesystem::path(path).parent_path().string();
  std::string dead;
  {
    const TTemporaryFile writer(folder, "leftovers.ini", 0644);
    // Only the path outlives the writer. The file written there further down has the right name
    // but no holder, like one left by a killed process.
    dead = writer.Path();
  }
  const std::string earlier = path + ".tmp4242";
  const TTemporaryFile underWay(folder, "leftovers.ini", 0644);  // a save under way
  const std::string other = TempPath("other.ini.tmp4242");       // another file's
  // Differs from the earlier shape only by the "x" before the digits, so matching on the ".tmp"
  // prefix alone would wrongly take it.
  const std::string notOne = path + ".tmpx4242";
  const std::string link = folder + "/.leftovers.ini.tmp-LINK00";
  for (const std::string& file : {dead, earlier, other, notOne}) std::ofstream(file) << "half a file";
  ASSERT_EQ(symlink(other.c_str(), link.c_str()), 0);

  TMemIniFile ini(path);
  ini.WriteString("S", "K", "V");
  ini.UpdateFile();
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_FALSE(std::filesystem::exists(earlier));
  for (const std::string& kept : {underWay.Path(), other, notOne}) EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "a link is never followed nor taken";
  EXPECT_EQ(TMemIniFile(path).ReadString("S", "K", ""), "V");
  for (const std::string& file : {other, notOne, link}) std::filesystem::remove(file);
}

// Every file error reads in the language chosen.
TEST(MemIniFile, FileErrorsSpeakTheChosenLanguage) {
  const std::string fifo = TempPath("english-fifo.ini");
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = TempPath("english-big.ini");
  { std::ofstream(big) << "[S]\r\n"; }
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(MaxSettingsFileSize) + 1), 0);
  const std::string missingFolder = TempPath("no-such-folder/file.ini");
  // Returns the error text, or a marker when nothing was thrown, so a missing error shows up as a
  // readable mismatch.
  const auto message = [](const std::function<void()>& aWork) {
    try {
      aWork();
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  };
  TLanguageManager& languages = TLanguageManager::GetInstance();
  const auto language = languages.Language();
  languages.SetLanguage(TLanguageManager::TLanguage::English);
  EXPECT_EQ(message([&] { ReadFileToString(fifo); }), "Cannot read file \"" + fifo + "\": it is not a regular file");
  EXPECT_EQ(message([&] { ReadFileToString(big); }),
            "Cannot read file \"" + big + "\": it is larger than " + std::to_string(MaxSettingsFileSize) + " bytes");
  // The message names the file that was asked for, not a temporary one, and ends with the system's
  // own text for ENOENT.
  EXPECT_EQ(message([&] { WriteFileAtomically(missingFolder, "x"); }),
            "Cannot create file \"" + missingFolder + "\": " + std::strerror(ENOENT));
  languages.SetLanguage(TLanguageManager::TLanguage::Russian);
  EXPECT_EQ(message([&] { ReadFileToString(fifo); }),
            "Не удалось прочитать файл \"" + fifo + "\": это не обычный файл");
  languages.SetLanguage(language);
}

}  // namespace
}  // namespace km
