#pragma once
// What the web pages read of the document windows: the window families register, per window
// kind, the persistent windows they hold as page sources, and the common journal's temporary
// window; the servers never see the families' classes. Every call runs on the main thread.
#include "base/DateUtils.h"
#include "base/GUID.h"
#include "model/AttachableFrameInterfaceUnit.h"
#include "model/DevicesTreeFrameUnit.h"
#include "platform/ResourceString.h"

#include <array>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km {

// A status icon of a devices-tree node: a picture of an image list and its explanation.
struct TWebTreeIcon {
  std::string List;
  int Index = 0;
  std::string Hint;
};

// A node of a devices-list window as its page shows it.
struct TWebTreeNode {
  TGUID Object;
  TDevicesTreeNodeKind Kind = TDevicesTreeNodeKind::Device;
  std::string Caption;
  int ImageIndex = -1;
  std::vector<TWebTreeIcon> Icons;
  std::vector<TWebTreeNode> Children;
};

// One window as a page reads and drives it. What a kind lacks keeps the defaults.
class IWebWindowPage {
 public:
  virtual ~IWebWindowPage() = default;
  virtual TAttachableFrameKind Kind() const = 0;
  virtual TGUID GUID() const = 0;
  virtual std::string Caption() const = 0;
  virtual bool AutoUpdateMode() const { return false; }
  // The window's period fields (local date-times).
  virtual TDateTime PeriodStart() const { return 0; }
  virtual TDateTime PeriodEnd() const { return 0; }
  // The chart's step of its own back and forward buttons, in milliseconds.
  virtual int64_t DataFrame() const { return 0; }
  // The summary's slice length, in milliseconds.
  virtual int64_t TimeChunk() const { return 0; }
  // Grid, summary, journal: the period (and slice) set and the rows read again.
  virtual void UpdateFromWebInterface(TDateTime /*aStart*/, TDateTime /*aEnd*/, int64_t /*aTimeChunk*/) {}
  // Grid, summary, journal: the window's HTML fragment appended.
  virtual void ExportHTMForWebInterface(std::vector<std::string>& /*aLines*/) {}
  // Devices list: the image list of the node pictures, and the device nodes in tree order.
  virtual std::string TreeImageList() const { return {}; }
  virtual std::vector<TWebTreeNode> TreeNodes() const { return {}; }
  // Devices list: the one device node, or an empty one (Caption and Object empty) when the window
  // holds none of it.
  virtual TWebTreeNode TreeNode(const TGUID& /*aDevice*/) const { return {}; }
};
using TWebWindowPagePtr = std::shared_ptr<IWebWindowPage>;

// The persistent windows of a kind, in the program's window list order; a second registration of
// a kind replaces the first.
void RegisterWebWindowPages(TAttachableFrameKind aKind, std::function<std::vector<TWebWindowPagePtr>()> aSource);
std::vector<TWebWindowPagePtr> WebWindowPages(TAttachableFrameKind aKind);
// The persistent window of any kind with that GUID (the last in the list when there are several);
// none when no kind holds it.
TWebWindowPagePtr FindWebWindowPage(const TGUID& aGUID);

// A new temporary journal window for the common journal page, freed with the pointer.
void RegisterWebCommonJournal(std::function<TWebWindowPagePtr()> aFactory);
// None while no family registered one.
TWebWindowPagePtr NewWebCommonJournal();

// The names of the slice units the summary forms offer, in the order 0 seconds, 1 minutes,
// 2 hours, 3 days, 4 weeks (the statistics family's own texts).
using TWebSliceUnitNames = std::array<const TResourceString*, 5>;
void RegisterWebSliceUnitNames(const TWebSliceUnitNames& aNames);
// The unit's name in the current language; its index as text while none are registered.
std::string WebSliceUnitName(int aUnit);

}  // namespace km
