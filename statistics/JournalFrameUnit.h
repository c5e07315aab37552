#pragma once
// The journal windows without a screen: the events of a period read from the journal database
// with one query, filtered in memory by event type and by case-insensitive parts of the source,
// user and text, ordered by time; the settings file in "journals", the exports and the
// autoreport. The desktop's view, the web server, the service and autoreports all read this.
// Runs on the main thread.
#include "platform/ResourceString.h"
#include "statistics/StatisticFrameUnit.h"
#include "statistics/TableExportUnit.h"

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

enum class TJournalColumn { Severity, DateTime, Source, User, Text };
constexpr int JournalColumnCount = 5;

class TJournalFrame : public TStatisticFrame {
 public:
  // One event as the query read it.
  struct TEvent {
    int64_t DateTime = 0;
    int Severity = 0;
    TGUID Source;
    TGUID User;
    std::string Text;
  };

  // "Журнал событий", today as the period, every event type, newest first, a fresh GUID.
  explicit TJournalFrame(bool aPersistent);
  ~TJournalFrame() override;

  TAttachableFrameKind FrameKind() const override { return TAttachableFrameKind::Journal; }
  TAutoreportJournal& AutoreportJournal() const { return static_cast<TAutoreportJournal&>(Autoreport()); }

  // The settings menu and the filters. The two sort items are one radio group: setting one
  // clears the other, and neither can be cleared on its own.
  bool InfoSeverity = true;
  bool WarningSeverity = true;
  bool ErrorSeverity = true;
  bool AutoResizeColumns = false;
  std::string SourceFilter;
  std::string UserFilter;
  std::string TextFilter;
  // Widths of the date/time, source, user and text columns: equal shares of the window's design
  // width until the window is first shown or its file gives them.
  std::array<double, 4> ColumnsWidth{};
  // Equal shares of a grid aGridWidth wide, as "AutoResizeColumns" would give, made once: when the
  // window first has its real size. A window whose file gave widths keeps them. A persistent
  // window's file is written with the shares (a failure is journalled, never raised: the screen
  // calls this while showing). True when the shares were made now.
  bool ShareColumnsWidthOnce(double aGridWidth);

  // Reads the period's events (both ends included, equal times in insertion order), then shows.
  // Database errors propagate; the rows shown before stay.
  void UpdateTable();
  // The in-memory pass: order, type and filters over the events read.
  void ShowTable();
  // Lets go of the events read for the file and of their memory; the next update reads again.
  void ReleaseExportedData() override;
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
  std::string SaveJournalTXT(const TUser* aUser) { return ExportFile(TAutoreportFormat::TXT, aUser); }
  std::string SaveJournalCSV(const TUser* aUser) { return ExportFile(TAutoreportFormat::CSV, aUser); }
  std::string SaveJournalPDF(const TUser* aUser) { return ExportFile(TAutoreportFormat::PDF, aUser); }
  void ExportJournalHTMForWebInterface(std::vector<std::string>& aStringList);
  void UpdateJournalFromWebInterface(TDateTime aStart, TDateTime aEnd);
  void UpdateJournalFromAutoreport(TDateTime aStart, TDateTime aEnd);

  // The update button: the right to view the journal and, in a persistent window, access to it.
  void ExecuteUpdate() override;

  // The widths rule: every text column gets (grid − glyph − 18 − (2a + 1)) / a.
  static double AutoResizeWidth(double aGridWidth, double aGlyphWidth, bool aGlyphVisible, int aVisibleColumns);

  static std::string ConfigDirectory();
  void SaveJournal() const { SaveStatisticFrame(); }
  void LoadJournal(const std::string& aFile) { LoadStatisticFrame(aFile); }

  bool AutoUpdate() const override { return false; }
  void UpdateFromWebInterface(TDateTime aStart, TDateTime aEnd, const TUser* aUser, int64_t aTimeChunk) override;
  void UpdatePeriodFromAutoreport(TDateTime aStart, TDateTime aEnd) override {
    UpdateJournalFromAutoreport(aStart, aEnd);
  }
  std::string ExportFile(TAutoreportFormat aFormat, const TUser* aUser) override;

 protected:
  void SaveSettings(TMemIniFile& aIni) const override;
  void LoadSettings(const TMemIniFile& aIni) override;

 private:
  void ShareColumnsWidth(double aGridWidth);

  bool FOpen = false;
  std::vector<TEvent> FEvents;
  std::vector<uint32_t> FRowPositions;
  std::unordered_map<TGUID, std::string> FSources;
  // The widths were shared at a real size or read from the file.
  bool FColumnsWidthSettled = false;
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
