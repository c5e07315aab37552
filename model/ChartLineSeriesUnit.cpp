#include "model/ChartLineSeriesUnit.h"

#include <cmath>
#include <stdexcept>

namespace km {

namespace {
void CheckOrder(const std::vector<TChartPoint>& aPoints, double aX) {
  // The searches of the views bisect on X: a point out of order would hide others.
  if (std::isnan(aX) || (!aPoints.empty() && aX < aPoints.back().X))
    throw std::invalid_argument("chart points must be added in ascending order of X");
}
}  // namespace

size_t TChartLineSeries::AddXY(double aX, double aY, TChartColor aColor) {
  CheckOrder(FPoints, aX);
  FPoints.push_back({aX, aY, false, aColor});
  return FPoints.size() - 1;
}

size_t TChartLineSeries::AddNullXY(double aX) {
  CheckOrder(FPoints, aX);
  FPoints.push_back({aX, 0, true, clSeriesColor});
  return FPoints.size() - 1;
}

void TChartLineSeries::SetPoint(size_t aIndex, double aY, TChartColor aColor) {
  TChartPoint& point = FPoints.at(aIndex);
  point.Y = aY;
  point.Color = aColor;
  point.Null = false;
}

}  // namespace km
