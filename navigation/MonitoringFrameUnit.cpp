/*
 * Keeps the application's monitoring windows: builds them from settings files, changes their
 * element lists, writes them back and turns them into pictures. LoadMonitoringFrames creates
 * persistent windows and fills each through LoadMonitoring; a paste checks rights, adds to the
 * list, then saves and journals. Copy and paste share one GUID across windows, resolved by a
 * search at paste time. Element kinds must be registered before loading, or their sections are
 * passed over, and a drawing routine must be registered before a picture is asked for.
 */
#include "navigation/MonitoringFrameUnit.h"

#include "base/IniFilesClassHelperUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"
#include "model/DocumentListUnit.h"
#include "model/JournalUnit.h"
#include "model/WindowFilesUnit.h"
#include "navigation/MonitoringGeometryUnit.h"
#include "platform/ConfigurationFolder.h"
#include "statistics/PDFDocumentUnit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace km {

KM_RESOURCESTRING(SMonitoringFrameCaption, "Мониторинг");
KM_RESOURCESTRING(SMonitoringElementMovedComment, "перемещён элемент мониторинга");
KM_RESOURCESTRING(SMonitoringElementResizedComment, "изменён размер элемента мониторинга");
KM_RESOURCESTRING(SGridStepComment, "шаг сетки");
KM_RESOURCESTRING(SBackgroundImageSettingsComment, "настройки фонового изображения");

namespace {

KM_RESOURCESTRING(STextElementAdded, "добавлен текстовый элемент мониторинга");
KM_RESOURCESTRING(SBarElementAdded, "добавлен линейный элемент мониторинга");
KM_RESOURCESTRING(SArrowElementAdded, "добавлен стрелочный элемент мониторинга");
KM_RESOURCESTRING(STextElementDeleted, "удалён текстовый элемент мониторинга");
KM_RESOURCESTRING(SBarElementDeleted, "удалён линейный элемент мониторинга");
KM_RESOURCESTRING(SArrowElementDeleted, "удалён стрелочный элемент мониторинга");
KM_RESOURCESTRING(STextElementSettings, "текстовый элемент мониторинга");
KM_RESOURCESTRING(SBarElementSettings, "линейный элемент мониторинга");
KM_RESOURCESTRING(SArrowElementSettings, "стрелочный элемент мониторинга");
KM_RESOURCESTRING(SBackgroundImageNotAvailable, "Файл фонового изображения \"%s\" не доступен!");
KM_RESOURCESTRING(SNoMonitoringImageRenderer, "Снимок окна мониторинга не может быть построен");
KM_RESOURCESTRING(SMonitoringImageWriteError, "Не удалось записать файл \"%s\"");
KM_RESOURCESTRING(SUnknownMonitoringImageFormat, "Неизвестный формат снимка окна мониторинга \"%s\"");

// SaveMonitoring and LoadMonitoring both use these section names; renaming one would leave
// existing files' values unread.
constexpr const char* kFrameSection = "AttachableFrame";
constexpr const char* kMonitoringSection = "MonitoringFrame";
constexpr double kDesignWidth = 640;
constexpr double kDesignHeight = 480;

TDocumentList<TMonitoringFrame>& Frames() {
  static TDocumentList<TMonitoringFrame> frames;
  return frames;
}
// Only the GUID is kept, not a copy of the element. A paste therefore takes the source's settings
// as they are at that moment, and finds nothing once the source is deleted.
TGUID Clipboard;

// Empty until RegisterMonitoringImageRenderer sets it, so it must be tested before it is called.
TMonitoringImageRenderer& Renderer() {
  static TMonitoringImageRenderer renderer;
  return renderer;
}

const TResourceString& KindText(TMonitoringElementKind aKind, const TResourceString& aText, const TResourceString& aBar,
                                const TResourceString& aArrow) {
  switch (aKind) {
    case TMonitoringElementKind::Bar: return aBar;
    case TMonitoringElementKind::Arrow: return aArrow;
    case TMonitoringElementKind::Text: break;
  }
  return aText;
}

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char can hold for non-ASCII bytes.
std::string LowerCase(std::string aText) {
  std::transform(aText.begin(), aText.end(), aText.begin(), [](unsigned char c) { return std::tolower(c); });
  return aText;
}

// A size read from a file that a picture can take.
double SaneSide(double aValue, double aDefault) {
  // NaN, infinities and values outside 1 to 100000 give the default: 0.5 is replaced, 100000 is
  // kept.
  return std::isfinite(aValue) && aValue >= 1 && aValue <= 100000 ? aValue : aDefault;
}

}  // namespace

std::string MonitoringElementAddedComment(TMonitoringElementKind aKind) {
  return LoadResString(KindText(aKind, STextElementAdded, SBarElementAdded, SArrowElementAdded));
}
std::string MonitoringElementDeletedComment(TMonitoringElementKind aKind) {
  return LoadResString(KindText(aKind, STextElementDeleted, SBarElementDeleted, SArrowElementDeleted));
}
std::string MonitoringElementSettingsComment(TMonitoringElementKind aKind) {
  return LoadResString(KindText(aKind, STextElementSettings, SBarElementSettings, SArrowElementSettings));
}

TMonitoringFrame::TMonitoringFrame(bool aPersistent)
    : FPersistent(aPersistent),
      FGUID(TGUID::NewGUID()),
      FCaption(LoadResString(SMonitoringFrameCaption)),
      FWidth(kDesignWidth),
      FHeight(kDesignHeight) {}

// std::vector does not specify the order in which it destroys its elements, so they are popped
// from the back one at a time.
TMonitoringFrame::~TMonitoringFrame() {
  // The last element leaves its parameter first, as the list frees them.
  while (!FMonitoringElements.empty()) FMonitoringElements.pop_back();
}

TGUID TMonitoringFrame::GetGUID() const {
  std::lock_guard lock(FIdentityLock);
  return FGUID;
}

// Returns a copy made under the lock; a reference would let another thread read the string while
// SetCaption changes it.
std::string TMonitoringFrame::Caption() const {
  std::lock_guard lock(FIdentityLock);
  return FCaption;
}

void TMonitoringFrame::SetCaption(const std::string& aCaption) {
  std::lock_guard lock(FIdentityLock);
  FCaption = aCaption;
}

// Each side is judged alone and a bad one keeps its current value: SetSize(0, 600) changes only
// the height.
void TMonitoringFrame::SetSize(double aWidth, double aHeight) {
  FWidth = SaneSide(aWidth, FWidth);
  FHeight = SaneSide(aHeight, FHeight);
}

int TMonitoringFrame::PanelWidth() const { return std::max(static_cast<int>(std::lround(FWidth)), 1); }

// A window 480 high gives 480 - 32 = 448; one 20 high would give -12 and is raised to 1.
int TMonitoringFrame::PanelHeight() const {
  return std::max(static_cast<int>(std::lround(FHeight)) - MonitoringToolBarHeight, 1);
}

void TMonitoringFrame::SetGridStep(int64_t aGridStep) { FGridStep = NormalizeGridStep(aGridStep); }

// The error_code overload makes a failed file query count as "no file" instead of raising.
bool TMonitoringFrame::BackgroundImageExists() const {
  std::error_code error;
  return !FBackgroundImagePath.empty() && std::filesystem::is_regular_file(FBackgroundImagePath, error);
}

// The returned reference survives later growth of the vector, because the vector moves the owning
// pointers and not the elements. It ends when the element is deleted.
TMonitoringElement& TMonitoringFrame::AddMonitoringElement(std::unique_ptr<TMonitoringElement> aElement) {
  TMonitoringElement& element = *FMonitoringElements.emplace_back(std::move(aElement));
  ElementsChanged();
  return element;
}

bool TMonitoringFrame::DeleteMonitoringElement(const TMonitoringElement* aElement) {
  auto it = std::find_if(FMonitoringElements.begin(), FMonitoringElements.end(),
                         [&](const auto& e) { return e.get() == aElement; });
  if (it == FMonitoringElements.end()) return false;
  // The local pointer keeps the element alive through the erase and the listener's call. The
  // listener sees a list without the element, which is freed on return.
  std::unique_ptr<TMonitoringElement> element = std::move(*it);
  FMonitoringElements.erase(it);
  ElementsChanged();
  return true;
}

// The early return keeps an empty clipboard from matching an element whose own GUID is empty.
TMonitoringElement* TMonitoringFrame::FindMonitoringElement(const TGUID& aGUID) const {
  if (aGUID.IsEmpty()) return nullptr;
  for (const auto& element : FMonitoringElements)
    if (element->GUID() == aGUID) return element.get();
  return nullptr;
}

TMonitoringElement* TMonitoringFrame::MonitoringElementAt(double aX, double aY) const {
  for (const auto& e : FMonitoringElements)
    if (MonitoringRectContains({e->Left(), e->Top(), e->Width(), e->Height()}, {aX, aY})) return e.get();
  return nullptr;
}

void TMonitoringFrame::ElementsChanged() const {
  if (FOnElementsChanged) FOnElementsChanged();
}

std::string TMonitoringFrame::ConfigDirectory() { return ConfigurationSubdirectory("monitorings"); }

// The name follows the current GUID. LoadMonitoring takes the GUID from the file's contents, so a
// later save goes to the file named by that GUID, whatever name was read.
std::string TMonitoringFrame::ConfigFile() const {
  return IncludeTrailingPathDelimiter(ConfigDirectory()) + GUID().ToString() + ".ini";
}

void TMonitoringFrame::SaveMonitoring() const {
  TMemIniFile ini(ConfigFile());
  // Drops the sections of deleted elements. Without it, going from three elements to two would
  // leave "MonitoringElement2" in the file, and the next load would bring it back.
  ini.Clear();
  ini.WriteGUID(kFrameSection, "GUID", GUID());
  ini.WriteString(kFrameSection, "Caption", Caption());
  ini.WriteFloat(kFrameSection, "Width", FWidth);
  ini.WriteFloat(kFrameSection, "Height", FHeight);
  ini.WriteInteger(kMonitoringSection, "GridStep", FGridStep);
  ini.WriteBool(kMonitoringSection, "BackgroundImageVisible", FBackgroundImageVisible);
  ini.WriteString(kMonitoringSection, "BackgroundImagePath", FBackgroundImagePath);
  ini.WriteInteger(kMonitoringSection, "BackgroundImageWrapMode", static_cast<int>(FBackgroundImageWrapMode));
  ini.WriteString(kMonitoringSection, "Comment", FComment);
  for (size_t i = 0; i < FMonitoringElements.size(); ++i)
    FMonitoringElements[i]->SaveMonitoringElement(ini, Format("MonitoringElement%zu", i));
  // The writes above only change the copy in memory; this call puts them on disk.
  ini.UpdateFile();
}

void TMonitoringFrame::LoadMonitoring(const std::string& aFile) { LoadMonitoring(TMemIniFile(aFile)); }

// Elements are appended to those already present, so a second load into the same window would add
// to its list instead of replacing it.
void TMonitoringFrame::LoadMonitoring(const TMemIniFile& aFile) {
  {
    // The lock covers only the GUID and the caption and is released before the journal call below.
    // That call receives this window, and std::mutex is not recursive, so reading the GUID or
    // caption there with the lock still held would deadlock.
    std::lock_guard lock(FIdentityLock);
    FGUID = aFile.ReadGUID(kFrameSection, "GUID", TGUID::NewGUID());
    FCaption = aFile.ReadString(kFrameSection, "Caption", FCaption);
  }
  SetSize(aFile.ReadFloat(kFrameSection, "Width", FWidth), aFile.ReadFloat(kFrameSection, "Height", FHeight));
  SetGridStep(aFile.ReadInt64(kMonitoringSection, "GridStep", FGridStep));
  FBackgroundImageVisible = aFile.ReadBool(kMonitoringSection, "BackgroundImageVisible", FBackgroundImageVisible);
  FBackgroundImagePath = aFile.ReadString(kMonitoringSection, "BackgroundImagePath", FBackgroundImagePath);
  if (aFile.ValueExists(kMonitoringSection, "BackgroundImageWrapMode")) {
    // Only the low byte counts, and masking leaves no negative numbers, so one upper check is
    // enough. The default -1 becomes 255 and is ignored, 3 gives Tile, 6 is ignored, and 258
    // becomes 2, Stretch.
    const int mode = aFile.ReadInteger(kMonitoringSection, "BackgroundImageWrapMode", -1) & 0xFF;
    if (mode <= static_cast<int>(TMonitoringWrapMode::Place))
      FBackgroundImageWrapMode = static_cast<TMonitoringWrapMode>(mode);
  }
  FComment = aFile.ReadString(kMonitoringSection, "Comment", FComment);
  for (int i = 0;; ++i) {
    const std::string section = Format("MonitoringElement%d", i);
    // The first missing number ends the reading: with sections 0, 1 and 3, only 0 and 1 are read.
    // SaveMonitoring numbers them without gaps.
    if (!aFile.SectionExists(section)) break;
    const TMonitoringElementClass* kind =
        FindMonitoringElementClass(aFile.ReadGUID(section, "Identifier", TGUID::Empty()));
    if (!kind) continue;
    std::unique_ptr<TMonitoringElement> element = kind->Create();
    // Replaces the random GUID from construction with the saved one, so the element keeps its
    // identity between runs.
    element->LoadMonitoringElement(aFile, section);
    FMonitoringElements.push_back(std::move(element));
  }
  // The loop fills the vector directly and not through AddMonitoringElement, so the listener is
  // told once, after the whole list is in place.
  ElementsChanged();
  if (FPersistent && FBackgroundImageVisible && !BackgroundImageExists() && Journal)
    Journal->JournalAttachableFrameError(*this,
                                         LoadResStringFormat(SBackgroundImageNotAvailable, {FBackgroundImagePath}));
}

void TMonitoringFrame::SaveAttachableFrameIfPersistent() const {
  if (FPersistent) SaveMonitoring();
}

// Saving comes first, so a save that raises leaves no journal entry for a change that was not
// stored. A window that is not persistent does neither.
void TMonitoringFrame::SaveAndJournal(const std::string& aComment) const {
  if (!FPersistent) return;
  SaveMonitoring();
  if (Journal) Journal->JournalAttachableFrameSettingsChanged(*this, aComment, LoggedUser().get());
}

void TMonitoringFrame::AssertPermissionAndObjectIfPersistent(TUserPermission aPermission) const {
  if (!FPersistent) return;
  AssertUserPermission(aPermission);
  AssertObjectIfPersistent();
}

void TMonitoringFrame::AssertObjectIfPersistent() const {
  if (FPersistent) AssertUserObjectAccessible(GUID(), Caption());
}

TMonitoringElement* TMonitoringFrame::CopyMonitoringElement(double aX, double aY, int64_t aNow) {
  // Access is checked before anything changes, so a refusal leaves the clipboard and the glow as
  // they were.
  AssertObjectIfPersistent();
  TMonitoringElement* element = MonitoringElementAt(aX, aY);
  if (!element) return nullptr;
  SetMonitoringElementClipboard(element->GUID());
  element->StartCopyAnimation(aNow);
  return element;
}

// Rights are checked twice: on this window before the search, and on the source's window once it
// is known. The source may sit in this same window or in another one.
TMonitoringElement* TMonitoringFrame::PasteMonitoringElement(double aX, double aY) {
  AssertPermissionAndObjectIfPersistent(TUserPermission::upEditMonitorings);
  const TFoundMonitoringElement source = FindMonitoringElementInFrames(MonitoringElementClipboard());
  if (!source.Element) return nullptr;
  // The copy may have been made by a user who could see the source window; the one logged in
  // now must see it too.
  source.Frame->AssertObjectIfPersistent();
  std::unique_ptr<TMonitoringElement> element = source.Element->NewInstance();
  // The order matters. Assign also copies the source's position, so SetPosition must follow it,
  // and Adjust binds the parameter from the settings Assign has just brought in. The element joins
  // the list only afterwards, so the listener meets it complete.
  element->Assign(*source.Element);
  element->SetPosition(aX, aY);
  element->Adjust();
  TMonitoringElement& added = AddMonitoringElement(std::move(element));
  SaveAndJournal(MonitoringElementAddedComment(added.Kind()));
  return &added;
}

// A PDF is drawn as PNG first and then converted, so the renderer is asked only for ".png" or
// ".jpg": ".PDF" asks for ".png", ".JPEG" for ".jpg". An empty extension is refused like an
// unknown one.
void TMonitoringFrame::SaveMonitoringImage(TMemoryStream& aStream, const std::string& aExtension) {
  const std::string extension = LowerCase(aExtension);
  const bool pdf = extension == ".pdf";
  std::string format = pdf ? ".png" : extension;
  if (format == ".jpeg") format = ".jpg";
  if (format != ".png" && format != ".jpg")
    throw std::runtime_error(LoadResStringFormat(SUnknownMonitoringImageFormat, {aExtension}));
  if (!Renderer()) throw std::runtime_error(LoadResString(SNoMonitoringImageRenderer));
  TMemoryStream picture = Renderer()(*this, format);
  // The caller's stream is assigned last, so an unknown format, a missing renderer or a failed
  // drawing leaves its old contents in place.
  aStream = pdf ? ConvertPNGToPDF(picture) : std::move(picture);
}

void TMonitoringFrame::SaveMonitoringImage(const std::string& aFile) {
  TMemoryStream stream;
  // The picture is finished in memory before the file is opened, because opening with trunc
  // empties an existing file. A wrong extension therefore does not destroy the old picture.
  SaveMonitoringImage(stream, std::filesystem::path(aFile).extension().string());
  std::ofstream file(aFile, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  file.close();
  // Tested after close, which flushes the buffer, so this one check covers a failed open, write or
  // flush.
  if (!file) throw std::runtime_error(LoadResStringFormat(SMonitoringImageWriteError, {aFile}));
}

void RegisterMonitoringImageRenderer(TMonitoringImageRenderer aRenderer) { Renderer() = std::move(aRenderer); }

// ---- the list

TMonitoringFrameRef CreateMonitoringFrame(bool aPersistent) {
  return Frames().Add(std::make_shared<TMonitoringFrame>(aPersistent));
}

// Takes the window off the list; the object itself lives on while someone still holds a
// TMonitoringFrameRef to it.
void FreeMonitoringFrame(const TMonitoringFrame* aFrame) { Frames().Remove(aFrame); }

void FreeMonitoringFrames() { Frames().Clear(); }

std::vector<TMonitoringFrameRef> MonitoringFrames() { return Frames().Snapshot(); }

void LoadMonitoringFrames() {
  // LoadMonitoring has two overloads, and the cast picks the one that takes a file already read.
  LoadWindowFiles(
      TMonitoringFrame::ConfigDirectory(), [] { return CreateMonitoringFrame(true); },
      static_cast<void (TMonitoringFrame::*)(const TMemIniFile&)>(&TMonitoringFrame::LoadMonitoring),
      FreeMonitoringFrame);
}

// The result holds plain pointers and does not keep the window alive: use them at once, before the
// window or the element can be removed.
TFoundMonitoringElement FindMonitoringElementInFrames(const TGUID& aGUID) {
  if (aGUID.IsEmpty()) return {};
  for (const TMonitoringFrameRef& frame : MonitoringFrames())
    if (TMonitoringElement* element = frame->FindMonitoringElement(aGUID)) return {frame.get(), element};
  return {};
}

TGUID MonitoringElementClipboard() { return Clipboard; }
void SetMonitoringElementClipboard(const TGUID& aGUID) { Clipboard = aGUID; }

void RegisterMonitoringFrames() {
  AddEnglishResourceStrings({
      {&SMonitoringFrameCaption, "Monitoring"},
      {&SMonitoringElementMovedComment, "monitoring element moved"},
      {&SMonitoringElementResizedComment, "monitoring element resized"},
      {&SGridStepComment, "grid step"},
      {&SBackgroundImageSettingsComment, "background image settings"},
      {&STextElementAdded, "text monitoring element added"},
      {&SBarElementAdded, "bar monitoring element added"},
      {&SArrowElementAdded, "arrow monitoring element added"},
      {&STextElementDeleted, "text monitoring element deleted"},
      {&SBarElementDeleted, "bar monitoring element deleted"},
      {&SArrowElementDeleted, "arrow monitoring element deleted"},
      {&STextElementSettings, "text monitoring element"},
      {&SBarElementSettings, "bar monitoring element"},
      {&SArrowElementSettings, "arrow monitoring element"},
      {&SBackgroundImageNotAvailable, "Background image file \"%s\" is not available!"},
      {&SNoMonitoringImageRenderer, "The monitoring form screenshot cannot be drawn"},
      {&SMonitoringImageWriteError, "Cannot write the file \"%s\""},
      {&SUnknownMonitoringImageFormat, "Unknown monitoring form screenshot format \"%s\""},
  });
  // The lambda runs whenever the rights ask for the list, possibly off the main thread. It
  // therefore uses only the list's snapshot, the constant persistence flag, and the GUID and
  // caption, which are read under their lock. Elements must not be touched here.
  RegisterPersistentWindowsSource("TMonitoringFrame", [] {
    std::vector<TPersistentWindow> windows;
    for (const TMonitoringFrameRef& frame : MonitoringFrames())
      if (frame->Persistent()) windows.push_back({frame->GUID(), frame->Caption()});
    return windows;
  });
}

}  // namespace km
