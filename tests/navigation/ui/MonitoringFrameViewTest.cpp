// The monitoring window on Qt's offscreen platform: dragging and resizing with the mouse, copy and
// paste between windows with the keys, the menus' commands, its two dialogs' rules, the glow of
// an empty window, the pictures it saves (PNG, JPG, PDF) and its pictures in both languages.
#include "tests/navigation/MonitoringTestSupport.h"
#include "DialogTestSupport.h"
#include "ShellTestSupport.h"

#include "base/IniFilesClassHelperUnit.h"
#include "navigation/GaugeMonitoringElementUnit.h"
#include "navigation/TextMonitoringElementUnit.h"
#include "pictures/ui/MonitoringElementPainterUnit.h"
#include "navigation/ui/MonitoringElementSettingsFormUnit.h"
#include "navigation/ui/MonitoringElementWidgetUnit.h"
#include "navigation/ui/MonitoringFrameBackgroundSettingsFormUnit.h"
#include "pictures/ui/MonitoringFramePainterUnit.h"
#include "navigation/ui/MonitoringFrameViewUnit.h"
#include "platform/Process.h"
#include "tests/support/JournalCapture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <memory>

namespace km {
namespace {

namespace fs = std::filesystem;

// Each test gets its own recorded dialogs, captured journal and list of windows. The dialogs, the
// frames, the element clipboard and the file pickers are program-wide state, so whatever a test
// changes there has to be put back in TearDown.
class MonitoringFrameView : public test::TMonitoringTest {
 protected:
  void SetUp() override {
    test::TMonitoringTest::SetUp();
    SetUserDialogs(FDialogs);
  }
  void TearDown() override {
    // The views go first, because each one still points at its document, and FreeMonitoringFrames
    // then frees the documents.
    FViews.clear();
    FreeMonitoringFrames();
    // The clipboard outlives a window, so a GUID copied by one test would otherwise still be there
    // when the next one presses Ctrl+V.
    SetMonitoringElementClipboard(TGUID::Empty());
    SetUserDialogs(nullptr);
    // Tests put lambdas here that capture their local variables by reference, so none may stay
    // behind once the test body has returned.
    MonitoringPickers() = {};
    test::TMonitoringTest::TearDown();
  }

  // FViews owns the window and the caller only borrows it. The vector holds pointers, so a
  // reference from an earlier call stays valid when a second window is added, as the paste test
  // needs.
  TMonitoringFrameView& NewView(bool aPersistent = true) {
    auto& view = *FViews.emplace_back(CreateMonitoringView(aPersistent));
    view.resize(640, 480);
    view.show();
    return view;
  }
  // Hands the element over to the view's document and returns a reference to it there. The cast
  // holds because the object added is the one made here. Adding it this way writes no file, which
  // lets the drag test check that none exists before the button is released.
  static TTextMonitoringElement& AddText(TMonitoringFrameView& aView, double aLeft, double aTop) {
    auto element = std::make_unique<TTextMonitoringElement>();
    element->SetPosition(aLeft, aTop);
    element->Adjust();
    return static_cast<TTextMonitoringElement&>(aView.Document()->AddMonitoringElement(std::move(element)));
  }
  // A mouse move with the buttons and keys held, as a drag sends it.
  static void Drag(QWidget* aWidget, QPoint aAt, Qt::KeyboardModifiers aModifiers) {
    // A move event has no button that caused it, hence NoButton first; the held buttons are the
    // next argument. The point is in the coordinates of aWidget, so the same spot has different
    // numbers on an element and on the panel.
    QMouseEvent move(QEvent::MouseMove, QPointF(aAt), aWidget->mapToGlobal(QPointF(aAt)), Qt::NoButton, Qt::LeftButton,
                     aModifiers);
    // sendEvent delivers the event before it returns, so a test can check the result on the next
    // line without running the event loop.
    QApplication::sendEvent(aWidget, &move);
  }
  // The same move with no button held: it tells the window where the pointer is, which Ctrl+C and
  // Ctrl+V go by, and starts no drag.
  static void Hover(QWidget* aWidget, QPoint aAt) {
    QMouseEvent move(QEvent::MouseMove, QPointF(aAt), aWidget->mapToGlobal(QPointF(aAt)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(aWidget, &move);
  }
  // Loads the window's file into a separate frame, so a check sees what was really written and not
  // what the open window holds in memory.
  static std::unique_ptr<TMonitoringFrame> Reread(const TMonitoringFrameView& aView) {
    auto frame = std::make_unique<TMonitoringFrame>(false);
    frame->LoadMonitoring(aView.Document()->ConfigFile());
    return frame;
  }

  std::shared_ptr<test::TRecordingDialogs> FDialogs = std::make_shared<test::TRecordingDialogs>();
  test::TJournalCapture FJournal;
  std::vector<std::unique_ptr<TMonitoringFrameView>> FViews;
};

// Follows whole gestures: press on the element, moves, release. The position changes with each
// move, while the file and the journal entry wait for the release.
TEST_F(MonitoringFrameView, CtrlDragMovesOnTheGridAndSavesOnceAltDragResizes) {
  TMonitoringFrameView& view = NewView();
  TTextMonitoringElement& text = AddText(view, 10, 10);
  TMonitoringElementWidget* widget = view.WidgetOf(&text);
  ASSERT_NE(widget, nullptr);

  // Grabbed at (5, 5) of the element; the pointer goes to panel (42.8, 17.4) → (37.8, 12.4) → (30, 10).
  QTest::mousePress(widget, Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
  EXPECT_EQ(view.cursor().shape(), Qt::SizeAllCursor);
  // The element sits at (10, 10), so its point (33, 8) is panel (43, 18). Less the grab offset of
  // 5 this gives (38, 13), and the grid of 10 takes it down to (30, 10): snapping rounds down, not
  // to the nearest line.
  Drag(widget, QPoint(33, 8), Qt::ControlModifier);
  // This move goes to the panel and the drag still continues, so it does not matter which of the
  // two widgets receives the event.
  Drag(view.Panel, QPoint(43, 17), Qt::ControlModifier);
  EXPECT_EQ(text.Left(), 30);
  EXPECT_EQ(text.Top(), 10);
  EXPECT_EQ(widget->geometry().topLeft(), QPoint(30, 10));
  EXPECT_FALSE(fs::exists(view.Document()->ConfigFile()));  // saved when the button goes up
  QTest::mouseRelease(view.Panel, Qt::LeftButton, Qt::ControlModifier, QPoint(43, 17));
  // Two moves but one entry, since a drag is journalled as a whole.
  EXPECT_EQ(FJournal.CountContaining("(перемещён элемент мониторинга)"), 1u);
  EXPECT_EQ(FJournal.CountContaining("изменён размер"), 0u);
  EXPECT_EQ(Reread(view)->MonitoringElements().at(0)->Left(), 30);
  EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);

  // Past the right edge and the bottom: inside the panel.
  QTest::mousePress(widget, Qt::LeftButton, Qt::ControlModifier, QPoint(1, 1));
  Drag(view.Panel, QPoint(2000, 2000), Qt::ControlModifier);
  QTest::mouseRelease(view.Panel, Qt::LeftButton, Qt::ControlModifier, QPoint(2000, 2000));
  // The text is 180 by 40, so in a 640 by 480 window the largest left is 640 - 180 = 460. The top
  // is also reduced by the toolbar, because positions count from the panel below it. Staying
  // inside the panel comes before the grid: the top need not be a multiple of 10.
  EXPECT_EQ(text.Left(), view.width() - 180);
  EXPECT_EQ(text.Top(), view.height() - 40 - MonitoringToolBarHeight);

  // Shift stands for Alt where the window manager takes Alt-drag.
  for (Qt::KeyboardModifier resize : {Qt::AltModifier, Qt::ShiftModifier}) {
    // Both rounds start from the same corner, since the size is measured from the element's top
    // left to the pointer. The pointer at (347, 264) is about 247 by 164 away, which the grid
    // takes down to 240 by 160.
    text.SetPosition(100, 100);
    QTest::mousePress(widget, Qt::LeftButton, resize, QPoint(2, 2));
    Drag(view.Panel, QPoint(347, 264), resize);
    QTest::mouseRelease(view.Panel, Qt::LeftButton, resize, QPoint(347, 264));
    EXPECT_EQ(text.Width(), 240);
    EXPECT_EQ(text.Height(), 160);
    QTest::mousePress(widget, Qt::LeftButton, resize, QPoint(2, 2));
    // The pointer is now above and to the left of the element's corner, which would give a
    // negative size. The element stops at 20 by 20 and its corner does not turn over.
    Drag(view.Panel, QPoint(50, 50), resize);
    QTest::mouseRelease(view.Panel, Qt::LeftButton, resize, QPoint(50, 50));
    EXPECT_EQ(text.Width(), 20);
    EXPECT_EQ(text.Height(), 20);
  }
  // Two modifiers with two drags each, and one entry for each release.
  EXPECT_EQ(FJournal.CountContaining("(изменён размер элемента мониторинга)"), 4u);

  // Without a modifier the left button moves nothing.
  const double left = text.Left();
  QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
  Drag(view.Panel, QPoint(300, 300), Qt::NoModifier);
  QTest::mouseRelease(view.Panel, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
  EXPECT_EQ(text.Left(), left);
}

// The clipboard holds only the GUID of the copied element, not its contents. Pasting looks up the
// living source and makes a new element from it, so once the source is deleted Ctrl+V has nothing
// to copy.
TEST_F(MonitoringFrameView, CtrlVPastesACopyIntoAnotherWindowUntilTheSourceIsDeleted) {
  TMonitoringFrameView& source = NewView();
  TMonitoringFrameView& target = NewView();
  auto gauge = std::make_unique<TBarMonitoringElement>();
  gauge->SetPosition(20, 20);
  gauge->SetParameter(FDevice.Temperature);
  auto& bar = static_cast<TBarMonitoringElement&>(source.Document()->AddMonitoringElement(std::move(gauge)));
  // The glow is started by the idle pass and not by opening the window, so the test runs one pass
  // itself.
  EXPECT_TRUE(target.OnIdle());
  EXPECT_TRUE(target.AddButtonGlowing());

  // Ctrl+C takes the element under the pointer, so the pointer must be over the bar before the key
  // is pressed.
  Hover(source.WidgetOf(&bar), QPoint(10, 10));
  QTest::keyClick(&source, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(MonitoringElementClipboard(), bar.GUID());
  // The last pointer position in the target decides where the copy lands. (200, 150) already lies
  // on the grid of 10, so it is kept as it is.
  Hover(target.Panel, QPoint(200, 150));
  QTest::keyClick(&target, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(target.Document()->MonitoringElements().size(), 1u);
  auto* copy = dynamic_cast<TBarMonitoringElement*>(target.Document()->MonitoringElements()[0].get());
  ASSERT_NE(copy, nullptr);
  // The copy has its own GUID but shares the parameter, so both bars show the same device value.
  EXPECT_NE(copy->GUID(), bar.GUID());
  EXPECT_EQ(copy->Parameter(), FDevice.Temperature);
  EXPECT_EQ(copy->Left(), 200);
  ASSERT_NE(target.WidgetOf(copy), nullptr);
  EXPECT_EQ(target.WidgetOf(copy)->geometry().topLeft(), QPoint(200, 150));
  EXPECT_FALSE(target.AddButtonGlowing());  // the first element stops the glow
  EXPECT_EQ(Reread(target)->MonitoringElements().size(), 1u);

  // The element's menu deletes it after the prompt; a refused prompt keeps it.
  QTest::mousePress(source.WidgetOf(&bar), Qt::RightButton, Qt::NoModifier, QPoint(4, 4));
  ASSERT_TRUE(source.MonitoringElementPopupMenu->isVisible());
  source.MonitoringElementPopupMenu->hide();
  // The menu's commands work on the element remembered at the right click. It must still be known
  // after the menu is hidden, or Delete would have no target.
  EXPECT_EQ(source.PopupElement(), &bar);
  FDialogs->ConfirmDelete = false;
  // The refused prompt comes first, while the bar still exists; the second trigger needs no new
  // right click because the remembered element has not changed.
  source.DeleteMonitoringElementMenuItem->trigger();
  EXPECT_EQ(source.Document()->MonitoringElements().size(), 1u);
  FDialogs->ConfirmDelete = true;
  source.DeleteMonitoringElementMenuItem->trigger();
  EXPECT_EQ(FJournal.CountContaining("(удалён линейный элемент мониторинга)"), 1u);
  EXPECT_EQ(source.WidgetOf(&bar), nullptr);
  QTest::keyClick(&target, Qt::Key_V, Qt::ControlModifier);
  // Still the one copy from before: the key press added nothing, and deleting the source did not
  // touch the copy.
  EXPECT_EQ(target.Document()->MonitoringElements().size(), 1u);
}

// The right click fixes the place of the new element before any dialog opens. Panel (37, 52) snaps
// down to (30, 50) on the grid of 10, and the dialog already shows these numbers.
TEST_F(MonitoringFrameView, ContextMenuAddsASnappedElementThroughItsDialog) {
  TMonitoringFrameView& view = NewView();
  QTest::mousePress(view.Panel, Qt::RightButton, Qt::NoModifier, QPoint(37, 52));
  ASSERT_TRUE(view.MonitoringFramePopupMenu->isVisible());
  EXPECT_EQ(view.FrameGridStepMenuItem->text().toStdString(), "Шаг сетки: 10");
  view.MonitoringFramePopupMenu->hide();

  // Cancel frees it; OK adds it where the menu was opened, snapped.
  test::WhenShown<TMonitoringElementSettingsForm>([](TMonitoringElementSettingsForm& aForm) { aForm.reject(); });
  view.NewTextMonitoringElementMenuItem->trigger();
  EXPECT_TRUE(view.Document()->MonitoringElements().empty());
  test::WhenShown<TMonitoringElementSettingsForm>([](TMonitoringElementSettingsForm& aForm) {
    EXPECT_EQ(aForm.LeftSpinBox->value(), 30);
    EXPECT_EQ(aForm.TopSpinBox->value(), 50);
    EXPECT_EQ(aForm.windowTitle().toStdString(), "Настройки линейного элемента мониторинга");
    // No parameter yet: OK stays off until one is chosen.
    EXPECT_FALSE(aForm.OKButton->isEnabled());
    // accept() closes the dialog directly and does not look at the OK button. So the bar is added
    // without a parameter, though an operator could not press OK here.
    aForm.accept();
  });
  view.NewBarMonitoringElementMenuItem->trigger();
  ASSERT_EQ(view.Document()->MonitoringElements().size(), 1u);
  EXPECT_EQ(view.Document()->MonitoringElements()[0]->Left(), 30);
  EXPECT_EQ(FJournal.CountContaining("(добавлен линейный элемент мониторинга)"), 1u);

  // The grid step: a text that is no integer changes nothing; 0 becomes 1.
  FDialogs->Typed = "abc";
  view.GridStepAction->trigger();
  EXPECT_EQ(view.Document()->GridStep(), 10);
  // A grid step below 1 would leave nothing to snap to, so 0 is raised to 1.
  FDialogs->Typed = "0";
  view.GridStepAction->trigger();
  EXPECT_EQ(view.Document()->GridStep(), 1);
  // The prompt offers the step in force when it opened. It is still 10 at the second prompt, so
  // "abc" had changed nothing, and the single journal entry below belongs to the 0.
  EXPECT_EQ(FDialogs->Proposed.back(), "10");
  EXPECT_EQ(FJournal.CountContaining("(шаг сетки)"), 1u);
}

// A window made with false goes through the same gestures as a kept one: move, grid step, copy and
// paste all change the document in memory. Only the file and the journal entries are left out.
TEST_F(MonitoringFrameView, WindowNotKeptWritesNothingWhateverTheOperatorDoes) {
  TMonitoringFrameView& view = NewView(false);
  TTextMonitoringElement& text = AddText(view, 10, 10);
  QTest::mousePress(view.WidgetOf(&text), Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
  Drag(view.Panel, QPoint(200, 200), Qt::ControlModifier);
  QTest::mouseRelease(view.Panel, Qt::LeftButton, Qt::ControlModifier, QPoint(200, 200));
  // The pointer at 200 less the grab offset of 5 gives 195, which snaps down to 190.
  EXPECT_EQ(text.Left(), 190);
  FDialogs->Typed = "5";
  view.GridStepAction->trigger();
  Hover(view.WidgetOf(&text), QPoint(3, 3));
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(view.Document()->MonitoringElements().size(), 2u);
  // The path is put together from the folder and the GUID, the place where a kept window has its
  // file.
  EXPECT_FALSE(fs::exists(TMonitoringFrame::ConfigDirectory() + "/" + view.Document()->GUID().ToString() + ".ini"));
  EXPECT_TRUE(FJournal.Texts().empty());
}

TEST_F(MonitoringFrameView, ElementDialogFramesFollowTheirRules) {
  // Spin boxes step by the window's grid step; Cancel leaves the element as it was.
  TTextMonitoringElement text;
  text.SetText("Вход");
  {
    // The inner block ends the form without Apply, which stands for Cancel. The edits to the text
    // and to the left position die with it, and the two checks after the block compare with the
    // values from before.
    TMonitoringElementSettingsForm form(text, 25);
    EXPECT_EQ(form.LeftSpinBox->singleStep(), 25);
    EXPECT_EQ(form.HeightSpinBox->singleStep(), 25);
    auto* caption = dynamic_cast<TTextMonitoringElementCaptionSettingsFrame*>(form.FSpecialSettingsFrames.at(1));
    ASSERT_NE(caption, nullptr);
    caption->ParameterRadioButton->setChecked(true);
    EXPECT_FALSE(form.OKButton->isEnabled());  // parameter mode without a parameter
    EXPECT_FALSE(caption->TextEdit->isEnabled());
    // OK is judged anew at each switch of mode: a caption taken from a parameter needs one, a
    // fixed text does not.
    caption->TextRadioButton->setChecked(true);
    EXPECT_TRUE(form.OKButton->isEnabled());
    caption->TextEdit->setText("Выход");
    form.LeftSpinBox->setValue(75);
  }
  EXPECT_EQ(text.Text(), "Вход");
  EXPECT_EQ(text.Left(), 0);

  // A double parameter with two decimals: the bounds step by 0.01, labelled with its units.
  FDevice.Temperature->SetDecimal(2);
  TArrowMonitoringElement arrow;
  arrow.SetParameter(FDevice.Temperature);
  arrow.SetMinimum(-1.25);
  TMonitoringElementSettingsForm form(arrow, 10);
  auto* gauge = dynamic_cast<TGaugeMonitoringElementSettingsFrame*>(form.FSpecialSettingsFrames.at(0));
  ASSERT_NE(gauge, nullptr);
  EXPECT_EQ(gauge->MinimumSpinBox->decimals(), 2);
  EXPECT_DOUBLE_EQ(gauge->MaximumSpinBox->singleStep(), 0.01);
  EXPECT_DOUBLE_EQ(gauge->MinimumSpinBox->value(), -1.25);
  EXPECT_EQ(gauge->MinimumSpinBox->accessibleName().toStdString(), "Минимум (°C)");
  EXPECT_TRUE(form.OKButton->isEnabled());
  // Switching to an integer parameter changes the same boxes in place, to no decimals and steps of
  // 1.
  gauge->AdjustToParameter(FDevice.Counter);
  EXPECT_EQ(gauge->MinimumSpinBox->decimals(), 0);
  EXPECT_DOUBLE_EQ(gauge->MinimumSpinBox->singleStep(), 1);
  gauge->MaximumSpinBox->setValue(80);
  // Until Apply the 80 exists only in the spin box; Apply carries it to the element.
  form.Apply();
  EXPECT_EQ(arrow.Maximum(), 80);
}

// The rule has two halves: OK is off only while the picture is to be shown and no file is chosen.
// Hiding the picture or choosing a file each turns it on again.
TEST_F(MonitoringFrameView, BackgroundDialogKeepsOkOffWhileAShownPictureHasNoFile) {
  TMonitoringFrame frame(false);
  TMonitoringFrameBackgroundSettingsForm form(frame);
  form.VisibleCheckBox->setChecked(true);
  // The colour is opaque red as alpha, red, green, blue. The missing file is marked on the button
  // that chooses it, and the text turns black once a path is there.
  EXPECT_EQ(form.PathButton->palette().color(QPalette::ButtonText).rgba(), 0xFFFF0000u);
  EXPECT_FALSE(form.OKButton->isEnabled());
  EXPECT_TRUE(form.PathButton->isEnabled());
  form.VisibleCheckBox->setChecked(false);
  EXPECT_TRUE(form.OKButton->isEnabled());
  EXPECT_FALSE(form.WrapModeComboBox->isEnabled());
  EXPECT_EQ(form.Path(), "");

  const test::TTempFolder folder;
  const std::string picture = folder.File("plan.png");
  QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(picture));
  // Stands in for the system's file dialog and answers with the picture at once, so the click
  // below returns with a path chosen.
  MonitoringPickers().ExecuteOpenDialog = [&](const std::string&, const std::string&, const std::string&) {
    return picture;
  };
  form.VisibleCheckBox->setChecked(true);
  QTest::mouseClick(form.PathButton, Qt::LeftButton);
  EXPECT_EQ(form.Path(), picture);
  EXPECT_EQ(MonitoringBackgroundFolder(), folder.Path());
  EXPECT_EQ(form.PathButton->palette().color(QPalette::ButtonText).rgba(), 0xFF000000u);
  EXPECT_TRUE(form.OKButton->isEnabled());
  // The entries of the list follow the order of the wrap modes, so index 3 has to come out as Tile
  // after Apply.
  form.WrapModeComboBox->setCurrentIndex(3);
  EXPECT_FALSE(frame.BackgroundImageVisible());  // nothing written before OK
  form.Apply(frame);
  EXPECT_TRUE(frame.BackgroundImageVisible());
  EXPECT_EQ(frame.BackgroundImagePath(), picture);
  EXPECT_EQ(frame.BackgroundImageWrapMode(), TMonitoringWrapMode::Tile);
}

// The placement is plain geometry, so no window is needed. The picture has the panel's
// proportions, 2 to 1, so Fit and Stretch agree here. Tile needs 400 / 100 by 200 / 50 = 16
// places, and centring leaves (400 - 100) / 2 = 150 and (200 - 50) / 2 = 75.
TEST(MonitoringBackground, EachWrapModePlacesThePicture) {
  const QRectF area(0, 0, 400, 200);
  const QSizeF image(100, 50);
  const struct {
    TMonitoringWrapMode Mode;
    QRectF First;
    size_t Count;
  } cases[] = {
      {TMonitoringWrapMode::Original, {0, 0, 100, 50}, 1},  {TMonitoringWrapMode::Fit, {0, 0, 400, 200}, 1},
      {TMonitoringWrapMode::Stretch, {0, 0, 400, 200}, 1},  {TMonitoringWrapMode::Tile, {0, 0, 100, 50}, 16},
      {TMonitoringWrapMode::Center, {150, 75, 100, 50}, 1}, {TMonitoringWrapMode::Place, {150, 75, 100, 50}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Mode));
    const auto places = MonitoringBackgroundPlacement(c.Mode, image, area);
    ASSERT_EQ(places.size(), c.Count);
    EXPECT_EQ(places[0], c.First);
  }
  // A picture larger than the panel: Place shrinks it keeping its proportions, as Fit does.
  EXPECT_EQ(MonitoringBackgroundPlacement(TMonitoringWrapMode::Place, {800, 200}, area)[0], QRectF(0, 50, 400, 100));
}

// A window with a background and the three kinds, as the pictures and the service test show it.
class MonitoringPictures : public MonitoringFrameView {
 protected:
  // Adds the text, the bar and the arrow in this order, and tests reach them by index, so the bar
  // is element 1. The background is one plain colour, so a pixel of it can be checked without
  // knowing where a tile begins.
  TMonitoringFrameView& Furnished() {
    const std::string picture = FFolder.File("plan.png");
    QImage plan(40, 30, QImage::Format_RGB32);
    plan.fill(QColor(0xD0, 0xE0, 0xF0));
    plan.save(QString::fromStdString(picture));
    TMonitoringFrameView& view = NewView();
    view.resize(600, 400);
    TMonitoringFrame& frame = *view.Document();
    frame.SetBackgroundImagePath(picture);
    frame.SetBackgroundImageVisible(true);
    frame.SetBackgroundImageWrapMode(TMonitoringWrapMode::Tile);
    FDevice.Polled(42.5);
    TTextMonitoringElement& text = AddText(view, 20, 20);
    text.SetText("Котельная");
    // AddText fitted the element to its first text, so it is fitted again to the new one.
    text.Adjust();
    auto bar = std::make_unique<TBarMonitoringElement>();
    bar->SetPosition(20, 80);
    bar->SetMaximum(100);
    bar->SetParameter(FDevice.Temperature);
    frame.AddMonitoringElement(std::move(bar));
    auto arrow = std::make_unique<TArrowMonitoringElement>();
    arrow->SetPosition(240, 80);
    arrow->SetMaximum(100);
    arrow->SetParameter(FDevice.Temperature);
    frame.AddMonitoringElement(std::move(arrow));
    return view;
  }
  test::TTempFolder FFolder;
};

// Saves the same panel three times, has outside tools confirm format and size, then compares
// pixels in the PNG. The toolbar is not part of the picture: 400 less its height leaves 368.
TEST_F(MonitoringPictures, SavedPicturesHaveThePanelsSizeInEachFormat) {
  TMonitoringFrameView& view = Furnished();
  ASSERT_EQ(view.Document()->PanelWidth(), 600);
  ASSERT_EQ(view.Document()->PanelHeight(), 400 - MonitoringToolBarHeight);
  const std::string png = FFolder.File("shot.png"), jpg = FFolder.File("shot.jpg"), pdf = FFolder.File("shot.pdf");
  int answer = 0;
  // The picker hands these out one by one, so their order must match that of the three triggers
  // below.
  const std::string files[] = {jpg, png, pdf};
  MonitoringPickers().ExecuteSaveDialog = [&](const std::string& aTitle, const std::string&, const std::string&) {
    EXPECT_EQ(aTitle, "Файл снимка экрана мониторинга");
    return files[answer++];
  };
  view.SaveMonitoringImageJpgMenuItem->trigger();
  view.SaveMonitoringImagePngMenuItem->trigger();
  view.SaveMonitoringImagePdfMenuItem->trigger();
  EXPECT_EQ(FDialogs->Messages, std::vector<std::string>(3, "Снимок экрана мониторинга сохранён"));
  EXPECT_EQ(TAttachableFrame::LastSaveFolder(), FFolder.Path());

  const TProcessResult kinds = RunProcess({"file", "-b", png, jpg}, true);
  EXPECT_NE(kinds.Output.find("PNG image data, 600 x 368"), std::string::npos) << kinds.Output;
  EXPECT_NE(kinds.Output.find("JPEG image data"), std::string::npos) << kinds.Output;
  EXPECT_NE(kinds.Output.find("600x368"), std::string::npos) << kinds.Output;
  const TProcessResult info = RunProcess({"pdfinfo", pdf}, true);
  EXPECT_EQ(info.ExitCode, 0) << info.Output;
  EXPECT_NE(info.Output.find("600 x 368 pts"), std::string::npos) << info.Output;
  const TProcessResult rendered =
      RunProcess({"pdftoppm", "-r", "72", "-png", "-singlefile", pdf, FFolder.File("r")}, true);
  EXPECT_EQ(rendered.ExitCode, 0) << rendered.Output;
  EXPECT_EQ(QImage(QString::fromStdString(FFolder.File("r.png"))).size(), QSize(600, 368));

  // The panel as saved: the background tiles where no element lies, the elements as they draw.
  const QImage shot(QString::fromStdString(png));
  EXPECT_EQ(shot.pixel(590, 360), 0xFFD0E0F0u);
  const QImage bar = RenderMonitoringElement(*view.Document()->MonitoringElements()[1], MonotonicMs());
  // The bar stands at (20, 80), so its own pixel (90, 120) is (110, 200) in the saved picture.
  EXPECT_EQ(shot.pixel(20 + 90, 80 + 120), bar.pixel(90, 120));

  // The format follows from the file's extension, and one that is not known is reported by an
  // exception.
  EXPECT_THROW(view.Document()->SaveMonitoringImage(FFolder.File("shot.gif")), std::runtime_error);

  // What the desktop shows of the panel is the saved picture, pixel for pixel.
  const QImage shown = view.Panel->grab(QRect(0, 0, 600, 368)).toImage().convertToFormat(QImage::Format_RGB32);
  // Both sides are brought to the same format first, because images of different formats do not
  // compare equal even with the same colours.
  EXPECT_EQ(shown, shot.convertToFormat(QImage::Format_RGB32));
}

TEST_F(MonitoringFrameView, HelpButtonsExplainEachGesture) {
  TMonitoringFrameView& view = NewView();
  const struct {
    QToolButton* Button;
    const char* Part;
  } cases[] = {{view.MoveHelpSpeedButton, "зажмите клавишу CTRL"},
               {view.ResizeHelpSpeedButton, "ALT (или SHIFT)"},
               {view.CopyHelpSpeedButton, "CTRL+C.\nДля вставки"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Part);
    // The recorder keeps adding messages, so it is emptied for each button; exactly one must
    // follow each click.
    FDialogs->Messages.clear();
    c.Button->click();
    ASSERT_EQ(FDialogs->Messages.size(), 1u);
    EXPECT_NE(FDialogs->Messages[0].find(c.Part), std::string::npos) << FDialogs->Messages[0];
  }
  EXPECT_FALSE(view.PlaySpeedButton->isVisible());
  EXPECT_FALSE(view.PauseSpeedButton->isVisible());
  EXPECT_EQ(view.AddMonitoringElementSpeedButton->accessibleName().toStdString(), "Добавить элемент мониторинга");
}

TEST_F(MonitoringPictures, WindowAndDialogsInBothLanguages) {
  test::SavePicturesInBothLanguages("MonitoringFrame", [&](const std::string& aName) {
    // Furnished adds a new window at each call, so those of the call before are removed, views
    // before documents as in TearDown.
    FViews.clear();
    FreeMonitoringFrames();
    TMonitoringFrameView& view = Furnished();
    test::SavePicture(view, aName);
    EXPECT_EQ(test::UnnamedControls(view), std::vector<std::string>{});
  });
  // An empty window: its add button glows, at its brightest.
  test::SavePicturesInBothLanguages("MonitoringFrame-empty", [&](const std::string& aName) {
    FViews.clear();
    FreeMonitoringFrames();
    TMonitoringFrameView& view = NewView();
    view.resize(600, 200);
    view.OnIdle();
    EXPECT_TRUE(view.AddButtonGlowing());
    // The glow changes with time; held at full, the picture does not depend on the moment it is
    // taken.
    test::HoldGlowsAtFull(view);
    test::SavePicture(view, aName);
  });
  test::SavePicturesInBothLanguages("MonitoringElementSettingsForm-text", [&](const std::string& aName) {
    TTextMonitoringElement text;
    TMonitoringElementSettingsForm form(text, 10);
    // The same form is pictured twice, on its caption tab and then on its font tab, so the tab is
    // chosen before each picture.
    form.TabControl->setCurrentIndex(2);
    test::SavePicture(form, aName);
    form.TabControl->setCurrentIndex(1);
    test::SavePicture(form, aName + "-font");
    EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{});
  });
  test::SavePicturesInBothLanguages("MonitoringElementSettingsForm-bar", [&](const std::string& aName) {
    TBarMonitoringElement bar;
    bar.SetParameter(FDevice.Temperature);
    TMonitoringElementSettingsForm form(bar, 10);
    test::SavePicture(form, aName + "-common");
    form.TabControl->setCurrentIndex(1);
    test::SavePicture(form, aName);
    EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{});
  });
  test::SavePicturesInBothLanguages("MonitoringFrameBackgroundSettingsForm", [&](const std::string& aName) {
    TMonitoringFrame frame(false);
    frame.SetBackgroundImageVisible(true);
    frame.SetBackgroundImagePath("/nowhere/plan.png");
    TMonitoringFrameBackgroundSettingsForm form(frame);
    test::SavePicture(form, aName);
    EXPECT_EQ(test::UnnamedControls(form), std::vector<std::string>{});
  });
}

}  // namespace
}  // namespace km
