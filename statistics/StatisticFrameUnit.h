#pragma once
// What the chart, grid, summary and journal windows share without a screen: identity, caption,
// the root object of a per-object window, the period, the size the window had on screen, the
// rights asked of a persistent window, the settings file (section "AttachableFrame", the kind's
// sections, the autoreport) in the kind's folder or per user and root object, the autoreport, the
// web server's and the autoreport's way in, the events a screen follows, and each kind's list of
// windows. A kind adds its sections, its reading of the period and its exports; the desktop's
// views, the web server, the service and autoreports all read the kinds through this.
// Main thread only.
#include "base/DateUtils.h"
#include "base/IniFilesClassHelperUnit.h"
#include "base/StringUtils.h"
#include "model/AttachableFrameInterfaceUnit.h"
#include "model/DocumentListUnit.h"
#include "model/StatisticViewUnit.h"
#include "model/UserUnit.h"
#include "model/WindowFilesUnit.h"
#include "platform/ResourceString.h"
#include "statistics/AutoreportWindowInterfaceUnit.h"
#include "statistics/WindowAutoreportUnit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km {

class TParameter;
class TVisualObject;

KM_RESOURCESTRING_EXTERN(SNoDataForPeriod);

// The windows' date-time format, in their cells and export headers.
inline constexpr const char* StatisticDateTimeFormat = "dd.mm.yyyy hh:nn:ss";
// A stored time (Unix ms) as local date-time text, to the nearest second. aZone: the zone read
// once for many times (none: the system's now).
std::string StatisticTimeText(int64_t aUnixMs, TLocalTimeZone* aZone = nullptr);
// The export header's line naming aUser, who made it now.
std::string ReportCreatedByLine(const TUser& aUser);
// The export header's line of a period without data, with the period's ends (local date-times).
std::string NoDataForPeriodLine(TDateTime aStart, TDateTime aEnd);

// The tool-bar buttons of a window that glow to show the operator what to press next.
struct TStatisticGlows {
  // The update button: what the window shows waits for a read.
  bool Update = false;
  // The add button: nothing to show is attached yet.
  bool Add = false;
  bool operator==(const TStatisticGlows&) const = default;
};

// The update button glows while a read is awaited (something that changes what it would show
// happened since the last read) and it can be pressed, that is out of auto-update mode; the add
// button while no parameter is attached (a calculated view alone shows nothing).
TStatisticGlows StatisticGlows(bool aReadAwaited, bool aAutoUpdate, bool aParameterAttached);

class TStatisticFrame : public IAttachableFrame, public IAutoreportWindow {
 public:
  ~TStatisticFrame() override;
  TStatisticFrame(const TStatisticFrame&) = delete;
  TStatisticFrame& operator=(const TStatisticFrame&) = delete;

  TGUID GetGUID() const override { return FGUID; }
  TGUID GUID() const { return FGUID; }
  std::string Caption() const override { return FCaption; }
  void SetCaption(const std::string& aCaption) { FCaption = aCaption; }
  bool Persistent() const { return FPersistent; }
  // The device, channel or parameter of a per-object window; null for a persistent one.
  TVisualObject* RootObject() const { return FRootObject; }
  // The size the window had on screen (or in its file), which its screen takes.
  double Width() const { return FWidth; }
  double Height() const { return FHeight; }
  void SetSize(double aWidth, double aHeight) {
    FWidth = aWidth;
    FHeight = aHeight;
  }

  // The period's ends as the window's edits hold them (local date-times).
  TDateTime StartDateTime() const { return FStartDateTime; }
  TDateTime EndDateTime() const { return FEndDateTime; }
  virtual void SetPeriod(TDateTime aStart, TDateTime aEnd);
  // The export header's line of a period without data, with the period's ends.
  std::string NoDataForPeriodLine() const;

  // The sort items of the windows that list rows, one radio group: newest first at first.
  virtual bool Ascending() const { return FAscending; }
  virtual bool Descending() const { return !FAscending; }
  virtual void SetAscending(bool aAscending) { FAscending = aAscending; }

  // The tool bar's glows now (StatisticGlows).
  TStatisticGlows Glows() const;
  bool UpdateGlowing() const { return Glows().Update; }
  // A change that asks for a read (true: objects attached or detached, a setting that changes
  // what an update shows), or a read asked for (false: the update button, the web server, an
  // autoreport of a table, the auto-update toggle). A change in auto-update mode, where the
  // update button cannot be pressed, asks nothing.
  void SetUpdateGlowing(bool aValue) { FUpdateGlow = aValue && !AutoUpdate(); }

  TWindowAutoreport& Autoreport() const { return *FAutoreport; }

  // A per-object window lost its last object: its screen closes it.
  std::function<void()> NonPersistentFrameBecameMeaninglessEvent;
  // What the window shows changed without a command of its screen (a live poll, a read for the
  // web server or an autoreport): the screen shows it again.
  std::function<void()> ChangedEvent;
  // The window took a period (SetPeriod): the screen's period edits show it at once.
  std::function<void()> PeriodChangedEvent;

  // True for a per-object window; for a persistent one, the logged user holds the right and may
  // reach the window.
  bool PermissionAndObjectIfPersistent(TUserPermission aPermission) const;
  // In a persistent window the right, then access to the window (named by its caption).
  void AssertPermissionAndObjectIfPersistent(TUserPermission aPermission) const;

  // The kind's folder below the configuration folder, made when missing.
  std::string KindConfigDirectory() const;
  std::string ConfigFile() const;
  // <kind folder>/<user GUID>/<root object GUID>.ini, the user's folder made; empty without a
  // user or a root object.
  std::string NonPersistentFrameConfigFile(const TUser* aUser) const;
  // Into ConfigFile, or the logged user's file of a per-object window (none without one).
  void SaveStatisticFrame() const;
  // Clears aFile and writes the window into it (SaveToIni).
  void SaveStatisticFrame(const std::string& aFile) const;
  // Reads a settings file (LoadFromIni); a file that does not exist changes nothing.
  void LoadStatisticFrame(const std::string& aFile);
  // The whole file: cleared, then "AttachableFrame", the kind's sections and "Autoreport0".
  void SaveToIni(TMemIniFile& aIniFile) const;
  void LoadFromIni(const TMemIniFile& aIniFile);
  // A settings change: saved, and journalled with aComment in a persistent window.
  void SettingsChanged(const std::string& aComment);
  // Takes aFrame's whole settings file (a window of the same items, views and settings that
  // reads for itself, apart from aFrame): its autoreport stays off, and what aFrame's file had
  // wrong, which aFrame journalled, is not journalled again.
  void TakeSettingsOf(const TStatisticFrame& aFrame);

  // The update button: the right to view the kind (and access to a persistent window), then a
  // read of the period.
  virtual void ExecuteUpdate() = 0;
  // The web server's request for the period (local date-times), as aUser; a summary also takes
  // the slice length.
  virtual void UpdateFromWebInterface(TDateTime aStart, TDateTime aEnd, const TUser* aUser, int64_t aTimeChunk) = 0;
  // The autoreport's read of the period (local date-times).
  virtual void UpdatePeriodFromAutoreport(TDateTime aStart, TDateTime aEnd) = 0;
  // An export of what the window shows, as aUser (none: no user line); raises for a format the
  // kind does not make.
  virtual std::string ExportFile(TAutoreportFormat aFormat, const TUser* aUser) = 0;
  // After a file request: lets go of what was read only for the file (nothing by default).
  virtual void ReleaseExportedData() {}
  // The same written into aFile whole.
  void ExportToFile(TAutoreportFormat aFormat, const std::string& aFile, const TUser* aUser);

  // IAutoreportWindow
  void UpdateFromAutoreport(int64_t aStartMs, int64_t aEndMs) override;
  void ExportAutoreport(TAutoreportFormat aFormat, std::ostream& aStream) override;

 protected:
  // Caption aCaption, period today 00:00:00 – 23:59:59, a fresh GUID; the kind's folder, and the
  // size its screen is designed at.
  TStatisticFrame(bool aPersistent, TVisualObject* aRootObject, const TResourceString& aCaption, std::string aFolder,
                  double aWidth, double aHeight);
  void SetAutoreport(std::unique_ptr<TWindowAutoreport> aAutoreport) { FAutoreport = std::move(aAutoreport); }
  // The kind's sections, between "AttachableFrame" and "Autoreport0".
  virtual void SaveSettings(TMemIniFile& aIniFile) const = 0;
  virtual void LoadSettings(const TMemIniFile& aIniFile) = 0;
  // After the whole file was read.
  virtual void SettingsLoaded() {}
  // A kind with an add button: whether a parameter is attached.
  virtual bool ParameterAttached() const { return true; }
  void Changed() const;
  // A per-object window left without objects tells, unless it is being destroyed.
  void BecameMeaninglessIfEmpty(bool aEmpty) const;
  // The keys "Ascending" and "Descending" of aSection; a file with both or neither set keeps the
  // order as it was, so the radio group never empties.
  void WriteSortKeys(TMemIniFile& aIniFile, const char* aSection) const;
  void ReadSortKeys(const TMemIniFile& aIniFile, const char* aSection);
  // A span key (ms) as the time-span dialog could have set it: a value outside is taken as the
  // nearest allowed one, and the journal names the file and the key, once per reading, so that
  // no period computed from it can overflow.
  int64_t ReadTimeSpanKey(const TMemIniFile& aIniFile, const char* aSection, const char* aKey, int64_t aDefault) const;
  // A damaged view section of the file (LoadStatisticViewSections), journalled once as the
  // window's error; answers aKept, whether the view stays as read so far or is passed over.
  bool StatisticViewDamaged(const std::string& aSection, const std::string& aReason, bool aKept) const;
  // Set first by a kind's destructor: its objects leave without telling.
  bool FDestroying = false;

 private:
  const bool FPersistent;
  TVisualObject* FRootObject;
  // Kept apart from the object, which may be freed before the window.
  TGUID FRootObjectGUID;
  TGUID FGUID;
  std::string FCaption;
  std::string FFolder;
  double FWidth;
  double FHeight;
  TDateTime FStartDateTime = 0;
  TDateTime FEndDateTime = 0;
  bool FAscending = false;
  bool FUpdateGlow = false;
  // Taking another window's settings (TakeSettingsOf).
  bool FTakingSettings = false;
  std::unique_ptr<TWindowAutoreport> FAutoreport;
};

// The parameters a device (of every channel), a channel or a parameter stands for.
std::vector<TParameter*> ParametersOf(TVisualObject* aObject);
// How a window names a parameter it shows: in a persistent window its short path and short name,
// in a per-object one its label.
std::string ParameterItemText(const TParameter& aParameter, bool aPersistent);
// The caption of a per-object window of a kind whose word is aWord: "%s: %s" of the word and a
// device's name, "%s: %s%s" of the word, the short path and a channel's name or a parameter's
// short name.
std::string ObjectWindowCaption(const std::string& aWord, TVisualObject& aObject);
// Local date-time → UTC Unix seconds × 1000 (the period's ends as the queries take them).
int64_t PeriodBoundMs(TDateTime aLocal);

// The sections "StatisticView%d" from 0 until one is missing: a section naming a registered class
// of the family TView (that aAccepts, when given) makes a view, loaded from it and appended to
// aViews; any other section is skipped. A section whose reading raises, or that holds a value
// that cannot be read as what it names (a GUID or a number that is none), is damaged: aDamaged
// hears of it with the section and the reason and answers whether the view stays as read so far;
// without aDamaged a raised failure propagates and an unreadable value is taken as its default.
template <class TView>
void LoadStatisticViewSections(
    const TMemIniFile& aIni, std::vector<std::unique_ptr<TView>>& aViews,
    const std::function<bool(const TView&)>& aAccepts = {},
    const std::function<bool(const std::string& aSection, const std::string& aReason)>& aDamaged = {}) {
  for (int i = 0;; ++i) {
    const std::string section = Format("StatisticView%d", i);
    if (!aIni.SectionExists(section)) break;
    const TGUID identifier = TryStringToGUID(aIni.ReadString(section, "Identifier", "")).value_or(TGUID::Empty());
    const TStatisticViewClass* viewClass = FindStatisticViewClass(identifier);
    if (!viewClass) continue;
    std::unique_ptr<TStatisticView> view = viewClass->Create();
    auto* typed = dynamic_cast<TView*>(view.get());
    if (!typed || (aAccepts && !aAccepts(*typed))) continue;
    view.release();
    std::unique_ptr<TView> owned(typed);
    std::string reason;
    const size_t unreadableBefore = aIni.UnreadableValues().size();
    try {
      typed->LoadStatisticView(aIni, section);
    } catch (const std::exception& e) {
      if (!aDamaged) throw;
      reason = e.what();
    }
    const auto& unreadable = aIni.UnreadableValues();
    for (size_t u = unreadableBefore; reason.empty() && aDamaged && u < unreadable.size(); ++u)
      if (unreadable[u].Section == section)
        reason = Format("%s=\"%s\"", unreadable[u].Name.c_str(), unreadable[u].Value.c_str());
    if (!reason.empty() && !aDamaged(section, reason)) continue;
    aViews.push_back(std::move(owned));
  }
}

// A Boolean key of a window's section and the field of T it keeps.
template <class T>
struct TBoolKey {
  const char* Key;
  bool T::*Field;
};

// The keys in the table's order, each with its field.
template <class T, size_t N>
void WriteBoolKeys(TMemIniFile& aIni, const char* aSection, const T& aObject, const TBoolKey<T> (&aKeys)[N]) {
  for (const TBoolKey<T>& key : aKeys) aIni.WriteBool(aSection, key.Key, aObject.*key.Field);
}

// Each key into its field, the field's value being the default.
template <class T, size_t N>
void ReadBoolKeys(const TMemIniFile& aIni, const char* aSection, T& aObject, const TBoolKey<T> (&aKeys)[N]) {
  for (const TBoolKey<T>& key : aKeys) aObject.*key.Field = aIni.ReadBool(aSection, key.Key, aObject.*key.Field);
}

// A per-object window of aObject: attached, aUser's settings file loaded when there is one, and
// captioned by the kind's word and the object.
template <class TFrame>
std::shared_ptr<TFrame> CreateObjectWindow(TVisualObject& aObject, const TUser* aUser) {
  auto frame = std::make_shared<TFrame>(&aObject);
  const std::string caption = ObjectWindowCaption(frame->Caption(), aObject);
  frame->Attach(&aObject);
  frame->LoadStatisticFrame(frame->NonPersistentFrameConfigFile(aUser));
  frame->SetCaption(caption);
  return frame;
}

// Writes the views into "StatisticView0", "StatisticView1", … in list order.
template <class TView>
void SaveStatisticViewSections(TMemIniFile& aIni, const std::vector<std::unique_ptr<TView>>& aViews) {
  for (size_t i = 0; i < aViews.size(); ++i) aViews[i]->SaveStatisticView(aIni, Format("StatisticView%zu", i));
}

// The windows of one kind, in creation order, named to the users' object rights by aKind.
template <class TFrame>
class TStatisticFrames {
 public:
  explicit TStatisticFrames(const char* aKind) : FKind(aKind) {}
  std::shared_ptr<TFrame> Add(std::shared_ptr<TFrame> aFrame) { return FList.Add(std::move(aFrame)); }
  void Remove(const TFrame* aFrame) { FList.Remove(aFrame); }
  void Clear() { FList.Clear(); }
  std::vector<std::shared_ptr<TFrame>> Snapshot() const { return FList.Snapshot(); }
  // One persistent window per settings file of the kind's folder named by a braced GUID.
  void Load(const std::string& aFolder) {
    LoadWindowFiles(
        aFolder, [this] { return Add(std::make_shared<TFrame>(true)); }, &TStatisticFrame::LoadFromIni,
        [this](const TFrame* aFrame) { Remove(aFrame); });
  }
  // The persistent windows, for the users' object rights.
  void RegisterWindows() {
    RegisterPersistentWindowsSource(FKind, [this] {
      std::vector<TPersistentWindow> windows;
      for (const std::shared_ptr<TFrame>& frame : Snapshot())
        if (frame->Persistent()) windows.push_back({frame->GUID(), frame->Caption()});
      return windows;
    });
  }

 private:
  const char* FKind;
  TDocumentList<TFrame> FList;
};

}  // namespace km
