#pragma once
// The data of one line of a chart, kept apart from any widget: the statistics chart draws it,
// calculated views read it, exports write it. X values are local date-times in ascending order,
// Y values doubles; a point may be null (a gap in the line).
#include "base/GUID.h"

#include <cstdint>
#include <vector>

namespace km {

// 0xRRGGBB, or the series' own colour.
using TChartColor = uint32_t;
constexpr TChartColor clSeriesColor = 0xFFFFFFFFu;
constexpr TChartColor clChartWhite = 0xFFFFFFu;
constexpr TChartColor clChartBlack = 0x000000u;

struct TChartPoint {
  double X = 0;
  double Y = 0;
  bool Null = false;
  TChartColor Color = clSeriesColor;
};

class TChartLineSeries {
 public:
  // The GUID of the object whose values the series shows (a parameter or a view).
  TGUID Tag() const { return FTag; }
  void SetTag(const TGUID& aTag) { FTag = aTag; }

  size_t Count() const { return FPoints.size(); }
  bool Empty() const { return FPoints.empty(); }
  const TChartPoint& Point(size_t aIndex) const { return FPoints.at(aIndex); }
  double X(size_t aIndex) const { return Point(aIndex).X; }
  double Y(size_t aIndex) const { return Point(aIndex).Y; }
  bool IsNull(size_t aIndex) const { return Point(aIndex).Null; }
  const std::vector<TChartPoint>& Points() const { return FPoints; }

  // Appends a point; X must not be less than the last one's. Returns its index.
  size_t AddXY(double aX, double aY, TChartColor aColor = clSeriesColor);
  size_t AddNullXY(double aX);
  // Gives point aIndex the value aY and colour aColor; a null point becomes a value.
  void SetPoint(size_t aIndex, double aY, TChartColor aColor);
  void Clear() { FPoints.clear(); }

 private:
  TGUID FTag;
  std::vector<TChartPoint> FPoints;
};

}  // namespace km
