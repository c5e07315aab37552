#pragma once
// The monitoring windows without a screen: the elements each window lays out (in file order,
// which is also the order a point finds them), its grid step, its background picture and how it
// is laid, its comment, and its settings file in "monitorings". Both programs load them at start;
// the desktop's view shows them, the service and the web server draw their pictures.
//
// The windows, their elements and the element clipboard belong to the main thread (elements
// follow their parameters as visual delegates, called there). The list of windows itself may be
// read from any thread (the users' object rights list the persistent windows).
#include "base/IniFilesClassHelperUnit.h"
#include "model/AttachableFrameInterfaceUnit.h"
#include "model/UserUnit.h"
#include "navigation/MonitoringElementUnit.h"
#include "platform/ResourceString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace km {

using TMemoryStream = std::vector<uint8_t>;

// How the background picture is laid on the panel, as the settings file numbers it.
enum class TMonitoringWrapMode : uint8_t { Original = 0, Fit = 1, Stretch = 2, Tile = 3, Center = 4, Place = 5 };

// The height of a monitoring window's tool bar: the panel, and the window's picture, are the
// window less it.
inline constexpr int MonitoringToolBarHeight = 32;

class TMonitoringFrame : public IAttachableFrame {
 public:
  // A fresh GUID, caption "Мониторинг", no element, grid step 10, background hidden and Stretch.
  explicit TMonitoringFrame(bool aPersistent);
  // Frees the elements, which leave their parameters.
  ~TMonitoringFrame() override;
  TMonitoringFrame(const TMonitoringFrame&) = delete;
  TMonitoringFrame& operator=(const TMonitoringFrame&) = delete;

  TGUID GetGUID() const override;
  TGUID GUID() const { return GetGUID(); }
  std::string Caption() const override;
  void SetCaption(const std::string& aCaption);
  TAttachableFrameKind FrameKind() const override { return TAttachableFrameKind::Monitoring; }
  bool Persistent() const { return FPersistent; }
  // The window's size as last shown or read; the picture is this less the tool bar.
  double Width() const { return FWidth; }
  double Height() const { return FHeight; }
  void SetSize(double aWidth, double aHeight);
  // The panel in pictures: the window's width by its height less the tool bar, at least 1 × 1.
  int PanelWidth() const;
  int PanelHeight() const;

  int GridStep() const { return FGridStep; }
  // Stores max(aGridStep, 1).
  void SetGridStep(int64_t aGridStep);
  const std::string& BackgroundImagePath() const { return FBackgroundImagePath; }
  void SetBackgroundImagePath(const std::string& aPath) { FBackgroundImagePath = aPath; }
  // A file exists at the background path (the picture is drawn only then).
  bool BackgroundImageExists() const;
  bool BackgroundImageVisible() const { return FBackgroundImageVisible; }
  void SetBackgroundImageVisible(bool aVisible) { FBackgroundImageVisible = aVisible; }
  TMonitoringWrapMode BackgroundImageWrapMode() const { return FBackgroundImageWrapMode; }
  void SetBackgroundImageWrapMode(TMonitoringWrapMode aMode) { FBackgroundImageWrapMode = aMode; }
  const std::string& Comment() const { return FComment; }
  void SetComment(const std::string& aComment) { FComment = aComment; }

  const std::vector<std::unique_ptr<TMonitoringElement>>& MonitoringElements() const { return FMonitoringElements; }
  // The add button glows while the window has no element.
  bool AddButtonGlowing() const { return FMonitoringElements.empty(); }
  // Appends (the element becomes the last in hit-test order).
  TMonitoringElement& AddMonitoringElement(std::unique_ptr<TMonitoringElement> aElement);
  // Removes and frees the element; false when it is not one of this window's.
  bool DeleteMonitoringElement(const TMonitoringElement* aElement);
  // Nothing for the empty GUID or when none matches.
  TMonitoringElement* FindMonitoringElement(const TGUID& aGUID) const;
  // The first element, in list order, whose rectangle strictly contains the point.
  TMonitoringElement* MonitoringElementAt(double aX, double aY) const;
  // Told after an element was added or deleted (the view follows). One listener.
  void SetOnElementsChanged(std::function<void()> aListener) { FOnElementsChanged = std::move(aListener); }

  // "<configuration folder>/monitorings", created when missing.
  static std::string ConfigDirectory();
  std::string ConfigFile() const;
  // Rewrites the settings file whole: "AttachableFrame", "MonitoringFrame", then one
  // "MonitoringElement%d" section per element in list order.
  void SaveMonitoring() const;
  // Reads a settings file into this (fresh) window. Element sections are read from 0 while they
  // exist; one of an unknown kind is passed over. A persistent window whose visible background
  // file is missing journals it and opens anyway.
  void LoadMonitoring(const std::string& aFile);
  // The same from the file as read.
  void LoadMonitoring(const TMemIniFile& aFile);
  void SaveAttachableFrameIfPersistent() const;
  // After a change: saves and journals the comment for the logged user, for a persistent
  // window only.
  void SaveAndJournal(const std::string& aComment) const;

  // For a persistent window only: the right, then access to this window.
  void AssertPermissionAndObjectIfPersistent(TUserPermission aPermission) const;
  void AssertObjectIfPersistent() const;

  // Ctrl+C at a point of the panel: the element strictly under it becomes the clipboard's and
  // its copy glow starts at aNow. Returns it; nothing under the point copies nothing.
  TMonitoringElement* CopyMonitoringElement(double aX, double aY, int64_t aNow);
  // Ctrl+V at a point: a new element (new GUID) with every setting of the clipboard's element,
  // bound to the same parameter, placed at the point (not snapped), appended, saved and
  // journalled. The logged user must still reach the window the source sits in. Nothing when
  // the source is gone.
  TMonitoringElement* PasteMonitoringElement(double aX, double aY);

  // The panel's picture (background and every element as drawn on screen) as ".png", ".jpg"
  // (".jpeg") or ".pdf" (one page of the panel's size in points), the extension's case ignored.
  // Main thread; raises for another extension or when no drawing routine is registered.
  void SaveMonitoringImage(TMemoryStream& aStream, const std::string& aExtension);
  // The same into a file, the format from its extension.
  void SaveMonitoringImage(const std::string& aFile);

 private:
  void ElementsChanged() const;

  mutable std::mutex FIdentityLock;  // GUID and caption, read by the rights from any thread
  const bool FPersistent;
  TGUID FGUID;
  std::string FCaption;
  double FWidth;
  double FHeight;
  std::vector<std::unique_ptr<TMonitoringElement>> FMonitoringElements;
  int FGridStep = 10;
  std::string FBackgroundImagePath;
  bool FBackgroundImageVisible = false;
  TMonitoringWrapMode FBackgroundImageWrapMode = TMonitoringWrapMode::Stretch;
  std::string FComment;
  std::function<void()> FOnElementsChanged;
};

using TMonitoringFrameRef = std::shared_ptr<TMonitoringFrame>;

// The picture of a window's panel encoded as aFormat (".png" or ".jpg"); the Qt side registers
// the routine that draws it, so every program draws with the desktop's own paint routines.
using TMonitoringImageRenderer = std::function<TMemoryStream(TMonitoringFrame& aFrame, const std::string& aFormat)>;
void RegisterMonitoringImageRenderer(TMonitoringImageRenderer aRenderer);

// ---- The application's monitoring windows, in creation order ----

TMonitoringFrameRef CreateMonitoringFrame(bool aPersistent);
void FreeMonitoringFrame(const TMonitoringFrame* aFrame);
// Empties the list, last window first.
void FreeMonitoringFrames();
std::vector<TMonitoringFrameRef> MonitoringFrames();
// One persistent window per settings file of ConfigDirectory named by a braced GUID and ".ini"
// (in name order), loaded. Other files and folders are passed over.
void LoadMonitoringFrames();
// The first element with that GUID in any window, and its window; nothing for the empty GUID.
struct TFoundMonitoringElement {
  TMonitoringFrame* Frame = nullptr;
  TMonitoringElement* Element = nullptr;
};
TFoundMonitoringElement FindMonitoringElementInFrames(const TGUID& aGUID);

// The GUID of the element last copied in any window; empty at start.
TGUID MonitoringElementClipboard();
void SetMonitoringElementClipboard(const TGUID& aGUID);

// The journal's comments of an element kind.
std::string MonitoringElementAddedComment(TMonitoringElementKind aKind);
std::string MonitoringElementDeletedComment(TMonitoringElementKind aKind);
std::string MonitoringElementSettingsComment(TMonitoringElementKind aKind);

KM_RESOURCESTRING_EXTERN(SMonitoringFrameCaption);
KM_RESOURCESTRING_EXTERN(SMonitoringElementMovedComment);
KM_RESOURCESTRING_EXTERN(SMonitoringElementResizedComment);
KM_RESOURCESTRING_EXTERN(SGridStepComment);
KM_RESOURCESTRING_EXTERN(SBackgroundImageSettingsComment);

// The window kind's texts and its persistent windows as objects of the users' rights.
void RegisterMonitoringFrames();

}  // namespace km
