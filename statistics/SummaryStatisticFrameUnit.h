#pragma once
// The summary windows without a screen: the chosen parameters and calculated views with their
// check states, the stored rows of every involved device merged by time into one memory table,
// the summary computed from it and its exports, the settings file in "summarystatistics" (per
// user and root object for a per-object window), and the live rows of auto-update mode. The
// desktop's view, the web server, the service and autoreports all read this. Main thread only.
#include "platform/ResourceString.h"
#include "statistics/StatisticTableFrameUnit.h"
#include "statistics/SummaryReportUnit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace km {

KM_RESOURCESTRING_EXTERN(SSummaryStatisticFrameCaption);
KM_RESOURCESTRING_EXTERN(SSummaryFileTimeChunkRefused);

class TSummaryStatisticFrame : public TStatisticTableFrame {
 public:
  static constexpr int64_t DefaultTimeChunk = 86400000;

  // "Сводка", today 00:00:00 – 23:59:59, a day's slices, a fresh GUID, no items.
  explicit TSummaryStatisticFrame(bool aPersistent);
  // A per-object window of a device, channel or parameter; its creator attaches the object.
  explicit TSummaryStatisticFrame(TVisualObject* aRootObject);
  ~TSummaryStatisticFrame() override;

  TAttachableFrameKind FrameKind() const override { return TAttachableFrameKind::SummaryStatistic; }
  TAutoreportSummary& AutoreportSummary() const { return static_cast<TAutoreportSummary&>(Autoreport()); }

  int64_t StartDataTimestamp() const { return FStartDataTimestamp; }
  int64_t EndDataTimestamp() const { return FEndDataTimestamp; }
  int64_t TimeChunk() const { return FTimeChunk; }
  void SetTimeChunk(int64_t aTimeChunk);
  // The slice length for the period [aStart, aEnd) (Unix ms). Raises ESummaryChunkError when the
  // computation refuses it; a length read from the window file (also as the web page rounds it to
  // whole seconds) is named there by the file, key and value, for the file is what to mend.
  int64_t TimeChunkFor(int64_t aStart, int64_t aEnd) const;
  // The chunk button's text.
  std::string TimeChunkButtonText() const { return TimeChunkText(FTimeChunk); }

  // The settings menu; the data types decide which rows count, so a change of them asks for a read.
  TSummarySettings Settings;
  // The two sort items of the settings, which a file may have both set.
  bool Ascending() const override { return Settings.Ascending; }
  bool Descending() const override { return Settings.Descending; }
  void SetAscending(bool aAscending) override {
    Settings.Ascending = aAscending;
    Settings.Descending = !aAscending;
  }
  // Either way the table and the memo are emptied and the period starts now.
  void SetAutoUpdateMode(bool aValue) override;

  void SetItemChecked(size_t aItem, bool aChecked) { FItems.at(aItem).Checked = aChecked; }
  std::vector<TParameter*> AttachedActiveParameters() const;

  // The summary of the period's stored rows of the checked parameters of every device, merged by
  // time, read piece by piece: the rows are never held whole. Raises ESummaryChunkError for a
  // slice length it refuses.
  void SummarizeStoredRows();
  // The summary of the live rows of auto-update mode. Raises as above.
  void SummarizeMemoryTable();
  // The items the computation reads: the checked parameters and views, a view calculated over
  // aDataset's current row (prepared at its first row).
  std::vector<TSummaryItem> SummaryItems(TStatisticDataset& aDataset) const;
  void ShowSummary();
  const TSQLiteTable& MemoryTable() const { return Table(); }
  const std::vector<TSummaryReport>& Summary() const { return FSummary; }
  const TSummaryLines& Memo() const { return FMemo; }
  // The update button: the right to view summaries (and access to a persistent window), then
  // the computation of the stored rows and the memo.
  void ExecuteUpdate() override;

  std::string SaveSummaryTXT(const TUser* aUser) { return ExportFile(TAutoreportFormat::TXT, aUser); }
  std::string SaveSummaryPDF(const TUser* aUser) { return ExportFile(TAutoreportFormat::PDF, aUser); }
  void ExportSummaryHTMForWebInterface(std::vector<std::string>& aStringList) const;
  // The web server's request: the root parameter's item checked, the period and slice length
  // given, then read, computed and shown.
  void UpdateSummaryFromWebInterface(TDateTime aStart, TDateTime aEnd, int64_t aTimeChunk);
  // The web server's file of the period, made in pieces from the stored rows: the period and slice
  // set as UpdateSummaryFromWebInterface sets them, without the computation, which what the window
  // shows then awaits (its figures of the period before go).
  void SetPeriodFromWebInterface(TDateTime aStart, TDateTime aEnd, int64_t aTimeChunk);
  // The export header of [aStart, aEnd] (Unix ms) for aUser.
  TSummaryLines ExportHeader(int64_t aStart, int64_t aEnd, const TUser* aUser) const;
  void UpdateSummaryFromAutoreport(TDateTime aStart, TDateTime aEnd);

  static std::string ConfigDirectory();
  void SaveSummaryStatistic() const { SaveStatisticFrame(); }
  void SaveSummaryStatistic(const std::string& aFile) const { SaveStatisticFrame(aFile); }
  void LoadSummaryStatistic(const std::string& aFile) { LoadStatisticFrame(aFile); }

  void UpdateFromWebInterface(TDateTime aStart, TDateTime aEnd, const TUser* aUser, int64_t aTimeChunk) override;
  void UpdatePeriodFromAutoreport(TDateTime aStart, TDateTime aEnd) override {
    UpdateSummaryFromAutoreport(aStart, aEnd);
  }
  // The period computed first by a window that has not (one waiting for its update).
  std::string ExportFile(TAutoreportFormat aFormat, const TUser* aUser) override;

 protected:
  bool OwnView(const TStatisticView& aView) const override;
  void AddParameterFields(TStatisticItem& aItem, const TParameter& aParameter) override;
  void ItemsChanged() override;
  void LiveRowsChanged() override;
  void LiveViewsStarting() override { PrepareViews(); }
  void SaveItem(TMemIniFile& aIni, const std::string& aSection, const TStatisticItem& aItem) const override;
  void LoadItem(const TMemIniFile& aIni, const std::string& aSection, TStatisticItem& aItem) override;
  void SaveSettings(TMemIniFile& aIni) const override;
  void LoadSettings(const TMemIniFile& aIni) override;

 private:
  TSummaryStatisticFrame(bool aPersistent, TVisualObject* aRootObject);
  TSummaryLines ExportHeader(const TUser* aUser) const;
  // A per-object window of a parameter takes that parameter whatever its settings say.
  void CheckRootParameterItem();
  // The web's slice length: the window file's, as the page rounds it to whole seconds, is still
  // the file's.
  void SetTimeChunkFromWebInterface(int64_t aTimeChunk);

  int64_t FStartDataTimestamp = 0;
  int64_t FEndDataTimestamp = 0;
  int64_t FTimeChunk = DefaultTimeChunk;
  // The window file the slice length was read from, and the value read, while the length is that
  // value (or, from the web, that value in whole seconds); empty otherwise.
  std::string FTimeChunkFile;
  int64_t FTimeChunkFileValue = 0;
  std::vector<TSummaryReport> FSummary;
  TSummaryLines FMemo;
  // FSummary is the computation of the window's period (or of its live rows); a window that took
  // a period without computing it computes it before an export.
  bool FSummarized = false;
  // A live step's computation was refused (and journalled) since the last one that was made.
  bool FLiveRefused = false;
};

// The item of a calculated view: calculated over aDataset's current row, prepared at its first.
TSummaryItem SummaryItemOfView(TStatisticDatasetView& aView, int aField, TStatisticDataset& aDataset);
// The TXT or PDF file of a summary's lines; raises for another format.
std::string SummaryFileBytes(TAutoreportFormat aFormat, const TSummaryLines& aHeader, const TSummaryLines& aMemo);

using TSummaryStatisticFrameRef = std::shared_ptr<TSummaryStatisticFrame>;

// The application's summary windows, in creation order.
TSummaryStatisticFrameRef CreateSummaryStatisticFrame(bool aPersistent);
void FreeSummaryStatisticFrame(const TSummaryStatisticFrame* aFrame);
void FreeSummaryStatisticFrames();
std::vector<TSummaryStatisticFrameRef> SummaryStatisticFrames();
// One persistent window per settings file of the folder named by a braced GUID and ".ini".
void LoadSummaryStatisticFrames();

}  // namespace km
