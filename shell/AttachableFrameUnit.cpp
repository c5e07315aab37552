/*
 * Stores each persistent frame in an ini file named after its GUID and keeps the registry of frame
 * kinds. Saving and loading both handle the common section first and the frame's own settings
 * second. LoadAttachableFrames turns a kind's folder back into frames, one per file, and
 * AttachableFrameKindsInLoadOrder gives the order of the kinds.
 */
#include "shell/AttachableFrameUnit.h"

#include "platform/ConfigurationFolder.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>

namespace km {

namespace {

// One folder shared by the whole process, set to the desktop folder on first use.
std::string& LastSaveFolderSlot() {
  static std::string folder = DesktopFolder();
  return folder;
}

constexpr const char* kSection = "AttachableFrame";

}  // namespace

std::string DesktopFolder() {
  // The desktop's usual name is given even where no such folder was ever made.
  const std::string desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
  // With an error code the check returns false instead of throwing, and the home folder is used.
  std::error_code error;
  if (!desktop.empty() && std::filesystem::is_directory(desktop, error)) return desktop;
  return QStandardPaths::writableLocation(QStandardPaths::HomeLocation).toStdString();
}

TAttachableFrame::TAttachableFrame(bool aPersistent, int aDesignWidth, int aDesignHeight)
    : FGUID(TGUID::NewGUID()), FPersistent(aPersistent), FOriginalWidth(aDesignWidth), FOriginalHeight(aDesignHeight) {
  resize(aDesignWidth, aDesignHeight);
}

void TAttachableFrame::SetCaption(const std::string& aCaption) {
  FCaption = aCaption;
  OnRename();
}

std::string TAttachableFrame::ConfigDirectory() const { return ConfigurationDirectory(); }

std::string TAttachableFrame::ConfigFile() const {
  return IncludeTrailingPathDelimiter(ConfigDirectory()) + GUIDString() + ".ini";
}

void TAttachableFrame::SaveAttachableFrameIfPersistent() {
  if (!FPersistent) return;
  TMemIniFile ini(ConfigFile());
  // Starts from nothing, so that keys the frame no longer writes do not survive from an earlier
  // save.
  ini.Clear();
  SaveAttachableFrame(ini);
  SaveSettings(ini);
  ini.UpdateFile();
}

void TAttachableFrame::LoadFromFile(const std::string& aFileName) {
  TMemIniFile ini(aFileName);
  LoadAttachableFrame(ini);
  LoadSettings(ini);
}

void TAttachableFrame::SaveAttachableFrame(TMemIniFile& aIniFile) const {
  aIniFile.WriteGUID(kSection, "GUID", FGUID);
  aIniFile.WriteString(kSection, "Caption", FCaption);
  aIniFile.WriteFloat(kSection, "Width", width());
  aIniFile.WriteFloat(kSection, "Height", height());
}

void TAttachableFrame::LoadAttachableFrame(const TMemIniFile& aIniFile) {
  // Replaces the GUID made by the constructor, so the next save goes to the file this GUID names.
  FGUID = aIniFile.ReadGUID(kSection, "GUID", TGUID::NewGUID());
  SetCaption(aIniFile.ReadString(kSection, "Caption", FCaption));
  OnRename();
  // A missing size keeps the present one. Both values must be in range or neither is used: width
  // 800 with height 0 changes nothing.
  const double w = aIniFile.ReadFloat(kSection, "Width", width());
  const double h = aIniFile.ReadFloat(kSection, "Height", height());
  // A size no screen has is a damaged file, not a wish.
  if (w >= 1 && w <= 100000 && h >= 1 && h <= 100000) resize(static_cast<int>(w), static_cast<int>(h));
}

bool TAttachableFrame::KeyDownFromHost(QKeyEvent* aEvent) {
  const QWidget* focus = QApplication::focusWidget();
  // With the focus inside the frame, the key already reaches it by the normal way; handling it
  // here too would act twice.
  if (focus && (focus == this || isAncestorOf(focus))) return false;
  // Key events start out accepted, so without this a key the handler passes over could be reported
  // as handled.
  aEvent->ignore();
  // The handler itself, not the event: an event left by it would travel up to the host again.
  keyPressEvent(aEvent);
  return aEvent->isAccepted();
}

std::string TAttachableFrame::LastSaveFolder() { return LastSaveFolderSlot(); }
void TAttachableFrame::SetLastSaveFolder(const std::string& aFolder) { LastSaveFolderSlot() = aFolder; }

void TAttachableFrame::changeEvent(QEvent* aEvent) {
  if (aEvent->type() == QEvent::LanguageChange) RetranslateUi();
  QWidget::changeEvent(aEvent);
}

TFrameFactoryRegistry<TAttachableFrameKindInfo>& AttachableFrameKinds() {
  static TFrameFactoryRegistry<TAttachableFrameKindInfo> registry;
  return registry;
}

void RegisterAttachableFrameKind(TAttachableFrameKindInfo aKind) {
  // The name is copied before the move: in a single call the arguments could be evaluated in
  // either order, and the name read from an emptied object.
  const std::string name = aKind.ClassName;
  AttachableFrameKinds().Register(name, std::move(aKind));
}

std::vector<TAttachableFrameKindInfo> AttachableFrameKindsInLoadOrder() {
  std::vector<TAttachableFrameKindInfo> kinds;
  for (const std::string& name : AttachableFrameKinds().ClassNames())
    if (auto kind = AttachableFrameKinds().Find(name)) kinds.push_back(std::move(*kind));
  // The sort is stable, so kinds with equal LoadOrder keep the order in which ClassNames lists
  // them.
  std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.LoadOrder < b.LoadOrder; });
  return kinds;
}

std::vector<TAttachableFrame*> LoadAttachableFrames(const TAttachableFrameKindInfo& aKind) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(ConfigurationSubdirectory(aKind.Folder))) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && IsGUIDIniFileName(name)) files.push_back(entry.path().string());
  }
  // A directory is listed in no particular order; sorting the paths makes the frames come up in
  // the same order each time.
  std::sort(files.begin(), files.end());
  std::vector<TAttachableFrame*> frames;
  for (const std::string& file : files) {
    TAttachableFrame* frame = aKind.Create(true);
    frame->LoadFromFile(file);
    frames.push_back(frame);
  }
  return frames;
}

}  // namespace km
