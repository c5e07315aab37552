// The elements as drawn: pictures made without any window and sampled pixel by pixel, the
// widget's names for screen readers, and pictures of each kind in every alarm state.
#include "tests/navigation/MonitoringTestSupport.h"
#include "ShellTestSupport.h"

#include "navigation/GaugeMonitoringElementUnit.h"
#include "navigation/TextMonitoringElementUnit.h"
#include "pictures/ui/MonitoringElementPainterUnit.h"
#include "navigation/ui/MonitoringElementWidgetUnit.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace km {
namespace {

using TDirection = TNumericThreshold::TDirection;
using TSignificance = TThreshold::TSignificance;

constexpr QRgb Background = 0xFF84BE84;
constexpr QRgb Green = 0xFF008000;

class MonitoringElementPaint : public test::TMonitoringTest {
 protected:
  // A pixel of the gauge's paint box, which starts one pixel inside the element.
  static QRgb At(const QImage& aImage, double aX, double aY) {
    // Fractions are cut, not rounded: the top of the arrow's ring at y 16.4 is read from image row
    // 17.
    return aImage.pixel(static_cast<int>(aX) + 1, static_cast<int>(aY) + 1);
  }
  template <class TGauge>
  QImage Gauge(TGauge& aGauge, double aMinimum, double aMaximum, double aValue) {
    // Gauges in one test share FDevice.Temperature, so a second call polls a new value under the
    // first gauge too; check the first before making the second.
    FDevice.Polled(aValue);
    aGauge.SetMinimum(aMinimum);
    aGauge.SetMaximum(aMaximum);
    aGauge.SetParameter(FDevice.Temperature);
    return RenderMonitoringElement(aGauge, Now());
  }
};

// Keeps a sampled picture for review as <build>/pictures/navigation/<name>.png.
void Keep(const QImage& aImage, const std::string& aName) {
  const std::string folder = std::string(KM_BINARY_DIR) + "/pictures/navigation";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(aImage.save(QString::fromStdString(folder + "/" + aName + ".png"), "PNG"));
}

// Black pixels of a dashed line across the paint box at aAt (a column, or a row when standing).
int BlackAcross(const QImage& aImage, int aAt, bool aColumn) {
  // The strip is three pixels wide, so a line that rounding moved by one is still found. The
  // result counts pixels, not dashes, and can reach three per step.
  int count = 0;
  const int length = aColumn ? aImage.height() - 30 : aImage.width();
  for (int i = 0; i < length; ++i)
    for (int d = -1; d <= 1; ++d) {
      const QRgb p = aColumn ? aImage.pixel(aAt + d + 1, i) : aImage.pixel(i, aAt + d + 1);
      // The limit of 60 admits softened black but not the bar's fill, whose green channel is 128.
      if (qRed(p) < 60 && qGreen(p) < 60 && qBlue(p) < 60) ++count;
    }
  return count;
}

// Value 30 is halfway from 10 to 50, so the fill ends at x = 178 × 20 / 40 = 89: 80 is still green
// and 100 is background. The dashed line is expected at 89 too, the middle of the box.
TEST_F(MonitoringElementPaint, HorizontalBarGrowsFromTheScalesZero) {
  TBarMonitoringElement bar;  // paint box 178 × 138
  const QImage image = Gauge(bar, 10, 50, 30);
  const double W = 178;
  for (double x : {1.0, 20.0, 80.0}) EXPECT_EQ(At(image, x, 60), Green) << x;
  for (double x : {100.0, 170.0}) EXPECT_EQ(At(image, x, 60), Background) << x;
  EXPECT_GT(BlackAcross(image, static_cast<int>(W / 2), true), 20);
  EXPECT_EQ(BlackAcross(image, 60, true), 0);
  Keep(image, "BarHorizontal10To50Value30");
}

// A value's y is (50 − value) / 100 × 138. The fill hangs from 69 down to 96.6, with 66 and 99
// just outside, and the dashed line is expected at zero, not at the end of the fill.
TEST_F(MonitoringElementPaint, VerticalBarRunsDownToANegativeValue) {
  TBarMonitoringElement bar;
  bar.SetOrientation(TBarMonitoringElement::TOrientation::Vertical);
  const QImage image = Gauge(bar, -50, 50, -20);  // zero at y 69, −20 at y 96.6
  for (double y : {72.0, 80.0, 95.0}) EXPECT_EQ(At(image, 120, y), Green) << y;
  for (double y : {20.0, 66.0, 99.0, 130.0}) EXPECT_EQ(At(image, 120, y), Background) << y;
  EXPECT_GT(BlackAcross(image, 69, false), 20);
  Keep(image, "BarVerticalMinus50To50ValueMinus20");
}

// A scale of length zero has no fraction to draw, as computing one would divide by zero, so the
// whole 178 × 138 box must stay background.
TEST_F(MonitoringElementPaint, EqualEndsDrawOnlyTheBackground) {
  TBarMonitoringElement bar;
  const QImage image = Gauge(bar, 0, 0, 0);
  // Kept before the check, so a failure still leaves a picture; the ASSERT then stops at the first
  // wrong pixel.
  Keep(image, "BarEqualEnds");
  for (int y = 0; y < 138; ++y)
    for (int x = 0; x < 178; ++x) ASSERT_EQ(At(image, x, y), Background) << x << "," << y;
}

TEST_F(MonitoringElementPaint, BarZonesOnlyBetweenTheEnds) {
  const struct {
    double Limit;
    bool Drawn;
  } cases[] = {{0, false}, {-10, false}, {20, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Limit);
    FDevice.Temperature->ClearThresholds();
    test::AddThreshold(*FDevice.Temperature, TDirection::Down, TSignificance::Low, c.Limit);
    TBarMonitoringElement bar;
    const QImage image = Gauge(bar, 0, 100, -5);  // in alarm, no band above zero
    // x 10 stands for about 5.6 on the scale. A limit of 20 gives a zone from 0 to 35.6 pixels
    // that covers it, while limits 0 and −10 leave nothing between the ends. The value −5 draws no
    // fill that could hide the zone.
    EXPECT_EQ(At(image, 10, 40), c.Drawn ? 0xFFF7F784 : Background);
  }
}

TEST_F(MonitoringElementPaint, ArrowBeyondTheScalePointsRight) {
  TArrowMonitoringElement arrow;  // paint box 178 × 98, centre (89, 93.1)
  const QImage right = Gauge(arrow, 0, 100, 120);
  // 120 is held to the maximum, so the arrow lies to the right: grey 20 pixels right of the
  // centre, plain face to the left.
  EXPECT_EQ(arrow.Value(), 100);
  Keep(right, "Arrow0To100Value120");
  EXPECT_EQ(At(right, 89 + 20, 93), 0xFF808080u);
  EXPECT_EQ(At(right, 89 - 20, 93), 0xFFF0F0F0u);
  // The ring shows the value's colour while no zone holds it.
  EXPECT_EQ(At(right, 89, 93.1 - 0.87 * 88.2), Green);
  // 50 is half of the scale, so this arrow stands upright and the grey is found above the centre.
  TArrowMonitoringElement up;
  const QImage middle = Gauge(up, 0, 100, 50);
  EXPECT_EQ(At(middle, 89 + 20, 93), 0xFFF0F0F0u);
  EXPECT_EQ(At(middle, 89, 93 - 20), 0xFF808080u);
}

TEST_F(MonitoringElementPaint, ArrowZoneAtOrBelowTheMinimumIsNotDrawn) {
  const struct {
    double Limit;
    QRgb Expected;
  } cases[] = {{0, Green}, {-10, Green}, {20, 0xFFF7F784}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Limit);
    FDevice.Temperature->ClearThresholds();
    test::AddThreshold(*FDevice.Temperature, TDirection::Down, TSignificance::Low, c.Limit);
    TArrowMonitoringElement arrow;
    const QImage image = Gauge(arrow, 0, 100, 50);
    // 5° into the dial from its left end, in the middle of the ring.
    const double angle = 185 * std::numbers::pi / 180;
    // The dial runs from 180° at the left to 360° at the right with y growing downwards, so 185°
    // is 5 / 180 × 100 ≈ 2.8 on the scale, inside a zone from 0 to 20. 84.55 and 88.2 are the
    // radii across and up; the sample falls at about (15, 86).
    EXPECT_EQ(At(image, 89 + 0.87 * 84.55 * std::cos(angle), 93.1 + 0.87 * 88.2 * std::sin(angle)), c.Expected);
  }
}

TEST_F(MonitoringElementPaint, ArrowWithNearlyEqualEndsIsDrawnInBoundedTime) {
  test::AddThreshold(*FDevice.Temperature, TDirection::Down, TSignificance::Low, 0.00001);
  test::AddThreshold(*FDevice.Temperature, TDirection::Up, TSignificance::High, 0.00004);
  TArrowMonitoringElement arrow;
  const auto start = std::chrono::steady_clock::now();
  QImage image = Gauge(arrow, 0, 0.00005, 0.00003);
  for (int i = 0; i < 20; ++i) image = RenderMonitoringElement(arrow, Now());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The value is three fifths along the scale, which would point upwards, yet the grey is expected
  // at the right: ends this close are drawn like a value at the maximum.
  EXPECT_EQ(At(image, 89 + 20, 93), 0xFF808080u);
  Keep(image, "ArrowNearlyEqualEnds");
}

// A place and size from a window file that no screen can take still give a bounded picture.
TEST_F(MonitoringElementPaint, OddPlacesAndSizesStayDrawable) {
  // Casting NaN or a number beyond int is undefined in C++, so the expected sizes are bounded: NaN
  // becomes 0 and 1e12 becomes 32767. The widget may have a side of 0, but the picture keeps at
  // least 1 pixel. Ordinary sizes are rounded, 20.6 to 21 and 30.5 to 31.
  const struct {
    double Left, Width, Height;
    QSize Picture;
    QRect Widget;
  } cases[] = {{NAN, NAN, 40, QSize(1, 40), QRect(0, 0, 0, 40)},
               {-1e12, 1e12, -5, QSize(32767, 1), QRect(-32767, 0, 32767, 0)},
               {10.4, 20.6, 30.5, QSize(21, 31), QRect(10, 0, 21, 31)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Width);
    TTextMonitoringElement text;
    text.SetPosition(c.Left, 0);
    text.SetSize(c.Width, c.Height);
    EXPECT_EQ(RenderMonitoringElement(text, Now()).size(), c.Picture);
    TMonitoringElementWidget widget(text);
    EXPECT_EQ(widget.geometry(), c.Widget);
  }
}

TEST_F(MonitoringElementPaint, WidgetIsNamedByWhatItShows) {
  TTextMonitoringElement text;
  text.SetText("Boiler 1");
  text.Adjust();
  TBarMonitoringElement bar;
  TArrowMonitoringElement arrow;
  arrow.SetParameter(FDevice.Counter);
  // Declared after the elements, so the widgets are destroyed first. The arrow already has its
  // parameter here, while the bar gets one later to show that its widget notices.
  TMonitoringElementWidget textWidget(text), barWidget(bar), arrowWidget(arrow);
  EXPECT_EQ(textWidget.accessibleName().toStdString(), "Boiler 1");
  EXPECT_EQ(barWidget.accessibleName().toStdString(), "<параметр не задан>");
  EXPECT_EQ(arrowWidget.accessibleName().toStdString(), "Счётчик");
  EXPECT_EQ(arrowWidget.toolTip().toStdString(), "0 -- Котельная/n -- 0");
  // The widget follows the element's changes.
  bar.SetParameter(FDevice.Temperature);
  bar.SetPosition(20, 30);
  EXPECT_EQ(barWidget.accessibleName().toStdString(), "Температура");
  EXPECT_EQ(barWidget.geometry(), QRect(20, 30, 180, 140));
  test::SetLanguage(TLanguageManager::TLanguage::English);
  QEvent change(QEvent::LanguageChange);
  // sendEvent delivers at once and to this widget alone, so the tooltip can be read without
  // running an event loop.
  QApplication::sendEvent(&textWidget, &change);
  EXPECT_EQ(textWidget.toolTip().toStdString(), "<constant text>");
  test::SetLanguage(TLanguageManager::TLanguage::Russian);
}

TEST_F(MonitoringElementPaint, ParameterDestroyedOnAnotherThreadReachesTheWidgetOnItsOwn) {
  TBarMonitoringElement bar;
  bar.SetParameter(FDevice.Temperature);
  TMonitoringElementWidget widget(bar);
  EXPECT_EQ(widget.accessibleName().toStdString(), "Температура");
  TDeviceRef device = std::move(FDevice.Device);
  // With FDevice and the global list emptied, the local reference is the last one, so the reset on
  // the thread destroys the device. The join completes that before the checks.
  FDevice = {};
  Devices().Clear();
  std::thread([last = std::move(device)]() mutable { last.reset(); }).join();
  EXPECT_EQ(bar.Parameter(), nullptr);
  // The element has lost its parameter already, but the widget learns of it through the main
  // thread's event queue, so the old name stands until processEvents.
  EXPECT_EQ(widget.accessibleName().toStdString(), "Температура");
  QApplication::processEvents();
  EXPECT_EQ(widget.accessibleName().toStdString(), "<параметр не задан>");
}

// A row of one kind in the normal state and in the alarm of each significance.
class TStatesPanel : public QWidget {
 public:
  explicit TStatesPanel(TMonitoringElementKind aKind) {
    auto* layout = new QHBoxLayout(this);
    // Against the limits added below, 10 raises no alarm, 25 passes 20 (Low), 35 passes 30
    // (Medium) and 45 passes 40 (High).
    const double values[] = {10, 25, 35, 45};
    for (uint32_t i = 0; i < 4; ++i) {
      test::TMonitoredDevice device = test::AddMonitoredDevice(i + 1);
      device.Device->SetName("Boiler house");
      device.Temperature->SetName("Supply T-10" + std::to_string(i + 1));
      test::AddThreshold(*device.Temperature, TDirection::Down, TSignificance::Low, 5);
      test::AddThreshold(*device.Temperature, TDirection::Up, TSignificance::Low, 20);
      test::AddThreshold(*device.Temperature, TDirection::Up, TSignificance::Medium, 30);
      test::AddThreshold(*device.Temperature, TDirection::Up, TSignificance::High, 40);
      device.Polled(values[i]);
      // Follows the poll, so that the thresholds are judged on the value just set.
      device.ProceedThresholds();
      std::unique_ptr<TMonitoringElement> element =
          FindMonitoringElementClass(aKind == TMonitoringElementKind::Text ? TTextMonitoringElement::ClassIdentifier()
                                     : aKind == TMonitoringElementKind::Bar
                                         ? TBarMonitoringElement::ClassIdentifier()
                                         : TArrowMonitoringElement::ClassIdentifier())
              ->Create();
      if (auto* text = dynamic_cast<TTextMonitoringElement*>(element.get())) {
        text->SetMode(TTextMonitoringElement::TMode::Parameter);
        text->SetShowName(true);
        text->SetShowUnits(true);
        text->SetBold(i == 3);
        text->SetSize(200, 40);
      }
      if (auto* gauge = dynamic_cast<TGaugeMonitoringElement*>(element.get())) gauge->SetMaximum(50);
      if (auto* bar = dynamic_cast<TBarMonitoringElement*>(element.get()); bar && i % 2)
        bar->SetOrientation(TBarMonitoringElement::TOrientation::Vertical);
      if (auto* text = dynamic_cast<TTextMonitoringElement*>(element.get())) text->SetParameter(device.Temperature);
      if (auto* gauge = dynamic_cast<TGaugeMonitoringElement*>(element.get())) gauge->SetParameter(device.Temperature);
      auto* holder = new QWidget(this);
      holder->setFixedSize(static_cast<int>(element->Width()), static_cast<int>(element->Height()));
      // The holder owns the widget as its Qt parent; the layout places the holder and leaves the
      // widget's own geometry alone.
      new TMonitoringElementWidget(*element, holder);
      layout->addWidget(holder);
      // Moving the pointer leaves the element where it is, so the widget's reference to it stays
      // good.
      FElements.push_back(std::move(element));
    }
    // A constant text beside them, in the interface language.
    if (aKind == TMonitoringElementKind::Text) {
      auto text = std::make_unique<TTextMonitoringElement>();
      text->Adjust();
      auto* holder = new QWidget(this);
      holder->setFixedSize(180, 40);
      new TMonitoringElementWidget(*text, holder);
      layout->addWidget(holder);
      FElements.push_back(std::move(text));
    }
  }
  // C++ destroys FElements before the QWidget base deletes its children, so without this loop the
  // widgets would outlive their elements.
  ~TStatesPanel() override {
    // The widgets go before the elements they show.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  }

 private:
  std::vector<std::unique_ptr<TMonitoringElement>> FElements;
};

TEST_F(MonitoringElementPaint, PicturesOfEachKindInEveryAlarmState) {
  const struct {
    const char* Name;
    TMonitoringElementKind Kind;
  } kinds[] = {{"TextMonitoringElement", TMonitoringElementKind::Text},
               {"BarMonitoringElement", TMonitoringElementKind::Bar},
               {"ArrowMonitoringElement", TMonitoringElementKind::Arrow}};
  for (const auto& kind : kinds) {
    test::SavePicturesInBothLanguages(kind.Name, [&](const std::string& aName) {
      {
        // A new panel per language builds its texts in that language, and the inner scope destroys
        // it before the devices it shows are cleared.
        TStatesPanel panel(kind.Kind);
        // Past the update flash; the blinks stand at their bright end.
        FClock->Advance(1000);
        EXPECT_TRUE(std::filesystem::exists(test::SavePicture(panel, aName)));
      }
      // Empties the list so that the next panel can add devices 1 to 4 again.
      Devices().Clear();
    });
  }
}

}  // namespace
}  // namespace km
