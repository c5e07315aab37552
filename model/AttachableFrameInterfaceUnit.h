#pragma once
// What the headless parts know of a document window (devices tree, chart, grid, summary,
// monitoring, journal): the desktop shell's window base implements it.
#include "model/GUIDAbleUnit.h"

#include <functional>
#include <string>
#include <vector>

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

// A persistent document window as the users' object rights name it.
struct TPersistentWindow {
  TGUID GUID;
  std::string Caption;
};

// Each window kind's data side tells its persistent windows (registered once per kind, by its
// name); both programs list and count the windows of the configuration through it.
void RegisterPersistentWindowsSource(const std::string& aKind, std::function<std::vector<TPersistentWindow>()> aSource);
// Every kind's persistent windows, kind by kind in registration order.
std::vector<TPersistentWindow> PersistentWindows();

}  // namespace km
