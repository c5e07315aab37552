#pragma once
// A grid window's TXT, CSV or PDF file of its period made piece by piece from the stored rows,
// for the web server and the service's autoreports: a whole long period never sits in memory,
// and each piece is short work on the main thread. The rows are read twice, oldest first: first
// to measure the columns (and count the rows a PDF would hold), then to write them, in the
// window's order. The columns widen as the window's own export widens them, meeting the rows in
// the order shown, so both give the same bytes in either order. What the file needs of the
// window (its columns, settings, caption, comment, period and calculated views) is taken when it
// is made, so the window may change or go meanwhile.
#include "servers/WebWindowFilesInterfaceUnit.h"
#include "statistics/AutoreportWindowInterfaceUnit.h"
#include "statistics/GridStatisticFrameUnit.h"
#include "statistics/StatisticTableFrameUnit.h"
#include "statistics/TableExportUnit.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace km {

class TUser;

KM_RESOURCESTRING_EXTERN(SGridPDFTooManyRows);

// The rows a grid's PDF made for the web server holds at most: its document is built in memory.
inline constexpr size_t MaxGridPDFRows = 100000;

class TGridFileExport : public IWebFilePieces {
 public:
  // Main thread. aUser: named in the header (none: no user line). aMaxPDFRows: the rows a PDF
  // may hold (0: any number). Raises when a device's database cannot be read, or for a format a
  // grid does not make.
  TGridFileExport(const TGridStatisticFrame& aFrame, TAutoreportFormat aFormat, const TUser* aUser,
                  size_t aPieceRows = TStoredRowPieces::DefaultPieceRows, size_t aMaxPDFRows = MaxGridPDFRows);
  ~TGridFileExport() override;

  // Main thread: one piece of the rows measured or written. A PDF of more rows than it may hold
  // is refused (SGridPDFTooManyRows) before anything of it is made.
  bool Next(std::string& aOut) override;
  bool Whole() const override { return FFormat == TAutoreportFormat::PDF; }

 private:
  struct TPiece {
    TStoredRowPieces::TRange Range;
    // The views' carries where the piece begins.
    std::vector<TStatisticView::TCarry> Carries;
    size_t Shown = 0;
  };
  // The rows of a piece shown, as cell texts, in the window's order; aMeasure: the first reading.
  void ReadPiece(TPiece& aPiece, bool aMeasure);
  void Head(std::string& aOut);

  const TAutoreportFormat FFormat;
  const TDateTime FStart;
  const TDateTime FEnd;
  const std::string FComment;
  const std::string FUserLine;
  const bool FAscending;
  const size_t FMaxPDFRows;
  // The window's settings; where relative times count from is found on the way.
  TGridRowSettings FSettings;
  TTableExport FHead;
  // The parameter and view columns, the views standing for the window's own.
  std::vector<TStatisticItem> FColumns;
  std::vector<std::unique_ptr<TStatisticDatasetView>> FViews;
  // The rows of the piece at hand in the window's table layout; the views read them.
  TStatisticDataset FDataset;
  std::unique_ptr<TStoredRowPieces> FRows;
  std::vector<TPiece> FPieces;
  std::vector<size_t> FWidths;
  // The widths of a window showing the newest first, measured piece by piece.
  std::unique_ptr<TTableExportReversedWidths> FReversedWidths;
  size_t FShown = 0;
  bool FEarliestKnown = false;
  // Pieces written so far in the second reading; -1 while measuring.
  std::ptrdiff_t FWritten = -1;
  bool FDone = false;
  TTableExportRows FCells;
  std::unique_ptr<TTableExportPDF> FPDF;
};

// The grid window's TXT, CSV or PDF file of its period as no user sees it (an autoreport's), made
// piece by piece from the stored rows into aStream, so that the rows are never held whole. A PDF
// holds any number of rows. A stop of the program gives the file up between two pieces (EAbort).
// Main thread.
void WriteGridFileInPieces(const TGridStatisticFrame& aFrame, TAutoreportFormat aFormat, std::ostream& aStream);

}  // namespace km
