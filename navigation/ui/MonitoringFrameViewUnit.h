#pragma once
// The monitoring window on the screen: a document window over one monitoring data side (its
// elements, grid, background, settings file). The view never reads a window file: the shared
// start loads the data sides and the view wraps them; a new window is made as a data side first.
//
// The operator edits with the mouse and the keyboard: Ctrl-drag moves an element, Alt-drag (or
// Shift-drag, for window managers that take Alt-drag for themselves) resizes it, Ctrl+C and
// Ctrl+V copy an element through the process-wide element clipboard. Every change is saved and
// journalled at once through the data side (a window that is not kept writes nothing).
#include "navigation/MonitoringFrameUnit.h"
#include "shell/AttachableFrameUnit.h"

#include <QPoint>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class QScrollArea;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace km {

class TGlowEffect;
class TMonitoringElementWidget;

// The file and colour choosers the monitoring window and its dialogs use; the library that holds
// them sets these when it registers. Unset, the commands that need them do nothing.
struct TMonitoringPickers {
  // A chosen file name or empty (aTitle, aFilter "description|patterns", aInitialDir).
  std::function<std::string(const std::string&, const std::string&, const std::string&)> ExecuteSaveDialog;
  std::function<std::string(const std::string&, const std::string&, const std::string&)> ExecuteOpenDialog;
  // True on OK with the colour replaced.
  std::function<bool(const std::string& aPrompt, uint32_t& aColor)> PickColor;
};
TMonitoringPickers& MonitoringPickers();

class TMonitoringFrameView : public TAttachableFrame {
 public:
  explicit TMonitoringFrameView(TMonitoringFrameRef aDocument);
  ~TMonitoringFrameView() override;

  const TMonitoringFrameRef& Document() const { return FDocument; }

  TAttachableFrameKind FrameKind() const override { return TAttachableFrameKind::Monitoring; }
  // Its tab and its "new window" menu item show it.
  static constexpr int IconImageIndex = 15;
  int GetFrameIconImageIndex() const override { return IconImageIndex; }
  TUserPermission GetAddDeletePermission() const override { return TUserPermission::upAddDeleteMonitorings; }
  TUserPermission GetEditPermission() const override { return TUserPermission::upEditMonitorings; }
  // The add button glows while the window holds no element.
  bool OnIdle() override;
  void OnRename() override;
  std::string ConfigDirectory() const override;
  void SaveAttachableFrameIfPersistent() override;
  void Discard() override;

  // The commands; failures raise (the handlers show them). aAt: the panel point where the
  // window's menu was opened (snapped); none places the element at (0, 0).
  void AddMonitoringElement(TMonitoringElementKind aKind, std::optional<QPoint> aAt = std::nullopt);
  void EditMonitoringElement(TMonitoringElement& aElement);
  void DeleteMonitoringElement(TMonitoringElement& aElement);
  void EditGridStep();
  void EditBackgroundImage();
  // Asks for a file and saves the panel's picture in it; aExtension ".jpg", ".png" or ".pdf".
  void SaveMonitoringImageAs(const std::string& aExtension);
  // Ctrl+C and Ctrl+V at the last mouse position over the panel; other keys are left alone.
  void FrameKeyDown(QKeyEvent* aEvent);

  bool AddButtonGlowing() const;
  TMonitoringElementWidget* WidgetOf(const TMonitoringElement* aElement) const;
  // The last mouse position over the panel, in its coordinates.
  QPoint MousePosition() const { return FMousePosition; }

  QToolBar* ToolBar = nullptr;
  QToolButton* PlaySpeedButton = nullptr;
  QToolButton* SettingsSpeedButton = nullptr;
  QToolButton* AddMonitoringElementSpeedButton = nullptr;
  QToolButton* SaveMonitoringImageSpeedButton = nullptr;
  QToolButton* PauseSpeedButton = nullptr;
  QToolButton* MoveHelpSpeedButton = nullptr;
  QToolButton* ResizeHelpSpeedButton = nullptr;
  QToolButton* CopyHelpSpeedButton = nullptr;
  QScrollArea* ScrollBox = nullptr;
  QWidget* Panel = nullptr;
  QMenu* AddPopupMenu = nullptr;
  QMenu* SettingsPopupMenu = nullptr;
  QMenu* PicturePopupMenu = nullptr;
  QMenu* MonitoringFramePopupMenu = nullptr;
  QMenu* MonitoringElementPopupMenu = nullptr;
  QAction* TextMonitoringElementAction = nullptr;
  QAction* BarMonitoringElementAction = nullptr;
  QAction* ArrowMonitoringElementAction = nullptr;
  QAction* GridStepAction = nullptr;
  QAction* BackgroundImageAction = nullptr;
  QAction* NewMonitoringElementMenuItem = nullptr;
  QAction* NewTextMonitoringElementMenuItem = nullptr;
  QAction* NewBarMonitoringElementMenuItem = nullptr;
  QAction* NewArrowMonitoringElementMenuItem = nullptr;
  QAction* FrameGridStepMenuItem = nullptr;
  QAction* FrameBackgroundImageMenuItem = nullptr;
  QAction* SettingsGridStepMenuItem = nullptr;
  QAction* SettingsBackgroundImageMenuItem = nullptr;
  QAction* MonitoringElementSettingsMenuItem = nullptr;
  QAction* DeleteMonitoringElementMenuItem = nullptr;
  QAction* SaveMonitoringImageJpgMenuItem = nullptr;
  QAction* SaveMonitoringImagePngMenuItem = nullptr;
  QAction* SaveMonitoringImagePdfMenuItem = nullptr;

  // Set while a menu of the element is open: the element it acts on.
  TMonitoringElement* PopupElement() const { return FPopupElement; }

 protected:
  void RetranslateUi() override;
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;
  void keyPressEvent(QKeyEvent* aEvent) override;
  void resizeEvent(QResizeEvent* aEvent) override;

 private:
  void CreateControls();
  void CreateToolBar(QVBoxLayout& aLayout);
  void CreateScrollBox(QVBoxLayout& aLayout);
  // The add, settings, picture and popup menus, each action run guarded.
  void CreateMenus();
  // The tool bar's menu and help buttons.
  void ConnectToolBarButtons();
  // One widget per element of the data side, in its order; widgets of elements gone are freed.
  void SyncWidgets();
  void UpdatePanelSize();
  void MouseDown(QWidget* aSender, QMouseEvent* aEvent);
  void MouseMove(QMouseEvent* aEvent);
  void MouseUp();
  void ShowMenuItemsGridStep();
  QPoint PanelPoint(QWidget* aSender, QPointF aPosition) const;

  TMonitoringFrameRef FDocument;
  std::map<const TMonitoringElement*, TMonitoringElementWidget*> FWidgets;
  TGlowEffect* FAddGlow = nullptr;
  QPoint FMousePosition;
  // Where the window's menu was opened, in panel coordinates.
  QPoint FPopupPosition;
  TMonitoringElement* FPopupElement = nullptr;
  // The drag: the element, where it was grabbed (its own coordinates), what the drag did.
  TMonitoringElement* FClickMonitoringElement = nullptr;
  QPointF FClickPointF;
  bool FMoving = false;
  bool FResizing = false;
  bool FMonitoringElementMoved = false;
  bool FMonitoringElementResized = false;
};

// A new data side in the model's list and its view.
TMonitoringFrameView* CreateMonitoringView(bool aPersistent);
// Views over the model's monitoring windows that have none yet, in list order.
std::vector<TAttachableFrame*> WrapMonitoringFrames();
TMonitoringFrameView* FindMonitoringView(const TMonitoringFrame* aDocument);

// Registers the window kind "TMonitoringFrame", the picture routine and the view's texts.
void RegisterMonitoringFrameView();

}  // namespace km
