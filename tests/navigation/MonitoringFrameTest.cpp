// Monitoring windows without a screen: the mouse geometry, the settings file, the start's loader,
// copy and paste through the element clipboard, and what a window that is not kept writes.
#include "tests/navigation/MonitoringTestSupport.h"

#include "base/IniFilesClassHelperUnit.h"
#include "model/UserUnit.h"
#include "navigation/GaugeMonitoringElementUnit.h"
#include "navigation/MonitoringFrameUnit.h"
#include "navigation/MonitoringGeometryUnit.h"
#include "navigation/TextMonitoringElementUnit.h"
#include "tests/support/FileContents.h"
#include "tests/support/JournalCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace km {
namespace {

namespace fs = std::filesystem;

// Snapping rounds to a whole number and then drops the remainder, so 37.8 becomes 38 and then 30.
// The bounds are applied after the snap, which is why the bottom case ends at 480 - 40 - 32 = 408,
// not a multiple of the step 10.
TEST(MonitoringGeometry, DragsSnapClampAndResizeAsTheTableSays) {
  // A 180 × 40 element in a 640 × 480 window with a 32-pixel tool bar, grid step 10.
  const struct {
    const char* Case;
    TMonitoringPoint Wanted, Expected;
  } moves[] = {
      {"snapped down to the grid", {37.8, 12.4}, {30, 10}},
      {"past the left and top edges", {-55, -0.4}, {0, 0}},
      {"past the right edge", {600, 100}, {640 - 180, 100}},
      {"past the bottom edge", {100, 470}, {100, 480 - 40 - 32}},
      {"round half to even before the remainder", {25.5, 35.5}, {20, 30}},
  };
  for (const auto& c : moves) {
    SCOPED_TRACE(c.Case);
    // The arguments after the wanted point are element width and height, window width and height,
    // tool bar height and grid step. The bar height is taken off the vertical bound alone: 600 is
    // cut to 640 - 180 = 460 across, and 470 to 408 down.
    const TMonitoringPoint p = MovedMonitoringElementPosition(c.Wanted, 180, 40, 640, 480, 32, 10);
    EXPECT_EQ(p.X, c.Expected.X);
    EXPECT_EQ(p.Y, c.Expected.Y);
  }
  // A window narrower than the element leaves it at the right bound (the lower bound goes first).
  EXPECT_EQ(MovedMonitoringElementPosition({50, 0}, 180, 40, 100, 480, 32, 10).X, -80);

  const struct {
    const char* Case;
    TMonitoringPoint Pointer, Origin, Expected;
  } sizes[] = {
      {"left of and above the origin", {5, 8}, {100, 100}, {20, 20}},
      {"exactly 20 stays 20", {120, 120}, {100, 100}, {20, 20}},
      {"snapped pointer less the origin", {347, 263.9}, {100, 100}, {240, 160}},
      {"no upper bound", {100000, 5000}, {0, 0}, {100000, 5000}},
  };
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.Case);
    // The pointer is snapped first and the origin subtracted afterwards: 263.9 rounds to 264,
    // snaps to 260 and gives 160. Each side is then raised to at least 20, so a pointer left of
    // the origin, with a negative difference, still yields a usable size.
    const TMonitoringPoint s = ResizedMonitoringElementSize(c.Pointer, c.Origin, 10);
    EXPECT_EQ(s.X, c.Expected.X);
    EXPECT_EQ(s.Y, c.Expected.Y);
  }

  // Negative coordinates keep the remainder's sign: −37 snaps to −30.
  EXPECT_EQ(SnapToGrid(-37, 10), -30);
  // Steps below 1 become 1, since a remainder by 0 has no meaning and a negative step describes no
  // grid.
  for (int64_t step : {0, -5}) EXPECT_EQ(NormalizeGridStep(step), 1) << step;
  EXPECT_EQ(NormalizeGridStep(25), 25);

  // The right edge lies at 10 + 180 = 190 and counts as outside, like the left and top edges, so a
  // hit has to be strictly inside.
  const TMonitoringRect rect{10, 20, 180, 40};
  EXPECT_FALSE(MonitoringRectContains(rect, {10, 30}));  // on the left edge
  EXPECT_FALSE(MonitoringRectContains(rect, {50, 20}));  // on the top edge
  EXPECT_FALSE(MonitoringRectContains(rect, {190, 30}));
  EXPECT_TRUE(MonitoringRectContains(rect, {10.5, 20.5}));
}

class MonitoringFrame : public test::TMonitoringTest {
 protected:
  // The windows, the clipboard GUID and Users outlive a single test, so they are cleared here lest
  // the next test see them. Bound elements are listed in their parameter's VisualDelegates, so the
  // windows are freed before the base fixture takes down its own state.
  void TearDown() override {
    FreeMonitoringFrames();
    SetMonitoringElementClipboard(TGUID::Empty());
    Users.reset();
    test::TMonitoringTest::TearDown();
  }

  // The frame takes ownership of the element, so the returned reference is good only until the
  // element is deleted or the frame goes.
  static TTextMonitoringElement& AddText(TMonitoringFrame& aFrame, double aLeft, double aTop) {
    auto element = std::make_unique<TTextMonitoringElement>();
    element->SetPosition(aLeft, aTop);
    return static_cast<TTextMonitoringElement&>(aFrame.AddMonitoringElement(std::move(element)));
  }
  std::string Folder() const { return FConfiguration.File("monitorings"); }
  static size_t FilesIn(const std::string& aFolder) {
    // The folder may not exist before the first save, and a directory_iterator on an absent path
    // would throw, so that state counts as 0 files.
    if (!fs::exists(aFolder)) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(aFolder), fs::directory_iterator()));
  }

  // gtest builds a new fixture object for each test, so counts start from nothing there and add up
  // over the whole test body.
  test::TJournalCapture FJournal;
};

// Top, Width and Height are fixed and Left is the caller's, which lets a test tell by Left which
// sections were loaded. The index goes into the section name, and the loader looks sections up by
// it.
std::string ElementSection(int aIndex, const char* aIdentifier, const char* aGUID, int aLeft) {
  std::ostringstream s;
  s << "[MonitoringElement" << aIndex << "]\nIdentifier=" << aIdentifier << "\nGUID=" << aGUID << "\nLeft=" << aLeft
    << "\nTop=5\nWidth=100\nHeight=30\n";
  return s.str();
}

// Values for the Identifier key, which selects the kind of element to build. They must match kinds
// the loader knows, or the section is passed over like the unknown one in the next test.
constexpr const char* kText = "{D9AE6476-09C4-429B-AC56-28E04FF1A1B8}";
constexpr const char* kBar = "{BCB18E8A-197A-4361-8567-9305D164B056}";

// A gap in the numbering ends the reading, so section 2 is not reached when 1 is absent. An
// unknown identifier in section 0 uses up its number without ending the reading, so section 1
// still loads.
TEST_F(MonitoringFrame, FileLoadsWhileSectionsFollowEachOtherAndSkipsUnknownKinds) {
  const struct {
    const char* Case;
    std::string Sections;
    std::vector<int> Lefts;
  } cases[] = {
      {"0 and 2 without 1: one element",
       ElementSection(0, kText, "{B0000000-0000-4000-8000-000000000001}", 11) +
           ElementSection(2, kBar, "{B0000000-0000-4000-8000-000000000002}", 22),
       {11}},
      {"an unknown kind is passed over",
       ElementSection(0, "{00000000-0000-0000-0000-0000000000AA}", "{B0000000-0000-4000-8000-000000000003}", 33) +
           ElementSection(1, kBar, "{B0000000-0000-4000-8000-000000000004}", 44),
       {44}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const std::string file = FConfiguration.File("case.ini");
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before LoadMonitoring opens it. Opening truncates, so the second case
    // does not see the first one's sections.
    std::ofstream(file) << "[AttachableFrame]\nGUID={C0000000-0000-4000-8000-000000000001}\nCaption=Котельная\n"
                           "Width=800\nHeight=600\n[MonitoringFrame]\nGridStep=-5\nBackgroundImageWrapMode=259\n"
                           "Comment=план\n"
                        << c.Sections;
    TMonitoringFrame frame(false);
    frame.LoadMonitoring(file);
    std::vector<int> lefts;
    for (const auto& e : frame.MonitoringElements()) lefts.push_back(static_cast<int>(e->Left()));
    EXPECT_EQ(lefts, c.Lefts);
    EXPECT_EQ(frame.GUID().ToString(), "{C0000000-0000-4000-8000-000000000001}");
    EXPECT_EQ(frame.Caption(), "Котельная");
    EXPECT_EQ(frame.GridStep(), 1);
    EXPECT_EQ(frame.BackgroundImageWrapMode(), TMonitoringWrapMode::Tile);  // the low byte of 259
    EXPECT_EQ(frame.Comment(), "план");
    EXPECT_EQ(frame.PanelWidth(), 800);
    // The file stores the height of the whole window, and the panel gets what the tool bar leaves;
    // the width passes through unchanged.
    EXPECT_EQ(frame.PanelHeight(), 600 - MonitoringToolBarHeight);
  }
}

TEST_F(MonitoringFrame, SavedWindowReadsBackWithItsElementsBoundToTheirParameters) {
  // The expectations that follow pin the defaults of a new window. The setters then choose values
  // that differ from them, so a field lost in saving or loading would show up as its default.
  TMonitoringFrameRef frame = CreateMonitoringFrame(true);
  EXPECT_EQ(frame->Caption(), "Мониторинг");
  EXPECT_EQ(frame->GridStep(), 10);
  EXPECT_EQ(frame->BackgroundImageWrapMode(), TMonitoringWrapMode::Stretch);
  EXPECT_FALSE(frame->BackgroundImageVisible());
  frame->SetCaption("Щит");
  frame->SetGridStep(25);
  frame->SetBackgroundImagePath("/nowhere/plan.png");
  frame->SetBackgroundImageWrapMode(TMonitoringWrapMode::Place);
  frame->SetComment("первый этаж");
  AddText(*frame, 10, 20).SetText("Вход");
  auto bar = std::make_unique<TBarMonitoringElement>();
  bar->SetParameter(FDevice.Temperature);
  bar->SetOrientation(TBarMonitoringElement::TOrientation::Vertical);
  frame->AddMonitoringElement(std::move(bar));
  frame->SaveMonitoring();
  ASSERT_EQ(frame->ConfigFile(), Folder() + "/" + frame->GUID().ToString() + ".ini");

  // Read as a kept window on purpose: such a window does journal an unavailable background when it
  // is visible, so the zero count at the end proves that hidden backgrounds are exempt.
  TMonitoringFrame read(true);
  read.LoadMonitoring(frame->ConfigFile());
  EXPECT_EQ(read.GUID(), frame->GUID());
  EXPECT_EQ(read.Caption(), "Щит");
  EXPECT_EQ(read.GridStep(), 25);
  EXPECT_EQ(read.BackgroundImagePath(), "/nowhere/plan.png");
  EXPECT_EQ(read.BackgroundImageWrapMode(), TMonitoringWrapMode::Place);
  EXPECT_EQ(read.Comment(), "первый этаж");
  ASSERT_EQ(read.MonitoringElements().size(), 2u);
  EXPECT_EQ(read.MonitoringElements()[0]->GUID(), frame->MonitoringElements()[0]->GUID());
  // Elements come back in the order they were added, so the bar is at index 1. The cast also
  // checks that the saved identifier rebuilt the right kind.
  auto* readBar = dynamic_cast<TBarMonitoringElement*>(read.MonitoringElements()[1].get());
  ASSERT_NE(readBar, nullptr);
  // This compares with the fixture's own parameter, so the loaded bar has to be bound to the live
  // parameter again.
  EXPECT_EQ(readBar->Parameter(), FDevice.Temperature);
  EXPECT_FALSE(readBar->Horizontal());
  // The background is hidden: its missing file is nobody's concern.
  EXPECT_EQ(FJournal.CountContaining("plan.png"), 0u);
}

TEST_F(MonitoringFrame, VisibleBackgroundMissingAtLoadIsJournalledForAKeptWindowOnly) {
  const std::string file = FConfiguration.File("b.ini");
  std::ofstream(file) << "[MonitoringFrame]\nBackgroundImageVisible=1\nBackgroundImagePath=/nowhere/plan.png\n";
  // The unkept window is a temporary, gone after this statement. It reads the same file as the
  // kept one below, so the flag is the one difference between the two results.
  TMonitoringFrame(false).LoadMonitoring(file);
  EXPECT_EQ(FJournal.CountContaining("plan.png"), 0u);
  TMonitoringFrame kept(true);
  kept.LoadMonitoring(file);
  EXPECT_EQ(FJournal.CountContaining("Файл фонового изображения \"/nowhere/plan.png\" не доступен!"), 1u);
  // The failure to open the image does not switch the setting off, so a later save would not lose
  // the user's choice.
  EXPECT_TRUE(kept.BackgroundImageVisible());
}

TEST_F(MonitoringFrame, StartLoadsOneWindowPerGUIDFileOfTheFolder) {
  // The files are written in descending GUID order while the windows are expected in ascending
  // order, so the result cannot come from the order of creation.
  for (const char* guid : {"{C0000000-0000-4000-8000-000000000002}", "{C0000000-0000-4000-8000-000000000001}"})
    FConfiguration.Write(std::string("monitorings/") + guid + ".ini",
                         std::string("[AttachableFrame]\nGUID=") + guid + "\n" +
                             ElementSection(0, kText, "{B0000000-0000-4000-8000-000000000009}", 1));
  // Neither of these two entries may open a window: the first has a name that is not a GUID, and
  // the second is a folder named by a GUID, whose contents are not searched.
  FConfiguration.Write("monitorings/notes.ini", "[AttachableFrame]\n");
  FConfiguration.Write("monitorings/{C0000000-0000-4000-8000-000000000003}/x.ini", "");
  LoadMonitoringFrames();
  const auto frames = MonitoringFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]->GUID().ToString(), "{C0000000-0000-4000-8000-000000000001}");
  EXPECT_TRUE(frames[0]->Persistent());
  // Both hold an element of the same GUID: the finder takes the first window's.
  const TFoundMonitoringElement found =
      FindMonitoringElementInFrames(StringToGUID("{B0000000-0000-4000-8000-000000000009}"));
  EXPECT_EQ(found.Frame, frames[0].get());
  EXPECT_EQ(FindMonitoringElementInFrames(TGUID::Empty()).Element, nullptr);
  const auto windows = PersistentWindows();
  // A loaded window must be listed among the persistent windows exactly once; a second entry would
  // mean it was registered twice.
  EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                          [&](const TPersistentWindow& w) { return w.GUID == frames[1]->GUID(); }),
            1);
}

// Copies of a panel's file, before and after it in name order, keep naming the panel. The panel's
// own file opens, as the panel saves into it: the save rewrites the file that was loaded, and the
// copies are journalled and left as they were.
TEST_F(MonitoringFrame, OfAFileAndItsCopiesTheFileNamedByThePanelOpensAndTakesItsSave) {
  const std::string panel = "{C0000000-0000-4000-8000-000000000005}";
  // The three files carry the same GUID inside and differ in caption, so the caption reveals which
  // one was opened.
  const auto text = [&](const char* aCaption) {
    return "[AttachableFrame]\nGUID=" + panel + "\nCaption=" + aCaption + "\n";
  };
  const std::string own = "monitorings/" + panel + ".ini";
  // These names sort on either side of the panel's, as 0 < C < F. Taking the first file in name
  // order would open a copy, and so would taking the last, so the choice has to rest on the name
  // matching the GUID inside.
  const std::vector<std::string> copies{"monitorings/{00000000-0000-4000-8000-000000000001}.ini",
                                        "monitorings/{F0000000-0000-4000-8000-000000000001}.ini"};
  for (const std::string& copy : copies) FConfiguration.Write(copy, text("Копия"));
  FConfiguration.Write(own, text("Панель") + ElementSection(0, kText, "{B0000000-0000-4000-8000-000000000009}", 1));

  LoadMonitoringFrames();
  const auto frames = MonitoringFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]->Caption(), "Панель");
  EXPECT_EQ(frames[0]->MonitoringElements().size(), 1u);
  for (const std::string& copy : copies)
    EXPECT_EQ(FJournal.Count("Файл окна \"" + FConfiguration.File(copy) + "\" пропущен: окно с идентификатором " +
                             panel + " уже открыто из файла \"" + FConfiguration.File(own) + "\""),
              1u);
  frames[0]->SetCaption("Насосная");
  frames[0]->SaveMonitoring();
  // A fresh TMemIniFile reads from disk, so this checks the saved file and not the window's
  // memory.
  EXPECT_EQ(TMemIniFile(FConfiguration.File(own)).ReadString("AttachableFrame", "Caption", ""), "Насосная");
  for (const std::string& copy : copies) EXPECT_EQ(test::ReadWholeFile(FConfiguration.File(copy)), text("Копия"));
}

TEST_F(MonitoringFrame, PasteCopiesTheClipboardElementIntoAnyWindowWhileItExists) {
  TMonitoringFrameRef source = CreateMonitoringFrame(true);
  TMonitoringFrameRef target = CreateMonitoringFrame(true);
  // The add button glows in an empty window only.
  EXPECT_TRUE(source->AddButtonGlowing());
  TTextMonitoringElement& text = AddText(*source, 10, 20);
  EXPECT_FALSE(source->AddButtonGlowing());
  text.SetMode(TTextMonitoringElement::TMode::Parameter);
  text.SetParameter(FDevice.Temperature);
  text.Adjust();

  // The element's left is 10 and edges do not count as hits, so x = 10 misses it while x = 11
  // below finds it. The miss must leave the clipboard empty for the next expectation to hold.
  EXPECT_EQ(source->CopyMonitoringElement(10, 30, Now()), nullptr);  // on the left edge
  EXPECT_EQ(target->PasteMonitoringElement(5, 5), nullptr);          // nothing copied yet
  EXPECT_EQ(source->CopyMonitoringElement(11, 30, Now()), &text);
  EXPECT_GT(text.CopyGlowSoftness(Now()), 0);
  // The clipboard holds just the GUID of the element, not a copy of it, so pasting depends on the
  // source still being in some window.
  EXPECT_EQ(MonitoringElementClipboard(), text.GUID());

  // The paste gets a GUID of its own; with a shared one, a lookup by GUID could not tell the copy
  // from its source. With the default grid step of 10, snapping would have moved 123.5 to 120.
  auto* pasted = dynamic_cast<TTextMonitoringElement*>(target->PasteMonitoringElement(123.5, 7.25));
  ASSERT_NE(pasted, nullptr);
  EXPECT_NE(pasted->GUID(), text.GUID());
  EXPECT_EQ(pasted->Parameter(), FDevice.Temperature);
  EXPECT_TRUE(FDevice.Temperature->VisualDelegates().Contains(pasted));
  EXPECT_EQ(pasted->Left(), 123.5);  // not snapped
  EXPECT_EQ(pasted->Top(), 7.25);
  EXPECT_EQ(FJournal.CountContaining("(добавлен текстовый элемент мониторинга)"), 1u);
  // The test never saves target itself, so finding the element in its file shows that the paste
  // did the saving.
  TMonitoringFrame reread(true);
  reread.LoadMonitoring(target->ConfigFile());
  EXPECT_EQ(reread.MonitoringElements().size(), 1u);

  // From here on text must not be used, as its element has been removed from the window. The paste
  // below finds nothing to copy and returns null, leaving the earlier pasted element as the single
  // one in target.
  ASSERT_TRUE(source->DeleteMonitoringElement(&text));
  EXPECT_TRUE(source->AddButtonGlowing());
  EXPECT_FALSE(target->AddButtonGlowing());
  EXPECT_EQ(target->PasteMonitoringElement(50, 50), nullptr);
  EXPECT_EQ(target->MonitoringElements().size(), 1u);
}

TEST_F(MonitoringFrame, PasteAsksWhetherTheLoggedUserStillSeesTheSourceWindow) {
  TMonitoringFrameRef source = CreateMonitoringFrame(true);
  source->SetCaption("Закрытый");
  TMonitoringFrameRef target = CreateMonitoringFrame(true);
  AddText(*source, 0, 0);
  ASSERT_NE(source->CopyMonitoringElement(5, 5, Now()), nullptr);  // nobody logged: copied freely
  // Access is checked when pasting, so a copy made before anyone logged in does not carry free
  // access past the login. The user may edit monitorings but has just target among the permitted
  // objects.
  Users = std::make_unique<TUsers>();
  TUserPtr user = Users->Add();
  user->SetName("оператор");
  user->SetPasswordHash(TUser::HashPassword("1", 1000));
  user->SetPermissions({TUserPermission::upEditMonitorings});
  user->SetObjects({target->GUID()});
  ASSERT_NE(LoginUser("оператор", "1"), nullptr);
  // A refusal is an exception naming the source window, distinct from the null returned when there
  // is nothing to paste. ADD_FAILURE catches the case where no exception comes.
  try {
    target->PasteMonitoringElement(1, 1);
    ADD_FAILURE() << "pasted from a window the user may not see";
  } catch (const EUserAccessDenied& e) {
    EXPECT_NE(std::string(e.what()).find("Закрытый"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(target->MonitoringElements().empty());
  // The changed object list applies at once, without a new login, and the refused attempt has left
  // the clipboard usable.
  user->SetObjects({target->GUID(), source->GUID()});
  EXPECT_NE(target->PasteMonitoringElement(1, 1), nullptr);
}

// Copy and paste still work in a window that is not kept; what it lacks is the file and the
// journal entries. Pasting, SaveAndJournal and SaveAttachableFrameIfPersistent are each tried,
// since each could write.
TEST_F(MonitoringFrame, WindowNotKeptNeverWritesNorJournals) {
  TMonitoringFrameRef frame = CreateMonitoringFrame(false);
  AddText(*frame, 0, 0);
  ASSERT_NE(frame->CopyMonitoringElement(1, 1, Now()), nullptr);
  ASSERT_NE(frame->PasteMonitoringElement(300, 300), nullptr);
  frame->SaveAndJournal(LoadResString(SGridStepComment));
  frame->SaveAttachableFrameIfPersistent();
  EXPECT_EQ(FilesIn(Folder()), 0u);
  EXPECT_TRUE(FJournal.Texts().empty());
  // A kept one does both, once per change.
  TMonitoringFrameRef kept = CreateMonitoringFrame(true);
  kept->SaveAndJournal(LoadResString(SGridStepComment));
  // The folder and journal were empty up to here, so the one file and the one entry come from the
  // kept window.
  EXPECT_EQ(FilesIn(Folder()), 1u);
  EXPECT_EQ(FJournal.CountContaining("(шаг сетки)"), 1u);
}

}  // namespace
}  // namespace km
