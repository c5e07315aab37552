#pragma once
// Where the mouse puts a monitoring element: snapping to the window's grid, keeping a moved
// element inside the panel, the smallest size a resize leaves, and which element lies under a
// point. Pure functions of numbers, so the rules are checked without any window.
#include <cstdint>

namespace km {

// The smallest side a resize leaves: any value of this or less becomes this.
inline constexpr double MonitoringElementMinimumSide = 20;

// A grid step as the window keeps it: at least 1.
int NormalizeGridStep(int64_t aGridStep);

// aValue − (Round(aValue) mod aGridStep), the remainder keeping the sign of Round(aValue); Round
// takes a half to the even neighbour (RoundHalfEven).
double SnapToGrid(double aValue, int aGridStep);

struct TMonitoringPoint {
  double X = 0;
  double Y = 0;
};

struct TMonitoringRect {
  double Left = 0;
  double Top = 0;
  double Width = 0;
  double Height = 0;
};

// The place a Ctrl-drag gives an element whose top-left would be at aWanted: snapped, then kept
// within [0, window width − element width] and [0, window height − element height − tool bar
// height] (the lower bound first, so a window narrower than the element leaves it at the right
// bound), then rounded to whole pixels.
TMonitoringPoint MovedMonitoringElementPosition(TMonitoringPoint aWanted, double aElementWidth, double aElementHeight,
                                                double aWindowWidth, double aWindowHeight, double aToolBarHeight,
                                                int aGridStep);

// The size an Alt-drag to the pointer aPointer gives an element at aOrigin: the pointer snapped,
// less the origin, each side at least MonitoringElementMinimumSide; no upper bound.
TMonitoringPoint ResizedMonitoringElementSize(TMonitoringPoint aPointer, TMonitoringPoint aOrigin, int aGridStep);

// Strictly inside: a point on the left or top edge (or the right or bottom one) is outside.
bool MonitoringRectContains(const TMonitoringRect& aRect, TMonitoringPoint aPoint);

}  // namespace km
