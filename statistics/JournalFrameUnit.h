#pragma once
// The journal windows without a screen: the events of a period read from the journal database
// with one query, filtered in memory by event type and by case-insensitive parts of the source,
// user and text, ordered by time; the settings file in "journals", the exports and the
// autoreport. The desktop's view, the web server, the service and autoreports all read this.
// Runs on the main thread.
#include "base/DateUtils.h"
#include "model/AttachableFrameInterfaceUnit.h"
#include "model/UserUnit.h"
#include "platform/ResourceString.h"
#include "statistics/AutoreportWindowInterfaceUnit.h"
#include "statistics/TableExportUnit.h"
#include "statistics/WindowAutoreportUnit.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace km {

KM_RESOURCESTRING_EXTERN(SJournalFrameCaption);
KM_RESOURCESTRING_EXTERN(SDeletedSource);
KM_RESOURCESTRING_EXTERN(SDeletedUser);
KM_RESOURCESTRING_EXTERN(SNoDataForPeriod);

enum class TJournalColumn { Severity, DateTime, Source, User, Text };
constexpr int JournalColumnCount = 5;

class TJournalFrame : public IAttachableFrame, public IAutoreportWindow {
 public:
  // One event as the query read it.
  struct TEvent {
    int64_t DateTime = 0;
    int Severity = 0;
    TGUID Source;
    TGUID User;
    std::string Text;
  };

  // Today as the period, every event type, newest first, a fresh GUID.
  explicit TJournalFrame(bool aPersistent);
  ~TJournalFrame() override;
  TJournalFrame(const TJournalFrame&) = delete;
  TJournalFrame& operator=(const TJournalFrame&) = delete;

  TGUID GetGUID() const override { return FGUID; }
  TGUID GUID() const { return FGUID; }
  std::string Caption() const override { return FCaption; }
  void SetCaption(const std::string& aCaption) { FCaption = aCaption; }
  TAttachableFrameKind FrameKind() const override { return TAttachableFrameKind::Journal; }
  bool Persistent() const { return FPersistent; }
  TAutoreportJournal& AutoreportJournal() { return *FAutoreportJournal; }

  // The period's ends as the window's edits hold them (local date-times).
  TDateTime StartDateTime() const { return FStartDateTime; }
  TDateTime EndDateTime() const { return FEndDateTime; }
  void SetPeriod(TDateTime aStart, TDateTime aEnd);

  // The settings menu and the filters. The two sort items are one radio group: setting one
  // clears the other, and neither can be cleared on its own.
  bool InfoSeverity = true;
  bool WarningSeverity = true;
  bool ErrorSeverity = true;
  bool AutoResizeColumns = false;
  std::string SourceFilter;
  std::string UserFilter;
  std::string TextFilter;
  bool Ascending() const { return FAscending; }
  bool Descending() const { return !FAscending; }
  void SetAscending(bool aAscending) { FAscending = aAscending; }
  // Widths of the date/time, source, user and text columns.
  std::array<double, 4> ColumnsWidth{150, 200, 120, 300};

  // Reads the period's events (both ends included, equal times in insertion order), then shows.
  // Database errors propagate; the rows shown before stay.
  void UpdateTable();
  // The in-memory pass: order, type and filters over the events read.
  void ShowTable();
  bool Open() const { return FOpen; }
  // The events read by the last update, oldest first.
  const std::vector<TEvent>& Events() const { return FEvents; }
  // Rows shown, and the event behind a shown row.
  size_t RowCount() const { return FRowPositions.size(); }
  const TEvent& RowEvent(size_t aRow) const { return FEvents[FRowPositions[aRow]]; }
  // The grid's cell text; the severity column gives the glyph index as decimal text. aZone: the
  // zone of the events' local times, read once for many rows (none: the system's now).
  std::string CellText(TJournalColumn aColumn, size_t aRow, TLocalTimeZone* aZone = nullptr);
  static int SeverityGlyph(int aSeverity);
  static std::string ColumnHeader(TJournalColumn aColumn);
  // The user column shows only while users exist.
  static bool UserColumnVisible();
  // "<объект удалён>" for a GUID nothing in the configuration has.
  std::string EventSourceName(const TGUID& aSource);
  std::string HeaderText(const TUser* aUser) const;

  // What the exports read: the window as it shows now.
  TTableExport Snapshot(const TUser* aUser);
  std::string SaveJournalTXT(const TUser* aUser);
  std::string SaveJournalCSV(const TUser* aUser);
  TMemoryStream SaveJournalPDF(const TUser* aUser);
  void SaveJournalTXT(const std::string& aFile, const TUser* aUser);
  void SaveJournalCSV(const std::string& aFile, const TUser* aUser);
  void SaveJournalPDF(const std::string& aFile, const TUser* aUser);
  void ExportJournalHTMForWebInterface(std::vector<std::string>& aStringList);
  void UpdateJournalFromWebInterface(TDateTime aStart, TDateTime aEnd);
  void UpdateJournalFromAutoreport(TDateTime aStart, TDateTime aEnd);

  // The update button: the right to view the journal and, in a persistent window, access to it.
  void ExecuteUpdate();
  void AssertPermissionAndObjectIfPersistent(TUserPermission aPermission) const;
  // A settings change of a persistent window: saved and journalled with aComment.
  void SettingsChanged(const std::string& aComment);

  // The widths rule: every text column gets (grid − glyph − 18 − (2a + 1)) / a.
  static double AutoResizeWidth(double aGridWidth, double aGlyphWidth, bool aGlyphVisible, int aVisibleColumns);

  static std::string ConfigDirectory();
  std::string ConfigFile() const;
  void SaveJournal() const;
  void LoadJournal(const std::string& aFile);
  void SaveAttachableFrameIfPersistent() const {
    if (FPersistent) SaveJournal();
  }

  bool AutoUpdate() const override { return false; }
  void UpdateFromAutoreport(int64_t aStartMs, int64_t aEndMs) override;
  void ExportAutoreport(TAutoreportFormat aFormat, std::ostream& aStream) override;

 private:
  const bool FPersistent;
  TGUID FGUID;
  std::string FCaption;
  TDateTime FStartDateTime = 0;
  TDateTime FEndDateTime = 0;
  bool FAscending = false;
  bool FOpen = false;
  std::vector<TEvent> FEvents;
  std::vector<uint32_t> FRowPositions;
  std::unordered_map<TGUID, std::string> FSources;
  std::unique_ptr<TAutoreportJournal> FAutoreportJournal;
};

using TJournalFrameRef = std::shared_ptr<TJournalFrame>;

// The application's journal windows, in creation order.
TJournalFrameRef CreateJournalFrame(bool aPersistent);
void FreeJournalFrame(const TJournalFrame* aFrame);
void FreeJournalFrames();
std::vector<TJournalFrameRef> JournalFrames();
// One persistent window per settings file of the folder named by a braced GUID and ".ini".
void LoadJournalFrames();

}  // namespace km
