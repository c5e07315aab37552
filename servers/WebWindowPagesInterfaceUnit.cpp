/*
 * Holds the callbacks through which web pages reach the windows, together with the slice unit
 * names, all guarded by one mutex. Lookups copy the callback under the lock and run it after
 * release, so a page source may call back into these functions. Pages are not cached here: every
 * lookup runs the source again.
 */
#include "servers/WebWindowPagesInterfaceUnit.h"

#include <map>
#include <mutex>

namespace km {

namespace {

std::mutex gLock;

std::map<TAttachableFrameKind, std::function<std::vector<TWebWindowPagePtr>()>>& Sources() {
  static std::map<TAttachableFrameKind, std::function<std::vector<TWebWindowPagePtr>()>> sources;
  return sources;
}

std::function<TWebWindowPagePtr()>& CommonJournalFactory() {
  static std::function<TWebWindowPagePtr()> factory;
  return factory;
}

// Starts as null pointers, which WebSliceUnitName takes as not registered.
TWebSliceUnitNames gSliceUnitNames{};

}  // namespace

// aSource must be callable: WebWindowPages invokes it untested, and an empty std::function throws
// std::bad_function_call.
void RegisterWebWindowPages(TAttachableFrameKind aKind, std::function<std::vector<TWebWindowPagePtr>()> aSource) {
  std::lock_guard lock(gLock);
  Sources()[aKind] = std::move(aSource);
}

std::vector<TWebWindowPagePtr> WebWindowPages(TAttachableFrameKind aKind) {
  std::function<std::vector<TWebWindowPagePtr>()> source;
  {
    std::lock_guard lock(gLock);
    auto it = Sources().find(aKind);
    if (it == Sources().end()) return {};
    source = it->second;
  }
  return source();
}

TWebWindowPagePtr FindWebWindowPage(const TGUID& aGUID) {
  static constexpr TAttachableFrameKind kKinds[] = {
      TAttachableFrameKind::DevicesTree,      TAttachableFrameKind::ChartStatistic, TAttachableFrameKind::GridStatistic,
      TAttachableFrameKind::SummaryStatistic, TAttachableFrameKind::Monitoring,     TAttachableFrameKind::Journal};
  TWebWindowPagePtr found;
  // There is no early exit, so a later match replaces an earlier one, across kinds too. A kind
  // left out of kKinds is not searched.
  for (TAttachableFrameKind kind : kKinds)
    for (const TWebWindowPagePtr& page : WebWindowPages(kind))
      if (page->GUID() == aGUID) found = page;
  return found;
}

void RegisterWebCommonJournal(std::function<TWebWindowPagePtr()> aFactory) {
  std::lock_guard lock(gLock);
  CommonJournalFactory() = std::move(aFactory);
}

TWebWindowPagePtr NewWebCommonJournal() {
  std::function<TWebWindowPagePtr()> factory;
  {
    std::lock_guard lock(gLock);
    factory = CommonJournalFactory();
  }
  return factory ? factory() : nullptr;
}

void RegisterWebSliceUnitNames(const TWebSliceUnitNames& aNames) {
  std::lock_guard lock(gLock);
  gSliceUnitNames = aNames;
}

std::string WebSliceUnitName(int aUnit) {
  const TResourceString* name = nullptr;
  {
    std::lock_guard lock(gLock);
    // Units 0 to 4 index the array; 5 or -1 falls outside and comes back as the text "5" or "-1".
    if (aUnit >= 0 && aUnit < static_cast<int>(gSliceUnitNames.size()))
      name = gSliceUnitNames[static_cast<size_t>(aUnit)];
  }
  return name ? LoadResString(*name) : std::to_string(aUnit);
}

}  // namespace km
