#pragma once
// The arithmetic and the text of the summary windows, as plain functions over the window's memory
// table: rows cut into time slices open at their upper end, per slice and item the valid-sample
// count, maximum, minimum, average and the threshold episodes with their summed durations; the
// typed lines they make and the TXT, PDF and HTML exports of those lines. The window, the web
// server, the service and autoreports all write the same bytes through these.
#include "base/SQLiteConnectionUnit.h"
#include "platform/ResourceString.h"
#include "statistics/PDFDocumentUnit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace km {

class TParameter;
class TThreshold;
class TStatisticDoubleViewSummary;
class TUser;

KM_RESOURCESTRING_EXTERN(SSummaryNoData);
KM_RESOURCESTRING_EXTERN(SSummaryNegativeChunk);
KM_RESOURCESTRING_EXTERN(SSummaryTooManyChunks);

// A slice length the computation refuses: negative, or too many slices over the period.
class ESummaryChunkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most slices one computation makes; a longer one is refused before anything is allocated.
constexpr int64_t MaxSummaryChunks = 10000;

// One line of the summary text and its kind ("header", "range", "chunk", "user", "comment",
// "chunk-header", "chunk-range", "chunk-separator", "chunk-data"); blank lines have no kind.
struct TSummaryLine {
  std::string Kind;
  std::string Text;
  friend bool operator==(const TSummaryLine&, const TSummaryLine&) = default;
};
using TSummaryLines = std::vector<TSummaryLine>;

// What the computation reads of one checked item.
struct TSummaryItem {
  enum class TKind { Double, Integer, View };
  // The parameter or calculated view; reports are matched to checked items by it.
  const void* Source = nullptr;
  TKind Kind = TKind::Double;
  // The item's column in the table; -1 when the table has none.
  int Field = -1;
  std::string Header;
  int Decimals = 0;
  std::string Units;
  // The parameter's thresholds in list order.
  std::vector<const TThreshold*> Thresholds;
  // A view's value at the table row; false when it yields no finite value. Called in ascending
  // row order within a slice.
  std::function<bool(size_t aRow, double& aValue)> ViewValue;
};

// A parameter's item: its short path and short name, decimals, units and thresholds.
TSummaryItem SummaryItemOfParameter(const TParameter& aParameter, int aField);

// The settings-menu items the computation and the text read.
struct TSummarySettings {
  bool Maximum = true;
  bool Minimum = true;
  bool Average = true;
  bool LowSignificanceThresholds = true;
  bool MediumSignificanceThresholds = true;
  bool HighSignificanceThresholds = true;
  bool RelativeDateTime = false;
  bool RealTimeData = true;
  bool AutomaticStatisticData = true;
  bool ManualStatisticData = true;
  bool Ascending = true;
  bool Descending = false;
};

struct TSummaryReport {
  const void* Source = nullptr;
  // One list of lines per slice, in time order.
  std::vector<TSummaryLines> Summaries;
};

// The number of slices of [aStart, aEnd) (Unix ms) of aTimeChunk ms each (0: the whole period,
// one slice). Raises ESummaryChunkError for a negative length or more than MaxSummaryChunks slices.
int64_t SummaryChunkCount(int64_t aStart, int64_t aEnd, int64_t aTimeChunk);

// The period [aStart, aEnd) in Unix ms UTC cut into slices of aTimeChunk ms (0: the whole
// period), summarized over rows that come in pieces of ascending time: per item and slice the
// running figures and the thresholds' episodes are kept, never the rows. A threshold is known by
// its GUID, so the items given with a later piece may be made again from the parameters as they
// are then (one lost meanwhile is left out). aColumns: the layout of the rows, with the columns
// "DataSource" and "DataDateTime".
class TSummaryAccumulator {
 public:
  // Raises ESummaryChunkError for a negative slice length or more than MaxSummaryChunks slices.
  TSummaryAccumulator(const std::vector<TSQLiteColumn>& aColumns, int64_t aStart, int64_t aEnd, int64_t aTimeChunk,
                      size_t aItems, const TSummarySettings& aSettings);
  ~TSummaryAccumulator();
  TSummaryAccumulator(const TSummaryAccumulator&) = delete;
  TSummaryAccumulator& operator=(const TSummaryAccumulator&) = delete;
  // Rows after those of the pieces before; aItems in the same order each time (a view's value is
  // asked by the row's index in aRows).
  void Add(const std::vector<TSQLiteValues>& aRows, const std::vector<TSummaryItem>& aItems);
  // One report per item of aItems, one list of lines per slice.
  std::vector<TSummaryReport> Reports(const std::vector<TSummaryItem>& aItems) const;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// The same over a whole table ordered by time. Raises ESummaryChunkError as above.
std::vector<TSummaryReport> SummarizeMemoryTable(const TSQLiteTable& aTable, int64_t aStart, int64_t aEnd,
                                                 int64_t aTimeChunk, const std::vector<TSummaryItem>& aItems,
                                                 const TSummarySettings& aSettings);
// The memo: the comment, then the slices of the reports of the checked sources in the chosen order.
TSummaryLines ShowSummary(const std::vector<TSummaryReport>& aSummary, const std::vector<const void*>& aCheckedSources,
                          const std::string& aComment, const TSummarySettings& aSettings);

// "hh:mm:ss" with hours not limited to two digits.
std::string SummaryDuration(int64_t aMilliseconds);
// "dd.mm.yyyy HH:mm:ss" in local time.
std::string SummaryDateTime(int64_t aUnixMs);
// The slice-length text of the chunk button: the duration, or "Весь период" for 0.
std::string TimeChunkText(int64_t aTimeChunk);

// The export header: caption, period, slice length, the user line when there is a user (with
// aNow, local time), two blank lines.
TSummaryLines SummaryExportHeader(const std::string& aCaption, int64_t aStart, int64_t aEnd, int64_t aTimeChunk,
                                  const TUser* aUser, double aNow);
// UTF-8 with a byte-order mark, CR LF after every line.
std::string SummaryTXT(const TSummaryLines& aHeader, const TSummaryLines& aMemo);
// A4 portrait, the logo top right, bold caption and item headers, further pages as needed.
TMemoryStream SummaryPDF(const TSummaryLines& aHeader, const TSummaryLines& aMemo);
// Appends the fragment the web server embeds; every text is escaped.
void SummaryHTML(const TSummaryLines& aMemo, std::vector<std::string>& aStringList);

}  // namespace km
