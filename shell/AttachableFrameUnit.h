#pragma once
// The base of every document window (devices tree, chart, grid, summary, monitoring, journal):
// identity, caption, a settings file of its own in its kind's folder, the rights of its kind,
// and the hooks through which the main window docks, detaches and disables it. Window kinds
// plug in by registering a kind with RegisterAttachableFrameKind.
#include "base/GUID.h"
#include "base/IniFilesClassHelperUnit.h"
#include "model/AttachableFrameInterfaceUnit.h"
#include "model/FrameFactoryRegistry.h"
#include "model/UserUnit.h"
#include "platform/ResourceString.h"

#include <QWidget>

class QKeyEvent;

#include <functional>
#include <string>
#include <vector>

namespace km {

class TAttachableFrame : public QWidget, public IAttachableFrame {
 public:
  using TControlsProcedure = std::function<void()>;
  using TAttachableFrameEvent = std::function<void(TAttachableFrame& aAttachableFrame)>;

  // A new random GUID; the design size is taken now, before any settings are loaded.
  explicit TAttachableFrame(bool aPersistent, int aDesignWidth = 640, int aDesignHeight = 480);

  TGUID GetGUID() const override { return FGUID; }
  std::string GUIDString() const { return FGUID.ToString(); }
  std::string Caption() const override { return FCaption; }
  // Stores the caption, then OnRename.
  void SetCaption(const std::string& aCaption);
  bool Persistent() const { return FPersistent; }
  int OriginalWidth() const { return FOriginalWidth; }
  int OriginalHeight() const { return FOriginalHeight; }

  TControlsProcedure DisableControlsProcedure;
  TControlsProcedure EnableControlsProcedure;
  TAttachableFrameEvent NonPersistentFrameBecameMeaninglessEvent;

  // A kind raises (with its message) when the window may not be deleted now.
  virtual void AssertDeleteIsPossible() {}
  virtual int GetFrameIconImageIndex() const = 0;
  virtual TUserPermission GetAddDeletePermission() const = 0;
  virtual TUserPermission GetEditPermission() const = 0;
  // Idle work; the main window calls it for every window on its idle pass and ANDs the answers
  // (false: the window has more to do).
  virtual bool OnIdle() { return true; }
  // After every caption change.
  virtual void OnRename() {}
  // The configuration folder; a kind appends its own folder (made when missing).
  virtual std::string ConfigDirectory() const;
  // ConfigDirectory + "/" + GUID + ".ini".
  std::string ConfigFile() const;

  // Rewrites ConfigFile whole when the window is persistent: section "AttachableFrame" first,
  // then the kind's sections. A kind whose data side keeps the file writes it through that.
  virtual void SaveAttachableFrameIfPersistent();
  // The window leaves the configuration (the operator deleted it, or gave up a new one before it
  // was kept): a kind with a data side lets go of it too.
  virtual void Discard() {}
  // Reads a settings file: "AttachableFrame" first, then the kind's sections.
  void LoadFromFile(const std::string& aFileName);
  void SaveAttachableFrame(TMemIniFile& aIniFile) const;
  void LoadAttachableFrame(const TMemIniFile& aIniFile);

  // A key that reached the window hosting this one (the main window for the active tab, or the
  // container window) without passing through this one: this window's key handler takes it once.
  // False when the key came up from inside this window (it was this window's already) or the
  // handler left it. Never sends the key back up, so a key nobody takes ends at the host.
  bool KeyDownFromHost(QKeyEvent* aEvent);

  // The folder every export save dialog opens in; the user's desktop at first.
  static std::string LastSaveFolder();
  static void SetLastSaveFolder(const std::string& aFolder);

 protected:
  // A view over a data side loaded elsewhere takes its identity.
  void SetGUID(const TGUID& aGUID) { FGUID = aGUID; }
  // The kind's own sections.
  virtual void SaveSettings(TMemIniFile&) const {}
  virtual void LoadSettings(const TMemIniFile&) {}
  // Sets the kind's texts in the current language; called at once by the kind's constructor
  // and again when the language changes.
  virtual void RetranslateUi() {}
  void changeEvent(QEvent* aEvent) override;

 private:
  TGUID FGUID;
  std::string FCaption;
  bool FPersistent;
  int FOriginalWidth;
  int FOriginalHeight;
};

// Where the file dialogs start before the operator chose a folder: the user's desktop folder
// when it exists, else the home folder.
std::string DesktopFolder();

// What the main window needs of a document-window kind.
struct TAttachableFrameKindInfo {
  // The kind's class name ("TDevicesTreeFrame"), the registry's key.
  std::string ClassName;
  // Start-up loading goes by it: devices trees, charts, grids, summaries, monitorings, journals.
  int LoadOrder = 0;
  // The word of new captions ("Список устройств" → "Список устройств #1").
  const TResourceString* KindWord = nullptr;
  // The text of its "new window" menu item.
  const TResourceString* NewWindowMenuText = nullptr;
  int NewWindowMenuImageIndex = -1;
  // The kind's folder under the configuration folder.
  std::string Folder;
  // A new empty window of the kind.
  std::function<TAttachableFrame*(bool aPersistent)> Create;
  // Views over the kind's windows that the shared start loaded headless, for those without a
  // view yet (the start makes some late: the lost-and-found devices tree). Unset: the main window
  // reads the kind's folder itself.
  std::function<std::vector<TAttachableFrame*>()> WrapDocuments;
};

TFrameFactoryRegistry<TAttachableFrameKindInfo>& AttachableFrameKinds();
void RegisterAttachableFrameKind(TAttachableFrameKindInfo aKind);
// The registered kinds in load order.
std::vector<TAttachableFrameKindInfo> AttachableFrameKindsInLoadOrder();
// One persistent window per "{GUID}.ini" file directly in the kind's folder, loaded, in file
// name order.
std::vector<TAttachableFrame*> LoadAttachableFrames(const TAttachableFrameKindInfo& aKind);

}  // namespace km
