#pragma once
// The grid windows without a screen: the stored rows of the chosen parameters of every device
// involved, merged by measurement time into one table of nullable cells, the calculated views
// evaluated once per row, filtered by data source and ordered by time; or, in auto-update mode,
// the live polls of the attached devices within a sliding frame. The settings file lives in
// "gridstatistics" (per user and root object for a per-object window). The desktop's view, the
// web server, the service and autoreports all read this. Runs on the main thread.
#include "base/DateUtils.h"
#include "model/AttachableFrameInterfaceUnit.h"
#include "model/StatisticDatasetUnit.h"
#include "model/StatisticViewUnit.h"
#include "model/UserUnit.h"
#include "model/VisualDelegateUnit.h"
#include "platform/ResourceString.h"
#include "statistics/AutoreportWindowInterfaceUnit.h"
#include "statistics/TableExportUnit.h"
#include "statistics/WindowAutoreportUnit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace km {

class TParameter;

KM_RESOURCESTRING_EXTERN(SGridStatisticFrameCaption);
KM_RESOURCESTRING_EXTERN(SGridNoMeasurementsHint);
KM_RESOURCESTRING_EXTERN(SGridFilteredOutHint);

class TGridStatisticFrame : public IAttachableFrame, public IVisualDelegate, public IAutoreportWindow {
 public:
  // A parameter or calculated-view column.
  struct TColumn {
    TGUID GUID;
    TParameter* Parameter = nullptr;
    TStatisticViewGrid* View = nullptr;
    std::string Header;
    double Width = 100;
    bool Visible = true;
    // Fields of the table: the parameter's measure (-1 for a kind without one) and comment, or
    // the view's value.
    int MeasureField = -1;
    int CommentField = -1;
    int ViewField = -1;
  };

  // Table fields in front of the columns' fields.
  static constexpr int DataSourceField = 0;
  static constexpr int DataDateTimeField = 1;
  // Grid columns in front of the parameter and view columns.
  static constexpr int GlyphColumn = 0;
  static constexpr int DateTimeColumn = 1;
  static constexpr int FixedColumns = 2;

  // Today as the period, a fresh GUID, no columns, a closed table.
  explicit TGridStatisticFrame(bool aPersistent);
  // A per-object window of a device, channel or parameter; its creator attaches the object.
  explicit TGridStatisticFrame(TVisualObject* aRootObject);
  ~TGridStatisticFrame() override;
  TGridStatisticFrame(const TGridStatisticFrame&) = delete;
  TGridStatisticFrame& operator=(const TGridStatisticFrame&) = delete;

  TGUID GetGUID() const override { return FGUID; }
  TGUID GUID() const { return FGUID; }
  std::string Caption() const override { return FCaption; }
  void SetCaption(const std::string& aCaption) { FCaption = aCaption; }
  TAttachableFrameKind FrameKind() const override { return TAttachableFrameKind::GridStatistic; }
  bool Persistent() const { return FPersistent; }
  TVisualObject* RootObject() const { return FRootObject; }
  TAutoreportGrid& AutoreportGrid() { return *FAutoreportGrid; }
  // Told when a per-object window lost its last column: its screen closes it.
  std::function<void()> NonPersistentFrameBecameMeaninglessEvent;

  TDateTime StartDateTime() const { return FStartDateTime; }
  TDateTime EndDateTime() const { return FEndDateTime; }
  void SetPeriod(TDateTime aStart, TDateTime aEnd);

  // The settings menu. The two sort items are one radio group: setting one clears the other.
  bool ShowDataSource = false;
  bool ShowErrorWarningString = false;
  bool HighlightThresholds = false;
  bool RelativeDateTime = false;
  bool RealTimeData = true;
  bool AutomaticStatisticData = true;
  bool ManualStatisticData = true;
  bool AutoResizeColumns = true;
  std::string Comment;
  int64_t AutoupdateSlidingFrame = 21600000;
  double DataDateTimeColumnWidth = 130;
  bool Ascending() const { return FAscending; }
  bool Descending() const { return !FAscending; }
  void SetAscending(bool aAscending) { FAscending = aAscending; }
  bool AutoUpdateMode() const { return FAutoUpdateMode; }
  // Either way the table is emptied; with it on only live polls fill it.
  void SetAutoUpdateMode(bool aValue);

  // IVisualDelegate: a device attaches every parameter of every channel, a channel its
  // parameters, a parameter itself; Update is the live update of auto-update mode.
  void Attach(TVisualObject* aObject) override;
  void Update(TVisualObject* aObject) override;
  void Deattach(TVisualObject* aObject) override;
  void RemoveForever(TVisualObject* aObject) override;
  // A new view, owned by the window, with its column.
  TStatisticViewGrid* AddStatisticView(std::unique_ptr<TStatisticViewGrid> aView);
  void DeattachStatisticView(TStatisticViewGrid* aView);
  const std::vector<std::unique_ptr<TStatisticViewGrid>>& StatisticViews() const { return FStatisticViews; }
  const std::vector<TColumn>& Columns() const { return FColumns; }
  TColumn* FindColumn(const TGUID& aGUID);
  // New order of the parameter and view columns, given as their GUIDs.
  void SetColumnsOrder(const std::vector<TGUID>& aOrder);
  void SetColumnVisible(size_t aColumn, bool aVisible);
  void SetColumnWidth(size_t aColumn, double aWidth);
  std::vector<TParameter*> AttachedParameters() const;
  // A column was added since the last read: the update button glows.
  bool UpdateRequired() const { return FUpdateRequired; }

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
  const TSQLiteTable& Table() const { return FDataset.Table(); }
  int64_t StartDataDateTime() const { return FStartDateTime0; }
  // The grid's cell text of a shown row: column 0 the glyph index as decimal text, 1 the time,
  // then the parameter and view columns. aZone: the zone of the rows' local times, read once for
  // many rows (none: the system's now).
  std::string CellText(size_t aColumn, size_t aRow, TLocalTimeZone* aZone = nullptr) const;
  static int DataSourceGlyph(const TSQLiteValue& aDataSource);
  // The hint over an empty grid; empty when none shows.
  const std::string& Hint() const { return FHint; }
  std::string HeaderText(const TUser* aUser) const;
  static std::string DateTimeColumnHeader();

  TTableExport Snapshot(const TUser* aUser) const;
  std::string SaveGridTXT(const TUser* aUser) const;
  std::string SaveGridCSV(const TUser* aUser) const;
  TMemoryStream SaveGridPDF(const TUser* aUser) const;
  void SaveGridTXT(const std::string& aFile, const TUser* aUser) const;
  void SaveGridCSV(const std::string& aFile, const TUser* aUser) const;
  void SaveGridPDF(const std::string& aFile, const TUser* aUser) const;
  void ExportGridHTMForWebInterface(std::vector<std::string>& aStringList) const;
  void UpdateGridFromWebInterface(TDateTime aStart, TDateTime aEnd);
  void UpdateGridFromAutoreport(TDateTime aStart, TDateTime aEnd);

  void AssertPermissionAndObjectIfPersistent(TUserPermission aPermission) const;
  // The update button: the right to view grids (and access to a persistent window), then a read.
  void ExecuteUpdate();
  // A settings change: saved, and journalled with aComment in a persistent window.
  void SettingsChanged(const std::string& aComment);

  // The width every column but the glyph column gets in a grid aGridWidth wide.
  double AutoResizeWidth(double aGridWidth) const;

  static std::string ConfigDirectory();
  std::string ConfigFile() const;
  // Per user and root object; empty without a user or a root object.
  std::string NonPersistentFrameConfigFile(const TUser* aUser) const;
  // Into ConfigFile, or the logged user's file of a per-object window (none without one).
  void SaveGridStatistic() const;
  void SaveGridStatistic(const std::string& aFile) const;
  void LoadGridStatistic(const std::string& aFile);

  bool AutoUpdate() const override { return FAutoUpdateMode; }
  void UpdateFromAutoreport(int64_t aStartMs, int64_t aEndMs) override;
  void ExportAutoreport(TAutoreportFormat aFormat, std::ostream& aStream) override;

 private:
  void AttachParameter(TParameter& aParameter);
  void DeattachParameter(TParameter* aParameter);
  TColumn& ViewColumn(TStatisticViewGrid& aView);
  // A new field of the table, which is emptied and closed first.
  int AddField(const std::string& aName, const std::string& aType);
  void RemoveFields(std::vector<int> aFields);
  void CloseTable();
  void PrepareViews();
  void CalculateViews();
  // The row of that time (rows are kept in ascending time), or where it would go.
  size_t LowerBound(int64_t aDataDateTime) const;
  std::string ParameterCellText(const TColumn& aColumn, const TSQLiteValues& aRow) const;
  TParameter* ParameterOf(TVisualObject* aObject) const;

  const bool FPersistent;
  TGUID FGUID;
  std::string FCaption;
  TVisualObject* FRootObject = nullptr;
  TDateTime FStartDateTime = 0;
  TDateTime FEndDateTime = 0;
  bool FAscending = false;
  bool FAutoUpdateMode = false;
  bool FUpdateRequired = false;
  bool FOpen = false;
  bool FDestroying = false;
  int64_t FStartDateTime0 = 0;
  std::vector<TColumn> FColumns;
  std::vector<std::unique_ptr<TStatisticViewGrid>> FStatisticViews;
  // The merged rows, in ascending time; the views read their variables from it.
  TStatisticDataset FDataset;
  std::vector<size_t> FRowPositions;
  std::string FHint;
  std::unique_ptr<TAutoreportGrid> FAutoreportGrid;
};

using TGridStatisticFrameRef = std::shared_ptr<TGridStatisticFrame>;

// The application's persistent grid windows, in creation order.
TGridStatisticFrameRef CreateGridStatisticFrame(bool aPersistent);
void FreeGridStatisticFrame(const TGridStatisticFrame* aFrame);
void FreeGridStatisticFrames();
std::vector<TGridStatisticFrameRef> GridStatisticFrames();
// One persistent window per settings file of the folder named by a braced GUID and ".ini".
void LoadGridStatisticFrames();

}  // namespace km
