#pragma once
// The grid windows without a screen: the stored rows of the chosen parameters of every device
// involved, merged by measurement time into one table of nullable cells, the calculated views
// evaluated once per row, filtered by data source and ordered by time; or, in auto-update mode,
// the live polls of the attached devices within a sliding frame. The settings file lives in
// "gridstatistics" (per user and root object for a per-object window). The desktop's view, the
// web server, the service and autoreports all read this. Runs on the main thread.
#include "platform/ResourceString.h"
#include "statistics/StatisticTableFrameUnit.h"
#include "statistics/TableExportUnit.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace km {

KM_RESOURCESTRING_EXTERN(SGridStatisticFrameCaption);
KM_RESOURCESTRING_EXTERN(SGridNoMeasurementsHint);
KM_RESOURCESTRING_EXTERN(SGridFilteredOutHint);

// What a grid's cell texts and the rows it shows follow: the settings menu's items of them, and
// where relative times count from (Unix ms), the earliest row read.
struct TGridRowSettings {
  bool ShowErrorWarningString = false;
  bool HighlightThresholds = false;
  bool RelativeDateTime = false;
  bool RealTimeData = true;
  bool AutomaticStatisticData = true;
  bool ManualStatisticData = true;
  int64_t RelativeOrigin = 0;
};

class TGridStatisticFrame : public TStatisticTableFrame, public TGridRowSettings {
 public:
  // Grid columns in front of the parameter and view columns.
  static constexpr int GlyphColumn = 0;
  static constexpr int DateTimeColumn = 1;
  static constexpr int FixedColumns = 2;

  // "Таблица", today as the period, a fresh GUID, no columns, a closed table.
  explicit TGridStatisticFrame(bool aPersistent);
  // A per-object window of a device, channel or parameter; its creator attaches the object.
  explicit TGridStatisticFrame(TVisualObject* aRootObject);
  ~TGridStatisticFrame() override;

  TAttachableFrameKind FrameKind() const override { return TAttachableFrameKind::GridStatistic; }
  TAutoreportGrid& AutoreportGrid() const { return static_cast<TAutoreportGrid&>(Autoreport()); }

  // The settings menu (with those of TGridRowSettings). The two sort items are one radio group:
  // setting one clears the other.
  bool ShowDataSource = false;
  bool AutoResizeColumns = true;
  double DataDateTimeColumnWidth = 130;
  void SetAutoUpdateMode(bool aValue) override;

  // The parameter and view columns.
  const std::vector<TStatisticItem>& Columns() const { return Items(); }
  void SetColumnVisible(size_t aColumn, bool aVisible) { FItems.at(aColumn).Visible = aVisible; }
  void SetColumnWidth(size_t aColumn, double aWidth) { FItems.at(aColumn).Width = aWidth; }

  // Reads the period's stored rows of every attached parameter, merged by time, then shows.
  void UpdateTable();
  // Data-source filter, views, order.
  void ShowTable();
  bool Open() const { return FOpen; }
  // Rows in the table (every source), and rows shown.
  size_t RecordCount() const { return FDataset.RecordCount(); }
  size_t RowCount() const { return FRowPositions.size(); }
  // The table row behind a shown row.
  size_t RowRecord(size_t aRow) const { return FRowPositions[aRow]; }
  int64_t StartDataDateTime() const { return RelativeOrigin; }
  // The grid's cell text of a shown row: column 0 the glyph index as decimal text, 1 the time,
  // then the parameter and view columns. aZone: the zone of the rows' local times, read once for
  // many rows (none: the system's now).
  std::string CellText(size_t aColumn, size_t aRow, TLocalTimeZone* aZone = nullptr) const;
  // What the cell texts and the rows shown follow now.
  const TGridRowSettings& RowSettings() const { return *this; }
  // The cell text of any row of the table's layout, the parameter and view columns being
  // aColumns (the window's own, or a copy whose parameters and views stand for them).
  static std::string RowCellText(size_t aColumn, const TSQLiteValues& aRow, const std::vector<TStatisticItem>& aColumns,
                                 const TGridRowSettings& aSettings, TLocalTimeZone* aZone);
  // Whether the data-type settings show a row of the table's layout.
  static bool RowShown(const TSQLiteValues& aRow, const TGridRowSettings& aSettings);
  static int DataSourceGlyph(const TSQLiteValue& aDataSource);
  // The hint over an empty grid in the interface's language of the moment; empty when none shows.
  std::string Hint() const;
  // The export header: the period of the edits, or in auto-update mode the times of the first and
  // last rows shown (without one the sliding frame up to now).
  std::string HeaderText(const TUser* aUser) const;
  // The export header of a period (local date-times): its ends when rows are shown, else the
  // no-data line; then the comment and the user line, each when not empty.
  static std::string HeaderText(TDateTime aStart, TDateTime aEnd, bool aRows, const std::string& aComment,
                                const std::string& aUserLine);
  static std::string DateTimeColumnHeader();

  // The export's caption, header, columns and marks, without rows.
  TTableExport ExportHead(const std::string& aHeaderText) const;
  TTableExport Snapshot(const TUser* aUser) const;
  std::string SaveGridTXT(const TUser* aUser) { return ExportFile(TAutoreportFormat::TXT, aUser); }
  std::string SaveGridCSV(const TUser* aUser) { return ExportFile(TAutoreportFormat::CSV, aUser); }
  std::string SaveGridPDF(const TUser* aUser) { return ExportFile(TAutoreportFormat::PDF, aUser); }
  void ExportGridHTMForWebInterface(std::vector<std::string>& aStringList) const;
  void UpdateGridFromWebInterface(TDateTime aStart, TDateTime aEnd);
  // The web server's file of the period, made in pieces from the stored rows: the period set as
  // UpdateGridFromWebInterface sets it, without a read, which what the window shows then awaits
  // (its rows of the period before go).
  void SetPeriodFromWebInterface(TDateTime aStart, TDateTime aEnd);
  void UpdateGridFromAutoreport(TDateTime aStart, TDateTime aEnd);
  // The update button: the right to view grids (and access to a persistent window), then a read.
  void ExecuteUpdate() override;

  // The width every column but the glyph column gets in a grid aGridWidth wide.
  double AutoResizeWidth(double aGridWidth) const;

  static std::string ConfigDirectory();
  void SaveGridStatistic() const { SaveStatisticFrame(); }
  void SaveGridStatistic(const std::string& aFile) const { SaveStatisticFrame(aFile); }
  void LoadGridStatistic(const std::string& aFile) { LoadStatisticFrame(aFile); }

  void UpdateFromWebInterface(TDateTime aStart, TDateTime aEnd, const TUser* aUser, int64_t aTimeChunk) override;
  // The autoreport's period. A window shown nowhere (the service's) takes the period alone and lets
  // go of any rows it holds: its report is then made piece by piece from the stored rows.
  void UpdatePeriodFromAutoreport(TDateTime aStart, TDateTime aEnd) override;
  void ExportAutoreport(TAutoreportFormat aFormat, std::ostream& aStream) override;
  // The period read first by a window that has not (one waiting for its update).
  std::string ExportFile(TAutoreportFormat aFormat, const TUser* aUser) override;
  // Set when made, from SetGridWindowsShownNowhere.
  bool ShownNowhere() const { return FShownNowhere; }

 protected:
  bool OwnView(const TStatisticView& aView) const override;
  void AddParameterFields(TStatisticItem& aItem, const TParameter& aParameter) override;
  void FieldsChanging() override;
  void ItemsChanged() override { SetUpdateGlowing(true); }
  void LiveRowsChanged() override { ShowTable(); }
  void LiveRowStarting(int64_t aTimestamp, bool aTableEmpty) override;
  // The rows shown go too, and the table is closed.
  void ReleaseRows() override;
  void SaveItem(TMemIniFile& aIni, const std::string& aSection, const TStatisticItem& aItem) const override;
  void LoadItem(const TMemIniFile& aIni, const std::string& aSection, TStatisticItem& aItem) override;
  void SaveSettings(TMemIniFile& aIni) const override;
  void LoadSettings(const TMemIniFile& aIni) override;

 private:
  TGridStatisticFrame(bool aPersistent, TVisualObject* aRootObject);
  void CloseTable();
  // The period taken without a read: the rows held go, and the update button glows.
  void AwaitUpdateFor(TDateTime aStart, TDateTime aEnd);
  // A per-object window of a parameter shows that parameter's column whatever its settings say.
  void ShowRootParameterColumn();
  void CalculateViews();
  static std::string ParameterCellText(const TStatisticItem& aColumn, const TSQLiteValues& aRow,
                                       const TGridRowSettings& aSettings);

  bool FOpen = false;
  const bool FShownNowhere;
  std::vector<size_t> FRowPositions;
  // The hint's text, kept as the text itself so that a change of language reads it anew.
  const TResourceString* FHint = nullptr;
};

using TGridStatisticFrameRef = std::shared_ptr<TGridStatisticFrame>;

// Whether grid windows made from now on are shown nowhere (the service's): their autoreports are
// made piece by piece from the stored rows, and the windows keep the period, not its rows.
void SetGridWindowsShownNowhere(bool aValue);

// The application's grid windows, in creation order.
TGridStatisticFrameRef CreateGridStatisticFrame(bool aPersistent);
void FreeGridStatisticFrame(const TGridStatisticFrame* aFrame);
void FreeGridStatisticFrames();
std::vector<TGridStatisticFrameRef> GridStatisticFrames();
// One persistent window per settings file of the folder named by a braced GUID and ".ini".
void LoadGridStatisticFrames();

}  // namespace km
