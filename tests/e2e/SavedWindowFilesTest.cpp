// The operator saves a grid window ("Сохранить настройки окна" of its tab's menu) in the real
// program. The window's file holds a view section an editor damaged, and a copy of the file made by
// hand, earlier in name order, still names the window. The program opens the window's own file,
// and the save rewrites that file with the damaged view's section and its column as they were read,
// at their places; the copy stays as it was.
#include "tests/e2e/DesktopSession.h"
#include "tests/support/ConfigurationScope.h"
#include "tests/support/WaitUntil.h"

#include "base/IniFilesClassHelperUnit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace km::test {
namespace {

using namespace std::chrono_literals;

const std::string kGrid = "{0000E2E0-0000-4000-8000-0000000000A1}";
const std::string kGridView = "Identifier={0D2FE77B-A89D-4EC3-8C1B-40D84458037F}\r\nFormula=2*2\r\n";
const std::string kDamaged = "{0000E2E0-0000-4000-8000-0000000000A2}";
const std::string kGood = "{0000E2E0-0000-4000-8000-0000000000A3}";

TEST(SavedWindowFiles, AGridSavedFromItsTabKeepsItsDamagedViewAndLeavesACopyAlone) {
  if (const std::string why = DesktopSessionUnavailable(); !why.empty()) GTEST_SKIP() << why;
  TConfigurationScope scope;
  const std::string configuration = scope.ConfigurationFolder();
  const std::string damagedSection = "[StatisticView0]\r\n" + kGridView + "GUID=" + kDamaged +
                                     "\r\nCaption=Расход\r\nVariableName0=t\r\nVariableGUID0={C000\r\n";
  const std::string damagedColumn = "[Column1]\r\nGUID=" + kDamaged + "\r\nWidth=77\r\nVisible=0\r\n";
  WriteWindowFile(configuration, {"gridstatistics", kGrid, "Таблица котельной",
                                  damagedSection + "[StatisticView1]\r\n" + kGridView + "GUID=" + kGood +
                                      "\r\nCaption=Хорошее\r\n[Column0]\r\nGUID=" + kGood + "\r\n" + damagedColumn});
  const std::string copy = configuration + "/gridstatistics/{00000000-0000-4000-8000-000000000001}.ini";
  const std::string copyText = "[AttachableFrame]\r\nGUID=" + kGrid + "\r\nCaption=Копия\r\n";
  std::ofstream(copy, std::ios::binary) << copyText;
  WriteMainForm(configuration, {kGrid}, {});
  const std::string file = configuration + "/gridstatistics/" + kGrid + ".ini";

  TXDisplay display;
  TScreenshots shots(display);
  TDesktopProgram program(display, configuration);
  const auto main = program.WaitForMainWindow();
  ASSERT_TRUE(main) << program.StandardError();
  shots.Save("started");
  // The grid tab's menu: a right click on the first tab (the program adds a devices tree after it);
  // its last item deletes, the one above saves.
  display.Focus(*main);
  display.Click(main->Geometry.topLeft() + QPoint(40, 36), 3);
  ASSERT_TRUE(display.WaitForWindow([&](const TXWindow& w) { return w.Pid == program.Pid() && w.Popup; }, "a menu"));
  shots.Save("tab-menu");
  display.Key("Up", 2);
  shots.Save("save-item");
  display.Key("Return");
  // The program writes its sections in its own order: the time column's among them.
  ASSERT_TRUE(WaitUntil([&] { return ReadText(file).find("[DataDateTimeColumn]") != std::string::npos; },
                        "the window saved", 30s, [] { std::this_thread::sleep_for(100ms); }))
      << shots.Folder();
  shots.Save("saved");
  EXPECT_TRUE(program.Running()) << program.EndedHow();
  EXPECT_EQ(program.Stop(), 0) << program.StandardError();

  const std::string saved = ReadText(file);
  TMemIniFile written;
  written.SetStrings(saved);
  EXPECT_EQ(written.ReadString("AttachableFrame", "Caption", ""), "Таблица котельной") << saved;
  TMemIniFile read;
  read.SetStrings(damagedSection + damagedColumn);
  EXPECT_EQ(written.ReadSectionValues("StatisticView0"), read.ReadSectionValues("StatisticView0")) << saved;
  EXPECT_EQ(written.ReadString("StatisticView1", "Caption", ""), "Хорошее") << saved;
  EXPECT_FALSE(written.SectionExists("StatisticView2")) << saved;
  EXPECT_EQ(written.ReadString("Column0", "GUID", ""), kGood) << saved;
  EXPECT_EQ(written.ReadSectionValues("Column1"), read.ReadSectionValues("Column1")) << saved;
  EXPECT_EQ(ReadText(copy), copyText);
}

}  // namespace
}  // namespace km::test
