/*
 * Builds a summary report file in steps, so that a long period need not be read in one go. The
 * constructor copies what it needs from the window and opens the stored rows. Each Next puts one
 * piece into FDataset and adds it to FSummary, and the call that finds no more rows formats the
 * file and returns false. An item is known to FSummary by its index alone, so the item list must
 * keep its length and order from call to call.
 */
#include "statistics/SummaryFileExportUnit.h"

#include "base/DateUtils.h"
#include "model/DevicesUnit.h"
#include "model/ParameterUnit.h"
#include "statistics/SummaryStatisticFrameUnit.h"

#include <stdexcept>

namespace km {

namespace {

int64_t StartOf(const TSummaryStatisticFrame& aFrame) { return LocalDateTimeToUnixMs(aFrame.StartDateTime()); }
int64_t EndOf(const TSummaryStatisticFrame& aFrame) { return LocalDateTimeToUnixMs(aFrame.EndDateTime()); }

// Must count the same items the constructor copies into FItems, because the result sizes the
// accumulator.
size_t CheckedItems(const TSummaryStatisticFrame& aFrame) {
  size_t count = 0;
  for (const TStatisticItem& item : aFrame.Items()) count += item.Checked ? 1 : 0;
  return count;
}

}  // namespace

TSummaryFileExport::TSummaryFileExport(const TSummaryStatisticFrame& aFrame, TAutoreportFormat aFormat,
                                       const TUser* aUser, size_t aPieceRows)
    : FFormat(aFormat),
      FSettings(aFrame.Settings),
      FComment(aFrame.Comment),
      FHeader(aFrame.ExportHeader(StartOf(aFrame), EndOf(aFrame), aUser)),
      FSummary(aFrame.Table().Columns, StartOf(aFrame), EndOf(aFrame),
               aFrame.TimeChunkFor(StartOf(aFrame), EndOf(aFrame)), CheckedItems(aFrame), aFrame.Settings) {
  // The members are built before this test, so a slice length that is refused raises its own error
  // first.
  if (aFormat != TAutoreportFormat::TXT && aFormat != TAutoreportFormat::PDF)
    throw std::invalid_argument("The summary has no such export");
  FDataset.Table().Columns = aFrame.Table().Columns;
  for (const TStatisticItem& item : aFrame.Items()) {
    if (!item.Checked) continue;
    TItem& own = FItems.emplace_back();
    own.Field = item.ValueField;
    if (item.Parameter) {
      own.Parameter = item.GUID;
      continue;
    }
    // The copy lives on the heap and keeps its address when FItems grows and moves its elements.
    own.View = CopyStatisticView(*item.View);
    own.ViewItem = SummaryItemOfView(*own.View, own.Field, FDataset);
  }
  FRows =
      aFrame.OpenStoredRows(aFrame.AttachedActiveParameters(), StartOf(aFrame), EndOf(aFrame), false, true, aPieceRows);
}

TSummaryFileExport::~TSummaryFileExport() = default;

std::vector<TSummaryItem> TSummaryFileExport::Items(std::vector<std::shared_ptr<TParameter>>& aHeld) const {
  std::vector<TSummaryItem> items;
  for (const TItem& item : FItems) {
    if (item.View) {
      items.push_back(item.ViewItem);
      continue;
    }
    // A parameter deleted meanwhile takes nothing more and is left out of the file.
    std::shared_ptr<TParameter> parameter = FindParameter(item.Parameter);
    // An empty item holds the place of a missing parameter. Dropping it would shift the items
    // behind it onto other items' figures.
    items.push_back(parameter ? SummaryItemOfParameter(*parameter, item.Field) : TSummaryItem{});
    aHeld.push_back(std::move(parameter));
  }
  return items;
}

bool TSummaryFileExport::Next(std::string& aOut) {
  if (FDone) return false;
  // The items carry raw pointers to the parameters, so this must outlive each use of them below.
  std::vector<std::shared_ptr<TParameter>> held;
  if (FRows->Next(FDataset.Table().Rows)) {
    FSummary.Add(FDataset.Table().Rows, Items(held));
    return true;
  }
  // Set before formatting, so a call after a failed one ends at once instead of reading on.
  FDone = true;
  FDataset.Table().Rows.clear();
  const std::vector<TSummaryItem> items = Items(held);
  std::vector<const void*> checked;
  for (const TSummaryItem& item : items)
    if (item.Source) checked.push_back(item.Source);
  aOut += SummaryFileBytes(FFormat, FHeader, ShowSummary(FSummary.Reports(items), checked, FComment, FSettings));
  return false;
}

}  // namespace km
