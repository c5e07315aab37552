/*
 * Turns mouse coordinates into positions and sizes for monitoring elements. Moving and resizing
 * both pass them through SnapToGrid, whose result may keep a fraction, then apply their own limits
 * and end on whole pixels. No state is held between calls.
 */
#include "navigation/MonitoringGeometryUnit.h"

#include "base/NumberFormat.h"

#include <algorithm>
#include <cmath>

namespace km {

int NormalizeGridStep(int64_t aGridStep) { return static_cast<int>(std::clamp<int64_t>(aGridStep, 1, INT32_MAX)); }

double SnapToGrid(double aValue, int aGridStep) {
  // NaN and infinity snap to 0 and never reach the integer remainder below.
  if (!std::isfinite(aValue)) return 0;
  const int64_t step = NormalizeGridStep(aGridStep);
  // Only the remainder is taken off: 27.4 with step 10 gives 27.4 - 7 = 20.4. Negative values move
  // towards zero: -13 gives -10.
  return aValue - static_cast<double>(RoundHalfEven(aValue) % step);
}

TMonitoringPoint MovedMonitoringElementPosition(TMonitoringPoint aWanted, double aElementWidth, double aElementHeight,
                                                double aWindowWidth, double aWindowHeight, double aToolBarHeight,
                                                int aGridStep) {
  double x = SnapToGrid(aWanted.X, aGridStep);
  double y = SnapToGrid(aWanted.Y, aGridStep);
  // The upper bound is applied last and wins: an element 180 wide in a window of 100 lands at -80.
  x = std::min(std::max(x, 0.0), aWindowWidth - aElementWidth);
  y = std::min(std::max(y, 0.0), aWindowHeight - aElementHeight - aToolBarHeight);
  return {static_cast<double>(RoundHalfEven(x)), static_cast<double>(RoundHalfEven(y))};
}

TMonitoringPoint ResizedMonitoringElementSize(TMonitoringPoint aPointer, TMonitoringPoint aOrigin, int aGridStep) {
  auto side = [](double aValue) {
    return aValue <= MonitoringElementMinimumSide ? MonitoringElementMinimumSide
                                                  : static_cast<double>(RoundHalfEven(aValue));
  };
  return {side(SnapToGrid(aPointer.X, aGridStep) - aOrigin.X), side(SnapToGrid(aPointer.Y, aGridStep) - aOrigin.Y)};
}

bool MonitoringRectContains(const TMonitoringRect& aRect, TMonitoringPoint aPoint) {
  return aRect.Left < aPoint.X && aPoint.X < aRect.Left + aRect.Width && aRect.Top < aPoint.Y &&
         aPoint.Y < aRect.Top + aRect.Height;
}

}  // namespace km
