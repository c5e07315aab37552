#pragma once
// The summary windows without a screen: the chosen parameters and calculated views with their
// check states, the stored rows of every involved device merged by time into one memory table,
// the summary computed from it and its exports, the settings file in "summarystatistics" (per
// user and root object for a per-object window), and the live rows of auto-update mode. The
// desktop's view, the web server, the service and autoreports all read this. Main thread only.
#include "base/DateUtils.h"
#include "model/AttachableFrameInterfaceUnit.h"
#include "model/StatisticDatasetUnit.h"
#include "model/StatisticViewUnit.h"
#include "model/UserUnit.h"
#include "model/VisualDelegateUnit.h"
#include "platform/ResourceString.h"
#include "statistics/AutoreportWindowInterfaceUnit.h"
#include "statistics/SummaryReportUnit.h"
#include "statistics/WindowAutoreportUnit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km {

class TParameter;

KM_RESOURCESTRING_EXTERN(SSummaryStatisticFrameCaption);

class TSummaryStatisticFrame : public IAttachableFrame, public IVisualDelegate, public IAutoreportWindow {
 public:
  // A list item: a parameter or a calculated view, and its column of the memory table.
  struct TItem {
    TGUID GUID;
    TParameter* Parameter = nullptr;
    TStatisticViewSummary* View = nullptr;
    std::string Text;
    bool Checked = true;
    int Field = -1;
  };

  static constexpr int DataSourceField = 0;
  static constexpr int DataDateTimeField = 1;
  static constexpr int64_t DefaultTimeChunk = 86400000;

  // "Сводка", today 00:00:00 – 23:59:59, a day's slices, a fresh GUID, no items.
  explicit TSummaryStatisticFrame(bool aPersistent);
  // A per-object window of a device, channel or parameter; its creator attaches the object.
  explicit TSummaryStatisticFrame(TVisualObject* aRootObject);
  ~TSummaryStatisticFrame() override;
  TSummaryStatisticFrame(const TSummaryStatisticFrame&) = delete;
  TSummaryStatisticFrame& operator=(const TSummaryStatisticFrame&) = delete;

  TGUID GetGUID() const override { return FGUID; }
  TGUID GUID() const { return FGUID; }
  std::string Caption() const override { return FCaption; }
  void SetCaption(const std::string& aCaption) { FCaption = aCaption; }
  TAttachableFrameKind FrameKind() const override { return TAttachableFrameKind::SummaryStatistic; }
  bool Persistent() const { return FPersistent; }
  TVisualObject* RootObject() const { return FRootObject; }
  TAutoreportSummary& AutoreportSummary() { return *FAutoreportSummary; }
  // Told when a per-object window lost its last item: its screen closes it.
  std::function<void()> NonPersistentFrameBecameMeaninglessEvent;

  TDateTime StartDateTime() const { return FStartDateTime; }
  TDateTime EndDateTime() const { return FEndDateTime; }
  // A new period: the next update reads the rows again.
  void SetPeriod(TDateTime aStart, TDateTime aEnd);
  int64_t StartDataTimestamp() const { return FStartDataTimestamp; }
  int64_t EndDataTimestamp() const { return FEndDataTimestamp; }
  int64_t TimeChunk() const { return FTimeChunk; }
  void SetTimeChunk(int64_t aTimeChunk) { FTimeChunk = aTimeChunk; }
  // The chunk button's text.
  std::string TimeChunkButtonText() const { return TimeChunkText(FTimeChunk); }

  // The settings menu; the data types decide which rows count, so a change of them asks for a read.
  TSummarySettings Settings;
  std::string Comment;
  int64_t AutoupdateSlidingFrame = DefaultTimeChunk;
  bool AutoUpdateMode() const { return FAutoUpdateMode; }
  // Either way the table and the memo are emptied and the period starts now.
  void SetAutoUpdateMode(bool aValue);
  bool MemoryTableUpdateRequired() const { return FMemoryTableUpdateRequired; }
  void SetMemoryTableUpdateRequired() { FMemoryTableUpdateRequired = true; }

  // IVisualDelegate: a device attaches every parameter of every channel, a channel its
  // parameters, a parameter itself; Update is the live step of auto-update mode.
  void Attach(TVisualObject* aObject) override;
  void Update(TVisualObject* aObject) override;
  void Deattach(TVisualObject* aObject) override;
  void RemoveForever(TVisualObject* aObject) override;
  TStatisticViewSummary* AddStatisticView(std::unique_ptr<TStatisticViewSummary> aView);
  void DeattachStatisticView(TStatisticViewSummary* aView);
  // The view's settings were edited: its item text again, and a read at the next update.
  void StatisticViewChanged(TStatisticViewSummary& aView);
  const std::vector<std::unique_ptr<TStatisticViewSummary>>& StatisticViews() const { return FStatisticViews; }

  const std::vector<TItem>& Items() const { return FItems; }
  void SetItemChecked(size_t aItem, bool aChecked) { FItems.at(aItem).Checked = aChecked; }
  // New item order, given as their GUIDs; items not named keep their order after them.
  void SetItemsOrder(const std::vector<TGUID>& aOrder);
  std::vector<TParameter*> AttachedParameters() const;
  std::vector<TParameter*> AttachedActiveParameters() const;

  // Reads the period's stored rows of the checked parameters of every device, merged by time.
  void UpdateMemoryTable();
  // Raises ESummaryChunkError for a slice length it refuses.
  void SummarizeMemoryTable();
  void ShowSummary();
  const TSQLiteTable& MemoryTable() const { return FMemoryTable.Table(); }
  const std::vector<TSummaryReport>& Summary() const { return FSummary; }
  const TSummaryLines& Memo() const { return FMemo; }
  // The update button: the right to view summaries (and access to a persistent window), then
  // a read when one is due, the computation and the memo.
  void ExecuteUpdate();
  // A settings change: saved, and journalled with aComment in a persistent window.
  void SettingsChanged(const std::string& aComment);
  void AssertPermissionAndObjectIfPersistent(TUserPermission aPermission) const;

  std::string SaveSummaryTXT(const TUser* aUser) const;
  TMemoryStream SaveSummaryPDF(const TUser* aUser) const;
  void SaveSummaryTXT(const std::string& aFile, const TUser* aUser) const;
  void SaveSummaryPDF(const std::string& aFile, const TUser* aUser) const;
  void ExportSummaryHTMForWebInterface(std::vector<std::string>& aStringList) const;
  // The web server's request: the root parameter's item checked, the period and slice length
  // given, then read, computed and shown.
  void UpdateSummaryFromWebInterface(TDateTime aStart, TDateTime aEnd, int64_t aTimeChunk);
  void UpdateSummaryFromAutoreport(TDateTime aStart, TDateTime aEnd);

  static std::string ConfigDirectory();
  std::string ConfigFile() const;
  // Per user and root object; empty without a user or a root object.
  std::string NonPersistentFrameConfigFile(const TUser* aUser) const;
  void SaveSummaryStatistic() const;
  void SaveSummaryStatistic(const std::string& aFile) const;
  void LoadSummaryStatistic(const std::string& aFile);

  bool AutoUpdate() const override { return FAutoUpdateMode; }
  void UpdateFromAutoreport(int64_t aStartMs, int64_t aEndMs) override;
  void ExportAutoreport(TAutoreportFormat aFormat, std::ostream& aStream) override;

 private:
  void AttachParameter(TParameter& aParameter);
  void DeattachParameter(TParameter* aParameter);
  TItem& ViewItem(TStatisticViewSummary& aView);
  TItem* FindItem(const TGUID& aGUID);
  int AddField(const std::string& aName, const std::string& aType);
  void RemoveField(int aField);
  void PrepareViews();
  void BecameMeaninglessIfEmpty();
  TSummaryLines ExportHeader(const TUser* aUser) const;

  const bool FPersistent;
  TGUID FGUID;
  std::string FCaption;
  TVisualObject* FRootObject = nullptr;
  TDateTime FStartDateTime = 0;
  TDateTime FEndDateTime = 0;
  int64_t FStartDataTimestamp = 0;
  int64_t FEndDataTimestamp = 0;
  int64_t FTimeChunk = DefaultTimeChunk;
  bool FAutoUpdateMode = false;
  bool FMemoryTableUpdateRequired = true;
  bool FDestroying = false;
  std::vector<TItem> FItems;
  std::vector<std::unique_ptr<TStatisticViewSummary>> FStatisticViews;
  TStatisticDataset FMemoryTable;
  std::vector<TSummaryReport> FSummary;
  TSummaryLines FMemo;
  std::unique_ptr<TAutoreportSummary> FAutoreportSummary;
};

using TSummaryStatisticFrameRef = std::shared_ptr<TSummaryStatisticFrame>;

// The application's summary windows, in creation order.
TSummaryStatisticFrameRef CreateSummaryStatisticFrame(bool aPersistent);
void FreeSummaryStatisticFrame(const TSummaryStatisticFrame* aFrame);
void FreeSummaryStatisticFrames();
std::vector<TSummaryStatisticFrameRef> SummaryStatisticFrames();
// One persistent window per settings file of the folder named by a braced GUID and ".ini".
void LoadSummaryStatisticFrames();

}  // namespace km
