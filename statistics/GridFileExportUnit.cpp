/*
 * Turns the period of a grid window into a TXT, CSV or PDF file in small steps, reading the stored
 * rows twice. The constructor copies what it needs from the window. Repeated calls of Next then
 * measure the pieces oldest first, make the head, and read the pieces again to write them in the
 * window's order. ReadPiece serves both readings, and the range, view carries and shown count kept
 * for each piece link them. WriteGridFileInPieces runs these steps in a loop into a stream.
 */
#include "statistics/GridFileExportUnit.h"

#include "base/LanguageManagerUnit.h"
#include "model/DevicesUnit.h"
#include "model/ParameterUnit.h"
#include "model/ProgressInterfaceUnit.h"
#include "model/UserUnit.h"
#include "platform/StopRequest.h"

#include <algorithm>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SGridPDFTooManyRows,
                  "PDF-файл таблицы вмещает не более %d строк, а за выбранный период их больше: выберите меньший "
                  "период или формат TXT или CSV!");

TGridFileExport::TGridFileExport(const TGridStatisticFrame& aFrame, TAutoreportFormat aFormat, const TUser* aUser,
                                 size_t aPieceRows, size_t aMaxPDFRows)
    : FFormat(aFormat),
      FStart(aFrame.StartDateTime()),
      FEnd(aFrame.EndDateTime()),
      FComment(aFrame.Comment),
      FUserLine(aUser ? ReportCreatedByLine(*aUser) : std::string()),
      FAscending(aFrame.Ascending()),
      FMaxPDFRows(aMaxPDFRows),
      FSettings(aFrame.RowSettings()),
      FHead(aFrame.ExportHead({})),
      FColumns(aFrame.Columns()) {
  if (aFormat != TAutoreportFormat::TXT && aFormat != TAutoreportFormat::CSV && aFormat != TAutoreportFormat::PDF)
    throw std::invalid_argument("The table has no such export");
  FDataset.Table().Columns = aFrame.Table().Columns;
  for (TStatisticItem& column : FColumns) {
    // Parameters are looked up again for each piece: one may be deleted meanwhile.
    column.Parameter = nullptr;
    if (!column.View) continue;
    // The column is pointed at a copy owned by FViews, so calculating here leaves the window's own
    // view and its carry alone. The dataset already has its columns when Prepare gets it.
    FViews.push_back(CopyStatisticView(*column.View));
    column.View = FViews.back().get();
    column.View->Prepare(FDataset);
  }
  FWidths = TableExportHeaderWidths(FHead);
  if (!FAscending) FReversedWidths = std::make_unique<TTableExportReversedWidths>(FHead);
  FRows = aFrame.OpenStoredRows(aFrame.AttachedParameters(), PeriodBoundMs(FStart), PeriodBoundMs(FEnd), true, false,
                                aPieceRows);
}

TGridFileExport::~TGridFileExport() = default;

// Measuring saves each view's carry before the piece's rows; writing restores it. With the newest
// first, pieces are written backwards, so a carry could not simply run on from the piece written
// before.
void TGridFileExport::ReadPiece(TPiece& aPiece, bool aMeasure) {
  std::vector<TSQLiteValues>& rows = FDataset.Table().Rows;
  FRows->Read(aPiece.Range, rows);
  // Measuring starts with the oldest piece, so the first row met is the earliest, even if it is
  // not shown. The flag keeps later pieces and the second reading from moving the origin.
  if (!FEarliestKnown && !rows.empty()) {
    FSettings.RelativeOrigin = rows.front()[TStatisticTableFrame::DataDateTimeField].AsInt64();
    FEarliestKnown = true;
  }
  // The parameters as they are now, held for this piece.
  std::vector<std::shared_ptr<TParameter>> parameters;
  for (TStatisticItem& column : FColumns) {
    if (column.View) continue;
    parameters.push_back(FindParameter(column.GUID));
    column.Parameter = parameters.back().get();
  }
  // The views go on from where the piece begins, over the rows shown in ascending time.
  for (size_t v = 0; v < FViews.size(); ++v)
    if (aMeasure)
      aPiece.Carries.push_back(FViews[v]->Carry());
    else
      FViews[v]->SetCarry(aPiece.Carries[v]);
  std::vector<size_t> shown;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (!TGridStatisticFrame::RowShown(rows[r], FSettings)) continue;
    shown.push_back(r);
    if (FViews.empty()) continue;
    // The view calculates from the dataset's current record, so that must be this row first. Rows
    // not shown never get here and leave the carries unchanged.
    FDataset.SetRecNo(r);
    const int64_t time = rows[r][TStatisticTableFrame::DataDateTimeField].AsInt64();
    for (const TStatisticItem& column : FColumns) {
      if (!column.View) continue;
      TSQLiteValue& cell = rows[r][static_cast<size_t>(column.ValueField)];
      // Cleared first, so the cell stays null when the view gives no value.
      cell = nullptr;
      double value = 0;
      if (TStatisticTableFrame::CalculateView(*column.View, time, value)) cell = value;
    }
  }
  if (aMeasure) {
    aPiece.Shown = shown.size();
    // FShown runs over all pieces: with a limit of 100000, exactly 100000 rows pass and one more
    // raises. Zero switches the limit off.
    FShown += shown.size();
    if (FFormat == TAutoreportFormat::PDF && FMaxPDFRows > 0 && FShown > FMaxPDFRows)
      throw std::runtime_error(LoadResStringFormat(SGridPDFTooManyRows, {static_cast<long long>(FMaxPDFRows)}));
  }
  FCells.clear();
  // A CSV file needs no widths.
  if (aMeasure && FFormat == TAutoreportFormat::CSV) return;
  // Reversed only now, because the views above had to meet the rows in ascending time.
  if (!FAscending) std::reverse(shown.begin(), shown.end());
  TLocalTimeZone zone;
  FCells.reserve(shown.size());
  for (size_t r : shown) {
    // Hidden columns keep an empty text, so cell indexes still match FHead.Columns.
    std::vector<std::string> cells(FHead.Columns.size());
    for (size_t c = 0; c < cells.size(); ++c)
      if (FHead.Columns[c].Visible) cells[c] = TGridStatisticFrame::RowCellText(c, rows[r], FColumns, FSettings, &zone);
    FCells.push_back(std::move(cells));
  }
  if (!aMeasure) return;
  // Pieces come oldest first: a window showing the newest first meets each piece's rows before
  // those of the pieces measured so far.
  if (FReversedWidths)
    FReversedWidths->AddEarlierPiece(FCells);
  else
    WidenTableExportColumns(FHead, FCells, FWidths);
}

// Needs the measuring finished: the header depends on FShown and the layout on the final widths.
// For a PDF nothing is appended yet.
void TGridFileExport::Head(std::string& aOut) {
  FHead.HeaderText = TGridStatisticFrame::HeaderText(FStart, FEnd, FShown > 0, FComment, FUserLine);
  if (FReversedWidths) FWidths = FReversedWidths->Widths();
  switch (FFormat) {
    case TAutoreportFormat::TXT: aOut += TableExportTXTHead(FHead, FWidths); break;
    case TAutoreportFormat::CSV: aOut += TableExportCSVHead(FHead); break;
    default: FPDF = std::make_unique<TTableExportPDF>(FHead, FWidths); break;
  }
}

// Two pieces with shown rows take six calls: two measure, one makes the head, two write, and the
// last returns false. That last call may still append the whole PDF, so aOut counts even then.
bool TGridFileExport::Next(std::string& aOut) {
  if (FDone) return false;
  if (FWritten < 0) {
    if (std::optional<TStoredRowPieces::TRange> range = FRows->NextRange()) {
      FPieces.push_back({*range, {}, 0});
      ReadPiece(FPieces.back(), true);
      return true;
    }
    FWritten = 0;
    Head(aOut);
    return true;
  }
  const auto pieces = static_cast<std::ptrdiff_t>(FPieces.size());
  // Pieces without a row shown are passed over without reading them again.
  while (FWritten < pieces && FPieces[static_cast<size_t>(FAscending ? FWritten : pieces - 1 - FWritten)].Shown == 0)
    ++FWritten;
  if (FWritten < pieces) {
    // With three pieces and the newest first, FWritten 0, 1, 2 picks pieces 2, 1, 0.
    ReadPiece(FPieces[static_cast<size_t>(FAscending ? FWritten : pieces - 1 - FWritten)], false);
    ++FWritten;
    switch (FFormat) {
      case TAutoreportFormat::TXT: AppendTableExportTXTRows(FHead, FWidths, FCells, aOut); break;
      case TAutoreportFormat::CSV: AppendTableExportCSVRows(FHead, FCells, aOut); break;
      default: FPDF->AddRows(FCells); break;
    }
    return true;
  }
  FDone = true;
  FCells.clear();
  FDataset.Table().Rows.clear();
  if (FPDF) {
    const TMemoryStream document = FPDF->Finish();
    FPDF.reset();
    aOut.append(document.begin(), document.end());
  }
  return false;
}

void WriteGridFileInPieces(const TGridStatisticFrame& aFrame, TAutoreportFormat aFormat, std::ostream& aStream) {
  TGridFileExport file(aFrame, aFormat, nullptr, TStoredRowPieces::DefaultPieceRows, 0);
  std::string piece;
  for (bool more = true; more;) {
    if (ProcessStopRequested()) throw EAbort("The program is stopping");
    // Next appends to the text, so it is written before the loop ends and emptied before the next
    // call, or bytes would repeat.
    more = file.Next(piece);
    aStream.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    piece.clear();
  }
}

void RegisterGridFileExportTexts() {
  AddEnglishResourceStrings({
      {&SGridPDFTooManyRows,
       "A grid's PDF file holds at most %d rows and the selected period has more: choose a shorter period or the TXT "
       "or CSV format!"},
  });
}

}  // namespace km
