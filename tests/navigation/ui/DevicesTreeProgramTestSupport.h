#pragma once
// What the tests of the node menus in the running desktop program share: the main window on the
// test's configuration with a device put into its devices-tree window, the menus' items run as a
// click runs them, and bounded waits that keep the main thread's events flowing.
#include "DevicesTreeViewTestSupport.h"

#include "navigation/ui/DevicesTreeNodePopupMenusUnit.h"
#include "shell/MainFormUnit.h"
#include "tests/support/ExchangeScopes.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace km::test {

class DevicesTreeProgram : public DevicesTreeView {
 protected:
  void TearDown() override {
    FForm.reset();
    DevicesTreeView::TearDown();
  }
  // The program on the test's configuration, with aDevice in its devices-tree window.
  TDevicesTreeFrameView& Start(const TDeviceRef& aDevice) {
    TMainFormOptions options;
    options.SelectLanguage = false;
    FForm = std::make_unique<TMainForm>(std::move(options));
    TDevicesTreeFrameView* view = nullptr;
    for (TAttachableFrame* frame : FForm->AttachableFrames())
      if (auto* tree = dynamic_cast<TDevicesTreeFrameView*>(frame)) view = tree;
    EXPECT_TRUE(view);
    Devices().Add(aDevice);
    view->Document()->Attach(aDevice.get());
    view->RefreshNow();
    return *view;
  }
  // An item of the node's menu, clicked; it must show and answer.
  static void Run(TDevicesTreeFrameView& aView, const TGUID& aGUID, const char* aItem) {
    QMenu* menu = PrepareNodePopupMenu(aView, aGUID, Qt::NoModifier);
    ASSERT_TRUE(menu);
    QAction* action = menu->findChild<QAction*>(aItem);
    ASSERT_TRUE(action) << aItem;
    ASSERT_TRUE(action->isVisible() && action->isEnabled()) << aItem;
    action->trigger();
  }
  // The item of the device's own command menu the window opened last, as it is when it opens.
  static QAction* CommandItem(TDevicesTreeFrameView& aView, const std::string& aText) {
    QMenu* menu = OpenedDeviceCommandsMenu(aView);
    if (!menu) return nullptr;
    emit menu->aboutToShow();
    menu->hide();
    for (QAction* action : menu->actions())
      if (action->text().toStdString() == aText) return action;
    return nullptr;
  }
  static ::testing::AssertionResult Wait(const std::function<bool()>& aCondition, const char* aWhat) {
    return WaitUntil(
        [&] {
          QApplication::processEvents();
          return aCondition();
        },
        aWhat, std::chrono::seconds(60));
  }

  TPrivateLockFolder FLocks;
  std::unique_ptr<TMainForm> FForm;
};

}  // namespace km::test
