#pragma once
// What the headless parts know of a document window (devices tree, chart, grid, summary,
// monitoring, journal): the desktop shell's window base implements it.
#include "model/GUIDAbleUnit.h"

#include <string>

namespace km {

enum class TAttachableFrameKind {
  Other,
  DevicesTree,
  GridStatistic,
  ChartStatistic,
  SummaryStatistic,
  Monitoring,
  Journal
};

class IAttachableFrame : public IGUIDAble {
 public:
  virtual std::string Caption() const = 0;
  virtual TAttachableFrameKind FrameKind() const = 0;
};

}  // namespace km
