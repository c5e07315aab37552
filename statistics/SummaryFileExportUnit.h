#pragma once
// A summary window's TXT or PDF file of its period computed piece by piece from the stored rows,
// for the web server: the rows are summarized as they are read and never held, and each piece is
// short work on the main thread. What the file needs of the window (its checked items, settings,
// slice, caption, comment and period, its calculated views copied) is taken when it is made, so
// the window may change or go meanwhile; a parameter is looked up again for each piece.
#include "servers/WebWindowFilesInterfaceUnit.h"
#include "statistics/AutoreportWindowInterfaceUnit.h"
#include "statistics/StatisticTableFrameUnit.h"
#include "statistics/SummaryReportUnit.h"

#include <memory>
#include <string>
#include <vector>

namespace km {

class TSummaryStatisticFrame;
class TUser;

class TSummaryFileExport : public IWebFilePieces {
 public:
  // Main thread. aUser: named in the header (none: no user line). Raises ESummaryChunkError for a
  // slice the computation refuses, and when a device's database cannot be read.
  TSummaryFileExport(const TSummaryStatisticFrame& aFrame, TAutoreportFormat aFormat, const TUser* aUser,
                     size_t aPieceRows = TStoredRowPieces::DefaultPieceRows);
  ~TSummaryFileExport() override;

  // Main thread: one piece of the rows summarized, or, once all are, the whole file.
  bool Next(std::string& aOut) override;
  bool Whole() const override { return true; }

 private:
  struct TItem {
    TGUID Parameter;
    int Field = -1;
    // A view's item, made once: it carries the view's calculation from piece to piece.
    std::unique_ptr<TStatisticDatasetView> View;
    TSummaryItem ViewItem;
  };
  // The items as they are now; aHeld keeps their parameters for the piece.
  std::vector<TSummaryItem> Items(std::vector<std::shared_ptr<TParameter>>& aHeld) const;

  const TAutoreportFormat FFormat;
  const TSummarySettings FSettings;
  const std::string FComment;
  const TSummaryLines FHeader;
  std::vector<TItem> FItems;
  TStatisticDataset FDataset;
  TSummaryAccumulator FSummary;
  std::unique_ptr<TStoredRowPieces> FRows;
  bool FDone = false;
};

}  // namespace km
