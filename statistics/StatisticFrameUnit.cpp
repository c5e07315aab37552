/*
 * Keeps what the statistics windows have in common and moves it to and from ini files. SaveToIni
 * and LoadFromIni put a kind's own SaveSettings and LoadSettings between the common section and
 * the autoreport; saving after a settings change, reading a file and copying another window's
 * settings in memory all pass through this pair. The constructor leaves the autoreport unset, so a
 * kind has to hand one over with SetAutoreport before its first save or load. The free functions
 * turn objects, times and periods into parameter lists, texts and query bounds.
 */
#include "statistics/StatisticFrameUnit.h"

#include "base/LanguageManagerUnit.h"
#include "base/WholeSecondsUnit.h"
#include "model/ChannelUnit.h"
#include "model/DeviceUnit.h"
#include "model/JournalUnit.h"
#include "model/ParameterUnit.h"
#include "platform/ConfigurationFolder.h"
#include "statistics/InputDialogRulesUnit.h"
#include "statistics/TableExportUnit.h"

#include <filesystem>
#include <ostream>

namespace km {

KM_RESOURCESTRING(SNoDataForPeriod, "нет данных за выбранный период %s - %s");
KM_RESOURCESTRING(SStatisticViewDamagedKept, "представление [%s] повреждено (%s), оставлено как прочитано");
KM_RESOURCESTRING(SStatisticViewDamagedSkipped,
                  "представление [%s] повреждено (%s) и пропущено, в файле оно сохраняется как прочитано");
KM_RESOURCESTRING(SWindowFileSpanOutOfRange,
                  "Файл окна \"%s\": значение [%s] %s=\"%d\" вне пределов 0..%d мс, взято %d");

namespace {

// Both names are part of the saved files: under a changed name the values of an existing file
// would no longer be found, and the window would keep its defaults.
constexpr const char* kFrameSection = "AttachableFrame";
constexpr const char* kAutoreportSection = "Autoreport0";

}  // namespace

TStatisticFrame::TStatisticFrame(bool aPersistent, TVisualObject* aRootObject, const TResourceString& aCaption,
                                 std::string aFolder, double aWidth, double aHeight)
    : FPersistent(aPersistent),
      FRootObject(aRootObject),
      FRootObjectGUID(aRootObject ? aRootObject->GetGUID() : TGUID::Empty()),
      FGUID(TGUID::NewGUID()),
      FCaption(LoadResString(aCaption)),
      FFolder(std::move(aFolder)),
      FWidth(aWidth),
      FHeight(aHeight) {
  const TDateTime today = DateOf(Now());
  FStartDateTime = today;
  FEndDateTime = today + EncodeTime(23, 59, 59, 0);
}

TStatisticGlows StatisticGlows(bool aReadAwaited, bool aAutoUpdate, bool aParameterAttached) {
  return {.Update = aReadAwaited && !aAutoUpdate, .Add = !aParameterAttached};
}

// SetUpdateGlowing already refuses a request in auto-update mode, but the mode can be switched on
// after the flag was set, so it is tested here again.
TStatisticGlows TStatisticFrame::Glows() const {
  return StatisticGlows(FUpdateGlow, AutoUpdate(), ParameterAttached());
}

TStatisticFrame::~TStatisticFrame() = default;

void TStatisticFrame::SetPeriod(TDateTime aStart, TDateTime aEnd) {
  FStartDateTime = aStart;
  FEndDateTime = aEnd;
  // Raised after both ends are stored, so a listener that reads the period back gets the new pair.
  if (PeriodChangedEvent) PeriodChangedEvent();
}

std::string TStatisticFrame::NoDataForPeriodLine() const {
  // The qualification is needed: inside the class the member of the same name hides the free
  // function, and the call would not compile.
  return km::NoDataForPeriodLine(FStartDateTime, FEndDateTime);
}

std::string NoDataForPeriodLine(TDateTime aStart, TDateTime aEnd) {
  return LoadResStringFormat(SNoDataForPeriod, {FormatDateTime(StatisticDateTimeFormat, aStart),
                                                FormatDateTime(StatisticDateTimeFormat, aEnd)});
}

bool TStatisticFrame::PermissionAndObjectIfPersistent(TUserPermission aPermission) const {
  if (!FPersistent) return true;
  return UserPermissionPresent(aPermission) && UserObjectAccessible(FGUID);
}

void TStatisticFrame::AssertPermissionAndObjectIfPersistent(TUserPermission aPermission) const {
  if (!FPersistent) return;
  // The order decides what the user is told: without the right, the refusal comes before the
  // window's caption is mentioned.
  AssertUserPermission(aPermission);
  AssertUserObjectAccessible(FGUID, FCaption);
}

std::string TStatisticFrame::KindConfigDirectory() const { return ConfigurationSubdirectory(FFolder); }

std::string TStatisticFrame::ConfigFile() const {
  // The name follows FGUID, so a window that reads another GUID from a file also saves under that
  // GUID afterwards.
  return IncludeTrailingPathDelimiter(KindConfigDirectory()) + FGUID.ToString() + ".ini";
}

std::string TStatisticFrame::NonPersistentFrameConfigFile(const TUser* aUser) const {
  // Asks the GUID kept at construction, not FRootObject, so the path can still be built when the
  // object has been freed.
  if (!aUser || FRootObjectGUID.IsEmpty()) return {};
  const std::string folder = IncludeTrailingPathDelimiter(KindConfigDirectory()) + aUser->GUID().ToString();
  ForceDirectories(folder);
  return folder + "/" + FRootObjectGUID.ToString() + ".ini";
}

void TStatisticFrame::SaveStatisticFrame() const {
  if (FPersistent) return SaveStatisticFrame(ConfigFile());
  const TUserPtr user = LoggedUser();
  const std::string file = NonPersistentFrameConfigFile(user.get());
  if (!file.empty()) SaveStatisticFrame(file);
}

void TStatisticFrame::SaveStatisticFrame(const std::string& aFile) const {
  TMemIniFile ini(aFile);
  SaveToIni(ini);
  ini.UpdateFile();
}

void TStatisticFrame::LoadStatisticFrame(const std::string& aFile) {
  if (aFile.empty() || !std::filesystem::exists(aFile)) return;
  LoadFromIni(TMemIniFile(aFile));
}

void TStatisticFrame::SaveToIni(TMemIniFile& aIniFile) const {
  // Sections left from an earlier save would be read again: if a window with three views is saved
  // with two, an old "StatisticView2" would follow the new 0 and 1 and bring the third view back.
  aIniFile.Clear();
  aIniFile.WriteGUID(kFrameSection, "GUID", FGUID);
  aIniFile.WriteString(kFrameSection, "Caption", FCaption);
  aIniFile.WriteFloat(kFrameSection, "Width", FWidth);
  aIniFile.WriteFloat(kFrameSection, "Height", FHeight);
  SaveSettings(aIniFile);
  FAutoreport->SaveAutoreport(aIniFile, kAutoreportSection);
}

void TStatisticFrame::LoadFromIni(const TMemIniFile& aIniFile) {
  // Each default is the present value, so a key missing from the file leaves that part of the
  // window as it is.
  FGUID = aIniFile.ReadGUID(kFrameSection, "GUID", FGUID);
  FCaption = aIniFile.ReadString(kFrameSection, "Caption", FCaption);
  // A size no screen has is a damaged file, not a wish: the size stays.
  const double width = aIniFile.ReadFloat(kFrameSection, "Width", FWidth);
  const double height = aIniFile.ReadFloat(kFrameSection, "Height", FHeight);
  // Both sides are taken or neither: a width of 800 with a height of 0 changes nothing. A NaN
  // fails the comparisons too.
  if (width >= 1 && width <= 100000 && height >= 1 && height <= 100000) SetSize(width, height);
  LoadSettings(aIniFile);
  FAutoreport->LoadAutoreport(aIniFile, kAutoreportSection);
  SettingsLoaded();
}

void TStatisticFrame::TakeSettingsOf(const TStatisticFrame& aFrame) {
  TMemIniFile settings;
  aFrame.SaveToIni(settings);
  // What the settings refuse later (a slice too short for a period) names the window's own file.
  if (aFrame.Persistent()) settings.Rename(aFrame.ConfigFile(), false);
  FTakingSettings = true;
  // Clears the flag on leaving the scope, even when the load raises; a flag left set would silence
  // the journal about damaged views for good.
  struct TTaken {
    bool& Taking;
    ~TTaken() { Taking = false; }
  } taken{FTakingSettings};
  // This also takes over aFrame's GUID and caption, so ConfigFile and the access checks of a
  // persistent window then refer to aFrame's.
  LoadFromIni(settings);
  // Has to follow the load, which reads the autoreport's settings from aFrame and could switch it
  // on again.
  FAutoreport->SetActive(false);
}

void TStatisticFrame::SettingsChanged(const std::string& aComment) {
  SaveStatisticFrame();
  if (FPersistent && Journal) Journal->JournalAttachableFrameSettingsChanged(*this, aComment, LoggedUser().get());
}

void TStatisticFrame::ExportToFile(TAutoreportFormat aFormat, const std::string& aFile, const TUser* aUser) {
  // The export is complete before the file is touched: a format that ExportFile refuses raises
  // first, and an existing aFile stays as it was.
  WriteTableExportFile(aFile, ExportFile(aFormat, aUser));
}

void TStatisticFrame::UpdateFromAutoreport(int64_t aStartMs, int64_t aEndMs) {
  UpdatePeriodFromAutoreport(UnixMsToLocalDateTime(aStartMs), UnixMsToLocalDateTime(aEndMs));
}

void TStatisticFrame::ExportAutoreport(TAutoreportFormat aFormat, std::ostream& aStream) {
  const std::string bytes = ExportFile(aFormat, nullptr);
  aStream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TStatisticFrame::Changed() const {
  if (ChangedEvent) ChangedEvent();
}

void TStatisticFrame::BecameMeaninglessIfEmpty(bool aEmpty) const {
  if (aEmpty && !FDestroying && !FPersistent && NonPersistentFrameBecameMeaninglessEvent)
    NonPersistentFrameBecameMeaninglessEvent();
}

void TStatisticFrame::WriteSortKeys(TMemIniFile& aIniFile, const char* aSection) const {
  aIniFile.WriteBool(aSection, "Ascending", FAscending);
  aIniFile.WriteBool(aSection, "Descending", !FAscending);
}

void TStatisticFrame::ReadSortKeys(const TMemIniFile& aIniFile, const char* aSection) {
  // A missing key counts as the present order. In a descending window a file with only "Ascending"
  // set gives true for both, which are equal, so the order stays descending.
  const bool ascending = aIniFile.ReadBool(aSection, "Ascending", FAscending);
  const bool descending = aIniFile.ReadBool(aSection, "Descending", !FAscending);
  if (ascending != descending) FAscending = ascending;
}

int64_t TStatisticFrame::ReadTimeSpanKey(const TMemIniFile& aIniFile, const char* aSection, const char* aKey,
                                         int64_t aDefault) const {
  const int64_t value = aIniFile.ReadInt64(aSection, aKey, aDefault);
  const int64_t bounded = BoundTimeSpan(value);
  // aDefault passes through the same bound, so a default outside the limits would be reported as
  // if the file held it.
  if (bounded != value && Journal)
    Journal->AddEntry(FGUID,
                      LoadResStringFormat(SWindowFileSpanOutOfRange,
                                          {aIniFile.FileName(), aSection, aKey, value, MaxTimeSpanMs, bounded}),
                      nullptr, TJournalEntry::TSeverity::Warning);
  return bounded;
}

bool TStatisticFrame::StatisticViewDamaged(const std::string& aSection, const std::string& aReason, bool aKept) const {
  if (Journal && !FTakingSettings)
    Journal->JournalAttachableFrameError(
        *this,
        LoadResStringFormat(aKept ? SStatisticViewDamagedKept : SStatisticViewDamagedSkipped, {aSection, aReason}));
  return aKept;
}

// The pointers are borrowed from the object and must not outlive its parameters. A null object, or
// one of another type, gives an empty list.
std::vector<TParameter*> ParametersOf(TVisualObject* aObject) {
  std::vector<TParameter*> parameters;
  if (auto* device = dynamic_cast<TDevice*>(aObject)) {
    parameters = device->Parameters();
  } else if (auto* channel = dynamic_cast<TChannel*>(aObject)) {
    for (const auto& parameter : channel->Parameters()) parameters.push_back(parameter.get());
  } else if (auto* parameter = dynamic_cast<TParameter*>(aObject)) {
    parameters.push_back(parameter);
  }
  return parameters;
}

std::string ParameterItemText(const TParameter& aParameter, bool aPersistent) {
  return aPersistent ? aParameter.ShortPath() + aParameter.ShortName() : aParameter.Label();
}

std::string ObjectWindowCaption(const std::string& aWord, TVisualObject& aObject) {
  if (auto* device = dynamic_cast<TDevice*>(&aObject)) return aWord + ": " + device->Name();
  if (auto* channel = dynamic_cast<TChannel*>(&aObject)) return aWord + ": " + channel->ShortPath() + channel->Name();
  if (auto* parameter = dynamic_cast<TParameter*>(&aObject))
    return aWord + ": " + parameter->ShortPath() + parameter->ShortName();
  return aWord;
}

std::string StatisticTimeText(int64_t aUnixMs, TLocalTimeZone* aZone) {
  // The format shows no fractions, so the rounding must come before the conversion: 1600 ms is
  // shown as second 2, not 1.
  const int64_t ms = RoundMsToWholeSecondMs(aUnixMs);
  return FormatDateTime(StatisticDateTimeFormat, aZone ? aZone->UnixMsToLocalDateTime(ms) : UnixMsToLocalDateTime(ms));
}

std::string ReportCreatedByLine(const TUser& aUser) {
  return LoadResStringFormat(SReportCreatedByUser, {aUser.Name(), FormatDateTime(StatisticDateTimeFormat, Now())});
}

int64_t PeriodBoundMs(TDateTime aLocal) {
  const int64_t ms = LocalDateTimeToUnixMs(aLocal);
  // Rounds down to the whole second on both sides of 1970, where plain division would round
  // negative times up. 1999 gives 1000; -1500 gives -((1500 + 999) / 1000) = -2 seconds, so -2000.
  return (ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000)) * 1000;
}

void RegisterStatisticFrameTexts() {
  // Each English text needs the placeholders of its Russian one in the same order, because the
  // same argument list fills either of them.
  AddEnglishResourceStrings({
      {&SNoDataForPeriod, "no data for the selected period %s - %s"},
      {&SStatisticViewDamagedKept, "view [%s] is damaged (%s), kept as read"},
      {&SStatisticViewDamagedSkipped, "view [%s] is damaged (%s) and passed over, the file keeps it as read"},
      {&SWindowFileSpanOutOfRange, "Window file \"%s\": the value [%s] %s=\"%d\" is outside 0..%d ms, %d is used"},
  });
}

}  // namespace km
